/*
 * Implements the bounded little-endian reader and the appending writer, plus conversion between
 * 16-bit text and the default 8-bit code page. Every read passes through Need before touching the
 * source and then advances FPosition by exactly the bytes taken. The writer only appends to
 * FBytes, so the order of calls is the byte order of the header.
 */
#include "engine/storage/TdbTableHeaderBytes.h"

#include "engine/core/TdbError.h"
#include "platform/locale/CodePages.h"

void RaiseCorruptHeader() {
    throw ETdbEngine(kTdbErrCorruptHeader, TTdbMsgArgs{});
}

std::u16string AnsiToText(std::string_view ansi) {
    return platform::locale::AnsiToUtf16(ansi, platform::locale::kDefaultAnsiCodePage);
}

std::string TextToAnsi(std::u16string_view text) {
    return platform::locale::Utf16ToAnsi(text, platform::locale::kDefaultAnsiCodePage);
}

// Accepts a text only if its 8-bit form fits maxBytes and converts back unchanged, so a character
// missing from the code page raises instead of being stored altered.
std::string AnsiName(std::u16string_view text, size_t maxBytes) {
    std::string bytes = TextToAnsi(text);
    if (bytes.size() > maxBytes || AnsiToText(bytes) != text)
        throw ETdbEngine(kTdbErrInvalidIdentifier, std::u16string(text));
    return bytes;
}

// --- reader ------------------------------------------------------------------

TTdbHeaderReader::TTdbHeaderReader(TTdbHeaderSource& source, int64_t position)
    : FSource(source), FPosition(position), FSize(source.Size()) {}

// Compares count with the room left instead of adding it to FPosition, so a huge count cannot
// overflow the sum; negative counts and positions outside the source are refused as well.
void TTdbHeaderReader::Need(int64_t count) const {
    if (count < 0 || FPosition < 0 || FPosition > FSize || count > FSize - FPosition)
        RaiseCorruptHeader();
}

void TTdbHeaderReader::Seek(int64_t position) {
    if (position < 0 || position > FSize) RaiseCorruptHeader();
    FPosition = position;
}

void TTdbHeaderReader::Skip(int64_t count) {
    Need(count);
    FPosition += count;
}

void TTdbHeaderReader::Bytes(uint8_t* data, size_t count) {
    Need(static_cast<int64_t>(count));
    // A zero count still passes the bounds check but reads nothing from the source.
    if (count > 0) FSource.Read(FPosition, data, count);
    FPosition += static_cast<int64_t>(count);
}

std::vector<uint8_t> TTdbHeaderReader::Bytes(size_t count) {
    Need(static_cast<int64_t>(count));
    std::vector<uint8_t> data(count);
    Bytes(data.data(), count);
    return data;
}

uint8_t TTdbHeaderReader::U8() {
    uint8_t value;
    Bytes(&value, 1);
    return value;
}

uint16_t TTdbHeaderReader::U16() {
    uint8_t b[2];
    Bytes(b, 2);
    // Little-endian: bytes 0x34, 0x12 give 0x1234.
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t TTdbHeaderReader::U32() {
    uint8_t b[4];
    Bytes(b, 4);
    return uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
}

std::u16string TTdbHeaderReader::Wide16() {
    const uint16_t length = U16();
    // The length counts 16-bit units, so the field takes 2 + 2 * length bytes.
    const std::vector<uint8_t> bytes = Bytes(size_t{length} * 2);
    std::u16string text(length, u'\0');
    for (size_t i = 0; i < length; ++i)
        text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return text;
}

std::u16string TTdbHeaderReader::WidePadded(size_t n) {
    std::u16string text = Wide16();
    if (text.size() > n) RaiseCorruptHeader();
    // The unused units are skipped, so the reader ends after the whole n-unit field whatever the
    // text length.
    Skip(static_cast<int64_t>(2 * (n - text.size())));
    return text;
}

std::string TTdbHeaderReader::Ansi16() {
    const uint16_t length = U16();
    const std::vector<uint8_t> bytes = Bytes(length);
    return std::string(bytes.begin(), bytes.end());
}

std::string TTdbHeaderReader::Short(size_t n) {
    const uint8_t length = U8();
    if (length > n) RaiseCorruptHeader();
    // All n bytes are consumed even when the text is shorter, keeping the fields after it in
    // place.
    const std::vector<uint8_t> bytes = Bytes(n);
    return std::string(bytes.begin(), bytes.begin() + length);
}

// --- writer ------------------------------------------------------------------

void TTdbHeaderWriter::U16(uint16_t value) {
    FBytes.push_back(static_cast<uint8_t>(value));
    FBytes.push_back(static_cast<uint8_t>(value >> 8));
}

void TTdbHeaderWriter::U32(uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        FBytes.push_back(static_cast<uint8_t>(value >> shift));
}

void TTdbHeaderWriter::Wide16(std::u16string_view text) {
    if (text.size() > 0xFFFF)
        throw ETdbEngine(kTdbErrNotSupported, u"texts longer than 65535 characters");
    U16(static_cast<uint16_t>(text.size()));
    for (char16_t c : text) U16(c);
}

void TTdbHeaderWriter::WidePadded(std::u16string_view text, size_t n) {
    Wide16(text);
    // min keeps the padding count from wrapping when the text is longer than n; such a text is
    // written whole, with no padding.
    Zeros(2 * (n - std::min(n, text.size())));
}

void TTdbHeaderWriter::Ansi16(std::string_view bytes) {
    if (bytes.size() > 0xFFFF)
        throw ETdbEngine(kTdbErrNotSupported, u"texts longer than 65535 characters");
    U16(static_cast<uint16_t>(bytes.size()));
    Append(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void TTdbHeaderWriter::Short(std::string_view bytes, size_t n) {
    // Texts longer than n are cut to n bytes, so the field takes 1 + n bytes in every case.
    const size_t length = std::min(bytes.size(), n);
    U8(static_cast<uint8_t>(length));
    Append(reinterpret_cast<const uint8_t*>(bytes.data()), length);
    Zeros(n - length);
}
