/*
 * Wraps one index file: the word at offset 0 selects a B+ tree, a B-tree or the narrow layout that
 * has no magic, and page 0 stays held in FPageSite. The sort definition and the item count are
 * stored on page 0 behind the tree's own header. NewStorage or Open must succeed before the item
 * methods, each of which checks IsOpen, hands the work to FTree and maps exceptions and tree page
 * errors to negative codes through Failed. Search methods return the found item in the caller's
 * key by way of the FFound buffer. BulkInsert builds an empty B+ tree bottom-up while its input
 * arrives in ascending order.
 */
#include "engine/storage/TdbIndexFile.h"

#include "engine/core/TdbError.h"
#include "engine/expr/dwStrUtils.h"
#include "engine/storage/TdbBPlusTree.h"
#include "engine/storage/TdbBTree.h"

#include <algorithm>
#include <cstring>

namespace {

// Page size set on the storage before an existing file is opened.
constexpr int32_t kFirstPageSize = 4096;
constexpr int32_t kMagicSize = 6; // magic and version
// Narrow layout: sort vector at 14, a reserved byte at 64, item count at 65 and item size at 69.
constexpr int32_t kNarrowVectorOffset = 14;
constexpr int32_t kNarrowReservedOffset = 64;
constexpr int32_t kNarrowItemCountOffset = 65;
constexpr int32_t kNarrowItemSizeOffset = 69;
// Bytes per sort level in the definition area: column with its descending bit (2), size (2) and
// type code (1).
constexpr int32_t kLevelEntrySize = 5;
constexpr uint16_t kDescendingBit = 0x8000;
// Progress is reported every this many items.
constexpr int32_t kProgressStep = 1000;

// Offsets in the definition area.
constexpr int32_t kCalculatedAt = 5;
// Definition area, counted from FItemCountOffset: item count in 4 bytes at 0, calculated flag at
// 5, unique flag at 6, level count at 7, levels from 9, then the item size in 2 bytes.
constexpr int32_t kUniqueAt = 6;
constexpr int32_t kLevelCountAt = 7;
constexpr int32_t kLevelsAt = 9;

[[noreturn]] void Inconsistent(const std::u16string& Name) { throw ETdbEngine(kTdbErrIndexDefinition, Name); }

} // namespace

TTdbIndexFile::TTdbIndexFile(TTdbServices* Services, int16_t Version,
                             std::unique_ptr<TTdbClientStorage> Storage)
    : FServices(Services), FVersion(Version), FFileName(Storage->Name()), FStorage(std::move(Storage)) {}

TTdbIndexFile::~TTdbIndexFile() { CloseFile(); }

void TTdbIndexFile::SetIndexDefinition(TTdbSortDef IndexDef) {
    FIndexDef = std::move(IndexDef);
    // A definition without a size gets it computed here.
    if (FIndexDef.FSize == 0) FIndexDef.CalcSize();
}

bool TTdbIndexFile::IsSameName(const std::u16string& Name) const {
    return CompareOwnOrder(FName, Name, 0) == 0;
}

// Returns -Code so callers can return it directly; FOnError takes precedence over the services'
// last error.
int16_t TTdbIndexFile::Failed(int16_t Code, const TTdbMsgArgs& Args) {
    if (FOnError)
        FOnError(Code, Args);
    else if (FServices)
        FServices->SetLastError(Code, Args);
    return static_cast<int16_t>(-Code);
}

int16_t TTdbIndexFile::FailedWithReason(int16_t Code, const std::u16string& Reason) {
    if (FOnError) {
        FOnError(Code, {FName, Reason});
    } else if (FServices) {
        // A template that does not format leaves only ". " and the reason in the message.
        const std::u16string message =
            FormatTdbMessage(TdbMessageTemplate(Code), {FName}).value_or(std::u16string());
        FServices->SetLastError(ETdbEngine::CreateMsg(Code, message + u". " + Reason));
    }
    return static_cast<int16_t>(-Code);
}

TTdbItemLess TTdbIndexFile::TreeLess() {
    // Captures this, so FCompareFunction is read at each comparison and may be set after the tree
    // exists; the tree must not outlive this object.
    return [this](std::span<const uint8_t> X, std::span<const uint8_t> Y) { return FCompareFunction(X, Y); };
}

// ---- creating and opening ---------------------------------------------------

int32_t TTdbIndexFile::CalcPageSizeForCapacity(int32_t Capacity) const {
    // Variable-size keys from version 6 use the B+ tree's page size; all other indexes size pages
    // from version, item size and capacity.
    if (FVersion >= 6 && FIndexDef.IsVarSize) return TTdbBPlusTree::CalcPageSize();
    return TTdbBTree::CalcPageSize(FVersion, FIndexDef.FSize, Capacity);
}

void TTdbIndexFile::CloseFile() {
    // The page site and tree are released before the storage closes, so that neither still holds a
    // page.
    FPageSite.reset();
    FTree.reset();
    try {
        // Close errors are swallowed so that the destructor and every failure path can call this.
        if (FStorage->IsOpen()) FStorage->Close();
    } catch (const std::exception&) {
        // the storage is given up either way
    }
}

// Makes the tree object for the file kind and the magic found or to be written.
void TTdbIndexFile::CreateTree(uint32_t Magic) {
    if (Magic == kBPlusIndexMagic) {
        FFileKind = TTdbIndexFileKind::BPlusTree;
        FTree = std::make_unique<TTdbBPlusTree>(*FStorage, kMagicSize, TreeLess());
        // The item count follows magic, version and the tree header.
        FItemCountOffset = kMagicSize + TTdbBPlusTree::HeaderSize();
    } else if (Magic == kBTreeIndexMagic) {
        FFileKind = TTdbIndexFileKind::BTree;
        FTree =
            std::make_unique<TTdbBTree>(*FStorage, std::max<int16_t>(FVersion, 4), kMagicSize, TreeLess());
        FItemCountOffset = kMagicSize + TTdbBTree::HeaderSize(4);
    } else {
        FFileKind = TTdbIndexFileKind::BTree;
        // No magic: a version-1 tree whose header starts at 0, with the item count at the fixed
        // narrow offset.
        FTree = std::make_unique<TTdbBTree>(*FStorage, 1, 0, TreeLess());
        FItemCountOffset = kNarrowItemCountOffset;
    }
}

int16_t TTdbIndexFile::NewStorage(int32_t PageSize) {
    CloseFile();
    FIsLost = false;
    try {
        if (!FCompareFunction) Inconsistent(FName);
        uint32_t magic = 0;
        // Version 6 with variable keys gets a B+ tree, versions 4 and 5 a B-tree with magic, and
        // anything older the narrow layout (magic 0).
        if (FVersion >= 6 && FIndexDef.IsVarSize)
            magic = kBPlusIndexMagic;
        else if (FVersion >= 4)
            magic = kBTreeIndexMagic;
        // A variable-size request below version 6 becomes fixed size, so that the stored
        // definition matches the tree.
        FIndexDef.IsVarSize = magic == kBPlusIndexMagic;
        FStorage->SetPageSize(PageSize);
        FStorage->NewStorage();
        CreateTree(magic);
        // A B-tree stores fixed items of FSize bytes; a B+ tree takes FSize as its key size limit.
        if (auto* btree = dynamic_cast<TTdbBTree*>(FTree.get())) btree->SetItemSize(FIndexDef.FSize);
        if (auto* bplus = dynamic_cast<TTdbBPlusTree*>(FTree.get())) bplus->SetKeySizeLimit(FIndexDef.FSize);
        FTree->New(PageSize);
        FPageSite = FStorage->ReadPage(0);
        // A narrow file counts as version 1 whatever FVersion is.
        FFileVersion = magic != 0 ? FVersion : 1;
        if (magic != 0) {
            // Magic at 0 and version at 4 make up the 6 bytes of kMagicSize.
            FPageSite->WriteInt32(0, static_cast<int32_t>(magic));
            FPageSite->WriteInt16(4, FVersion);
        }
        WriteDefinition();
        WriteItemCount(0);
        return 0;
    } catch (const std::exception&) {
        CloseFile();
        return Failed(kTdbErrIndexCreate, {FName});
    }
}

int16_t TTdbIndexFile::Open() {
    CloseFile();
    FIsLost = false;
    try {
        FStorage->SetPageSize(kFirstPageSize);
        FStorage->Open(FReadOnly, FExclusive);
    } catch (const ETdbPMStorageNotFound&) {
        // A missing file marks the index lost.
        FIsLost = true;
        return Failed(kTdbErrIndexFileMissing, {FFileName});
    } catch (const ETdbPMStorageAccessDenied& error) {
        // The file is there, but another user holds it: not lost.
        CloseFile();
        return FailedWithReason(kTdbErrIndexDefinition, error.Message());
    } catch (const std::exception&) {
        CloseFile();
        FIsLost = true;
        return Failed(kTdbErrIndexDefinition, {FName});
    }
    try {
        if (!FCompareFunction) Inconsistent(FName);
        uint32_t magic = 0;
        {
            auto page0 = FStorage->ReadPage(0);
            magic = static_cast<uint32_t>(page0->ReadInt32(0));
            FFileVersion = 1;
            // A B-tree magic needs version 4 to 6, a B+ magic exactly 6.
            if (magic == kBPlusIndexMagic || magic == kBTreeIndexMagic) {
                FFileVersion = page0->ReadInt16(4);
                if (FFileVersion < 4 || FFileVersion > 6 || (magic == kBPlusIndexMagic && FFileVersion != 6))
                    Inconsistent(FName);
            } else {
                // Any other first word means the narrow layout.
                magic = 0;
            }
        }
        CreateTree(magic);
        FTree->Open();
        FPageSite = FStorage->ReadPage(0);
        // Read after the tree opens, so that the stored item size can be checked against the
        // tree's key size.
        ReadDefinition();
        return 0;
    } catch (const std::exception&) {
        CloseFile();
        FIsLost = true;
        return Failed(kTdbErrIndexDefinition, {FName});
    }
}

int16_t TTdbIndexFile::Close(bool Update) {
    int16_t result = 0;
    // Flushes only when asked and the file is open and writable; the file is closed even when the
    // flush fails, and that failure is returned.
    if (Update && IsOpen() && !FReadOnly) {
        try {
            FTree->Flush();
        } catch (const std::exception&) {
            result = Failed(kTdbErrIndexClose, {FFileName});
        }
    }
    CloseFile();
    return result;
}

// ---- the stored definition --------------------------------------------------

void TTdbIndexFile::WriteDefinition() {
    FPageSite->Modify();
    uint8_t* page = FPageSite->GetAddress(0);
    const int32_t pageSize = FPageSite->PageSize();
    if (FFileKind == TTdbIndexFileKind::BTree && FItemCountOffset == kNarrowItemCountOffset) {
        const TTdbSortVector vector = FIndexDef.ToVector();
        std::memcpy(page + kNarrowVectorOffset, vector.data(), vector.size());
        page[kNarrowReservedOffset] = 0;
        PutLE32(page + kNarrowItemSizeOffset, static_cast<uint32_t>(FIndexDef.FSize));
        // The unique byte follows the level entries: 2 levels give 14 + 10 + 4 = 28; calculated
        // indexes and those with 10 or more levels have no such byte (-1).
        FIsUniqueOffset = FIndexDef.IsCalculated || FIndexDef.LevelCount >= 10
                              ? -1
                              : kNarrowVectorOffset + FIndexDef.LevelCount * kLevelEntrySize + 4;
        return;
    }
    // The 9 leading zero bytes cover count, flags and level count; the count is set later by
    // WriteItemCount.
    std::vector<uint8_t> area(kLevelsAt, 0);
    area[kCalculatedAt] = FIndexDef.IsCalculated ? 1 : 0;
    area[kUniqueAt] = FIndexDef.IsUnique ? 1 : 0;
    uint8_t word[2];
    auto put16 = [&](uint16_t value) {
        PutLE16(word, value);
        area.insert(area.end(), word, word + 2);
    };
    if (FIndexDef.IsCalculated) {
        std::u16string text = FIndexDef.FSource;
        if (const auto& calculation = FIndexDef.FCalculation)
            text = (calculation->IsProgramLanguage() && FVersion >= 5 ? u"@" : u"") + calculation->Source();
        // A calculated index stores one level: type code, size, then the source length and its
        // UTF-16 units.
        PutLE16(area.data() + kLevelCountAt, 1);
        area.push_back(FIndexDef.Items[0].TypeCode);
        put16(static_cast<uint16_t>(FIndexDef.Items[0].Size));
        put16(static_cast<uint16_t>(text.size()));
        for (char16_t c : text) put16(c);
    } else {
        if (FIndexDef.LevelCount < 1 || FIndexDef.LevelCount > static_cast<int>(kTdbMaxSortLevels))
            Inconsistent(FName);
        PutLE16(area.data() + kLevelCountAt, static_cast<uint16_t>(FIndexDef.LevelCount));
        for (int level = 0; level < FIndexDef.LevelCount; ++level) {
            const TTdbSortItem& item = FIndexDef.Items[level];
            // Column 3 descending is stored as 0x8003.
            put16(static_cast<uint16_t>(item.FieldNo) | (item.Descending ? kDescendingBit : 0));
            put16(static_cast<uint16_t>(item.Size));
            area.push_back(item.TypeCode);
        }
    }
    put16(static_cast<uint16_t>(FIndexDef.FSize));
    // The whole area must fit on page 0 behind the tree header.
    if (FItemCountOffset + static_cast<int32_t>(area.size()) > pageSize) Inconsistent(FName);
    std::memcpy(page + FItemCountOffset, area.data(), area.size());
    FIsUniqueOffset = FItemCountOffset + kUniqueAt;
}

void TTdbIndexFile::ReadDefinition() {
    const uint8_t* page = FPageSite->GetAddress(0);
    const int32_t pageSize = FPageSite->PageSize();
    // Rejects any read that would run past page 0.
    auto need = [&](int64_t end) {
        if (end > pageSize) Inconsistent(FName);
    };
    TTdbSortDef def;
    int32_t itemSize = 0;
    if (FItemCountOffset == kNarrowItemCountOffset) {
        need(kNarrowItemSizeOffset + 4);
        TTdbSortVector vector;
        std::memcpy(vector.data(), page + kNarrowVectorOffset, vector.size());
        // Without a factory, a calculated narrow definition gets no calculation object.
        const TTdbSortCalculationFactory noCalculation = [](std::u16string_view, int16_t) {
            return std::unique_ptr<TTdbSortCalculation>();
        };
        def = TTdbSortDef::FromVector(vector, FVersion,
                                      FCalculationFactory ? FCalculationFactory : noCalculation, FName);
        itemSize = GetLE16(page + kNarrowItemSizeOffset);
        // Same unique byte rule as WriteDefinition.
        FIsUniqueOffset = def.IsCalculated || def.LevelCount >= 10
                              ? -1
                              : kNarrowVectorOffset + def.LevelCount * kLevelEntrySize + 4;
        if (!def.IsCalculated && def.LevelCount < 1) Inconsistent(FName);
    } else {
        const int32_t area = FItemCountOffset;
        need(area + kLevelsAt);
        def.FName = FName;
        def.IsCalculated = page[area + kCalculatedAt] != 0;
        def.IsUnique = page[area + kUniqueAt] != 0;
        def.IsVarSize = FFileKind == TTdbIndexFileKind::BPlusTree;
        const int32_t levelCount = GetLE16(page + area + kLevelCountAt);
        int32_t at = area + kLevelsAt;
        if (def.IsCalculated) {
            need(at + 5);
            def.LevelCount = 1;
            def.Items[0].TypeCode = page[at];
            def.Items[0].Size = static_cast<int16_t>(GetLE16(page + at + 1));
            const int32_t length = GetLE16(page + at + 3);
            at += 5;
            // The length counts UTF-16 units of 2 bytes each.
            need(at + 2 * int64_t{length});
            for (int32_t i = 0; i < length; ++i)
                def.FSource += static_cast<char16_t>(GetLE16(page + at + 2 * i));
            at += 2 * length;
            if (FCalculationFactory) def.FCalculation = FCalculationFactory(def.FSource, FVersion);
        } else {
            if (levelCount < 1 || levelCount > static_cast<int32_t>(kTdbMaxSortLevels)) Inconsistent(FName);
            need(at + int64_t{levelCount} * kLevelEntrySize);
            def.LevelCount = static_cast<int16_t>(levelCount);
            for (int32_t level = 0; level < levelCount; ++level, at += kLevelEntrySize) {
                const uint16_t column = GetLE16(page + at);
                TTdbSortItem& item = def.Items[level];
                // The descending bit is removed before the column number is checked to be at least
                // 1.
                item.FieldNo = static_cast<int16_t>(column & ~kDescendingBit);
                item.Descending = (column & kDescendingBit) != 0;
                item.Size = static_cast<int16_t>(GetLE16(page + at + 2));
                item.TypeCode = page[at + 4];
                if (item.FieldNo < 1 || item.Size < 0) Inconsistent(FName);
            }
        }
        need(at + 2);
        itemSize = GetLE16(page + at);
        FIsUniqueOffset = area + kUniqueAt;
    }
    def.CalcSize();
    // The size computed from the levels must equal the stored size; a B-tree's key size must match
    // as well, and a B+ tree takes it as its limit.
    if (def.FSize != itemSize) Inconsistent(FName);
    if (auto* btree = dynamic_cast<TTdbBTree*>(FTree.get()); btree && btree->KeySize() != itemSize)
        Inconsistent(FName);
    if (auto* bplus = dynamic_cast<TTdbBPlusTree*>(FTree.get())) bplus->SetKeySizeLimit(itemSize);
    FIndexDef = std::move(def);
}

int32_t TTdbIndexFile::ItemCount() {
    // Closed or unreadable gives 0, the same as an empty index.
    if (!IsOpen()) return 0;
    try {
        return FPageSite->ReadInt32(FItemCountOffset);
    } catch (const std::exception&) {
        return 0;
    }
}

void TTdbIndexFile::WriteItemCount(int32_t Count) {
    // Writes nothing when the count is unchanged.
    if (FPageSite->ReadInt32(FItemCountOffset) != Count) FPageSite->WriteInt32(FItemCountOffset, Count);
}

int16_t TTdbIndexFile::SetUnique(bool Unique) {
    FIndexDef.IsUnique = Unique;
    // The in-memory flag always changes; page 0 only when open, writable and the layout has a
    // unique byte.
    if (!IsOpen() || FReadOnly || FIsUniqueOffset < 0) return 0;
    try {
        const bool narrow = FItemCountOffset == kNarrowItemCountOffset;
        // The narrow layout stores true as 0xFF, the others as 1.
        FPageSite->WriteInt8(FIsUniqueOffset, static_cast<int8_t>(Unique ? (narrow ? 0xFF : 1) : 0));
        return 0;
    } catch (const std::exception&) {
        return Failed(kTdbErrIndexWrite, {FName});
    }
}

int16_t TTdbIndexFile::SetPrimary(bool Primary) {
    FIsPrimary = Primary;
    // A primary index is made unique; clearing primary leaves uniqueness as it is.
    return Primary ? SetUnique(true) : 0;
}

// ---- the storage ----------------------------------------------------------------

int16_t TTdbIndexFile::Flush() {
    // On a closed file this and the next three calls succeed without doing anything; Undo and
    // Update failures report a read error, Flush and UpdateDir a write error.
    if (!IsOpen()) return 0;
    try {
        FTree->Flush();
        return 0;
    } catch (const std::exception&) {
        return Failed(kTdbErrIndexWrite, {FName});
    }
}

int16_t TTdbIndexFile::Undo() {
    if (!IsOpen()) return 0;
    try {
        FTree->Undo();
        return 0;
    } catch (const std::exception&) {
        return Failed(kTdbErrIndexRead, {FName});
    }
}

int16_t TTdbIndexFile::Update() {
    if (!IsOpen()) return 0;
    try {
        FTree->Update();
        return 0;
    } catch (const std::exception&) {
        return Failed(kTdbErrIndexRead, {FName});
    }
}

int16_t TTdbIndexFile::UpdateDir() {
    if (!IsOpen()) return 0;
    try {
        FTree->UpdateDir();
        return 0;
    } catch (const std::exception&) {
        return Failed(kTdbErrIndexWrite, {FName});
    }
}

int16_t TTdbIndexFile::Preload() {
    // Unlike Flush and Undo, Preload fails on a closed file.
    if (!IsOpen()) return Failed(kTdbErrIndexRead, {FName});
    try {
        FTree->Preload();
        return 0;
    } catch (const std::exception&) {
        return Failed(kTdbErrIndexRead, {FName});
    }
}

// ---- items ------------------------------------------------------------------------

int16_t TTdbIndexFile::Add_Index(std::span<const uint8_t> Item) {
    if (!IsOpen()) return Failed(kTdbErrIndexWrite, {});
    try {
        // The stored count rises only when Insert returns true.
        if (FTree->Insert(Item)) WriteItemCount(ItemCount() + 1);
        return 0;
    } catch (const ETdbEngine& error) {
        // Capacity errors name the file, other errors the index.
        if (error.Code() == kTdbErrIndexCapacity) return Failed(error.Code(), {FFileName});
        return Failed(error.Code(), {FName});
    } catch (const std::exception&) {
        return Failed(kTdbErrIndexWrite, {});
    }
}

int16_t TTdbIndexFile::Loesche_Index(std::span<const uint8_t> Key) {
    if (!IsOpen()) return Failed(kTdbErrIndexDelete, {FName});
    try {
        // A key not found counts as a delete error; the count drops only after a delete.
        if (!FTree->Delete(Key)) return Failed(kTdbErrIndexDelete, {FName});
        WriteItemCount(ItemCount() - 1);
        return 0;
    } catch (const std::exception&) {
        return Failed(kTdbErrIndexDelete, {FName});
    }
}

int16_t TTdbIndexFile::SearchResult(int16_t TreeResult) {
    // Only tree page errors become a read error; every other tree result is returned as it is.
    return TreeResult == kTreePageError ? Failed(kTdbErrIndexRead, {FName}) : TreeResult;
}

int16_t TTdbIndexFile::Suche_Index(std::span<uint8_t> Key) {
    if (!IsOpen()) return Failed(kTdbErrIndexRead, {FName});
    // FFound is given the key's size so that the tree can write the found item into it.
    FFound.assign(Key.size(), 0);
    const int16_t result = FTree->Find(Key, FFound);
    // With no item found, the last item is copied into Key instead, and kTreeNoItem is still
    // returned.
    if (result == kTreeNoItem) {
        const int16_t last = FTree->FindLast(FFound);
        if (last < 0) return SearchResult(last);
        if (last == kTreeFound) std::memcpy(Key.data(), FFound.data(), Key.size());
        return kTreeNoItem;
    }
    if (result == kTreeFound) std::memcpy(Key.data(), FFound.data(), Key.size());
    return SearchResult(result);
}

int16_t TTdbIndexFile::Erster_Index(std::span<uint8_t> Key) {
    if (!IsOpen()) return Failed(kTdbErrIndexRead, {FName});
    return SearchResult(FTree->FindFirst(Key));
}

int16_t TTdbIndexFile::Letzter_Index(std::span<uint8_t> Key) {
    if (!IsOpen()) return Failed(kTdbErrIndexRead, {FName});
    return SearchResult(FTree->FindLast(Key));
}

int16_t TTdbIndexFile::Naechster_Index(std::span<uint8_t> Key) {
    if (!IsOpen()) return Failed(kTdbErrIndexRead, {FName});
    FFound.assign(Key.size(), 0);
    const int16_t result = FTree->FindNext(Key, FFound);
    if (result == kTreeFound) std::memcpy(Key.data(), FFound.data(), Key.size());
    return SearchResult(result);
}

int16_t TTdbIndexFile::Vorheriger_Index(std::span<uint8_t> Key) {
    if (!IsOpen()) return Failed(kTdbErrIndexRead, {FName});
    FFound.assign(Key.size(), 0);
    const int16_t result = FTree->FindPrev(Key, FFound);
    if (result == kTreeFound) std::memcpy(Key.data(), FFound.data(), Key.size());
    return SearchResult(result);
}

int16_t TTdbIndexFile::Walk_Index(std::span<const uint8_t> From,
                                  const std::function<bool(std::span<const uint8_t>)>& Visit) {
    if (!IsOpen()) return Failed(kTdbErrIndexRead, {FName});
    // The walk gets a buffer size of one whole item.
    return SearchResult(FTree->Walk(From, CreateLongIndexInfo().size(), Visit));
}

int16_t TTdbIndexFile::Clear_Index() {
    if (!IsOpen()) return Failed(kTdbErrIndexWrite, {});
    try {
        FTree->Clear();
        WriteItemCount(0);
        return 0;
    } catch (const std::exception&) {
        return Failed(kTdbErrIndexWrite, {});
    }
}

int32_t TTdbIndexFile::CalcItemSequenceNo(std::span<const uint8_t> Item) {
    return IsOpen() ? FTree->CalcItemSequenceNo(Item) : 0;
}

int16_t TTdbIndexFile::BulkInsert(int32_t Count, const TTdbGetIndexItemFunc& GetItem,
                                  const TTdbIndexProgressFunc& Progress) {
    if (!IsOpen()) return Failed(kTdbErrIndexWrite, {FName});
    // One reused buffer of FSize bytes; GetItem returns the length used, and 0 or less ends the
    // input.
    std::vector<uint8_t> item(static_cast<size_t>(std::max(FIndexDef.FSize, 0)));
    std::vector<uint8_t> last;
    int32_t done = 0;
    if (Progress) Progress(done, Count);
    // An empty B+ tree is built bottom-up while the items come in ascending
    // order; an item out of order ends that, and it and the rest are inserted
    // one by one. An item equal to the one before is there already.
    auto* bplus = dynamic_cast<TTdbBPlusTree*>(FTree.get());
    bool building = false;
    try {
        // Bulk building starts only on an empty B+ tree whose stored count is also 0.
        if (bplus && bplus->IsEmpty() && ItemCount() == 0) {
            bplus->BeginBulkBuild();
            building = true;
        }
        for (;;) {
            const int32_t size = GetItem(item);
            if (size <= 0) break;
            // An item longer than the buffer ends the run; the build is closed and its count
            // stored first, so the items already taken stay counted.
            if (size > static_cast<int32_t>(item.size())) {
                if (building) bplus->EndBulkBuild();
                WriteItemCount(bplus ? bplus->ItemCount() : ItemCount());
                return Failed(kTdbErrIndexItemTooLarge, {FName});
            }
            const std::span<const uint8_t> current(item.data(), static_cast<size_t>(size));
            // FCompareFunction means "less": with input 1, 2, 2, 5, 3 the second 2 is skipped as
            // equal, and 3 ends the build and goes through Add_Index with the rest.
            if (building && !last.empty() && !FCompareFunction(last, current)) {
                if (!FCompareFunction(current, last)) continue; // the same item again
                bplus->EndBulkBuild();
                building = false;
                // The count is stored before the fallback, because Add_Index adds to the stored
                // count.
                WriteItemCount(bplus->ItemCount());
            }
            if (building) {
                bplus->BulkAppend(current);
                last.assign(current.begin(), current.end());
            } else if (const int16_t result = Add_Index(current); result < 0) {
                return result;
            }
            // Skipped duplicates are not counted as done; progress is also reported once more at
            // the end.
            if (++done % kProgressStep == 0 && Progress) Progress(done, Count);
        }
        if (building) {
            bplus->EndBulkBuild();
            WriteItemCount(bplus->ItemCount());
        }
    } catch (const ETdbEngine& error) {
        // After an engine error the build is still closed and counted, and any error while doing
        // so is ignored.
        if (building) {
            try {
                bplus->EndBulkBuild();
                WriteItemCount(bplus->ItemCount());
            } catch (const std::exception&) {
            }
        }
        return Failed(error.Code(), {error.Code() == kTdbErrIndexCapacity ? FFileName : FName});
    } catch (const std::exception&) {
        return Failed(kTdbErrIndexWrite, {FName});
    }
    if (Progress) Progress(done, Count);
    return 0;
}

TTdbTreeCheck TTdbIndexFile::Check() {
    if (!IsOpen()) {
        TTdbTreeCheck result;
        // A closed file gives a result whose Fault names the index.
        result.Fault = u"Index \"" + FName + u"\" is not open";
        return result;
    }
    return FTree->Check();
}

std::span<uint8_t> TTdbIndexFile::GetWorkInfo(int Index) {
    // at() throws for an index out of range; the buffer is resized to FSize on each call, and the
    // span stays valid until that slot is resized again.
    std::vector<uint8_t>& info = FWorkInfos.at(static_cast<size_t>(Index));
    info.resize(static_cast<size_t>(std::max(FIndexDef.FSize, 0)));
    return info;
}

std::vector<uint8_t> TTdbIndexFile::CreateLongIndexInfo() const {
    return std::vector<uint8_t>(static_cast<size_t>(std::max(FIndexDef.FSize, 0)));
}
