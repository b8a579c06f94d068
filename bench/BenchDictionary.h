// The million-entry dictionary the benchmarks share (DEU collated German, HUN
// Hungarian, LEIR memo), made once with lexorda-admin from a generated word
// list and kept in the build's bench-data directory for later runs.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int32_t kBenchEntries = 1000000;

// The directory that holds the word list, the dictionary and the peers.
std::string BenchDataDir();
// Makes what is missing of the word list (words.tsv) and the dictionary
// (dict/Deu_Hun); returns the dictionary's directory.
std::string EnsureBenchDictionary();
// Runs a set-up command; a failure ends the benchmark.
void RunSetUp(const std::string& command);
