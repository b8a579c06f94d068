// Finding the first of a few byte values in a byte range, sixteen bytes at a
// time with SSE2 (else eight): the long plain runs of memo texts and of
// scanned values are passed over without a comparison per byte.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// The bytes sought, at most four; a set of fewer repeats one of them.
class TdwByteSet {
public:
    TdwByteSet(uint8_t A, uint8_t B, uint8_t C, uint8_t D)
        : FBytes{A, B, C, D}, FWords{Spread(A), Spread(B), Spread(C), Spread(D)} {
#ifdef __SSE2__
        for (size_t i = 0; i < 4; ++i) FVectors[i] = _mm_set1_epi8(static_cast<char>(FBytes[i]));
#endif
    }

    // The first byte of [Begin, End) that is in the set, or End.
    const uint8_t* FindIn(const uint8_t* Begin, const uint8_t* End) const {
        const uint8_t* p = Begin;
#ifdef __SSE2__
        for (; End - p >= 16; p += 16)
            if (const unsigned mask = Flags16(p); mask != 0) return p + std::countr_zero(mask);
#endif
        if constexpr (std::endian::native == std::endian::little) {
            for (; End - p >= 8; p += 8) {
                uint64_t word;
                std::memcpy(&word, p, 8);
                const uint64_t found = ZeroBytes(word ^ FWords[0]) | ZeroBytes(word ^ FWords[1]) |
                                       ZeroBytes(word ^ FWords[2]) | ZeroBytes(word ^ FWords[3]);
                // The lowest flag is exact: a false flag only ever follows a true one.
                if (found != 0) return p + std::countr_zero(found) / 8;
            }
        }
        for (; p < End; ++p)
            if (Contains(*p)) return p;
        return End;
    }

    // The first P of [Begin, End) with *P in this set and P[Distance] in Second,
    // or End; the bytes up to End + Distance must be readable. Two bytes a
    // match needs seldom meet by chance, so few places are looked at closer.
    const uint8_t* FindWith(const TdwByteSet& Second, std::ptrdiff_t Distance, const uint8_t* Begin,
                            const uint8_t* End) const {
        const uint8_t* p = Begin;
#ifdef __SSE2__
        for (; End - p >= 16; p += 16)
            if (const unsigned mask = Flags16(p) & Second.Flags16(p + Distance); mask != 0)
                return p + std::countr_zero(mask);
#endif
        for (; p < End; ++p)
            if (Contains(*p) && Second.Contains(p[Distance])) return p;
        return End;
    }

    bool Contains(uint8_t Byte) const {
        return Byte == FBytes[0] || Byte == FBytes[1] || Byte == FBytes[2] || Byte == FBytes[3];
    }

private:
#ifdef __SSE2__
    // One bit per byte of the sixteen at P that is in the set.
    unsigned Flags16(const uint8_t* P) const {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
        const __m128i found =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, FVectors[0]), _mm_cmpeq_epi8(bytes, FVectors[1])),
                         _mm_or_si128(_mm_cmpeq_epi8(bytes, FVectors[2]), _mm_cmpeq_epi8(bytes, FVectors[3])));
        return static_cast<unsigned>(_mm_movemask_epi8(found));
    }
#endif
    static constexpr uint64_t kOnes = 0x0101010101010101ULL;
    static constexpr uint64_t kHighs = 0x8080808080808080ULL;
    static uint64_t Spread(uint8_t Byte) { return kOnes * Byte; }
    // The high bit of each zero byte (and possibly of bytes above the lowest zero one).
    static uint64_t ZeroBytes(uint64_t Word) { return (Word - kOnes) & ~Word & kHighs; }

    std::array<uint8_t, 4> FBytes;
    std::array<uint64_t, 4> FWords;
#ifdef __SSE2__
    __m128i FVectors[4];
#endif
};
