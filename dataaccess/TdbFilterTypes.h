// The settings of a dataset's filter: how strings compare and how the engine
// evaluates the condition.
#pragma once

#include <cstdint>

namespace TdbDataSet {

// String comparison options of a filter (a set of these bits).
enum TFilterOption : unsigned {
    foCaseInsensitive = 1u << 0,   // letter case is ignored
    foNoPartialCompare = 1u << 1,  // "*" and "?" in a value are plain characters
};
using TFilterOptions = unsigned;

// How the engine evaluates the condition: tfeDefault, tfeAuto and tfeStatic
// make a sorted list of the matching records once (counts are exact);
// tfeIncremental tests each record the cursor reaches.
enum TTdbFilterMethod { tfeDefault, tfeAuto, tfeStatic, tfeIncremental };

}  // namespace TdbDataSet
