// MD5 digest of a byte buffer (RFC 1321).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform::crypto {

constexpr size_t kMd5DigestSize = 16;
using Md5Digest = std::array<uint8_t, kMd5DigestSize>;

Md5Digest Md5(const void* data, size_t size);

} // namespace platform::crypto
