// The in-memory sorter at the size of a large index build: one million
// index-like items (record number, 32-bit key) collected, sorted and read
// back, with the keys in the arrangements a table's records come in.
#include "engine/expr/TdbDataBytes.h"
#include "engine/expr/TdbSort.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

constexpr uint32_t kItems = 1000000;

enum Arrangement { kRandom, kSorted, kReversed, kEqual };

std::vector<uint32_t> Keys(Arrangement arrangement) {
    std::vector<uint32_t> keys(kItems);
    std::mt19937 random(7);
    for (uint32_t i = 0; i < kItems; ++i) {
        switch (arrangement) {
        case kRandom: keys[i] = random(); break;
        case kSorted: keys[i] = i; break;
        case kReversed: keys[i] = kItems - i; break;
        case kEqual: keys[i] = 42; break;
        }
    }
    return keys;
}

// Equal keys order by record number, as index items do.
bool KeyThenRecordLess(std::span<const uint8_t> x, std::span<const uint8_t> y, uint16_t) {
    const uint32_t keyX = tdbdata::ReadUInt32(x.data() + 4);
    const uint32_t keyY = tdbdata::ReadUInt32(y.data() + 4);
    if (keyX != keyY) return keyX < keyY;
    return tdbdata::ReadUInt32(x.data()) < tdbdata::ReadUInt32(y.data());
}

void Fill(TTdbSorter& sorter, const std::vector<uint32_t>& keys) {
    uint8_t item[8];
    for (uint32_t i = 0; i < kItems; ++i) {
        tdbdata::WriteUInt32(item, i + 1);
        tdbdata::WriteUInt32(item + 4, keys[i]);
        sorter.ToSort(item, sizeof item);
    }
}

// SortStart alone.
void BM_SorterSort(benchmark::State& state) {
    const std::vector<uint32_t> keys = Keys(static_cast<Arrangement>(state.range(0)));
    TTdbStack stack;
    TTdbSorter sorter(&stack);
    for (auto _ : state) {
        state.PauseTiming();
        sorter.InitSort();
        Fill(sorter, keys);
        state.ResumeTiming();
        sorter.SortStart(KeyThenRecordLess, 0);
        state.PauseTiming();
        sorter.ExitSort();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_SorterSort)
    ->ArgName("random_sorted_reversed_equal")
    ->DenseRange(kRandom, kEqual)
    ->Unit(benchmark::kMillisecond);

// The whole round: collect, sort, read back, free.
void BM_SorterRound(benchmark::State& state) {
    const std::vector<uint32_t> keys = Keys(kRandom);
    TTdbStack stack;
    TTdbSorter sorter(&stack);
    uint8_t item[8];
    for (auto _ : state) {
        sorter.InitSort();
        Fill(sorter, keys);
        sorter.SortStart(KeyThenRecordLess, 0);
        while (sorter.FromSort(item, sizeof item) >= 0) benchmark::DoNotOptimize(item);
        sorter.ExitSort();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_SorterRound)->Unit(benchmark::kMillisecond);

} // namespace
