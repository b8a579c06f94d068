// The main window's grid bound to Table1 over the million-entry dictionary,
// offscreen: opening the table with the grid attached, and scrolling it page
// by page and row by row in HUN order. Besides the time per step, each
// benchmark counts the records the dataset read from the engine per step
// (rows_read) and the memo contents it read (memo_reads; the grid does not
// show the memo, so it must stay 0).
#include "bench/BenchDictionary.h"

#include "dataaccess/TdbDatabase.h"
#include "dataaccess/TdbTable.h"
#include "platform/dataset/DataSource.h"
#include "platform/ui/DBGrid.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

struct TTableGridWorld {
    TTdbDatabase Database;
    TTdbTable Table1;
    TDataSource DataSource1{&Table1};
    TDBGrid Grid;

    TTableGridWorld() {
        Database.SetDatabaseName(u"TdbDatabase1");
        Database.SetLocation(std::filesystem::path(EnsureBenchDictionary()).u16string());
        Table1.Name = u"Table1";
        Table1.SetDatabaseName(u"TdbDatabase1");
        Table1.SetTableName(u"Deu_Hun");
        Table1.SetIndexName(u"HUN");
        Grid.resize(553, 200);
        Grid.AddColumn(QStringLiteral("DEU"), QStringLiteral("Német"), 160);
        Grid.AddColumn(QStringLiteral("HUN"), QStringLiteral("Magyar"), 160);
        Grid.SetDataSource(&DataSource1);
        Grid.show();
        Table1.Open();
        QCoreApplication::processEvents();
    }
};

TTableGridWorld& World() {
    static TTableGridWorld world;
    return world;
}

// Records and memo contents read per iteration since the counts were taken.
struct TReadCounter {
    explicit TReadCounter(TTdbTable& table) : Table(table), Rows(table.RecordReads), Memos(table.BlobReads) {}
    void Report(benchmark::State& state) const {
        state.counters["rows_read"] = benchmark::Counter(static_cast<double>(Table.RecordReads - Rows),
                                                         benchmark::Counter::kAvgIterations);
        state.counters["memo_reads"] = benchmark::Counter(static_cast<double>(Table.BlobReads - Memos),
                                                          benchmark::Counter::kAvgIterations);
        state.counters["grid_rows"] = World().Grid.VisibleRowCount();
    }
    TTdbTable& Table;
    int64_t Rows;
    int64_t Memos;
};

void OpenTable(benchmark::State& state) {
    TTableGridWorld& w = World();
    TReadCounter counter(w.Table1);
    for (auto _ : state) {
        w.Table1.Close();
        w.Table1.Open();
        w.Grid.viewport()->repaint();
    }
    counter.Report(state);
}
BENCHMARK(OpenTable);

void PageDown(benchmark::State& state) {
    TTableGridWorld& w = World();
    w.Table1.First();
    TReadCounter counter(w.Table1);
    for (auto _ : state) {
        w.Table1.MoveBy(w.Grid.VisibleRowCount());
        w.Grid.viewport()->repaint();
    }
    counter.Report(state);
}
BENCHMARK(PageDown);

void PageUp(benchmark::State& state) {
    TTableGridWorld& w = World();
    w.Table1.Last();
    TReadCounter counter(w.Table1);
    for (auto _ : state) {
        w.Table1.MoveBy(-w.Grid.VisibleRowCount());
        w.Grid.viewport()->repaint();
    }
    counter.Report(state);
}
BENCHMARK(PageUp);

void ScrollStep(benchmark::State& state) {
    TTableGridWorld& w = World();
    w.Table1.First();
    w.Table1.MoveBy(w.Grid.VisibleRowCount());  // the window is full: every step scrolls it
    TReadCounter counter(w.Table1);
    for (auto _ : state) {
        w.Table1.Next();
        w.Grid.viewport()->repaint();
    }
    counter.Report(state);
}
BENCHMARK(ScrollStep);

void EndAndBack(benchmark::State& state) {
    TTableGridWorld& w = World();
    TReadCounter counter(w.Table1);
    for (auto _ : state) {
        w.Table1.Last();
        w.Grid.viewport()->repaint();
        w.Table1.First();
        w.Grid.viewport()->repaint();
    }
    counter.Report(state);
}
BENCHMARK(EndAndBack);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    World();  // making the dictionary is not part of any figure
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
