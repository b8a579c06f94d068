// A sort at the size of a large index build.
#include "SorterTestSupport.h"
#include "engine/expr/TdbDataBytes.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

constexpr uint32_t kItems = 1000000;

// Index-like items: a record number, then a 32-bit key with many duplicates;
// equal keys order by record number, as index items do.
bool KeyThenRecordLess(std::span<const uint8_t> x, std::span<const uint8_t> y, uint16_t) {
    const uint32_t keyX = tdbdata::ReadUInt32(x.data() + 4);
    const uint32_t keyY = tdbdata::ReadUInt32(y.data() + 4);
    if (keyX != keyY) return keyX < keyY;
    return tdbdata::ReadUInt32(x.data()) < tdbdata::ReadUInt32(y.data());
}

TEST(SorterLarge, AMillionItemsComeBackOrderedAndComplete) {
    TTdbStack stack;
    TTdbSorter sorter(&stack);
    sorter.InitSort();
    std::mt19937 random(3);
    uint8_t item[8];
    for (uint32_t record = 1; record <= kItems; ++record) {
        tdbdata::WriteUInt32(item, record);
        tdbdata::WriteUInt32(item + 4, random() % (kItems / 4));
        sorter.ToSort(item, sizeof item);
    }
    sorter.SortStart(KeyThenRecordLess, 0);

    std::vector<bool> seen(kItems + 1);
    uint8_t previous[8] = {};
    uint32_t count = 0;
    for (int32_t size; (size = sorter.FromSort(item, sizeof item)) >= 0; ++count) {
        ASSERT_EQ(size, 8);
        if (count > 0) {
            ASSERT_TRUE(KeyThenRecordLess(previous, item, 0)) << "at " << count;
        }
        const uint32_t record = tdbdata::ReadUInt32(item);
        ASSERT_TRUE(record >= 1 && record <= kItems && !seen[record]);
        seen[record] = true;
        std::copy(item, item + 8, previous);
    }
    EXPECT_EQ(count, kItems);
    sorter.ExitSort();
    EXPECT_TRUE(stack.IsEmpty());
}

} // namespace
