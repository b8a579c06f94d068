// What the filter window costs on a dictionary of 1,000,000 entries (DEU
// collated German, HUN Hungarian, LEIR memo), beside SQLite on the same rows
// with indexes on deu and hun, measured in one run:
//   a) a static filter HUN LIKE 'h%' and its count, through a cursor (the
//      condition compiled, the HUN index and the range h .. h\0 chosen, the
//      matching entries listed) against SELECT COUNT(*) ... WHERE hun >= 'h'
//      AND hun < 'i';
//   b) a condition no index helps, LEIR LIKE '%Haus%', against SQLite's scan
//      of SELECT COUNT(*) ... WHERE leir LIKE '%Haus%'.
// The dictionary and its word list are made once with lexorda-admin in the
// build's bench-data directory (the same ones bench_accessor_search uses);
// the SQLite peer with both indexes is kept beside them.
#include "engine/core/TdbCursor.h"
#include "engine/core/TdbLocSess.h"
#include "engine/core/dwUtils.h"

#include "bench/BenchDictionary.h"

#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

const std::string kDataDir = BenchDataDir();

void Exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

// The word list's lines as three fields each (after its header).
void LoadPeer(sqlite3* db, const std::string& words) {
    Exec(db, "CREATE TABLE deu_hun(deu TEXT, hun TEXT, leir TEXT)");
    Exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO deu_hun VALUES(?, ?, ?)", -1, &insert, nullptr);
    std::ifstream in(words);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        size_t start = 0;
        for (int i = 0; i < 3; ++i) {
            const size_t tab = line.find('\t', start);
            const size_t end = tab == std::string::npos ? line.size() : tab;
            sqlite3_bind_text(insert, i + 1, line.data() + start, static_cast<int>(end - start), SQLITE_TRANSIENT);
            start = std::min(end + 1, line.size());
        }
        if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec(db, "COMMIT");
    Exec(db, "CREATE INDEX deu ON deu_hun(deu)");
    Exec(db, "CREATE INDEX hun ON deu_hun(hun)");
}

void EnsureData() {
    EnsureBenchDictionary();
    const std::string words = kDataDir + "/words.tsv";
    const std::string peer = kDataDir + "/filter-peer.db";
    if (!std::filesystem::exists(peer)) {
        std::cerr << "set-up: SQLite peer with indexes on deu and hun\n";
        std::filesystem::remove(peer + ".part");
        sqlite3* db = nullptr;
        if (sqlite3_open((peer + ".part").c_str(), &db) != SQLITE_OK) std::abort();
        LoadPeer(db, words);
        sqlite3_close(db);
        std::filesystem::rename(peer + ".part", peer);
    }
}

// A session on the dictionary's directory with Deu_Hun open, as the program opens it.
struct TOpenDictionary {
    TOpenDictionary() {
        EnsureData();
        const std::u16string dir = Utf8ToUtf16(kDataDir + "/dict");
        Handle = CreateSession(dir);
        Session = LocalSession(Handle);
        Session->Catalog()->FLocation = dir;
        Session->Catalog()->FCacheSize = 262144;
        if (Session->OpenDb() < 0) std::abort();
        RltnIdx = Session->Catalog()->TryOpenTable(u"Deu_Hun", {}, 0x0F, false, false);
        if (RltnIdx <= 0) {
            std::cerr << Utf16ToUtf8(Session->Services()->LastErrorMsg()) << '\n';
            std::abort();
        }
    }
    ~TOpenDictionary() { TSessionList::Instance().DeleteSession(Handle); }
    int16_t Handle = 0;
    TTdbLocalSession* Session = nullptr;
    TTdbRltnIdx RltnIdx = 0;
};

TOpenDictionary& Dictionary() {
    static TOpenDictionary dictionary;
    return dictionary;
}

void StaticFilterCount(benchmark::State& state, const std::u16string& condition) {
    TOpenDictionary& dictionary = Dictionary();
    TTdbCursor cursor(1, *dictionary.Session, dictionary.RltnIdx, u"bench");
    if (cursor.Open() < 0 || cursor.SetIndex(u"HUN", false) < 0) std::abort();
    int32_t count = 0;
    for (auto _ : state) {
        if (cursor.SetUserSqlFilter(condition, TTdbExpressionSyntax::tesZozirEZU, 0x61, false) < 0) {
            std::cerr << Utf16ToUtf8(dictionary.Session->Services()->LastErrorMsg()) << '\n';
            std::abort();
        }
        count = cursor.RecordCount();
        benchmark::DoNotOptimize(count);
    }
    state.counters["entries"] = count;
}

void SqliteCount(benchmark::State& state, const char* sql) {
    EnsureData();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((kDataDir + "/filter-peer.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        std::abort();
    Exec(db, "PRAGMA cache_size = -262144");
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) std::abort();
    int64_t count = 0;
    for (auto _ : state) {
        if (sqlite3_step(statement) != SQLITE_ROW) std::abort();
        count = sqlite3_column_int64(statement, 0);
        sqlite3_reset(statement);
        benchmark::DoNotOptimize(count);
    }
    state.counters["entries"] = static_cast<double>(count);
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

void BM_Lexorda_StaticFilter_HunPrefix(benchmark::State& state) { StaticFilterCount(state, u"HUN LIKE 'h%'"); }
void BM_Sqlite_Count_HunRange(benchmark::State& state) {
    SqliteCount(state, "SELECT COUNT(*) FROM deu_hun WHERE hun >= 'h' AND hun < 'i'");
}
void BM_Lexorda_StaticFilter_LeirContains(benchmark::State& state) {
    StaticFilterCount(state, u"LEIR LIKE '%Haus%'");
}
void BM_Sqlite_Count_LeirContains(benchmark::State& state) {
    SqliteCount(state, "SELECT COUNT(*) FROM deu_hun WHERE leir LIKE '%Haus%'");
}

BENCHMARK(BM_Lexorda_StaticFilter_HunPrefix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_Count_HunRange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lexorda_StaticFilter_LeirContains)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_Count_LeirContains)->Unit(benchmark::kMillisecond);

} // namespace
