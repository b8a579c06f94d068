// Upper and lower case of UTF-16 text under a locale. Each character maps to
// one character, so the text keeps its length ("ß" stays "ß"); Turkish and
// Azeri map i and ı to İ and I and back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::locale {

// Both raise UnsupportedLocaleError for a locale id the system does not know.
std::u16string ToUpper(uint32_t localeId, std::u16string_view text);
std::u16string ToLower(uint32_t localeId, std::u16string_view text);

} // namespace platform::locale
