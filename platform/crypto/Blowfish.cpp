// OpenSSL 3 keeps Blowfish only in its legacy EVP provider, so the low-level
// block functions (marked deprecated, still part of libcrypto) are used instead.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "platform/crypto/Blowfish.h"

#include <openssl/blowfish.h>
#include <openssl/crypto.h>

#include <stdexcept>

namespace platform::crypto {

struct Blowfish::KeySchedule {
    BF_KEY Key;
    ~KeySchedule() { OPENSSL_cleanse(&Key, sizeof Key); }
};

Blowfish::Blowfish(std::span<const uint8_t> key) : FSchedule(std::make_unique<KeySchedule>())
{
    if (key.empty() || key.size() > kMaxKeySize)
        throw std::invalid_argument("Blowfish key must be 1 to 56 bytes");
    BF_set_key(&FSchedule->Key, static_cast<int>(key.size()), key.data());
}

Blowfish::~Blowfish() = default;

void Blowfish::EncryptBlock(const uint8_t* in, uint8_t* out) const
{
    BF_ecb_encrypt(in, out, &FSchedule->Key, BF_ENCRYPT);
}

void Blowfish::DecryptBlock(const uint8_t* in, uint8_t* out) const
{
    BF_ecb_encrypt(in, out, &FSchedule->Key, BF_DECRYPT);
}

} // namespace platform::crypto
