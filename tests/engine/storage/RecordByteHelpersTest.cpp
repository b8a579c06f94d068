// The byte helpers of records: little-endian numbers, Real48, the string
// forms with their length limits, and accesses that would leave the buffer.
#include "engine/storage/dwMemory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <vector>

namespace {

// Renders the first count bytes as two-digit uppercase hex separated by single spaces, the form
// the expected strings below use. count must not exceed bytes.size(), because bytes[i] is read
// without a check.
std::string Hex(const std::vector<uint8_t>& bytes, size_t count) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        if (i) text += ' ';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

}  // namespace

TEST(RecordByteHelpers, NumbersAreLittleEndianAtTheirOffset) {
    struct Case {
        const char* What;
        std::function<void(std::span<uint8_t>)> Write;
        std::function<bool(std::span<const uint8_t>)> ReadsBack;
        const char* Bytes;  // from offset 1 on
    };
    TTdbGuid guid{0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};
    // Every write starts at offset 1, so the byte before it shows any write that reaches
    // backwards. Int32 traces as 1031269 = 0x000FBC65, stored low byte first as 65 BC 0F 00. The
    // Guid stores its first three fields low byte first and its eight trailing bytes in order.
    // Real48 puts the exponent, biased by 129, in the first byte and the sign in the top bit of
    // the last. So 1.0 = 2^0 gives 0x81, and -10 = -1.25 x 2^3 gives 0x84 with a last byte of 0x80
    // for the sign plus 0x20 for the .25. Values below the range are written as 0.
    const Case cases[] = {
        {"Int8", [](auto b) { TdwMemory::WriteInt8(b, 1, -2); },
         [](auto b) { return TdwMemory::ReadInt8(b, 1) == -2; }, "FE"},
        {"UInt8", [](auto b) { TdwMemory::WriteUInt8(b, 1, 200); },
         [](auto b) { return TdwMemory::ReadUInt8(b, 1) == 200; }, "C8"},
        {"Int16", [](auto b) { TdwMemory::WriteInt16(b, 1, -2); },
         [](auto b) { return TdwMemory::ReadInt16(b, 1) == -2; }, "FE FF"},
        {"Int32", [](auto b) { TdwMemory::WriteInt32(b, 1, 1031269); },
         [](auto b) { return TdwMemory::ReadInt32(b, 1) == 1031269; }, "65 BC 0F 00"},
        {"Int64", [](auto b) { TdwMemory::WriteInt64(b, 1, -9000000000000000000); },
         [](auto b) { return TdwMemory::ReadInt64(b, 1) == -9000000000000000000; },
         "00 00 7C 1D AF 93 19 83"},
        {"Double", [](auto b) { TdwMemory::WriteDouble(b, 1, 1.5); },
         [](auto b) { return TdwMemory::ReadDouble(b, 1) == 1.5; }, "00 00 00 00 00 00 F8 3F"},
        {"Guid", [&](auto b) { TdwMemory::WriteGuid(b, 1, guid); },
         [&](auto b) { return TdwMemory::ReadGuid(b, 1) == guid; },
         "67 45 23 01 AB 89 EF CD 01 02 03 04 05 06 07 08"},
        {"Real48 1", [](auto b) { TdwMemory::WriteReal48(b, 1, 1.0); },
         [](auto b) { return TdwMemory::ReadReal48(b, 1) == 1.0; }, "81 00 00 00 00 00"},
        {"Real48 -10", [](auto b) { TdwMemory::WriteReal48(b, 1, -10.0); },
         [](auto b) { return TdwMemory::ReadReal48(b, 1) == -10.0; }, "84 00 00 00 00 A0"},
        {"Real48 0.1", [](auto b) { TdwMemory::WriteReal48(b, 1, 0.1); },
         [](auto b) { return std::abs(TdwMemory::ReadReal48(b, 1) - 0.1) < 1e-12; },
         "7D CD CC CC CC 4C"},
        {"Real48 0", [](auto b) { TdwMemory::WriteReal48(b, 1, 0.0); },
         [](auto b) { return TdwMemory::ReadReal48(b, 1) == 0.0; }, "00 00 00 00 00 00"},
        {"Real48 below its range", [](auto b) { TdwMemory::WriteReal48(b, 1, 1e-60); },
         [](auto b) { return TdwMemory::ReadReal48(b, 1) == 0.0; }, "00 00 00 00 00 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // A fresh 20-byte buffer of 0xEE per case leaves room for the 16-byte Guid at offsets 1 to
        // 16 plus the guard byte after it.
        std::vector<uint8_t> buffer(20, 0xEE);
        c.Write(buffer);
        const std::string expected = c.Bytes;
        // Each byte takes three characters of the expected text, but the last has no trailing
        // space, so n bytes give 3n-1 characters. For example, "FE FF" is 5 long and gives (5+1)/3
        // = 2.
        const size_t count = (expected.size() + 1) / 3;
        EXPECT_EQ(Hex(std::vector<uint8_t>(buffer.begin() + 1, buffer.end()), count), expected);
        // Both neighbours of the written span keep 0xEE, so the helper wrote exactly count bytes
        // at its offset.
        EXPECT_EQ(buffer[0], 0xEE);
        EXPECT_EQ(buffer[1 + count], 0xEE);
        EXPECT_TRUE(c.ReadsBack(buffer));
    }
    std::vector<uint8_t> buffer(8);
    // Values above the Real48 range, and NaN, are refused with out_of_range instead of being
    // written.
    EXPECT_THROW(TdwMemory::WriteReal48(buffer, 0, 1e60), std::out_of_range);
    EXPECT_THROW(TdwMemory::WriteReal48(buffer, 0, std::nan("")), std::out_of_range);
}

TEST(RecordByteHelpers, StringsAreCutAtTheirMaximumLength) {
    const std::string text300(300, 'x');
    std::vector<uint8_t> buffer(700, 0);

    // A limit of -1 leaves only the form's own limit: 300 characters are cut to 255, the most a
    // one-byte length can count. A limit of 3 keeps "abc".
    TdwMemory::WriteBPAnsiString(buffer, 0, text300, -1);
    EXPECT_EQ(TdwMemory::ReadBPAnsiString(buffer, 0), std::string(255, 'x'));
    TdwMemory::WriteBPAnsiString(buffer, 0, "abcdef", 3);
    EXPECT_EQ(TdwMemory::ReadBPAnsiString(buffer, 0), "abc");

    TdwMemory::WriteWPAnsiString(buffer, 0, text300, -1);
    EXPECT_EQ(TdwMemory::ReadWPAnsiString(buffer, 0), text300);
    // The two-byte length lets all 300 characters through; 300 = 0x012C is stored low byte first
    // as 2C 01.
    EXPECT_EQ(Hex(buffer, 2), "2C 01");
    TdwMemory::WriteWPAnsiString(buffer, 0, text300, 10);
    EXPECT_EQ(TdwMemory::ReadWPAnsiString(buffer, 0), std::string(10, 'x'));

    // The zero-terminated form honours its limit too: 4 keeps "Stra" and drops the rest.
    TdwMemory::WriteZTAnsiString(buffer, 0, "Straße", 4);
    EXPECT_EQ(TdwMemory::ReadZTAnsiString(buffer, 0), "Stra");

    TdwMemory::WriteWPWideString(buffer, 0, u"Ődön", -1);
    // A two-byte character count of 4 comes first, then each UTF-16 unit low byte first: U+0150
    // for Ő gives 50 01.
    EXPECT_EQ(Hex(buffer, 4), "04 00 50 01");
    EXPECT_EQ(TdwMemory::ReadWPWideString(buffer, 0), u"Ődön");
    TdwMemory::WriteZTWideString(buffer, 0, u"Ődön", 2);
    EXPECT_EQ(TdwMemory::ReadZTWideString(buffer, 0), u"Őd");

    // Bytes 0 and 1 still hold Ő from the wide string above. After the fill sets bytes 2 to 4 to
    // 0x41, byte 5 ends as 0x41 only if the copy moves three bytes from offset 2 to offset 3,
    // whose ranges overlap.
    TdwMemory::Fill(buffer, 2, 3, 0x41);
    TdwMemory::Copy(buffer, 3, buffer, 2, 3);  // overlapping
    EXPECT_EQ(Hex(buffer, 6), "50 01 41 41 41 41");
}

TEST(RecordByteHelpers, AccessBeyondTheBufferIsRefused) {
    std::vector<uint8_t> buffer(6, 0);
    buffer[0] = 9;  // a length the buffer cannot hold
    // The length byte 9 needs 10 bytes of a 6-byte buffer. Read as the two-byte length 09 00, it
    // asks for 2 + 18 bytes of wide text.
    EXPECT_THROW(TdwMemory::ReadBPAnsiString(buffer, 0), std::out_of_range);
    EXPECT_THROW(TdwMemory::ReadWPWideString(buffer, 0), std::out_of_range);
    // Each call needs bytes past the end of the buffer: offsets 3 to 6, offsets 0 to 7, a length
    // byte plus six characters, offset 6 itself, and for the copy a three-byte span.
    EXPECT_THROW(TdwMemory::ReadInt32(buffer, 3), std::out_of_range);
    EXPECT_THROW(TdwMemory::WriteInt64(buffer, 0, 1), std::out_of_range);
    EXPECT_THROW(TdwMemory::WriteBPAnsiString(buffer, 0, "abcdef", -1), std::out_of_range);
    EXPECT_THROW(TdwMemory::ReadUInt8(buffer, 6), std::out_of_range);
    EXPECT_THROW(TdwMemory::Copy(buffer, 4, buffer, 0, 3), std::out_of_range);
    // A zero-terminated string without its 0 ends with the buffer.
    std::vector<uint8_t> unterminated{'a', 'b', 'c'};
    // Reading from offset 1 stops at the buffer's end and returns "bc". The wide read pairs 'a'
    // (0x61) and 'b' (0x62), low byte first, into U+6261; the lone 'c' cannot fill a two-byte unit
    // and is dropped.
    EXPECT_EQ(TdwMemory::ReadZTAnsiString(unterminated, 1), "bc");
    EXPECT_EQ(TdwMemory::ReadZTWideString(unterminated, 0), u"\u6261");
}
