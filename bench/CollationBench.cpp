// String comparison speed on one million pairs of dictionary words: the own
// ordering (index keys of the default collation), a plain byte comparison as
// the floor, and the locale-aware comparison of the system (ICU, Hungarian).
//
// The words are the terms of the sample word list. Half of the pairs are two
// random words, half are near neighbours in sorted order, which share a
// beginning as the keys a B-tree search meets near its target do.
#include "engine/core/dwUtils.h"
#include "engine/expr/TdbCollation.h"
#include "platform/locale/CodePages.h"
#include "platform/locale/StringComparison.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr size_t kPairCount = 1000000;
constexpr uint32_t kHungarian = 0x040E;

struct Words {
    std::vector<std::string> Ansi;     // Windows-1250 bytes, as String fields hold them
    std::vector<std::u16string> Utf16; // the same words
    std::vector<std::pair<uint32_t, uint32_t>> Pairs;
};

const Words& TheWords()
{
    static const Words words = [] {
        std::ifstream file(LEXORDA_SOURCE_DIR "/data/deu_hun.tsv");
        if (!file)
            throw std::runtime_error("word list not found");
        std::vector<std::u16string> terms;
        std::string line;
        std::getline(file, line); // header
        while (std::getline(file, line)) {
            const size_t firstTab = line.find('\t');
            const size_t secondTab = line.find('\t', firstTab + 1);
            if (firstTab == std::string::npos || secondTab == std::string::npos)
                continue;
            terms.push_back(Utf8ToUtf16(line.substr(0, firstTab)));
            terms.push_back(Utf8ToUtf16(line.substr(firstTab + 1, secondTab - firstTab - 1)));
        }
        std::sort(terms.begin(), terms.end());
        Words w;
        w.Utf16 = terms;
        for (const std::u16string& term : terms)
            w.Ansi.push_back(platform::locale::Utf16ToAnsi(term));
        std::mt19937 random(20240607);
        const auto count = static_cast<uint32_t>(terms.size());
        std::uniform_int_distribution<uint32_t> any(0, count - 1);
        std::uniform_int_distribution<uint32_t> near(1, 3);
        for (size_t i = 0; i < kPairCount; ++i) {
            const uint32_t a = any(random);
            const uint32_t b = i % 2 ? any(random) : std::min(count - 1, a + near(random));
            w.Pairs.emplace_back(a, b);
        }
        return w;
    }();
    return words;
}

template <typename Compare>
void RunPairs(benchmark::State& state, Compare compare)
{
    const Words& words = TheWords();
    for (auto _ : state) {
        int sum = 0;
        for (const auto& [a, b] : words.Pairs)
            sum += compare(words, a, b);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * words.Pairs.size()));
}

void OwnOrderAnsi(benchmark::State& state)
{
    RunPairs(state, [](const Words& w, uint32_t a, uint32_t b) {
        return CollationCompare(w.Ansi[a], w.Ansi[b], scoLigatureSensitive | scoAccentSensitive,
                                kOwnOrderLocaleId);
    });
}

void OwnOrderUtf16(benchmark::State& state)
{
    RunPairs(state, [](const Words& w, uint32_t a, uint32_t b) {
        return CollationCompare(w.Utf16[a], w.Utf16[b], scoLigatureSensitive | scoAccentSensitive,
                                kOwnOrderLocaleId);
    });
}

void PlainBytes(benchmark::State& state)
{
    RunPairs(state, [](const Words& w, uint32_t a, uint32_t b) {
        const int result = w.Ansi[a].compare(w.Ansi[b]);
        return result < 0 ? -1 : result > 0;
    });
}

void IcuHungarian(benchmark::State& state)
{
    RunPairs(state, [](const Words& w, uint32_t a, uint32_t b) {
        return platform::locale::CompareStrings(kHungarian, platform::locale::kCompareIgnoreCase,
                                                w.Utf16[a], w.Utf16[b]);
    });
}

BENCHMARK(OwnOrderAnsi)->Unit(benchmark::kMillisecond);
BENCHMARK(OwnOrderUtf16)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(IcuHungarian)->Unit(benchmark::kMillisecond);

} // namespace
