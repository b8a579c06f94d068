// Index management of the stored table: index slots, creating, deleting,
// renaming and rebuilding indexes, the system indexes, and building an index
// file from the records.
#include "engine/storage/TdbBaseTable.h"

#include "engine/core/dwUtils.h"
#include "engine/expr/TdbDataBytes.h"
#include "engine/expr/TdbTypeCodes.h"
#include "engine/storage/TdbFileNames.h"
#include "engine/storage/TdbSortedItems.h"

#include <algorithm>

namespace {

std::u16string Decimal(int64_t Value) { return Utf8ToUtf16(std::to_string(Value)); }

} // namespace

std::unique_ptr<TTdbIndexFile> TTdbBaseTable::MakeIndexFile(const std::u16string& IndexName,
                                                            const TTdbSortDef* IndexDef) {
    // Index files below level 6 are plain.
    auto index = std::make_unique<TTdbIndexFile>(
        FServices, FLevel, NewClientStorage(IndexFileName(FFileName, IndexName, FLevel), FLevel >= 6));
    const TTdbIndexKind kind = GetIndexKind(IndexName);
    index->SetName(IndexName);
    index->SetKind(kind);
    index->SetReadOnly(FReadOnly && kind != tikTemporary);
    index->SetExclusive(Exclusive());
    index->SetOnError([this](int16_t Code, const TTdbMsgArgs& Args) { FServices->SetLastError(Code, Args); });
    // The key layout is made once, on the first comparison: the definition is
    // only known once the file is open or created.
    auto layout = std::make_shared<std::unique_ptr<const TTdbKeyLayout>>();
    index->SetCompareFunction(
        [this, raw = index.get(), layout](std::span<const uint8_t> X, std::span<const uint8_t> Y) {
            if (!*layout) *layout = std::make_unique<const TTdbKeyLayout>(KeyLayout(raw->IndexDef()));
            bool unique = true;
            return (*layout)->Less(X, Y, 0, unique);
        });
    // A calculated index read from its file computes its keys with this table's
    // columns. While the table opens they are not known yet: the index keeps
    // its text and Setup compiles it.
    index->SetCalculationFactory([this](std::u16string_view Source, int16_t) -> std::unique_ptr<TTdbSortCalculation> {
        if (!KeyCalculationFactory()) return nullptr;
        try {
            return KeyCalculationFactory()(*this, Source);
        } catch (const Exception&) {
            return nullptr;
        }
    });
    if (IndexDef) index->SetIndexDefinition(CopySortDef(*IndexDef));
    return index;
}

int16_t TTdbBaseTable::ReopenShared(TTdbIndexFile& Index) {
    // A temporary index is this table object's own.
    if (Index.Kind() == tikTemporary) return 0;
    if (const int16_t result = Index.Close(true); result < 0) return result;
    return Index.Open();
}

int16_t TTdbBaseTable::LoadIndexSlots() {
    if (const int16_t result = FDataFile->ReadIndexNames(); result < 0) return result;
    for (const std::u16string& name : FDataFile->IndexNames()) {
        const bool known = std::any_of(FIndexFiles.begin(), FIndexFiles.end(),
                                       [&](const auto& index) { return index && index->IsSameName(name); });
        if (known) continue;
        const auto free = std::find(FIndexFiles.begin(), FIndexFiles.end(), nullptr);
        if (free == FIndexFiles.end()) break;
        *free = MakeIndexFile(name, nullptr);
        // An index that does not open stays in its slot: the check reports it, a
        // write refuses it (95) and dropping it removes it.
        (*free)->Open();
    }
    return 0;
}

std::u16string TTdbBaseTable::GetRealIndexName(TTdbIndexNo IndexNo) const {
    const TTdbIndexFile* index = GetIndexFile(IndexNo);
    return index ? index->Name() : std::u16string();
}

int16_t TTdbBaseTable::WriteIndNames(bool) {
    if (FReadOnly || !FDataFile) return 0;
    std::vector<std::u16string>& names = FDataFile->IndexNames();
    names.clear();
    for (const auto& index : FIndexFiles)
        if (index && index->Kind() != tikTemporary) names.push_back(index->Name());
    if (const int16_t result = FDataFile->WriteIndexNames(); result < 0) return result;
    if (FLockFile) {
        try {
            FLockFile->WriteIndexCount(static_cast<int16_t>(names.size()));
        } catch (const ETdbEngine& error) {
            return Fail(error);
        }
    }
    return 0;
}

int16_t TTdbBaseTable::InitIndex(const std::u16string& IndexName, const TTdbSortDef& IndexDef) {
    const auto free = std::find(FIndexFiles.begin(), FIndexFiles.end(), nullptr);
    if (free == FIndexFiles.end()) return Fail(kTdbErrTooManyIndexes, TTdbMsgArgs{});
    try {
        *free = MakeIndexFile(IndexName, &IndexDef);
    } catch (const Exception& error) {
        return Fail(error);
    }
    return static_cast<int16_t>(free - FIndexFiles.begin());
}

int16_t TTdbBaseTable::NewIndex(const std::u16string& IndexName, const TTdbSortDef& IndexDef, int32_t Capacity,
                                const TTdbIndexProgressFunc& ProgFun) {
    const bool temporary = GetIndexKind(IndexName) == tikTemporary;
    const bool system = IndexName.starts_with(u"sys_");
    if (!temporary && !system && (Rights() & kTdbRightIndex) == 0) return Fail(kTdbErrNoIndexRight, {IndexName});
    if (std::find(FIndexFiles.begin(), FIndexFiles.end(), nullptr) == FIndexFiles.end())
        return Fail(kTdbErrTooManyIndexes, TTdbMsgArgs{});
    try {
        KeyLayout(IndexDef);
    } catch (const Exception& error) {
        return Fail(error);
    }
    for (const auto& index : FIndexFiles)
        if (index && index->IsSameName(IndexName)) return Fail(kTdbErrIndexAlreadyOpen, {IndexName});
    const std::u16string fileName = IndexFileName(FFileName, IndexName, FLevel);
    if (FFileSystem->FileExists(fileName)) return Fail(kTdbErrIndexFileExists, {fileName});

    if (const int16_t result = BeginWrite(true); result < 0) return result;
    int16_t indexNo = InitIndex(IndexName, IndexDef);
    if (indexNo >= 0) {
        const auto no = static_cast<TTdbIndexNo>(indexNo);
        int16_t result = ErzeugeIndexFile(no, Capacity, ProgFun, false);
        // A created file is held without sharing: it is opened again with the
        // table's sharing before other programs learn of it, or they would
        // find it locked and report it corrupt.
        if (result == 0) result = ReopenShared(*FIndexFiles[static_cast<size_t>(no)]);
        if (result < 0) {
            FIndexFiles[static_cast<size_t>(no)]->Close(false);
            FFileSystem->DeleteFile(fileName);
            FIndexFiles[static_cast<size_t>(no)].reset();
            indexNo = result;
        } else if (const int16_t written = WriteIndNames(false); written < 0) {
            indexNo = written;
        }
    }
    EndWrite();
    return indexNo;
}

int16_t TTdbBaseTable::CreateUserIndex(const std::u16string& IndexName, const std::u16string& IndexSpec, bool Unique,
                                       int32_t Capacity, const TTdbIndexProgressFunc& ProgFun) {
    TTdbSortDef def;
    if (const int16_t result = CalcIndexDefinition(IndexSpec, Unique, def); result < 0) return result;
    def.FName = IndexName;
    return NewIndex(IndexName, def, Capacity, ProgFun);
}

void TTdbBaseTable::RemoveInd(TTdbIndexNo IndexNo) {
    if (IndexNo < 0 || IndexNo >= kTdbIndexSlots) return;
    if (FIndexFiles[static_cast<size_t>(IndexNo)]) FIndexFiles[static_cast<size_t>(IndexNo)]->Close(false);
    for (size_t i = static_cast<size_t>(IndexNo); i + 1 < FIndexFiles.size(); ++i)
        FIndexFiles[i] = std::move(FIndexFiles[i + 1]);
    FIndexFiles.back().reset();
    for (TTdbIndexNo* system : {&FPrimIndexNo, &FInrIndexNo, &FIdIndexNo}) {
        if (*system == IndexNo) *system = -1;
        else if (*system > IndexNo) --*system;
    }
}

int16_t TTdbBaseTable::DeleteIndex(TTdbIndexNo IndexNo) {
    TTdbIndexFile* index = GetIndexFile(IndexNo);
    if (!index) return Fail(kTdbErrIndexNotFound, {u"Index#" + Decimal(IndexNo)});
    if (IsIndexInUse(IndexNo)) return Fail(kTdbErrTableInUse, {index->Name()});
    if (const int16_t result = BeginExclusive(); result < 0) return result;
    const std::u16string fileName = index->FileName().empty()
                                        ? IndexFileName(FFileName, index->Name(), FLevel)
                                        : index->FileName();
    index->Close(false);
    RemoveInd(IndexNo);
    int16_t result = WriteIndNames(false);
    // The header without the index is on disk before its file goes: a program
    // stopped between them leaves an unused file, never a missing index.
    if (result == 0) result = Flush(false);
    if (result == 0 && FFileSystem->FileExists(fileName) && !FFileSystem->DeleteFile(fileName))
        result = Fail(kTdbErrWriteFailed, {fileName});
    NotifyIndexRemoved(IndexNo);
    EndExclusive();
    return result;
}

int16_t TTdbBaseTable::RegenIndex(const TTdbIndexProgressFunc& ProgFun) {
    if ((Rights() & kTdbRightIndex) == 0) return 0;
    for (int i = 0; i < kTdbIndexSlots; ++i) {
        if (!FIndexFiles[static_cast<size_t>(i)]) continue;
        if (const int16_t result = RebuildIndexFile(static_cast<TTdbIndexNo>(i), ProgFun); result < 0)
            return result;
    }
    return 0;
}

int16_t TTdbBaseTable::RenameIndex(TTdbIndexNo IndexNo, const std::u16string& NewName) {
    TTdbIndexFile* index = GetIndexFile(IndexNo);
    if (!index) return Fail(kTdbErrIndexNotFound, {u"Index#" + Decimal(IndexNo)});
    for (const auto& other : FIndexFiles)
        if (other && other.get() != index && other->IsSameName(NewName))
            return Fail(kTdbErrIndexAlreadyOpen, {NewName});
    const std::u16string newFile = IndexFileName(FFileName, NewName, FLevel);
    if (FFileSystem->FileExists(newFile)) return Fail(kTdbErrIndexFileExists, {newFile});
    if (const int16_t result = BeginExclusive(); result < 0) return result;
    const std::u16string oldFile = IndexFileName(FFileName, index->Name(), FLevel);
    index->Close(true);
    int16_t result = 0;
    if (!FFileSystem->RenameFile(oldFile, newFile)) result = Fail(kTdbErrWriteFailed, {oldFile});
    if (result == 0) {
        FIndexFiles[static_cast<size_t>(IndexNo)] = MakeIndexFile(NewName, nullptr);
        FIndexFiles[static_cast<size_t>(IndexNo)]->Open();
        result = WriteIndNames(false);
    }
    EndExclusive();
    return result;
}

// ---- building an index from the records -----------------------------------------------------------

int16_t TTdbBaseTable::ErzeugeIndexFile(TTdbIndexNo IndexNo, int32_t Capacity, const TTdbIndexProgressFunc& ProgFun,
                                        bool Repair) {
    TTdbIndexFile* index = GetIndexFile(IndexNo);
    if (!index) return Fail(kTdbErrIndexNotFound, {u"Index#" + Decimal(IndexNo)});
    const bool write = Repair;
    if (const int16_t result = write ? BeginWrite(true) : BeginRead(true); result < 0) return result;
    int16_t result = 0;
    if (Repair) {
        // A rebuilt index starts from an empty file with the definition it had.
        if (!index->IsOpen()) result = index->Open();
        if (result == 0) result = index->NewStorage(index->CalcPageSizeForCapacity(FCapacity));
    } else {
        if (Capacity < 1) Capacity = FCapacity;
        result = index->NewStorage(index->CalcPageSizeForCapacity(Capacity));
        if (result == 0) {
            try {
                KeyLayout(index->IndexDef());
            } catch (const Exception& error) {
                result = Fail(error);
            }
        }
    }
    std::unique_ptr<const TTdbKeyLayout> layout;
    if (result == 0 && !index->IndexDef().IsCalculated) {
        try {
            layout = std::make_unique<const TTdbKeyLayout>(KeyLayout(index->IndexDef()));
        } catch (const Exception& error) {
            result = Fail(error);
        }
    }
    if (result == 0) {
        result = BuildIndexContent(*index, layout.get(), ProgFun);
        if (result == 0) result = index->Flush();
    }
    if (write) EndWrite();
    else EndRead();
    return result;
}

// The items of every record, in index order, into the empty tree of Index:
// gathered in sorted batches of 40 MiB of keys, merged into one ascending
// stream and built bottom-up (TTdbIndexFile::BulkInsert). Layout builds the
// items of an index over columns; without one (a calculated index) the
// relation builds them. Where the layout can give every item a sort key, the
// batches are sorted by those bytes; otherwise (or once an item has none, the
// gathering starts again) by the index's comparison. Progress hears of the
// items inserted.
int16_t TTdbBaseTable::BuildIndexContent(TTdbIndexFile& Index, const TTdbKeyLayout* Layout,
                                         const TTdbIndexProgressFunc& ProgFun) {
    try {
        std::unique_ptr<TTdbSortedItems> items;
        for (bool keyed = Layout != nullptr;; keyed = false) {
            items = std::make_unique<TTdbSortedItems>(keyed ? TTdbItemLess{} : CreateIndexCompare(Index.IndexDef()),
                                                      kTdbIndexBuildBatch);
            const int16_t gathered = GatherIndexItems(Index, Layout, keyed, *items);
            if (gathered < 0) return gathered;
            if (gathered == 0) break;
        }
        items->Finish();
        return Index.BulkInsert(static_cast<int32_t>(items->Count()),
                                [&](std::span<uint8_t> Item) { return items->Next(Item); }, ProgFun);
    } catch (const ETdbEngine& error) {
        return Fail(error);
    }
}

// The item of every record into Items, with its sort key when Keyed (Items
// made without a comparison); 1 when an item has no sort key, so that the
// caller sorts by the comparison instead.
int16_t TTdbBaseTable::GatherIndexItems(TTdbIndexFile& Index, const TTdbKeyLayout* Layout, bool Keyed,
                                        TTdbSortedItems& Items) {
    const int32_t count = RecordCount();
    std::vector<uint8_t> record(static_cast<size_t>(std::max(RecordSize(), 1)));
    // The layout zero-fills the buffer after each item: no larger than an item.
    const size_t itemSize = Layout ? static_cast<size_t>(Layout->MaxItemSize()) : kTdbMaxIndexItemSize;
    std::vector<uint8_t> item(itemSize);
    std::string key;
    int32_t recNo = count > 0 ? FDataFile->GetFirstRecordNo() : -kTdbErrRecordNotFound;
    for (; recNo > 0; recNo = FDataFile->GetNextRecordNo(recNo)) {
        if (const int16_t read = FDataFile->ReadRecord(recNo, record.data()); read < 0) return read;
        item.resize(itemSize);
        const int32_t size =
            Layout ? Layout->Build(record.data(), recNo, item) : IndexItem(Index, record.data(), recNo, item);
        if (size < 0) return static_cast<int16_t>(size);
        const std::span<const uint8_t> built(item.data(), static_cast<size_t>(size));
        if (Keyed) {
            key.clear();
            if (!Layout->AppendSortKey(built, key)) return 1;
            Items.AddKeyed({reinterpret_cast<const uint8_t*>(key.data()), key.size()}, built);
        } else {
            Items.Add(built);
        }
    }
    if (recNo < 0 && recNo != -kTdbErrRecordNotFound) return static_cast<int16_t>(recNo);
    return 0;
}

// ---- system indexes ---------------------------------------------------------------------------------------

int16_t TTdbBaseTable::InitSystemIndexes(const TTdbCandidateKeyDefs& KeyDefs) {
    // Finds the index of that name or definition, or makes it from the records.
    auto lookUpOrMake = [this](const std::u16string& Name, const std::u16string& Spec, bool Unique,
                               TTdbIndexNo& IndexNo) -> int16_t {
        for (int i = 0; i < kTdbIndexSlots; ++i)
            if (FIndexFiles[static_cast<size_t>(i)] && FIndexFiles[static_cast<size_t>(i)]->IsSameName(Name)) {
                IndexNo = static_cast<TTdbIndexNo>(i);
                return 0;
            }
        TTdbSortDef def;
        if (const int16_t result = CalcIndexDefinition(Spec, Unique, def); result < 0) return result;
        bool reverse = false;
        const TTdbSortNo found = FindStoredIndex(def, tifoExact | tifoNoOpen | tifoNoReverse, reverse);
        if (found >= 0) {
            IndexNo = static_cast<TTdbIndexNo>(found);
            return 0;
        }
        if (FReadOnly) return 0;
        def.FName = Name;
        const int16_t made = NewIndex(Name, def, 0, {});
        if (made < 0) return made;
        IndexNo = static_cast<TTdbIndexNo>(made);
        return 0;
    };
    auto columnList = [](const std::vector<std::u16string>& Columns) {
        std::u16string list;
        for (const auto& column : Columns) list += (list.empty() ? u"" : u", ") + column;
        return list;
    };

    FPrimIndexNo = -1;
    FInrIndexNo = -1;
    FIdIndexNo = -1;
    for (size_t i = 0; i < KeyDefs.size(); ++i) {
        const TTdbCandidateKeyDef& key = KeyDefs[i];
        std::u16string name = key.Name;
        if (name.empty()) name = key.IsPrimary ? PrimaryKeyIndexName() : u"sys_Unique" + Decimal(static_cast<int64_t>(i));
        TTdbIndexNo indexNo = -1;
        if (const int16_t result = lookUpOrMake(name, columnList(key.Columns), true, indexNo); result < 0)
            return result;
        if (indexNo < 0) continue;
        if (key.IsPrimary) {
            FPrimIndexNo = indexNo;
            FIndexFiles[static_cast<size_t>(indexNo)]->SetPrimary(true);
        } else {
            FIndexFiles[static_cast<size_t>(indexNo)]->SetUnique(true);
        }
    }
    if (HasRecordId()) {
        const auto* idColumn = FColumnDefs.RecordIdColumn();
        if (const int16_t result = lookUpOrMake(InrIndexName(FFileName, FLevel), idColumn->Name, true, FInrIndexNo);
            result < 0)
            return result;
        if (!idColumn->IndexSpec.empty()) {
            if (const int16_t result = lookUpOrMake(IdIndexName(FFileName, FLevel), idColumn->IndexSpec,
                                                    (idColumn->Options & kColumnUniqueIdInfo) != 0, FIdIndexNo);
                result < 0)
                return result;
        } else {
            FIdIndexNo = FPrimIndexNo >= 0 ? FPrimIndexNo : FInrIndexNo;
        }
    }
    // One link index per Link column that keeps one ("sys_In1" .. "sys_In9").
    int linkNumber = 0;
    for (size_t i = 0; i < FColumnDefs.Count() && linkNumber < 9; ++i) {
        const TTdbColumnDef& column = FColumnDefs[i];
        if (column.TypeCode() != kTypeLink || (column.Options & kColumnNoLinkIndex) != 0) continue;
        TTdbIndexNo indexNo = -1;
        const std::u16string name = LinkIndexName(FFileName, ++linkNumber, FLevel);
        if (const int16_t result = lookUpOrMake(name, u"{" + column.Name + u"}", false, indexNo); result < 0)
            return result;
    }
    for (const TTdbForeignKeyDef& foreignKey : FForeignKeyDefs) {
        TTdbIndexNo indexNo = -1;
        if (const int16_t result =
                lookUpOrMake(u"sys_FK" + foreignKey.Name, columnList(foreignKey.Columns), false, indexNo);
            result < 0)
            return result;
    }
    return 0;
}

int16_t TTdbBaseTable::Setup(bool Force) {
    if (TTdbRelation::Setup(Force) < 0) return Fail(kTdbSilentErrorCode, TTdbMsgArgs{});
    if (const int16_t result = RollBackPendingDeadLog(); result < 0) return result;
    if (const int16_t result = LoadIndexSlots(); result < 0) return result;
    // Calculated indexes opened with the storage get their calculation now.
    for (const auto& index : FIndexFiles)
        if (index && index->IsOpen() && index->Calculated() && !index->IndexDef().FCalculation) index->Open();
    const int16_t result = InitSystemIndexes(FKeyDefs);
    if (result < 0 && Force && FInrIndexNo >= 0) {
        FIdIndexNo = FInrIndexNo;
        return 0;
    }
    return result;
}
