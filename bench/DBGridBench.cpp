// The data grid over a 1,000,000-row word list, offscreen: time per scroll
// step (the next record enters the window and the grid repaints), per page,
// per jump to the end and back, and per repaint of an unchanged window.
#include "tests/platform/ui/WordListDataSet.h"

#include "platform/dataset/DataSource.h"
#include "platform/ui/DBGrid.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kRows = 1000000;

struct TGridWorld {
    TMemoryDataSet DataSet;
    TDataSource Source{&DataSet};
    TDBGrid Grid;

    TGridWorld() {
        OpenWordList(DataSet, kRows);
        Grid.resize(553, 200);
        Grid.AddColumn(QStringLiteral("DEU"), QStringLiteral("Német"), 160);
        Grid.AddColumn(QStringLiteral("HUN"), QStringLiteral("Magyar"), 160);
        Grid.SetDataSource(&Source);
        Grid.show();
        QCoreApplication::processEvents();
    }
};

TGridWorld& World() {
    static TGridWorld world;
    return world;
}

void ScrollStep(benchmark::State& state) {
    TGridWorld& w = World();
    w.DataSet.First();
    w.DataSet.MoveBy(w.Grid.VisibleRowCount());  // the window is full: every step scrolls it
    for (auto _ : state) {
        if (w.DataSet.Eof())
            w.DataSet.First();
        w.DataSet.Next();
        w.Grid.viewport()->repaint();
    }
    state.counters["rows"] = w.Grid.VisibleRowCount();
}
BENCHMARK(ScrollStep);

void PageDown(benchmark::State& state) {
    TGridWorld& w = World();
    w.DataSet.First();
    for (auto _ : state) {
        if (w.DataSet.Eof())
            w.DataSet.First();
        w.DataSet.MoveBy(w.Grid.VisibleRowCount());
        w.Grid.viewport()->repaint();
    }
}
BENCHMARK(PageDown);

void EndAndBack(benchmark::State& state) {
    TGridWorld& w = World();
    for (auto _ : state) {
        w.DataSet.Last();
        w.Grid.viewport()->repaint();
        w.DataSet.First();
        w.Grid.viewport()->repaint();
    }
}
BENCHMARK(EndAndBack);

void Repaint(benchmark::State& state) {
    TGridWorld& w = World();
    w.DataSet.SetRecNo(kRows / 2);
    for (auto _ : state)
        w.Grid.viewport()->repaint();
}
BENCHMARK(Repaint);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    World();  // loading the rows is not part of any figure
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
