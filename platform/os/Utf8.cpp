/*
 * Decodes one UTF-8 sequence per call for callers that walk a string with their own index,
 * rejecting overlong forms, surrogates and values past U+10FFFF.
 */
#include "platform/os/Utf8.h"

#include <cstdint>

namespace platform::os {

bool DecodeUtf8(std::string_view text, size_t& i, char32_t& codePoint) {
    static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    const auto lead = static_cast<uint8_t>(text[i]);
    const int extra = lead < 0x80           ? 0
                      : (lead >> 5) == 0x6  ? 1
                      : (lead >> 4) == 0xE  ? 2
                      : (lead >> 3) == 0x1E ? 3
                                            : -1;
    if (extra < 0 || i + extra >= text.size()) return false;
    // The lead's payload bits: mask 0x1F, 0x0F or 0x07 for 1 to 3 continuation bytes. For C3 A9
    // this gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        const auto c = static_cast<uint8_t>(text[i + k]);
        if ((c & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    codePoint = cp;
    i += extra + 1;
    return true;
}

} // namespace platform::os
