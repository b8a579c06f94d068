// Known-answer tests of the block ciphers and the digest against their
// published test vectors.
#include "platform/crypto/Aes128.h"
#include "platform/crypto/Blowfish.h"
#include "platform/crypto/Md5.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace platform::crypto;

namespace {

// Parses two hex digits at a time; an odd trailing digit is ignored and non-hex text makes
// std::stoi throw.
std::vector<uint8_t> Hex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Key, plaintext and expected ciphertext of one test vector, written as hex.
struct BlockVector {
    const char* Key;
    const char* Plain;
    const char* Cipher;
};

} // namespace

TEST(BlowfishTest, MatchesPublishedVectorsBothWays)
{
    const BlockVector vectors[] = {
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
        {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
        {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
        {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
        {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    };
    for (const BlockVector& v : vectors) {
        SCOPED_TRACE(v.Key);
        // Blowfish takes a key of variable length, and each block is processed in place by passing
        // the same pointer as input and output.
        const Blowfish cipher(Hex(v.Key));
        std::vector<uint8_t> block = Hex(v.Plain);
        cipher.EncryptBlock(block.data(), block.data());
        EXPECT_EQ(block, Hex(v.Cipher));
        cipher.DecryptBlock(block.data(), block.data());
        EXPECT_EQ(block, Hex(v.Plain));
    }
}

TEST(BlowfishTest, RejectsEmptyAndOverlongKeys)
{
    const std::vector<uint8_t> empty;
    // A key one byte longer than kMaxKeySize is rejected just like an empty key.
    const std::vector<uint8_t> overlong(Blowfish::kMaxKeySize + 1, 1);
    EXPECT_THROW(Blowfish{empty}, std::invalid_argument);
    EXPECT_THROW(Blowfish{overlong}, std::invalid_argument);
}

TEST(Aes128Test, MatchesFips197Examples)
{
    const BlockVector vectors[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
         "3925841d02dc09fbdc118597196a0b32"},
        {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
         "69c4e0d86a7b0430d8cdb78070b4c55a"},
    };
    for (const BlockVector& v : vectors) {
        SCOPED_TRACE(v.Key);
        // Aes128 takes a fixed-size key array, so the parsed bytes are copied into one.
        std::array<uint8_t, Aes128::kKeySize> key{};
        const std::vector<uint8_t> keyBytes = Hex(v.Key);
        std::copy(keyBytes.begin(), keyBytes.end(), key.begin());
        const Aes128 cipher(key);
        const std::vector<uint8_t> plain = Hex(v.Plain);
        std::vector<uint8_t> out(Aes128::kBlockSize);
        // Encrypts into a separate buffer, then decrypts that buffer in place to check the round
        // trip.
        cipher.EncryptBlock(plain.data(), out.data());
        EXPECT_EQ(out, Hex(v.Cipher));
        cipher.DecryptBlock(out.data(), out.data());
        EXPECT_EQ(out, plain);
    }
}

TEST(Md5Test, MatchesRfc1321Suite)
{
    // Pairs of input text and expected digest in hex, from the empty string up to an 80-character
    // input.
    const std::pair<std::string, const char*> suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : suite) {
        SCOPED_TRACE(text);
        // The digest array is turned into a vector so that it can be compared with the parsed hex.
        const Md5Digest result = Md5(text.data(), text.size());
        EXPECT_EQ(std::vector<uint8_t>(result.begin(), result.end()), Hex(digest));
    }
}
