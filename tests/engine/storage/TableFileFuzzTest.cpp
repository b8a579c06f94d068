// The header reader under random damage: thousands of mutated and truncated
// valid headers of every level must be read or refused with an engine error,
// never crash, hang or throw anything else. (Run it under the address and
// undefined-behaviour sanitizers to catch what does not crash outright.)
#include "tests/engine/storage/TableFileFixture.h"

#include "engine/core/TdbError.h"

#include <random>

namespace {

// Builds a well-formed encoded header for the given level and cipher, so that every mutation
// starts from bytes the reader accepts. The record size is taken from the columns before they are
// moved into the header.
std::vector<uint8_t> ValidHeader(int16_t level, TdwEncryptionMethod method,
                                 const std::u16string& key) {
    TableDefs defs = SampleDefs(level);
    TTdbTableHeader header;
    header.Level = level;
    header.NextRecordId = 7;
    header.IndexNames = {u"ByName", u"ByDay"};
    header.Capacity = defs.Capacity;
    header.CollationName = defs.Collation;
    header.RecordSize = static_cast<uint16_t>(defs.Columns.RecordSize());
    header.Columns = std::move(defs.Columns);
    header.Keys = defs.Keys;
    header.Checks = defs.Checks;
    header.ForeignKeys = defs.ForeignKeys;
    TdwCryptor cryptor(method, key);
    // EXPECT_TRUE is non-fatal, so the header is encoded even if CreateEncryption fails. The
    // caller's first check on the undamaged bytes then decides whether the seed goes on.
    EXPECT_TRUE(cryptor.CreateEncryption());
    return EncodeTableHeader(header, cryptor, u"Fuzz");
}

// Reads bytes as a header; false when something other than an engine error escaped.
bool ReadsOrRefuses(const std::vector<uint8_t>& bytes, const std::u16string& key,
                    std::string& escaped) {
    TTdbMemoryHeaderSource source(bytes);
    // The cryptor is given only the key, with method none; the method is left for the header to
    // supply.
    TdwCryptor cryptor(emNone, key);
    try {
        // The parsed header is thrown away. Only one thing counts: whether reading returns, throws
        // an engine error, or throws some other std::exception.
        ReadTableHeader(source, cryptor, u"Fuzz");
    } catch (const ETdbEngine&) {
    } catch (const std::exception& error) {
        // Handlers are tried in order, so only a std::exception that the engine handler above did
        // not take lands here; its text becomes the failure message.
        escaped = error.what();
        return false;
    }
    return true;
}

// Applies one of four kinds of damage, chosen uniformly. The vector is taken by value, so the
// caller's valid header stays intact for the next round.
std::vector<uint8_t> Mutated(std::vector<uint8_t> bytes, std::mt19937& random) {
    // pick(n) returns a uniform index in [0, n-1]. Every call below passes at least 1; n = 0 would
    // wrap n - 1 to the largest size_t.
    auto pick = [&random](size_t n) {
        return std::uniform_int_distribution<size_t>(0, n - 1)(random);
    };
    static const uint32_t kInteresting[] = {0,      1,      2,       40,         44,        45,
                                            50,     255,    256,     1000,       1001,      0x7FFF,
                                            0x8000, 0xFFFF, 0x10000, 0x7FFFFFFF, 0xFFFFFFFF};
    switch (pick(4)) {
        case 0:  // flip a few bytes
            // XOR with 1..255 always changes the chosen byte, but the same position may be hit
            // more than once.
            for (size_t i = 0, n = 1 + pick(8); i < n && !bytes.empty(); ++i)
                bytes[pick(bytes.size())] ^= static_cast<uint8_t>(1 + pick(255));
            break;
        case 1: {  // a counter, length or size set to a value at its edge
            if (bytes.size() < 4) break;
            // at runs from 0 to size-4, so even a 4-byte write ends inside the buffer; with size
            // 10, at is at most 6 and the last byte written is 9.
            const size_t at = pick(bytes.size() - 3);
            const uint32_t value = kInteresting[pick(std::size(kInteresting))];
            // The value goes in little-endian. With width 2 only its low 16 bits land, so 0x10000
            // is written as 0 and 0xFFFFFFFF as 0xFFFF.
            const size_t width = pick(2) == 0 ? 2 : 4;
            for (size_t i = 0; i < width; ++i)
                bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
            break;
        }
        case 2:  // cut short
            // The new length is 0..size, so the header can be emptied entirely or left whole.
            bytes.resize(pick(bytes.size() + 1));
            break;
        default:  // damage the first few hundred bytes, where the counts are
            // Writes skip the first six bytes, which hold the magic and the 16-bit level.
            // Positions run 6..6+min(size-6,700)-1; a 3000-byte header gives 6..705.
            for (size_t i = 0, n = 1 + pick(4); i < n && bytes.size() > 6; ++i)
                bytes[6 + pick(std::min<size_t>(bytes.size() - 6, 700))] =
                    static_cast<uint8_t>(pick(256));
            break;
    }
    return bytes;
}

}  // namespace

TEST(TableFileFuzzTest, DamagedHeadersOfEveryLevelAreReadOrRefused) {
    struct Seed {
        int16_t Level;
        TdwEncryptionMethod Method;
        const char16_t* Key;
    } const seeds[] = {{2, emNone, u""}, {3, emNone, u""},     {3, emProtection, u"pw"},
                       {4, emNone, u""}, {4, emFast, u"k"},    {5, emNone, u""},
                       {6, emNone, u""}, {6, emRijndael, u"k"}};
    // A fixed seed makes the mutation sequence the same on every run, so the mutation number in a
    // failure message points to the same bytes again.
    std::mt19937 random(20240611);
    for (const Seed& seed : seeds) {
        SCOPED_TRACE(testing::Message()
                     << "level " << seed.Level << " method " << int{seed.Method});
        const std::vector<uint8_t> valid = ValidHeader(seed.Level, seed.Method, seed.Key);
        std::string escaped;
        // The undamaged header must read first; otherwise a failure below could not be blamed on
        // the mutation.
        ASSERT_TRUE(ReadsOrRefuses(valid, seed.Key, escaped)) << escaped;
        for (int i = 0; i < 2500; ++i) {
            std::vector<uint8_t> bytes = Mutated(valid, random);
            // Every third case stacks a second mutation on the first, for example a cut followed
            // by a changed count.
            if (i % 3 == 0) bytes = Mutated(std::move(bytes), random);
            // escaped is written only when something escapes, and the ASSERT ends the test at that
            // point, so the message is never stale.
            ASSERT_TRUE(ReadsOrRefuses(bytes, seed.Key, escaped))
                << "mutation " << i << ": " << escaped;
        }
    }
}

TEST(TableFileFuzzTest, RandomBytesAfterAValidStartAreReadOrRefused) {
    std::mt19937 random(7);
    for (int i = 0; i < 2000; ++i) {
        // Lengths of 0..6000 include buffers shorter than six bytes, which stay fully random and
        // get no valid start.
        std::vector<uint8_t> bytes(std::uniform_int_distribution<size_t>(0, 6000)(random));
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        if (bytes.size() >= 6) {
            // One buffer in four carries the other magic, so both accepted magics are exercised.
            const uint32_t magic = i % 4 == 0 ? kBPlusDataFileMagic : kTableFileMagic;
            for (int k = 0; k < 4; ++k) bytes[k] = static_cast<uint8_t>(magic >> (8 * k));
            // Bytes 4 and 5 form the little-endian 16-bit level, which cycles through 2..6 as i %
            // 5 advances.
            bytes[4] = static_cast<uint8_t>(2 + i % 5);
            bytes[5] = 0;
        }
        std::string escaped;
        // Read with an empty key and method none, whatever the random method byte claims.
        ASSERT_TRUE(ReadsOrRefuses(bytes, u"", escaped)) << i << ": " << escaped;
    }
}
