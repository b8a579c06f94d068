// The catalog: a local session's table of open relations. Every open table of
// a session is one relation in a numbered slot (1 .. 254), shared by every
// user of that table; each slot has the catalog's default accessor. The
// catalog opens, finds, shares and closes tables by name, locks several
// relations at once, runs the session's transactions over them, and runs the
// unlock thread that lets each open stored table give back lock-file locks it
// no longer needs.
//
// Contract
// - Driven by its session's thread. FRelationListSync guards the relation
//   slots; the unlock thread holds it for a whole pass, so a relation is never
//   freed while the thread looks at it.
// - The catalog is open from Open to Close: the unlock thread runs and the
//   session is registered as a cache client of the page manager.
// - Operations with a relation index or 16-bit result return the negated
//   engine error code after recording it as the session's last error.
#pragma once

#include "engine/core/TdbAccessor.h"
#include "engine/core/TdbRelation.h"
#include "engine/core/TdbServices.h"
#include "engine/core/TdbSession.h"
#include "engine/storage/TdbBaseTable.h"
#include "platform/os/CriticalSection.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TTdbPageManager;
class TTdbCatalog;

using TTdbRltnIdx = int16_t;
// Relation indexes in an order of use; a negative entry ends it, 0 is skipped.
using TTdbRltnIdxVector = std::array<TTdbRltnIdx, kTdbMaxRltnIdx>;

enum class TTdbManagementLevel { tmlUnmanaged, tmlManaged };

constexpr int16_t kTdbErrTableAlreadyOpen = 35;
constexpr int16_t kTdbErrTooManyTables = 94;
constexpr int16_t kTdbErrFileInUse = 130;
constexpr int16_t kTdbErrLocksOnTable = 170;
constexpr int16_t kTdbErrStillAccessed = 175;
constexpr int16_t kTdbErrTransactionRunning = 183;
constexpr uint16_t kTdbRightsAll = 0x0F;

// An empty vector (ended at once).
TTdbRltnIdxVector EmptyRltnIdxVector();

// The accessors of a set of relations, one per relation index; the catalog's
// default set has one for every open relation.
class TTdbAccessorSet {
public:
    TTdbAccessorSet(TTdbCatalog& Catalog, bool IsDefault);
    // Stores the accessor under its relation's index; the first one added is primary.
    void AddAccessor(std::unique_ptr<TTdbAccessor> Accessor);
    void DeleteAccessor(TTdbRltnIdx RltnIdx);
    void Clear();
    // A new accessor with Tag on the first record for every relation of the
    // catalog that has a default accessor.
    void Populate(TTdbRltnIdx PrimaryRltnIdx, const std::u16string& Tag);
    TTdbAccessor* GetAccessor(TTdbRltnIdx RltnIdx) const;
    // By position in the order of adding; null beyond the end.
    TTdbAccessor* GetAccessorAt(int32_t Index) const;
    TTdbRltnIdxSet GetRltnIdxSet() const;
    const TTdbRltnIdxVector& Order() const { return FRltnIdxVector; }
    void SetOrder(const TTdbRltnIdxVector& Vector);
    TTdbRltnIdx PrimaryRltnIdx() const { return FPrimaryRltnIdx; }
    void SetPrimaryRltnIdx(TTdbRltnIdx RltnIdx) { FPrimaryRltnIdx = RltnIdx; }
    // The position of an index in the order, -1 when it is not in the set.
    int32_t RltnPosFromRltnIdx(TTdbRltnIdx RltnIdx) const;
    int32_t Count() const { return FAccessorCount; }
    bool IsDefault() const { return FDefault; }

private:
    TTdbCatalog& FCatalog;
    bool FDefault;
    std::array<std::unique_ptr<TTdbAccessor>, kTdbMaxRltnIdx + 1> FAccessors;
    TTdbRltnIdxVector FRltnIdxVector;
    int32_t FAccessorCount = 0;
    TTdbRltnIdx FPrimaryRltnIdx = 0;
};

// Every 5 ms lets each open stored table of a catalog give back the locks it
// no longer needs. Stopped and joined by its destructor.
class TTdbUnlockThread {
public:
    explicit TTdbUnlockThread(TTdbCatalog& Catalog);
    ~TTdbUnlockThread();
    TTdbUnlockThread(const TTdbUnlockThread&) = delete;
    TTdbUnlockThread& operator=(const TTdbUnlockThread&) = delete;

private:
    void Run();

    TTdbCatalog& FCatalog;
    std::mutex FMutex;
    std::condition_variable FWake;
    bool FTerminated = false;
    std::thread FThread;
};

class TTdbCatalog {
public:
    TTdbCatalog(TTdbServices* Services, TTdbPageManager& PageManager);
    ~TTdbCatalog();
    TTdbCatalog(const TTdbCatalog&) = delete;
    TTdbCatalog& operator=(const TTdbCatalog&) = delete;

    // Open attributes, set before the database is opened.
    std::u16string FLocation;
    bool FExclusive = false;
    bool FReadOnly = false;
    bool FSharedReadOnly = false;
    bool FDeepFlush = false;
    std::u16string FKey;
    int32_t FCacheSize = 40960;

    int16_t Open();
    void Close();
    bool IsOpen() const { return FOpen; }
    TTdbManagementLevel ManagementLevel() const { return FManagementLevel; }
    TTdbServices* Services() const { return FServices; }

    // ---- opening and closing tables ---------------------------------------------------------
    // A table not open yet: its new relation index. Key empty: the catalog's key.
    TTdbRltnIdx OpenTable(const std::u16string& StoragePath, const std::u16string& Key, uint16_t Rights,
                          bool WithRelTables, bool Force, bool Internal);
    // The open relation of that name, else the table opened.
    TTdbRltnIdx TryOpenTable(const std::u16string& TableName, const std::u16string& Key, uint16_t Rights,
                             bool WithRelTables, bool MustBeWritable);
    TTdbRltnIdx AddTable(const std::u16string& TableFileName, const std::u16string& Key, uint16_t Rights,
                         bool Force);
    // A relation that is no stored table (virtual relations, result sets).
    TTdbRltnIdx AddRelation(std::unique_ptr<TTdbRelation> Relation);
    void FreeRelation(TTdbRltnIdx RltnIdx);
    int16_t CloseRelation(TTdbRltnIdx RltnIdx, bool WithRelFields, bool Remove);
    // -175 while cursors or other relations still use it.
    int16_t TryCloseRelation(TTdbRltnIdx RltnIdx, bool WithRelFields, bool Remove);
    void CloseRelations(TTdbRltnIdxSet Relations);
    void CloseUnneededTables(bool TemporaryOnly, bool IncludeSystem);
    int16_t RemoveTable(const std::u16string& TableName);
    // 0 when not in use, -175 when in use (nothing recorded).
    int16_t RelationInUse(TTdbRltnIdx RltnIdx) const;

    // ---- finding ------------------------------------------------------------------------------
    // 0 when no table of that name is open.
    TTdbRltnIdx FindRltnIdx(const std::u16string& RelationName) const;
    TTdbRelation* FindRelation(const std::u16string& RelationName) const;
    TTdbRelation* GetRelation(TTdbRltnIdx RltnIdx) const;
    TTdbBaseTable* GetBaseTable(TTdbRltnIdx RltnIdx) const;
    // The default accessor of a relation.
    TTdbAccessor* GetAccessor(TTdbRltnIdx RltnIdx) const { return FAccessorSet.GetAccessor(RltnIdx); }
    TTdbAccessorSet& AccessorSet() { return FAccessorSet; }
    bool IsValidRltnIdx(TTdbRltnIdx RltnIdx) const { return GetRelation(RltnIdx) != nullptr; }
    bool IsActiveRltnIdx(TTdbRltnIdx RltnIdx) const;
    // The lowest empty slot, 0 when all are taken.
    TTdbRltnIdx GetFreeRltnIdx() const;
    int16_t CalcRltnHdl(TTdbRltnIdx RltnIdx) const { return ::CalcRltnHdl(GetHandle(), RltnIdx); }
    static TTdbRltnIdx GetRltnIdx(int16_t RltnHdl) { return RltnIdxOfRltnHdl(RltnHdl); }
    int16_t GetHandle() const { return FServices->FSessionHdl; }
    bool GetIsSingleFile() const { return FServices->FDataBaseType == TTdbDatabaseType::dbtSingleFile; }
    const TTdbRltnIdxSet& LegalFiles() const { return FLegalFiles; }
    // The same table: equal standard names, and equal directories and
    // extensions where both names have them (letter case ignored).
    static bool IsTableNameEqual(const std::u16string& TableName1, const std::u16string& TableName2);

    // ---- locking several relations ---------------------------------------------------------------
    int16_t WaitReadFiles(const TTdbRltnIdxSet& Set);
    int16_t WaitWriteFiles(const TTdbRltnIdxSet& Set);
    int16_t EndReadFiles(const TTdbRltnIdxSet& Set);
    int16_t EndWriteFiles(const TTdbRltnIdxSet& Set);
    int16_t AcquireReadLocks(const TTdbRltnIdxVector& Vector);
    int16_t AcquireWriteLocks(const TTdbRltnIdxVector& Vector);
    void ReleaseReadLocks(const TTdbRltnIdxVector& Vector);
    void ReleaseWriteLocks(const TTdbRltnIdxVector& Vector);

    // ---- transactions --------------------------------------------------------------------------------
    int16_t BeginTransaction();
    int16_t EndTransaction(bool Commit);

    // ---- table administration ------------------------------------------------------------------------
    // Checks one open stored table (or every one for 0) into the temporary
    // table "CheckResults"; its relation index.
    TTdbRltnIdx CheckTable(TTdbRltnIdx RltnIdx, const TTdbProgressFunc& ProgFun);
    // Closes an open stored table and deletes every file of it.
    int16_t DeleteTable(TTdbRltnIdx RltnIdx);

    // One pass of the unlock thread.
    void CheckUnlock();

    // ---- integrity rules between the open tables (TdbCatalogIntegrity.cpp) ----------------------------
    // Gives a relation the catalog's table lookup and integrity rules.
    void InstallIntegrityRules(TTdbRelation& Relation);
    // 0, or -179 (recorded) when a foreign key of the record finds no parent row.
    int16_t CheckReferentialIntegrity(TTdbRelation& Child, const uint8_t* Record);
    // The rules of the open tables whose foreign keys name Parent (TTdbIntegrityRules);
    // a restricting rule with child records: -180.
    int16_t ExecuteIntegrityRules(TTdbRelation& Parent, const uint8_t* Record, const uint8_t* Original, bool After);
    // After a table's setup: every foreign key has its child index (made as
    // "IR_" + name when missing), an open parent table (opened when needed:
    // else 184) and a parent index over the parent columns (else 6).
    int16_t SetupForeignKeys(TTdbRltnIdx RltnIdx, const std::u16string& Key, uint16_t Rights);

private:
    TTdbRltnIdx OpenTableLocked(const std::u16string& StoragePath, const std::u16string& Key, uint16_t Rights,
                                bool WithRelTables, bool Force, bool Internal);
    // The table file of a name: unchanged with an extension, else ".dat" or
    // ".tdbt" where such a file exists; empty when none does.
    std::u16string ResolveTableFile(const std::u16string& StoragePath) const;
    void PutRelation(TTdbRltnIdx RltnIdx, std::unique_ptr<TTdbRelation> Relation);
    void CreateDefaultAccessor(TTdbRltnIdx RltnIdx);
    int16_t OpenRelTables(TTdbRltnIdx RltnIdx, const std::u16string& Key, uint16_t Rights,
                          TTdbRltnIdxSet& Opened);
    // A stored temporary table in the session's own directory below the private directory.
    struct TTemporaryColumn {
        std::u16string Name;
        int16_t Type;
        int32_t Size;
        std::u16string ColumnSpec;
    };
    TTdbRltnIdx CreateTemporaryTable(const std::u16string& Name, const std::vector<TTemporaryColumn>& Columns);
    std::u16string TemporaryDirectory() const;
    int16_t DeleteTableFiles(TTdbRltnIdx RltnIdx);
    int16_t Fail(int16_t Code, const TTdbMsgArgs& Args) const { return FServices->SetLastError(Code, Args); }

    TTdbServices* FServices;
    TTdbPageManager& FPageManager;
    TTdbManagementLevel FManagementLevel = TTdbManagementLevel::tmlUnmanaged;
    bool FOpen = false;
    mutable platform::os::TdwCriticalSection FRelationListSync;
    std::array<std::unique_ptr<TTdbRelation>, kTdbMaxRltnIdx + 1> FRelations; // slot i - 1: index i
    TTdbAccessorSet FAccessorSet;
    TTdbRltnIdxSet FLegalFiles;
    std::unique_ptr<TTdbUnlockThread> FUnlockThread;
};

// The relation of a relation handle of any session of the process, or null.
TTdbRelation* RelationOfHandle(int16_t RltnHdl);
