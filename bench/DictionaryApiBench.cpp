// The dictionary at scale through the engine's handle API, each case beside
// SQLite doing the same work on the same data in the same run (the table
// deu_hun with indexes on deu and hun, the description as TEXT, prepared
// statements). The million-entry dictionary and its peer are the shared
// bench-data set (DictionaryBenchData).
//   PeakRss:   10,000 keystroke searches on a freshly opened table; the
//              process's peak RSS afterwards and how much the resident set grew.
//   Keystroke: what the search window does per typed text — the key text in
//              a record buffer, TdbTableLocateRec2 on DEU, the found record
//              (with its memo) and the 15 records a grid shows after it —
//              against SQLite's nearest-row query for 16 rows.
//   Filter:    HUN LIKE 'h%' and LEIR LIKE '%Haus%' through
//              TdbTableSetSQLFilter (static, on the HUN order) and
//              TdbTableGetRowCount, against SQLite's COUNT(*) with the same
//              LIKE giving the same count: the prefix case-sensitive (so that
//              the hun index serves it; HUN terms begin in lower case), the
//              description ignoring case, as the engine compares memo text.
//   Open:      a session, the database, the table, a cursor on HUN and its
//              first record, against opening the SQLite file and reading the
//              first row in hun order.
//   Import:    the first LEXORDA_IMPORT_COUNT entries (all 1,000,000 unless set)
//              appended one by one with their memos into an empty dictionary
//              opened exclusively, as lexorda-admin import does it: a bulk
//              load (TdbRltnBeginBulkLoad), the indexes built from the sorted
//              records at its end, closed; against SQLite inserting them in
//              one transaction into an empty table with both indexes.
//
// Run: build/bin/bench_dictionary_api [--benchmark_filter=...]
#include "DictionaryBenchData.h"

#include "engine/core/TdbEng.h"
#include "engine/core/dwUtils.h"
#include "platform/locale/CodePages.h"
#include "tools/admin/AdminApiRecord.h"

#include <sqlite3.h>
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int32_t kSearches = 10000;
constexpr int32_t kGridRows = 15;
constexpr int16_t kDeu = 1, kHun = 2, kLeir = 3;
constexpr int32_t kCacheSizeKb = 65536;

struct TEntry {
    std::string Deu, Hun, Leir; // UTF-8; line breaks in LEIR as CR LF
};

// The first Count entries of the word list.
std::vector<TEntry> ReadEntries(int32_t count) {
    std::vector<TEntry> entries;
    std::ifstream in(DictionaryBenchData().Words);
    std::string line;
    std::getline(in, line);
    while (static_cast<int32_t>(entries.size()) < count && std::getline(in, line)) {
        TEntry entry;
        std::string* fields[] = {&entry.Deu, &entry.Hun, &entry.Leir};
        size_t start = 0;
        for (std::string* field : fields) {
            const size_t tab = line.find('\t', start);
            *field = line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        for (size_t at; (at = entry.Leir.find("\\n")) != std::string::npos;) entry.Leir.replace(at, 2, "\r\n");
        entries.push_back(std::move(entry));
    }
    return entries;
}

// What users type: whole terms and their beginnings, in random order, from
// every part of the list.
const std::vector<std::string>& Probes() {
    static const std::vector<std::string> probes = [] {
        std::vector<std::string> terms;
        std::ifstream in(DictionaryBenchData().Words);
        std::string line;
        std::getline(in, line);
        for (int64_t n = 0; std::getline(in, line); ++n)
            if (n % 37 == 0) terms.push_back(line.substr(0, line.find('\t')));
        std::mt19937 random(11);
        std::vector<std::string> list;
        for (int32_t i = 0; i < kSearches; ++i) {
            std::string deu = terms[random() % terms.size()];
            if (random() % 2 == 0 && deu.size() > 2) deu.resize(1 + random() % (deu.size() - 1));
            // Cut on a character boundary of the UTF-8 text.
            while (!deu.empty() && (static_cast<uint8_t>(deu.back()) & 0xC0) == 0x80) deu.pop_back();
            if (!deu.empty() && static_cast<uint8_t>(deu.back()) >= 0xC0) deu.pop_back();
            list.push_back(deu);
        }
        return list;
    }();
    return probes;
}

void Fail(int16_t sessHdl, const std::string& what) {
    int16_t code = 0;
    char16_t message[512] = {};
    if (sessHdl > 0) TdbSessGetLastError(sessHdl, code, message, 511);
    std::cerr << what << ": " << Utf16ToUtf8(message) << '\n';
    std::abort();
}

// Deu_Hun opened through the handle API as the dictionary program opens it:
// a session on its directory, the table with every right, a cursor of its own.
struct TApiDictionary {
    TApiDictionary(const std::string& directory, uint16_t rights, int32_t attributes) {
        const std::u16string dir = Utf8ToUtf16(directory);
        Sess = TdbCreateSession(dir.c_str());
        if (Sess <= 0) Fail(0, "session");
        if (TdbSessOpenDb(Sess, dir.c_str(), u"", u"", kCacheSizeKb, attributes) < 0) Fail(Sess, "database");
        Rltn = TdbSessOpenTable(Sess, u"Deu_Hun", u"", rights, false, false);
        if (Rltn <= 0) Fail(Sess, "table");
        Table = TdbTableCreate(Rltn, u"bench");
        if (Table <= 0) Fail(Sess, "cursor");
    }
    ~TApiDictionary() { TdbSessDelete(Sess); }
    int16_t Sess = 0, Rltn = 0, Table = 0;
};

// One keystroke of the search window; the bytes read.
int64_t Keystroke(const TApiDictionary& dictionary, TAdminApiRecord& key, std::vector<uint8_t>& record,
                  std::vector<uint8_t>& memo, const std::string& text) {
    key.Clear();
    key.SetText(kDeu, Utf8ToUtf16(text));
    bool exact = false;
    const int16_t table = dictionary.Table;
    if (TdbTableLocateRec2(table, u"DEU", key.Buffer(), 1, exact) <= 0 && TdbTableLast(table) < 0)
        Fail(dictionary.Sess, "search");
    const auto size = static_cast<int32_t>(record.size());
    if (TdbTableGetRecord(table, record.data(), size) < 0) Fail(dictionary.Sess, "record");
    int32_t blobType = 0;
    const int32_t memoSize = TdbTableInitGetBlob(table, kLeir, 0, blobType);
    if (memoSize < 0) Fail(dictionary.Sess, "memo");
    memo.resize(static_cast<size_t>(memoSize) + 1);
    TdbTablePerformGetBlob(table, memo.data(), memoSize);
    int64_t bytes = size + memoSize;
    for (int32_t row = 0; row < kGridRows && TdbTableMoveBy(table, 1) == 0; ++row) {
        if (TdbTableGetRecord(table, record.data(), size) < 0) Fail(dictionary.Sess, "record");
        bytes += size;
    }
    return bytes;
}

struct TKeystrokeState {
    explicit TKeystrokeState(const TApiDictionary& dictionary)
        : Key(dictionary.Table, dictionary.Rltn),
          Record(static_cast<size_t>(TdbTableGetRecordSize(dictionary.Table))) {
        if (TdbTableSetIndex(dictionary.Table, u"DEU", false) < 0) Fail(dictionary.Sess, "index");
    }
    TAdminApiRecord Key;
    std::vector<uint8_t> Record, Memo;
};

sqlite3* OpenPeer(int flags) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(DictionaryBenchData().Peer.c_str(), &db, flags, nullptr) != SQLITE_OK) std::abort();
    sqlite3_exec(db, "PRAGMA cache_size = -65536", nullptr, nullptr, nullptr);
    return db;
}

sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        std::cerr << sqlite3_errmsg(db) << '\n';
        std::abort();
    }
    return statement;
}

// The 16 rows from the typed text on (the last row when none is).
struct TSqliteKeystroke {
    explicit TSqliteKeystroke(sqlite3* db)
        : Nearest(Prepare(db, "SELECT deu, hun, leir FROM deu_hun WHERE deu >= ?1 ORDER BY deu LIMIT 16")),
          Last(Prepare(db, "SELECT deu, hun, leir FROM deu_hun ORDER BY deu DESC LIMIT 1")) {}
    ~TSqliteKeystroke() {
        sqlite3_finalize(Nearest);
        sqlite3_finalize(Last);
    }
    int64_t operator()(const std::string& text) {
        sqlite3_bind_text(Nearest, 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        sqlite3_stmt* rows = sqlite3_step(Nearest) == SQLITE_ROW ? Nearest : Last;
        if (rows == Last && sqlite3_step(Last) != SQLITE_ROW) std::abort();
        int64_t bytes = 0;
        for (int32_t row = 0; row <= kGridRows; ++row) {
            for (int column = 0; column < (row == 0 ? 3 : 2); ++column) {
                sqlite3_column_text(rows, column);
                bytes += sqlite3_column_bytes(rows, column);
            }
            if (sqlite3_step(rows) != SQLITE_ROW) break;
        }
        sqlite3_reset(Nearest);
        sqlite3_reset(Last);
        return bytes;
    }
    sqlite3_stmt* Nearest;
    sqlite3_stmt* Last;
};

int64_t ResidentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::atoll(line.c_str() + 6);
    return 0;
}

int64_t PeakResidentKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// ---- peak RSS after 10,000 searches ------------------------------------------------------------

void BM_Api_RssAfterSearches(benchmark::State& state) {
    const auto& probes = Probes();
    for (auto _ : state) {
        const int64_t before = ResidentKb();
        TApiDictionary dictionary(DictionaryBenchData().Directory, 0x0F, 0);
        TKeystrokeState keystroke(dictionary);
        int64_t bytes = 0;
        for (const std::string& probe : probes)
            bytes += Keystroke(dictionary, keystroke.Key, keystroke.Record, keystroke.Memo, probe);
        benchmark::DoNotOptimize(bytes);
        state.counters["peak_rss_mb"] = static_cast<double>(PeakResidentKb()) / 1024;
        state.counters["rss_growth_mb"] = static_cast<double>(ResidentKb() - before) / 1024;
    }
}

void BM_Sqlite_RssAfterSearches(benchmark::State& state) {
    const auto& probes = Probes();
    for (auto _ : state) {
        const int64_t before = ResidentKb();
        sqlite3* db = OpenPeer(SQLITE_OPEN_READWRITE);
        {
            TSqliteKeystroke keystroke(db);
            int64_t bytes = 0;
            for (const std::string& probe : probes) bytes += keystroke(probe);
            benchmark::DoNotOptimize(bytes);
        }
        state.counters["rss_growth_mb"] = static_cast<double>(ResidentKb() - before) / 1024;
        sqlite3_close(db);
    }
}

// ---- keystroke ---------------------------------------------------------------------------------

void BM_Api_Keystroke(benchmark::State& state) {
    const auto& probes = Probes();
    TApiDictionary dictionary(DictionaryBenchData().Directory, 0x0F, 0);
    TKeystrokeState keystroke(dictionary);
    size_t next = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        bytes += Keystroke(dictionary, keystroke.Key, keystroke.Record, keystroke.Memo, probes[next]);
        next = (next + 1) % probes.size();
    }
    benchmark::DoNotOptimize(bytes);
}

void BM_Sqlite_Keystroke(benchmark::State& state) {
    const auto& probes = Probes();
    sqlite3* db = OpenPeer(SQLITE_OPEN_READWRITE);
    {
        TSqliteKeystroke keystroke(db);
        size_t next = 0;
        int64_t bytes = 0;
        for (auto _ : state) {
            bytes += keystroke(probes[next]);
            next = (next + 1) % probes.size();
        }
        benchmark::DoNotOptimize(bytes);
    }
    sqlite3_close(db);
}

// ---- filters -----------------------------------------------------------------------------------

// A static filter (0x01) with jokers (0x20) and local formats (0x40), as the filter window sets it.
constexpr int16_t kStaticFilter = 0x61;

void ApiFilterCount(benchmark::State& state, const char16_t* condition) {
    TApiDictionary dictionary(DictionaryBenchData().Directory, 0x0F, 0);
    if (TdbTableSetIndex(dictionary.Table, u"HUN", false) < 0) Fail(dictionary.Sess, "index");
    int32_t count = 0;
    for (auto _ : state) {
        if (TdbTableSetSQLFilter(dictionary.Table, condition, kStaticFilter, false) < 0)
            Fail(dictionary.Sess, "filter");
        count = TdbTableGetRowCount(dictionary.Table);
        benchmark::DoNotOptimize(count);
    }
    state.counters["entries"] = count;
}

void SqliteCount(benchmark::State& state, const char* sql, bool caseSensitive) {
    sqlite3* db = OpenPeer(SQLITE_OPEN_READWRITE);
    if (caseSensitive) sqlite3_exec(db, "PRAGMA case_sensitive_like = ON", nullptr, nullptr, nullptr);
    sqlite3_stmt* statement = Prepare(db, sql);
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

void BM_Api_Filter_HunPrefix(benchmark::State& state) { ApiFilterCount(state, u"HUN LIKE 'h%'"); }
void BM_Sqlite_Filter_HunPrefix(benchmark::State& state) {
    SqliteCount(state, "SELECT COUNT(*) FROM deu_hun WHERE hun LIKE 'h%'", true);
}
void BM_Api_Filter_LeirContains(benchmark::State& state) { ApiFilterCount(state, u"LEIR LIKE '%Haus%'"); }
void BM_Sqlite_Filter_LeirContains(benchmark::State& state) {
    SqliteCount(state, "SELECT COUNT(*) FROM deu_hun WHERE leir LIKE '%Haus%'", false);
}

// ---- opening -----------------------------------------------------------------------------------

void BM_Api_OpenAndFirstRecord(benchmark::State& state) {
    std::vector<uint8_t> record;
    for (auto _ : state) {
        {
            TApiDictionary dictionary(DictionaryBenchData().Directory, 0x0F, 0);
            if (TdbTableSetIndex(dictionary.Table, u"HUN", false) < 0 || TdbTableFirst(dictionary.Table) < 0)
                Fail(dictionary.Sess, "first record");
            record.resize(static_cast<size_t>(TdbTableGetRecordSize(dictionary.Table)));
            if (TdbTableGetRecord(dictionary.Table, record.data(), static_cast<int32_t>(record.size())) < 0)
                Fail(dictionary.Sess, "record");
            state.PauseTiming(); // closing is not part of it
        }
        state.ResumeTiming();
    }
}

void BM_Sqlite_OpenAndFirstRow(benchmark::State& state) {
    for (auto _ : state) {
        sqlite3* db = OpenPeer(SQLITE_OPEN_READWRITE);
        sqlite3_stmt* first = Prepare(db, "SELECT deu, hun, leir FROM deu_hun ORDER BY hun LIMIT 1");
        if (sqlite3_step(first) != SQLITE_ROW) std::abort();
        for (int column = 0; column < 3; ++column) benchmark::DoNotOptimize(sqlite3_column_text(first, column));
        state.PauseTiming();
        sqlite3_finalize(first);
        sqlite3_close(db);
        state.ResumeTiming();
    }
}

// ---- import ------------------------------------------------------------------------------------

int32_t ImportCount() {
    const char* text = std::getenv("LEXORDA_IMPORT_COUNT");
    return text ? std::atoi(text) : 1000000;
}

const std::vector<TEntry>& ImportEntries() {
    static const std::vector<TEntry> entries = ReadEntries(ImportCount());
    return entries;
}

// A fresh directory beside the data set (a real disk).
std::string ScratchDirectory(const std::string& name) {
    const std::string dir = std::string(LEXORDA_BENCH_DATA_DIR) + "/" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

void BM_Api_Import(benchmark::State& state) {
    const auto& entries = ImportEntries();
    for (auto _ : state) {
        state.PauseTiming();
        const std::string dir = ScratchDirectory("import-api");
        if (std::system((std::string(LEXORDA_ADMIN) + " create-dictionary " + dir + " > /dev/null").c_str()) != 0)
            std::abort();
        state.ResumeTiming();
        {
            // Every right, exclusively (the open attribute 2).
            TApiDictionary dictionary(dir, 0x10F, 2);
            const int16_t table = dictionary.Table;
            TAdminApiRecord record(table, dictionary.Rltn);
            if (TdbRltnBeginBulkLoad(dictionary.Rltn) != 0) Fail(dictionary.Sess, "bulk load");
            for (const TEntry& entry : entries) {
                if (TdbTableAppend(table) < 0 || !record.Read()) Fail(dictionary.Sess, "append");
                record.SetText(kDeu, Utf8ToUtf16(entry.Deu));
                record.SetText(kHun, Utf8ToUtf16(entry.Hun));
                const std::string memo = platform::locale::Utf16ToAnsi(Utf8ToUtf16(entry.Leir));
                if (TdbTableSetRecord(table, record.Buffer(), record.Size()) < 0 ||
                    TdbTableSetBlob(table, kLeir, reinterpret_cast<const uint8_t*>(memo.data()),
                                    static_cast<int32_t>(memo.size())) < 0 ||
                    TdbTableAppendConfirm(table) < 0)
                    Fail(dictionary.Sess, "append");
            }
            if (TdbRltnEndBulkLoad(dictionary.Rltn) < 0) Fail(dictionary.Sess, "building the indexes");
        } // closed and flushed
        state.PauseTiming();
        std::filesystem::remove_all(dir);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(entries.size()));
}

void BM_Sqlite_Import(benchmark::State& state) {
    const auto& entries = ImportEntries();
    for (auto _ : state) {
        state.PauseTiming();
        const std::string dir = ScratchDirectory("import-sqlite");
        const std::string file = dir + "/deu_hun.db";
        state.ResumeTiming();
        sqlite3* db = nullptr;
        if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) std::abort();
        sqlite3_exec(db, "CREATE TABLE deu_hun(deu TEXT, hun TEXT, leir TEXT); CREATE INDEX deu ON deu_hun(deu); "
                         "CREATE INDEX hun ON deu_hun(hun); BEGIN",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = Prepare(db, "INSERT INTO deu_hun VALUES(?, ?, ?)");
        for (const TEntry& entry : entries) {
            sqlite3_bind_text(insert, 1, entry.Deu.data(), static_cast<int>(entry.Deu.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, entry.Hun.data(), static_cast<int>(entry.Hun.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 3, entry.Leir.data(), static_cast<int>(entry.Leir.size()), SQLITE_STATIC);
            if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
        sqlite3_close(db);
        state.PauseTiming();
        std::filesystem::remove_all(dir);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(entries.size()));
}

// The memory figures first, before the other cases have touched the process.
BENCHMARK(BM_Api_RssAfterSearches)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_RssAfterSearches)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Api_Keystroke)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sqlite_Keystroke)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Api_Filter_HunPrefix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_Filter_HunPrefix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Api_Filter_LeirContains)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_Filter_LeirContains)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Api_OpenAndFirstRecord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_OpenAndFirstRow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Api_Import)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite_Import)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
