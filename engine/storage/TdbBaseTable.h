// The stored table: the relation that owns a table's files and is the only
// place where records are written. It opens the table file (heap or organised
// by record id), the memo and blob files, one index file per index and its
// lock-file connection, and keeps the indexes and the memo and blob files in
// step with the records.
//
// Contract
// - A table object belongs to one session (FServices) and is driven by one
//   thread at a time; FLockingMutex guards the lock counts, FUnlockAction, the
//   lock-file calls and flushing, so a background thread may release locks.
// - Every read and write is bracketed by the table locks of
//   TdbBaseTableLocks.cpp: locks are taken in the lock file before a page is
//   read; index items are written before the record; a delete publishes its
//   record move in the move file before the write lock is given back.
// - Index numbers 0 .. 49 are the entries of the table header's index name
//   table, in order; FIndexFiles holds one slot per number.
// - Record numbers: in a heap file 1 .. count without gaps, the last record
//   moving into a deleted record's place. In a table organised by its record
//   id the record number IS the record id: index items carry the id, a delete
//   moves nothing, and an appended record without an id gets the next one.
// - Operations return 0 (or a record number, a length) or the negated engine
//   error code after recording the error as the session's last error.
#pragma once

#include "engine/core/TdbRelation.h"
#include "engine/storage/TdbBlobFile.h"
#include "engine/storage/TdbDataFile.h"
#include "engine/storage/TdbJournal.h"
#include "engine/storage/TdbLocks.h"
#include "engine/storage/TdbRedoLog.h"
#include "platform/os/CriticalSection.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Engine error codes of the stored table.
constexpr int16_t kTdbErrWriteFailed = 3;
constexpr int16_t kTdbErrIndexInsert = 4;
constexpr int16_t kTdbErrNotUnique = 30;
constexpr int16_t kTdbErrBadIndexMove = 52;
constexpr int16_t kTdbErrColumnCount = 59;
constexpr int16_t kTdbErrNoRecordIdColumn = 64;
constexpr int16_t kTdbErrLinkedTableMissing = 65;
constexpr int16_t kTdbErrDuplicateColumn = 71;
constexpr int16_t kTdbErrTooManyLinks = 73;
constexpr int16_t kTdbErrIndexCorrupt = 95;
constexpr int16_t kTdbErrTableInUse = 103;
constexpr int16_t kTdbErrWholeText = 135; // the argument is the whole message
constexpr int16_t kTdbErrTableLocked = 104;
constexpr int16_t kTdbErrRecordEdited = 105;
constexpr int16_t kTdbErrNoStation = 107;
constexpr int16_t kTdbErrNotAtLevel = 117;
constexpr int16_t kTdbErrUnknownCollation = 138;
constexpr int16_t kTdbErrFieldSizeZero = 143;
constexpr int16_t kTdbErrNoIndexRight = 149;
constexpr int16_t kTdbErrNoWriteRight = 160;
constexpr int16_t kTdbErrConstraint = 167;
constexpr int16_t kTdbErrTableFull = 171;
constexpr int16_t kTdbErrInvalidName = 173;

// Rights bits of a table object.
constexpr uint16_t kTdbRightInsert = 0x01;
constexpr uint16_t kTdbRightModify = 0x02;
constexpr uint16_t kTdbRightDelete = 0x04;
constexpr uint16_t kTdbRightIndex = 0x08;
constexpr uint16_t kTdbRightExclusive = 0x100;
constexpr uint16_t kTdbRightDeepFlush = 0x200;
constexpr uint16_t kTdbRightSharedReadOnly = 0x400;
constexpr uint16_t kTdbRightsNewTable = 271; // the four modification rights and exclusive

constexpr int kTdbIndexSlots = 50;
constexpr int32_t kTdbMaxColumns = 1000;
constexpr int32_t kTdbMaxRecordSize = 32768;
constexpr int32_t kTdbDirectoryFlushes = 1000; // flushes between directory updates
constexpr size_t kTdbIndexBuildBatch = 41943040; // key bytes sorted at a time (40 MiB)

// Called after each step of a long operation; false asks it to stop.
using TTdbProgressFunc = std::function<bool(int32_t Done, int32_t ToDo)>;

// One finding of the table check.
struct TTdbCheckFinding {
    std::u16string TableName;
    std::u16string ObjectType; // "Meta", "Table", "Index" or "Blob"
    std::u16string ObjectName;
    uint8_t Severity = 0;      // 2 damage, 1 a lesser fault
    std::u16string Description;
};

// Where the table check reports (the catalog turns it into a result table).
class ITdbCheckReport {
public:
    virtual ~ITdbCheckReport() = default;
    virtual void AddFinding(const TTdbCheckFinding& Finding) = 0;
};

class TTdbRecordCheck;
class TTdbSortedItems;

class TTdbBaseTable : public TTdbRelation {
public:
    // FileName: the table file, relative to the file system's base directory.
    TTdbBaseTable(TTdbServices* Services, TTdbPageManager& PageManager, TdwFileSystem& FileSystem,
                  std::u16string FileName, std::u16string Key = {});
    ~TTdbBaseTable() override;

    // ---- what a relation asks of its storage ------------------------------------------------
    bool Active() const override { return FDataFile && FDataFile->IsOpen(); }
    bool ReadOnly() const override { return FReadOnly; }
    bool Exclusive() const override { return (Rights() & kTdbRightExclusive) != 0; }
    std::u16string FullName() const override { return FFileName; }
    std::u16string Name() const override { return CalcStdTableName(FFileName); }
    int16_t Level() const override { return FLevel; }
    int32_t RecordSize() const override;
    int32_t RecordCount() override;
    int32_t GetCapacity() override { return FCapacity; }
    std::u16string CollationName() const override { return FCollationName; }
    int32_t ConstraintCount() const override { return static_cast<int32_t>(FChecks.size()); }
    const TTdbCheckDef* GetConstraint(int32_t Index) const override;
    int32_t IntegrityRuleCount() const override { return static_cast<int32_t>(FForeignKeyDefs.size()); }
    const TTdbForeignKeyDef* GetIntegrityRule(int32_t Index) const override;
    TTdbIndexNo FirstIndexNo() const override { return 0; }
    TTdbIndexNo LastIndexNo() const override;
    int32_t IndexCount() const override;
    TTdbIndexFile* GetIndexFile(TTdbIndexNo IndexNo) const override;
    int16_t NewIndex(const std::u16string& IndexName, const TTdbSortDef& IndexDef, int32_t Capacity) override {
        return NewIndex(IndexName, IndexDef, Capacity, {});
    }
    const TTdbSortDef& GetNativeSortDef() const override { return FNativeSortDef; }
    using TTdbRelation::FindIndex;
    TTdbSortNo FindIndex(const TTdbSortDef& IndexDef, TTdbIndexFindOptions Options, bool& Reverse) override {
        return FindStoredIndex(IndexDef, Options, Reverse);
    }

    // ---- opening and files -------------------------------------------------------------------
    // Adds the table file, every index file, then the memo and blob files.
    void GetFileNames(std::vector<std::u16string>& FileList) const;
    // NewFileSize: also update the files' directory information.
    int16_t Flush(bool NewFileSize = false);
    void Undo();
    // Empties the table: the former record count or a negated code.
    int32_t ClearDat();
    TdwFileSystem& FileSystem() const { return *FFileSystem; }
    int64_t StorageSize() const;
    const std::u16string& FileName() const { return FFileName; }
    TdwEncryptionMethod EncryptionMethod() const { return FCryptor.EncryptionMethod(); }
    const std::u16string& Key() const { return FCryptor.Key(); }
    std::u16string PhysicalDirectory() const;
    int32_t CandidateKeyCount() const { return static_cast<int32_t>(FKeyDefs.size()); }
    int32_t FullTextIndexCount() const { return 0; }
    void SetCapacity(int32_t Capacity) { FCapacity = Capacity; }
    void SetCollationName(std::u16string Name) { FCollationName = std::move(Name); }
    void SetLevel(int16_t Level) { FLevel = Level; }
    // The encryption method of a new table (the key is the constructor's).
    void SetEncryptionMethod(TdwEncryptionMethod Method) { FCryptor.SetEncryptionMethod(Method); }
    int16_t SetNextRecordId(int32_t RecordId);
    void SetReadOnly(bool Value) { FReadOnly = Value; }
    bool IsOrganisedById() const { return FDataFile && FDataFile->CanDelete(); }
    TTdbMemoFile* Memo() const { return FMemo.get(); }
    TTdbBlobFile* Blob() const { return FBlob.get(); }
    TTdbLockFile* LockFile() const { return FLockFile.get(); }

    // ---- records --------------------------------------------------------------------------------
    int32_t GetFirstRecordNo() override;
    int32_t GetNextRecordNo(int32_t RecNo) override;
    int32_t GetPrevRecordNo(int32_t RecNo) override;
    int32_t GetLastRecordNo() override;
    int16_t ReadRecord(int32_t RecNo, uint8_t* RecBuffer) override;
    // The same for a caller that holds the read lock (a scan): no lock per record.
    int16_t ReadRecordLocked(int32_t RecNo, uint8_t* RecBuffer) {
        return FDataFile ? FDataFile->ReadRecord(RecNo, RecBuffer) : ReadRecord(RecNo, RecBuffer);
    }
    int16_t InitRecord(uint8_t* RecBuffer, bool Preset);
    int32_t AppendRecord(const uint8_t* RecBuffer) override;
    // RecBuffer gets the first blocks of the long values written.
    int32_t AppendRecord(uint8_t* RecBuffer, const TTdbBlobDataList& Blobs);
    int16_t ReplaceRecord(const uint8_t* RecBuffer, const uint8_t* OrigRecBuffer, int32_t RecNo) override;
    int16_t ReplaceRecord(uint8_t* RecBuffer, const uint8_t* OrigRecBuffer, const TTdbBlobDataList& Blobs,
                          int32_t RecNo);
    int16_t DeleteRecord(const uint8_t* RecBuffer, int32_t RecNo) override;
    // Loading an empty table under exclusive use: appends keep no index items
    // and check no unique index; EndBulkLoad then builds every index from the
    // records, sorted, bottom-up. Nothing reaches the disk in between: the
    // records, long values and indexes are written by one flush at the end,
    // so a program killed during the load leaves the table as it was before.
    // -103 unless the table is empty and used exclusively; 1 (no load: the
    // records go one by one, checked) when the table has a unique index,
    // check constraints or foreign keys. Progress of
    // EndBulkLoad counts the items of all indexes (records x indexes). When an
    // index cannot be built (a key too long for its index), the loaded records
    // are dropped again and the table is as before the load.
    int16_t BeginBulkLoad();
    int16_t EndBulkLoad(const TTdbIndexProgressFunc& ProgFun);
    bool InBulkLoad() const { return FBulkLoad; }

    // ---- long values: FieldNo the column, BlockIdx the first block from the record ---------------
    using TTdbRelation::GetBlobLength;
    using TTdbRelation::GetBlobType;
    using TTdbRelation::GetMemoLength;
    using TTdbRelation::ReadBlobData;
    using TTdbRelation::ReadBlobDataWide;
    using TTdbRelation::ReadMemoString;
    int32_t GetMemoLength(int32_t FieldNo, int32_t BlockIdx) const override;
    int32_t GetBlobLength(int32_t FieldNo, int32_t BlockIdx) const override;
    int32_t GetBlobType(int32_t FieldNo, int32_t BlockIdx) const override;
    int16_t ReadMemoString(int32_t FieldNo, int32_t BlockIdx, int32_t MaxLen, bool SupressCrLf,
                           std::u16string& MemoStr) const override;
    // The whole memo as ReadMemoString reads it, in the platform's ANSI code
    // page (TdbBaseTableMemoBytes.cpp), as a view: into the cached memo block
    // (valid until the next memo read) or into Buffer.
    int16_t ReadMemoView(int32_t FieldNo, int32_t BlockIdx, std::string& Buffer, std::string_view& Text) const;
    int16_t ReadBlobData(int32_t FieldNo, int32_t BlockIdx, std::string& Data) const override;
    int16_t ReadBlobDataWide(int32_t FieldNo, int32_t BlockIdx, std::u16string& Data) const override;
    int16_t WriteMemoString(uint8_t* ARecordPtr, int32_t FieldNo, std::u16string_view MemoStr) override;
    int16_t WriteBlobData(uint8_t* ARecordPtr, int32_t FieldNo, std::string_view Data) override;
    int16_t WriteBlobDataWide(uint8_t* ARecordPtr, int32_t FieldNo, std::u16string_view Data) override;
    int64_t GetMemoStorageSize() const { return FMemo ? FMemo->FileSize() : 0; }
    int64_t GetBlobStorageSize() const { return FBlob ? FBlob->FileSize() : 0; }
    bool IsMemoDamaged() const { return FMemo && FMemo->Damaged(); }
    bool IsBlobDamaged() const { return FBlob && FBlob->Damaged(); }

    // ---- record ids --------------------------------------------------------------------------------
    int16_t SetAutoNum(uint8_t* RecBuffer);
    int16_t AdjustRecordId(const uint8_t* RecBuffer);
    int16_t CancelAutoNum(int32_t RecordId);
    int32_t ReadNextRecordId();
    int16_t RecalcAutoInc();

    // ---- index items of a record ------------------------------------------------------------------
    int16_t AddRecordToIndexes(const uint8_t* RecBuffer, int32_t RecNo);
    int16_t ReplaceRecordToIndexes(const uint8_t* RecBuffer, const uint8_t* OrigRecBuffer, int32_t RecordNo);

    // ---- table locks, edit locks, change detection, transactions (TdbBaseTableLocks.cpp) -------
    int16_t BeginRead(bool Wait) override;
    int16_t BeginUpgrade(bool Wait) override;
    int16_t BeginWrite(bool Wait) override;
    int16_t BeginExclusive() override;
    int16_t EndRead() override;
    int16_t EndUpgrade() override;
    int16_t EndWrite() override;
    int16_t EndExclusive() override;
    // Called by the session's unlock thread with the tick count.
    void CheckUnlock(uint32_t Ticks);
    // 1 when another process changed the table (then followed), else 0.
    int16_t CheckUpdate();
    void UpdateTable(int64_t TableChangeCount, int32_t RecordCount, int32_t IndexCount);
    int32_t CountReadLocks() const { return FReadLocks; }
    int32_t CountWriteLocks() const { return FWriteLocks; }
    int32_t NetUsers();
    void GetUsage(TTdbTableUsage& Usage);
    int16_t CheckEdit(int32_t RecordNo, IRelationListener* ExcludedAccessor);
    int16_t EndEdit(int32_t RecordNo);
    int16_t SwitchEdit(int32_t RecNoFrom, int32_t RecNoTo);
    int16_t UndoModifications();
    int16_t CommitModifications();
    TTdbTableLockType HeldLock() const { return FUnlockAction; }
    // The redo log of the running transaction, or null.
    const TTdbRedoLog* RedoLog() const { return FRedoLog.get(); }

    // ---- definition, indexes, check (TdbBaseTableDefine.cpp, TdbBaseTableIndexes.cpp,
    //      TdbBaseTableCheck.cpp) ---------------------------------------------------------------------
    // Before NewFile, after SetLevel: one column. ColumnSpec: collation,
    // enumeration names (line feeds between), record-id index spec or linked table.
    int16_t AddColumn(const std::u16string& Name, int16_t ColumnType, int32_t Size, uint32_t Options,
                      const std::u16string& ColumnSpec, const std::u16string& RangeOrFormula);
    // Writes the table file and its memo and blob files, then closes them.
    int16_t NewFile(const TTdbCheckDefs& CheckDefs, const TTdbCandidateKeyDefs& KeyDefs,
                    const TTdbForeignKeyDefs& ForeignKeyDefs);
    int16_t Setup(bool Force) override;
    // 0; the table is open again under its new name.
    int16_t Rename(const std::u16string& NewName);
    int16_t RenameIndex(TTdbIndexNo IndexNo, const std::u16string& NewName);
    int16_t Check(ITdbCheckReport& Report, const TTdbProgressFunc& ProgFun);

    // The new index number or a negated code; the file is not touched.
    int16_t InitIndex(const std::u16string& IndexName, const TTdbSortDef& IndexDef);
    int16_t NewIndex(const std::u16string& IndexName, const TTdbSortDef& IndexDef, int32_t Capacity,
                     const TTdbIndexProgressFunc& ProgFun);
    int16_t CreateUserIndex(const std::u16string& IndexName, const std::u16string& IndexSpec, bool Unique,
                            int32_t Capacity, const TTdbIndexProgressFunc& ProgFun);
    int16_t DeleteIndex(TTdbIndexNo IndexNo);
    // Closes the index and drops its slot; the numbers above move down by one.
    void RemoveInd(TTdbIndexNo IndexNo);
    int16_t RegenIndex(const TTdbIndexProgressFunc& ProgFun);
    int16_t InitSystemIndexes(const TTdbCandidateKeyDefs& KeyDefs);
    std::u16string GetRealIndexName(TTdbIndexNo IndexNo) const;
    int16_t WriteIndNames(bool NewFile);
    // Builds index IndexNo anew from the records in a file of its own and puts
    // it in place of the old file in one step (TdbBaseTableRebuild.cpp).
    int16_t RebuildIndexFile(TTdbIndexNo IndexNo, const TTdbIndexProgressFunc& ProgFun);
    // Builds index IndexNo from the records: a new file, or (Repair) the open one emptied.
    int16_t ErzeugeIndexFile(TTdbIndexNo IndexNo, int32_t Capacity, const TTdbIndexProgressFunc& ProgFun,
                             bool Repair);

protected:
    int16_t OpenStorage(bool Force) override;
    int16_t CloseStorage() override;
    // Compiles check constraint Index against the columns; raises ETdbEngine.
    void PrepareConstraint(int32_t Index) override;

private:
    // Lock-file login and the files, each failing with its code.
    void LogInLockFile();
    int16_t OpenDataFile();
    int16_t OpenLongValueFiles(bool Force);
    void CloseFiles();
    std::unique_ptr<TTdbClientStorage> NewClientStorage(const std::u16string& Name, bool Enciphered) const;
    std::unique_ptr<TTdbMemoFile> MakeMemoFile() const;
    std::unique_ptr<TTdbBlobFile> MakeBlobFile() const;
    std::unique_ptr<TTdbIndexFile> MakeIndexFile(const std::u16string& IndexName, const TTdbSortDef* IndexDef);
    // Opens a file just created (held without sharing) again with the table's sharing.
    int16_t ReopenShared(TTdbIndexFile& Index);
    // Reads the index names of the table header and opens a slot for each new one.
    int16_t LoadIndexSlots();

    // The record number a record gets when appended.
    int32_t NextRecordNo(const uint8_t* RecBuffer) const;
    int16_t UniqueCheck(const uint8_t* RecBuffer, int32_t RecNo);
    // The check constraints (167 when one is false), then the foreign keys (TdbBaseTableRules.cpp).
    int16_t ConstraintCheck(const uint8_t* RecBuffer);
    int16_t ForeignKeyCheck(const uint8_t* RecBuffer);
    // The integrity rules of the tables that refer to this one: RecBuffer
    // null for a delete of OrigRecBuffer.
    int16_t IntegrityRules(const uint8_t* RecBuffer, const uint8_t* OrigRecBuffer, bool After);
    int16_t WriteLongValues(uint8_t* RecBuffer, const TTdbBlobDataList& Blobs);
    int16_t FreeLongValues(uint8_t* RecBuffer);
    int16_t RemoveRecordFromIndexes(const uint8_t* RecBuffer, int32_t RecNo, int16_t ErrorCode);
    int32_t IndexItem(TTdbIndexFile& Index, const uint8_t* RecBuffer, int32_t RecNo, std::vector<uint8_t>& Item);
    // Fills the empty tree of Index with the items of every record (Layout:
    // of an index over columns; null for a calculated one).
    int16_t BuildIndexContent(TTdbIndexFile& Index, const TTdbKeyLayout* Layout, const TTdbIndexProgressFunc& ProgFun);
    int16_t GatherIndexItems(TTdbIndexFile& Index, const TTdbKeyLayout* Layout, bool Keyed, TTdbSortedItems& Items);
    // Translates the result of a memo or blob operation into the table's error.
    int32_t LongValueResult(int32_t Result, bool IsMemo) const;
    int16_t FlushLocked(bool NewFileSize);

    // Lock bookkeeping (TdbBaseTableLocks.cpp).
    TTdbTableLockType NeededLock() const;
    int16_t TakeLock(TTdbTableLockType ToLock, bool Wait);
    void ReleaseLazily();
    void FollowChanges();
    void EndAllLocks();
    void EndWithEarlyRelease(bool CountsLeft);
    // Releases lazily at once when the lock file shows a waiting session; true then.
    bool GiveWayToWaiters();

    // Transactions and crash recovery (TdbBaseTableLocks.cpp).
    void CollectLongValues(const uint8_t* RecBuffer, TTdbBlobDataList& Blobs);
    int16_t LogAction(TTdbTableActionKind Kind, int32_t RecNo, const uint8_t* RecBuffer,
                      const TTdbBlobDataList& Blobs);
    int16_t UndoAction();
    int16_t RollBack();
    // Forgets every change not flushed yet; 0 or a negated code.
    int16_t DropUnflushed();
    // Closes the log of a failed rollback; the next Begin tries again.
    void KeepLogForRetry();
    bool IsTemporary() const;
    std::u16string JournalName() const;
    // Puts back the files of a flush that a dead program left unfinished.
    void RecoverJournal();
    // Rolls back the redo log of a dead session; the next Begin does it when a
    // scan of the lock file found one.
    int16_t RollBackDeadLog();
    int16_t RollBackPendingDeadLog();
    // The storages of every open file of the table.
    std::vector<TTdbClientStorage*> Storages() const;

    std::u16string FFileName;
    int16_t FLevel = 6;
    int32_t FCapacity = 10000000;
    std::u16string FCollationName;
    TdwCryptor FCryptor;
    TTdbCandidateKeyDefs FKeyDefs;
    TTdbCheckDefs FChecks;
    std::vector<std::unique_ptr<TTdbRecordCheck>> FCheckConditions; // compiled at setup, one per check
    TTdbForeignKeyDefs FForeignKeyDefs;
    TTdbTypeDefs FTypeDefs;
    TTdbSortDef FNativeSortDef;
    std::unique_ptr<TTdbDataFile> FDataFile;
    std::unique_ptr<TTdbRedoLog> FRedoLog;
    bool FRollingBack = false;
    bool FRedoLogBroken = false; // a change could not be logged: only a rollback is left
    std::unique_ptr<TTdbJournal> FJournal; // from opening to closing
    bool FDeadLogPending = false;          // a scan found a dead session
    // A rollback of changes the files hold failed and waits to be tried again:
    // the write lock stays, so no other program writes over those changes.
    bool FRollbackPending = false;
    uint32_t FFlushCounter = 0;
    std::unique_ptr<TTdbMemoFile> FMemo;
    std::unique_ptr<TTdbBlobFile> FBlob;
    std::array<std::unique_ptr<TTdbIndexFile>, kTdbIndexSlots> FIndexFiles;
    int32_t FEditLocks = 0;
    platform::os::TdwCriticalSection FLockingMutex;
    int32_t FLockingMutexCounter = 0;
    std::unique_ptr<TTdbLockFile> FLockFile;
    int32_t FReadLocks = 0;
    int32_t FUpgradeLocks = 0;
    int32_t FWriteLocks = 0;
    int32_t FExclusiveLocks = 0;
    TTdbTableLockType FUnlockAction = TTdbTableLockType::tltNone;
    bool FUnlockActive = false;
    uint32_t FUnlockTime = 0;
    uint32_t FWaiterCheckTime = 0; // when an End last looked for waiting sessions
    int16_t FWriteError = 0;
    bool FUpdating = false; // re-entry guard of UpdateTable
    bool FBulkLoad = false;

    TTdbPageManager* FPageManager;
    TdwFileSystem* FFileSystem;
    bool FReadOnly = false;
    std::vector<uint8_t> FMoveBuffer; // the last record while it moves into a gap
};
