/*
 * Reads and writes fixed-size numbers, GUIDs, Real48 values and counted or zero-ended strings at a
 * byte offset in a caller's span. Every accessor goes through At, which calls Need to check the
 * whole range before handing out a pointer, so a failed access raises before any byte is read or
 * changed. Byte order and the 16/32/64-bit and double codecs are left to the tdbdata helpers.
 * String writers first cut the value with Limit and the kind's own maximum, then write the
 * characters and the length or terminator.
 */
#include "engine/storage/dwMemory.h"

#include "engine/expr/TdbDataBytes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

constexpr int kReal48Bias = 129;
// The 40 bits in bytes 1 to 5 hold these 39 fraction bits below the sign bit.
constexpr int kReal48FractionBits = 39;

// Raises when [Offset, Offset + Count) is not inside a buffer of Size bytes.
void Need(size_t Size, size_t Offset, size_t Count) {
    // Offset + Count is never formed, so it cannot wrap; Offset is checked first so that Size -
    // Offset cannot wrap either. With Size 10, Offset 8 and Count 3: 3 > 2 raises, while Count 0
    // at Offset 10 passes.
    if (Offset > Size || Count > Size - Offset)
        throw std::out_of_range("byte access beyond the end of a buffer");
}

const uint8_t* At(std::span<const uint8_t> Buffer, size_t Offset, size_t Count) {
    Need(Buffer.size(), Offset, Count);
    return Buffer.data() + Offset;
}

uint8_t* At(std::span<uint8_t> Buffer, size_t Offset, size_t Count) {
    Need(Buffer.size(), Offset, Count);
    return Buffer.data() + Offset;
}

// A negative MaxLength selects Default. Length 300 with MaxLength -1 and Default 255 gives 255;
// with MaxLength 20 it gives 20.
size_t Limit(size_t Length, int32_t MaxLength, size_t Default) {
    return std::min(Length, MaxLength < 0 ? Default : static_cast<size_t>(MaxLength));
}

}  // namespace

int8_t TdwMemory::ReadInt8(std::span<const uint8_t> Buffer, size_t Offset) {
    return static_cast<int8_t>(*At(Buffer, Offset, 1));
}

uint8_t TdwMemory::ReadUInt8(std::span<const uint8_t> Buffer, size_t Offset) {
    return *At(Buffer, Offset, 1);
}

int16_t TdwMemory::ReadInt16(std::span<const uint8_t> Buffer, size_t Offset) {
    return static_cast<int16_t>(tdbdata::ReadSigned(At(Buffer, Offset, 2), 2));
}

int32_t TdwMemory::ReadInt32(std::span<const uint8_t> Buffer, size_t Offset) {
    return tdbdata::ReadInt32(At(Buffer, Offset, 4));
}

int64_t TdwMemory::ReadInt64(std::span<const uint8_t> Buffer, size_t Offset) {
    return tdbdata::ReadSigned(At(Buffer, Offset, 8), 8);
}

double TdwMemory::ReadDouble(std::span<const uint8_t> Buffer, size_t Offset) {
    return tdbdata::ReadDouble(At(Buffer, Offset, 8));
}

TTdbGuid TdwMemory::ReadGuid(std::span<const uint8_t> Buffer, size_t Offset) {
    const uint8_t* p = At(Buffer, Offset, 16);
    TTdbGuid guid;
    guid.D1 = tdbdata::ReadUInt32(p);
    guid.D2 = tdbdata::ReadUInt16(p + 4);
    guid.D3 = tdbdata::ReadUInt16(p + 6);
    std::memcpy(guid.D4.data(), p + 8, 8);
    return guid;
}

double TdwMemory::ReadReal48(std::span<const uint8_t> Buffer, size_t Offset) {
    const uint8_t* p = At(Buffer, Offset, 6);
    // An exponent byte of 0 means zero whatever the other five bytes hold.
    if (p[0] == 0) return 0.0;
    // The mask drops bit 39, the sign, leaving the fraction.
    const uint64_t fraction = tdbdata::ReadUnsigned(p + 1, 5) & ((uint64_t{1} << 39) - 1);
    const double mantissa = 1.0 + std::ldexp(static_cast<double>(fraction), -kReal48FractionBits);
    const double value = std::ldexp(mantissa, p[0] - kReal48Bias);
    return (p[5] & 0x80) != 0 ? -value : value;
}

std::string TdwMemory::ReadBPAnsiString(std::span<const uint8_t> Buffer, size_t Offset) {
    const size_t length = ReadUInt8(Buffer, Offset);
    return std::string(reinterpret_cast<const char*>(At(Buffer, Offset + 1, length)), length);
}

std::string TdwMemory::ReadWPAnsiString(std::span<const uint8_t> Buffer, size_t Offset) {
    // The cast back to uint16_t lets lengths 32768 to 65535, stored as negative 16-bit values,
    // come back whole: stored -25536 reads as 40000.
    const size_t length = static_cast<uint16_t>(ReadInt16(Buffer, Offset));
    return std::string(reinterpret_cast<const char*>(At(Buffer, Offset + 2, length)), length);
}

std::string TdwMemory::ReadZTAnsiString(std::span<const uint8_t> Buffer, size_t Offset) {
    // A Count of 0 only checks that Offset is not past the end; Offset equal to the size gives an
    // empty string.
    const uint8_t* start = At(Buffer, Offset, 0);
    const uint8_t* end = Buffer.data() + Buffer.size();
    return std::string(reinterpret_cast<const char*>(start),
                       reinterpret_cast<const char*>(std::find(start, end, uint8_t{0})));
}

std::u16string TdwMemory::ReadWPWideString(std::span<const uint8_t> Buffer, size_t Offset) {
    const size_t length = static_cast<uint16_t>(ReadInt16(Buffer, Offset));
    const uint8_t* chars = At(Buffer, Offset + 2, 2 * length);
    std::u16string text(length, u'\0');
    for (size_t i = 0; i < length; ++i) text[i] = tdbdata::ReadUInt16(chars + 2 * i);
    return text;
}

std::u16string TdwMemory::ReadZTWideString(std::span<const uint8_t> Buffer, size_t Offset) {
    At(Buffer, Offset, 0);
    std::u16string text;
    // Steps over whole 16-bit units, so a last odd byte is never read.
    for (size_t at = Offset; at + 2 <= Buffer.size(); at += 2) {
        const char16_t c = tdbdata::ReadUInt16(Buffer.data() + at);
        if (c == 0) break;
        text.push_back(c);
    }
    return text;
}

void TdwMemory::WriteInt8(std::span<uint8_t> Buffer, size_t Offset, int8_t Value) {
    *At(Buffer, Offset, 1) = static_cast<uint8_t>(Value);
}

void TdwMemory::WriteUInt8(std::span<uint8_t> Buffer, size_t Offset, uint8_t Value) {
    *At(Buffer, Offset, 1) = Value;
}

void TdwMemory::WriteInt16(std::span<uint8_t> Buffer, size_t Offset, int16_t Value) {
    tdbdata::WriteUInt16(At(Buffer, Offset, 2), static_cast<uint16_t>(Value));
}

void TdwMemory::WriteInt32(std::span<uint8_t> Buffer, size_t Offset, int32_t Value) {
    tdbdata::WriteUInt32(At(Buffer, Offset, 4), static_cast<uint32_t>(Value));
}

void TdwMemory::WriteInt64(std::span<uint8_t> Buffer, size_t Offset, int64_t Value) {
    tdbdata::WriteUnsigned(At(Buffer, Offset, 8), 8, static_cast<uint64_t>(Value));
}

void TdwMemory::WriteDouble(std::span<uint8_t> Buffer, size_t Offset, double Value) {
    tdbdata::WriteDouble(At(Buffer, Offset, 8), Value);
}

void TdwMemory::WriteGuid(std::span<uint8_t> Buffer, size_t Offset, const TTdbGuid& Value) {
    uint8_t* p = At(Buffer, Offset, 16);
    tdbdata::WriteUInt32(p, Value.D1);
    tdbdata::WriteUInt16(p + 4, Value.D2);
    tdbdata::WriteUInt16(p + 6, Value.D3);
    std::memcpy(p + 8, Value.D4.data(), 8);
}

void TdwMemory::WriteReal48(std::span<uint8_t> Buffer, size_t Offset, double Value) {
    uint8_t* p = At(Buffer, Offset, 6);
    if (!std::isfinite(Value)) throw std::out_of_range("value beyond the Real48 range");
    int exponent = 0;
    // Value = m * 2^exponent with 0.5 <= |m| < 1, that is 1.f * 2^(exponent - 1).
    const double m = std::frexp(std::fabs(Value), &exponent);
    // frexp gives m in [0.5, 1), so 2m - 1 is the fraction below the implicit 1. For 3.0, m = 0.75
    // and exponent 2, so the fraction is 0.5 * 2^39 = 2^38 and the byte is 2 - 1 + 129 = 130.
    auto fraction = static_cast<uint64_t>(std::llround(std::ldexp(2 * m - 1, kReal48FractionBits)));
    int stored = exponent - 1 + kReal48Bias;
    // When m is just under 1, rounding can give exactly 2^39; the mantissa then becomes 1.0 with
    // the exponent one higher.
    if (fraction >> kReal48FractionBits) {  // rounded up to the next power of 2
        fraction = 0;
        ++stored;
    }
    // An exponent byte below 1 cannot be stored, so such tiny values, like 0.0, become six zero
    // bytes.
    if (Value == 0.0 || stored < 1) {
        std::memset(p, 0, 6);
        return;
    }
    if (stored > 255) throw std::out_of_range("value beyond the Real48 range");
    p[0] = static_cast<uint8_t>(stored);
    tdbdata::WriteUnsigned(p + 1, 5, fraction);
    // The fraction is below 2^39, so bit 39, the top bit of byte 5, is still clear before the sign
    // is set.
    if (Value < 0) p[5] |= 0x80;
}

void TdwMemory::WriteBPAnsiString(std::span<uint8_t> Buffer, size_t Offset,
                                  std::string_view Value, int32_t MaxLength) {
    const size_t length = std::min<size_t>(Limit(Value.size(), MaxLength, 255), 255);
    // The character range is checked first; if it raises, nothing is written, length byte
    // included.
    std::copy_n(Value.data(), length, At(Buffer, Offset + 1, length));
    WriteUInt8(Buffer, Offset, static_cast<uint8_t>(length));
}

void TdwMemory::WriteWPAnsiString(std::span<uint8_t> Buffer, size_t Offset,
                                  std::string_view Value, int32_t MaxLength) {
    // Lengths above 32767 wrap to negative int16_t values, but the bytes written are the same as
    // the unsigned length.
    const size_t length = std::min<size_t>(Limit(Value.size(), MaxLength, 65535), 65535);
    std::copy_n(Value.data(), length, At(Buffer, Offset + 2, length));
    WriteInt16(Buffer, Offset, static_cast<int16_t>(length));
}

void TdwMemory::WriteZTAnsiString(std::span<uint8_t> Buffer, size_t Offset,
                                  std::string_view Value, int32_t MaxLength) {
    const size_t length = Limit(Value.size(), MaxLength, Value.size());
    // The range includes one byte more for the terminator.
    uint8_t* p = At(Buffer, Offset, length + 1);
    std::copy_n(Value.data(), length, p);
    p[length] = 0;
}

void TdwMemory::WriteWPWideString(std::span<uint8_t> Buffer, size_t Offset,
                                  std::u16string_view Value, int32_t MaxLength) {
    const size_t length = std::min<size_t>(Limit(Value.size(), MaxLength, 65535), 65535);
    uint8_t* chars = At(Buffer, Offset + 2, 2 * length);
    for (size_t i = 0; i < length; ++i) tdbdata::WriteUInt16(chars + 2 * i, Value[i]);
    WriteInt16(Buffer, Offset, static_cast<int16_t>(length));
}

void TdwMemory::WriteZTWideString(std::span<uint8_t> Buffer, size_t Offset,
                                  std::u16string_view Value, int32_t MaxLength) {
    const size_t length = Limit(Value.size(), MaxLength, Value.size());
    // Two bytes per character plus two for the 0 unit.
    uint8_t* chars = At(Buffer, Offset, 2 * length + 2);
    for (size_t i = 0; i < length; ++i) tdbdata::WriteUInt16(chars + 2 * i, Value[i]);
    tdbdata::WriteUInt16(chars + 2 * length, 0);
}

void TdwMemory::Copy(std::span<uint8_t> Dest, size_t DestOffset, std::span<const uint8_t> Source,
                     size_t SourceOffset, size_t Count) {
    // Both ranges are checked before memmove, which also handles overlapping ranges within one
    // buffer.
    std::memmove(At(Dest, DestOffset, Count), At(Source, SourceOffset, Count), Count);
}

void TdwMemory::Fill(std::span<uint8_t> Buffer, size_t Offset, size_t Count, uint8_t Value) {
    std::memset(At(Buffer, Offset, Count), Value, Count);
}
