// The in-memory sorter: collects items of up to 65535 bytes, sorts them with
// an ordering the caller supplies and hands them back in order. Index
// building sorts its key items with it, a batch at a time.
//
// The items form one chain of heap copies. ToSort appends to the chain's end
// (the first item also becomes the read cursor); SortStart sorts the chain
// by merge sort and puts the read cursor on its first item; FromSort copies
// the item at the cursor out and advances. Items stay until ClearSort or
// ExitSort.
//
// Sorts nest through the value stack given at creation: InitSort parks the
// current list, its read cursor and error flag on the stack and starts an
// empty list; ExitSort frees the inner items and brings the outer sort back
// as it was. Every InitSort must be paired with an ExitSort before the
// stack is unwound below it; sorts still open when the sorter is destroyed
// are closed then. Without a stack nothing can be parked, so InitSort frees
// the current items.
//
// By default the sorter keeps its list itself (SortList); InitSortVar lets
// it work on a list the caller holds (and keeps alive) until the next
// ExitSort, or until the sorter goes when none follows. Whichever list it
// works on, the sorter owns the items in it.
//
// A sorter and its stack belong to one thread (their session's).
#pragma once

#include "engine/expr/TdbStack.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

// Whether item x sorts before item y. The caller's context (for an index
// build, the relation) travels inside the function object.
using TTdbSortLess =
    std::function<bool(std::span<const uint8_t> x, std::span<const uint8_t> y, uint16_t options)>;

// One item in the chain. The item's bytes follow the element in the same
// heap block, so that a comparison touches one place in memory, not two.
struct TTdbSortElement {
    TTdbSortElement* Next;
    uint16_t Size;

    uint8_t* Inhalt() { return reinterpret_cast<uint8_t*>(this + 1); }
    const uint8_t* Inhalt() const { return reinterpret_cast<const uint8_t*>(this + 1); }
};

class TTdbSorter {
public:
    // The list of one sort: the chain's head, the read cursor (none at the
    // end) and the chain's last item.
    struct SList {
        TTdbSortElement* Start = nullptr;
        TTdbSortElement* Aktuell = nullptr;
        TTdbSortElement* Ende = nullptr;
    };

    static constexpr size_t kMaxItemSize = UINT16_MAX;
    // A string item is a 16-bit character count and 2 bytes per character.
    static constexpr size_t kMaxStringLength = (kMaxItemSize - 2) / 2;

    explicit TTdbSorter(TTdbStack* stack);
    ~TTdbSorter();
    TTdbSorter(const TTdbSorter&) = delete;
    TTdbSorter& operator=(const TTdbSorter&) = delete;

    void InitSort();
    void ExitSort();
    // Frees every item of the current list.
    void ClearSort();
    // Works on list from now on (its former items are freed) until ExitSort.
    void InitSortVar(SList& list);

    // Appends a copy of size bytes from v; more than kMaxItemSize bytes are
    // refused with the internal engine error.
    void ToSort(const void* v, size_t size);
    // Appends s as a 16-bit character count and the UTF-16 characters, all
    // little-endian; longer than kMaxStringLength is refused.
    void WStrToSort(std::u16string_view s);
    // The string of an item that WStrToSort made, for a Less that compares
    // strings; the internal engine error for an item that is not one.
    static std::u16string WStrFromSortItem(std::span<const uint8_t> item);

    // Sorts the current list; equal items may come back in any order.
    void SortStart(const TTdbSortLess& less, uint16_t options);
    // Puts the read cursor back on the first item.
    void ToStart();
    // Copies the item at the read cursor into v and advances; returns its
    // size, or -1 at the end (which sets SortError). An item larger than
    // capacity raises the internal engine error and is not passed over.
    int32_t FromSort(void* v, size_t capacity);
    // The same for an item that WStrToSort made; false at the end.
    bool WStrFromSort(std::u16string& s);
    bool SortEmpty() const { return FSortVar->Aktuell == nullptr; }
    // Whether a read found no item since the list was started or rewound.
    bool SortError() const { return FSortError; }

private:
    // What InitSort parks on the stack.
    struct TSavedSort {
        const TTdbSorter* Owner;
        SList List;
        SList* Var;
        bool Error;
    };

    static void FreeChain(SList& list);
    // Frees the items of the current list and of SortList.
    void FreeCurrentLists();
    void RestoreOuterSort();

    TTdbStack* FStack;
    SList SortList;
    SList* FSortVar = &SortList;
    bool FSortError = false;
    // InitSorts whose state waits on the stack.
    size_t FNesting = 0;
};
