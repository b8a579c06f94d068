// Index items for tree tests and a model to hold a tree against: the items a
// tree should hold, in a std::set ordered by the tree's own less-than.
//
// Items begin with the 32-bit record number, as index items do. An integer
// item has a 32-bit key after it; a string item has an own-ordering string
// part (length byte, then characters), padded to a fixed size or not.
#pragma once

#include "engine/expr/dwStrUtils.h"
#include "engine/storage/TdbTreeBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

using TItem = std::vector<uint8_t>;

inline int32_t RecordNoOf(std::span<const uint8_t> Item) {
    return static_cast<int32_t>(GetLE32(Item.data()));
}

inline TItem IntItem(int32_t Key, int32_t RecordNo) {
    TItem item(8);
    PutLE32(item.data(), static_cast<uint32_t>(RecordNo));
    PutLE32(item.data() + 4, static_cast<uint32_t>(Key));
    return item;
}

inline bool IntItemLess(std::span<const uint8_t> X, std::span<const uint8_t> Y) {
    const auto keyX = static_cast<int32_t>(GetLE32(X.data() + 4));
    const auto keyY = static_cast<int32_t>(GetLE32(Y.data() + 4));
    if (keyX != keyY) return keyX < keyY;
    return RecordNoOf(X) < RecordNoOf(Y);
}

// Size 0: as long as the text; else the part is padded with zeros to Size.
inline TItem StringItem(const std::string& Text, int32_t RecordNo, size_t Size = 0) {
    TItem item(4);
    PutLE32(item.data(), static_cast<uint32_t>(RecordNo));
    item.push_back(static_cast<uint8_t>(Text.size()));
    item.insert(item.end(), Text.begin(), Text.end());
    if (Size > 0) item.resize(4 + Size, 0);
    return item;
}

inline std::string_view TextOf(std::span<const uint8_t> Item) {
    const size_t length = std::min<size_t>(Item[4], Item.size() - 5);
    return {reinterpret_cast<const char*>(Item.data() + 5), length};
}

// The own ordering (case-insensitive), then the record number.
inline bool StringItemLess(std::span<const uint8_t> X, std::span<const uint8_t> Y) {
    const int order = CompareOwnOrder(TextOf(X), TextOf(Y), scoLigatureSensitive | scoAccentSensitive);
    if (order != 0) return order < 0;
    return RecordNoOf(X) < RecordNoOf(Y);
}

// A random word of 1 to MaxLength letters from a small alphabet, so that equal
// keys (also equal by case) are common.
inline std::string RandomWord(std::mt19937& Random, int MaxLength) {
    static const char kLetters[] = "abcABC\xE4\xF6";
    std::uniform_int_distribution<int> length(1, MaxLength), letter(0, 7);
    std::string word(static_cast<size_t>(length(Random)), ' ');
    for (char& c : word) c = kLetters[letter(Random)];
    return word;
}

// Holds a tree against the items it should contain.
class TTreeModel {
public:
    explicit TTreeModel(TTdbItemLess Less)
        : FLess(Less), FItems([Less](const TItem& a, const TItem& b) { return Less(a, b); }) {}

    size_t Size() const { return FItems.size(); }
    bool Contains(const TItem& Item) const { return FItems.count(Item) > 0; }
    void Insert(const TItem& Item) { FItems.insert(Item); }
    void Erase(const TItem& Item) { FItems.erase(Item); }
    // The Index-th item in order.
    const TItem& At(size_t Index) const { return *std::next(FItems.begin(), static_cast<long>(Index)); }

    // Every search, walk, count and position of the tree agrees with the model.
    // Buffer: the size of the output buffers. Sequence numbers are compared for
    // about Probes items.
    void Verify(TTdbTreeBase& Tree, size_t Buffer, std::mt19937& Random, int Probes = 40,
                const std::function<int32_t(std::span<const uint8_t>)>& SequenceNo = {}) const {
        const TTdbTreeCheck check = Tree.Check();
        ASSERT_EQ(check.Fault, u"");
        ASSERT_EQ(check.ItemCount, static_cast<int64_t>(FItems.size()));
        ASSERT_EQ(check.WrongSortCount, 0);

        TItem found(Buffer);
        auto it = FItems.begin();
        int16_t result = Tree.FindFirst(found);
        for (; result == kTreeFound; ++it) {
            ASSERT_NE(it, FItems.end());
            ASSERT_TRUE(Same(*it, found));
            const TItem current = found;
            result = Tree.FindNext(current, found);
        }
        ASSERT_EQ(result, kTreeNoItem);
        ASSERT_EQ(it, FItems.end());

        auto back = FItems.rbegin();
        result = Tree.FindLast(found);
        for (; result == kTreeFound; ++back) {
            ASSERT_NE(back, FItems.rend());
            ASSERT_TRUE(Same(*back, found));
            const TItem current = found;
            result = Tree.FindPrev(current, found);
        }
        ASSERT_EQ(result, kTreeNoItem);
        ASSERT_EQ(back, FItems.rend());

        std::function<int32_t(std::span<const uint8_t>)> sequenceNo = SequenceNo;
        if (!sequenceNo)
            sequenceNo = [&Tree](std::span<const uint8_t> item) { return Tree.CalcItemSequenceNo(item); };
        std::uniform_int_distribution<size_t> pick(0, FItems.empty() ? 0 : FItems.size() - 1);
        for (int probe = 0; probe < Probes && !FItems.empty(); ++probe) {
            const size_t index = pick(Random);
            ASSERT_EQ(sequenceNo(At(index)), static_cast<int32_t>(index + 1));
        }
    }

    // Find of an item that may be missing gives the model's first item not less than it.
    void VerifyFind(TTdbTreeBase& Tree, const TItem& Probe, size_t Buffer) const {
        TItem found(Buffer);
        const auto expected = FItems.lower_bound(Probe);
        const int16_t result = Tree.Find(Probe, found);
        if (expected == FItems.end()) {
            ASSERT_EQ(result, kTreeNoItem);
            return;
        }
        ASSERT_EQ(result, kTreeFound);
        ASSERT_TRUE(Same(*expected, found));
        if (!Contains(Probe)) {
            ASSERT_EQ(Tree.FindNext(Probe, found), kTreeItemMissing);
            ASSERT_EQ(Tree.FindPrev(Probe, found), kTreeItemMissing);
            ASSERT_EQ(Tree.CalcItemSequenceNo(Probe), 0);
        }
    }

    // A found item is the model's item followed by zeros.
    static bool Same(const TItem& Expected, const TItem& Found) {
        if (Found.size() < Expected.size()) return false;
        if (std::memcmp(Expected.data(), Found.data(), Expected.size()) != 0) return false;
        return std::all_of(Found.begin() + static_cast<long>(Expected.size()), Found.end(),
                           [](uint8_t b) { return b == 0; });
    }

private:
    TTdbItemLess FLess;
    std::set<TItem, std::function<bool(const TItem&, const TItem&)>> FItems;
};

// Random inserts and deletes, checked step by step against the model, with the
// tree reopened from its file every ReopenEvery operations (Reopen flushes,
// closes and opens it again and returns it).
struct TRandomRun {
    int Operations = 10000;
    int ReopenEvery = 2500;
    int VerifyEvery = 2000;
    size_t Buffer = 0; // size of output buffers
    std::function<TItem(std::mt19937&)> NewItem;
    std::function<TTdbTreeBase&()> Reopen;
    std::function<int32_t(std::span<const uint8_t>)> SequenceNo; // default: the tree's
};

inline void RunAgainstModel(TTdbTreeBase& Start, const TRandomRun& Run, TTdbItemLess Less, uint32_t Seed) {
    std::mt19937 random(Seed);
    TTreeModel model(Less);
    std::vector<TItem> pool; // the model's items, for picking one at random
    TTdbTreeBase* tree = &Start;
    std::uniform_real_distribution<double> chance(0, 1);
    for (int step = 1; step <= Run.Operations; ++step) {
        const double insertShare = step < Run.Operations / 2 ? 0.65 : 0.42;
        if (chance(random) < insertShare || pool.empty()) {
            const TItem item = Run.NewItem(random);
            const bool present = model.Contains(item);
            ASSERT_EQ(tree->Insert(item), !present) << "step " << step;
            if (!present) {
                model.Insert(item);
                pool.push_back(item);
            }
        } else if (chance(random) < 0.8) {
            const size_t index = std::uniform_int_distribution<size_t>(0, pool.size() - 1)(random);
            ASSERT_TRUE(tree->Delete(pool[index])) << "step " << step;
            model.Erase(pool[index]);
            pool[index] = pool.back();
            pool.pop_back();
        } else {
            const TItem item = Run.NewItem(random);
            ASSERT_EQ(tree->Delete(item), model.Contains(item)) << "step " << step;
            if (model.Contains(item)) {
                model.Erase(item);
                pool.erase(std::find_if(pool.begin(), pool.end(), [&](const TItem& other) {
                    return !Less(other, item) && !Less(item, other);
                }));
            }
        }
        if (step % Run.ReopenEvery == 0) tree = &Run.Reopen();
        if (step % Run.VerifyEvery == 0 || step == Run.Operations) {
            ASSERT_NO_FATAL_FAILURE(model.Verify(*tree, Run.Buffer, random, 40, Run.SequenceNo))
                << "step " << step;
            for (int probe = 0; probe < 50; ++probe)
                ASSERT_NO_FATAL_FAILURE(model.VerifyFind(*tree, Run.NewItem(random), Run.Buffer));
        }
    }
}
