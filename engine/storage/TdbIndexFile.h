// An index file: one search tree of index items (a 32-bit record number, then
// the key bytes), its header and the stored index definition, all in page 0.
//
// B-tree file, levels 4 to 6            B+ tree file (level 6, variable-size keys)
//   0  4 magic 15021999 (AF 37 E5 00)      0  4 magic 0xA66678C9 (C9 78 66 A6)
//   4  2 version (the table level)         4  2 version
//   6 24 B-tree header (TdbBTree.h)        6 22 B+ tree header (TdbBPlusTree.h)
//  30    definition area                  28    definition area
// Definition area at D:
//   D+0 4 item count       D+4 1 reserved     D+5 1 calculated (1/0)   D+6 1 unique (1/0)
//   D+7 2 level count      D+9   per level 5 bytes: 16-bit column number (bit 15 set
//         for a descending level), 16-bit key part size, 1 byte type code; a
//         calculated index has instead 1 byte result type code, 16-bit result
//         size, 16-bit length L, L UTF-16 characters of the formula ("@" first
//         for a program-language formula at levels 5 and 6)
//   then 2 item size
// B-tree file, levels 1 to 3: no magic; the 14-byte tree header at 0, at 14 the
// definition's 50-byte vector form (TdbSortDef.h), at 64 one reserved byte, at
// 65 the 32-bit item count, at 69 the item size (written 32-bit, read 16-bit).
//
// An index file belongs to one table object and is used by one thread at a
// time. Operations return 0 (searches also 1 for "no such item" and -1 for
// "the given item is not in the index") or the negated engine error code,
// which they first hand to the OnError callback (or, without one, record as
// the session's last error). They never throw.
#pragma once

#include "engine/core/TdbServices.h"
#include "engine/expr/TdbSortDef.h"
#include "engine/storage/TdbPageMan.h"
#include "engine/storage/TdbTreeBase.h"

#include <array>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

constexpr uint32_t kBTreeIndexMagic = 15021999;
constexpr uint32_t kBPlusIndexMagic = 0xA66678C9;

// Engine error codes of index files beyond those of the trees.
constexpr int16_t kTdbErrIndexClose = 10;
constexpr int16_t kTdbErrIndexDefinition = 28;
constexpr int16_t kTdbErrIndexFileMissing = 37;

using TTdbIndexNo = int16_t; // -1 to 50

enum TTdbIndexKind { tikUnknown, tikUser, tikTemporary, tikAdl, tikConstraint };

enum class TTdbIndexFileKind { BTree, BPlusTree };

// Receives an engine error code and the arguments of its message.
using TTdbIndexErrorFunc = std::function<void(int16_t Code, const TTdbMsgArgs& Args)>;
// Fills Item with the next item to insert and returns its size, or 0 when
// there are no more.
using TTdbGetIndexItemFunc = std::function<int32_t(std::span<uint8_t> Item)>;
// Items inserted so far and the count expected.
using TTdbIndexProgressFunc = std::function<void(int32_t Done, int32_t Count)>;

class TTdbIndexFile {
public:
    // Version is the table level. The storage has its file name set and, at
    // level 6, the table's cryptor; the index file owns it.
    TTdbIndexFile(TTdbServices* Services, int16_t Version, std::unique_ptr<TTdbClientStorage> Storage);
    ~TTdbIndexFile();
    TTdbIndexFile(const TTdbIndexFile&) = delete;
    TTdbIndexFile& operator=(const TTdbIndexFile&) = delete;

    // Settings, before NewStorage or Open.
    void SetIndexDefinition(TTdbSortDef IndexDef);
    void SetName(std::u16string Name) { FName = std::move(Name); }
    void SetKind(TTdbIndexKind Kind) { FKind = Kind; }
    void SetCompareFunction(TTdbItemLess CompareFunction) { FCompareFunction = std::move(CompareFunction); }
    void SetOnError(TTdbIndexErrorFunc OnError) { FOnError = std::move(OnError); }
    // Makes the calculation of a calculated index read from the file; without
    // one only its text is kept.
    void SetCalculationFactory(TTdbSortCalculationFactory Factory) {
        FCalculationFactory = std::move(Factory);
    }
    void SetReadOnly(bool ReadOnly) { FReadOnly = ReadOnly; }
    void SetExclusive(bool Exclusive) { FExclusive = Exclusive; }
    // Also stored in the file when it is open for writing.
    int16_t SetUnique(bool Unique);
    // A primary index is unique too.
    int16_t SetPrimary(bool Primary);
    // Index names are compared without regard to letter case.
    bool IsSameName(const std::u16string& Name) const;

    // The page size of a new file for a table of Capacity records.
    int32_t CalcPageSizeForCapacity(int32_t Capacity) const;
    // Creates the file (replacing one that exists) with an empty tree and the definition.
    int16_t NewStorage(int32_t PageSize);
    // Opens the existing file, builds the tree and reads the stored definition.
    int16_t Open();
    // Update: flush first.
    int16_t Close(bool Update);
    int16_t Flush();
    int16_t Undo();
    int16_t Update();
    int16_t UpdateDir();

    // Inserts an item and counts it; an item that is there already stays once.
    int16_t Add_Index(std::span<const uint8_t> Item);
    // Removes an item and uncounts it; a missing item is an error (5).
    int16_t Loesche_Index(std::span<const uint8_t> Key);
    // The item equal to Key, else the next greater one, replaces Key; with no
    // greater item Key gets the last item and the result is 1.
    int16_t Suche_Index(std::span<uint8_t> Key);
    int16_t Erster_Index(std::span<uint8_t> Key);
    int16_t Letzter_Index(std::span<uint8_t> Key);
    int16_t Naechster_Index(std::span<uint8_t> Key);
    int16_t Vorheriger_Index(std::span<uint8_t> Key);
    int16_t Clear_Index();
    // Visits the items in index order from the first one not less than From
    // (every item when From is empty) until Visit returns false. Visit must
    // not use the index.
    int16_t Walk_Index(std::span<const uint8_t> From, const std::function<bool(std::span<const uint8_t>)>& Visit);
    // 1-based position of an item in index order, 0 when it cannot be given.
    int32_t CalcItemSequenceNo(std::span<const uint8_t> Item);
    // Inserts the items GetItem hands out until it has none; Progress hears of
    // the start, every 1000 items and the end.
    int16_t BulkInsert(int32_t Count, const TTdbGetIndexItemFunc& GetItem,
                       const TTdbIndexProgressFunc& Progress);
    // Walks the whole tree; a damaged page ends the walk with its fault.
    TTdbTreeCheck Check();
    int16_t Preload();

    // Scratch item buffers 0 to 4 of the item size, made on first use.
    std::span<uint8_t> GetWorkInfo(int Index);
    std::vector<uint8_t> CreateLongIndexInfo() const;

    TTdbIndexKind Kind() const { return FKind; }
    const std::u16string& Name() const { return FName; }
    const std::u16string& FileName() const { return FFileName; }
    const TTdbSortDef& IndexDef() const { return FIndexDef; }
    int16_t Version() const { return FVersion; }
    bool ReadOnly() const { return FReadOnly; }
    bool Exclusive() const { return FExclusive; }
    bool Unique() const { return FIndexDef.IsUnique; }
    bool IsPrimaryKey() const { return FIsPrimary; }
    bool MustBeUnique() const { return FIndexDef.IsUnique || FIsPrimary; }
    bool Calculated() const { return FIndexDef.IsCalculated; }
    bool IsAutomatic() const { return FKind == tikAdl || FKind == tikConstraint; }
    int32_t IndSize() const { return FIndexDef.FSize; }
    // The stored item count.
    int32_t ItemCount();
    bool IsOpen() const { return FTree != nullptr && FTree->IsOpen(); }
    // The page storage of the file (null before it is opened).
    TTdbClientStorage* Storage() const { return FStorage.get(); }
    bool IsLost() const { return FIsLost; }
    TTdbIndexFileKind FileKind() const { return FFileKind; }
    // The version the open file states: the table level 4 to 6 after a magic,
    // 1 for a file without one (levels 1 to 3).
    int16_t FileVersion() const { return FFileVersion; }
    TTdbTreeBase* BTree() const { return FTree.get(); }

private:
    // Records the error (through OnError or as the last error) and returns its negated code.
    int16_t Failed(int16_t Code, const TTdbMsgArgs& Args);
    // The same for an error about this index followed by what went wrong
    // underneath; OnError gets the index name and the reason.
    int16_t FailedWithReason(int16_t Code, const std::u16string& Reason);
    int16_t SearchResult(int16_t TreeResult);
    void OpenTree();
    void CreateTree(uint32_t Magic);
    void WriteDefinition();
    void ReadDefinition();
    void WriteItemCount(int32_t Count);
    void CloseFile();
    TTdbItemLess TreeLess();

    TTdbServices* FServices;
    TTdbIndexKind FKind = tikUser;
    int16_t FVersion;
    TTdbSortDef FIndexDef;
    std::array<std::vector<uint8_t>, 5> FWorkInfos;
    std::vector<uint8_t> FFound; // search results before they replace the key
    int32_t FIsUniqueOffset = 0;
    int32_t FItemCountOffset = 0;
    std::u16string FName;
    std::u16string FFileName;
    std::unique_ptr<TTdbClientStorage> FStorage;
    std::unique_ptr<TTdbStoragePageSite> FPageSite; // page 0
    bool FReadOnly = false;
    bool FExclusive = false;
    TTdbIndexErrorFunc FOnError;
    TTdbItemLess FCompareFunction;
    TTdbSortCalculationFactory FCalculationFactory;
    bool FIsPrimary = false;
    TTdbIndexFileKind FFileKind = TTdbIndexFileKind::BTree;
    int16_t FFileVersion = 0;
    std::unique_ptr<TTdbTreeBase> FTree;
    bool FIsLost = false;
};
