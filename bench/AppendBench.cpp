// Appending dictionary entries (DEU, HUN, a short LEIR memo; indexes DEU and
// HUN) one operation at a time, on a real disk, beside SQLite doing the same:
//   - Engine/Lazy:       each append on its own, outside a transaction; the
//                        pages reach the disk when the lock is given back;
//   - Engine/Flushed:    each append flushed at once (durable, like autocommit);
//   - Engine/Transaction: all appends in one transaction, committed at the end;
//   - Sqlite/Autocommit: each insert its own transaction (synchronous=FULL);
//   - Sqlite/Transaction: all inserts in one transaction.
// 100,000 entries (the durable variants
// sync per entry, so they run 2,000 unless LEXORDA_BENCH_DURABLE_ALL is set);
// times and rates are wall-clock: the syncs are waits, not processor time.
#include "engine/core/TdbCatalog.h"
#include "engine/core/TdbLocSess.h"
#include "engine/core/dwUtils.h"
#include "engine/storage/TdbBaseTable.h"

#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr int32_t kEntries = 100000;

int32_t DurableCount() { return std::getenv("LEXORDA_BENCH_DURABLE_ALL") ? kEntries : 2000; }

// A fresh directory beside the build (a real disk, not a memory file system).
class ScratchDir {
public:
    ScratchDir() {
        std::filesystem::create_directories(LEXORDA_BENCH_DATA_DIR);
        std::string pattern = std::string(LEXORDA_BENCH_DATA_DIR) + "/append-XXXXXX";
        FPath = ::mkdtemp(pattern.data());
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
};

std::string MemoText(int32_t i) { return "Leiras " + std::to_string(i) + ": egy rovid magyarazat a szohoz."; }

enum class TEngineMode { Lazy, Flushed, Transaction };

void BM_EngineAppend(benchmark::State& state, TEngineMode mode) {
    const int32_t count = mode == TEngineMode::Flushed ? DurableCount() : kEntries;
    for (auto _ : state) {
        state.PauseTiming();
        ScratchDir dir;
        if (std::system((std::string(LEXORDA_ADMIN) + " create-dictionary " + dir.Path() + " > /dev/null").c_str()) != 0)
            std::abort();
        const int16_t sessionHdl = CreateSession(Utf8ToUtf16(dir.Path()));
        TTdbLocalSession* session = LocalSession(sessionHdl);
        TTdbCatalog& catalog = *session->Catalog();
        if (session->OpenDb() < 0) std::abort();
        // Shared, as the dictionary opens it: through the lock file.
        const TTdbRltnIdx index =
            catalog.OpenTable(Utf8ToUtf16(dir.Path() + "/Deu_Hun.tdbt"), u"", kTdbRightsAll, false, false, false);
        if (index < 0) std::abort();
        TTdbBaseTable& table = *catalog.GetBaseTable(index);
        const int32_t deu = table.FindColumn(u"DEU", false), hun = table.FindColumn(u"HUN", false),
                      leir = table.FindColumn(u"LEIR", false);
        std::vector<uint8_t> record(static_cast<size_t>(table.RecordSize()));
        state.ResumeTiming();

        if (mode == TEngineMode::Transaction && catalog.BeginTransaction() < 0) std::abort();
        for (int32_t i = 0; i < count; ++i) {
            table.InitRecord(record.data(), false);
            table.SetAsStringW(record.data(), deu, Utf8ToUtf16("szo" + std::to_string(i)), false);
            table.SetAsStringW(record.data(), hun, Utf8ToUtf16("Wort" + std::to_string(count - i)), false);
            if (table.AppendRecord(record.data(), {{leir, MemoText(i), {}}}) < 0) std::abort();
            if (mode == TEngineMode::Flushed && table.Flush(false) < 0) std::abort();
        }
        if (mode == TEngineMode::Transaction && catalog.EndTransaction(true) < 0) std::abort();
        if (table.Close() < 0) std::abort();

        state.PauseTiming();
        TSessionList::Instance().DeleteSession(sessionHdl);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void Exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

void BM_SqliteAppend(benchmark::State& state, bool oneTransaction) {
    const int32_t count = oneTransaction ? kEntries : DurableCount();
    for (auto _ : state) {
        state.PauseTiming();
        ScratchDir dir;
        sqlite3* db = nullptr;
        if (sqlite3_open((dir.Path() + "/peer.db").c_str(), &db) != SQLITE_OK) std::abort();
        Exec(db, "PRAGMA synchronous=FULL");
        Exec(db, "CREATE TABLE deu_hun(deu TEXT, hun TEXT, leir TEXT)");
        Exec(db, "CREATE INDEX deu ON deu_hun(deu)");
        Exec(db, "CREATE INDEX hun ON deu_hun(hun)");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO deu_hun VALUES(?, ?, ?)", -1, &insert, nullptr);
        state.ResumeTiming();

        if (oneTransaction) Exec(db, "BEGIN");
        for (int32_t i = 0; i < count; ++i) {
            const std::string deu = "szo" + std::to_string(i), hun = "Wort" + std::to_string(count - i),
                              memo = MemoText(i);
            sqlite3_bind_text(insert, 1, deu.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, hun.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, memo.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
            sqlite3_reset(insert);
        }
        if (oneTransaction) Exec(db, "COMMIT");
        sqlite3_finalize(insert);
        sqlite3_close(db);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK_CAPTURE(BM_EngineAppend, Lazy, TEngineMode::Lazy)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EngineAppend, Transaction, TEngineMode::Transaction)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SqliteAppend, Transaction, true)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EngineAppend, Flushed, TEngineMode::Flushed)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SqliteAppend, Autocommit, false)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
