/*
 * Converts integers, doubles and GUIDs to and from UTF-16 text. Each parser returns nullopt for
 * bad text, and each formatter builds ASCII that AsciiToUtf16 widens. Parsers trim only spaces and
 * check the text character by character before building a value. Floats go through std::from_chars
 * and std::to_chars, so the decimal point never depends on the process locale.
 */
#include "engine/expr/TdbDataText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Once the value reaches 2^100, later digits are still checked but no longer added. A long digit
// string therefore cannot overflow __int128, and the result stays far outside any 64-bit range.
constexpr __int128 kSaturated = static_cast<__int128>(1) << 100;

// Only U+0020 is trimmed, so tabs or line breaks around a number make parsing fail.
std::u16string_view TrimBlanks(std::u16string_view text) {
    while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
    return text;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

// Whether text is [+-]digits[.digits][(e|E)[+-]digits] with a digit in the
// mantissa.
bool IsDecimalNumber(std::u16string_view text) {
    size_t pos = 0;
    if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) ++pos;
    int mantissaDigits = 0;
    while (pos < text.size() && IsDigit(text[pos])) ++pos, ++mantissaDigits;
    if (pos < text.size() && text[pos] == u'.') {
        ++pos;
        while (pos < text.size() && IsDigit(text[pos])) ++pos, ++mantissaDigits;
    }
    // "." and "-." fail here for lack of digits, while "5." and ".5" pass.
    if (mantissaDigits == 0) return false;
    if (pos < text.size() && (text[pos] == u'e' || text[pos] == u'E')) {
        ++pos;
        if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) ++pos;
        int exponentDigits = 0;
        while (pos < text.size() && IsDigit(text[pos])) ++pos, ++exponentDigits;
        if (exponentDigits == 0) return false;
    }
    // Any character left after the number, such as "1x", rejects the text.
    return pos == text.size();
}

} // namespace

std::u16string AsciiToUtf16(std::string_view text) {
    // Each byte becomes one code unit, which is meant for ASCII text.
    return std::u16string(text.begin(), text.end());
}

std::optional<__int128> ParseIntegerText(std::u16string_view text) {
    text = TrimBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text.remove_prefix(1);
    }
    // Blank text or a lone sign gives nullopt.
    if (text.empty()) return std::nullopt;
    __int128 value = 0;
    for (char16_t c : text) {
        if (!IsDigit(c)) return std::nullopt;
        // For "123" the value runs 1, 12, 123.
        if (value < kSaturated) value = value * 10 + (c - u'0');
    }
    // "-0" yields 0.
    return negative ? -value : value;
}

std::u16string IntegerText(__int128 number) {
    const bool negative = number < 0;
    // Negating in unsigned arithmetic keeps the most negative __int128 valid, since its magnitude
    // 2^127 fits.
    unsigned __int128 magnitude =
        negative ? -static_cast<unsigned __int128>(number) : static_cast<unsigned __int128>(number);
    std::u16string digits;
    // The do-while makes 0 print as "0" rather than empty.
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    return negative ? u"-" + digits : digits;
}

std::optional<double> ParseFloatText(std::u16string_view text) {
    text = TrimBlanks(text);
    if (!IsDecimalNumber(text)) return std::nullopt;
    std::string ascii(text.begin(), text.end());
    const char* first = ascii.c_str();
    // std::from_chars rejects a leading '+', which IsDecimalNumber allowed, so it is skipped here.
    if (*first == '+') ++first;
    double value = 0;
    const auto [end, error] = std::from_chars(first, ascii.c_str() + ascii.size(), value);
    // Numbers beyond the double range make from_chars report an error, giving nullopt.
    if (error != std::errc() || end != ascii.c_str() + ascii.size()) return std::nullopt;
    return value;
}

std::u16string FloatText(double number) {
    if (std::isnan(number)) return u"NAN";
    if (std::isinf(number)) return number < 0 ? u"-INF" : u"INF";
    // Both +0 and -0 print as "0", so no "-0" appears.
    if (number == 0) return u"0";
    // Engine texts use "." whatever the process locale, so no printf here.
    char buffer[40];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::general, 15);
    std::string text(buffer, result.ptr);
    for (char& c : text)
        if (c == 'e') c = 'E';
    // "1.5E-07" becomes "1.5E-7" and "1E+15" becomes "1E15".
    const size_t e = text.find('E');
    if (e != std::string::npos) {
        std::string exponent = text.substr(e + 1);
        const bool negative = exponent[0] == '-';
        // Drops the sign and leading zeros, so "+15" becomes "15" and "-07" becomes "7". The sign
        // was saved above.
        exponent.erase(0, exponent.find_first_not_of("+-0"));
        text = text.substr(0, e + 1) + (negative ? "-" : "") + exponent;
    }
    return AsciiToUtf16(text);
}

std::u16string GuidText(const TTdbGuid& guid) {
    char text[40];
    // D1, D2 and D3 print as 8, 4 and 4 uppercase hex digits, then the eight D4 bytes follow in
    // order.
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  guid.D1, guid.D2, guid.D3, guid.D4[0], guid.D4[1], guid.D4[2], guid.D4[3],
                  guid.D4[4], guid.D4[5], guid.D4[6], guid.D4[7]);
    return AsciiToUtf16(text);
}

std::optional<TTdbGuid> ParseGuidText(std::u16string_view text) {
    static constexpr std::u16string_view kPattern = u"{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
    // The text must be exactly 38 characters; no blanks are trimmed and braces are required.
    if (text.size() != kPattern.size()) return std::nullopt;
    uint8_t bytes[16];
    int nibbles = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (kPattern[i] != u'X') {
            if (text[i] != kPattern[i]) return std::nullopt;
            continue;
        }
        const int digit = HexDigit(text[i]);
        if (digit < 0) return std::nullopt;
        uint8_t& byte = bytes[nibbles / 2];
        // An even nibble sets the high half, overwriting the byte, and an odd nibble ORs in the
        // low half. "A3" gives 0xA0, then 0xA3.
        byte = static_cast<uint8_t>(nibbles % 2 == 0 ? digit << 4 : byte | digit);
        ++nibbles;
    }
    TTdbGuid guid;
    // The first three groups are read most significant first, so "{01020304-" gives D1 =
    // 0x01020304.
    guid.D1 = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
              bytes[3];
    guid.D2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
    guid.D3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i) guid.D4[i] = bytes[8 + i];
    return guid;
}
