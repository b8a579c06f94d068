/*
 * Computes the MD5 digest of size bytes with OpenSSL's one-shot EVP_Digest; a failed call, or a
 * digest of a length other than kMd5DigestSize, raises std::runtime_error.
 */
#include "platform/crypto/Md5.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace platform::crypto {

Md5Digest Md5(const void* data, size_t size)
{
    Md5Digest digest{};
    unsigned int length = 0;
    if (EVP_Digest(data, size, digest.data(), &length, EVP_md5(), nullptr) != 1 ||
        length != kMd5DigestSize)
        throw std::runtime_error("MD5 digest failed");
    return digest;
}

} // namespace platform::crypto
