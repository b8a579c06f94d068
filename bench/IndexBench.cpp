// Index files: a million random string keys inserted into a level 6 B+ tree
// index (a nullable 40-character column as in the dictionary), and a million
// searches for the nearest key at or after a random word.
#include "engine/expr/TdbCollation.h"
#include "engine/storage/TdbIndexFile.h"
#include "engine/storage/TdbPageMan.h"
#include "engine/storage/dwFileSystem.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// A fresh directory, removed with its files at the end.
class ScratchDir {
public:
    // mkdtemp fills in the six X's of the pattern buffer in place, so FPath takes the name of the
    // directory it just created.
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lexorda-bench-XXXXXX").string();
        FPath = ::mkdtemp(pattern.data());
    }
    ~ScratchDir() {
        // The error_code overload keeps the destructor from throwing if removing the directory
        // fails.
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    std::u16string Path() const { return Utf8ToUtf16(FPath); }

private:
    std::string FPath;
};

constexpr int32_t kKeyCount = 1000000;
constexpr int32_t kPartSize = 42; // flag, length byte, 40 characters

// Record number, null flag, length byte, characters.
std::vector<uint8_t> Item(const std::string& word, int32_t recordNo) {
    // The layout is four little-endian bytes of record number, the null flag at 4, the length at
    // 5, and the characters from 6. For example, "abc" with record 7 gives 07 00 00 00 01 03 'a'
    // 'b' 'c', which is 9 bytes.
    std::vector<uint8_t> item(6 + word.size());
    for (int i = 0; i < 4; ++i) item[static_cast<size_t>(i)] = static_cast<uint8_t>(recordNo >> (8 * i));
    item[4] = 1;
    item[5] = static_cast<uint8_t>(word.size());
    std::memcpy(item.data() + 6, word.data(), word.size());
    return item;
}

std::string_view WordOf(std::span<const uint8_t> item) {
    // The length is clamped to the bytes present after the header, so a zero-padded key (see the
    // search loop) still yields only the word its length byte names.
    return {reinterpret_cast<const char*>(item.data() + 6), std::min<size_t>(item[5], item.size() - 6)};
}

bool Less(std::span<const uint8_t> x, std::span<const uint8_t> y) {
    // Words compare by the own ordering with ligatures and accents significant. Ties fall to the
    // record number, so duplicate words stay distinct, and "abc" with record 3 sorts before "abc"
    // with record 9.
    const int order = CompareOwnOrder(WordOf(x), WordOf(y), scoLigatureSensitive | scoAccentSensitive);
    if (order != 0) return order < 0;
    // Probes carry record number 0, so a probe equal to a stored word sorts before every stored
    // copy of it, which holds because stored records start at 1.
    return static_cast<int32_t>(GetLE32(x.data())) < static_cast<int32_t>(GetLE32(y.data()));
}

std::vector<std::string> RandomWords(int32_t count, uint32_t seed) {
    // The fixed seed makes the list reproducible. Seed 1 gives the stored keys in both benchmarks,
    // and seed 2 gives a different list for the probes.
    std::mt19937 random(seed);
    // Lengths of 3 to 20 letters fit the 40-character part, and each letter is one of a to z.
    std::uniform_int_distribution<int> length(3, 20), letter(0, 25);
    std::vector<std::string> words(static_cast<size_t>(count));
    for (std::string& word : words) {
        word.resize(static_cast<size_t>(length(random)));
        for (char& c : word) c = static_cast<char>('a' + letter(random));
    }
    return words;
}

// An empty level 6 index over a nullable String(40) column.
std::unique_ptr<TTdbIndexFile> NewIndex(TTdbPageManager& manager, TdwFileSystem& fileSystem) {
    auto storage = std::make_unique<TTdbClientStorage>(manager, fileSystem, 1);
    storage->SetName(u"Deu_Hun!DEU.tdbi");
    auto index = std::make_unique<TTdbIndexFile>(nullptr, 6, std::move(storage));
    TTdbSortDef def;
    def.LevelCount = 1;
    def.Items[0] = {1, 1, kPartSize, false};
    def.IsVarSize = true;
    def.CalcSize();
    index->SetIndexDefinition(std::move(def));
    index->SetCompareFunction(Less);
    // The page size is derived from the expected million keys, and the benchmark cannot go on
    // without storage.
    if (index->NewStorage(index->CalcPageSizeForCapacity(kKeyCount)) != 0) std::abort();
    return index;
}

void BM_BPlusInsertRandomStrings(benchmark::State& state) {
    const std::vector<std::string> words = RandomWords(kKeyCount, 1);
    for (auto _ : state) {
        // A new directory, cache and empty index are made outside the timing, so every iteration
        // inserts into an empty tree.
        state.PauseTiming();
        ScratchDir dir;
        TdwOSFileSystem fileSystem(dir.Path());
        TTdbPageManager manager;
        manager.RegisterClient(1, 256 * 1024); // 256 MiB: the whole index stays cached
        auto index = NewIndex(manager, fileSystem);
        state.ResumeTiming();
        for (int32_t i = 0; i < kKeyCount; ++i)
            if (index->Add_Index(Item(words[static_cast<size_t>(i)], i + 1)) != 0) std::abort();
        // Flush is inside the timing, so writing the pages to the file counts toward the figure.
        index->Flush();
        state.PauseTiming();
        // The index is destroyed outside the timing, and before the manager and directory it uses
        // go out of scope.
        index.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kKeyCount);
}
BENCHMARK(BM_BPlusInsertRandomStrings)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BPlusFindNearest(benchmark::State& state) {
    ScratchDir dir;
    TdwOSFileSystem fileSystem(dir.Path());
    TTdbPageManager manager;
    manager.RegisterClient(1, 256 * 1024);
    auto index = NewIndex(manager, fileSystem);
    const std::vector<std::string> words = RandomWords(kKeyCount, 1);
    for (int32_t i = 0; i < kKeyCount; ++i)
        if (index->Add_Index(Item(words[static_cast<size_t>(i)], i + 1)) != 0) std::abort();
    index->Flush();
    const std::vector<std::string> probes = RandomWords(kKeyCount, 2);
    std::vector<uint8_t> key(static_cast<size_t>(index->IndSize()));
    int64_t found = 0;
    for (auto _ : state) {
        for (const std::string& probe : probes) {
            const std::vector<uint8_t> item = Item(probe, 0);
            // The item is copied into the full-size key buffer and the rest is zeroed, so no bytes
            // from a longer earlier probe remain.
            std::fill(std::copy(item.begin(), item.end(), key.begin()), key.end(), uint8_t{0});
            // Counting the searches that return 0 gives the loop a result that DoNotOptimize keeps
            // alive.
            found += index->Suche_Index(key) == 0;
        }
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * kKeyCount);
}
BENCHMARK(BM_BPlusFindNearest)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
