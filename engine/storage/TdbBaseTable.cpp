// The stored table: opening with every file, closing, records with their index
// items and long values, flushing.
#include "engine/storage/TdbBaseTable.h"

#include "engine/core/TdbCalculation.h"
#include "engine/core/dwUtils.h"
#include "engine/expr/TdbDataBytes.h"
#include "engine/expr/TdbTypeCodes.h"
#include "engine/storage/TdbBPlusDataFile.h"
#include "engine/storage/TdbFileNames.h"
#include "engine/storage/TdbHeapDataFile.h"
#include "engine/storage/TdbWideBytes.h"
#include "platform/os/Clock.h"
#include "platform/os/Random.h"

#include <algorithm>

namespace {

// InitRecord writes this value into every non-nullable date column and into the date part of every
// non-nullable time stamp column, so a new record never holds a zero date there.
constexpr int32_t kFirstStoredDate = 545; // 0001-01-01 packed

// Ends a Begin operation on every way out of a scope that took it.
class TLockScope {
public:
    // The destructor calls the stored member function on the table, so every return after a
    // successful Begin, early or not, still reaches the matching End. Copying is deleted so that
    // End runs exactly once per scope.
    TLockScope(TTdbBaseTable& Table, int16_t (TTdbBaseTable::*End)()) : FTable(&Table), FEnd(End) {}
    ~TLockScope() { (FTable->*FEnd)(); }
    TLockScope(const TLockScope&) = delete;
    TLockScope& operator=(const TLockScope&) = delete;

private:
    TTdbBaseTable* FTable;
    int16_t (TTdbBaseTable::*FEnd)();
};

// Both the name's tail and the extension go through UpperCaseName before they are compared, so
// "T.DAT" matches ".dat". A name shorter than the extension never matches.
bool HasExtension(const std::u16string& Name, std::u16string_view Extension) {
    return Name.size() >= Extension.size() &&
           UpperCaseName(std::u16string_view(Name).substr(Name.size() - Extension.size())) ==
               UpperCaseName(Extension);
}

// Cuts at the last dot only if that dot lies after the last slash. "data/t.dat" gives "data/t",
// while "dir.v1/table" and a name without a dot come back whole.
std::u16string WithoutExtension(const std::u16string& Name) {
    const size_t dot = Name.find_last_of(u'.');
    const size_t slash = Name.find_last_of(u'/');
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return Name;
    return Name.substr(0, dot);
}

} // namespace

// The page manager and file system are kept by address, so both must outlive the table. The
// cryptor starts with no method and holds the key for the files opened later.
TTdbBaseTable::TTdbBaseTable(TTdbServices* Services, TTdbPageManager& PageManager, TdwFileSystem& FileSystem,
                             std::u16string FileName, std::u16string Key)
    : TTdbRelation(Services), FFileName(std::move(FileName)), FCryptor(emNone, std::move(Key)),
      FPageManager(&PageManager), FFileSystem(&FileSystem) {
    // Calculated indexes compile as SQL (or program) expressions over the columns.
    SetKeyCalculationFactory(CompileKeyCalculation);
}

// Closing here means the files, the lock-file slot and the journal are released even when the
// owner never calls Close.
TTdbBaseTable::~TTdbBaseTable() { Close(); }

int32_t TTdbBaseTable::RecordSize() const { return FDataFile ? FDataFile->RecordSize() : 0; }

// Returns -1 without a data file, so a closed table is told apart from an empty one, which gives
// 0.
int32_t TTdbBaseTable::RecordCount() { return FDataFile ? FDataFile->RecordCount() : -1; }

// Slots may have gaps, so the highest filled slot is not IndexCount() - 1. With slots 0 and 3
// filled, this returns 3 and IndexCount returns 2. It returns -1 when no slot is filled.
TTdbIndexNo TTdbBaseTable::LastIndexNo() const {
    for (int i = kTdbIndexSlots - 1; i >= 0; --i)
        if (FIndexFiles[static_cast<size_t>(i)]) return static_cast<TTdbIndexNo>(i);
    return -1;
}

int32_t TTdbBaseTable::IndexCount() const {
    return static_cast<int32_t>(std::count_if(FIndexFiles.begin(), FIndexFiles.end(),
                                              [](const auto& index) { return index != nullptr; }));
}

TTdbIndexFile* TTdbBaseTable::GetIndexFile(TTdbIndexNo IndexNo) const {
    // An out-of-range number gives nullptr, the same as an empty slot, so callers test one result
    // for both.
    if (IndexNo < 0 || IndexNo >= kTdbIndexSlots) return nullptr;
    return FIndexFiles[static_cast<size_t>(IndexNo)].get();
}

std::u16string TTdbBaseTable::PhysicalDirectory() const {
    return FFileSystem->ExpandFileName(TableDirectory(FFileName));
}

int64_t TTdbBaseTable::StorageSize() const { return FDataFile ? FDataFile->StorageSize() : 0; }

// Appends to the list without clearing it. The data file comes first, then each index, then the
// memo and blob files only when they are open. Their names depend on FLevel, so this is meaningful
// only after OpenDataFile.
void TTdbBaseTable::GetFileNames(std::vector<std::u16string>& FileList) const {
    FileList.push_back(FFileName);
    for (const auto& index : FIndexFiles)
        if (index) FileList.push_back(index->FileName());
    if (FMemo) FileList.push_back(MemoFileName(FFileName, FLevel));
    if (FBlob) FileList.push_back(BlobFileName(FFileName, FLevel));
}

// ---- opening and closing ---------------------------------------------------------------------

int16_t TTdbBaseTable::OpenStorage(bool Force) {
    // Fails before a journal or lock-file slot is made, so a missing table leaves nothing to undo.
    if (!FFileSystem->FileExists(FFileName)) return Fail(kTdbErrFileNotFound, {FFileName});
    FChecks.clear();
    FCheckConditions.clear();
    FForeignKeyDefs.clear();
    // The journal must exist before LogInLockFile, because both the recovery below and the lock
    // file's hijack callback call RecoverJournal.
    FJournal = std::make_unique<TTdbJournal>(*FFileSystem, JournalName());
    try {
        LogInLockFile();
        // Before anything reads the table: a flush a dead program left unfinished
        // goes back (one a living program is doing is left alone), also for a
        // program that only reads.
        if ((Rights() & kTdbRightSharedReadOnly) == 0) RecoverJournal();
    } catch (const ETdbEngine& error) {
        // CloseFiles drops the lock-file slot and the journal taken above, so a failed open leaves
        // no login behind.
        CloseFiles();
        // A write error while read-only means recovery was needed but could not run, and that gets
        // its own full message instead of the plain no-write-access code.
        if (error.Code() == kTdbErrWriteFile && FReadOnly)
            return Fail(kTdbErrWholeText, {u"Table \"" + StdName() +
                                         u"\" was left half-written by a program that ended in a flush, and "
                                         u"its files cannot be put back: no write access (" + FFileName + u")"});
        if (error.Code() == kTdbErrWriteFile) return Fail(kTdbErrNoWriteAccess, {FFileName});
        return Fail(error);
    }
    FLockingMutex.Enter();
    // The data file, the long value files and the index slots are opened in this order under one
    // read lock. Each step runs only if the one before returned 0, and EndRead runs only when
    // BeginRead succeeded.
    int16_t result = BeginRead(true);
    if (result == 0) {
        result = OpenDataFile();
        if (result == 0) result = OpenLongValueFiles(Force);
        if (result == 0) result = LoadIndexSlots();
        EndRead();
    }
    if (result == 0) {
        FUnlockTime = platform::os::GetTickCount();
        FUnlockActive = true;
    }
    FLockingMutex.Leave();
    // The changes of a transaction whose session died are rolled back once the
    // columns are prepared: at Setup or at the first Begin.
    FDeadLogPending = true;
    // On failure any locks still held are ended before the files close, which also logs out of the
    // lock file.
    if (result < 0) {
        EndAllLocks();
        CloseFiles();
        return result;
    }
    return 0;
}

void TTdbBaseTable::LogInLockFile() {
    // Reset first, so a login that throws leaves FLockFile empty. FlushLocked, BeginBulkLoad and
    // DeleteRecord test for that empty state.
    FLockFile.reset();
    // Exclusive and shared read-only opens take no lock-file slot at all, so FLockFile stays null
    // for them.
    if ((Rights() & (kTdbRightExclusive | kTdbRightSharedReadOnly)) != 0) return;
    if (FServices->FStation == 0) throw ETdbEngine(kTdbErrNoStation, TTdbMsgArgs{});
    // The generated session name is stored in the shared services, so every later table opened
    // through the same services reuses it.
    if (FServices->FIDName.empty())
        FServices->FIDName = u"Conn" + Utf8ToUtf16(std::to_string(platform::os::Random(999) + 1));
    const bool isRel = HasExtension(FFileName, u".rel");
    // The level handed to the lock file comes from the extension only: 6 for ".tdbt", 2 for ".dat"
    // or ".rel", otherwise 0.
    int16_t level = 0;
    if (HasExtension(FFileName, u".tdbt")) level = 6;
    else if (HasExtension(FFileName, u".dat") || isRel) level = 2;
    auto lockFile = std::make_unique<TTdbLockFile>(*FFileSystem);
    // A dead session may have died in a flush or a transaction: its unfinished
    // flush goes back before the scan lets anyone else in, its transaction at
    // this table's next Begin.
    lockFile->SetOnHijack([this] {
        RecoverJournal();
        FDeadLogPending = true;
    });
    lockFile->SetSessionId(FServices->FStation);
    lockFile->SetSessionName(FServices->FIDName);
    lockFile->LogIn(WithoutExtension(FFileName), level, isRel);
    // Assigned only after LogIn returns, so a throwing login never leaves a half-registered lock
    // file in the table.
    FLockFile = std::move(lockFile);
}

int16_t TTdbBaseTable::OpenDataFile() {
    // A table opened with the shared read-only right becomes read-only for good, because FReadOnly
    // is overwritten with the combined value.
    const bool readOnly = FReadOnly || (Rights() & kTdbRightSharedReadOnly) != 0;
    FReadOnly = readOnly;
    // A table organised by its record id says so in its first bytes; every other is a heap file.
    auto bplus = std::make_unique<TTdbBPlusDataFile>(*FServices, *FPageManager, *FFileSystem, FFileName);
    FColumnDefs.Clear();
    FKeyDefs.clear();
    // The B+ file is tried first. Only the old-version error falls back to the heap file; any
    // other error is returned as a negated code.
    if (bplus->Open(readOnly, Exclusive(), FCryptor, FCapacity, FCollationName, FTypeDefs, FColumnDefs, FChecks,
                    FKeyDefs, FForeignKeyDefs) >= 0) {
        FDataFile = std::move(bplus);
    } else {
        if (FServices->LastErrorCode() != kTdbErrOldTableVersion) return -FServices->LastErrorCode();
        auto heap = std::make_unique<TTdbHeapDataFile>(*FServices, *FPageManager, *FFileSystem, FFileName);
        // The failed B+ attempt may have filled these lists partly, so they are emptied before the
        // heap file fills them again.
        FColumnDefs.Clear();
        FKeyDefs.clear();
        FChecks.clear();
        FForeignKeyDefs.clear();
        if (const int16_t result = heap->Open(readOnly, Exclusive(), FCryptor, FCapacity, FCollationName, FTypeDefs,
                                              FColumnDefs, FChecks, FKeyDefs, FForeignKeyDefs);
            result < 0)
            return result;
        FDataFile = std::move(heap);
    }
    FLevel = FDataFile->Level();
    // Below level 6 a relation table is known by its ".rel" extension; at level 6 it is known by
    // "!rel_" in its name.
    IsRelFile = FLevel < 6 ? HasExtension(FFileName, u".rel") : FFileName.find(u"!rel_") != std::u16string::npos;
    // DeleteRecord reads the last record into this buffer when it moves it into a gap. It holds at
    // least one byte, even for a zero record size.
    FMoveBuffer.assign(static_cast<size_t>(std::max<int32_t>(RecordSize(), 1)), 0);
    return 0;
}

int16_t TTdbBaseTable::OpenLongValueFiles(bool Force) {
    bool memo = false, blob = false;
    // One memo file serves every memo column. One blob file serves both blob and wide memo
    // columns.
    for (size_t i = 0; i < FColumnDefs.Count(); ++i) {
        const int16_t type = FColumnDefs[i].TypeCode();
        memo = memo || type == kTypeMemo;
        blob = blob || type == kTypeBlob || type == kTypeWideMemo;
    }
    if (memo) {
        FMemo = MakeMemoFile();
        // With Force a file that fails to open is dropped and the open goes on. Later long value
        // calls on the table then fail with the memo-open or blob-open error.
        if (FMemo->Open(FReadOnly, Exclusive()) < 0) {
            FMemo.reset();
            if (!Force) return Fail(kTdbErrMemoOpen, {MemoFileName(FFileName, FLevel)});
        }
    }
    if (blob) {
        FBlob = MakeBlobFile();
        if (FBlob->Open(FReadOnly, Exclusive()) < 0) {
            FBlob.reset();
            if (!Force) {
                // A blob failure without Force also drops the memo file opened just before, so the
                // table is never left with only part of its long value files.
                FMemo.reset();
                return Fail(kTdbErrBlobOpen, {BlobFileName(FFileName, FLevel)});
            }
        }
    }
    return 0;
}

std::unique_ptr<TTdbClientStorage> TTdbBaseTable::NewClientStorage(const std::u16string& Name,
                                                                   bool Enciphered) const {
    // The cryptor goes to the storage only when Enciphered is set. The memo and blob files pass
    // false here and get the cryptor's encryption through SetEncryption instead.
    auto storage = std::make_unique<TTdbClientStorage>(*FPageManager, *FFileSystem, FServices->FSessionHdl,
                                                       Enciphered ? &FCryptor : nullptr);
    storage->SetName(Name);
    return storage;
}

std::unique_ptr<TTdbMemoFile> TTdbBaseTable::MakeMemoFile() const {
    auto memo = std::make_unique<TTdbMemoFile>(NewClientStorage(MemoFileName(FFileName, FLevel), false));
    memo->SetVersion(FLevel);
    memo->SetEncryption(&FCryptor.Encryption());
    return memo;
}

std::unique_ptr<TTdbBlobFile> TTdbBaseTable::MakeBlobFile() const {
    auto blob = std::make_unique<TTdbBlobFile>(NewClientStorage(BlobFileName(FFileName, FLevel), false));
    blob->SetVersion(FLevel);
    blob->SetEncryption(&FCryptor.Encryption());
    blob->SetBlockSize(FServices->DefBlobBlockSize);
    return blob;
}

int16_t TTdbBaseTable::CloseStorage() {
    // A load that was not ended still gets its indexes.
    if (FBulkLoad) EndBulkLoad({});
    // A rollback still waiting gets one more try.
    if (FRollbackPending) RollBackPendingDeadLog();
    if (Active() && !FReadOnly) Flush(false);
    EndAllLocks();
    // The journal kept between flushes goes (a living writer's stays).
    if (FJournal && Active() && !FReadOnly && !FRollbackPending) {
        try {
            // Finished (or put back): it goes; one a living writer holds open
            // cannot be deleted and stays.
            if (FJournal->Recover(FRedoLog.get()) != TTdbJournal::TRecovery::Busy)
                FFileSystem->DeleteFile(JournalName());
        } catch (const ETdbEngine& error) {
            // Fail only records the error. Closing goes on and CloseStorage still returns 0.
            Fail(error);
        }
    }
    CloseFiles();
    return 0;
}

void TTdbBaseTable::CloseFiles() {
    for (auto& index : FIndexFiles) {
        if (index) index->Close(false);
        index.reset();
    }
    if (FMemo) FMemo->Close();
    if (FBlob) FBlob->Close();
    FMemo.reset();
    FBlob.reset();
    if (FDataFile) FDataFile->Close();
    FDataFile.reset();
    // Changes that could not be rolled back stay under this session's write
    // lock, left as a dead session's: the next program to find it rolls them
    // back before writing, as after a kill.
    if (FLockFile && FRollbackPending) FLockFile->Abandon();
    FRollbackPending = false;
    if (FLockFile) {
        // A failed logout is swallowed, so closing always finishes and releases the journal and
        // the cryptor state.
        try {
            FLockFile->LogOut();
        } catch (const Exception&) {
            // the slot is cleared by the next scan when the logout cannot write it
        }
    }
    FLockFile.reset();
    FJournal.reset();
    FCryptor.SetEncryptionMethod(FCryptor.EncryptionMethod());
}

// ---- flushing ------------------------------------------------------------------------------------

int16_t TTdbBaseTable::Flush(bool NewFileSize) {
    // FlushLocked does the work while the locking mutex is held, which is the same mutex that
    // OpenStorage holds while opening.
    FLockingMutex.Enter();
    const int16_t result = FlushLocked(NewFileSize);
    FLockingMutex.Leave();
    return result;
}

std::vector<TTdbClientStorage*> TTdbBaseTable::Storages() const {
    std::vector<TTdbClientStorage*> storages;
    const auto add = [&](TTdbClientStorage* storage) {
        // Only open storages are collected. The journal writes all of them together in one flush.
        if (storage && storage->IsOpen()) storages.push_back(storage);
    };
    add(FDataFile->Storage());
    for (const auto& index : FIndexFiles)
        if (index && index->IsOpen()) add(index->Storage());
    if (FMemo) add(FMemo->Storage());
    if (FBlob) add(FBlob->Storage());
    return storages;
}

int16_t TTdbBaseTable::FlushLocked(bool NewFileSize) {
    // A closed or read-only table returns 0 and writes nothing.
    if (!FDataFile || FReadOnly) return 0;
    // Changes are made and flushed under the write lock only. Without it there
    // is nothing to write, and this table's idea of its files' sizes may be
    // older than another program's changes: a flush would cut those off.
    if (FLockFile && FUnlockAction != TTdbTableLockType::tltWrite && FExclusiveLocks == 0) return 0;
    // A bulk load reaches the disk whole, with its indexes, when it ends.
    if (FBulkLoad) return 0;
    // The pages of every file reach the disk together, after the redo log of a
    // running transaction; the files' own flushes then only fit the files to
    // their page counts.
    if (FJournal) {
        try {
            // A journal failure returns before any file's own flush runs, so no file is resized to
            // page counts that never reached the disk. FWriteError keeps the failure.
            FJournal->Flush(Storages(), FRedoLog.get());
        } catch (const Exception&) {
            FWriteError = kTdbErrWriteFailed;
            return -kTdbErrWriteFailed;
        }
    }
    // Every file is flushed even after another one fails. The results are combined into a single
    // failed flag.
    bool failed = FDataFile->Flush() < 0;
    if (FBlob && FBlob->Flush() < 0) failed = true;
    if (FMemo && FMemo->Flush() < 0) failed = true;
    for (auto& index : FIndexFiles)
        if (index && index->IsOpen() && index->Flush() < 0) failed = true;
    // Directory entries are updated on request, under the deep-flush right, or after
    // kTdbDirectoryFlushes plain flushes. The counter counts the flushes since the last update and
    // is reset to 0 each time the update runs.
    if (NewFileSize || (Rights() & kTdbRightDeepFlush) != 0 || FFlushCounter >= kTdbDirectoryFlushes) {
        FDataFile->UpdateDir();
        for (auto& index : FIndexFiles)
            if (index && index->IsOpen()) index->UpdateDir();
        if (FBlob) FBlob->UpdateDir();
        if (FMemo) FMemo->UpdateDir();
        FFlushCounter = 0;
    } else {
        ++FFlushCounter;
    }
    FWriteError = failed ? kTdbErrWriteFailed : 0;
    return failed ? -kTdbErrWriteFailed : 0;
}

void TTdbBaseTable::Undo() {
    // EndBulkLoad calls this to drop the loaded records and index items when an index cannot be
    // built.
    if (!FDataFile) return;
    FDataFile->Undo();
    if (FBlob) FBlob->Undo();
    if (FMemo) FMemo->Undo();
    for (auto& index : FIndexFiles)
        if (index && index->IsOpen()) index->Undo();
}

int32_t TTdbBaseTable::ClearDat() {
    // The write lock lasts through the clearing and ends through the scope on every return.
    if (const int16_t result = BeginWrite(true); result < 0) return result;
    TLockScope write(*this, &TTdbBaseTable::EndWrite);
    // The count is read before clearing and becomes the result, so the caller learns how many
    // records went. A negative result is an error code.
    const int32_t count = RecordCount();
    if (const int16_t result = FDataFile->Clear(); result < 0) return result;
    // A table with a record id starts numbering at 1 again after clearing.
    if (HasRecordId()) FDataFile->WriteNextRecordId(1);
    if (FMemo && FMemo->Empty() < 0) return Fail(kTdbErrWriteFailed, {MemoFileName(FFileName, FLevel)});
    if (FBlob && FBlob->Empty() < 0) return Fail(kTdbErrWriteFailed, {BlobFileName(FFileName, FLevel)});
    for (auto& index : FIndexFiles)
        if (index && index->IsOpen())
            if (const int16_t result = index->Clear_Index(); result < 0) return result;
    NotifyRelationEmptied();
    return count;
}

// ---- records ---------------------------------------------------------------------------------------

int32_t TTdbBaseTable::GetFirstRecordNo() { return FDataFile->GetFirstRecordNo(); }
int32_t TTdbBaseTable::GetNextRecordNo(int32_t RecNo) { return FDataFile->GetNextRecordNo(RecNo); }
int32_t TTdbBaseTable::GetPrevRecordNo(int32_t RecNo) { return FDataFile->GetPrevRecordNo(RecNo); }
int32_t TTdbBaseTable::GetLastRecordNo() { return FDataFile->GetLastRecordNo(); }

int16_t TTdbBaseTable::ReadRecord(int32_t RecNo, uint8_t* RecBuffer) {
    // The single read is wrapped in a read lock, which is ended on both success and failure.
    if (const int16_t result = BeginRead(true); result < 0) return result;
    const int16_t result = FDataFile->ReadRecord(RecNo, RecBuffer);
    EndRead();
    return result;
}

int16_t TTdbBaseTable::InitRecord(uint8_t* RecBuffer, bool Preset) {
    // The whole record is zeroed first. Nullable date columns therefore keep zeros, which is how
    // they hold no value.
    std::fill(RecBuffer, RecBuffer + RecordSize(), 0);
    for (int32_t fieldNo = 1; fieldNo <= ColumnCount(); ++fieldNo) {
        const TTdbColumnDef& column = GetColumnDef(fieldNo);
        if (column.Nullable()) continue;
        if (column.TypeCode() == kTypeDate) tdbdata::WriteUInt32(RecBuffer + column.Position, kFirstStoredDate);
        if (column.TypeCode() == kTypeTimeStamp) SetTimeStamp(RecBuffer, fieldNo, TTdbTimeStamp{kFirstStoredDate, 0});
    }
    // Preset draws a new id right away through SetAutoNum. That takes the write lock and uses up a
    // number from the data file.
    if (Preset && HasRecordId()) return SetAutoNum(RecBuffer);
    return 0;
}

int32_t TTdbBaseTable::NextRecordNo(const uint8_t* RecBuffer) const {
    // In a heap file an appended record gets the number after the last one, so a table of 7
    // records gives 8. In a table organised by id, the number is the id in the buffer.
    if (!IsOrganisedById()) return FDataFile->RecordCount() + 1;
    int32_t id = 0;
    GetRecordId(RecBuffer, id);
    return id;
}

int32_t TTdbBaseTable::AppendRecord(const uint8_t* RecBuffer) {
    // The record is copied, because SetAutoNum and the long value writes change the buffer and the
    // caller's buffer is const.
    std::vector<uint8_t> record(RecBuffer, RecBuffer + RecordSize());
    return AppendRecord(record.data(), {});
}

int32_t TTdbBaseTable::AppendRecord(uint8_t* RecBuffer, const TTdbBlobDataList& Blobs) {
    if (const int16_t result = BeginUpgrade(true); result < 0) return result;
    TLockScope upgrade(*this, &TTdbBaseTable::EndUpgrade);
    if (!FDataFile->CanAppend()) return Fail(kTdbErrTableFull, {FullName()});
    // For a table organised by id, the id must be set before NextRecordNo, which reads it as the
    // record number.
    if (IsOrganisedById()) {
        // Its id is the record's number, so a record without one gets the next id now.
        int32_t id = 0;
        GetRecordId(RecBuffer, id);
        if (id <= 0)
            if (const int16_t result = SetAutoNum(RecBuffer); result < 0) return result;
    }
    const int32_t recNo = NextRecordNo(RecBuffer);
    // A rollback or a bulk load skips the uniqueness, constraint and pre-write integrity checks.
    if (!FRollingBack && !FBulkLoad) {
        if (const int16_t result = UniqueCheck(RecBuffer, recNo); result < 0) return result;
        if (const int16_t result = ConstraintCheck(RecBuffer); result < 0) return result;
        if (const int16_t result = IntegrityRules(RecBuffer, nullptr, false); result < 0) return result;
    }
    if (const int16_t result = BeginWrite(true); result < 0) return result;
    TLockScope write(*this, &TTdbBaseTable::EndWrite);
    if (const int16_t result = WriteLongValues(RecBuffer, Blobs); result < 0) return result;
    // Index items go in before the record, so an insert that fails below can take them out again.
    if (!FBulkLoad)
        if (const int16_t result = AddRecordToIndexes(RecBuffer, recNo); result < 0) return result;
    const int32_t inserted = FDataFile->InsertRecord(RecBuffer);
    if (inserted < 0) {
        // The error is saved before removal, because RemoveRecordFromIndexes may overwrite it. The
        // caller then sees the insert's error, not a follow-on one.
        const int16_t code = FServices->LastErrorCode();
        const std::u16string message = FServices->LastErrorMsg();
        if (!FBulkLoad) RemoveRecordFromIndexes(RecBuffer, recNo, kTdbErrIndexDelete);
        FServices->SetLastError(ETdbEngine::CreateMsg(code, message));
        return inserted;
    }
    // A record given an explicit id moves the next id past it, so a later SetAutoNum does not hand
    // that id out again.
    if (HasRecordId()) AdjustRecordId(RecBuffer);
    NotifyRelationChanged();
    if (const int16_t result = LogAction(TTdbTableActionKind::takInsert, inserted, nullptr, {}); result < 0)
        return result;
    if (!FBulkLoad)
        if (const int16_t result = IntegrityRules(RecBuffer, nullptr, true); result < 0) return result;
    return inserted;
}

int16_t TTdbBaseTable::BeginBulkLoad() {
    if (!Active() || FBulkLoad) return 0;
    // A bulk load needs an exclusive, empty table with no lock-file slot. Otherwise it fails with
    // the table-in-use error.
    if (FLockFile || !Exclusive() || RecordCount() != 0) return Fail(kTdbErrTableInUse, {StdName()});
    // Records that must be checked go one by one.
    if (!FChecks.empty() || !FForeignKeyDefs.empty()) return 1;
    for (const auto& index : FIndexFiles)
        if (index && index->MustBeUnique()) return 1;
    FBulkLoad = true;
    return 0;
}

int16_t TTdbBaseTable::EndBulkLoad(const TTdbIndexProgressFunc& ProgFun) {
    if (!FBulkLoad) return 0;
    // Cleared first, so the Flush at the end is not skipped and a second call returns 0 at once.
    FBulkLoad = false;
    std::vector<TTdbIndexFile*> indexes;
    for (const auto& index : FIndexFiles)
        if (index) indexes.push_back(index.get());
    const int32_t count = RecordCount();
    // Progress counts one step per record per index. With 1000 records and 3 indexes the total is
    // 3000, and 250 records into the second index reports 1250. The total is capped at INT32_MAX.
    const auto total = static_cast<int32_t>(std::min<int64_t>(int64_t{count} * static_cast<int64_t>(indexes.size()),
                                                               INT32_MAX));
    if (const int16_t result = BeginWrite(true); result < 0) return result;
    int16_t result = 0;
    // The indexes were empty when the load began; each is filled in the cache
    // and reaches the disk with the records in the one flush below.
    for (size_t i = 0; i < indexes.size() && result == 0; ++i) {
        TTdbIndexFile& index = *indexes[i];
        if (!index.IsOpen()) result = index.Open();
        if (result == 0) result = index.Clear_Index();
        std::unique_ptr<const TTdbKeyLayout> layout;
        // A calculated index gets no layout, so BuildIndexContent receives a null layout for it.
        if (result == 0 && !index.IndexDef().IsCalculated) {
            try {
                layout = std::make_unique<const TTdbKeyLayout>(KeyLayout(index.IndexDef()));
            } catch (const Exception& error) {
                result = Fail(error);
            }
        }
        const auto before = static_cast<int64_t>(i) * count;
        if (result == 0)
            result = BuildIndexContent(index, layout.get(), [&](int32_t Done, int32_t) {
                if (ProgFun) ProgFun(static_cast<int32_t>(std::min<int64_t>(before + Done, total)), total);
            });
    }
    // The write lock ends before the result is checked, so the undo and the flush below run
    // without it.
    EndWrite();
    if (result < 0) {
        // Records whose indexes cannot be built do not reach the disk: the
        // table is as before the load.
        const int16_t code = FServices->LastErrorCode();
        const std::u16string message = FServices->LastErrorMsg();
        Undo();
        NotifyRelationEmptied();
        FServices->SetLastError(code, message);
        return result;
    }
    return Flush(false);
}

int16_t TTdbBaseTable::ReplaceRecord(const uint8_t* RecBuffer, const uint8_t* OrigRecBuffer, int32_t RecNo) {
    // The record is copied, because long value writes change the block indexes in the buffer.
    std::vector<uint8_t> record(RecBuffer, RecBuffer + RecordSize());
    return ReplaceRecord(record.data(), OrigRecBuffer, {}, RecNo);
}

int16_t TTdbBaseTable::ReplaceRecord(uint8_t* RecBuffer, const uint8_t* OrigRecBuffer,
                                     const TTdbBlobDataList& Blobs, int32_t RecNo) {
    // The modify right is checked before any lock is taken, so a refusal costs nothing.
    if ((Rights() & kTdbRightModify) == 0) return Fail(kTdbErrNoWriteRight, {FullName()});
    if (const int16_t result = BeginUpgrade(true); result < 0) return result;
    TLockScope upgrade(*this, &TTdbBaseTable::EndUpgrade);
    // In a table organised by id, the uniqueness check uses the new id, because the record's
    // number follows its id.
    const int32_t newRecNo = IsOrganisedById() ? NextRecordNo(RecBuffer) : RecNo;
    if (!FRollingBack) {
        if (const int16_t result = UniqueCheck(RecBuffer, newRecNo); result < 0) return result;
        if (const int16_t result = ConstraintCheck(RecBuffer); result < 0) return result;
        if (const int16_t result = IntegrityRules(RecBuffer, OrigRecBuffer, false); result < 0) return result;
    }
    if (const int16_t result = BeginWrite(true); result < 0) return result;
    TLockScope write(*this, &TTdbBaseTable::EndWrite);
    // The long values as they were, for the redo log, before they are replaced.
    TTdbBlobDataList before;
    // The old long values are collected for the redo log before WriteLongValues replaces them. A
    // rollback does not collect them.
    if (FRedoLog && !FRollingBack) {
        try {
            CollectLongValues(OrigRecBuffer, before);
        } catch (const ETdbEngine& error) {
            return Fail(error);
        }
    }
    if (const int16_t result = WriteLongValues(RecBuffer, Blobs); result < 0) return result;
    // The record is written before its index items change. ReplaceRecordToIndexes then works out
    // the old and new numbers itself.
    if (const int16_t result = FDataFile->WriteRecord(RecNo, RecBuffer); result < 0) return result;
    if (const int16_t result = ReplaceRecordToIndexes(RecBuffer, OrigRecBuffer, RecNo); result < 0) return result;
    NotifyRecordChanged(RecNo);
    if (const int16_t result = LogAction(TTdbTableActionKind::takUpdate, RecNo, OrigRecBuffer, before); result < 0)
        return result;
    // The changes that cascade to the records of tables referring to this one.
    return IntegrityRules(RecBuffer, OrigRecBuffer, true);
}

int16_t TTdbBaseTable::DeleteRecord(const uint8_t* RecBuffer, int32_t RecNo) {
    if (const int16_t result = BeginUpgrade(true); result < 0) return result;
    TLockScope upgrade(*this, &TTdbBaseTable::EndUpgrade);
    // A heap file has no gaps. Deleting record 4 of 10 moves record 10 into slot 4, removes its
    // index items for number 10, adds them for number 4, and then deletes slot 10.
    const bool heap = !IsOrganisedById();
    const int32_t count = FDataFile->RecordCount();
    // In a heap file the record number must lie between 1 and the count.
    if (heap && (RecNo < 1 || RecNo > count)) return Fail(kTdbErrRecordNotFound, {StdName()});
    if (const int16_t result = CheckEdit(RecNo, nullptr); result < 0) return result;
    EndEdit(RecNo);
    if (const int16_t result = IntegrityRules(nullptr, RecBuffer, false); result < 0) return result;
    if (const int16_t result = BeginWrite(true); result < 0) return result;
    TLockScope write(*this, &TTdbBaseTable::EndWrite);
    // FreeLongValues clears the block indexes in the copy. RecBuffer keeps them for the log and
    // the integrity rules after the deletion.
    std::vector<uint8_t> record(RecBuffer, RecBuffer + RecordSize());
    TTdbBlobDataList before;
    if (FRedoLog && !FRollingBack) {
        try {
            CollectLongValues(RecBuffer, before);
        } catch (const ETdbEngine& error) {
            return Fail(error);
        }
    }
    if (const int16_t result = FreeLongValues(record.data()); result < 0) return result;
    if (const int16_t result = RemoveRecordFromIndexes(RecBuffer, RecNo, kTdbErrIndexDelete); result < 0)
        return result;
    // Deleting the last record, or any record of a table organised by id, moves nothing.
    const bool moves = heap && RecNo < count;
    if (moves) {
        if (const int16_t result = FDataFile->ReadRecord(count, FMoveBuffer.data()); result < 0) return result;
        std::vector<uint8_t> item;
        for (auto& index : FIndexFiles) {
            if (!index || !index->IsOpen()) continue;
            int32_t size = IndexItem(*index, FMoveBuffer.data(), count, item);
            if (size < 0) return static_cast<int16_t>(size);
            if (index->Loesche_Index(std::span<const uint8_t>(item.data(), static_cast<size_t>(size))) < 0)
                return Fail(kTdbErrIndexDelete, {index->Name()});
            size = IndexItem(*index, FMoveBuffer.data(), RecNo, item);
            if (size < 0) return static_cast<int16_t>(size);
            if (index->Add_Index(std::span<const uint8_t>(item.data(), static_cast<size_t>(size))) < 0)
                return Fail(kTdbErrIndexInsert, {index->Name()});
        }
        if (const int16_t result = FDataFile->WriteRecord(RecNo, FMoveBuffer.data()); result < 0) return result;
    }
    // A heap file always shrinks at its end, since the gap has just been filled from there.
    if (FDataFile->DeleteRecord(heap ? count : RecNo) < 0) {
        const int16_t code = FServices->LastErrorCode();
        return Fail(code, {StdName()});
    }
    // Listeners learn both the deleted number and the number that moved into it, with 0 when
    // nothing moved.
    NotifyRecordDeleted(RecNo, moves ? count : 0);
    // The lock file records the move, so other sessions can follow the record from its old number
    // to its new one. The edit lock on that record moves with it.
    if (FLockFile && heap) {
        try {
            if (moves) SwitchEdit(count, RecNo);
            FLockFile->AddRecordMove(count, RecNo);
        } catch (const ETdbEngine& error) {
            return Fail(error);
        }
    }
    if (const int16_t result = LogAction(TTdbTableActionKind::takDelete, RecNo, RecBuffer, before); result < 0)
        return result;
    // The integrity rules run again after the deletion, the same as in AppendRecord and
    // ReplaceRecord.
    return IntegrityRules(nullptr, RecBuffer, true);
}

// ---- checks before a record is written -----------------------------------------------------------------

int16_t TTdbBaseTable::UniqueCheck(const uint8_t* RecBuffer, int32_t RecNo) {
    // Indexes that are closed are opened here. One that cannot be opened fails the check as
    // corrupt.
    std::vector<uint8_t> item;
    for (auto& index : FIndexFiles) {
        if (!index) continue;
        if (!index->IsOpen() && index->Open() < 0) return Fail(kTdbErrIndexCorrupt, {index->Name()});
        if (!index->MustBeUnique()) continue;
        // The probe item is built with record number 0. Suche_Index fills found with the stored
        // item and returns nonzero when there is no match.
        const int32_t size = IndexItem(*index, RecBuffer, 0, item);
        if (size < 0) return static_cast<int16_t>(size);
        std::vector<uint8_t> found(item.begin(), item.begin() + size);
        if (index->Suche_Index(found) != 0) continue;
        // The stored item begins with its record number. A hit on the record's own number is the
        // record being replaced, not a duplicate.
        const int32_t foundNo = tdbdata::ReadInt32(found.data());
        if (foundNo != RecNo && IsSameIndexKey(found, std::span<const uint8_t>(item.data(), size), index->IndexDef()))
            return Fail(kTdbErrNotUnique, {GetIndexSpecification(static_cast<TTdbIndexNo>(&index - &FIndexFiles[0]),
                                                                  true, false, 0, false)});
    }
    return 0;
}

// ---- index items ----------------------------------------------------------------------------------------

int32_t TTdbBaseTable::IndexItem(TTdbIndexFile& Index, const uint8_t* RecBuffer, int32_t RecNo,
                                 std::vector<uint8_t>& Item) {
    // The key is built into the whole buffer and the rest zero-filled: the
    // index's item size, not the largest any index may have.
    const int32_t itemSize = Index.IndexDef().FSize;
    // An index whose item size is not positive gets the largest item size, because the buffer must
    // hold whatever CalcIndexInfo builds.
    Item.resize(itemSize > 0 ? static_cast<size_t>(itemSize) : kTdbMaxIndexItemSize);
    return CalcIndexInfo(RecBuffer, Index.IndexDef(), RecNo, Item);
}

int16_t TTdbBaseTable::AddRecordToIndexes(const uint8_t* RecBuffer, int32_t RecNo) {
    std::vector<uint8_t> item;
    for (size_t i = 0; i < FIndexFiles.size(); ++i) {
        TTdbIndexFile* index = FIndexFiles[i].get();
        // An index that cannot be opened is skipped, so the record goes in without an item there.
        if (!index || (!index->IsOpen() && index->Open() < 0)) continue;
        const int32_t size = IndexItem(*index, RecBuffer, RecNo, item);
        if (size >= 0 && index->Add_Index(std::span<const uint8_t>(item.data(), static_cast<size_t>(size))) >= 0)
            continue;
        const int16_t result = Fail(kTdbErrIndexInsert, {index->Name()});
        // The items already added for this record go again.
        for (size_t j = 0; j < i; ++j) {
            TTdbIndexFile* added = FIndexFiles[j].get();
            if (!added || !added->IsOpen()) continue;
            const int32_t addedSize = IndexItem(*added, RecBuffer, RecNo, item);
            if (addedSize >= 0) added->Loesche_Index(std::span<const uint8_t>(item.data(), static_cast<size_t>(addedSize)));
        }
        // The error is set again after the removals, because Loesche_Index may have overwritten
        // it.
        FServices->SetLastError(kTdbErrIndexInsert, TTdbMsgArgs{index->Name()});
        return result;
    }
    return 0;
}

int16_t TTdbBaseTable::RemoveRecordFromIndexes(const uint8_t* RecBuffer, int32_t RecNo, int16_t ErrorCode) {
    std::vector<uint8_t> item;
    // The first failure stops the loop, and items already removed from earlier indexes stay
    // removed.
    for (auto& index : FIndexFiles) {
        if (!index || !index->IsOpen()) continue;
        const int32_t size = IndexItem(*index, RecBuffer, RecNo, item);
        if (size < 0 || index->Loesche_Index(std::span<const uint8_t>(item.data(), static_cast<size_t>(size))) < 0)
            return Fail(ErrorCode, {index->Name()});
    }
    return 0;
}

int16_t TTdbBaseTable::ReplaceRecordToIndexes(const uint8_t* RecBuffer, const uint8_t* OrigRecBuffer,
                                              int32_t RecordNo) {
    // In a table organised by record id each record's number is its id, which may change.
    const int32_t newNo = IsOrganisedById() ? NextRecordNo(RecBuffer) : RecordNo;
    const int32_t oldNo = IsOrganisedById() ? NextRecordNo(OrigRecBuffer) : RecordNo;
    std::vector<uint8_t> newItem, oldItem;
    for (auto& index : FIndexFiles) {
        if (!index || !index->IsOpen()) continue;
        const int32_t newSize = IndexItem(*index, RecBuffer, newNo, newItem);
        const int32_t oldSize = IndexItem(*index, OrigRecBuffer, oldNo, oldItem);
        if (newSize < 0 || oldSize < 0) return Fail(kTdbErrIndexInsert, {index->Name()});
        // Items that match byte for byte stay where they are. Changing only a column outside every
        // key touches no index.
        if (newSize == oldSize && std::equal(newItem.begin(), newItem.begin() + newSize, oldItem.begin())) continue;
        if (index->Loesche_Index(std::span<const uint8_t>(oldItem.data(), static_cast<size_t>(oldSize))) < 0)
            return Fail(kTdbErrIndexDelete, {index->Name()});
        if (index->Add_Index(std::span<const uint8_t>(newItem.data(), static_cast<size_t>(newSize))) < 0)
            return Fail(kTdbErrIndexInsert, {index->Name()});
    }
    return 0;
}

// ---- long values ------------------------------------------------------------------------------------------

int32_t TTdbBaseTable::LongValueResult(int32_t Result, bool IsMemo) const {
    // A negative result is a negated error code. Read and write errors name the memo or blob file,
    // and other errors name the table. The value Fail returns is passed on.
    if (Result >= 0) return Result;
    const auto code = static_cast<int16_t>(-Result);
    const std::u16string fileName = IsMemo ? MemoFileName(FFileName, FLevel) : BlobFileName(FFileName, FLevel);
    if (code == kTdbErrReadFile || code == kTdbErrWriteFile) return Fail(code, {fileName});
    return Fail(code, {StdName()});
}

int16_t TTdbBaseTable::WriteLongValues(uint8_t* RecBuffer, const TTdbBlobDataList& Blobs) {
    for (const TTdbBlobData& blob : Blobs) {
        // Entries without a positive column number are ignored.
        if (blob.ColumnNo <= 0) continue;
        int16_t result = 0;
        switch (GetDataType(blob.ColumnNo)) {
        case kTypeMemo: {
            if (!FMemo) return Fail(kTdbErrMemoOpen, {MemoFileName(FFileName, FLevel)});
            int32_t old = 0;
            // The old block index is passed in and the returned block is stored in the record, so
            // the buffer always refers to the value just written.
            GetBlockIdx(RecBuffer, blob.ColumnNo, old);
            const int32_t block = LongValueResult(FMemo->WriteString(old, blob.Bytes), true);
            if (block < 0) return static_cast<int16_t>(block);
            SetBlockIdx(RecBuffer, blob.ColumnNo, block);
            break;
        }
        case kTypeBlob: result = WriteBlobData(RecBuffer, blob.ColumnNo, blob.Bytes); break;
        case kTypeWideMemo: result = WriteBlobDataWide(RecBuffer, blob.ColumnNo, blob.WideText); break;
        // Only memo, blob and wide memo columns take long values. Any other type fails and names
        // the column number.
        default: return Fail(kTdbErrInvalidParameter, {u"#" + Utf8ToUtf16(std::to_string(blob.ColumnNo))});
        }
        if (result < 0) return result;
    }
    return 0;
}

int16_t TTdbBaseTable::FreeLongValues(uint8_t* RecBuffer) {
    for (int32_t fieldNo = 1; fieldNo <= ColumnCount(); ++fieldNo) {
        const int16_t type = GetDataType(fieldNo);
        // Each long value column with a block above 0 gets an empty value written: memo columns
        // get empty text, blob and wide memo columns get empty bytes. A block of 0 or less holds
        // nothing.
        if (!IsLongValueType(type)) continue;
        int32_t block = 0;
        GetBlockIdx(RecBuffer, fieldNo, block);
        if (block <= 0) continue;
        int16_t result = 0;
        if (type == kTypeMemo) result = WriteMemoString(RecBuffer, fieldNo, u"");
        else result = WriteBlobData(RecBuffer, fieldNo, "");
        if (result < 0) return result;
    }
    return 0;
}

int16_t TTdbBaseTable::WriteMemoString(uint8_t* ARecordPtr, int32_t FieldNo, std::u16string_view MemoStr) {
    if (!FMemo) return Fail(kTdbErrMemoOpen, {MemoFileName(FFileName, FLevel)});
    int32_t old = 0;
    GetBlockIdx(ARecordPtr, FieldNo, old);
    const int32_t written = FMemo->WriteMemo(old, MemoStr);
    // A text that cannot be converted names the text and the column's SQL type, instead of going
    // through LongValueResult.
    if (written == -kTdbErrTextConversion)
        return Fail(kTdbErrTextConversion, {std::u16string(MemoStr) + u" -> " + GetColumnType(FieldNo)->SqlName()});
    const int32_t block = LongValueResult(written, true);
    if (block < 0) return static_cast<int16_t>(block);
    SetBlockIdx(ARecordPtr, FieldNo, block);
    return 0;
}

int16_t TTdbBaseTable::WriteBlobData(uint8_t* ARecordPtr, int32_t FieldNo, std::string_view Data) {
    if (!FBlob) return Fail(kTdbErrBlobOpen, {BlobFileName(FFileName, FLevel)});
    int32_t old = 0;
    GetBlockIdx(ARecordPtr, FieldNo, old);
    const int32_t block = LongValueResult(FBlob->WriteString(old, Data), false);
    if (block < 0) return static_cast<int16_t>(block);
    SetBlockIdx(ARecordPtr, FieldNo, block);
    return 0;
}

int16_t TTdbBaseTable::WriteBlobDataWide(uint8_t* ARecordPtr, int32_t FieldNo, std::u16string_view Data) {
    return WriteBlobData(ARecordPtr, FieldNo, TdbWideBytes(Data));
}

int32_t TTdbBaseTable::GetMemoLength(int32_t, int32_t BlockIdx) const {
    if (!FMemo) return Fail(kTdbErrMemoOpen, {MemoFileName(FFileName, FLevel)});
    // A missing memo file fails even for an empty value. A block of 0 or less reads as length 0.
    if (BlockIdx <= 0) return 0;
    return LongValueResult(FMemo->CalcMemoLength(BlockIdx), true);
}

int32_t TTdbBaseTable::GetBlobLength(int32_t FieldNo, int32_t BlockIdx) const {
    if (!FBlob) return Fail(kTdbErrBlobOpen, {BlobFileName(FFileName, FLevel)});
    if (BlockIdx <= 0) return 0;
    const int32_t length = LongValueResult(FBlob->CalcBlobLength(BlockIdx), false);
    // A wide memo's length counts characters.
    return length > 0 && GetDataType(FieldNo) == kTypeWideMemo ? length / 2 : length;
}

int32_t TTdbBaseTable::GetBlobType(int32_t, int32_t BlockIdx) const {
    if (!FBlob) return Fail(kTdbErrBlobOpen, {BlobFileName(FFileName, FLevel)});
    if (BlockIdx <= 0) return 0;
    return LongValueResult(FBlob->ReadBlobType(BlockIdx), false);
}

int16_t TTdbBaseTable::ReadMemoString(int32_t, int32_t BlockIdx, int32_t MaxLen, bool SupressCrLf,
                                      std::u16string& MemoStr) const {
    MemoStr.clear();
    if (!FMemo) return Fail(kTdbErrMemoOpen, {MemoFileName(FFileName, FLevel)});
    if (BlockIdx <= 0) return 0;
    return static_cast<int16_t>(LongValueResult(FMemo->ReadMemo(BlockIdx, MemoStr, MaxLen, SupressCrLf), true));
}

int16_t TTdbBaseTable::ReadBlobData(int32_t, int32_t BlockIdx, std::string& Data) const {
    Data.clear();
    if (!FBlob) return Fail(kTdbErrBlobOpen, {BlobFileName(FFileName, FLevel)});
    if (BlockIdx <= 0) return 0;
    return static_cast<int16_t>(LongValueResult(FBlob->ReadString(BlockIdx, Data), false));
}

int16_t TTdbBaseTable::ReadBlobDataWide(int32_t FieldNo, int32_t BlockIdx, std::u16string& Data) const {
    std::string bytes;
    const int16_t result = ReadBlobData(FieldNo, BlockIdx, bytes);
    // Conversion runs even after a read error, and the bytes were cleared first, so Data is then
    // empty.
    Data = TdbWideText(bytes);
    return result;
}

// ---- record ids ----------------------------------------------------------------------------------------------

int16_t TTdbBaseTable::SetAutoNum(uint8_t* RecBuffer) {
    // The insert right is checked before the write lock is taken. The id is drawn while that lock
    // is held.
    if (!HasRecordId()) return Fail(kTdbErrNoRecordIdColumn, {StdName()});
    if ((Rights() & kTdbRightInsert) == 0) return Fail(kTdbErrNoWriteRight, {FullName()});
    if (const int16_t result = BeginWrite(true); result < 0) return result;
    TLockScope write(*this, &TTdbBaseTable::EndWrite);
    int32_t id = 0;
    if (const int16_t result = FDataFile->ObtainNewRecordId(id); result < 0) return result;
    SetRecordId(RecBuffer, id);
    return 0;
}

int16_t TTdbBaseTable::CancelAutoNum(int32_t RecordId) {
    if (const int16_t result = BeginWrite(true); result < 0) return result;
    TLockScope write(*this, &TTdbBaseTable::EndWrite);
    return FDataFile->RevokeRecordId(RecordId);
}

int16_t TTdbBaseTable::AdjustRecordId(const uint8_t* RecBuffer) {
    int32_t id = 0;
    // A record without a positive id leaves the counter alone. With the next id at 5, id 9 sets it
    // to 10 and id 3 changes nothing.
    if (GetRecordId(RecBuffer, id) < 0 || id <= 0) return 0;
    int32_t next = 0;
    if (const int16_t result = FDataFile->ReadNextRecordId(next); result < 0) return result;
    // An id of INT32_MAX leaves the counter unchanged, because id + 1 would overflow.
    if (id >= next && id < INT32_MAX) return FDataFile->WriteNextRecordId(id + 1);
    return 0;
}

int32_t TTdbBaseTable::ReadNextRecordId() {
    int32_t next = 0;
    const int16_t result = FDataFile->ReadNextRecordId(next);
    // A negative result is an error code, while a next id of 0 or more is the value itself.
    return result < 0 ? result : next;
}

int16_t TTdbBaseTable::SetNextRecordId(int32_t RecordId) {
    // Without a data file this does nothing and reports success.
    if (!FDataFile) return 0;
    if (const int16_t result = BeginWrite(true); result < 0) return result;
    TLockScope write(*this, &TTdbBaseTable::EndWrite);
    return FDataFile->WriteNextRecordId(RecordId);
}

int16_t TTdbBaseTable::RecalcAutoInc() {
    TTdbIndexFile* index = GetIndexFile(FInrIndexNo);
    // Without an index in that slot, or when it cannot be opened, nothing changes and 0 is
    // returned.
    if (!index || (!index->IsOpen() && index->Open() < 0)) return 0;
    // The buffer holds at least 8 bytes, because the id is read from bytes 4 to 7 of the last
    // item.
    std::vector<uint8_t> item(static_cast<size_t>(std::max(index->IndSize(), 8)));
    int32_t last = 0;
    // Letzter_Index gives the item with the highest key. An empty index leaves last at 0, so
    // numbering starts at 1.
    if (index->Letzter_Index(item) == 0) last = tdbdata::ReadInt32(item.data() + 4);
    return SetNextRecordId(last + 1);
}
