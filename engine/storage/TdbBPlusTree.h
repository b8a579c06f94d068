// The B+ tree: variable-size items on slotted pages (level 6 indexes whose key
// holds a string, and B+ organised table files).
//
// Tree header in page 0 at the tree offset O (22 bytes, little-endian):
//   O+0  4 page count (page 0 included; pages are numbered 0 .. count - 1)
//   O+4  2 height (0 = empty)
//   O+6  4 root page
//   O+10 4 head of the free page list (0 = empty)
//   O+14 4 page size
//   O+18 4 item count
//
// Slotted pages: the last 16-bit word is the number of entries n; the words
// before it, going down, are the end offsets of entries 0 .. n - 1 (word k at
// page size - 2 - 2 x (k + 1)); entry 0 starts at the data start.
//   inner page: 0 4 leftmost child, data from 4; an entry is a key and the
//               4-byte child page right of it
//   leaf page:  0 4 previous leaf, 4 4 next leaf (0 = none), data from 8; an
//               entry is a key and a value of the tree's value size
// Pages carry no type mark: leaves lie at depth "height". Every key of the
// subtree left of an inner key is less than it, every key right of it is not.
// A freed page holds the previous free-list head in its first 4 bytes and an
// entry count of 0; a page freed at the end of the file lowers the page count
// instead, together with the free pages before it. New pages come from the
// free list first, then from the end of the file.
#pragma once

#include "engine/storage/TdbTreeBase.h"

#include <array>
#include <climits>
#include <memory>
#include <vector>

// One slotted page attached through a page site of its own. Loading checks
// the entry count; every entry read is checked against the page, and a page is
// checked whole before it is changed. The pointer to its bytes stays valid
// until the next load.
class TTdbBPlusPage {
public:
    // TailSize: the bytes after each key (a child page or a value).
    TTdbBPlusPage(TTdbClientStorage& Storage, int32_t DataStart, int32_t TailSize);
    virtual ~TTdbBPlusPage() = default;

    // Raise ETdbTreeDamage when the page contradicts itself.
    void LoadPage(int32_t PageNo);
    void Validate();
    // Attaches to a page that may lie beyond the end and empties it.
    void CreatePage(int32_t PageNo);
    void InitializePage();
    void UnloadPage();
    // Page numbers above 0 lie Base pages further on in the storage.
    void SetPageBase(int32_t Base) { FPageBase = Base; }

    int32_t PageNo() const { return FPageNo; }
    int32_t Count() const { return GetLE16(FBytes + FPageSize - 2); }
    const uint8_t* GetItem(int32_t Index) const { return FBytes + Entry(Index).first; }
    int32_t GetKeySize(int32_t Index) const {
        const auto [start, end] = Entry(Index);
        return end - start - FTailSize;
    }
    std::span<const uint8_t> GetKey(int32_t Index) const {
        const auto [start, end] = Entry(Index);
        return {FBytes + start, static_cast<size_t>(end - start - FTailSize)};
    }
    const uint8_t* GetTail(int32_t Index) const { return FBytes + Entry(Index).second - FTailSize; }
    // The whole entry: key and tail.
    std::span<const uint8_t> GetEntry(int32_t Index) const {
        const auto [start, end] = Entry(Index);
        return {FBytes + start, static_cast<size_t>(end - start)};
    }

    // Bytes of the entries, of the entries with their slots and count, and
    // free; whole only on a checked page.
    int32_t DataBytes() const { return DataEnd() - FDataStart; }
    int32_t UsedBytes() const { return DataBytes() + 2 * Count() + 2; }
    int32_t FreeBytes() const { return FPageSize - 2 - 2 * Count() - DataEnd(); }
    bool CanInsert(int32_t KeySize) const { return KeySize + FTailSize + 2 <= FreeBytes(); }
    // Whether the entries of Source (and one more entry of ExtraKeySize, when
    // above 0) fit into this page.
    bool CanMerge(int32_t ExtraKeySize, const TTdbBPlusPage& Source) const;

    void InsertKey(int32_t Index, const uint8_t* Key, int32_t KeySize, const uint8_t* Tail);
    void DeleteKey(int32_t Index);
    // Appends entries First .. Last - 1 of Source.
    void AppendKeys(const TTdbBPlusPage& Source, int32_t First, int32_t Last);
    // Appends one whole entry (key and tail).
    void AppendEntry(const uint8_t* Entry, int32_t EntrySize);
    // Overwrites the tail of entry Index.
    void SetTail(int32_t Index, const uint8_t* Tail);

protected:
    // The first entry whose key GoesRight is false for, entries ordered so
    // that it holds for a leading run of them.
    template <class Predicate> int32_t PartitionPoint(Predicate GoesRight) const;
    // Hints that the slots, or the key of entry Index, are read soon.
    void PrefetchSlots() const;
    void PrefetchKey(int32_t Index) const;
    uint8_t* Writable();
    // Start and end of an entry, checked.
    std::pair<int32_t, int32_t> Entry(int32_t Index) const;
    int32_t Start(int32_t Index) const { return Index == 0 ? FDataStart : End(Index - 1); }
    int32_t End(int32_t Index) const { return GetLE16(FBytes + SlotOffset(Index)); }
    int32_t DataEnd() const { return Count() == 0 ? FDataStart : End(Count() - 1); }
    int32_t SlotOffset(int32_t Index) const { return FPageSize - 2 - 2 * (Index + 1); }
    [[noreturn]] void Damaged(const std::u16string& What) const;

    TTdbClientStorage* FStorage;
    std::unique_ptr<TTdbStoragePageSite> FSite;
    uint8_t* FBytes = nullptr;
    int32_t FPageNo = -1;
    int32_t FPageSize = 0;
    int32_t FDataStart;
    int32_t FTailSize;
    int32_t FPageBase = 0;
    bool FChecked = false; // the whole page was checked since it was loaded
};

class TTdbBPlusInnerPage : public TTdbBPlusPage {
public:
    static constexpr int32_t kDataStart = 4;
    explicit TTdbBPlusInnerPage(TTdbClientStorage& Storage) : TTdbBPlusPage(Storage, kDataStart, 4) {}

    // Child 0 is the leftmost, child i the one right of key i - 1.
    int32_t GetChildPageNo(int32_t Index) const;
    void SetChildPageNo(int32_t Index, int32_t PageNo);
    // The index of the child to descend into for Key: the one right of the
    // last key not greater than Key.
    int32_t FindFollowUpIndex(std::span<const uint8_t> Key, const TTdbItemLess& Less) const;
};

class TTdbBPlusLeafPage : public TTdbBPlusPage {
public:
    static constexpr int32_t kDataStart = 8;
    TTdbBPlusLeafPage(TTdbClientStorage& Storage, int32_t ValueSize)
        : TTdbBPlusPage(Storage, kDataStart, ValueSize) {}

    int32_t PrevPage() const { return static_cast<int32_t>(GetLE32(FBytes)); }
    int32_t NextPage() const { return static_cast<int32_t>(GetLE32(FBytes + 4)); }
    void SetPrevPage(int32_t PageNo);
    void SetNextPage(int32_t PageNo);
    // The first entry whose key is not less than Key.
    int32_t LowerBound(std::span<const uint8_t> Key, const TTdbItemLess& Less) const;
};

class TTdbBPlusTree : public TTdbTreeBase {
public:
    static constexpr int kMaxHeight = 31;
    static constexpr int32_t kIndexPageSize = 4096;

    // Offset: where the tree header lies in page 0. ValueSize: the bytes after
    // each key in a leaf (0 for index files, whose items hold the record
    // number). The storage is not owned and must outlive the tree.
    TTdbBPlusTree(TTdbClientStorage& Storage, int32_t Offset, TTdbItemLess Less, int32_t ValueSize = 0);
    ~TTdbBPlusTree() override;

    static int32_t CalcPageSize() { return kIndexPageSize; }
    static constexpr int32_t HeaderSize() { return 22; }
    // The largest key the tree takes: what its pages allow, or less when the
    // owner knows a smaller limit (SetKeySizeLimit). A longer stored key is damage.
    int32_t MaxKeySize() const;
    // What the pages allow for a page size and value size.
    static int32_t MaxKeySizeFor(int32_t PageSize, int32_t ValueSize);
    void SetKeySizeLimit(int32_t Limit) { FKeySizeLimit = Limit; }
    // Tree pages 1 .. lie Base pages further on in the storage, after pages
    // the owner keeps for itself; the header stays in page 0. Set before New
    // or Open; the storage's page count is the tree's plus Base.
    void SetPageBase(int32_t Base) { FPageBase = Base; }

    void New(int32_t PageSize) override;
    void Open() override;
    void Close() override;
    bool IsEmpty() const { return FHeight == 0; }
    void Preload() override;
    void Flush() override;

    // Items are the key followed by the value.
    int16_t FindFirst(std::span<uint8_t> Item) override;
    int16_t FindLast(std::span<uint8_t> Item) override;
    int16_t FindNext(std::span<const uint8_t> Item, std::span<uint8_t> SuccItem) override;
    int16_t FindPrev(std::span<const uint8_t> Item, std::span<uint8_t> PrevItem) override;
    int16_t Find(std::span<const uint8_t> Item, std::span<uint8_t> FoundItem) override;
    // Reads the leaves in place, one page load per leaf.
    int16_t Walk(std::span<const uint8_t> From, size_t ItemSize,
                 const std::function<bool(std::span<const uint8_t>)>& Visit) override;
    int32_t CalcItemSequenceNo(std::span<const uint8_t> Item) override;

    bool Insert(std::span<const uint8_t> Item) override;
    bool Delete(std::span<const uint8_t> Item) override;
    // Gives the item with Item's key Item's value, in place; false when no
    // item has that key.
    bool Replace(std::span<const uint8_t> Item);
    void Clear() override;
    TTdbTreeCheck Check() override;

    // Building an empty tree bottom-up from items in strictly ascending order
    // (TdbBPlusTreeBuild.cpp): leaves are filled left to right, each new leaf's
    // first key goes up into the level above, which fills the same way; the
    // pages still open are written by EndBulkBuild, which also writes the
    // header. Between the two the tree is not to be used otherwise. Raise
    // ETdbEngine (11 for a key too long, 90 for anything else).
    void BeginBulkBuild();
    void BulkAppend(std::span<const uint8_t> Item);
    void EndBulkBuild();
    bool InBulkBuild() const { return FBuildActive; }

    int32_t PageSize() const override { return FPageSize; }
    int32_t Height() const override { return FHeight; }
    int64_t TreePageCount() const override { return FPageCount - 1; }
    int32_t ItemCount() const { return FItemCount; }
    int32_t RootPage() const { return FRootPage; }
    int32_t FreeListHead() const { return FFreeHead; }

private:
    struct TGathered; // entries of an overfull page in memory

    std::u16string FileName() const { return FStorage->Name(); }
    void CreateSites();
    void ReadHeader() override;
    void WriteHeader();
    [[noreturn]] void Damaged(const std::u16string& What) const;
    void CheckPageNo(int32_t PageNo) const;

    TTdbBPlusInnerPage& Inner(int32_t Depth);
    TTdbBPlusLeafPage& Leaf();
    // Descends to the leaf for Key; the path keeps the child index per level.
    void Descend(std::span<const uint8_t> Key);
    void DescendEdge(bool Rightmost);
    // Loads the leaf Link (a next or previous link) names into Leaf: false at
    // the chain's end (0). Steps counts the links followed so far: more than
    // the tree has pages means the chain runs in a circle.
    bool FollowLeafLink(TTdbBPlusLeafPage& Leaf, int32_t Link, int32_t Steps);
    // The first item at or after Index of the leaf, following next links.
    bool ItemFrom(TTdbBPlusLeafPage& Leaf, int32_t Index, std::span<uint8_t> Out);
    // The last item before Index of the leaf, following previous links.
    bool ItemBefore(TTdbBPlusLeafPage& Leaf, int32_t Index, std::span<uint8_t> Out);
    bool HasKey(const TTdbBPlusPage& Page, int32_t Index, std::span<const uint8_t> Key) const;
    // The leaf position of the item a search gave last, so that stepping on
    // from that item needs no descent. Forgotten whenever the tree changes or
    // is read again.
    void KeepPosition(int32_t Index) {
        FKeptPage = FLeaf->PageNo();
        FKeptIndex = Index;
    }
    void ForgetPositions() override { FKeptPage = 0; }
    // With FLeaf loaded: whether Item is the entry at the kept position.
    bool AtKeptPosition(std::span<const uint8_t> Item);
    // Loads the leaf that holds Item and gives its position there, or -1
    // when Item is not in the tree.
    int32_t PositionOf(std::span<const uint8_t> Item);

    bool InsertItem(std::span<const uint8_t> Item);
    void CheckRoomForSplits();
    void InsertIntoInner(int32_t Depth, int32_t Index, std::span<const uint8_t> Key, int32_t Child);
    void GrowRoot(std::span<const uint8_t> Key, int32_t Child);
    // Where an overfull page splits: entry index of the first entry that leaves
    // (for inner pages the one that moves up).
    int32_t SplitPoint(const TGathered& Entries, bool IsLeaf) const;
    bool DeleteItem(std::span<const uint8_t> Item);
    void MergeUpwards(int32_t Depth);
    int32_t AllocPage();
    void ReleasePage(int32_t PageNo);
    void LoadFreePage(int32_t PageNo);
    void GiveUpFreeTail();

    // A page of the bulk build in memory: its number, bytes, entry count and
    // where its data ends.
    struct TBuildPage {
        int32_t PageNo = 0;
        int32_t FirstPageNo = 0; // the level's first page
        std::vector<uint8_t> Bytes;
        int32_t Count = 0;
        int32_t DataEnd = 0;
    };
    void BuildAddToInner(size_t Level, std::span<const uint8_t> Key, int32_t Child);
    void BuildWritePage(const TBuildPage& Page);

    struct TCheckWalk;
    void CheckSubtree(int32_t PageNo, int32_t Depth, std::span<const uint8_t> Lower,
                      std::span<const uint8_t> Upper, TCheckWalk& Walk);

    int32_t FOffset;
    TTdbItemLess FLess;
    int32_t FValueSize;
    int32_t FKeySizeLimit = INT32_MAX;
    int32_t FPageBase = 0;

    int32_t FPageCount = 0;
    int32_t FHeight = 0;
    int32_t FRootPage = 0;
    int32_t FFreeHead = 0;
    int32_t FPageSize = 0;
    int32_t FItemCount = 0;

    std::unique_ptr<TTdbStoragePageSite> FHeaderSite;
    std::array<std::unique_ptr<TTdbBPlusInnerPage>, kMaxHeight + 1> FInnerPath;
    std::unique_ptr<TTdbBPlusLeafPage> FLeaf;
    std::unique_ptr<TTdbBPlusLeafPage> FOtherLeaf;
    std::unique_ptr<TTdbBPlusInnerPage> FOtherInner;
    std::unique_ptr<TTdbStoragePageSite> FFreeSite; // free-list pages
    std::array<int32_t, kMaxHeight + 1> FPath{};    // child index per inner level, leaf position last
    std::vector<uint8_t> FCarry;                    // a key moving up a level
    std::vector<TBuildPage> FBuild;                 // bulk build: the open page per level, leaves first
    bool FBuildActive = false;
    int32_t FKeptPage = 0;                          // 0: no position kept
    int32_t FKeptIndex = 0;
};
