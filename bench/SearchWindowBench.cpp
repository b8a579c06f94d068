// The German search window over the million-entry dictionary, offscreen: a
// ten-letter word typed letter by letter into the edit box. One iteration is
// one key event, timed until the grid and the memo have repainted with the
// entry it found (one frame is 16 ms). Between words the box is emptied
// outside the timing. Counters: records and memo contents the dataset read
// from the engine per keystroke.
#include "app/Unit1.h"
#include "app/Unit5.h"
#include "bench/BenchDictionary.h"
#include "bench/WindowBench.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/DBMemo.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

namespace {

struct TSearchWorld {
    TForm1 Form1;
    std::unique_ptr<TForm5> Form5;

    TSearchWorld() {
        Form1.TdbDatabase1.SetLocation(std::filesystem::path(EnsureBenchDictionary()).u16string());
        Form5 = std::make_unique<TForm5>(Form1);
        Form1.Form5 = Form5.get();
        Form1.show();
        Form5->show();
        QCoreApplication::processEvents();
    }
};

TSearchWorld& World() {
    static TSearchWorld world;
    return world;
}

void SendKey(QWidget* target, QChar letter) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(letter));
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(letter));
    QCoreApplication::sendEvent(target, &release);
}

void TypeWord(benchmark::State& state, const QString& word) {
    TSearchWorld& w = World();
    TReadCounter reads(w.Form1.Table1);  // the emptying between words counts too
    reads.Start();
    qsizetype next = 0;
    for (auto _ : state) {
        if (next == word.size()) {
            state.PauseTiming();
            w.Form5->Edit1->clear();
            QCoreApplication::processEvents();
            next = 0;
            state.ResumeTiming();
        }
        SendKey(w.Form5->Edit1, word[next++]);
        w.Form5->DBGrid1->viewport()->repaint();
        w.Form5->DBMemo1->viewport()->repaint();
    }
    reads.Stop();
    reads.Report(state);
}

void TypeGermanWord(benchmark::State& state) { TypeWord(state, QStringLiteral("Kartoffeln")); }
BENCHMARK(TypeGermanWord)->Unit(benchmark::kMillisecond);

// A word beyond every entry: from the second letter on, each key ends on the last record.
void TypeWordBeyondEveryEntry(benchmark::State& state) { TypeWord(state, QStringLiteral("Zzzzzzzzzz")); }
BENCHMARK(TypeWordBeyondEveryEntry)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Making the dictionary is not part of any figure.
    return RunWindowBenchmarks(argc, argv, [] { World(); });
}
