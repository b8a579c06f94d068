/*
 * Encode narrows the text to bytes and writes lines through Character; DecodeLine reads one line
 * back through Value. The fill character given at construction stands for zero, and a blank also
 * reads as zero.
 */
#include "app/UUE.h"

#include <algorithm>

namespace {

std::string ToSingleBytes(std::u16string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (char16_t c : text)
        bytes.push_back(c > 255 ? '?' : static_cast<char>(c));
    return bytes;
}

}  // namespace

char TUUEncoder::Character(unsigned value) const {
    return value == 0 ? FFillChar : static_cast<char>(32 + value);
}

std::optional<unsigned> TUUEncoder::Value(char character) const {
    if (character == FFillChar || character == ' ')
        return 0u;
    // 33 to 95 are the characters for 1 to 63; any other character makes the whole line invalid.
    if (character >= 33 && character <= 95)
        return static_cast<unsigned>(character - 32);
    return std::nullopt;
}

std::string TUUEncoder::Encode(std::u16string_view text) const {
    const std::string bytes = ToSingleBytes(text);
    std::string encoded;
    std::size_t start = 0;
    // A do-while, so an empty text still yields one line: the count character for 0.
    do {
        // A 100-byte text gives lines of 63 and 37 bytes.
        const std::size_t count = std::min(kMaxLineBytes, bytes.size() - start);
        if (start > 0)
            encoded += "\r\n";
        encoded += Character(static_cast<unsigned>(count));
        for (std::size_t i = 0; i < count; i += 3) {
            auto byteAt = [&](std::size_t k) -> unsigned {
                // Bytes past this line's count read as 0, so a short group is filled with zero
                // bits and never with the next line's bytes.
                return i + k < count ? static_cast<unsigned char>(bytes[start + i + k]) : 0u;
            };
            const unsigned b0 = byteAt(0), b1 = byteAt(1), b2 = byteAt(2);
            encoded += Character(b0 >> 2);
            encoded += Character(((b0 & 0x03) << 4) | (b1 >> 4));
            encoded += Character(((b1 & 0x0F) << 2) | (b2 >> 6));
            encoded += Character(b2 & 0x3F);
        }
        start += count;
    } while (start < bytes.size());
    return encoded;
}

std::optional<std::string> TUUEncoder::DecodeLine(std::string_view line) const {
    if (line.empty())
        return std::nullopt;
    const std::optional<unsigned> count = Value(line[0]);
    // A count of 5 needs 1 + 4 * 2 = 9 characters; any other length fails.
    if (!count || line.size() != 1 + 4 * ((*count + 2) / 3))
        return std::nullopt;

    std::string bytes;
    for (std::size_t i = 1; i < line.size(); i += 4) {
        unsigned group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const std::optional<unsigned> value = Value(line[i + k]);
            if (!value)
                return std::nullopt;
            group = (group << 6) | *value;
        }
        bytes += static_cast<char>(group >> 16);
        bytes += static_cast<char>((group >> 8) & 0xFF);
        bytes += static_cast<char>(group & 0xFF);
    }
    // Whole groups yield 6 bytes for a count of 5; the resize drops the filler.
    bytes.resize(*count);
    return bytes;
}
