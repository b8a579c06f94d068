// AES with a 128-bit key (Rijndael with 128-bit blocks) on single blocks.
// Modes of operation are built on top by the caller.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform::crypto {

class Aes128 {
public:
    static constexpr size_t kBlockSize = 16;
    static constexpr size_t kKeySize = 16;

    explicit Aes128(const std::array<uint8_t, kKeySize>& key);
    ~Aes128();
    Aes128(const Aes128&) = delete;
    Aes128& operator=(const Aes128&) = delete;

    // in and out hold kBlockSize bytes; they may be the same buffer.
    void EncryptBlock(const uint8_t* in, uint8_t* out) const;
    void DecryptBlock(const uint8_t* in, uint8_t* out) const;

private:
    struct KeySchedule;
    std::unique_ptr<KeySchedule> FSchedule;
};

} // namespace platform::crypto
