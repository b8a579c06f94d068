// What the two search trees of index files have in common: the operations an
// index file drives (TTdbTreeBase), their result codes, the item order a tree
// is given, and the little-endian byte helpers their page code uses.
//
// A tree lives in a client storage it does not own, next to whatever the owner
// keeps in page 0 after the tree header. It orders its items only through the
// less-than function it was given. One thread at a time uses a tree.
//
// Damage is its own path: every page number, count and offset read from the
// file is checked before use, and every walk is bounded by the tree's height
// or page count. Searches report a damaged or unreadable page as
// kTreePageError (with TreeError() telling which); changes raise ETdbEngine;
// Check reports what it found.
#pragma once

#include "engine/storage/TdbPageMan.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>

// Results of the searches.
constexpr int16_t kTreeFound = 0;
constexpr int16_t kTreeNoItem = 1;       // the tree is empty or ends there
constexpr int16_t kTreeItemMissing = -1; // the given item is not in the tree (next, previous)
constexpr int16_t kTreePageError = -2;   // a page could not be read or is damaged

// What went wrong last (TreeError).
constexpr int16_t kTreeErrNone = 0;
constexpr int16_t kTreeErrStructure = 1; // a page or header contradicts the tree
constexpr int16_t kTreeErrRead = 2;      // a page could not be read
constexpr int16_t kTreeErrWrite = 3;     // a page could not be written
constexpr int16_t kTreeErrPageSize = 98; // invalid page size or order

// Engine error codes of index trees.
constexpr int16_t kTdbErrIndexCreate = 4;
constexpr int16_t kTdbErrIndexDelete = 5;
constexpr int16_t kTdbErrIndexItemTooLarge = 11;
constexpr int16_t kTdbErrIndexWrite = 90;
constexpr int16_t kTdbErrIndexRead = 91;
constexpr int16_t kTdbErrIndexCapacity = 171;

// The order of the items: whether X comes before Y. Each span covers one item
// (a stored item exactly, a search item as its caller sized it); for a tree
// with values only the key part before the value is passed.
using TTdbItemLess = std::function<bool(std::span<const uint8_t> X, std::span<const uint8_t> Y)>;

// A page or header that contradicts the tree, or a page the storage refused.
class ETdbTreeDamage : public Exception {
public:
    ETdbTreeDamage(int16_t TreeError, std::u16string Message)
        : Exception(std::move(Message)), FTreeError(TreeError) {}
    int16_t TreeError() const { return FTreeError; }

private:
    int16_t FTreeError;
};

// What a walk over the whole tree found.
struct TTdbTreeCheck {
    int64_t ItemCount = 0;      // items met in order
    int64_t WrongSortCount = 0; // items not greater than the one before, or outside the
                                // keys that lead to their page
    int64_t TreePages = 0;      // pages the walk visited
    int64_t FreePages = 0;      // pages on the free list
    std::u16string Fault;       // the first damage met (the walk stops there); empty when none
};

class TTdbTreeBase {
public:
    explicit TTdbTreeBase(TTdbClientStorage& Storage) : FStorage(&Storage) {}
    virtual ~TTdbTreeBase() = default;

    // Writes an empty tree with this page size; raises ETdbTreeDamage
    // (kTreeErrPageSize) for a page size or order the tree cannot use.
    virtual void New(int32_t PageSize) = 0;
    // Reads and checks the header; raises ETdbTreeDamage when it is damaged.
    // The storage takes the tree's page size.
    virtual void Open() = 0;
    virtual void Close() = 0;
    bool IsOpen() const { return FOpen; }
    // Reads every page once.
    virtual void Preload() = 0;
    // Writes the changed pages; the file shrinks to the pages in use.
    virtual void Flush() = 0;
    // Forgets every unflushed change.
    void Undo();
    // Forgets every cached page (another process changed the file).
    void Update();
    void UpdateDir();

    // Searches copy the item they arrive at into the output span (the rest of
    // it zero-filled); an item larger than the span is damage.
    virtual int16_t FindFirst(std::span<uint8_t> Item) = 0;
    virtual int16_t FindLast(std::span<uint8_t> Item) = 0;
    // The neighbours of an item that is in the tree.
    virtual int16_t FindNext(std::span<const uint8_t> Item, std::span<uint8_t> SuccItem) = 0;
    virtual int16_t FindPrev(std::span<const uint8_t> Item, std::span<uint8_t> PrevItem) = 0;
    // The item equal to Item, else the smallest one greater than it.
    virtual int16_t Find(std::span<const uint8_t> Item, std::span<uint8_t> FoundItem) = 0;
    // 1-based position of Item in the tree's order; 0 when it is not there or
    // cannot be given.
    virtual int32_t CalcItemSequenceNo(std::span<const uint8_t> Item) = 0;
    // Visits the items in order from the first one not less than From (from
    // the first item when From is empty) until Visit returns false; items are
    // at most ItemSize bytes. Visit must not use the tree. kTreeFound, or
    // kTreePageError for damage met on the way.
    virtual int16_t Walk(std::span<const uint8_t> From, size_t ItemSize,
                         const std::function<bool(std::span<const uint8_t>)>& Visit);

    // False when the item is in the tree already. Raise ETdbEngine.
    virtual bool Insert(std::span<const uint8_t> Item) = 0;
    // False when the item is not in the tree.
    virtual bool Delete(std::span<const uint8_t> Item) = 0;
    virtual void Clear() = 0;

    virtual TTdbTreeCheck Check() = 0;

    virtual int32_t PageSize() const = 0;
    virtual int32_t Height() const = 0;
    // Pages of the file the tree uses, page 0 not counted.
    virtual int64_t TreePageCount() const = 0;
    int16_t TreeError() const { return FTreeError; }

protected:
    // Reads the tree's header from the storage; raises ETdbTreeDamage when damaged.
    virtual void ReadHeader() = 0;
    // Forgets any position kept from an earlier search (the pages may have changed).
    virtual void ForgetPositions() {}
    // Raises ETdbTreeDamage unless the tree is open.
    void RequireOpen() const;
    // Runs a search; damage becomes kTreePageError with TreeError set. A
    // template, so that a search pays no function object of its own.
    template <class Search> int16_t GuardedSearch(Search&& Run) {
        try {
            return Run();
        } catch (const ETdbTreeDamage& damage) {
            FTreeError = damage.TreeError();
        } catch (const ETdbPageManager&) {
            FTreeError = kTreeErrRead;
        }
        return kTreePageError;
    }
    // Runs a change; damage becomes ETdbEngine Code naming the file.
    void GuardedChange(int16_t Code, const std::u16string& FileName, const std::function<void()>& Change);
    // Copies a stored item into Dest and zero-fills the rest of it.
    static void CopyItemOut(const uint8_t* Item, int32_t Size, std::span<uint8_t> Dest);

    TTdbClientStorage* FStorage;
    bool FOpen = false;
    int16_t FTreeError = kTreeErrNone;
};

// Little-endian numbers in page bytes.
inline uint16_t GetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t GetLE32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline void PutLE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
