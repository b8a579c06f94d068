// Record-number sets at the size of a large table (one million records):
// sorting a bookmark list in the arrangements a static filter produces,
// turning a bit array into a bookmark list, and combining bit arrays.
#include "engine/storage/TdbBitArray.h"
#include "engine/storage/TdbBookmarks.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int32_t kRecords = 1000000;

enum Arrangement { kRandom, kSorted, kReversed, kEqual };

std::vector<int32_t> RecordNumbers(Arrangement arrangement) {
    std::vector<int32_t> numbers(kRecords);
    std::mt19937 random(7);
    for (int32_t i = 0; i < kRecords; ++i) {
        switch (arrangement) {
        // With the fixed seed 7 the numbers fall from 1 to one million, with repeats.
        case kRandom: numbers[i] = static_cast<int32_t>(random() % kRecords) + 1; break;
        case kSorted: numbers[i] = i + 1; break;
        case kReversed: numbers[i] = kRecords - i; break;
        // Every entry is equal here, which tests how the sort handles a list made only of
        // duplicates.
        case kEqual: numbers[i] = 42; break;
        }
    }
    return numbers;
}

void BM_BookmarkSort(benchmark::State& state) {
    const std::vector<int32_t> numbers = RecordNumbers(static_cast<Arrangement>(state.range(0)));
    for (auto _ : state) {
        // The list is rebuilt outside the timing because Sort changes its order, and only the sort
        // itself is measured.
        state.PauseTiming();
        TTdbBookmarkList list(kRecords);
        for (int32_t r : numbers) list.Append(r);
        state.ResumeTiming();
        list.Sort();
        benchmark::DoNotOptimize(list.Items(0));
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
// DenseRange passes 0 to 3, one run per arrangement, and these are cast back to Arrangement when
// the numbers are made.
BENCHMARK(BM_BookmarkSort)
    ->ArgName("random_sorted_reversed_equal")
    ->DenseRange(kRandom, kEqual)
    ->Unit(benchmark::kMillisecond);

std::unique_ptr<TTdbBitArray> EveryOtherRecord() {
    auto bits = std::make_unique<TTdbBitArray>(kRecords);
    // Bits 0, 2, 4 and so on are set, which is 500,000 of the million.
    for (int32_t i = 0; i < kRecords; i += 2) bits->SetBit(i);
    return bits;
}

void BM_BookmarksFromBitArray(benchmark::State& state) {
    const auto bits = EveryOtherRecord();
    TTdbBookmarkList list;
    for (auto _ : state) {
        list.CopyFromBitArray(*bits);
        benchmark::DoNotOptimize(list.Count());
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_BookmarksFromBitArray)->Unit(benchmark::kMillisecond);

void BM_BitArrayAndCount(benchmark::State& state) {
    const auto even = EveryOtherRecord();
    TTdbBitArray all(kRecords);
    for (auto _ : state) {
        // All bits are restored before the AND, so every iteration starts from the same full array
        // and ends holding the even bits.
        all.Fill();
        TTdbBitArray::AndBitArray(all, *even);
        benchmark::DoNotOptimize(all.nBits());
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_BitArrayAndCount)->Unit(benchmark::kMicrosecond);

} // namespace
