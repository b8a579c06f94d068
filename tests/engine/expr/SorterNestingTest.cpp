/*
 * Nested sorts on one TTdbSorter that shares a TTdbStack. Each InitSort parks the current list,
 * its read cursor and its error flag as one stack entry and starts an empty list. Each ExitSort
 * drops the current list and restores the parked one, so levels unwind last in, first out, above
 * any entries others left on the stack. Without a stack, InitSort only starts over. A list given
 * through InitSortVar is filled until ExitSort empties it, and levels still open go with the
 * sorter.
 */
#include "DataTestSupport.h"
#include "SorterTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

int ErrorCodeOf(const std::function<void()>& action) { return FailureOf(action).Code; }

// Gives an empty item once FromSort reports the end with a negative size; every item in these
// tests fits the 8-byte buffer.
TItem ReadOne(TTdbSorter& sorter) {
    uint8_t buffer[8] = {};
    const int32_t size = sorter.FromSort(buffer, sizeof buffer);
    return size < 0 ? TItem{} : TItem(buffer, buffer + size);
}

// Fills the sorter with bytes, sorts and reads the first item.
void StartSortAndReadOne(TTdbSorter& sorter, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) ToSort(sorter, {b});
    sorter.SortStart(BytesLess, 0);
    ReadOne(sorter);
}

TEST(SorterNesting, AnInnerSortRestoresTheOuterListCursorAndError) {
    TTdbStack stack;
    TTdbSorter sorter(&stack);
    const uint8_t below = 42;
    stack.Push(&below, 1); // someone else's entry under the sorts

    sorter.InitSort();
    // 30, 10, 20, 40 sort to 10, 20, 30, 40; reading 10 leaves the cursor on 20, which the restore
    // later has to bring back.
    StartSortAndReadOne(sorter, {30, 10, 20, 40}); // the cursor is on 20

    sorter.InitSort();
    EXPECT_TRUE(sorter.SortEmpty());
    StartSortAndReadOne(sorter, {3, 1, 2});
    EXPECT_EQ(ReadAll(sorter), (std::vector<TItem>{{2}, {3}}));
    // Reading 2 and 3 after 1 runs past the end, which sets this level's error flag.
    EXPECT_TRUE(sorter.SortError());

    sorter.InitSort(); // a third level that reads nothing
    ToSort(sorter, {99});
    sorter.ExitSort();
    // The third level's ExitSort brings back the second level's flag, still set.
    EXPECT_TRUE(sorter.SortError());
    sorter.ExitSort();

    // The outer level returns with its flag clear and its cursor on 20, exactly as it was parked.
    EXPECT_FALSE(sorter.SortError());
    EXPECT_EQ(ReadAll(sorter), (std::vector<TItem>{{20}, {30}, {40}}));
    sorter.ToStart();
    EXPECT_EQ(ReadOne(sorter), TItem{10});
    // Appending after the restore goes to the end of the outer list.
    ToSort(sorter, {5});
    // 5 was appended after 40, and reading goes on from the item after 10.
    EXPECT_EQ(ReadAll(sorter), (std::vector<TItem>{{20}, {30}, {40}, {5}}));

    sorter.ExitSort();
    // At nesting 0, ExitSort empties the list; the entry pushed before the sorts is then the only
    // one left, and it pops intact.
    EXPECT_TRUE(sorter.SortEmpty());
    uint8_t popped = 0;
    stack.Pop(&popped, 1);
    EXPECT_EQ(popped, below);
    EXPECT_TRUE(stack.IsEmpty());
}

TEST(SorterNesting, ManyLevelsUnwindInOrder) {
    TTdbStack stack;
    TTdbSorter sorter(&stack);
    // 200 levels fit in uint8_t, level + 1 included. Unsorted items read in insertion order, so
    // each level's first item is its own number.
    constexpr uint8_t kLevels = 200;
    for (uint8_t level = 0; level < kLevels; ++level) {
        sorter.InitSort();
        ToSort(sorter, {level});
        ToSort(sorter, {static_cast<uint8_t>(level + 1)});
    }
    for (uint8_t level = kLevels; level-- > 0;) {
        ASSERT_EQ(ReadOne(sorter), TItem{level});
        sorter.ExitSort();
    }
    EXPECT_TRUE(stack.IsEmpty());
}

TEST(SorterNesting, ACallersListIsUsedUntilExitSort) {
    TTdbStack stack;
    TTdbSorter sorter(&stack);
    sorter.InitSort();
    StartSortAndReadOne(sorter, {8, 7});

    sorter.InitSort();
    TTdbSorter::SList mine;
    sorter.InitSortVar(mine);
    StartSortAndReadOne(sorter, {2, 1});
    ASSERT_NE(mine.Start, nullptr);
    // After 1 is read, Aktuell points at 2, the item the next read returns.
    EXPECT_EQ(mine.Start->Inhalt()[0], 1);
    EXPECT_EQ(mine.Aktuell->Inhalt()[0], 2);

    sorter.ExitSort();
    // ExitSort empties the caller's list and restores the outer level, whose cursor is on 8
    // because 7 was read.
    EXPECT_EQ(mine.Start, nullptr);
    EXPECT_EQ(ReadAll(sorter), std::vector<TItem>{{8}});
    sorter.ExitSort();
}

TEST(SorterNesting, SortsLeftOpenAreClosedWithTheSorter) {
    TTdbStack stack;
    const uint8_t below = 42;
    stack.Push(&below, 1);
    {
        TTdbSorter sorter(&stack);
        for (uint8_t level = 0; level < 3; ++level) {
            sorter.InitSort();
            ToSort(sorter, {level});
        }
        // Three entries above the first one: each InitSort parks a list, even an empty one.
        EXPECT_EQ(stack.GetStackPosition(), 4u);
    }
    // The destructor unwinds all three levels, leaving only the 1-byte entry.
    EXPECT_EQ(stack.GetStackPosition(), 1u);
    EXPECT_EQ(stack.StackGetTopSize(), 1u);
}

// Items on a caller's list at nesting 0 belong to the sorter too: they go
// with it when no ExitSort follows.
TEST(SorterNesting, ACallersListLeftOpenIsFreedWithTheSorter) {
    TTdbStack stack;
    TTdbSorter::SList mine;
    {
        TTdbSorter sorter(&stack);
        sorter.InitSortVar(mine);
        ToSort(sorter, {1});
        ToSort(sorter, {2});
        ASSERT_NE(mine.Start, nullptr);
    }
    EXPECT_EQ(mine.Start, nullptr);
    EXPECT_EQ(mine.Ende, nullptr);
}

TEST(SorterNesting, WithoutAStackInitSortStartsOver) {
    TTdbSorter sorter(nullptr);
    ToSort(sorter, {1});
    // Without a stack, item 1 is simply discarded, and ExitSort empties the list too.
    sorter.InitSort();
    EXPECT_TRUE(sorter.SortEmpty());
    ToSort(sorter, {2});
    sorter.ExitSort();
    EXPECT_TRUE(sorter.SortEmpty());
    sorter.ToStart();
    EXPECT_TRUE(ReadAll(sorter).empty());
}

TEST(SorterNesting, AForeignEntryOnTopIsRefusedAndLeftInPlace) {
    TTdbStack stack;
    TTdbSorter sorter(&stack);
    sorter.InitSort();
    ToSort(sorter, {1});
    sorter.InitSort();
    ToSort(sorter, {2});

    // An entry of another size, then one of the same size as the parked sort.
    stack.PushStringW(u"left over");
    // A top entry of another size makes ExitSort fail with kTdbErrInternal, and the entry is left
    // on the stack.
    EXPECT_EQ(ErrorCodeOf([&] { sorter.ExitSort(); }), kTdbErrInternal);
    std::u16string text;
    stack.PopString(text);
    EXPECT_EQ(text, u"left over");

    const TStackPosition position = stack.GetStackPosition();
    stack.Push(std::vector<uint8_t>(stack.StackGetTopSize(), 0xAB).data(),
               stack.StackGetTopSize());
    // A matching size alone is not accepted either: the call fails and the stack position stays
    // unchanged.
    EXPECT_EQ(ErrorCodeOf([&] { sorter.ExitSort(); }), kTdbErrInternal);
    EXPECT_EQ(stack.GetStackPosition(), position + 1);
    stack.Pop();

    // The inner sort was kept through the failures.
    EXPECT_EQ(ReadOne(sorter), TItem{2});
    sorter.ExitSort();
    EXPECT_EQ(ReadOne(sorter), TItem{1});
    sorter.ExitSort();
    EXPECT_TRUE(stack.IsEmpty());
}

} // namespace
