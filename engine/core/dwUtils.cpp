/*
 * Builds the exception's UTF-8 message once, at construction, and converts text between UTF-16 and
 * UTF-8. Bad input becomes U+FFFD instead of raising an error. Utf16ToUtf8 pairs surrogates itself
 * and encodes each code point with AppendUtf8. Utf8ToUtf16 decodes ASCII and the two-byte forms
 * inline and hands every other sequence to the platform decoder.
 */
#include "engine/core/dwUtils.h"

#include "platform/os/Utf8.h"

#include <cstdint>

// what() returns a pointer into FMessageUtf8, so that pointer lives as long as the exception.
Exception::Exception(std::u16string message)
    : FMessage(std::move(message)), FMessageUtf8(Utf16ToUtf8(FMessage)) {}

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Encodes one code point in 1 to 4 bytes: U+00E9 gives 0xC3 0xA9. The only caller passes at most
// U+10FFFF and never a surrogate.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    // The reserve suits all-ASCII text. Longer output grows the string.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate followed by a low one combines: D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    // At most one UTF-16 unit per byte: written in place, cut to size at the end.
    std::u16string out(text.size(), u'\0');
    char16_t* to = out.data();
    const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* p = begin;
    const unsigned char* const end = begin + text.size();
    while (p < end) {
        const unsigned char c = *p;
        // ASCII and the two-byte forms (every Latin letter), most of any text,
        // are decoded here; the rest, and anything malformed, by DecodeUtf8.
        if (c < 0x80) {
            *to++ = c;
            ++p;
            continue;
        }
        // The 0xC2 lower bound rejects overlong encodings of ASCII. C3 A9 gives (3 << 6) | 0x29 =
        // 0xE9.
        if (c >= 0xC2 && c <= 0xDF && p + 1 < end && (p[1] & 0xC0) == 0x80) {
            *to++ = static_cast<char16_t>(((c & 0x1F) << 6) | (p[1] & 0x3F));
            p += 2;
            continue;
        }
        // The next position is taken from i. On failure one byte is skipped and one U+FFFD
        // written, so n bad bytes give at most n replacements.
        size_t i = static_cast<size_t>(p - begin);
        char32_t cp;
        if (!platform::os::DecodeUtf8(text, i, cp)) {
            cp = kReplacement;
            ++i;
        }
        p = begin + i;
        // A code point from U+10000 up needs two UTF-16 units.
        if (cp >= 0x10000) {
            // A surrogate pair: four bytes gave it, so it fits.
            *to++ = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            *to++ = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            *to++ = static_cast<char16_t>(cp);
        }
    }
    // Cuts off the part of the buffer that was sized for the worst case but not written.
    out.resize(static_cast<size_t>(to - out.data()));
    return out;
}
