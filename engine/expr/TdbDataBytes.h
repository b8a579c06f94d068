// Little-endian reads and writes of the numbers inside field bytes.
#pragma once

#include <bit>
#include <cstdint>

namespace tdbdata {

// Builds the number from the last byte back to the first, so p[0] ends up least significant; for
// example, bytes 34 12 with width 2 give 0x1234. Any width above 8 would shift the earliest bytes
// out of the result.
inline uint64_t ReadUnsigned(const uint8_t* p, int width) {
    uint64_t result = 0;
    for (int i = width - 1; i >= 0; --i) result = (result << 8) | p[i];
    return result;
}

// Stores the low width bytes of value, lowest first; higher bytes are dropped.
inline void WriteUnsigned(uint8_t* p, int width, uint64_t value) {
    for (int i = 0; i < width; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// A width-byte two's complement number.
inline int64_t ReadSigned(const uint8_t* p, int width) {
    // Sign-extends with xor and subtract; for example, width 1 with raw 0xFF gives 0x7F minus
    // 0x80, which is -1, and raw 0x7F gives 127.
    const uint64_t raw = ReadUnsigned(p, width);
    // Eight bytes already fill the result, so no extension is needed.
    if (width == 8) return static_cast<int64_t>(raw);
    const uint64_t signBit = uint64_t{1} << (8 * width - 1);
    return static_cast<int64_t>((raw ^ signBit) - signBit);
}

inline uint16_t ReadUInt16(const uint8_t* p) { return static_cast<uint16_t>(ReadUnsigned(p, 2)); }
inline uint32_t ReadUInt32(const uint8_t* p) { return static_cast<uint32_t>(ReadUnsigned(p, 4)); }
inline int32_t ReadInt32(const uint8_t* p) { return static_cast<int32_t>(ReadSigned(p, 4)); }
inline void WriteUInt16(uint8_t* p, uint16_t v) { WriteUnsigned(p, 2, v); }
inline void WriteUInt32(uint8_t* p, uint32_t v) { WriteUnsigned(p, 4, v); }

// Reinterprets the eight bytes as the bit pattern of a double, with no numeric conversion.
inline double ReadDouble(const uint8_t* p) { return std::bit_cast<double>(ReadUnsigned(p, 8)); }
inline void WriteDouble(uint8_t* p, double v) { WriteUnsigned(p, 8, std::bit_cast<uint64_t>(v)); }

} // namespace tdbdata
