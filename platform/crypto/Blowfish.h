// The Blowfish block cipher on single 64-bit blocks (bytes in the published
// big-endian order). Modes of operation are built on top by the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace platform::crypto {

class Blowfish {
public:
    static constexpr size_t kBlockSize = 8;
    static constexpr size_t kMaxKeySize = 56;

    // Throws std::invalid_argument for a key of 0 or more than 56 bytes.
    explicit Blowfish(std::span<const uint8_t> key);
    ~Blowfish();
    Blowfish(const Blowfish&) = delete;
    Blowfish& operator=(const Blowfish&) = delete;

    // in and out hold kBlockSize bytes; they may be the same buffer.
    void EncryptBlock(const uint8_t* in, uint8_t* out) const;
    void DecryptBlock(const uint8_t* in, uint8_t* out) const;

private:
    struct KeySchedule;
    std::unique_ptr<KeySchedule> FSchedule;
};

} // namespace platform::crypto
