// The million-entry dictionary the dictionary benchmarks share, made once in
// the build's bench-data directory with lexorda-admin: the sample-words list
// (seed 7), the table Deu_Hun (DEU collated German, HUN Hungarian, LEIR memo,
// indexes DEU and HUN) made from it, and the SQLite peer with the same rows
// (description as TEXT) and indexes on deu and hun. What exists is kept.
#pragma once

#include <string>

struct TDictionaryBenchData {
    std::string Words;      // the word list as TSV, a header line first
    std::string Directory;  // the directory of Deu_Hun
    std::string Peer;       // the SQLite database file
};

// Makes what is missing; aborts when a step fails.
const TDictionaryBenchData& DictionaryBenchData();
