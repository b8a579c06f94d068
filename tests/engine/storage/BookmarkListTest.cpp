/*
 * Checks TTdbBookmarkList, a list of record-number slots in which 0 marks a hole, against
 * ModelList, a plain vector kept the same way. The random test runs 30 seeded sequences of 300
 * steps that append, insert, delete, flip, compress, sort, intersect with or copy from bit arrays,
 * copy from another list, clear and shrink. After each step ExpectSame compares every slot, the
 * count, each search, each sequence number and the WriteTo output. The fixed tests pin
 * trailing-hole removal, ReplaceAt, capacity growth, the ETdbEngine thrown for bad arguments, the
 * mapping of bit i to record i + 1, and sorting a million entries.
 */
#include "engine/core/TdbError.h"
#include "engine/storage/TdbBitArray.h"
#include "engine/storage/TdbBookmarks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// The plain model: the used slots, 0 for a hole, never ending in a hole.
struct ModelList {
    std::vector<int32_t> Slots;

    // After a slot is cleared every hole at the end goes, so clearing the last of 5, 0, 0, 7
    // leaves just 5.
    void DropTrailingHoles() {
        while (!Slots.empty() && Slots.back() == 0) Slots.pop_back();
    }
    int32_t Count() const {
        return static_cast<int32_t>(Slots.size() - std::count(Slots.begin(), Slots.end(), 0));
    }
    std::vector<int32_t> Live() const {
        std::vector<int32_t> live;
        for (int32_t r : Slots)
            if (r != 0) live.push_back(r);
        return live;
    }
    // Find(0) would land on a hole, which is why ExpectSame expects -1 from the list for 0
    // instead.
    int32_t Find(int32_t r) const {
        const auto it = std::find(Slots.begin(), Slots.end(), r);
        return it == Slots.end() ? -1 : static_cast<int32_t>(it - Slots.begin());
    }
    // Only the first slot holding r is cleared, so duplicates stay; false when r is absent.
    bool Delete(int32_t r) {
        const int32_t i = Find(r);
        if (i < 0) return false;
        Slots[i] = 0;
        DropTrailingHoles();
        return true;
    }
};

// Reads every slot through Items, holes included as 0.
std::vector<int32_t> SlotsOf(const TTdbBookmarkList& list) {
    std::vector<int32_t> slots;
    for (int32_t i = 0; i < list.Size(); ++i) slots.push_back(list.Items(i));
    return slots;
}

void ExpectSame(const TTdbBookmarkList& list, const ModelList& model, const std::string& where) {
    ASSERT_EQ(SlotsOf(list), model.Slots) << where;
    ASSERT_EQ(list.Count(), model.Count()) << where;
    ASSERT_GE(list.Capacity(), list.Size()) << where;

    const int32_t size = list.Size();
    std::vector<int32_t> live;
    for (int32_t i = 0; i < size; ++i)
        if (model.Slots[i] != 0) live.push_back(i);
    ASSERT_EQ(list.FindFirst(), live.empty() ? -1 : live.front()) << where;
    ASSERT_EQ(list.FindLast(), live.empty() ? -1 : live.back()) << where;
    // i runs from -1 to the size, the range FindNext accepts; FindNext gives the first live slot
    // after i and FindPrev the last one before it, so with live slots 0 and 2, FindNext(0) is 2
    // and FindPrev(2) is 0.
    for (int32_t i = -1; i <= size; ++i) {
        const auto next = std::upper_bound(live.begin(), live.end(), i);
        ASSERT_EQ(list.FindNext(i), next == live.end() ? -1 : *next) << where << " next " << i;
        // FindPrev refuses -1, so only FindNext is tried there.
        if (i < 0) continue;
        const auto prev = std::lower_bound(live.begin(), live.end(), i);
        ASSERT_EQ(list.FindPrev(i), prev == live.begin() ? -1 : *(prev - 1)) << where << " prev " << i;
    }
    // -4 to 32 covers every number recNo yields, -3 to 30 less 0, plus numbers never stored.
    for (int32_t r = -4; r <= 32; ++r) {
        const int32_t slot = model.Find(r);
        ASSERT_EQ(list.Find(r), r == 0 ? -1 : slot) << where << " find " << r;
        // The sequence is the slot less the holes before it, i.e. the entry's place among live
        // entries only.
        const int32_t sequence =
            slot < 0 || r == 0
                ? -1
                : static_cast<int32_t>(slot - std::count(model.Slots.begin(), model.Slots.begin() + slot, 0));
        ASSERT_EQ(list.FindSequence(r), sequence) << where << " sequence " << r;
    }
    // WriteTo takes a buffer of Count entries and fills it with the live entries in slot order.
    std::vector<int32_t> written(list.Count());
    ASSERT_EQ(list.WriteTo(written), list.Count()) << where;
    ASSERT_EQ(written, model.Live()) << where;
}

} // namespace

TEST(BookmarkListTest, RandomOperationsMatchTheModel) {
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        std::mt19937 random(seed);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
        // Mostly small record numbers, so that duplicates and finds occur;
        // now and then a negative one, as record ids may be.
        auto recNo = [&] {
            // 0 would be a hole, so it is mapped to 1, which therefore comes up twice as often.
            const int r = pick(-3, 30);
            return r == 0 ? 1 : r;
        };
        auto randomBits = [&] {
            // Lengths up to 35 cover every positive record number recNo gives, and each bit is set
            // with chance 2 in 3.
            auto bits = std::make_unique<TTdbBitArray>(pick(0, 35));
            for (int32_t i = 0; i < bits->Length(); ++i)
                if (pick(0, 2) > 0) bits->SetBit(i);
            return bits;
        };

        // A small initial capacity makes the list grow early in the run.
        TTdbBookmarkList list(pick(0, 3));
        ModelList model;
        for (int step = 0; step < 300; ++step) {
            const int32_t size = list.Size();
            const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step);
            // Cases 0 to 14 each come up with chance 1 in 16, and the default only for 15.
            switch (pick(0, 15)) {
            case 0:
            case 1:
            case 2: {
                const int32_t r = recNo();
                list.Append(r);
                model.Slots.push_back(r);
                break;
            }
            case 3:
            case 4: {
                // An index equal to the size inserts at the end.
                const int32_t i = pick(0, size);
                const int32_t r = recNo();
                list.InsertAt(i, r);
                model.Slots.insert(model.Slots.begin() + i, r);
                break;
            }
            case 5:
            case 6: {
                const int32_t r = recNo();
                // Both sides must agree on whether r was found.
                EXPECT_EQ(list.Delete(r), model.Delete(r)) << where;
                break;
            }
            case 7:
            case 8:
                if (size > 0) {
                    const int32_t i = pick(0, size - 1);
                    list.DeleteAt(i);
                    // DeleteAt leaves a hole at i, and any holes then at the end go, as with
                    // Delete.
                    model.Slots[i] = 0;
                    model.DropTrailingHoles();
                }
                break;
            case 9: {
                const int32_t r = recNo();
                list.Flip(r);
                // Flip removes the first copy of r when there is one and otherwise appends r.
                if (!model.Delete(r)) model.Slots.push_back(r);
                break;
            }
            case 10:
                list.Compress();
                model.Slots = model.Live();
                break;
            case 11:
                // Sorting drops the holes as well, leaving the live entries in ascending order.
                list.Sort();
                model.Slots = model.Live();
                std::sort(model.Slots.begin(), model.Slots.end());
                break;
            case 12: {
                const auto bits = randomBits();
                list.IntersectWithBitArray(*bits);
                // Record r survives only when r is at least 1 and bit r - 1 is set; testing r < 1
                // first keeps a negative index away from TestBit.
                for (int32_t& r : model.Slots)
                    if (r < 1 || !bits->TestBit(r - 1)) r = 0;
                model.DropTrailingHoles();
                break;
            }
            case 13: {
                const auto bits = randomBits();
                // The list is replaced by one record per set bit, bit i giving record i + 1, in
                // ascending order.
                list.CopyFromBitArray(*bits);
                model.Slots.clear();
                for (int32_t i = 0; i < bits->Length(); ++i)
                    if (bits->TestBit(i)) model.Slots.push_back(i + 1);
                break;
            }
            case 14: {
                TTdbBookmarkList source;
                ModelList sourceModel;
                for (int n = pick(0, 8); n > 0; --n) {
                    const int32_t r = recNo();
                    source.Append(r);
                    sourceModel.Slots.push_back(r);
                }
                // Deleting slot 0 puts a hole at the front of the source, and the copy must leave
                // it out.
                if (source.Size() > 1) {
                    source.DeleteAt(0);
                    sourceModel.Slots[0] = 0;
                }
                list.CopyFrom(source);
                model.Slots = sourceModel.Live();
                break;
            }
            default:
                // One time in four the list is cleared; otherwise Shrink must bring the capacity
                // down to the size.
                if (pick(0, 3) == 0) {
                    list.Clear();
                    model.Slots.clear();
                } else {
                    list.Shrink();
                    EXPECT_EQ(list.Capacity(), list.Size()) << where;
                }
                break;
            }
            ExpectSame(list, model, where);
            // ASSERT failures in ExpectSame only return from it, so the test ends here.
            if (HasFatalFailure()) return;
        }
    }
}

TEST(BookmarkListTest, SequenceCountsLiveEntriesOnly) {
    TTdbBookmarkList list;
    for (int32_t r : {50, 40, 30, 20, 10}) list.Append(r);
    list.DeleteAt(1);
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(list.Size(), 5);
    EXPECT_EQ(list.FindSequence(list.Items(3)), 2);
    EXPECT_EQ(list.FindSequence(40), -1);
    EXPECT_EQ(list.Find(40), -1);
    // Slots are 50, 0, 30, 20, 10, so FindNext(0) skips the hole at slot 1 and FindPrev(2) skips
    // it going back.
    EXPECT_EQ(list.FindNext(0), 2);
    EXPECT_EQ(list.FindPrev(2), 0);
}

TEST(BookmarkListTest, TrailingHolesAreDroppedFromTheSize) {
    TTdbBookmarkList list;
    for (int32_t r = 1; r <= 6; ++r) list.Append(r);
    // Deleting 3 and 4 leaves holes in slots 2 and 3 without changing the size.
    list.Delete(3);
    list.Delete(4);
    EXPECT_EQ(list.Size(), 6);
    // Clearing the last slot drops only it, as slot 4 still holds 5.
    list.DeleteAt(5);
    EXPECT_EQ(list.Size(), 5);
    list.Delete(5); // the holes before it go too
    EXPECT_EQ(list.Size(), 2);
    EXPECT_EQ(list.Count(), 2);
    list.DeleteAt(0);
    // After DeleteAt(0) the only live entry, 2, sits in slot 1; clearing it empties the list.
    list.DeleteAt(1);
    EXPECT_EQ(list.Size(), 0);
    EXPECT_EQ(list.FindFirst(), -1);
}

TEST(BookmarkListTest, ReplaceRenumbersALiveEntryInItsSlot) {
    TTdbBookmarkList list;
    for (int32_t r : {5, 9, 7}) list.Append(r);
    list.Delete(9);
    // Slot 2 held 7 and now holds 3, while the hole in slot 1 stays.
    list.ReplaceAt(2, 3);
    EXPECT_EQ(SlotsOf(list), (std::vector<int32_t>{5, 0, 3}));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_THROW(list.ReplaceAt(1, 4), ETdbEngine); // a hole stays a hole
    // Zero and an index past the end are refused as well, and none of the refused calls changes
    // the list.
    EXPECT_THROW(list.ReplaceAt(0, 0), ETdbEngine);
    EXPECT_THROW(list.ReplaceAt(3, 4), ETdbEngine);
    EXPECT_EQ(SlotsOf(list), (std::vector<int32_t>{5, 0, 3}));
}

TEST(BookmarkListTest, CapacityGrowth) {
    struct Case {
        int32_t Initial;
        int32_t Appended;
        int32_t Capacity;
    };
    // From 0 the first append makes room for 1024 and each overflow doubles it, so 5000 entries
    // take 1024, 2048, 4096 and then 8192; a list started at 1000 keeps 1000 and doubles to 2000.
    const Case cases[] = {
        {0, 0, 0}, {0, 1, 1024}, {0, 1024, 1024}, {0, 1025, 2048}, {0, 5000, 8192},
        {1000, 1000, 1000}, {1000, 1001, 2000},
    };
    for (const Case& c : cases) {
        TTdbBookmarkList list(c.Initial);
        for (int32_t r = 1; r <= c.Appended; ++r) list.Append(r);
        EXPECT_EQ(list.Capacity(), c.Capacity) << c.Initial << " + " << c.Appended;
    }

    TTdbBookmarkList list;
    for (int32_t r = 1; r <= 10; ++r) list.Append(r);
    list.DeleteAt(9);
    // Shrink cuts the capacity to the size of 9, and the next append doubles that to 18.
    list.Shrink();
    EXPECT_EQ(list.Capacity(), 9);
    list.Append(11);
    EXPECT_EQ(list.Capacity(), 18);
    list.Clear();
    // A cleared and shrunk list grows like a new one, to 1024 on its first append.
    list.Shrink();
    list.Append(1);
    EXPECT_EQ(list.Capacity(), 1024);
}

TEST(BookmarkListTest, IndexesOutsideTheListAreRefused) {
    TTdbBookmarkList list;
    list.Append(7);
    list.Append(8);
    EXPECT_THROW(list.Items(2), ETdbEngine);
    EXPECT_THROW(list.Items(-1), ETdbEngine);
    EXPECT_THROW(list.DeleteAt(2), ETdbEngine);
    EXPECT_THROW(list.DeleteAt(-1), ETdbEngine);
    // InsertAt accepts the size, 2 here, but not 3; FindNext accepts -1 but not -2.
    EXPECT_THROW(list.InsertAt(3, 9), ETdbEngine);
    EXPECT_THROW(list.InsertAt(-1, 9), ETdbEngine);
    EXPECT_THROW(list.FindNext(3), ETdbEngine);
    EXPECT_THROW(list.FindNext(-2), ETdbEngine);
    EXPECT_THROW(list.FindPrev(-1), ETdbEngine);
    EXPECT_THROW(list.FindPrev(3), ETdbEngine);
    EXPECT_THROW(list.Append(0), ETdbEngine); // 0 marks a hole
    EXPECT_THROW(list.InsertAt(0, 0), ETdbEngine);
    std::vector<int32_t> small(1);
    // WriteTo needs room for Count entries, two here.
    EXPECT_THROW(list.WriteTo(small), ETdbEngine);
    EXPECT_THROW(TTdbBookmarkList(-1), ETdbEngine);
    EXPECT_EQ(SlotsOf(list), (std::vector<int32_t>{7, 8}));
    EXPECT_EQ(list.Count(), 2);
}

TEST(BookmarkListTest, BitArrayConversions) {
    TTdbBitArray bits(11);
    bits.SetBit(0);
    bits.SetBit(9);
    bits.SetBit(10);
    TTdbBookmarkList list;
    list.Append(99);
    list.CopyFromBitArray(bits);
    // The 99 appended before is replaced; bits 0, 9 and 10 give records 1, 10 and 11.
    EXPECT_EQ(SlotsOf(list), (std::vector<int32_t>{1, 10, 11}));

    // Bits beyond the length, flipped by InvertBits, give no record numbers.
    TTdbBitArray inverted(3);
    inverted.InvertBits();
    list.CopyFromBitArray(inverted);
    EXPECT_EQ(SlotsOf(list), (std::vector<int32_t>{1, 2, 3}));

    // Record numbers outside the bits, below 1 included, become holes.
    TTdbBookmarkList marks;
    for (int32_t r : {11, -5, 2, 10, 40}) marks.Append(r);
    marks.IntersectWithBitArray(bits);
    // 11 and 10 match bits 10 and 9; -5, 2 and 40 become holes, and the hole left by 40 at the end
    // is dropped, leaving size 4.
    EXPECT_EQ(SlotsOf(marks), (std::vector<int32_t>{11, 0, 0, 10}));
    EXPECT_EQ(marks.Count(), 2);
}

TEST(BookmarkListTest, SortOfAMillionEntriesInAnyArrangement) {
    constexpr int32_t kCount = 1000000;
    struct Arrangement {
        const char* Name;
        int32_t (*Value)(int32_t i);
    };
    // Sorted, reversed, all equal, rising then falling, three repeating values, and a scramble;
    // 7919 shares no factor with 1000000, so i * 7919 % 1000000 + 1 runs through every number from
    // 1 to 1000000 once, and the product is taken in 64 bits because 999999 * 7919 exceeds
    // int32_t.
    const Arrangement arrangements[] = {
        {"sorted", [](int32_t i) { return i + 1; }},
        {"reversed", [](int32_t i) { return kCount - i; }},
        {"equal", [](int32_t) { return 42; }},
        {"organ pipe", [](int32_t i) { return i < kCount / 2 ? i + 1 : kCount - i; }},
        {"few values", [](int32_t i) { return i % 3 + 1; }},
        {"scrambled", [](int32_t i) { return static_cast<int32_t>((int64_t{i} * 7919) % kCount) + 1; }},
    };
    for (const Arrangement& arrangement : arrangements) {
        TTdbBookmarkList list;
        std::vector<int32_t> expected;
        expected.reserve(kCount);
        for (int32_t i = 0; i < kCount; ++i) {
            list.Append(arrangement.Value(i));
            expected.push_back(arrangement.Value(i));
        }
        // Slot 333333 becomes a hole, and the same value is removed from the expected list.
        list.DeleteAt(kCount / 3); // a hole, which sorting removes
        expected.erase(expected.begin() + kCount / 3);
        std::sort(expected.begin(), expected.end());

        list.Sort();
        // A size of kCount - 1 shows the sort dropped the hole.
        ASSERT_EQ(list.Size(), kCount - 1) << arrangement.Name;
        std::vector<int32_t> sorted(list.Count());
        list.WriteTo(sorted);
        EXPECT_EQ(sorted, expected) << arrangement.Name;
    }
}
