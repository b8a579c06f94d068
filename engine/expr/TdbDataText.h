// Text forms of numbers and GUIDs. Numbers use "." as the decimal separator.
#pragma once

#include "engine/expr/TdbData.h"

#include <optional>
#include <string>
#include <string_view>

// A decimal integer with an optional sign, blanks around it allowed. A value
// too large for 64 bits saturates far outside every integer range.
std::optional<__int128> ParseIntegerText(std::u16string_view text);
std::u16string IntegerText(__int128 number);

// A decimal number with optional fraction and exponent, blanks around it
// allowed; nothing for other text and for numbers beyond the double range.
std::optional<double> ParseFloatText(std::u16string_view text);
// The general format with 15 significant digits: "0.1", "1234.5", "1E15",
// "1.5E-7".
std::u16string FloatText(double number);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"; reading accepts either case.
std::u16string GuidText(const TTdbGuid& guid);
std::optional<TTdbGuid> ParseGuidText(std::u16string_view text);

std::u16string AsciiToUtf16(std::string_view text);
