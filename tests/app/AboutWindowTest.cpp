// The about window, driven offscreen: its texts and hints, the figures it
// fills in when shown, "MS Info" and the two address labels.
#include "UrlRecorder.h"

#include "app/Startup.h"
#include "app/SystemFigures.h"
#include "app/Unit7.h"
#include "platform/ui/ClickLabel.h"

#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Each test gets a fresh TForm7 from init and drops it in cleanup. The temporary directory lives
// as long as the test object and holds the scripts and markers.
class TAboutWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TForm7> FForm;
    QTemporaryDir FDir;

    // The checks need real geometry, so this waits until the window is actually exposed.
    void ShowForm() {
        FForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
    }

    // An executable script that notes in a file that it ran.
    QString WriteTool(const QString& marker) {
        // Every call writes the same file name, so a later call replaces the earlier script.
        const QString path = FDir.filePath(QStringLiteral("sysinfo-tool"));
        QFile tool(path);
        // An empty path is returned when the file cannot be written.
        if (!tool.open(QIODevice::WriteOnly))
            return QString();
        // The marker path is single-quoted in the shell line, and running the script creates that
        // file.
        tool.write(QStringLiteral("#!/bin/sh\necho ran > '%1'\n").arg(marker).toUtf8());
        // Without owner-execute permission the script could not be started as a program.
        tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }

private slots:
    void initTestCase() { PrepareApplication(); }

    // The form is built but not shown. Tests that need another locale or tool path set it up
    // before calling ShowForm.
    void init() { FForm = std::make_unique<TForm7>(); }

    void cleanup() {
        FForm.reset();
        // Restores the default locale that the number-format test changes, so later tests see the
        // system format again.
        QLocale::setDefault(QLocale::system());
    }

    void windowTextsAndHints() {
        ShowForm();
        QCOMPARE(FForm->windowTitle(), QStringLiteral(" Névjegy:"));
        // Equal minimum and maximum sizes mean the window is fixed-size.
        QCOMPARE(FForm->minimumSize(), FForm->maximumSize());
        // Checks that the window was centred on its screen's available area once shown.
        QCOMPARE(FForm->frameGeometry().center(), FForm->screen()->availableGeometry().center());
        const Qt::WindowFlags flags = FForm->windowFlags();
        // Only the system menu may remain: there is no minimize, maximize or context-help button.
        QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));

        QCOMPARE(FForm->Label1->text(), QStringLiteral("Lexorda"));
        QVERIFY(FForm->Label1->font().bold());
        QCOMPARE(FForm->Label1->palette().color(QPalette::WindowText), QColor(Qt::blue));
        QCOMPARE(FForm->Label2->text(), QStringLiteral("V2.0.0.0"));
        for (QLabel* label : {FForm->Label3, FForm->Label4, FForm->Label5, FForm->Label6})
            QVERIFY(!label->text().isEmpty());

        const QStringList captions = {"Operációs rendszer:", "Processzor típusa:", "Processzor sebessége:",
                                      "Fizikai memória:", "Memória használatban:"};
        const QList<QLabel*> captionLabels = {FForm->Label8, FForm->Label9, FForm->Label10, FForm->Label11,
                                              FForm->Label12};
        const QList<QLabel*> valueLabels = {FForm->Label13, FForm->Label14, FForm->Label15, FForm->Label16,
                                            FForm->Label17};
        // The five rows pair each caption label with its value label by index.
        for (int row = 0; row < 5; ++row) {
            QCOMPARE(captionLabels[row]->text(), captions[row]);
            QVERIFY(valueLabels[row]->alignment().testFlag(Qt::AlignRight));
            // Each value stands on its caption's line, to the right of it.
            QCOMPARE(valueLabels[row]->geometry().center().y(), captionLabels[row]->geometry().center().y());
            QVERIFY(valueLabels[row]->x() > captionLabels[row]->x());
        }

        struct THint {
            QWidget* Control;
            const char* Tip;
            const char* StatusTip;
        };
        for (const THint& hint : {THint{FForm->Label7, "E-mail küldése", "E-mail küldése a szerzőnek !"},
                                  THint{FForm->Label18, "Cím behívása", "Cím behívása böngésző programba !"},
                                  THint{FForm->BitBtn2, "Rendszerinformáció megjelenítése !",
                                        "Rendszerinformáció megjelenítése !"},
                                  THint{FForm->BitBtn1, "Befejezés !", "Befejezés !"}}) {
            QCOMPARE(hint.Control->toolTip(), QString::fromUtf8(hint.Tip));
            QCOMPARE(hint.Control->statusTip(), QString::fromUtf8(hint.StatusTip));
        }
        // The static casts give both labels one element type, so they fit a single initializer
        // list.
        for (QLabel* link : {static_cast<QLabel*>(FForm->Label7), static_cast<QLabel*>(FForm->Label18)}) {
            QVERIFY(link->font().underline());
            QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
        }
        QCOMPARE(FForm->BitBtn2->text(), QStringLiteral("MS Info"));
        QCOMPARE(FForm->BitBtn1->text(), QStringLiteral("Befejezés"));
    }

    void showFillsFiguresInTheUsersNumberFormat_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("decimal");
        // Hungarian groups digits with a no-break space and uses a comma as its decimal mark.
        QTest::newRow("Hungarian") << QLocale(QLocale::Hungarian, QLocale::Hungary) << "\u00a0" << ",";
        QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates) << "," << ".";
        // The C locale row expects the same separators as English.
        QTest::newRow("C, grouped all the same") << QLocale::c() << "," << ".";
    }

    void showFillsFiguresInTheUsersNumberFormat() {
        QFETCH(QLocale, locale);
        QFETCH(QString, group);
        QFETCH(QString, decimal);
        // Guards the data itself: if the locale used another separator, the patterns below would
        // test the wrong thing.
        QCOMPARE(locale.groupSeparator(), group);
        // The form is rebuilt after the default locale changes, so the new form starts with that
        // locale.
        QLocale::setDefault(locale);
        FForm = std::make_unique<TForm7>();
        ShowForm();

        QCOMPARE(FForm->Label13->text(), QString::fromStdString(OperatingSystemText()));
        QCOMPARE(FForm->Label14->text(), QString::fromStdString(ProcessorText(QueryProcessorId())));

        // Separators are regex-escaped, because an unescaped "." would match any character.
        const QString g = QRegularExpression::escape(group);
        const QString d = QRegularExpression::escape(decimal);
        // Speed is digits, the decimal mark, exactly two decimals, then " MHz", e.g. "2400.00 MHz"
        // in English.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d+%1\\d\\d MHz$").arg(d)).match(FForm->Label15->text()).hasMatch(),
                 qPrintable(FForm->Label15->text()));

        const QString memory = FForm->Label16->text();
        // Memory is a first group of 1 to 3 digits without a leading zero, then at least one more
        // group of three, then " KB". For example "8,388,608 KB" in English, so at least 1,000 KB.
        QVERIFY2(QRegularExpression(QStringLiteral("^[1-9]\\d{0,2}(%1\\d{3})+ KB$").arg(g)).match(memory).hasMatch(),
                 qPrintable(memory));
        // chopped(3) drops " KB", and removing the separators leaves the plain number. That number
        // must equal the total bytes divided by 1024, counted in whole kilobytes.
        QCOMPARE(memory.chopped(3).remove(group).toULongLong(), QueryMemoryStatus().TotalBytes / 1024);

        // The share in use is one to three digits, a space and the percent sign.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{1,3} %$")).match(FForm->Label17->text()).hasMatch(),
                 qPrintable(FForm->Label17->text()));
    }

    void msInfoIsEnabledWhileTheToolExistsAndStartsIt() {
        // A new form starts with the default tool path constant.
        QCOMPARE(FForm->SystemInformationTool, QString::fromUtf8(TForm7::kSystemInformationTool));

        const QString marker = FDir.filePath(QStringLiteral("tool-ran"));
        // The tool path is set before showing, since the button's state is decided at show time.
        FForm->SystemInformationTool = WriteTool(marker);
        ShowForm();
        QVERIFY(FForm->BitBtn2->isEnabled());
        QTest::mouseClick(FForm->BitBtn2, Qt::LeftButton);
        // The marker appears only once the script has run, so the check polls for up to five
        // seconds.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 5000);

        // The tool is looked for again at every show.
        FForm->hide();
        // The script is deleted between shows, so the next show must disable the button.
        QVERIFY(QFile::remove(FForm->SystemInformationTool));
        ShowForm();
        QVERIFY(!FForm->BitBtn2->isEnabled());
    }

    void addressLabelsOpenMailAndBrowser() {
        // The recorder is given the mailto and https schemes. Its Opened list is compared below
        // with the URLs the clicks should produce.
        TUrlRecorder desktop({QStringLiteral("mailto"), QStringLiteral("https")});
        ShowForm();
        QTest::mouseClick(FForm->Label7, Qt::LeftButton);
        QTest::mouseClick(FForm->Label18, Qt::LeftButton);
        // A right click opens nothing.
        QTest::mouseClick(FForm->Label18, Qt::RightButton);

        // Exactly two URLs are expected, in click order: the mail label's text after "mailto:",
        // then the address label's text as it stands. The right click adds nothing.
        QCOMPARE(desktop.Opened, (QList<QUrl>{QUrl(QStringLiteral("mailto:") + FForm->Label7->text()),
                                              QUrl(FForm->Label18->text())}));
        // The address label's URL must use https.
        QCOMPARE(desktop.Opened.last().scheme(), QStringLiteral("https"));
    }

    void befejezesClosesTheWindow() {
        // Queued before exec, so it runs inside the dialog's own event loop and clicks Befejezés
        // once the form is visible.
        QTimer::singleShot(0, this, [this] {
            if (QTest::qWaitFor([this] { return FForm->isVisible(); }, 5000))
                QTest::mouseClick(FForm->BitBtn1, Qt::LeftButton);
        });
        // If the click never happens, done(99) ends exec after ten seconds, so the test fails on
        // the comparison instead of hanging.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, FForm.get(), [this] { FForm->done(99); });
        watchdog.start(10000);

        // Befejezés must reject the dialog; the watchdog's 99 would fail this comparison.
        QCOMPARE(FForm->exec(), int(QDialog::Rejected));
        QVERIFY(!FForm->isVisible());
    }
};

// Runs every test slot of the class and returns the result of qExec.
int RunAboutWindowTests(int argc, char** argv) {
    TAboutWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "AboutWindowTest.moc"
