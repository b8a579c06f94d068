// UTF-16 text as the little-endian bytes a wide memo is stored and handed
// across in, and back (an odd last byte is dropped).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline std::string TdbWideBytes(std::u16string_view Text) {
    std::string bytes(Text.size() * 2, '\0');
    for (size_t i = 0; i < Text.size(); ++i) {
        bytes[2 * i] = static_cast<char>(Text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(Text[i] >> 8);
    }
    return bytes;
}

inline std::u16string TdbWideText(std::string_view Bytes) {
    std::u16string text(Bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(static_cast<uint8_t>(Bytes[2 * i]) |
                                        static_cast<uint8_t>(Bytes[2 * i + 1]) << 8);
    return text;
}
