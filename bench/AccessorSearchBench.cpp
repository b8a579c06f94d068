// What one keystroke in a search window costs: the nearest-key search on a
// dictionary of 1,000,000 entries (DEU, HUN, LEIR memo; DEU collated German)
// plus reading the whole found entry, in three forms measured in one run:
//   - through an accessor (key from the typed text, LocateRecord2, the last
//     entry when nothing is at or after the text, DEU, HUN and the memo read);
//   - the index's B+ tree alone (Suche_Index with a key built beforehand);
//   - SQLite: SELECT deu, hun, leir ... WHERE deu >= ? ORDER BY deu LIMIT 1
//     on the same rows (binary collation, the fastest SQLite has).
// The dictionary is made once with lexorda-admin (sample-words, create-
// dictionary, import) and the SQLite peer from the same words; both are kept
// in the build's bench-data directory for later runs.
#include "engine/core/TdbAccessor.h"
#include "engine/core/dwUtils.h"
#include "engine/storage/TdbBaseTable.h"
#include "engine/storage/dwFileSystem.h"

#include "bench/BenchDictionary.h"

#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int32_t kProbes = 20000;
const std::string kDataDir = BenchDataDir();

// The three columns of each line of the word list (after its header).
std::vector<std::vector<std::string>> ReadRows(const std::string& file) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> fields(3);
        size_t start = 0;
        for (size_t i = 0; i < 3; ++i) {
            const size_t tab = line.find('\t', start);
            fields[i] = line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        rows.push_back(std::move(fields));
    }
    return rows;
}

void Exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

// Makes what is missing of the word list, the dictionary and the SQLite peer.
void EnsureData() {
    EnsureBenchDictionary();
    const std::string words = kDataDir + "/words.tsv";
    const std::string peer = kDataDir + "/peer.db";
    if (!std::filesystem::exists(peer)) {
        std::cerr << "set-up: SQLite peer\n";
        const auto rows = ReadRows(words);
        sqlite3* db = nullptr;
        if (sqlite3_open((peer + ".part").c_str(), &db) != SQLITE_OK) std::abort();
        Exec(db, "CREATE TABLE deu_hun(deu TEXT, hun TEXT, leir TEXT)");
        Exec(db, "BEGIN");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO deu_hun VALUES(?, ?, ?)", -1, &insert, nullptr);
        for (const auto& row : rows) {
            for (int i = 0; i < 3; ++i)
                sqlite3_bind_text(insert, i + 1, row[i].data(), static_cast<int>(row[i].size()), SQLITE_STATIC);
            if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Exec(db, "COMMIT");
        Exec(db, "CREATE INDEX deu ON deu_hun(deu)");
        sqlite3_close(db);
        std::filesystem::rename(peer + ".part", peer);
    }
}

// What users type: whole terms and their beginnings, in random order.
std::vector<std::string> Probes() {
    const auto rows = ReadRows(kDataDir + "/words.tsv");
    std::mt19937 random(11);
    std::vector<std::string> probes;
    for (int32_t i = 0; i < kProbes; ++i) {
        std::string deu = rows[random() % rows.size()][0];
        if (random() % 2 == 0 && deu.size() > 2) deu.resize(1 + random() % (deu.size() - 1));
        // Cut on a character boundary of the UTF-8 text.
        while (!deu.empty() && (static_cast<uint8_t>(deu.back()) & 0xC0) == 0x80) deu.pop_back();
        if (!deu.empty() && static_cast<uint8_t>(deu.back()) >= 0xC0) deu.pop_back();
        probes.push_back(deu);
    }
    return probes;
}

// The dictionary opened shared: read-only (no lock file), or for writing as
// the dictionary program opens it (every read under a lock-file read lock).
struct TOpenDictionary {
    explicit TOpenDictionary(bool Writable)
        : FileSystem(Utf8ToUtf16(kDataDir + "/dict")) {
        Manager.RegisterClient(1, 262144);
        Services.FStation = 9000 + static_cast<uint32_t>(Writable);
        Table = std::make_unique<TTdbBaseTable>(&Services, Manager, FileSystem, u"Deu_Hun.tdbt");
        Table->SetRights(Writable ? 0x0F : 0x400);
        Table->SetReadOnly(!Writable);
        if (Table->Open(false) < 0 || Table->Setup(false) < 0) {
            std::cerr << Utf16ToUtf8(Services.LastErrorMsg()) << '\n';
            std::abort();
        }
        Deu = static_cast<TTdbIndexNo>(Table->GetIndexNo(u"DEU"));
        if (Deu < 0 || Table->CheckIndexOpen(Deu) < 0) std::abort();
    }
    TTdbPageManager Manager;
    TdwOSFileSystem FileSystem;
    TTdbServices Services{1};
    std::unique_ptr<TTdbBaseTable> Table;
    TTdbIndexNo Deu = -1;
};

void BM_AccessorNearestAndRecord(benchmark::State& state) {
    EnsureData();
    const auto probes = Probes();
    std::vector<std::u16string> texts;
    for (const auto& p : probes) texts.push_back(Utf8ToUtf16(p));
    TOpenDictionary dictionary(state.range(0) != 0);
    TTdbAccessor accessor(dictionary.Table.get(), u"bench");
    accessor.SetAccess(dictionary.Deu, false);
    std::vector<uint8_t> key = dictionary.Table->GetIndexFile(dictionary.Deu)->CreateLongIndexInfo();
    std::u16string deu, hun, leir;
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const auto& text : texts) {
            dictionary.Table->StringToIndex(dictionary.Deu, text, 0, u'\0', key);
            bool exact = false;
            if (accessor.LocateRecord2(dictionary.Deu, key, 1, exact) <= 0) accessor.Last();
            accessor.GetAsString(1, deu);
            accessor.GetAsString(2, hun);
            accessor.GetMemo(3, leir);
            bytes += static_cast<int64_t>(deu.size() + hun.size() + leir.size());
        }
    }
    benchmark::DoNotOptimize(bytes);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(BM_AccessorNearestAndRecord)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_BPlusTreeSearchOnly(benchmark::State& state) {
    EnsureData();
    const auto probes = Probes();
    TOpenDictionary dictionary(false);
    TTdbIndexFile* index = dictionary.Table->GetIndexFile(dictionary.Deu);
    std::vector<std::vector<uint8_t>> keys;
    for (const auto& p : probes) {
        std::vector<uint8_t> key = index->CreateLongIndexInfo();
        dictionary.Table->StringToIndex(dictionary.Deu, Utf8ToUtf16(p), 0, u'\0', key);
        keys.push_back(std::move(key));
    }
    std::vector<uint8_t> found = index->CreateLongIndexInfo();
    int64_t hits = 0;
    for (auto _ : state) {
        for (const auto& key : keys) {
            std::copy(key.begin(), key.end(), found.begin());
            hits += index->Suche_Index(found) == 0;
        }
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}
BENCHMARK(BM_BPlusTreeSearchOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SqliteNearestRow(benchmark::State& state) {
    EnsureData();
    const auto probes = Probes();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((kDataDir + "/peer.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        std::abort();
    Exec(db, "PRAGMA cache_size=-262144");
    sqlite3_stmt* nearest = nullptr;
    sqlite3_prepare_v2(db, "SELECT deu, hun, leir FROM deu_hun WHERE deu >= ? ORDER BY deu LIMIT 1", -1, &nearest,
                       nullptr);
    sqlite3_stmt* last = nullptr;
    sqlite3_prepare_v2(db, "SELECT deu, hun, leir FROM deu_hun ORDER BY deu DESC LIMIT 1", -1, &last, nullptr);
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const auto& probe : probes) {
            sqlite3_bind_text(nearest, 1, probe.data(), static_cast<int>(probe.size()), SQLITE_STATIC);
            sqlite3_stmt* row = sqlite3_step(nearest) == SQLITE_ROW ? nearest : last;
            if (row == last && sqlite3_step(last) != SQLITE_ROW) std::abort();
            for (int i = 0; i < 3; ++i) {
                const unsigned char* text = sqlite3_column_text(row, i);
                bytes += text ? sqlite3_column_bytes(row, i) : 0;
            }
            sqlite3_reset(nearest);
            sqlite3_reset(last);
        }
    }
    sqlite3_finalize(nearest);
    sqlite3_finalize(last);
    sqlite3_close(db);
    benchmark::DoNotOptimize(bytes);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(probes.size()));
}
BENCHMARK(BM_SqliteNearestRow)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
