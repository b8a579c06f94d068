// The main window, driven offscreen: its frame, the menu, hints in the status
// bar, and leaving the program through the menu or by closing the window.
#include "BoxAnswerer.h"

#include "app/Startup.h"
#include "app/Unit1.h"
#include "platform/dataset/DatabaseError.h"
#include "platform/ui/Application.h"

#include <QEventLoop>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Each test builds a fresh TForm1, makes it the application's main form and waits until it is
// shown, and cleanup closes any open menus before destroying it. Message boxes never block: a
// TBoxAnswerer, given the answers to return, records every box it sees. Menus are driven with real
// clicks, Escape keys and mouse moves. The exit tests check the same question box through
// VerifyExitQuestion. One test runs the application's own event loop, with a watchdog timer so
// that it cannot hang.
const QString kExitHint = QStringLiteral("Program használatának befejezése !");

// One line per menu item in menu order: name, caption, hint, parent, kind, state.
QStringList DescribeMenu(const QList<QAction*>& items, const QString& parentName) {
    QStringList lines;
    for (QAction* item : items) {
        auto* submenu = item->menu<QMenu*>();
        // The separator test comes first, so an action that is both a separator and a submenu is
        // reported as a separator.
        const QString kind = item->isSeparator() ? "separator" : submenu ? "submenu" : "item";
        lines << QStringList{item->objectName(), item->text(), item->statusTip(), parentName, kind,
                             item->isEnabled() ? "enabled" : "disabled"}
                     .join(" | ");
        // Recursing straight after the parent's line puts a submenu's items directly below it,
        // depth first. For example, Angol1 and Magyar1 follow Keress1 with Keress1 as their
        // parent, before N3 of Mveletek1.
        if (submenu)
            lines << DescribeMenu(submenu->actions(), item->objectName());
    }
    return lines;
}

// Runs a nested loop that a zero-delay timer ends with code 5. The result is true only when the
// loop actually ran that timer, which shows the application has not been asked to quit.
bool EventLoopsStillRun() {
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&loop] { loop.exit(5); });
    return loop.exec() == 5;
}

}  // namespace

// QTest runs the private slots in the order they are declared, with init before and cleanup after
// each one. FForm lives exactly from init to cleanup, unless a test replaces it.
class TMainWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TForm1> FForm;

    // Opens the top-level menu of the item by clicking it on the menu bar.
    QMenu* OpenTopMenu(QAction* topItem) {
        // The click lands in the centre of the item's rectangle on the menu bar. The result is
        // nullptr if the menu is not visible within 3 seconds, so callers must QVERIFY it.
        QTest::mouseClick(FForm->MainMenu1, Qt::LeftButton, {}, FForm->MainMenu1->actionGeometry(topItem).center());
        QMenu* menu = topItem->menu<QMenu*>();
        if (!QTest::qWaitFor([menu] { return menu->isVisible(); }, 3000))
            return nullptr;
        return menu;
    }

    void CloseAllMenus() {
        // Each Escape closes only the innermost popup. With the search submenu open inside
        // Műveletek, the loop sends two Escapes.
        while (auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
            QTest::keyClick(popup, Qt::Key_Escape);
    }

    void VerifyExitQuestion(const TSeenBox& box) {
        QCOMPARE(box.Caption, QStringLiteral("Program vége:"));
        QCOMPARE(box.Text, QStringLiteral("Biztosan be kívánja fejezni a program használatát ?"));
        QCOMPARE(box.Icon, QMessageBox::NoIcon);
        QCOMPARE(box.Buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(box.ButtonTexts, QStringList({QStringLiteral("Igen"), QStringLiteral("Nem")}));
        QCOMPARE(box.Owner, FForm.get());
        // The status text recorded with the box must still be the exit hint, so the hint was on
        // the bar when the question appeared.
        QCOMPARE(box.StatusText, kExitHint);
    }

private slots:
    void initTestCase() { PrepareApplication(); }

    void init() {
        FForm = std::make_unique<TForm1>();
        // The form is registered as the main form before it is shown. Box owners are compared
        // against this same form.
        TApplication::Instance()->SetMainForm(FForm.get());
        FForm->show();
        // Waiting for exposure makes the geometry final and lets mouse events reach the widgets.
        QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
    }

    void cleanup() {
        // Menus are closed before the form is destroyed, so that no popup outlives its window.
        CloseAllMenus();
        FForm.reset();
    }

    void windowIsFixedCentredAndCaptioned() {
        QCOMPARE(FForm->windowTitle(), QStringLiteral(" Lexorda V2.0.0.0"));
        QCOMPARE(FForm->minimumSize(), FForm->maximumSize());
        QCOMPARE(FForm->width(), 537);
        // The height below the menu bar is 333 and the central area is 313, which leaves 20 pixels
        // for the status bar. The next checks place that bar at the bottom edge.
        QCOMPARE(FForm->height() - FForm->MainMenu1->height(), 333);
        QCOMPARE(FForm->centralWidget()->size(), QSize(537, 313));
        QCOMPARE(FForm->StatusBar1->geometry().bottom(), FForm->height() - 1);
        QCOMPARE(FForm->frameGeometry().center(), FForm->screen()->availableGeometry().center());

        const Qt::WindowFlags flags = FForm->windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
        QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));

        auto* picture = qobject_cast<QLabel*>(FForm->centralWidget());
        QVERIFY(picture);
        // The picture's pixmap matches the central area exactly, so it is shown unscaled.
        QCOMPARE(picture->pixmap().size(), QSize(537, 313));
        QVERIFY(FForm->StatusBar1->currentMessage().isEmpty());
    }

    void productAndVersionSitBoldItalicYellowInTheLowerRight_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("product") << "Lexorda";
        QTest::newRow("version") << "V2.0.0.0";
    }

    void productAndVersionSitBoldItalicYellowInTheLowerRight() {
        QFETCH(QString, text);
        QLabel* label = nullptr;
        // If several labels carry the same text, the last one found is checked.
        for (QLabel* candidate : FForm->centralWidget()->findChildren<QLabel*>())
            if (candidate->text() == text)
                label = candidate;
        QVERIFY(label);
        QVERIFY(label->font().bold());
        QVERIFY(label->font().italic());
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::yellow));
        QVERIFY(!label->autoFillBackground());
        // 537 / 2 and 313 / 2 are 268 and 156 in integer division, so the label starts in the
        // lower right quarter.
        QVERIFY(label->x() > 537 / 2);
        QVERIFY(label->y() > 313 / 2);
        QVERIFY(FForm->centralWidget()->rect().contains(label->geometry()));
    }

    void tableOpensOnTheIndexHunAtFirstShow() {
        QVERIFY(FForm->Table1.Active());
        QCOMPARE(FForm->Table1.IndexName(), std::u16string(u"HUN"));
        QCOMPARE(FForm->DataSource1.DataSet(), &FForm->Table1);
        QCOMPARE(FForm->TdbDatabase1.Location(), QDir::currentPath().toStdU16String());
        QVERIFY(!FForm->TdbDatabase1.Exclusive());
        QVERIFY(!FForm->TdbDatabase1.ReadOnly());
        QCOMPARE(FForm->TdbDatabase1.IndexPageSize(), 4096);
        QCOMPARE(FForm->TdbDatabase1.BlobBlockSize(), 512);
        // ház comes before utca in Hungarian order.
        QCOMPARE(FForm->Table1.FieldByName(u"HUN").AsString(), std::u16string(u"ház"));
        QCOMPARE(FForm->Table1.RecordCount(), 2);
    }

    void missingTableShowsOneErrorBoxOnceTheWindowIsUp() {
        // The form is destroyed first, so the new one opens its table in the empty temporary
        // directory.
        FForm.reset();
        QTemporaryDir empty;
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(empty.path()));
        TBoxAnswerer answerer({QMessageBox::Ok});
        FForm = std::make_unique<TForm1>();
        TApplication::Instance()->SetMainForm(FForm.get());
        FForm->show();
        // The directory is restored right after show, because the table is opened during the show.
        QDir::setCurrent(previous);
        // The open failed during the show; the box comes after it, with the window up.
        QVERIFY(!FForm->Table1.Active());
        QVERIFY(FForm->isVisible());
        // No box may appear while show runs. The error box arrives later from the event loop.
        QVERIFY(answerer.Seen().isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return !answerer.Seen().isEmpty(); }, 5000));
        // The extra 50 ms gives a possible second box time to appear before the count is checked.
        QTest::qWait(50);
        QCOMPARE(answerer.Seen().size(), 1);
        const TSeenBox& box = answerer.Seen().first();
        QCOMPARE(box.Text, QStringLiteral("Opening table \"Deu_Hun\": Cannot open table. File not found or access "
                                          "denied: \"Deu_Hun\""));
        QCOMPARE(box.Icon, QMessageBox::Critical);
        QCOMPARE(box.Owner, FForm.get());
        QVERIFY(!FForm->Table1.Active());

        // The menus still work, and showing the window again tries nothing more.
        QMenu* menu = OpenTopMenu(FForm->Informci1);
        QVERIFY(menu);
        CloseAllMenus();
        FForm->hide();
        // Hiding and showing again must not retry the open, so the box count stays at one.
        FForm->show();
        QTest::qWait(50);
        QCOMPARE(answerer.Seen().size(), 1);
    }

    void deletingAsksAndNoKeepsTheRecord() {
        TBoxAnswerer answerer({QMessageBox::No});
        const std::u16string before = FForm->Table1.FieldByName(u"HUN").AsString();
        bool aborted = false;
        try {
            // Answering No makes Delete throw EAbort. The record count and the current entry stay
            // as they were.
            FForm->Table1.Delete();
        } catch (const EAbort&) {
            aborted = true;
        }
        QVERIFY(aborted);
        QCOMPARE(answerer.Seen().size(), 1);
        QCOMPARE(answerer.Seen().first().Caption, QStringLiteral("Törlés jóváhagyás:"));
        QCOMPARE(answerer.Seen().first().Text, QStringLiteral("Biztosan törölhető ?"));
        QCOMPARE(answerer.Seen().first().Buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(FForm->Table1.RecordCount(), 2);
        QCOMPARE(FForm->Table1.FieldByName(u"HUN").AsString(), before);
    }

    void closingTheWindowClosesTheTable() {
        TBoxAnswerer answerer({QMessageBox::Yes});
        // The answerer answers Yes to the exit question. The table then closes, while the database
        // stays connected.
        FForm->close();
        QVERIFY(!FForm->Table1.Active());
        QVERIFY(FForm->TdbDatabase1.Connected());
    }

    void menuHasEveryItemInOrder() {
        const QStringList expected = {
            "Mveletek1 | Műveletek | Program eljárásai ! |  | submenu | enabled",
            "Adatkarbantarts1 | Adatkarbantartás | Adatok karbantartása ! | Mveletek1 | item | disabled",
            "N2 | - |  | Mveletek1 | separator | enabled",
            "Keress1 | Keresés | Adatok keresése ! | Mveletek1 | submenu | enabled",
            "Angol1 | Német | Német kifejezés keresése ! | Keress1 | item | enabled",
            "Magyar1 | Magyar | Magyar kifejezés keresése ! | Keress1 | item | enabled",
            "N3 | - |  | Mveletek1 | separator | enabled",
            "Szrs1 | Szűrés | Megjelenítendő adatok szűrése ! | Mveletek1 | item | enabled",
            "Informci1 | Információ | Programmal kapcsolatos információk ! |  | submenu | enabled",
            "Lers1 | Leírás | Program használatának leírása ! | Informci1 | item | enabled",
            "N5 | - |  | Informci1 | separator | enabled",
            "Frissts1 | Frissítés | Frissítés keresése (internet kapcsolat szükséges) ! | Informci1 | submenu | enabled",
            "Keress3 | Keresés | Újabb verzió keresése, frissítés végrehajtása ! | Frissts1 | item | enabled",
            "N4 | - |  | Informci1 | separator | enabled",
            "Nvjegy1 | Névjegy | Program bemutatkozása ! | Informci1 | item | enabled",
            "Keress2 | Kilépés | Program használatának befejezése ! |  | submenu | enabled",
            "Befejezs1 | Befejezés | Program használatának befejezése ! | Keress2 | item | enabled",
        };
        // Top-level items are described with an empty parent name.
        QCOMPARE(DescribeMenu(FForm->MainMenu1->actions(), QString()), expected);

        // Each item is reachable by its name, and it is the window's own member.
        QCOMPARE(FForm->findChild<QAction*>("Keress1"), FForm->Keress1);
        QCOMPARE(FForm->findChild<QAction*>("Befejezs1"), FForm->Befejezs1);
        QCOMPARE(FForm->findChild<QAction*>("N4"), FForm->N4);
    }

    void highlightedItemShowsItsHintAndLeavingClearsIt() {
        QMenu* operations = OpenTopMenu(FForm->Mveletek1);
        QVERIFY(operations);

        struct THover {
            QAction* Item;
            const char* Hint;
        };
        // A submenu, an item, then the nested submenu's items.
        for (const THover& hover : {THover{FForm->Keress1, "Adatok keresése !"},
                                    THover{FForm->Szrs1, "Megjelenítendő adatok szűrése !"},
                                    THover{FForm->Keress1, "Adatok keresése !"}}) {
            QTest::mouseMove(operations, operations->actionGeometry(hover.Item).center());
            QTRY_COMPARE(FForm->StatusBar1->currentMessage(), QString::fromUtf8(hover.Hint));
        }
        QMenu* search = FForm->Keress1->menu<QMenu*>();
        // Hovering a submenu item opens its submenu after a short delay, so visibility is polled.
        QTRY_VERIFY(search->isVisible());
        QTest::mouseMove(search, search->actionGeometry(FForm->Magyar1).center());
        QTRY_COMPARE(FForm->StatusBar1->currentMessage(), QStringLiteral("Magyar kifejezés keresése !"));

        // Leaving: a click on the picture closes the menus.
        QTest::mouseClick(search, Qt::LeftButton, {}, search->mapFromGlobal(FForm->centralWidget()->mapToGlobal(QPoint(20, 280))));
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QTRY_COMPARE(FForm->StatusBar1->currentMessage(), QString());
    }

    void menuExitNoClearsStatusBarAndKeepsRunning() {
        // With the status bar passed in, the answerer records that bar's text at the moment the
        // box appears.
        TBoxAnswerer answerer({QMessageBox::No}, FForm->StatusBar1);
        QMenu* exitMenu = OpenTopMenu(FForm->Keress2);
        QVERIFY(exitMenu);
        QTest::mouseClick(exitMenu, Qt::LeftButton, {}, exitMenu->actionGeometry(FForm->Befejezs1).center());

        // The question appears only after the menu click is processed, so the test polls for up to
        // 5 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(answerer.Seen().size(), 1, 5000);
        VerifyExitQuestion(answerer.Seen().first());
        QCOMPARE(FForm->StatusBar1->currentMessage(), QString());
        QVERIFY(FForm->isVisible());
        // After No the program still runs, because no quit has been requested.
        QVERIFY(EventLoopsStillRun());
    }

    void menuExitYesEndsTheLoopWithoutAskingAgain() {
        TBoxAnswerer answerer({QMessageBox::Yes}, FForm->StatusBar1);
        // exec below blocks, so the menu clicks are queued to run inside that loop.
        QTimer::singleShot(0, this, [this] {
            QMenu* exitMenu = OpenTopMenu(FForm->Keress2);
            if (exitMenu)
                QTest::mouseClick(exitMenu, Qt::LeftButton, {}, exitMenu->actionGeometry(FForm->Befejezs1).center());
        });
        // A loop that does not end in time is stopped with another code.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        // The watchdog ends the loop with 99, so a run that never quits fails the comparison with
        // 0 instead of hanging.
        connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        watchdog.start(10000);

        QCOMPARE(QCoreApplication::exec(), 0);

        // Ending the loop raises the question once; nothing asks again on the way out.
        QCOMPARE(answerer.Seen().size(), 1);
        VerifyExitQuestion(answerer.Seen().first());
        QCOMPARE(FForm->StatusBar1->currentMessage(), QString());
    }

    void closeNoRefusesAndKeepsTheHint() {
        TBoxAnswerer answerer({QMessageBox::No}, FForm->StatusBar1);

        // close returns false when the close is refused.
        QVERIFY(!FForm->close());

        QCOMPARE(answerer.Seen().size(), 1);
        VerifyExitQuestion(answerer.Seen().first());
        QVERIFY(FForm->isVisible());
        // Refusing through the window close keeps the exit hint on the bar, while No from the menu
        // clears it.
        QCOMPARE(FForm->StatusBar1->currentMessage(), kExitHint);
        QVERIFY(EventLoopsStillRun());
    }

    void closeYesAcceptsAndClearsTheStatusBar() {
        TBoxAnswerer answerer({QMessageBox::Yes}, FForm->StatusBar1);

        QVERIFY(FForm->close());

        QCOMPARE(answerer.Seen().size(), 1);
        VerifyExitQuestion(answerer.Seen().first());
        QVERIFY(!FForm->isVisible());
        QCOMPARE(FForm->StatusBar1->currentMessage(), QString());
    }
};

int RunMainWindowTests(int argc, char** argv) {
    TMainWindowTest test;
    // Runs every private slot of the test object and returns the QTest result, which is 0 only if
    // no test failed.
    return QTest::qExec(&test, argc, argv);
}

#include "MainWindowTest.moc"
