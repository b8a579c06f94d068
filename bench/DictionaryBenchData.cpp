/*
 * Works out once per process where the shared dictionary bench data lives: the word list, the
 * dictionary directory from EnsureBenchDictionary, and a SQLite peer file. The peer is built only
 * when missing. It is loaded into a ".part" file that is renamed at the end, so an interrupted
 * build never leaves a file that counts as finished. Later calls return the same paths.
 */
#include "DictionaryBenchData.h"

#include "bench/BenchDictionary.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace {

// Any failed statement aborts the whole process.
void Exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

// The word list's lines as three fields each (after its header), then both indexes.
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
        // Missing fields bind as empty text because start is clamped to the line's size. For
        // example, "Haus\thaz" binds "Haus", "haz" and "".
        for (int i = 0; i < 3; ++i) {
            const size_t tab = line.find('\t', start);
            const size_t end = tab == std::string::npos ? line.size() : tab;
            // SQLITE_TRANSIENT makes SQLite copy the bytes, since the next getline overwrites
            // line.
            sqlite3_bind_text(insert, i + 1, line.data() + start, static_cast<int>(end - start), SQLITE_TRANSIENT);
            start = std::min(end + 1, line.size());
        }
        if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec(db, "COMMIT");
    // The indexes are created after the commit, over all the loaded rows at once.
    Exec(db, "CREATE INDEX deu ON deu_hun(deu)");
    Exec(db, "CREATE INDEX hun ON deu_hun(hun)");
}

TDictionaryBenchData Make() {
    const std::string dir = BenchDataDir();
    const TDictionaryBenchData data{dir + "/words.tsv", EnsureBenchDictionary(), dir + "/filter-peer.db"};
    if (!std::filesystem::exists(data.Peer)) {
        std::cerr << "set-up: SQLite peer with indexes on deu and hun\n";
        // Removes a leftover ".part" from an interrupted run, so the load starts from an empty
        // file.
        std::filesystem::remove(data.Peer + ".part");
        sqlite3* db = nullptr;
        if (sqlite3_open((data.Peer + ".part").c_str(), &db) != SQLITE_OK) std::abort();
        LoadPeer(db, data.Words);
        sqlite3_close(db);
        std::filesystem::rename(data.Peer + ".part", data.Peer);
    }
    return data;
}

} // namespace

const TDictionaryBenchData& DictionaryBenchData() {
    static const TDictionaryBenchData data = Make();
    return data;
}
