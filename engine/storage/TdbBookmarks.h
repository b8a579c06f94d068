// An ordered list of record numbers with holes: the record sets that
// accessors walk in bookmark order (static filters, marks).
//
// Slots 0 .. FSize - 1 are in use; a slot holding 0 is a hole left by a
// removed entry, every other slot is a live entry (FCount of them). The last
// used slot is never a hole: removing entries drops trailing holes from FSize.
// Record number 0 therefore cannot be stored. FData has FCapacity slots; it
// grows to 1024 from nothing and doubles after that.
//
// A list is used by one thread at a time. A slot index outside the list or a
// record number 0 raises ETdbEngine with code 43 before anything changes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

class TTdbBitArray;

class TTdbBookmarkList {
public:
    explicit TTdbBookmarkList(int32_t Capacity = 0);

    int32_t Count() const { return FCount; }
    int32_t Size() const { return FSize; }
    int32_t Capacity() const { return static_cast<int32_t>(FData.size()); }
    // The record number in a used slot, 0 for a hole.
    int32_t Items(int32_t Index) const;

    void Append(int32_t RecNo);
    // Index 0 .. size; the slots from Index on move up by one.
    void InsertAt(int32_t Index, int32_t RecNo);
    // Turns the first slot holding RecNo into a hole; false when there is none.
    bool Delete(int32_t RecNo);
    void DeleteAt(int32_t Index);
    // The live entry in slot Index becomes RecNo (a record renumbered by a move).
    void ReplaceAt(int32_t Index, int32_t RecNo);
    // Deletes RecNo when present, appends it otherwise.
    void Flip(int32_t RecNo);

    // The first slot holding RecNo, or -1.
    int32_t Find(int32_t RecNo) const;
    // How many live entries come before the first one holding RecNo, or -1.
    int32_t FindSequence(int32_t RecNo) const;
    // Slot indexes of live entries, -1 when there is none. FindNext takes
    // -1 .. size, FindPrev 0 .. size (one step outside the used slots).
    int32_t FindFirst() const;
    int32_t FindLast() const;
    int32_t FindNext(int32_t Index) const;
    int32_t FindPrev(int32_t Index) const;

    // Removes the holes, keeping the order of the live entries.
    void Compress();
    // Capacity = size.
    void Shrink();
    // Removes the holes and sorts the entries ascending.
    void Sort();

    // The list becomes the live entries of Source, in order.
    void CopyFrom(const TTdbBookmarkList& Source);
    // The list becomes i + 1 for every set bit i of Bits, ascending.
    void CopyFromBitArray(const TTdbBitArray& Bits);
    // Entries whose bit RecNo - 1 is clear become holes.
    void IntersectWithBitArray(const TTdbBitArray& Bits);
    // Writes the live entries in order; Buffer must hold Count() of them.
    // Returns the number written.
    int32_t WriteTo(std::span<int32_t> Buffer) const;
    // Empties the list; the capacity stays.
    void Clear();

private:
    // Raises unless Lowest <= Index <= Highest.
    void CheckSlot(int32_t Index, int32_t Lowest, int32_t Highest) const;
    void CheckRecNo(int32_t RecNo) const;
    // Grows the capacity by the growth rule until it holds Needed slots.
    void Reserve(int64_t Needed);
    void DropTrailingHoles();

    int32_t FCount = 0;
    int32_t FSize = 0;
    std::vector<int32_t> FData; // its size is the capacity
};
