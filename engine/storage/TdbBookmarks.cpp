/*
 * Keeps record numbers in a growable array where a removal leaves a 0 hole instead of shifting, so
 * slot indexes held by callers stay valid until Compress, Sort or a copy packs the array. FSize
 * marks the used prefix and FCount the live entries inside it; every mutating method keeps FCount
 * equal to the nonzero slots below FSize and drops trailing holes after removals. All growth goes
 * through Reserve, and Sort compresses before running a quicksort that hands short ranges to
 * insertion sort.
 */
#include "engine/storage/TdbBookmarks.h"

#include "engine/core/TdbError.h"
#include "engine/storage/TdbBitArray.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

namespace {

constexpr int16_t kValueOutOfRange = 43;
constexpr int32_t kFirstCapacity = 1024;
// Ranges this short are finished by insertion sort.
constexpr int32_t kSmallRange = 16;

// Marked [[noreturn]], so a failed check ends the calling method before it touches FData, FSize or
// FCount.
[[noreturn]] void Refuse(const std::string& what) {
    RaiseEngineError(kValueOutOfRange, Utf8ToUtf16(what));
}

// Sorts a[lo..hi] inclusive by shifting larger values right; when lo >= hi the loop does not run,
// so empty and one-element ranges are accepted.
void InsertionSort(int32_t* a, int32_t lo, int32_t hi) {
    for (int32_t i = lo + 1; i <= hi; ++i) {
        const int32_t value = a[i];
        int32_t j = i - 1;
        while (j >= lo && a[j] > value) {
            a[j + 1] = a[j];
            --j;
        }
        a[j + 1] = value;
    }
}

// Sorts a[lo..hi] ascending. Only the smaller part of each partition is
// recursed into and the larger one is looped over, so the depth stays below
// log2 of the length whatever the input.
void QuickSort(int32_t* a, int32_t lo, int32_t hi) {
    while (hi - lo >= kSmallRange) {
        // Median of three: afterwards a[lo] <= a[mid] <= a[hi], which also
        // keeps both scans below inside the range.
        const int32_t mid = lo + (hi - lo) / 2;
        // The three swaps order the values at lo, mid and hi; e.g. 9, 1, 5 becomes 1, 5, 9 and the
        // pivot is 5.
        if (a[mid] < a[lo]) std::swap(a[mid], a[lo]);
        if (a[hi] < a[lo]) std::swap(a[hi], a[lo]);
        if (a[hi] < a[mid]) std::swap(a[hi], a[mid]);
        const int32_t pivot = a[mid];
        int32_t i = lo;
        int32_t j = hi;
        // After this loop j < i, slots lo..j hold values <= pivot and i..hi values >= pivot;
        // values equal to the pivot also stop both scans, so long runs of equal keys split instead
        // of sliding to one side.
        while (i <= j) {
            while (a[i] < pivot) ++i;
            while (pivot < a[j]) --j;
            if (i <= j) {
                std::swap(a[i], a[j]);
                ++i;
                --j;
            }
        }
        // E.g. a left part of 5 slots and a right part of 40 recurse on the 5 and continue the
        // loop with lo = i.
        if (j - lo < hi - i) {
            QuickSort(a, lo, j);
            lo = i;
        } else {
            QuickSort(a, i, hi);
            hi = j;
        }
    }
    // What remains is shorter than kSmallRange, or empty when j < lo.
    InsertionSort(a, lo, hi);
}

} // namespace

TTdbBookmarkList::TTdbBookmarkList(int32_t Capacity) {
    // Otherwise FData gets Capacity zero slots while FSize and FCount stay 0.
    if (Capacity < 0) Refuse("bookmark list capacity " + std::to_string(Capacity));
    FData.resize(Capacity);
}

void TTdbBookmarkList::CheckSlot(int32_t Index, int32_t Lowest, int32_t Highest) const {
    if (Index < Lowest || Index > Highest)
        Refuse("bookmark slot " + std::to_string(Index) + " of a list of " + std::to_string(FSize) +
               " slots");
}

void TTdbBookmarkList::CheckRecNo(int32_t RecNo) const {
    if (RecNo == 0) Refuse("record number 0 in a bookmark list");
}

void TTdbBookmarkList::Reserve(int64_t Needed) {
    // Needed is int64, so FSize + 1 at the int32 maximum is compared without wrapping.
    if (Needed <= Capacity()) return;
    constexpr int64_t kMaxSlots = std::numeric_limits<int32_t>::max();
    if (Needed > kMaxSlots) Refuse("bookmark list of " + std::to_string(Needed) + " slots");
    // Doubling starts at 1024 for an empty vector, else from the current capacity (e.g. after
    // Shrink): capacity 1024 with Needed 1025 gives 2048. The last doubling can pass the int32
    // maximum, so the result is clamped to it.
    int64_t capacity = Capacity() == 0 ? kFirstCapacity : Capacity();
    while (capacity < Needed) capacity *= 2;
    FData.resize(static_cast<size_t>(std::min(capacity, kMaxSlots)));
}

void TTdbBookmarkList::DropTrailingHoles() {
    while (FSize > 0 && FData[FSize - 1] == 0) --FSize;
}

int32_t TTdbBookmarkList::Items(int32_t Index) const {
    CheckSlot(Index, 0, FSize - 1);
    return FData[Index];
}

void TTdbBookmarkList::Append(int32_t RecNo) {
    CheckRecNo(RecNo);
    Reserve(int64_t{FSize} + 1);
    FData[FSize++] = RecNo;
    ++FCount;
}

void TTdbBookmarkList::InsertAt(int32_t Index, int32_t RecNo) {
    CheckSlot(Index, 0, FSize);
    CheckRecNo(RecNo);
    Reserve(int64_t{FSize} + 1);
    // Shifts slots Index .. FSize - 1 up into the slot Reserve provided; e.g. FSize 3 and Index 1
    // move slots 1 and 2 to 2 and 3. Copying from the end overwrites no value before it has moved.
    std::move_backward(FData.begin() + Index, FData.begin() + FSize, FData.begin() + FSize + 1);
    FData[Index] = RecNo;
    ++FSize;
    ++FCount;
}

bool TTdbBookmarkList::Delete(int32_t RecNo) {
    const int32_t index = Find(RecNo);
    if (index < 0) return false;
    DeleteAt(index);
    return true;
}

void TTdbBookmarkList::ReplaceAt(int32_t Index, int32_t RecNo) {
    CheckSlot(Index, 0, FSize - 1);
    CheckRecNo(RecNo);
    // A hole cannot be refilled here, because FCount would then miss the new entry.
    if (FData[Index] == 0) Refuse("bookmark slot " + std::to_string(Index) + " is a hole");
    FData[Index] = RecNo;
}

void TTdbBookmarkList::DeleteAt(int32_t Index) {
    CheckSlot(Index, 0, FSize - 1);
    // A hole deleted again changes nothing, so FCount never drops twice. E.g. [5, 0, 7] with
    // DeleteAt(2) becomes [5, 0, 0], then FSize 1.
    if (FData[Index] == 0) return;
    FData[Index] = 0;
    --FCount;
    DropTrailingHoles();
}

void TTdbBookmarkList::Flip(int32_t RecNo) {
    if (!Delete(RecNo)) Append(RecNo);
}

int32_t TTdbBookmarkList::Find(int32_t RecNo) const {
    // 0 is the hole marker, so it is never reported as found.
    if (RecNo == 0) return -1;
    for (int32_t i = 0; i < FSize; ++i)
        if (FData[i] == RecNo) return i;
    return -1;
}

int32_t TTdbBookmarkList::FindSequence(int32_t RecNo) const {
    if (RecNo == 0) return -1;
    int32_t live = 0;
    for (int32_t i = 0; i < FSize; ++i) {
        // live counts the nonzero slots passed; e.g. [4, 0, 9] with RecNo 9 returns 1.
        if (FData[i] == RecNo) return live;
        if (FData[i] != 0) ++live;
    }
    return -1;
}

int32_t TTdbBookmarkList::FindFirst() const {
    // FindNext accepts -1, so the scan starts at slot 0; FindLast passes FSize in the same way.
    return FindNext(-1);
}

int32_t TTdbBookmarkList::FindLast() const {
    return FindPrev(FSize);
}

int32_t TTdbBookmarkList::FindNext(int32_t Index) const {
    CheckSlot(Index, -1, FSize);
    for (int32_t i = Index + 1; i < FSize; ++i)
        if (FData[i] != 0) return i;
    return -1;
}

int32_t TTdbBookmarkList::FindPrev(int32_t Index) const {
    CheckSlot(Index, 0, FSize);
    for (int32_t i = Index - 1; i >= 0; --i)
        if (FData[i] != 0) return i;
    return -1;
}

void TTdbBookmarkList::Compress() {
    // Live slots move forward in order; the new end equals FCount, and slots beyond it keep old
    // values outside the used range.
    const auto end = std::remove(FData.begin(), FData.begin() + FSize, 0);
    FSize = static_cast<int32_t>(end - FData.begin());
}

void TTdbBookmarkList::Shrink() {
    // A later Reserve doubles from this size, or restarts at 1024 when it is 0.
    FData.resize(FSize);
    FData.shrink_to_fit();
}

void TTdbBookmarkList::Sort() {
    // Compressing first means only live entries are sorted, so no 0 slots sort to the front.
    Compress();
    if (FSize > 1) QuickSort(FData.data(), 0, FSize - 1);
}

void TTdbBookmarkList::CopyFrom(const TTdbBookmarkList& Source) {
    // Clear would empty the source before the copy, so a self-copy only compresses, which keeps
    // the same live entries in order.
    if (&Source == this) {
        Compress();
        return;
    }
    Clear();
    // Source.FCount slots suffice because only live entries are copied.
    Reserve(Source.FCount);
    for (int32_t i = 0; i < Source.FSize; ++i)
        if (Source.FData[i] != 0) FData[FSize++] = Source.FData[i];
    FCount = FSize;
}

void TTdbBookmarkList::CopyFromBitArray(const TTdbBitArray& Bits) {
    Clear();
    Reserve(Bits.nBits());
    const uint8_t* bytes = Bits.Data();
    for (int32_t k = 0; k < Bits.ByteCount(); ++k) {
        if (bytes[k] == 0) continue;
        // end stops at Length() inside the last byte; e.g. Length 10 and k = 1 test only bits 8
        // and 9. Bit i becomes i + 1, so entries come out ascending and never 0.
        const int32_t end = static_cast<int32_t>(std::min<int64_t>(int64_t{k} * 8 + 8, Bits.Length()));
        for (int32_t bit = k * 8; bit < end; ++bit)
            if (Bits.TestBit(bit)) FData[FSize++] = bit + 1;
    }
    FCount = FSize;
}

void TTdbBookmarkList::IntersectWithBitArray(const TTdbBitArray& Bits) {
    for (int32_t i = 0; i < FSize; ++i) {
        const int32_t recNo = FData[i];
        if (recNo == 0) continue;
        // recNo < 1 catches negative entries before recNo - 1 is used as a bit index; holes were
        // skipped above, so FCount drops once per entry removed.
        if (recNo < 1 || !Bits.TestBit(recNo - 1)) {
            FData[i] = 0;
            --FCount;
        }
    }
    DropTrailingHoles();
}

int32_t TTdbBookmarkList::WriteTo(std::span<int32_t> Buffer) const {
    // The size is checked before anything is written, so a short buffer is left untouched.
    if (Buffer.size() < static_cast<size_t>(FCount))
        Refuse("buffer of " + std::to_string(Buffer.size()) + " entries for " +
               std::to_string(FCount) + " bookmarks");
    int32_t written = 0;
    for (int32_t i = 0; i < FSize; ++i)
        if (FData[i] != 0) Buffer[written++] = FData[i];
    return written;
}

void TTdbBookmarkList::Clear() {
    // Old values stay in FData beyond FSize and are overwritten by later writes.
    FCount = 0;
    FSize = 0;
}
