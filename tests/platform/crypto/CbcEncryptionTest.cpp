// The Blowfish and Rijndael table ciphers, checked against OpenSSL's own CBC
// and CFB modes: full blocks are plain CBC from the enciphered zero block, and
// a partial tail equals one CFB segment from the last chaining block.
#include "engine/storage/dwCrypt.h"
#include "platform/crypto/Md5.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// OpenSSL keeps Blowfish in its legacy provider, loaded into a private context.
class OpenSslModes {
public:
    // Loads both providers into a context of their own, so the process-wide default context is not
    // changed. Ready reports whether both providers loaded.
    OpenSslModes()
        : FContext(OSSL_LIB_CTX_new()),
          FLegacy(OSSL_PROVIDER_load(FContext, "legacy")),
          FDefault(OSSL_PROVIDER_load(FContext, "default"))
    {
    }
    ~OpenSslModes()
    {
        // Each provider that loaded is unloaded before its context is freed.
        if (FLegacy)
            OSSL_PROVIDER_unload(FLegacy);
        if (FDefault)
            OSSL_PROVIDER_unload(FDefault);
        OSSL_LIB_CTX_free(FContext);
    }
    bool Ready() const { return FLegacy && FDefault; }

    // Runs one whole encryption with padding turned off, so the output length equals the input
    // length for these modes. The buffer has 32 spare bytes, and an empty iv is passed as nullptr
    // for ECB.
    Bytes Encrypt(const std::string& cipherName, const Bytes& key, const Bytes& iv, const Bytes& data) const
    {
        std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> cipher(
            EVP_CIPHER_fetch(FContext, cipherName.c_str(), nullptr), EVP_CIPHER_free);
        std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                             EVP_CIPHER_CTX_free);
        EXPECT_TRUE(cipher && ctx);
        Bytes out(data.size() + 32);
        int length = 0;
        int final = 0;
        EXPECT_EQ(EVP_EncryptInit_ex2(ctx.get(), cipher.get(), key.data(), iv.empty() ? nullptr : iv.data(),
                                      nullptr),
                  1);
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
        EXPECT_EQ(EVP_EncryptUpdate(ctx.get(), out.data(), &length, data.data(), static_cast<int>(data.size())), 1);
        EXPECT_EQ(EVP_EncryptFinal_ex(ctx.get(), out.data() + length, &final), 1);
        out.resize(static_cast<size_t>(length + final));
        return out;
    }

private:
    OSSL_LIB_CTX* FContext;
    OSSL_PROVIDER* FLegacy;
    OSSL_PROVIDER* FDefault;
};

// Display name, block size and the OpenSSL algorithm names for the ECB, CBC and CFB modes of one
// cipher.
struct CipherKind {
    const char* Name;
    size_t BlockSize;
    const char* Ecb;
    const char* Cbc;
    const char* Cfb;
};

const CipherKind kBlowfish{"Blowfish", 8, "BF-ECB", "BF-CBC", "BF-CFB"};
const CipherKind kRijndael{"Rijndael", 16, "AES-128-ECB", "AES-128-CBC", "AES-128-CFB"};

// Chooses the cipher by comparing the address with the kBlowfish constant, so any other CipherKind
// gives Rijndael.
std::unique_ptr<TTdbEncryption> MakeCipher(const CipherKind& kind, std::u16string_view key)
{
    if (&kind == &kBlowfish)
        return std::make_unique<TTdbBlowfishEncryption>(key);
    return std::make_unique<TTdbRijndaelEncryption>(key);
}

// Serialises the key as UTF-16 little-endian, low byte first, and returns its MD5 digest as the
// cipher key; for example u"A" becomes the bytes 0x41 then 0x00.
Bytes Md5OfUtf16Le(std::u16string_view key)
{
    Bytes bytes;
    for (char16_t c : key) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    const platform::crypto::Md5Digest digest = platform::crypto::Md5(bytes.data(), bytes.size());
    return Bytes(digest.begin(), digest.end());
}

// Builds the expected output. The iv is the zero block enciphered in ECB, the whole blocks are
// enciphered in CBC from that iv, and the tail is one CFB run from the last cipher block, or from
// the iv when there are no whole blocks. For 17 bytes with Rijndael that means 16 CBC bytes and 1
// CFB byte; for 7 bytes with Blowfish all 7 bytes are CFB from the iv.
Bytes ReferenceEncrypt(const OpenSslModes& modes, const CipherKind& kind, std::u16string_view key,
                       const Bytes& plain)
{
    const Bytes cipherKey = Md5OfUtf16Le(key);
    const Bytes initVector = modes.Encrypt(kind.Ecb, cipherKey, {}, Bytes(kind.BlockSize, 0));
    const size_t fullSize = plain.size() / kind.BlockSize * kind.BlockSize;
    Bytes result = modes.Encrypt(kind.Cbc, cipherKey, initVector, Bytes(plain.begin(), plain.begin() + fullSize));
    const Bytes lastChain = fullSize == 0 ? initVector : Bytes(result.end() - kind.BlockSize, result.end());
    const Bytes tail = modes.Encrypt(kind.Cfb, cipherKey, lastChain, Bytes(plain.begin() + fullSize, plain.end()));
    result.insert(result.end(), tail.begin(), tail.end());
    return result;
}

// Seeded generator, so each size always gets the same data; each byte keeps the low 8 bits of one
// draw.
Bytes RandomBytes(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

class CbcEncryptionTest : public testing::TestWithParam<const CipherKind*> {
protected:
    OpenSslModes FModes;
};

} // namespace

TEST_P(CbcEncryptionTest, MatchesCbcWithZeroBlockVectorAndTailRule)
{
    ASSERT_TRUE(FModes.Ready()) << "OpenSSL legacy provider not available";
    const CipherKind& kind = *GetParam();
    const std::u16string key = u"Jelszó-ű";
    const std::unique_ptr<TTdbEncryption> cipher = MakeCipher(kind, key);
    // Sizes cover an empty buffer, sizes just below, at and just above both block sizes, and large
    // buffers with and without a tail.
    for (size_t size : {0u, 1u, 7u, 8u, 15u, 16u, 17u, 4096u, 8192u, 8195u}) {
        SCOPED_TRACE(size);
        const Bytes plain = RandomBytes(size, static_cast<unsigned>(size));
        Bytes data = plain;
        cipher->EncryptBlock(data.data(), data.size());
        EXPECT_EQ(data, ReferenceEncrypt(FModes, kind, key, plain));
        cipher->DecryptBlock(data.data(), data.size());
        EXPECT_EQ(data, plain);
    }
}

TEST_P(CbcEncryptionTest, RestartsTheChainForEveryBuffer)
{
    // Encrypting an unrelated 33-byte buffer in between does not change the second result, so no
    // chaining state carries from one call to the next.
    const std::unique_ptr<TTdbEncryption> cipher = MakeCipher(*GetParam(), u"kulcs");
    const Bytes plain = RandomBytes(100, 3);
    Bytes first = plain;
    Bytes second = plain;
    cipher->EncryptBlock(first.data(), first.size());
    Bytes other = RandomBytes(33, 4);
    cipher->EncryptBlock(other.data(), other.size());
    cipher->DecryptBlock(other.data(), other.size());
    cipher->EncryptBlock(second.data(), second.size());
    EXPECT_EQ(first, second);
}

TEST_P(CbcEncryptionTest, WrongKeyDoesNotRestoreTheBuffer)
{
    const Bytes plain = RandomBytes(64, 5);
    Bytes data = plain;
    // The two keys differ in a single accented letter, so a key that is only approximately right
    // must still leave the buffer garbled.
    MakeCipher(*GetParam(), u"jó kulcs")->EncryptBlock(data.data(), data.size());
    MakeCipher(*GetParam(), u"jo kulcs")->DecryptBlock(data.data(), data.size());
    EXPECT_NE(data, plain);
}

// The name generator labels each instance with the cipher's Name.
INSTANTIATE_TEST_SUITE_P(Ciphers, CbcEncryptionTest, testing::Values(&kBlowfish, &kRijndael),
                         [](const testing::TestParamInfo<const CipherKind*>& info) { return info.param->Name; });
