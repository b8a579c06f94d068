// The filter window over the million-entry dictionary, offscreen: the two
// rows "Magyar >= k And" and "Magyar < l" typed key by key into the real
// TForm6 of the main window, whose Table1 the Hungarian search window's grid
// shows. Cases, each timed until that grid has repainted (one frame is 16 ms):
//   SetFilter       a click on "Beállít" with "Bekapcsolva" chosen; before
//                   each click, outside the timing, the table's filter is
//                   switched off and its text emptied, so every click sets
//                   the condition anew (argument 1: with a label standing in
//                   for the maintenance window's record counter, which
//                   "Beállít" then updates);
//   ResetAndSet     "Alaphelyzet" then "Beállít": back to every entry; the
//                   rows are typed again and the filter set outside the timing;
//   SqlitePeer      SQLite on the same rows (indexes on deu and hun): SELECT
//                   count(*) and the grid's first page for the same condition.
// Counters: rows_read and memo_reads, the records and memo contents the
// dataset read from the engine per iteration; matches, the entries the
// filter lets through (for SQLite: its count, in byte order of UTF-8).
// The dictionary is opened read-only (the engine still records the session
// in the table's lock file); its pages are in the cache after the first case.
#include "app/FilterConditionText.h"
#include "app/Unit1.h"
#include "app/Unit6.h"
#include "app/Unit8.h"
#include "bench/DictionaryBenchData.h"
#include "bench/WindowBench.h"
#include "platform/ui/DBGrid.h"

#include <sqlite3.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>

namespace {

// The filter "Beállít" sets from the memo's two lines.
const std::u16string kFilter = u"HUN >= 'k' And HUN < 'l'";

void Fail(const char* what) {
    std::cerr << "filter window bench: " << what << '\n';
    std::abort();
}

struct TFilterWorld {
    TForm1 Form1;
    std::unique_ptr<TForm8> Form8;
    TForm6* Form6 = nullptr;  // owned by Form1
    QLabel Counter;

    TFilterWorld() {
        Form1.TdbDatabase1.SetLocation(std::filesystem::path(DictionaryBenchData().Directory).u16string());
        Form1.TdbDatabase1.SetReadOnly(true);
        Form8 = std::make_unique<TForm8>(Form1);
        Form1.Form8 = Form8.get();
        Form6 = new TForm6(&Form1);
        Form1.Form6 = Form6;
        Form1.show();
        if (!Form1.Table1.Active())
            Fail("the dictionary table did not open");
        Form8->show();
        if (!QTest::qWaitForWindowExposed(Form8.get()))
            Fail("the search window was not shown");
        Form6->show();
        Activate();
    }

    // The filter window in front with the keyboard focus, as after a click on it.
    void Activate() const {
        for (int tries = 0; QApplication::activeWindow() != Form6 && tries < 100; ++tries) {
            Form6->activateWindow();
            QTest::qWait(10);
        }
        if (QApplication::activeWindow() != Form6)
            Fail("the filter window did not become active");
    }

    TDBGrid* Grid() const { return Form8->DBGrid1; }

    void Repaint() const { Grid()->viewport()->repaint(); }

    // Clicks the input, empties it and types the text; Enter moves on (and
    // the focus leaving rebuilds the memo).
    void Type(QWidget* input, const QString& text) const {
        QWidget* target = input;
        if (auto* combo = qobject_cast<QComboBox*>(input))
            target = combo->lineEdit();
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(6, target->height() / 2));
        QTest::keyClick(input, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(input, Qt::Key_Delete);
        QTest::keyClicks(input, text);
        QTest::keyClick(input, Qt::Key_Return);
    }

    // Both rows typed, "Bekapcsolva" chosen.
    void FillRows() const {
        Activate();
        const QList<QWidget*> inputs = Form6->Inputs();
        const QStringList texts{QStringLiteral("Magyar"), QStringLiteral(">="), QStringLiteral("k"),
                                QStringLiteral("And"),    QStringLiteral("Magyar"), QStringLiteral("<"),
                                QStringLiteral("l"),      QString()};
        for (int i = 0; i < inputs.size(); ++i)
            if (!texts[i].isEmpty())
                Type(inputs[i], texts[i]);
        QTest::mouseClick(Form6->RadioButton1, Qt::LeftButton, {}, QPoint(6, 8));
        if (JoinConditionLines(Form6->Memo1->toPlainText().split(QLatin1Char('\n'))).toStdU16String() != kFilter)
            Fail(("the memo holds " + Form6->Memo1->toPlainText().toStdString()).c_str());
    }

    void ClickSet() const { QTest::mouseClick(Form6->BitBtn2, Qt::LeftButton); }
    void ClickReset() const { QTest::mouseClick(Form6->BitBtn3, Qt::LeftButton); }

    // The filter is on and the grid's first row is an entry from k to l.
    void CheckFiltered() {
        TTdbTable& table = Form1.Table1;
        if (!table.Filtered() || table.Filter() != kFilter || Form6->Label2->text() != QStringLiteral("Bekapcsolva"))
            Fail("the filter is not on after Beállít");
        table.First();
        const std::u16string hun = table.FieldByName(u"HUN").AsString();
        if (hun.empty() || (hun[0] != u'k' && hun[0] != u'K'))
            Fail("the grid's first entry does not begin with k");
    }
};

TFilterWorld& World() {
    static TFilterWorld world;
    return world;
}

void SetFilter(benchmark::State& state) {
    TFilterWorld& w = World();
    TTdbTable& table = w.Form1.Table1;
    const bool withCounter = state.range(0) != 0;
    w.Form1.RecordCountLabel = withCounter ? &w.Counter : nullptr;
    w.FillRows();
    TReadCounter reads(table);
    for (auto _ : state) {
        state.PauseTiming();
        table.SetFiltered(false);
        table.SetFilterText(u"");
        w.Repaint();
        reads.Time(state, [&] {
            w.ClickSet();
            w.Repaint();
        });
    }
    reads.Report(state);
    w.CheckFiltered();
    state.counters["matches"] = table.RecordCount();
    if (withCounter && w.Counter.text() != QString::number(table.RecordCount()))
        Fail("the counter does not show the matching entries");
    w.Form1.RecordCountLabel = nullptr;
}
BENCHMARK(SetFilter)->ArgName("counter")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void ResetAndSet(benchmark::State& state) {
    TFilterWorld& w = World();
    TTdbTable& table = w.Form1.Table1;
    TReadCounter reads(table);
    for (auto _ : state) {
        state.PauseTiming();
        w.FillRows();
        w.ClickSet();
        w.CheckFiltered();
        w.Repaint();
        reads.Time(state, [&] {
            w.ClickReset();
            w.ClickSet();
            w.Repaint();
        });
    }
    reads.Report(state);
    if (table.Filtered() || w.Form6->Label2->text() != QStringLiteral("Kikapcsolva"))
        Fail("the filter is still on after Alaphelyzet and Beállít");
    state.counters["matches"] = table.RecordCount();
}
BENCHMARK(ResetAndSet)->Iterations(5)->Unit(benchmark::kMillisecond);

void SqlitePeer(benchmark::State& state) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(DictionaryBenchData().Peer.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        Fail("the SQLite peer did not open");
    sqlite3_stmt* count = nullptr;
    sqlite3_stmt* page = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM deu_hun WHERE hun >= 'k' AND hun < 'l'", -1, &count, nullptr);
    sqlite3_prepare_v2(db, "SELECT deu, hun FROM deu_hun WHERE hun >= 'k' AND hun < 'l' ORDER BY hun LIMIT ?", -1,
                       &page, nullptr);
    if (!count || !page)
        Fail("the SQLite statements did not compile");
    const int rows = World().Grid()->VisibleRowCount();
    int64_t matches = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        sqlite3_reset(count);
        if (sqlite3_step(count) != SQLITE_ROW)
            Fail("count(*) failed");
        matches = sqlite3_column_int64(count, 0);
        sqlite3_reset(page);
        sqlite3_bind_int(page, 1, rows);
        while (sqlite3_step(page) == SQLITE_ROW)
            bytes += sqlite3_column_bytes(page, 0) + sqlite3_column_bytes(page, 1);
    }
    benchmark::DoNotOptimize(bytes);
    state.counters["matches"] = static_cast<double>(matches);
    state.counters["page_rows"] = rows;
    sqlite3_finalize(count);
    sqlite3_finalize(page);
    sqlite3_close(db);
}
BENCHMARK(SqlitePeer)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Making the dictionary and its SQLite peer is not part of any figure.
    return RunWindowBenchmarks(argc, argv, [] { World(); });
}
