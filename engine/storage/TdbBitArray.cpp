/*
 * Keeps each array's bits in the bytes FData points to, either its own vector or memory given to
 * CreateWrapper, with FLength and FByteCount bounding every access. Growth happens only in
 * MakeRoom, which SetBit and the growing combinations call before they change any byte, so a
 * refusal leaves the array as it was. Readers ignore spare bits, TestBit by its index check and
 * the rest through MaskedByte. Fill, growth and the combinations clear the spare bits again after
 * InvertBits sets them. The process-wide slots hold owned copies, stored and read under one mutex.
 */
#include "engine/storage/TdbBitArray.h"

#include "engine/core/TdbError.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>

namespace {

constexpr int16_t kValueOutOfRange = 43;
// The largest length: growth stops here, and an index or wrapper length equal to it is refused
// because the length would need one bit more.
constexpr int32_t kMaxLength = std::numeric_limits<int32_t>::max();

[[noreturn]] void Refuse(const std::string& what) {
    RaiseEngineError(kValueOutOfRange, Utf8ToUtf16(what));
}

// Computed in 64 bits so that length + 7 cannot overflow: 9 bits take 2 bytes, and kMaxLength bits
// take 268435456.
int32_t BytesFor(int64_t length) {
    return static_cast<int32_t>((length + 7) / 8);
}

// The bits of the last byte that lie below the length.
uint8_t LastByteMask(int32_t length) {
    // With a length of 10, 2 bits of the last byte are used and the mask is 0x03; a length of 16
    // uses the whole last byte, so the mask is 0xFF.
    const int used = length % 8;
    return used == 0 ? 0xFF : static_cast<uint8_t>((1u << used) - 1);
}

struct SysBitsSlots {
    std::mutex Mutex;
    std::array<std::unique_ptr<TTdbBitArray>, TTdbBitArray::kSysBitsSlots> Arrays;
};

SysBitsSlots& SysBits() {
    static SysBitsSlots slots;
    return slots;
}

void CheckSlot(int n) {
    if (n < 0 || n >= TTdbBitArray::kSysBitsSlots)
        Refuse("bit array slot " + std::to_string(n) + " (slots are 0 to 15)");
}

} // namespace

TTdbBitArray::TTdbBitArray(int32_t Length, bool AutoGrow) {
    if (Length < 0) Refuse("bit array length " + std::to_string(Length));
    FAutoGrow = AutoGrow;
    FLength = Length;
    FByteCount = BytesFor(Length);
    FOwnedData.assign(FByteCount, 0);
    FData = FOwnedData.data();
}

// The array covers Length + 1 bits, numbered 0 to Length, so a Length of 15 gives 16 bits in 2
// bytes. kMaxLength is refused because Length + 1 would overflow. The wrapper never grows, because
// FWrapper makes MakeRoom refuse.
std::unique_ptr<TTdbBitArray> TTdbBitArray::CreateWrapper(int32_t Length, uint8_t* Data) {
    if (Length < 0 || Length == kMaxLength)
        Refuse("bit array length " + std::to_string(Length));
    if (Data == nullptr) Refuse("bit array memory (none given)");
    std::unique_ptr<TTdbBitArray> array(new TTdbBitArray());
    array->FLength = Length + 1;
    array->FByteCount = BytesFor(array->FLength);
    array->FData = Data;
    array->FWrapper = true;
    return array;
}

std::unique_ptr<TTdbBitArray> TTdbBitArray::CreateCopy(const TTdbBitArray& Source) {
    std::unique_ptr<TTdbBitArray> array(new TTdbBitArray());
    array->FAutoGrow = Source.FAutoGrow;
    array->FLength = Source.FLength;
    array->FByteCount = Source.FByteCount;
    array->FOwnedData.assign(Source.FData, Source.FData + Source.FByteCount);
    array->FData = array->FOwnedData.data();
    return array;
}

// Every check comes before any change, so a refusal leaves the length and the bytes as they were.
void TTdbBitArray::MakeRoom(int32_t Index) {
    if (Index < 0) Refuse("bit " + std::to_string(Index));
    if (Index < FLength) return;
    if (!FAutoGrow || FWrapper || Index == kMaxLength)
        Refuse("bit " + std::to_string(Index) + " of a bit array of " + std::to_string(FLength) +
               " bits");
    // Spare bits flipped by InvertBits must not turn into set bits.
    ClearSpareBits();
    // A length of 10 with index 12 grows to max(20, 13) = 20 bits, and with index 50 it grows to
    // 51. The doubling is done in 64 bits and capped at kMaxLength.
    const int64_t grown = std::max<int64_t>(2 * int64_t{FLength}, int64_t{Index} + 1);
    FLength = static_cast<int32_t>(std::min<int64_t>(grown, kMaxLength));
    FByteCount = BytesFor(FLength);
    // The new bytes come in as 0. FData is taken again because resizing may move the vector's
    // storage.
    FOwnedData.resize(FByteCount, 0);
    FData = FOwnedData.data();
}

void TTdbBitArray::SetBit(int32_t Index) {
    MakeRoom(Index);
    FData[Index / 8] |= static_cast<uint8_t>(1u << (Index % 8));
}

void TTdbBitArray::ResetBit(int32_t Index) {
    if (Index < 0 || Index >= FLength) return;
    FData[Index / 8] &= static_cast<uint8_t>(~(1u << (Index % 8)));
}

void TTdbBitArray::AssignBit(int32_t Index, bool Value) {
    if (Value)
        SetBit(Index);
    else
        ResetBit(Index);
}

bool TTdbBitArray::TestBit(int32_t Index) const {
    if (Index < 0 || Index >= FLength) return false;
    return (FData[Index / 8] >> (Index % 8)) & 1;
}

void TTdbBitArray::Clear() {
    if (FByteCount > 0) std::memset(FData, 0, FByteCount);  // an empty array may have no data
}

void TTdbBitArray::Fill() {
    if (FByteCount == 0) return;
    std::memset(FData, 0xFF, FByteCount);
    ClearSpareBits();
}

void TTdbBitArray::InvertBits() {
    // The spare bits of the last byte flip to 1 here. MaskedByte, TestBit and MakeRoom keep them
    // from counting.
    for (int32_t k = 0; k < FByteCount; ++k) FData[k] = static_cast<uint8_t>(~FData[k]);
}

uint8_t TTdbBitArray::MaskedByte(int32_t k) const {
    if (k >= FByteCount) return 0;
    return k == FByteCount - 1 ? FData[k] & LastByteMask(FLength) : FData[k];
}

void TTdbBitArray::ClearSpareBits() {
    if (FByteCount > 0) FData[FByteCount - 1] &= LastByteMask(FLength);
}

int32_t TTdbBitArray::nBits() const {
    int32_t count = 0;
    for (int32_t k = 0; k < FByteCount; ++k) count += std::popcount(MaskedByte(k));
    return count;
}

int32_t TTdbBitArray::HighestSetBit() const {
    for (int32_t k = FByteCount - 1; k >= 0; --k) {
        const uint8_t byte = MaskedByte(k);
        // If byte 3 holds 0x12, it has 3 leading zeros, so its highest bit is bit 4 and the result
        // is 3 * 8 + 4 = 28.
        if (byte != 0) return k * 8 + (7 - std::countl_zero(byte));
    }
    return -1;
}

template <typename Op>
void TTdbBitArray::Combine(TTdbBitArray& B1, const TTdbBitArray& B2, bool MayGrow, Op op) {
    // Growth happens before any byte changes, so when MakeRoom refuses, B1 stays as it was.
    if (MayGrow) {
        const int32_t highest = B2.HighestSetBit();
        if (highest >= 0) B1.MakeRoom(highest);
    }
    // B2 is read masked, and as 0 beyond its bytes. So OrNot sets every bit of B1 beyond B2's
    // bytes, and And clears them.
    for (int32_t k = 0; k < B1.FByteCount; ++k)
        B1.FData[k] = static_cast<uint8_t>(op(B1.FData[k], B2.MaskedByte(k)));
    B1.ClearSpareBits();
}

void TTdbBitArray::AndBitArray(TTdbBitArray& B1, const TTdbBitArray& B2) {
    Combine(B1, B2, false, [](uint8_t a, uint8_t b) { return a & b; });
}

void TTdbBitArray::OrBitArray(TTdbBitArray& B1, const TTdbBitArray& B2) {
    Combine(B1, B2, true, [](uint8_t a, uint8_t b) { return a | b; });
}

void TTdbBitArray::AndNotBitArray(TTdbBitArray& B1, const TTdbBitArray& B2) {
    Combine(B1, B2, false, [](uint8_t a, uint8_t b) { return a & ~b; });
}

void TTdbBitArray::OrNotBitArray(TTdbBitArray& B1, const TTdbBitArray& B2) {
    Combine(B1, B2, false, [](uint8_t a, uint8_t b) { return a | ~b; });
}

void TTdbBitArray::AssignBitArray(TTdbBitArray& B1, const TTdbBitArray& B2) {
    // Assign copies B2 over B1's length, so bits of B1 beyond B2's length become 0.
    Combine(B1, B2, true, [](uint8_t, uint8_t b) { return b; });
}

void TTdbBitArray::ToSysBits(int n) const {
    CheckSlot(n);
    std::unique_ptr<TTdbBitArray> copy = CreateCopy(*this);
    SysBitsSlots& slots = SysBits();
    std::lock_guard<std::mutex> lock(slots.Mutex);
    slots.Arrays[n] = std::move(copy);
}

void TTdbBitArray::FromSysBits(int n) {
    CheckSlot(n);
    SysBitsSlots& slots = SysBits();
    std::lock_guard<std::mutex> lock(slots.Mutex);
    if (!slots.Arrays[n]) Refuse("bit array slot " + std::to_string(n) + " (nothing saved there)");
    // The copy is made under the lock, so no other thread can replace the slot's array while it is
    // being read.
    AssignBitArray(*this, *slots.Arrays[n]);
}
