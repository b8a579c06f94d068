#include "engine/expr/TdbSort.h"

#include "engine/core/TdbError.h"
#include "engine/expr/TdbData.h"
#include "engine/expr/TdbDataBytes.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr size_t kStringCountSize = 2;

[[noreturn]] void RaiseSorterError(const std::u16string& what) {
    RaiseEngineError(kTdbErrInternal, u"sorter: " + what);
}

std::u16string Number(size_t n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

std::span<const uint8_t> Bytes(const TTdbSortElement* e) {
    return {e->Inhalt(), e->Size};
}

// Appends chain b to chain a.
void Concat(TTdbSortElement*& a, TTdbSortElement* b) {
    TTdbSortElement** tail = &a;
    while (*tail != nullptr) tail = &(*tail)->Next;
    *tail = b;
}

// Merges the sorted chains a and b into one, taking the head of b only when
// it is less than the head of a. If less throws, a holds every item again
// (in some order) and b is empty.
TTdbSortElement* Merge(TTdbSortElement*& a, TTdbSortElement*& b, const TTdbSortLess& less,
                       uint16_t options) {
    TTdbSortElement* head = nullptr;
    TTdbSortElement** tail = &head;
    try {
        while (a != nullptr && b != nullptr) {
            TTdbSortElement*& taken = less(Bytes(b), Bytes(a), options) ? b : a;
            *tail = taken;
            tail = &taken->Next;
            taken = taken->Next;
            // Long chains lie scattered in memory: fetch the element after
            // the new head while the comparisons go on.
            if (taken != nullptr) __builtin_prefetch(taken->Next);
        }
    } catch (...) {
        *tail = nullptr;
        Concat(head, a);
        Concat(head, b);
        a = head;
        b = nullptr;
        throw;
    }
    *tail = a != nullptr ? a : b;
    a = b = nullptr;
    return head;
}

// Sorts chain in place: deals it alternately into two chains, sorts each and
// merges them. The halves are equal to within one item, so the recursion is
// only as deep as log2 of the item count. If less throws, chain holds every
// item again (in some order).
void SortChain(TTdbSortElement*& chain, const TTdbSortLess& less, uint16_t options) {
    if (chain == nullptr || chain->Next == nullptr) return;
    TTdbSortElement* halves[2] = {nullptr, nullptr};
    TTdbSortElement** tails[2] = {&halves[0], &halves[1]};
    int side = 0;
    for (TTdbSortElement* e = chain; e != nullptr; e = e->Next) {
        *tails[side] = e;
        tails[side] = &e->Next;
        side ^= 1;
    }
    *tails[0] = nullptr;
    *tails[1] = nullptr;
    chain = nullptr;
    try {
        SortChain(halves[0], less, options);
        SortChain(halves[1], less, options);
        chain = Merge(halves[0], halves[1], less, options);
    } catch (...) {
        Concat(halves[0], halves[1]);
        chain = halves[0];
        throw;
    }
}

TTdbSortElement* LastOf(TTdbSortElement* chain) {
    if (chain == nullptr) return nullptr;
    while (chain->Next != nullptr) chain = chain->Next;
    return chain;
}

} // namespace

TTdbSorter::TTdbSorter(TTdbStack* stack) : FStack(stack) {}

TTdbSorter::~TTdbSorter() {
    // Sorts a failing caller left open still hold items, the outer ones
    // parked on the stack: close them as ExitSort would.
    try {
        while (FNesting > 0) RestoreOuterSort();
    } catch (...) {
        // The stack was unwound below the parked sorts; their items are lost.
    }
    FreeCurrentLists();
}

void TTdbSorter::FreeChain(SList& list) {
    TTdbSortElement* e = list.Start;
    while (e != nullptr) {
        TTdbSortElement* next = e->Next;
        ::operator delete(e);
        e = next;
    }
    list = SList{};
}

void TTdbSorter::FreeCurrentLists() {
    FreeChain(*FSortVar);
    FreeChain(SortList);
}

void TTdbSorter::InitSort() {
    if (FStack != nullptr) {
        const TSavedSort saved{this, SortList, FSortVar, FSortError};
        FStack->Push(&saved, sizeof saved);
        ++FNesting;
    } else {
        FreeCurrentLists();
    }
    SortList = SList{};
    FSortVar = &SortList;
    FSortError = false;
}

void TTdbSorter::ExitSort() {
    if (FNesting > 0) {
        RestoreOuterSort();
        return;
    }
    FreeCurrentLists();
    FSortVar = &SortList;
    FSortError = false;
}

void TTdbSorter::RestoreOuterSort() {
    // The top entry must be what this sorter's InitSort parked; anything
    // else means a caller left its own entry on the stack.
    TSavedSort saved;
    if (FStack->IsEmpty() || FStack->StackGetTopSize() != sizeof saved)
        RaiseSorterError(u"the value stack does not hold the outer sort");
    FStack->Pop(&saved, sizeof saved);
    if (saved.Owner != this) {
        FStack->Push(&saved, sizeof saved);
        RaiseSorterError(u"the value stack does not hold the outer sort");
    }
    FreeCurrentLists();
    SortList = saved.List;
    FSortVar = saved.Var;
    FSortError = saved.Error;
    --FNesting;
}

void TTdbSorter::ClearSort() {
    FreeChain(*FSortVar);
    FSortError = false;
}

void TTdbSorter::InitSortVar(SList& list) {
    FreeChain(list);
    FSortVar = &list;
    FSortError = false;
}

void TTdbSorter::ToSort(const void* v, size_t size) {
    if (size > kMaxItemSize)
        RaiseSorterError(u"an item of " + Number(size) + u" bytes is larger than " +
                         Number(kMaxItemSize));
    if (v == nullptr && size > 0) RaiseSorterError(u"an item without bytes");
    auto* element = new (::operator new(sizeof(TTdbSortElement) + size))
        TTdbSortElement{nullptr, static_cast<uint16_t>(size)};
    if (size > 0) std::memcpy(element->Inhalt(), v, size);

    SList& list = *FSortVar;
    if (list.Start == nullptr) {
        list.Start = element;
        list.Aktuell = element;
    } else {
        list.Ende->Next = element;
    }
    list.Ende = element;
}

void TTdbSorter::WStrToSort(std::u16string_view s) {
    if (s.size() > kMaxStringLength)
        RaiseSorterError(u"a string of " + Number(s.size()) + u" characters is longer than " +
                         Number(kMaxStringLength));
    std::vector<uint8_t> bytes(kStringCountSize + 2 * s.size());
    tdbdata::WriteUInt16(bytes.data(), static_cast<uint16_t>(s.size()));
    for (size_t i = 0; i < s.size(); ++i)
        tdbdata::WriteUInt16(bytes.data() + kStringCountSize + 2 * i, s[i]);
    ToSort(bytes.data(), bytes.size());
}

std::u16string TTdbSorter::WStrFromSortItem(std::span<const uint8_t> item) {
    if (item.size() < kStringCountSize ||
        item.size() != kStringCountSize + 2 * size_t{tdbdata::ReadUInt16(item.data())})
        RaiseSorterError(u"the item is not a string");
    std::u16string s((item.size() - kStringCountSize) / 2, u'\0');
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = tdbdata::ReadUInt16(item.data() + kStringCountSize + 2 * i);
    return s;
}

void TTdbSorter::SortStart(const TTdbSortLess& less, uint16_t options) {
    SList& list = *FSortVar;
    try {
        SortChain(list.Start, less, options);
    } catch (...) {
        // Every item is still in the chain, only in no particular order.
        list.Ende = LastOf(list.Start);
        list.Aktuell = list.Start;
        throw;
    }
    list.Ende = LastOf(list.Start);
    list.Aktuell = list.Start;
    FSortError = false;
}

void TTdbSorter::ToStart() {
    FSortVar->Aktuell = FSortVar->Start;
    FSortError = false;
}

int32_t TTdbSorter::FromSort(void* v, size_t capacity) {
    TTdbSortElement* e = FSortVar->Aktuell;
    if (e == nullptr) {
        FSortError = true;
        return -1;
    }
    if (e->Size > capacity)
        RaiseSorterError(u"an item of " + Number(e->Size) + u" bytes does not fit into " +
                         Number(capacity));
    if (e->Size > 0) std::memcpy(v, e->Inhalt(), e->Size);
    FSortVar->Aktuell = e->Next;
    return e->Size;
}

bool TTdbSorter::WStrFromSort(std::u16string& s) {
    TTdbSortElement* e = FSortVar->Aktuell;
    if (e == nullptr) {
        FSortError = true;
        return false;
    }
    s = WStrFromSortItem(Bytes(e));
    FSortVar->Aktuell = e->Next;
    return true;
}
