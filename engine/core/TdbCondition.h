// What an accessor needs of a filter condition. The condition is built by the
// expression layer and bound to one or more accessors; it reads their current
// records when it is evaluated.
#pragma once

#include "engine/storage/TdbIndexFile.h"

#include <cstdint>
#include <span>

class TTdbCondition {
public:
    virtual ~TTdbCondition() = default;
    // True when the current records satisfy the condition (false and unknown
    // do not). Raises ETdbEngine when it cannot be evaluated.
    virtual bool Evaluate() = 0;
    // The index of relation RltnIdx that best supports the condition, with the
    // key bounds filled in (a bound with record number 0 is not in force), or
    // a negative number when no index helps. The bounds hold a whole index item.
    virtual TTdbIndexNo FindBestIndexAndBounds(int16_t RltnIdx, std::span<uint8_t> LowerBound,
                                               std::span<uint8_t> UpperBound) = 0;
};
