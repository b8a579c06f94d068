// The sorted items of an index build: by a comparison or by sort keys, in one
// batch or spilled to runs in the scratch file and merged, every item comes
// out once, whole, in order.
#include "engine/storage/TdbSortedItems.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// Items of 4 to 40 bytes; each one's sort key is its bytes reversed, so that
// key order and byte order differ.
std::vector<std::vector<uint8_t>> Items(size_t count) {
    std::mt19937 random(5);
    std::vector<std::vector<uint8_t>> items;
    for (size_t n = 0; n < count; ++n) {
        std::vector<uint8_t> item(4 + random() % 37);
        for (uint8_t& byte : item) byte = static_cast<uint8_t>(random() % 4); // many shared beginnings
        item[0] = static_cast<uint8_t>(n);
        item[1] = static_cast<uint8_t>(n >> 8); // all different
        items.push_back(item);
    }
    return items;
}

std::vector<uint8_t> KeyOf(const std::vector<uint8_t>& item) { return {item.rbegin(), item.rend()}; }

TEST(SortedItems, ComparisonOrKeysInOneBatchOrManyRuns) {
    const auto items = Items(3000);
    for (const bool keyed : {false, true}) {
        for (const size_t batch : {size_t{1} << 20, size_t{700}}) {
            SCOPED_TRACE(testing::Message() << (keyed ? "keyed" : "compared") << ", batch " << batch);
            TTdbSortedItems sorted(
                keyed ? TTdbItemLess{}
                      : [](std::span<const uint8_t> x, std::span<const uint8_t> y) {
                            return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
                        },
                batch);
            for (const auto& item : items) sorted.AddKeyed(KeyOf(item), item);
            sorted.Finish();
            EXPECT_EQ(sorted.Count(), 3000);
            EXPECT_EQ(sorted.RunCount() > 0, batch < 1000);

            std::vector<std::vector<uint8_t>> expected = items;
            std::sort(expected.begin(), expected.end(), [&](const auto& x, const auto& y) {
                return keyed ? KeyOf(x) < KeyOf(y) : x < y;
            });
            std::vector<std::vector<uint8_t>> out;
            std::vector<uint8_t> buffer(40);
            // An item larger than the buffer is told, not taken.
            EXPECT_EQ(sorted.Next(std::span<uint8_t>(buffer.data(), 2)), static_cast<int32_t>(expected[0].size()));
            for (int32_t size; (size = sorted.Next(buffer)) > 0;)
                out.emplace_back(buffer.begin(), buffer.begin() + size);
            EXPECT_EQ(out, expected);
        }
    }
}

} // namespace
