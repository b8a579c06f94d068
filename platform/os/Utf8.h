// UTF-8 decoding shared by path handling and the engine's text conversion.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform::os {

// Decodes the UTF-8 sequence that starts at text[i]. On success stores its
// code point, moves i past it and returns true. A byte that starts no valid
// sequence (bad lead byte, cut short, overlong, a surrogate, beyond U+10FFFF)
// returns false and leaves i where it was.
bool DecodeUtf8(std::string_view text, size_t& i, char32_t& codePoint);

} // namespace platform::os
