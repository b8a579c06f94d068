// The classic B-tree of index files: fixed-size items on fixed-size pages.
//
// Tree header in page 0 at the tree offset O (little-endian):
//   levels 4 to 6 (24 bytes)            levels 1 to 3 (14 bytes, O = 0)
//   O+0  4 page size                    0 2 page size
//   O+4  2 key size (item size)         2 2 key size
//   O+6  2 slot size                    4 2 slot size
//   O+8  2 height (0 = empty)           6 2 height
//   O+10 4 page count (without page 0)  8 2 page count
//   O+14 2 order                       10 2 order
//   O+16 2 page capacity (2 x order)   12 2 page capacity
//   O+18 4 head of the free page list   the free list head is the last
//   O+22 2 reserved                     16-bit word of page 0
//
// Tree pages are numbered from 1; page 1 is always the root.
//   levels 4 to 6: 0 4 leftmost child, 4 2 item count, 6.. slots
//   levels 1 to 3: 0 2 leftmost child, 2 2 item count, 4.. slots
// A slot is the child page right of the item (4 or 2 bytes), then the item.
// Leaves have child links 0 and lie at depth "height". Every page but the root
// holds order to 2 x order items. A free page holds the negated number of the
// next free page in its leftmost-child field (0 ends the list) and a count of 0.
// A page freed at the end of the file lowers the page count instead, together
// with the free pages before it, so the file shrinks at the next flush.
#pragma once

#include "engine/storage/TdbTreeBase.h"

#include <array>
#include <memory>
#include <vector>

class TTdbBTree : public TTdbTreeBase {
public:
    static constexpr int kMaxHeight = 31;

    // Version is the table level: 1 to 3 give the narrow layout, 4 and up the
    // wide one. Offset is where the tree header lies in page 0. The storage is
    // not owned and must outlive the tree.
    TTdbBTree(TTdbClientStorage& Storage, int16_t Version, int32_t Offset, TTdbItemLess Less);
    ~TTdbBTree() override;

    // The page size for a new index with items of KeySize bytes in a table of
    // Capacity records.
    static int32_t CalcPageSize(int16_t Version, int32_t KeySize, int32_t Capacity);
    static int32_t GetMaxPageSize(int16_t Version);
    static int32_t MaxPageCount(int16_t Version);
    // Size of the tree header in page 0.
    static int32_t HeaderSize(int16_t Version);

    // The item size of a tree about to be made with New.
    void SetItemSize(int32_t KeySize) { FKeySize = KeySize; }

    void New(int32_t PageSize) override;
    void Open() override;
    void Close() override;
    void Preload() override;
    void Flush() override;

    int16_t FindFirst(std::span<uint8_t> Item) override;
    int16_t FindLast(std::span<uint8_t> Item) override;
    int16_t FindNext(std::span<const uint8_t> Item, std::span<uint8_t> SuccItem) override;
    int16_t FindPrev(std::span<const uint8_t> Item, std::span<uint8_t> PrevItem) override;
    int16_t Find(std::span<const uint8_t> Item, std::span<uint8_t> FoundItem) override;
    // Exact up to 1000 tree pages, estimated from the root beyond.
    int32_t CalcItemSequenceNo(std::span<const uint8_t> Item) override;
    int32_t CalcExactSequenceNo(std::span<const uint8_t> Item);
    int32_t EstimateSequenceNo(std::span<const uint8_t> Item);

    bool Insert(std::span<const uint8_t> Item) override;
    bool Delete(std::span<const uint8_t> Item) override;
    void Clear() override;
    TTdbTreeCheck Check() override;

    int16_t Version() const { return FVersion; }
    int32_t PageSize() const override { return FPageSize; }
    int32_t Height() const override { return FHeight; }
    int64_t TreePageCount() const override { return FPageCount; }
    int32_t KeySize() const { return FKeySize; }
    int32_t Order() const { return FOrder; }
    int32_t PageCapacity() const { return 2 * FOrder; }
    int32_t FreeListHead() const { return FFreeHead; }

private:
    struct TPathStep {
        int32_t Page = 0;
        int32_t Index = 0; // item index where the search stopped, else the link followed
    };

    bool Wide() const { return FVersion >= 4; }
    int32_t LinkSize() const { return Wide() ? 4 : 2; }
    int32_t PageHeaderSize() const { return Wide() ? 6 : 4; }
    int32_t FreeHeadOffset() const { return Wide() ? FOffset + 18 : FPageSize - 2; }
    std::u16string FileName() const { return FStorage->Name(); }

    // Header.
    void ReadHeader() override;
    void WriteHeader();
    void CheckPageSize(int32_t PageSize) const;
    int32_t OrderFor(int32_t PageSize) const;

    // Pages.
    uint8_t* Load(TTdbStoragePageSite& Site, int32_t PageNo);
    uint8_t* Bytes(TTdbStoragePageSite& Site);
    uint8_t* Writable(TTdbStoragePageSite& Site);
    int32_t Count(const uint8_t* Page) const;
    void SetCount(uint8_t* Page, int32_t Count) const;
    int32_t Link(const uint8_t* Page, int32_t Index) const; // 0 leftmost, i right of item i-1
    void SetLink(uint8_t* Page, int32_t Index, int32_t Value) const;
    uint8_t* Slot(uint8_t* Page, int32_t Index) const;
    const uint8_t* Item(const uint8_t* Page, int32_t Index) const;
    int32_t ChildPage(const uint8_t* Page, int32_t Index) const; // a checked link
    bool Less(const uint8_t* X, std::span<const uint8_t> Y) const;
    bool Less(std::span<const uint8_t> X, const uint8_t* Y) const;
    [[noreturn]] void Damaged(const std::u16string& What) const;

    // Searching along the path.
    bool Search(std::span<const uint8_t> Item);
    void DescendLeftmost(int32_t FromDepth);
    void DescendRightmost(int32_t FromDepth);
    // The item at the path's position, else the next one above it.
    bool ItemAtOrAfter(std::span<uint8_t> Out);
    // The item before the path's position, climbing where needed.
    bool ItemBefore(std::span<uint8_t> Out);
    int64_t SubtreeItemCount(int32_t PageNo, int32_t Depth, int64_t& Visits);

    // Changing.
    bool InsertItem(std::span<const uint8_t> Item);
    void CheckRoomForSplits();
    void InsertIntoPage(int32_t Depth, int32_t Position, const uint8_t* Slot);
    bool DeleteItem(std::span<const uint8_t> Item);
    void Rebalance(int32_t Depth);
    int32_t AllocPage();
    void FreePage(TTdbStoragePageSite& Site);
    void GiveUpFreeTail();

    struct TCheckWalk;
    void CheckPage(int32_t PageNo, int32_t Depth, TCheckWalk& Walk);

    int16_t FVersion;
    int32_t FOffset;
    TTdbItemLess FLess;

    int32_t FPageSize = 0;
    int32_t FKeySize = 0;
    int32_t FSlotSize = 0;
    int32_t FHeight = 0;
    int32_t FPageCount = 0;
    int32_t FOrder = 0;
    int32_t FFreeHead = 0;

    std::unique_ptr<TTdbStoragePageSite> FHeaderSite;
    std::array<std::unique_ptr<TTdbStoragePageSite>, kMaxHeight + 1> FPathSites;
    std::array<std::unique_ptr<TTdbStoragePageSite>, kMaxHeight + 1> FWalkSites;
    std::unique_ptr<TTdbStoragePageSite> FSiblingSite;
    std::unique_ptr<TTdbStoragePageSite> FNewSite;
    std::unique_ptr<TTdbStoragePageSite> FFreeSite;
    std::array<TPathStep, kMaxHeight + 1> FPath{};
    int32_t FDepth = 0;
    std::vector<uint8_t> FSplitBuffer; // 2 x order + 1 slots
    std::vector<uint8_t> FCarry;       // the slot moving up a level
};
