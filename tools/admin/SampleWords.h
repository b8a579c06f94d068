// Generated dictionary entries for benchmarks and tests at scale: German and
// Hungarian terms of realistic lengths built from word parts with their
// accented letters, and descriptions of 20 to 400 characters, some with a line
// break. The same seed gives the same entries on every machine.
#pragma once

#include <cstdint>
#include <random>
#include <string>

struct TSampleEntry {
    std::string Deu;  // UTF-8, at most 40 characters
    std::string Hun;
    std::string Leir; // UTF-8 with a line break written \n, as in the TSV
};

class TSampleWords {
public:
    explicit TSampleWords(uint32_t seed) : FRandom(seed) {}
    TSampleEntry Next();

private:
    size_t Draw(size_t n) { return static_cast<size_t>(FRandom() % n); }
    std::string Term(bool german, bool capital);
    std::string Description(const std::string& deu, bool noun);

    std::mt19937 FRandom;
};
