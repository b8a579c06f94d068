// The items of the "Információ" menu, clicked offscreen in a fresh working
// directory: the user guide, the about window and the update request.
#include "BoxAnswerer.h"
#include "DictionaryDir.h"
#include "UrlRecorder.h"

#include "app/Startup.h"
#include "app/Unit1.h"
#include "app/Unit7.h"
#include "platform/ui/Application.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The user guide's file name, looked for in the working directory and copied from LEXORDA_BIN_DIR
// when a test needs it.
const QString kUserGuide = QStringLiteral("Leírás.pdf");

// Returns true only when a fresh nested loop gets to run its zero-delay timer and ends with the
// code that timer sets.
bool EventLoopsStillRun() {
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&loop] { loop.exit(5); });
    return loop.exec() == 5;
}

// Runs the application's event loop until something ends it; a loop that does
// not end in time is stopped with 99.
int RunEventLoop() {
    // The watchdog ends the application loop with 99 after ten seconds, so a loop that nothing
    // ends fails the test instead of hanging.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(10000);
    return QCoreApplication::exec();
}

}  // namespace

class TInformationMenuTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> FDir;
    QString FPreviousDir;
    std::unique_ptr<TForm1> FForm1;
    std::unique_ptr<TForm7> FForm7;

    // Clicks through the menus: the first item on the menu bar, every further
    // one in the submenu the previous item opened.
    void ClickMenuPath(QList<QAction*> path) {
        // The first action sits on the menu bar; the actions after it sit in the menus that their
        // predecessors open.
        QAction* top = path.takeFirst();
        QTest::mouseClick(FForm1->MainMenu1, Qt::LeftButton, {}, FForm1->MainMenu1->actionGeometry(top).center());
        QMenu* menu = top->menu<QMenu*>();
        for (QAction* item : path) {
            QVERIFY(QTest::qWaitFor([menu] { return menu->isVisible(); }, 3000));
            if (QMenu* submenu = item->menu<QMenu*>()) {
                // Submenus open from the keyboard: whether hovering opens one
                // depends on where the pointer stood when its menu popped up.
                for (int step = 0; step < menu->actions().size() && menu->activeAction() != item; ++step)
                    QTest::keyClick(menu, Qt::Key_Down);
                QTest::keyClick(menu, Qt::Key_Right);
                menu = submenu;
            } else {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
            }
        }
    }

    // Resolves against the current directory, which init sets to the test's temporary folder.
    QString WorkFile(const QString& name) const { return QDir::current().absoluteFilePath(name); }

    // A stand-in updater that notes where and with what it was started.
    void PlaceUpdater() {
        QFile updater(WorkFile(QStringLiteral("Update.exe")));
        QVERIFY(updater.open(QIODevice::WriteOnly));
        // The script writes the directory it runs in and its arguments to a temporary file and
        // then renames it, so started.txt only ever appears with its full content.
        updater.write("#!/bin/sh\necho \"$PWD|$*\" > started.tmp && mv started.tmp started.txt\n");
        updater.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

private slots:
    void initTestCase() { PrepareApplication(); }

    void init() {
        FDir = std::make_unique<QTemporaryDir>();
        FPreviousDir = QDir::currentPath();
        // The working directory stays switched for the whole test, because the main window reads
        // its table from it and the menu items work on files there.
        QVERIFY(QDir::setCurrent(FDir->path()));
        CopyDictionaryInto(FDir->path());

        FForm1 = std::make_unique<TForm1>();
        TApplication::Instance()->SetMainForm(FForm1.get());
        // Owned by the unique_ptr while also a child of the main window; cleanup resets it first,
        // and Qt removes a deleted child from its parent.
        FForm7 = std::make_unique<TForm7>(FForm1.get());
        FForm1->Form7 = FForm7.get();
        FForm1->show();
        QVERIFY(QTest::qWaitForWindowExposed(FForm1.get()));
    }

    void cleanup() {
        // Closes any menus that a failed test left open before the windows go.
        while (auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
            QTest::keyClick(popup, Qt::Key_Escape);
        FForm7.reset();
        FForm1.reset();
        // The previous directory is restored before the temporary folder is removed.
        QDir::setCurrent(FPreviousDir);
        FDir.reset();
    }

    void nevjegyShowsTheAboutWindowModally() {
        bool sawAbout = false;
        QString operatingSystem;
        QTimer poll;
        // The about window's modal loop blocks the menu click, so this timer, started before the
        // click, watches from inside that loop and closes the window.
        connect(&poll, &QTimer::timeout, this, [&] {
            if (QApplication::activeModalWidget() != FForm7.get() || !FForm7->isVisible())
                return;
            poll.stop();
            sawAbout = true;
            operatingSystem = FForm7->Label13->text();
            QTest::mouseClick(FForm7->BitBtn1, Qt::LeftButton);
        });
        poll.start(10);

        ClickMenuPath({FForm1->Informci1, FForm1->Nvjegy1});

        QTRY_VERIFY_WITH_TIMEOUT(sawAbout, 5000);
        // Label13 shows the operating system, which on this platform starts with "Linux  (".
        QVERIFY(operatingSystem.startsWith(QStringLiteral("Linux  (")));
        QVERIFY(!FForm7->isVisible());
        QVERIFY(FForm1->isVisible());
    }

    void leirasWithoutTheGuideShowsTheErrorBox() {
        TBoxAnswerer answerer({QMessageBox::Ok});
        TUrlRecorder desktop({QStringLiteral("file")});
        ClickMenuPath({FForm1->Informci1, FForm1->Lers1});

        QTRY_COMPARE_WITH_TIMEOUT(answerer.Seen().size(), 1, 5000);
        const TSeenBox& box = answerer.Seen().first();
        QCOMPARE(box.Caption, QStringLiteral("Hiba történt:"));
        QCOMPARE(box.Text,
                 QStringLiteral("Leírás.pdf állomány nem található vagy nincs telepítve Acrobat olvasó program !!!"));
        QCOMPARE(box.Icon, QMessageBox::NoIcon);
        QCOMPARE(box.Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(box.Owner, FForm1.get());
        QVERIFY(desktop.Opened.isEmpty());
    }

    void leirasOpensTheBuiltGuideThroughTheDesktop() {
        // Puts the built guide into the working directory, where the menu item looks for it.
        QVERIFY(QFile::copy(QStringLiteral(LEXORDA_BIN_DIR "/") + kUserGuide, WorkFile(kUserGuide)));
        TBoxAnswerer answerer({});
        TUrlRecorder desktop({QStringLiteral("file")});
        ClickMenuPath({FForm1->Informci1, FForm1->Lers1});

        QTRY_COMPARE_WITH_TIMEOUT(desktop.Opened.size(), 1, 5000);
        QCOMPARE(desktop.Opened.first(), QUrl::fromLocalFile(WorkFile(kUserGuide)));
        QVERIFY(answerer.Seen().isEmpty());
    }

    void builtGuideIsAPdfOfSeveralPages() {
        QFile guide(QStringLiteral(LEXORDA_BIN_DIR "/") + kUserGuide);
        QVERIFY(guide.open(QIODevice::ReadOnly));
        const QByteArray pdf = guide.readAll();
        QVERIFY(pdf.startsWith("%PDF-"));
        QVERIFY(pdf.trimmed().endsWith("%%EOF"));
        // At least two page objects in the PDF.
        QVERIFY(pdf.count("/Type /Page\n") >= 2);
    }

    void updateThatCannotWriteTheRequestReportsAndKeepsRunning() {
        PlaceUpdater();
        // Even root cannot create a file where a directory stands.
        QVERIFY(QDir::current().mkdir(QStringLiteral("update.nfo")));
        TBoxAnswerer answerer({QMessageBox::Ok});
        ClickMenuPath({FForm1->Informci1, FForm1->Frissts1, FForm1->Keress3});

        QTRY_COMPARE_WITH_TIMEOUT(answerer.Seen().size(), 1, 5000);
        const TSeenBox& box = answerer.Seen().first();
        QCOMPARE(box.Caption, QStringLiteral("Lexorda"));
        // The message carries the system's text for the error of opening a directory as a file.
        QCOMPARE(box.Text, QStringLiteral("Cannot write \"update.nfo\": %1.").arg(strerror(EISDIR)));
        QCOMPARE(box.Icon, QMessageBox::Critical);
        QCOMPARE(box.Owner, FForm1.get());
        // The application was not told to quit after the error.
        QVERIFY(EventLoopsStillRun());
        QVERIFY(FForm1->isVisible());
        // The updater was not started (it would have answered by now).
        QTest::qWait(300);
        QVERIFY(!QFile::exists(WorkFile(QStringLiteral("started.txt"))));
    }

    void updateWritesTheRequestStartsTheUpdaterAndEnds() {
        PlaceUpdater();
        TBoxAnswerer answerer({});
        // The click is queued so that it runs inside the application loop started below, which the
        // update item is expected to end.
        QTimer::singleShot(0, this, [this] { ClickMenuPath({FForm1->Informci1, FForm1->Frissts1, FForm1->Keress3}); });

        // The loop ends with 0 when the application quits normally; 99 would mean the watchdog had
        // to stop it.
        QCOMPARE(RunEventLoop(), 0);

        QVERIFY(answerer.Seen().isEmpty());  // no exit question
        QFile request(WorkFile(QStringLiteral("update.nfo")));
        QVERIFY(request.open(QIODevice::ReadOnly));
        // The request file holds twelve lines, each ended with CR LF.
        QCOMPARE(request.readAll().count("\r\n"), 12);
        QFile started(WorkFile(QStringLiteral("started.txt")));
        QTRY_VERIFY_WITH_TIMEOUT(started.exists(), 5000);
        QVERIFY(started.open(QIODevice::ReadOnly));
        // The updater ran in the working directory and got update.nfo as its only argument.
        QCOMPARE(QString::fromUtf8(started.readAll()).trimmed(), QDir::currentPath() + QStringLiteral("|update.nfo"));
    }
};

int RunInformationMenuTests(int argc, char** argv) {
    TInformationMenuTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "InformationMenuTest.moc"
