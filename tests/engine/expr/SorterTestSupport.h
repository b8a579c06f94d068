// Helpers the sorter tests share.
#pragma once

#include "engine/expr/TdbSort.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

using TItem = std::vector<uint8_t>;

inline void ToSort(TTdbSorter& sorter, const TItem& item) {
    sorter.ToSort(item.data(), item.size());
}

// The items from the read cursor to the end.
inline std::vector<TItem> ReadAll(TTdbSorter& sorter) {
    std::vector<TItem> items;
    TItem buffer(TTdbSorter::kMaxItemSize);
    for (int32_t size; (size = sorter.FromSort(buffer.data(), buffer.size())) >= 0;)
        items.emplace_back(buffer.begin(), buffer.begin() + size);
    return items;
}

// Byte-wise order, the first byte deciding.
inline bool BytesLess(std::span<const uint8_t> x, std::span<const uint8_t> y, uint16_t) {
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}
