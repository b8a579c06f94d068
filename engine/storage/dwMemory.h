// Byte helpers over buffers: little-endian numbers and the string forms of
// records and headers, read and written at a byte offset.
//
//   BP string  1 length byte, then the bytes
//   WP string  16-bit length, then the bytes (ANSI) or UTF-16LE units (wide)
//   ZT string  the characters, then a 0 character
//   Real48     6 bytes: exponent byte (bias 129, 0 = zero), 39 mantissa bits
//              with an implicit leading 1, the sign in the top bit of byte 5
//
// Every access is checked against the buffer: a read or write that would
// leave it raises std::out_of_range, so a length read from a damaged record
// never leads outside its buffer. Writers of strings cut a value longer than
// the maximum length. Class methods only; no state.
#pragma once

#include "engine/expr/TdbData.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

class TdwMemory {
public:
    static int8_t ReadInt8(std::span<const uint8_t> Buffer, size_t Offset);
    static uint8_t ReadUInt8(std::span<const uint8_t> Buffer, size_t Offset);
    static int16_t ReadInt16(std::span<const uint8_t> Buffer, size_t Offset);
    static int32_t ReadInt32(std::span<const uint8_t> Buffer, size_t Offset);
    static int64_t ReadInt64(std::span<const uint8_t> Buffer, size_t Offset);
    static double ReadDouble(std::span<const uint8_t> Buffer, size_t Offset);
    static TTdbGuid ReadGuid(std::span<const uint8_t> Buffer, size_t Offset);
    static double ReadReal48(std::span<const uint8_t> Buffer, size_t Offset);
    static std::string ReadBPAnsiString(std::span<const uint8_t> Buffer, size_t Offset);
    static std::string ReadWPAnsiString(std::span<const uint8_t> Buffer, size_t Offset);
    // Up to the first 0 byte; the whole rest of the buffer when it has none.
    static std::string ReadZTAnsiString(std::span<const uint8_t> Buffer, size_t Offset);
    static std::u16string ReadWPWideString(std::span<const uint8_t> Buffer, size_t Offset);
    static std::u16string ReadZTWideString(std::span<const uint8_t> Buffer, size_t Offset);

    static void WriteInt8(std::span<uint8_t> Buffer, size_t Offset, int8_t Value);
    static void WriteUInt8(std::span<uint8_t> Buffer, size_t Offset, uint8_t Value);
    static void WriteInt16(std::span<uint8_t> Buffer, size_t Offset, int16_t Value);
    static void WriteInt32(std::span<uint8_t> Buffer, size_t Offset, int32_t Value);
    static void WriteInt64(std::span<uint8_t> Buffer, size_t Offset, int64_t Value);
    static void WriteDouble(std::span<uint8_t> Buffer, size_t Offset, double Value);
    static void WriteGuid(std::span<uint8_t> Buffer, size_t Offset, const TTdbGuid& Value);
    // Raises std::out_of_range for a value beyond the Real48 range (NaN and
    // infinities included); values too small for it are written as 0.
    static void WriteReal48(std::span<uint8_t> Buffer, size_t Offset, double Value);
    // MaxLength < 0: 255.
    static void WriteBPAnsiString(std::span<uint8_t> Buffer, size_t Offset, std::string_view Value,
                                  int32_t MaxLength);
    // MaxLength < 0: 65535.
    static void WriteWPAnsiString(std::span<uint8_t> Buffer, size_t Offset, std::string_view Value,
                                  int32_t MaxLength);
    // MaxLength < 0: no limit but the buffer.
    static void WriteZTAnsiString(std::span<uint8_t> Buffer, size_t Offset, std::string_view Value,
                                  int32_t MaxLength);
    // MaxLength < 0: 65535.
    static void WriteWPWideString(std::span<uint8_t> Buffer, size_t Offset,
                                  std::u16string_view Value, int32_t MaxLength);
    // MaxLength < 0: no limit but the buffer.
    static void WriteZTWideString(std::span<uint8_t> Buffer, size_t Offset,
                                  std::u16string_view Value, int32_t MaxLength);

    // Count bytes from Source at SourceOffset to Dest at DestOffset; the two
    // may overlap.
    static void Copy(std::span<uint8_t> Dest, size_t DestOffset, std::span<const uint8_t> Source,
                     size_t SourceOffset, size_t Count);
    static void Fill(std::span<uint8_t> Buffer, size_t Offset, size_t Count, uint8_t Value);
};
