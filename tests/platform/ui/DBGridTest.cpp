// The grid over a million rows: it opens, pages, jumps to the end and back and
// repaints while reading only the rows it shows; its scroll bar follows the
// record number, or has three positions when the dataset does not know it.
#include "WordListDataSet.h"

#include "platform/dataset/DataSource.h"
#include "platform/ui/DBGrid.h"

#include <QScrollBar>
#include <QTest>

#include <memory>

namespace {

constexpr int kMillion = 1000000;

class TDBGridTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TMemoryDataSet> FBig;  // loaded once: it takes a second
    // Both point into FBig; the grid is reset after each test, and the source and dataset live
    // until the test object is destroyed.
    std::unique_ptr<TDataSource> FSource;
    std::unique_ptr<TDBGrid> FGrid;


private slots:
    // Runs once before all slots, so every test shares the million-row dataset and its source.
    void initTestCase() {
        FBig = std::make_unique<TMemoryDataSet>();
        OpenWordList(*FBig, kMillion);
        FSource = std::make_unique<TDataSource>(FBig.get());
    }

    // Runs before each slot: back to record 1, a fresh unbound grid, and zeroed fetch and blob
    // counters so each test counts only its own reads.
    void init() {
        FBig->First();
        FGrid = std::make_unique<TDBGrid>();
        FGrid->resize(400, 300);
        TColumn& deu = FGrid->AddColumn(QStringLiteral("DEU"), QStringLiteral("Német"), 160);
        deu.TitleBold = true;
        deu.TitleColor = Qt::darkBlue;
        deu.FontColor = Qt::blue;
        FGrid->AddColumn(QStringLiteral("HUN"), QStringLiteral("Magyar"), 160);
        FGrid->SetReadOnly(true);
        FBig->FetchCount = 0;
        FBig->BlobReadCount = 0;
    }

    void cleanup() { FGrid.reset(); }

    void readsOnlyTheRowsItShows() {
        FGrid->show();
        QVERIFY(QTest::qWaitForWindowExposed(FGrid.get()));
        FGrid->SetDataSource(FSource.get());
        const int rows = FGrid->VisibleRowCount();
        QVERIFY(rows > 5);
        QCOMPARE(FBig->BufferCount(), rows);
        // The window grew from one buffer to the rows shown.
        QVERIFY(FBig->FetchCount <= rows);
        FGrid->viewport()->repaint();

        // Zeroes the counter, runs the action and repaints, so the count also includes any reads
        // the repaint needs.
        auto fetches = [&](auto action) {
            FBig->FetchCount = 0;
            action();
            FGrid->viewport()->repaint();
            return FBig->FetchCount;
        };
        // From the top, PageDown lands on record rows+1, one past the window, and only that record
        // is read; e.g. with 12 rows shown, record 13 with one fetch. The next PageDown moves a
        // full page and reads all rows anew.
        QCOMPARE(fetches([&] { QTest::keyClick(FGrid.get(), Qt::Key_PageDown); }), 1);
        QCOMPARE(FBig->RecNo(), rows + 1);
        QCOMPARE(fetches([&] { QTest::keyClick(FGrid.get(), Qt::Key_PageDown); }), rows);
        QCOMPARE(FBig->RecNo(), 2 * rows + 1);
        // Ctrl+End reaches record one million by reading one window of rows, none of the records
        // in between.
        QCOMPARE(fetches([&] { QTest::keyClick(FGrid.get(), Qt::Key_End, Qt::ControlModifier); }), rows);
        QCOMPARE(FBig->RecNo(), kMillion);
        QCOMPARE(QString::fromStdU16String(FBig->FieldByName(u"DEU").AsString()),
                 QString::fromStdU16String(WordListTerm(kMillion - 1, true)));
        QCOMPARE(fetches([&] { QTest::keyClick(FGrid.get(), Qt::Key_Down); }), 0);  // already at the end
        QCOMPARE(FBig->RecNo(), kMillion);
        QCOMPARE(fetches([&] { QTest::keyClick(FGrid.get(), Qt::Key_Home, Qt::ControlModifier); }), rows);
        QCOMPARE(FBig->RecNo(), 1);
        // Repainting, or resizing to the same size, reads nothing: the shown rows come from the
        // buffers already held.
        QCOMPARE(fetches([&] { FGrid->viewport()->repaint(); }), 0);
        QCOMPARE(fetches([&] { FGrid->resize(400, 300); }), 0);
        // The grid does not show the memo, so no memo was read.
        QCOMPARE(FBig->BlobReadCount, 0);
    }

    void scrollBarFollowsTheRecordNumber() {
        FGrid->show();
        FGrid->SetDataSource(FSource.get());
        QScrollBar* bar = FGrid->verticalScrollBar();
        // With known record numbers, the bar runs from 1 to the record count and its value is
        // RecNo.
        QCOMPARE(bar->minimum(), 1);
        QCOMPARE(bar->maximum(), kMillion);
        QCOMPARE(bar->value(), 1);
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        QCOMPARE(FBig->RecNo(), kMillion);
        QCOMPARE(bar->value(), kMillion);
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        // One page step back moves by the visible row count, e.g. with 12 rows from 1000000 to
        // 999988.
        QCOMPARE(FBig->RecNo(), kMillion - FGrid->VisibleRowCount());
        QCOMPARE(bar->value(), FBig->RecNo());
        // Dragging the thumb to the middle jumps there, reading one window.
        FBig->FetchCount = 0;
        bar->setSliderDown(true);
        bar->setSliderPosition(kMillion / 2);
        bar->setSliderDown(false);
        QCOMPARE(FBig->RecNo(), kMillion / 2);
        // The jump reads at most one window plus one record.
        QVERIFY(FBig->FetchCount <= FGrid->VisibleRowCount() + 1);
        QCOMPARE(QString::fromStdU16String(FBig->FieldByName(u"DEU").AsString()),
                 QString::fromStdU16String(WordListTerm(kMillion / 2 - 1, true)));
    }

    void wheelMovesOneRecordANotch() {
        FGrid->show();
        FGrid->SetDataSource(FSource.get());
        const QPoint centre = FGrid->viewport()->rect().center();
        // An angle delta of -240 is two downward notches of 120; at one record a notch, the active
        // record goes from 1 to 3.
        QWheelEvent down(centre, FGrid->viewport()->mapToGlobal(centre), QPoint(), QPoint(0, -240), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(FGrid->viewport(), &down);
        QCOMPARE(FBig->RecNo(), 3);
    }

    void withoutRecordNumbersTheScrollBarHasThreePositions() {
        TMemoryDataSet small;
        OpenWordList(small, 50);
        // The filter accepts all fifty rows, so the data is unchanged and only the active filter
        // affects the bar.
        small.OnFilterRecord = [](TDataSet&, bool& accept) { accept = true; };
        small.SetFiltered(true);  // a filter event: record numbers are unknown
        TDataSource source(&small);
        TDBGrid grid;
        grid.resize(400, 300);
        grid.SetDataSource(&source);
        grid.show();
        QScrollBar* bar = grid.verticalScrollBar();
        // Positions are 0 at the first record, 1 anywhere between, and 2 at the end.
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 2);
        QCOMPARE(bar->value(), 0);
        QTest::keyClick(&grid, Qt::Key_Down);
        QCOMPARE(bar->value(), 1);
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        QVERIFY(small.Eof());
        QCOMPARE(bar->value(), 2);
        QCOMPARE(QString::fromStdU16String(small.FieldByName(u"DEU").AsString()),
                 QString::fromStdU16String(WordListTerm(49, true)));
    }

    void columnsResizeByDraggingTheTitleBorder() {
        FGrid->show();
        FGrid->SetDataSource(FSource.get());
        // The pixel after the first column's title cell is its border; dragging it 40 pixels to
        // the right widens 160 to 200.
        const int border = FGrid->CellRect(0, 0).right() + 1;
        const int y = FGrid->TitleHeight() / 2;
        QTest::mousePress(FGrid->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(border, y));
        QTest::mouseMove(FGrid->viewport(), QPoint(border + 40, y));
        QTest::mouseRelease(FGrid->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(border + 40, y));
        QCOMPARE(FGrid->Column(0).Width, 200);
        // Clicking a row makes it the active record.
        const QRect third = FGrid->CellRect(2, 1);
        QTest::mouseClick(FGrid->viewport(), Qt::LeftButton, Qt::NoModifier, third.center());
        QCOMPARE(FBig->RecNo(), 3);
        QCOMPARE(FGrid->SelectedIndex(), 1);
    }

    void withoutColumnsItShowsEveryField() {
        TDBGrid grid;
        grid.resize(500, 200);
        grid.SetDataSource(FSource.get());
        // Without configured columns the grid makes one per field, here three, with LEIR last.
        QCOMPARE(grid.ColumnCount(), 3);
        QCOMPARE(grid.Column(2).Field, &FBig->FieldByName(u"LEIR"));
        grid.show();
        FBig->BlobReadCount = 0;
        grid.viewport()->repaint();
        // "(MEMO)" or "(memo)" is told without reading the content.
        QCOMPARE(FBig->BlobReadCount, 0);
        // Unbinding drops the generated columns.
        grid.SetDataSource(nullptr);
        QCOMPARE(grid.ColumnCount(), 0);
    }
};

}  // namespace

// qExec runs each private slot as a test function and returns non-zero if any failed.
int RunDBGridTests(int argc, char** argv) {
    TDBGridTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "DBGridTest.moc"
