// The page cache: random page reads that all hit the cache, and flushing a
// number of modified pages to a file.
#include "engine/storage/TdbPageMan.h"
#include "engine/storage/dwFileSystem.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace {

// A fresh directory, removed with its files at the end.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "lexorda-bench-XXXXXX").string();
        FPath = ::mkdtemp(pattern.data());
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    std::u16string Path() const { return Utf8ToUtf16(FPath); }

private:
    std::string FPath;
};

constexpr int32_t kPageSize = 4096;

void BM_RandomPageReadsWarmCache(benchmark::State& state) {
    const auto pages = static_cast<int32_t>(state.range(0));
    ScratchDir dir;
    TdwOSFileSystem fileSystem(dir.Path());
    TTdbPageManager manager;
    // The budget is in KiB with 64 to spare. For example, 16384 pages × 4096 / 1024 = 65536, plus
    // 64 gives 65600.
    manager.RegisterClient(1, pages * kPageSize / 1024 + 64); // everything fits
    TTdbClientStorage storage(manager, fileSystem, 1);
    storage.SetName(u"bench.tdbt");
    storage.SetPageSize(kPageSize);
    storage.NewStorage();
    auto site = storage.CreatePageSite();
    for (int32_t page = 0; page < pages; ++page) {
        site->InitPage(page);
        site->WriteInt32(0, page);
    }
    // Every page is written and flushed before the timing, so the loop reads only pages already in
    // the cache.
    storage.Flush();

    std::mt19937 random(42);
    int64_t sum = 0;
    for (auto _ : state) {
        // The fixed seed 42 gives a reproducible sequence of pages from 0 to pages − 1.
        site->LoadPage(static_cast<int32_t>(random() % static_cast<uint32_t>(pages)));
        // Summing the value read keeps the load from being optimized away.
        sum += site->ReadInt32(0);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomPageReadsWarmCache)->Arg(256)->Arg(16384);

void BM_FlushModifiedPages(benchmark::State& state) {
    const auto pages = static_cast<int32_t>(state.range(0));
    ScratchDir dir;
    TdwOSFileSystem fileSystem(dir.Path());
    TTdbPageManager manager;
    manager.RegisterClient(1, pages * kPageSize / 1024 + 64);
    TTdbClientStorage storage(manager, fileSystem, 1);
    storage.SetName(u"bench.tdbt");
    storage.SetPageSize(kPageSize);
    storage.NewStorage();
    auto site = storage.CreatePageSite();
    int32_t round = 0;
    for (auto _ : state) {
        // Rewriting every page outside the timing marks all of them modified again. Because round
        // changes each iteration, every flush writes new content.
        state.PauseTiming();
        ++round;
        for (int32_t page = 0; page < pages; ++page) {
            site->InitPage(page);
            site->WriteInt32(0, round);
        }
        state.ResumeTiming();
        // Only the flush of the modified pages is timed.
        storage.Flush();
    }
    state.SetItemsProcessed(state.iterations() * pages);
    // Each iteration writes pages × 4096 bytes, for example 1024 pages gives 4 MiB.
    state.SetBytesProcessed(state.iterations() * pages * kPageSize);
}
BENCHMARK(BM_FlushModifiedPages)->Arg(16)->Arg(1024);

} // namespace
