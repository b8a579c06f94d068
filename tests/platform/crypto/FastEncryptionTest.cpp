// The fast transform of encrypted tables and the hash that turns a text key
// into its 32-bit key.
#include "engine/storage/dwCrypt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

namespace {

// Checks the fast table transform and the hash that turns a text key into its 32-bit key. Known
// answers pin the output for fixed keys, and round trips over random buffers show DecryptBlock
// undoes EncryptBlock at sizes from zero to past 65535 bytes. Repeated runs show the output
// depends only on key and buffer. RandomBytes fills buffers from a seeded std::mt19937, keeping
// the low byte of each draw, so a given seed yields the same bytes on every run.
std::vector<uint8_t> RandomBytes(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

} // namespace

TEST(FastEncryptionTest, KeyHashOfHandWorkedTexts)
{
    // Seed 3C0570EA; "A" adds 0x41 << 16 and rotates right by 8; "B" then adds
    // 0x42 plain and rotates again.
    EXPECT_EQ(FastEncryptionKeyHash(u""), 0x3C0570EAu);
    // Traced: 0x3C0570EA + 0x410000 = 0x3C4670EA, rotated right by 8 gives 0xEA3C4670; adding 0x42
    // gives 0xEA3C46B2, which rotates to 0xB2EA3C46.
    EXPECT_EQ(FastEncryptionKeyHash(u"A"), 0xEA3C4670u);
    EXPECT_EQ(FastEncryptionKeyHash(u"AB"), 0xB2EA3C46u);
    EXPECT_EQ(FastEncryptionKeyHash(u"Jelszó"), 0xC956AFCAu);
}

TEST(FastEncryptionTest, KnownAnswers)
{
    // Computed by a separate, independently written reading of the transform.
    struct Case {
        uint32_t Key;
        std::vector<uint8_t> Plain;
        std::vector<uint8_t> Stored;
    };
    std::vector<uint8_t> counting(16);
    std::iota(counting.begin(), counting.end(), 0);
    // Each case is encrypted in place and checked against Stored, then decrypted in place back to
    // Plain.
    const Case cases[] = {
        {0, {0x00}, {0x63}},
        {0x12345678, {'L', 'e', 'x', 'o', 'r', 'd', 'a'}, {0x6f, 0xf0, 0x92, 0xdc, 0xfd, 0xfe, 0x4c}},
        {0xC956AFCA, counting,
         {0xf6, 0x18, 0xf2, 0x1f, 0x82, 0xbf, 0x92, 0xa8, 0xea, 0xf1, 0xda, 0xed, 0xc3, 0xdc, 0x82, 0x6c}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Key);
        TTdbFastEncryption cipher(c.Key);
        std::vector<uint8_t> data = c.Plain;
        cipher.EncryptBlock(data.data(), data.size());
        EXPECT_EQ(data, c.Stored);
        cipher.DecryptBlock(data.data(), data.size());
        EXPECT_EQ(data, c.Plain);
    }
}

TEST(FastEncryptionTest, RestoresEveryBufferIncludingBeyond65535Bytes)
{
    TTdbFastEncryption cipher(FastEncryptionKeyHash(u"titok"));
    // Each size seeds its own buffer; 65536 and 70000 reach past what a 16-bit count covers.
    for (size_t size : {0u, 1u, 2u, 255u, 4096u, 65535u, 65536u, 70000u}) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> plain = RandomBytes(size, static_cast<unsigned>(size));
        std::vector<uint8_t> data = plain;
        cipher.EncryptBlock(data.data(), data.size());
        // Zero- and one-byte buffers are left out of the change check; only larger ones must
        // differ after encrypting.
        if (size > 1) {
            EXPECT_NE(data, plain);
        }
        cipher.DecryptBlock(data.data(), data.size());
        EXPECT_EQ(data, plain);
    }
}

TEST(FastEncryptionTest, ProcessesBytesPast65535)
{
    // A 16-bit count would leave the tail of a long buffer untouched.
    TTdbFastEncryption cipher(7);
    // An all-zero buffer makes any changed byte past offset 65536 visible.
    std::vector<uint8_t> data(70000, 0);
    cipher.EncryptBlock(data.data(), data.size());
    EXPECT_TRUE(std::any_of(data.begin() + 65536, data.end(), [](uint8_t b) { return b != 0; }));
}

TEST(FastEncryptionTest, DependsOnlyOnKeyAndBuffer)
{
    const std::vector<uint8_t> plain = RandomBytes(1000, 1);
    TTdbFastEncryption first(42);
    TTdbFastEncryption second(42);
    TTdbFastEncryption otherKey(43);

    std::vector<uint8_t> a = plain;
    std::vector<uint8_t> b = plain;
    std::vector<uint8_t> c = plain;
    first.EncryptBlock(a.data(), a.size());
    std::vector<uint8_t> unrelated = RandomBytes(300, 2);
    // Encrypting an unrelated buffer in between must not alter the result for the same input, so
    // nothing carries from one call to the next; a second object with key 42 must match and key 43
    // must differ.
    first.EncryptBlock(unrelated.data(), unrelated.size());
    first.EncryptBlock(b.data(), b.size());
    second.EncryptBlock(c.data(), c.size());
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);

    std::vector<uint8_t> d = plain;
    otherKey.EncryptBlock(d.data(), d.size());
    EXPECT_NE(a, d);
}
