/*
 * Builds the shared benchmark data on first use and reuses it afterwards; each step leaves a mark
 * of completion, so an interrupted run repeats only what was unfinished.
 */
#include "bench/BenchDictionary.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

std::string BenchDataDir() {
    return std::string(LEXORDA_BENCH_DATA_DIR) + "/dictionary-1m";
}

void RunSetUp(const std::string& command) {
    std::cerr << "set-up: " << command << '\n';
    if (std::system(command.c_str()) != 0) {
        std::cerr << "failed: " << command << '\n';
        std::abort();
    }
}

std::string EnsureBenchDictionary() {
    const std::string dataDir = BenchDataDir();
    std::filesystem::create_directories(dataDir);
    const std::string words = dataDir + "/words.tsv";
    const std::string admin = LEXORDA_ADMIN;
    // The list goes to a .part file and is renamed only if the generator succeeds, so a partial
    // list is never taken for complete.
    if (!std::filesystem::exists(words))
        RunSetUp(admin + " sample-words " + std::to_string(kBenchEntries) + " --seed 7 > " + words + ".part && mv " +
                 words + ".part " + words);
    // The done marker is written last; without it, any leftover dictionary is removed and rebuilt
    // from the words.
    if (!std::filesystem::exists(dataDir + "/done")) {
        std::filesystem::remove_all(dataDir + "/dict");
        RunSetUp(admin + " create-dictionary " + dataDir + "/dict --collation DEU:German --collation HUN:Hungarian");
        RunSetUp(admin + " import " + dataDir + "/dict/Deu_Hun " + words);
        std::ofstream(dataDir + "/done") << "made\n";
    }
    return dataDir + "/dict";
}
