// The navigator's buttons are enabled exactly by the dataset's state and
// position, show their hints, and ask before deleting when told to.
#include "WordListDataSet.h"

#include "tests/app/BoxAnswerer.h"

#include "platform/dataset/DataSource.h"
#include "platform/dataset/DatabaseError.h"
#include "platform/ui/DBNavigator.h"

#include <QMainWindow>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

#include <functional>

namespace {

// Which buttons are on, in button order: first prior next last insert delete edit post cancel refresh.
QString EnabledButtons(const TDBNavigator& navigator) {
    QString on;
    for (int i = 0; i < kNavigatorButtonCount; ++i)
        on += navigator.Button(static_cast<TNavigateBtn>(i))->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    return on;
}

// One table row: a dataset of Rows word-list entries, a step run after binding, and the expected
// pattern of enabled buttons.
struct TEnablingCase {
    const char* Name;
    int Rows;
    std::function<void(TMemoryDataSet&)> Prepare;
    const char* Enabled;
};

class TDBNavigatorTest : public QObject {
    Q_OBJECT

private slots:
    void buttonsFollowStateAndPosition() {
        // Example, at the first record 0011111001: first and prior off; next, last, insert, delete
        // and edit on; post and cancel off; refresh on. While editing or inserting, insert,
        // delete, edit and refresh go off and post and cancel come on; an empty dataset leaves
        // only insert, edit and refresh on; a read-only dataset turns off insert, delete, edit,
        // post and cancel.
        const TEnablingCase cases[] = {
            {"closed", 5, [](auto& d) { d.Close(); }, "0000000000"},
            {"at the first record", 5, [](auto&) {}, "0011111001"},
            {"in the middle", 5, [](auto& d) { d.MoveBy(2); }, "1111111001"},
            {"at the last record", 5, [](auto& d) { d.Last(); }, "1100111001"},
            {"a single record, next tried", 1, [](auto& d) { d.Next(); }, "1100111001"},
            {"a single record, prior tried", 1, [](auto& d) { d.Next(); d.Prior(); }, "0011111001"},
            {"empty", 0, [](auto&) {}, "0000101001"},
            {"editing", 5, [](auto& d) { d.MoveBy(2); d.Edit(); }, "1111000110"},
            {"inserting", 5, [](auto& d) { d.MoveBy(2); d.Insert(); }, "1111000110"},
            {"read-only", 5, [](auto& d) { d.ReadOnly = true; d.MoveBy(2); }, "1111000001"},
        };
        // Each case gets a fresh dataset, source and navigator, and Prepare runs after binding, so
        // the buttons must follow changes the dataset makes while bound.
        for (const TEnablingCase& c : cases) {
            TMemoryDataSet dataSet;
            OpenWordList(dataSet, c.Rows);
            TDataSource source(&dataSet);
            TDBNavigator navigator;
            navigator.SetDataSource(&source);
            c.Prepare(dataSet);
            // On failure the message names the case and the pattern actually seen.
            QVERIFY2(EnabledButtons(navigator) == QLatin1String(c.Enabled),
                     qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(c.Name), EnabledButtons(navigator))));
            navigator.SetDataSource(nullptr);
        }
    }

    void buttonsMoveAndEdit() {
        TMemoryDataSet dataSet;
        OpenWordList(dataSet, 5);
        TDataSource source(&dataSet);
        TDBNavigator navigator;
        navigator.SetDataSource(&source);
        // With ConfirmDelete off, the Delete click deletes without asking.
        navigator.ConfirmDelete = false;
        navigator.show();
        // From record 1, Last then Prior give 5 then 4; Edit, a field change and Post then store
        // the new HUN value in record 4.
        QTest::mouseClick(navigator.Button(nbLast), Qt::LeftButton);
        QCOMPARE(dataSet.RecNo(), 5);
        QTest::mouseClick(navigator.Button(nbPrior), Qt::LeftButton);
        QCOMPARE(dataSet.RecNo(), 4);
        QTest::mouseClick(navigator.Button(nbEdit), Qt::LeftButton);
        QCOMPARE(dataSet.State(), dsEdit);
        dataSet.FieldByName(u"HUN").SetAsString(u"új");
        QTest::mouseClick(navigator.Button(nbPost), Qt::LeftButton);
        QCOMPARE(dataSet.State(), dsBrowse);
        QCOMPARE(dataSet.FieldByName(u"HUN").AsString(), u"új");
        QTest::mouseClick(navigator.Button(nbInsert), Qt::LeftButton);
        QCOMPARE(dataSet.State(), dsInsert);
        QTest::mouseClick(navigator.Button(nbCancel), Qt::LeftButton);
        QCOMPARE(dataSet.State(), dsBrowse);
        // The Insert was cancelled, so Delete removes the current record, leaving four.
        QTest::mouseClick(navigator.Button(nbDelete), Qt::LeftButton);
        QCOMPARE(dataSet.RecordCount(), 4);
        QTest::mouseClick(navigator.Button(nbFirst), Qt::LeftButton);
        QCOMPARE(dataSet.RecNo(), 1);
        QTest::mouseClick(navigator.Button(nbNext), Qt::LeftButton);
        QCOMPARE(dataSet.RecNo(), 2);
        // Refresh keeps the position on record 2.
        QTest::mouseClick(navigator.Button(nbRefresh), Qt::LeftButton);
        QCOMPARE(dataSet.RecNo(), 2);
        navigator.SetDataSource(nullptr);
    }

    void deleteAsksWhenToldTo() {
        TMemoryDataSet dataSet;
        OpenWordList(dataSet, 5);
        TDataSource source(&dataSet);
        TDBNavigator navigator;
        navigator.SetDataSource(&source);
        navigator.show();
        {
            // ConfirmDelete keeps its default here, under which Delete asks first; answering No
            // keeps all five records.
            TBoxAnswerer answerer({QMessageBox::No});
            QTest::mouseClick(navigator.Button(nbDelete), Qt::LeftButton);
            QCOMPARE(answerer.Seen().size(), 1);
            QCOMPARE(answerer.Seen()[0].Text, QStringLiteral("Delete record?"));
            QCOMPARE(answerer.Seen()[0].ButtonTexts, (QStringList{QStringLiteral("Igen"), QStringLiteral("Nem")}));
            QCOMPARE(dataSet.RecordCount(), 5);
        }
        {
            TBoxAnswerer answerer({QMessageBox::Yes});
            QTest::mouseClick(navigator.Button(nbDelete), Qt::LeftButton);
            QCOMPARE(dataSet.RecordCount(), 4);
        }
        // An abort in the dataset's own question is silent.
        navigator.ConfirmDelete = false;
        // Abort thrown from BeforeDelete stops the delete, so the count stays at four.
        dataSet.BeforeDelete = [](TDataSet&) { ::Abort(); };
        TBoxAnswerer none({});
        QTest::mouseClick(navigator.Button(nbDelete), Qt::LeftButton);
        QCOMPARE(dataSet.RecordCount(), 4);
        QVERIFY(none.Seen().isEmpty());
        navigator.SetDataSource(nullptr);
    }

    void hintsAreToolTipAndStatusText() {
        QMainWindow window;
        auto* navigator = new TDBNavigator(&window);
        window.setCentralWidget(navigator);
        // QMainWindow::statusBar creates the status bar on first call, giving the buttons' status
        // tips somewhere to appear.
        window.statusBar();
        // Each hint is split at the bar: the part before it becomes the tool tip and the part
        // after it the status tip, as the checks on Delete show.
        const QStringList hints = {
            QStringLiteral("Első rekord|Első rekord !"), QStringLiteral("Előző rekord|Előző rekord !"),
            QStringLiteral("Következő rekord|Következő rekord !"), QStringLiteral("Utolsó rekord|Utolsó rekord !"),
            QStringLiteral("Új rekord|Új rekord !"), QStringLiteral("Rekord törlése|Rekord törlése !"),
            QStringLiteral("Rekord szerkesztése|Rekord szerkesztése !"), QStringLiteral("Rekord tárolása|Rekord tárolása !"),
            QStringLiteral("Elvetés|Elvetés !"), QStringLiteral("Frissítés|Frissítés !")};
        navigator->SetHints(hints);
        QCOMPARE(navigator->Button(nbDelete)->toolTip(), QStringLiteral("Rekord törlése"));
        QCOMPARE(navigator->Button(nbDelete)->statusTip(), QStringLiteral("Rekord törlése !"));
        QCOMPARE(navigator->Button(nbRefresh)->toolTip(), QStringLiteral("Frissítés"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mouseMove(navigator->Button(nbNext));
        // QTRY_COMPARE polls, since the status text appears only after the hover events have been
        // processed.
        QTRY_COMPARE(window.statusBar()->currentMessage(), QStringLiteral("Következő rekord !"));
    }
};

}  // namespace

// qExec runs each private slot as a test function and returns non-zero if any failed.
int RunDBNavigatorTests(int argc, char** argv) {
    TDBNavigatorTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "DBNavigatorTest.moc"
