// What the benchmarks of the application's windows share: the offscreen
// application they run in, and the count of the records and memo contents the
// dataset reads from the engine.
#pragma once

#include "app/Startup.h"
#include "dataaccess/TdbDataSet.h"

#include <QApplication>
#include <QByteArray>

#include <benchmark/benchmark.h>

#include <cstdint>

// Records and memo contents the dataset read from the engine between each
// Start and the Stop after it, reported per iteration as rows_read and memo_reads.
struct TReadCounter {
    explicit TReadCounter(TTdbDataSet& table) : Table(table) {}
    void Start() {
        Rows -= Table.RecordReads;
        Memos -= Table.BlobReads;
    }
    void Stop() {
        Rows += Table.RecordReads;
        Memos += Table.BlobReads;
    }
    // Runs the action inside the timing, its reads counted; called where the
    // timing is paused, it leaves the timing running.
    template <class TAction>
    void Time(benchmark::State& state, TAction action) {
        Start();
        state.ResumeTiming();
        action();
        state.PauseTiming();
        Stop();
        state.ResumeTiming();
    }
    void Report(benchmark::State& state) const {
        state.counters["rows_read"] = benchmark::Counter(static_cast<double>(Rows), benchmark::Counter::kAvgIterations);
        state.counters["memo_reads"] =
            benchmark::Counter(static_cast<double>(Memos), benchmark::Counter::kAvgIterations);
    }
    TTdbDataSet& Table;
    int64_t Rows = 0;
    int64_t Memos = 0;
};

// Runs the benchmarks in an offscreen application prepared as the program
// prepares its own; MakeWorld sets up the windows before any figure is taken.
template <class TMakeWorld>
int RunWindowBenchmarks(int argc, char** argv, TMakeWorld MakeWorld) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    PrepareApplication();
    benchmark::Initialize(&argc, argv);
    MakeWorld();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
