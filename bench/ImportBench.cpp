// Import of sample-words entries into an empty dictionary, beside SQLite in the
// same run. Lexorda: the dictionary table made by its definition operations
// (DEU, HUN String(40) NULL, LEIR Memo; indexes DEU and HUN by the own
// ordering), opened exclusively, the records appended with their memo values
// and the indexes built afterwards from the sorted records, then flushed to
// disk. SQLite: the same schema (two indexes, the description as TEXT) in a
// file database, every row inserted in one transaction, committed. Both start
// from the same UTF-8 entries in memory; the time counts everything up to
// closing the files.
//
// Run: build/bin/bench_import [--benchmark_filter=...]; LEXORDA_IMPORT_COUNT
// overrides the 1,000,000 entries.
#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include "engine/core/dwUtils.h"
#include "engine/expr/TdbTypeCodes.h"
#include "engine/storage/TdbBaseTable.h"
#include "engine/storage/dwFileSystem.h"
#include "platform/locale/CodePages.h"
#include "tools/admin/SampleWords.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

int32_t EntryCount() {
    const char* text = std::getenv("LEXORDA_IMPORT_COUNT");
    return text ? std::atoi(text) : 1000000;
}

// The entries with their line breaks as the table keeps them (CR LF).
const std::vector<TSampleEntry>& Entries() {
    static const std::vector<TSampleEntry> entries = [] {
        std::vector<TSampleEntry> list;
        TSampleWords words(1);
        for (int32_t i = 0; i < EntryCount(); ++i) {
            TSampleEntry entry = words.Next();
            for (size_t at; (at = entry.Leir.find("\\n")) != std::string::npos;) entry.Leir.replace(at, 2, "\r\n");
            list.push_back(std::move(entry));
        }
        return list;
    }();
    return entries;
}

class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lexorda-import-XXXXXX").string();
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

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "import benchmark: %s failed\n", what);
        std::abort();
    }
}

void LexordaImport(benchmark::State& state) {
    const auto& entries = Entries();
    ScratchDir dir;
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = dir.Path() + "/" + std::to_string(++run);
        std::filesystem::create_directory(path);
        TdwOSFileSystem fs(Utf8ToUtf16(path));
        TTdbPageManager manager;
        manager.RegisterClient(1, 262144);
        TTdbServices services(1);
        {
            TTdbBaseTable table(&services, manager, fs, u"Deu_Hun.tdbt");
            Check(table.AddColumn(u"DEU", kTypeString, 40, kColumnNullable, u"", u"") == 0 &&
                      table.AddColumn(u"HUN", kTypeString, 40, kColumnNullable, u"", u"") == 0 &&
                      table.AddColumn(u"LEIR", kTypeMemo, 0, kColumnNullable, u"", u"") == 0 &&
                      table.NewFile({}, {}, {}) == 0,
                  "creating the table");
        }
        state.ResumeTiming();
        TTdbBaseTable table(&services, manager, fs, u"Deu_Hun.tdbt");
        table.SetRights(0x10F);
        Check(table.Open(false) == 0 && table.Setup(false) == 0, "opening");
        Check(table.CreateUserIndex(u"DEU", u"DEU", false, 0, {}) >= 0, "index DEU");
        Check(table.CreateUserIndex(u"HUN", u"HUN", false, 0, {}) >= 0, "index HUN");
        Check(table.BeginBulkLoad() == 0, "loading");
        std::vector<uint8_t> record(static_cast<size_t>(table.RecordSize()));
        TTdbBlobDataList blobs(1);
        for (const TSampleEntry& entry : entries) {
            table.InitRecord(record.data(), false);
            table.SetAsStringW(record.data(), 1, Utf8ToUtf16(entry.Deu), false);
            table.SetAsStringW(record.data(), 2, Utf8ToUtf16(entry.Hun), false);
            blobs[0] = {3, platform::locale::Utf16ToAnsi(Utf8ToUtf16(entry.Leir)), {}};
            Check(table.AppendRecord(record.data(), blobs) > 0, "appending");
        }
        Check(table.EndBulkLoad({}) == 0, "building the indexes");
        Check(table.Flush(true) == 0 && table.Close() == 0, "flushing");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(entries.size()));
}

void Exec(sqlite3* db, const char* sql) { Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql); }

void SqliteImport(benchmark::State& state) {
    const auto& entries = Entries();
    ScratchDir dir;
    int run = 0;
    for (auto _ : state) {
        sqlite3* db = nullptr;
        const std::string file = dir.Path() + "/peer" + std::to_string(++run) + ".db";
        Check(sqlite3_open(file.c_str(), &db) == SQLITE_OK, "opening SQLite");
        Exec(db, "PRAGMA cache_size=-262144");
        Exec(db, "CREATE TABLE deu_hun(deu TEXT, hun TEXT, leir TEXT)");
        Exec(db, "CREATE INDEX deu ON deu_hun(deu)");
        Exec(db, "CREATE INDEX hun ON deu_hun(hun)");
        Exec(db, "BEGIN");
        sqlite3_stmt* insert = nullptr;
        Check(sqlite3_prepare_v2(db, "INSERT INTO deu_hun VALUES(?, ?, ?)", -1, &insert, nullptr) == SQLITE_OK,
              "preparing");
        for (const TSampleEntry& entry : entries) {
            sqlite3_bind_text(insert, 1, entry.Deu.data(), static_cast<int>(entry.Deu.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, entry.Hun.data(), static_cast<int>(entry.Hun.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 3, entry.Leir.data(), static_cast<int>(entry.Leir.size()), SQLITE_STATIC);
            Check(sqlite3_step(insert) == SQLITE_DONE, "inserting");
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Exec(db, "COMMIT");
        sqlite3_close(db);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(entries.size()));
}

} // namespace

BENCHMARK(LexordaImport)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(SqliteImport)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
