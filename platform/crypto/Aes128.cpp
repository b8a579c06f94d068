// The low-level block functions (deprecated in OpenSSL 3, still part of
// libcrypto) encipher one block without the set-up cost of an EVP context.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "platform/crypto/Aes128.h"

#include <openssl/aes.h>
#include <openssl/crypto.h>

#include <stdexcept>

namespace platform::crypto {

struct Aes128::KeySchedule {
    AES_KEY Encrypt;
    AES_KEY Decrypt;
    ~KeySchedule()
    {
        OPENSSL_cleanse(&Encrypt, sizeof Encrypt);
        OPENSSL_cleanse(&Decrypt, sizeof Decrypt);
    }
};

Aes128::Aes128(const std::array<uint8_t, kKeySize>& key) : FSchedule(std::make_unique<KeySchedule>())
{
    if (AES_set_encrypt_key(key.data(), 128, &FSchedule->Encrypt) != 0 ||
        AES_set_decrypt_key(key.data(), 128, &FSchedule->Decrypt) != 0)
        throw std::runtime_error("AES key set-up failed");
}

Aes128::~Aes128() = default;

void Aes128::EncryptBlock(const uint8_t* in, uint8_t* out) const
{
    AES_encrypt(in, out, &FSchedule->Encrypt);
}

void Aes128::DecryptBlock(const uint8_t* in, uint8_t* out) const
{
    AES_decrypt(in, out, &FSchedule->Decrypt);
}

} // namespace platform::crypto
