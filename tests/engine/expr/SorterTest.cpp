/*
 * Single-level behaviour of TTdbSorter. ToSort appends byte items, and FromSort reads them back in
 * insertion order until SortStart orders them with a TTdbSortLess callback that receives the
 * caller's options. FromSort returns the item's size, or -1 at the end. ToStart rewinds and
 * ClearSort empties. WStrToSort and WStrFromSort store a string as a 16-bit count followed by
 * UTF-16LE units. Refused input throws an engine failure, whose code ErrorCodeOf returns, and the
 * list stays whole afterwards.
 */
#include "DataTestSupport.h"
#include "SorterTestSupport.h"
#include "engine/expr/dwStrUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

int ErrorCodeOf(const std::function<void()>& action) { return FailureOf(action).Code; }

TEST(Sorter, ZeroOrOneItemIsLeftAsItIsWithoutComparing) {
    TTdbStack stack;
    TTdbSorter sorter(&stack);
    int comparisons = 0;
    // Counts its calls, so the test can show that zero or one item never reaches the ordering.
    const TTdbSortLess counting = [&](auto x, auto y, uint16_t options) {
        ++comparisons;
        return BytesLess(x, y, options);
    };

    sorter.SortStart(counting, 0);
    EXPECT_TRUE(sorter.SortEmpty());
    EXPECT_TRUE(ReadAll(sorter).empty());

    ToSort(sorter, {4, 5, 6});
    sorter.SortStart(counting, 0);
    EXPECT_EQ(ReadAll(sorter), (std::vector<TItem>{{4, 5, 6}}));
    EXPECT_EQ(comparisons, 0);
}

TEST(Sorter, ReadsInInsertionOrderBeforeASortAndSortedAfterIt) {
    TTdbSorter sorter(nullptr);
    // The empty item sorts before {1}, and {1} before {1, 9}: a shorter prefix comes first.
    const std::vector<TItem> items = {{3}, {1, 9}, {}, {2}, {1}};
    for (const TItem& item : items) ToSort(sorter, item);
    EXPECT_EQ(ReadAll(sorter), items);

    sorter.SortStart(BytesLess, 0);
    EXPECT_EQ(ReadAll(sorter), (std::vector<TItem>{{}, {1}, {1, 9}, {2}, {3}}));

    // Appending after a sort adds to the end; rewinding reads everything.
    ToSort(sorter, {0});
    // The cursor is already at the end, so only a rewind lets the appended {0} be read, as the
    // last item.
    sorter.ToStart();
    EXPECT_EQ(ReadAll(sorter).back(), TItem{0});
    sorter.SortStart(BytesLess, 0);
    // The five earlier items plus the appended one.
    EXPECT_EQ(ReadAll(sorter).size(), 6u);

    sorter.ClearSort();
    EXPECT_TRUE(sorter.SortEmpty());
    EXPECT_TRUE(ReadAll(sorter).empty());
}

TEST(Sorter, ReadingPastTheEndSetsSortErrorUntilRewound) {
    TTdbSorter sorter(nullptr);
    ToSort(sorter, {1});
    uint8_t buffer[4] = {};
    EXPECT_EQ(sorter.FromSort(buffer, sizeof buffer), 1);
    EXPECT_FALSE(sorter.SortError());
    // After the last item, SortEmpty is already true while SortError stays false; only a read past
    // the end sets the error.
    EXPECT_TRUE(sorter.SortEmpty());
    EXPECT_EQ(sorter.FromSort(buffer, sizeof buffer), -1);
    EXPECT_TRUE(sorter.SortError());

    sorter.ToStart();
    EXPECT_FALSE(sorter.SortError());
    EXPECT_FALSE(sorter.SortEmpty());
}

TEST(Sorter, OptionsReachTheOrdering) {
    TTdbSorter sorter(nullptr);
    for (uint8_t b : {2, 3, 1}) ToSort(sorter, {b});
    // The options value reaches the ordering unchanged; here it selects descending order.
    constexpr uint16_t kDescending = 0x100;
    sorter.SortStart([](auto x, auto y, uint16_t options) {
        return options == kDescending ? BytesLess(y, x, 0) : BytesLess(x, y, 0);
    }, kDescending);
    EXPECT_EQ(ReadAll(sorter), (std::vector<TItem>{{3}, {2}, {1}}));
}

TEST(Sorter, AgreesWithTheStandardSortOnRandomItems) {
    std::mt19937 random(11);
    // Counts run from tiny lists to 4097, one past a power of two. std::sort on vectors compares
    // lexicographically with a shorter prefix first, the same order BytesLess gives in the test
    // above.
    for (size_t count : {2, 3, 4, 5, 17, 64, 1000, 4097}) {
        // Short items over a small alphabet: many duplicates and prefixes.
        std::vector<TItem> items(count);
        for (TItem& item : items) {
            item.resize(random() % 4);
            for (uint8_t& b : item) b = static_cast<uint8_t>(random() % 3);
        }
        TTdbSorter sorter(nullptr);
        for (const TItem& item : items) ToSort(sorter, item);
        sorter.SortStart(BytesLess, 0);
        std::sort(items.begin(), items.end());
        EXPECT_EQ(ReadAll(sorter), items) << count << " items";
    }
}

TEST(Sorter, EqualKeysComeBackTogetherWithNothingLost) {
    // Items are a key byte and a serial number; the ordering sees the key only.
    std::mt19937 random(5);
    std::vector<TItem> items;
    // The serial is split into a low byte and a high byte. 3000 items over 10 keys give about 300
    // duplicates per key.
    for (uint16_t serial = 0; serial < 3000; ++serial)
        items.push_back({static_cast<uint8_t>(random() % 10), static_cast<uint8_t>(serial),
                         static_cast<uint8_t>(serial >> 8)});
    const auto keyLess = [](auto x, auto y, uint16_t) { return x[0] < y[0]; };
    TTdbSorter sorter(nullptr);
    for (const TItem& item : items) ToSort(sorter, item);
    sorter.SortStart(keyLess, 0);
    std::vector<TItem> sorted = ReadAll(sorter);

    std::vector<TItem> expected = items;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const TItem& x, const TItem& y) { return x[0] < y[0]; });
    ASSERT_EQ(sorted.size(), expected.size());
    // Only the key sequence is compared position by position, so stability is not required;
    // sorting both lists whole then shows that no item was lost or doubled.
    for (size_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(sorted[i][0], expected[i][0]) << i;
    std::sort(sorted.begin(), sorted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);
}

TEST(Sorter, AFailingOrderingKeepsEveryItem) {
    TTdbSorter sorter(nullptr);
    std::vector<TItem> items;
    // 37 and 101 share no factor, so b * 37 % 101 yields 100 different bytes.
    for (uint8_t b = 0; b < 100; ++b) items.push_back({static_cast<uint8_t>(b * 37 % 101)});
    for (const TItem& item : items) ToSort(sorter, item);
    int calls = 0;
    const TTdbSortLess failing = [&](auto x, auto y, uint16_t options) {
        // The throw at the 250th comparison lands partway through the sort.
        if (++calls == 250) throw ETdbEngine(kTdbErrInternal, u"comparison failed");
        return BytesLess(x, y, options);
    };
    EXPECT_EQ(ErrorCodeOf([&] { sorter.SortStart(failing, 0); }), kTdbErrInternal);

    std::vector<TItem> kept = ReadAll(sorter);
    std::sort(kept.begin(), kept.end());
    std::sort(items.begin(), items.end());
    EXPECT_EQ(kept, items);

    // The list is whole again: appending and sorting work.
    ToSort(sorter, {200});
    items.push_back({200});
    sorter.SortStart(BytesLess, 0);
    // items was sorted above, and 200 is greater than every value in it, so after the push it is
    // still the expected order.
    EXPECT_EQ(ReadAll(sorter), items);
}

TEST(Sorter, ItemSizesAreChecked) {
    TTdbSorter sorter(nullptr);
    const TItem largest(TTdbSorter::kMaxItemSize, 7);
    // An item of exactly kMaxItemSize is accepted; one byte more, or a null pointer, is refused.
    ToSort(sorter, largest);
    EXPECT_EQ(ErrorCodeOf([&] { ToSort(sorter, TItem(TTdbSorter::kMaxItemSize + 1)); }),
              kTdbErrInternal);
    EXPECT_EQ(ErrorCodeOf([&] { sorter.ToSort(nullptr, 1); }), kTdbErrInternal);

    // An item that does not fit the buffer is refused and not passed over.
    TItem small(TTdbSorter::kMaxItemSize - 1);
    // The buffer is one byte short: FromSort refuses without moving the cursor or setting
    // SortError, so the largest item is still read next.
    EXPECT_EQ(ErrorCodeOf([&] { sorter.FromSort(small.data(), small.size()); }),
              kTdbErrInternal);
    EXPECT_FALSE(sorter.SortError());
    EXPECT_EQ(ReadAll(sorter), std::vector<TItem>{largest});
}

TEST(Sorter, StringsRoundTripAsCountAndCharacters) {
    const std::vector<std::u16string> strings = {
        u"", u"a", u"\u00C4pfel", u"\U0001F600", std::u16string(TTdbSorter::kMaxStringLength, u'\u0151')};
    TTdbSorter sorter(nullptr);
    for (const std::u16string& s : strings) sorter.WStrToSort(s);
    for (const std::u16string& s : strings) {
        // Filled beforehand, to show that WStrFromSort replaces the whole content.
        std::u16string read = u"junk";
        ASSERT_TRUE(sorter.WStrFromSort(read));
        EXPECT_EQ(read, s);
    }
    std::u16string read;
    EXPECT_FALSE(sorter.WStrFromSort(read));
    EXPECT_TRUE(sorter.SortError());

    sorter.ClearSort();
    sorter.WStrToSort(u"\u0151A");
    uint8_t bytes[8] = {};
    ASSERT_EQ(sorter.FromSort(bytes, sizeof bytes), 6);
    // The count 2 as a 16-bit little-endian number, then U+0151 as 51 01 and 'A' as 41 00: six
    // bytes in all.
    EXPECT_EQ(TItem(bytes, bytes + 6), (TItem{2, 0, 0x51, 0x01, 0x41, 0x00}));
}

TEST(Sorter, StringLimitsAndForeignItemsAreRefused) {
    TTdbSorter sorter(nullptr);
    // A string one unit over the limit is refused before anything is appended.
    EXPECT_EQ(ErrorCodeOf([&] {
        sorter.WStrToSort(std::u16string(TTdbSorter::kMaxStringLength + 1, u'x'));
    }), kTdbErrInternal);
    EXPECT_TRUE(sorter.SortEmpty());

    // The count claims 3 units, but the item carries only one; WStrFromSort refuses it and leaves
    // it in the list.
    ToSort(sorter, {3, 0, 'a', 0}); // count 3, one character
    std::u16string read;
    EXPECT_EQ(ErrorCodeOf([&] { sorter.WStrFromSort(read); }), kTdbErrInternal);
    EXPECT_FALSE(sorter.SortEmpty());
}

TEST(Sorter, SortedStringsFollowTheOrdering) {
    std::vector<std::u16string> words = {u"Apfelbaum", u"\u00C4pfel", u"Apfel", u"Stra\u00DFe",
                                         u"STRASSE",   u"Strase",     u"zebra", u"",
                                         u"\u00E1g",   u"ag",         u"Apfel"};
    constexpr uint16_t kOptions = scoLigatureSensitive | scoAccentSensitive;
    TTdbSorter sorter(nullptr);
    for (const std::u16string& w : words) sorter.WStrToSort(w);
    // The ordering decodes each item back into a string with WStrFromSortItem and compares the
    // strings in the own order, using the options passed to SortStart.
    sorter.SortStart([](auto x, auto y, uint16_t options) {
        return CompareOwnOrder(TTdbSorter::WStrFromSortItem(x), TTdbSorter::WStrFromSortItem(y),
                               static_cast<TStrCmpOptions>(options)) < 0;
    }, kOptions);

    const auto ownLess = [](const std::u16string& x, const std::u16string& y) {
        return CompareOwnOrder(x, y, kOptions) < 0;
    };
    std::vector<std::u16string> sorted;
    for (std::u16string s; sorter.WStrFromSort(s);) sorted.push_back(s);
    // The read-back strings are checked for order under the same comparison, and as a permutation,
    // so the duplicate "Apfel" must survive; the unaccented "Apfel" has to come before "Äpfel".
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), ownLess));
    EXPECT_TRUE(std::is_permutation(sorted.begin(), sorted.end(), words.begin(), words.end()));
    EXPECT_LT(std::find(sorted.begin(), sorted.end(), u"Apfel"),
              std::find(sorted.begin(), sorted.end(), u"\u00C4pfel"));
}

} // namespace
