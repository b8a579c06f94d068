// A set of record numbers as one bit per number: bit i is bit (i mod 8) of
// byte i div 8 of FData.
//
// The array holds FLength bits in FByteCount = (FLength + 7) div 8 bytes. Bits
// at or beyond FLength read as 0. Every operation except InvertBits keeps the
// spare bits of the last byte 0; InvertBits flips whole bytes, spare bits
// included, and every reader ignores them.
//
// An array either owns its bytes or wraps memory that belongs to its creator
// (FWrapper); a wrapper never grows. With FAutoGrow, setting a bit at or
// beyond FLength grows the array to twice its length, or to index + 1 when
// that is more; the new bits are 0.
//
// An array is used by one thread at a time. The 16 process-wide slots of
// ToSysBits/FromSysBits are guarded by their own mutex and may be used from
// any thread. Bad arguments raise ETdbEngine with code 43.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class TTdbBitArray {
public:
    static constexpr int kSysBitsSlots = 16;

    // An owned, zero-filled array of Length bits.
    explicit TTdbBitArray(int32_t Length, bool AutoGrow = false);
    // An array over Length + 1 bits of foreign memory (bits 0 to Length), which
    // must hold at least (Length + 8) div 8 bytes and outlive the array.
    static std::unique_ptr<TTdbBitArray> CreateWrapper(int32_t Length, uint8_t* Data);
    // An owned copy of Source's length, growth mode and bits.
    static std::unique_ptr<TTdbBitArray> CreateCopy(const TTdbBitArray& Source);

    TTdbBitArray(const TTdbBitArray&) = delete;
    TTdbBitArray& operator=(const TTdbBitArray&) = delete;

    int32_t Length() const { return FLength; }
    int32_t ByteCount() const { return FByteCount; }
    bool AutoGrow() const { return FAutoGrow; }
    bool IsWrapper() const { return FWrapper; }
    const uint8_t* Data() const { return FData; }

    // Raises for a negative index, and for one at or beyond the length when
    // the array cannot grow.
    void SetBit(int32_t Index);
    // Bits outside the array are 0 already: nothing to do there.
    void ResetBit(int32_t Index);
    void AssignBit(int32_t Index, bool Value);
    // False for every index outside 0 .. length - 1.
    bool TestBit(int32_t Index) const;
    bool GetBit(int32_t Index) const { return TestBit(Index); }

    void Clear();
    void Fill();
    void InvertBits();
    // The number of set bits below the length.
    int32_t nBits() const;

    // B1 := B1 op B2, bit by bit over B1's length; B2's bits beyond its length
    // count as 0. Or and Assign first grow an auto-growing B1 to take B2's
    // highest set bit, and raise (leaving B1 as it was) when B1 cannot.
    static void AndBitArray(TTdbBitArray& B1, const TTdbBitArray& B2);
    static void OrBitArray(TTdbBitArray& B1, const TTdbBitArray& B2);
    static void AndNotBitArray(TTdbBitArray& B1, const TTdbBitArray& B2);
    static void OrNotBitArray(TTdbBitArray& B1, const TTdbBitArray& B2);
    static void AssignBitArray(TTdbBitArray& B1, const TTdbBitArray& B2);

    // Saves a copy of this array in process-wide slot n (0 to 15), replacing
    // what the slot held.
    void ToSysBits(int n) const;
    // Makes this array's bits those saved in slot n (as AssignBitArray); the
    // slot keeps its copy. Raises when the slot is empty.
    void FromSysBits(int n);

private:
    TTdbBitArray() = default;

    // Index of the highest set bit below the length, or -1.
    int32_t HighestSetBit() const;
    // Grows an auto-growing array so that Index lies inside; raises when the
    // array cannot grow.
    void MakeRoom(int32_t Index);
    // Byte k of the bits below the length (0 beyond the bytes).
    uint8_t MaskedByte(int32_t k) const;
    void ClearSpareBits();
    template <typename Op>
    static void Combine(TTdbBitArray& B1, const TTdbBitArray& B2, bool MayGrow, Op op);

    bool FAutoGrow = false;
    int32_t FLength = 0;
    int32_t FByteCount = 0;
    uint8_t* FData = nullptr;
    bool FWrapper = false;
    std::vector<uint8_t> FOwnedData; // FData's bytes unless FWrapper
};
