// The peer of bench_index: the same million random words (same generator and
// seeds) inserted into an indexed SQLite table in one transaction, and a
// million searches for the nearest key at or after a random word. SQLite
// compares with its default binary collation, the fastest it has.
#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int32_t kKeyCount = 1000000;

std::vector<std::string> RandomWords(int32_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> length(3, 20), letter(0, 25);
    std::vector<std::string> words(static_cast<size_t>(count));
    for (std::string& word : words) {
        word.resize(static_cast<size_t>(length(random)));
        for (char& c : word) c = static_cast<char>('a' + letter(random));
    }
    return words;
}

void Exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

// A database file in a fresh directory, removed at the end. The page cache is
// made large enough to hold the whole index, as in bench_index.
class ScratchDatabase {
public:
    ScratchDatabase() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lexorda-peer-XXXXXX").string();
        FDir = ::mkdtemp(pattern.data());
        if (sqlite3_open((FDir + "/peer.db").c_str(), &FDb) != SQLITE_OK) std::abort();
        Exec(FDb, "PRAGMA cache_size=-262144");
        Exec(FDb, "CREATE TABLE deu_hun(rec INTEGER PRIMARY KEY, deu TEXT)");
        Exec(FDb, "CREATE INDEX deu ON deu_hun(deu)");
    }
    ~ScratchDatabase() {
        sqlite3_close(FDb);
        std::error_code ignored;
        std::filesystem::remove_all(FDir, ignored);
    }
    sqlite3* Db() const { return FDb; }

private:
    std::string FDir;
    sqlite3* FDb = nullptr;
};

void InsertAll(sqlite3* db, const std::vector<std::string>& words) {
    Exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO deu_hun(rec, deu) VALUES(?, ?)", -1, &insert, nullptr);
    for (int32_t i = 0; i < kKeyCount; ++i) {
        const std::string& word = words[static_cast<size_t>(i)];
        sqlite3_bind_int(insert, 1, i + 1);
        sqlite3_bind_text(insert, 2, word.data(), static_cast<int>(word.size()), SQLITE_STATIC);
        if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec(db, "COMMIT");
}

void BM_SqliteInsertRandomStrings(benchmark::State& state) {
    const std::vector<std::string> words = RandomWords(kKeyCount, 1);
    for (auto _ : state) {
        state.PauseTiming();
        auto database = std::make_unique<ScratchDatabase>();
        state.ResumeTiming();
        InsertAll(database->Db(), words);
        state.PauseTiming();
        database.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kKeyCount);
}
BENCHMARK(BM_SqliteInsertRandomStrings)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SqliteFindNearest(benchmark::State& state) {
    ScratchDatabase database;
    InsertAll(database.Db(), RandomWords(kKeyCount, 1));
    const std::vector<std::string> probes = RandomWords(kKeyCount, 2);
    sqlite3_stmt* nearest = nullptr;
    sqlite3_prepare_v2(database.Db(), "SELECT rec FROM deu_hun WHERE deu >= ? ORDER BY deu LIMIT 1", -1,
                       &nearest, nullptr);
    int64_t found = 0;
    for (auto _ : state) {
        for (const std::string& probe : probes) {
            sqlite3_bind_text(nearest, 1, probe.data(), static_cast<int>(probe.size()), SQLITE_STATIC);
            found += sqlite3_step(nearest) == SQLITE_ROW;
            sqlite3_reset(nearest);
        }
    }
    sqlite3_finalize(nearest);
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * kKeyCount);
}
BENCHMARK(BM_SqliteFindNearest)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
