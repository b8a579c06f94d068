// Values given to the key searches, ranges and Locate of a table dataset, and
// what Lookup answers: null, text, a whole number, a floating-point number
// (also a date-time: days from 30 December 1899 with the time as the
// fraction) or a truth value. A value is put into a field as any assignment
// to that field is, so a text given for a number column is converted there.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

using TKeyValue = std::variant<std::monostate, std::u16string, int64_t, double, bool>;
using TKeyValues = std::vector<TKeyValue>;

inline bool IsNullValue(const TKeyValue& value) { return std::holds_alternative<std::monostate>(value); }

// Options of Locate and Lookup.
enum TLocateOption : unsigned { loCaseInsensitive = 1u << 0, loPartialKey = 1u << 1 };
using TLocateOptions = unsigned;

// Which key buffer the key-editing state writes into.
enum TKeyIndex { kiLookup = 0, kiRangeStart = 1, kiRangeEnd = 2 };
