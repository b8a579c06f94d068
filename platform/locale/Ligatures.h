// Expansion of ligatures into the letters they join: "æ" -> "ae", "ß" -> "ss",
// "ﬁ" -> "fi", "Ĳ" -> "IJ". Every other character stays as it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::locale {

// The letters a ligature stands for, or empty when c is no ligature.
std::u16string_view LigatureLetters(char16_t c);

std::u16string ExpandLigatures(std::u16string_view text);

// The length of ExpandLigatures(text), without building it.
size_t ExpandedLigatureLength(std::u16string_view text);

} // namespace platform::locale
