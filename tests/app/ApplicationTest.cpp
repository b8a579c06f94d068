// The application object and its boxes: start-up style and title, the default
// error box for unhandled exceptions, the named-style registry and hints.
#include "BoxAnswerer.h"

#include "app/Startup.h"
#include "engine/core/dwUtils.h"
#include "platform/ui/Application.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/Hints.h"
#include "platform/ui/NamedStyles.h"

#include <QEventLoop>
#include <QtTest>

#include <functional>
#include <stdexcept>

namespace {

// Throws whatever the test gives it when a user event is delivered to it.
class TThrowingObject : public QObject {
public:
    // Set by the test before the user event is posted, and called when that event arrives.
    std::function<void()> Throw;

    bool event(QEvent* event) override {
        if (event->type() == QEvent::User) {
            // The exception leaves event() and is left to whatever delivers the event. The test
            // expects an error box to follow and event loops to keep running.
            Throw();
            return true;
        }
        return QObject::event(event);
    }
};

// True when the application still runs event loops (nobody asked it to end).
bool EventLoopsStillRun() {
    // exec returns 5 only if the queued timer's exit is what ends the loop.
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&loop] { loop.exit(5); });
    return loop.exec() == 5;
}

}  // namespace

class TApplicationTest : public QObject {
    Q_OBJECT

private slots:
    void startUpAppliesProgramStyleAndTitle() {
        // A different name is set first, so the check below proves that PrepareApplication sets
        // the title.
        QCoreApplication::setApplicationName(QStringLiteral("before"));
        // With no answers given, any box shown during start-up would be recorded and closed. The
        // empty Seen list therefore proves that none appeared.
        TBoxAnswerer answerer({});
        PrepareApplication();

        QVERIFY(answerer.Seen().isEmpty());
        QVERIFY(IsNamedStyleRegistered(QStringLiteral("Iceberg Classico")));
        // The applied sheet must style the menu bar, which shows the program's own sheet is
        // active.
        QVERIFY(qApp->styleSheet().contains(QStringLiteral("QMenuBar")));
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Lexorda"));
    }

    void unknownStyleShowsNotFoundBoxAndKeepsLook() {
        const QString sheetBefore = qApp->styleSheet();
        // One OK answer is queued for the expected not-found box.
        TBoxAnswerer answerer({QMessageBox::Ok});

        QVERIFY(!ApplyNamedStyle(QStringLiteral("Nincs ilyen stílus")));

        QCOMPARE(answerer.Seen().size(), 1);
        const TSeenBox& box = answerer.Seen().first();
        QCOMPARE(box.Text, QStringLiteral("Style 'Nincs ilyen stílus' not found"));
        QCOMPARE(box.Icon, QMessageBox::Critical);
        QCOMPARE(box.Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(box.ButtonTexts, QStringList({QStringLiteral("OK")}));
        QCOMPARE(qApp->styleSheet(), sheetBefore);
    }

    void unreadableStyleSheetIsNotRegistered() {
        // A resource path that cannot be opened registers nothing.
        QVERIFY(!RegisterNamedStyle(QStringLiteral("Hiányzó"), QStringLiteral(":/lexorda/none.qss")));
        QVERIFY(!IsNamedStyleRegistered(QStringLiteral("Hiányzó")));
    }

    // The rows trace ErrorBoxText's rule: only a last character whose code is above '.' (46) gains
    // a full stop. So '5' (53) and '/' (47) gain one, while '!' (33), a blank (32) and '\'' (39)
    // do not.
    void errorBoxText_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter gains a full stop") << "Hiba" << "Hiba.";
        QTest::newRow("accented letter") << "Nem található a tábla: Deu_Hun ő" << "Nem található a tábla: Deu_Hun ő.";
        QTest::newRow("digit is above the full stop") << "Error 5" << "Error 5.";
        QTest::newRow("slash is above the full stop") << "C:/" << "C:/.";
        QTest::newRow("full stop stays") << "Hiba." << "Hiba.";
        QTest::newRow("exclamation stays") << "Hiba!" << "Hiba!";
        QTest::newRow("blank stays") << "Hiba " << "Hiba ";
        QTest::newRow("quote stays") << "Style 'X' not found'" << "Style 'X' not found'";
        // Empty text stays empty, because the rule needs a last character.
        QTest::newRow("empty stays empty") << "" << "";
    }

    void errorBoxText() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(ErrorBoxText(message), shown);
    }

    void unhandledExceptionShowsErrorBoxAndKeepsRunning_data() {
        QTest::addColumn<bool>("engineError");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("engine error") << true << "Opening table \"Deu_Hun\": Table does not exist"
                                      << "Opening table \"Deu_Hun\": Table does not exist.";
        QTest::newRow("standard exception") << false << "Cannot perform this operation on a closed dataset"
                                            << "Cannot perform this operation on a closed dataset.";
        QTest::newRow("ends in a full stop") << false << "Lemez megtelt." << "Lemez megtelt.";
    }

    void unhandledExceptionShowsErrorBoxAndKeepsRunning() {
        QFETCH(bool, engineError);
        QFETCH(QString, message);
        QFETCH(QString, shown);

        // The box caption is taken from the application name.
        QCoreApplication::setApplicationName(QStringLiteral("Lexorda"));
        // A shown main form is made the application's main form, so the box's owner can be checked
        // against it.
        QWidget mainForm;
        mainForm.show();
        TApplication::Instance()->SetMainForm(&mainForm);

        TThrowingObject thrower;
        // Throws either the engine's Exception or a std::runtime_error, covering both branches of
        // ShowExceptionBox.
        thrower.Throw = [&] {
            if (engineError)
                throw Exception(message.toStdU16String());
            throw std::runtime_error(message.toStdString());
        };
        TBoxAnswerer answerer({QMessageBox::Ok});
        // Posted rather than sent, so the throw happens during ordinary event processing.
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));

        // QTRY processes events while it waits, which delivers the user event and lets the
        // answerer record the box.
        QTRY_COMPARE_WITH_TIMEOUT(answerer.Seen().size(), 1, 5000);
        const TSeenBox& box = answerer.Seen().first();
        QCOMPARE(box.Caption, QStringLiteral("Lexorda"));
        QCOMPARE(box.Text, shown);
        QCOMPARE(box.Icon, QMessageBox::Critical);
        QCOMPARE(box.Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        // The box must be owned by the main form set on the application.
        QCOMPARE(box.Owner, &mainForm);
        // After the error the application must still run event loops and keep its window shown.
        QVERIFY(EventLoopsStillRun());
        QVERIFY(mainForm.isVisible());
    }

    void hintsSplitIntoShortAndLong_data() {
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("shortPart");
        QTest::addColumn<QString>("longPart");
        QTest::newRow("both parts") << "Befejezés|Befejezés !" << "Befejezés" << "Befejezés !";
        QTest::newRow("no bar: both are the whole") << "Adatok keresése !" << "Adatok keresése !" << "Adatok keresése !";
        QTest::newRow("empty long part") << "Szűrés|" << "Szűrés" << "";
        // Only the first bar splits; any later bar stays in the long part.
        QTest::newRow("second bar belongs to the long part") << "a|b|c" << "a" << "b|c";
    }

    void hintsSplitIntoShortAndLong() {
        QFETCH(QString, hint);
        QFETCH(QString, shortPart);
        QFETCH(QString, longPart);
        QCOMPARE(ShortHint(hint), shortPart);
        QCOMPARE(LongHint(hint), longPart);
    }
};

// Runs every test slot of the class and returns the result of qExec.
int RunApplicationTests(int argc, char** argv) {
    TApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ApplicationTest.moc"
