// Table locks, record edit locks, change detection and transactions of the
// stored table.
//
// The counts (FReadLocks, FUpgradeLocks, FWriteLocks) say what the users of
// this table object need; FUnlockAction is the lock held in the lock file,
// never below what the counts need. A Begin takes the lock-file lock the counts
// newly need. An End keeps the lock (a run of operations pays no lock-file
// round trip each); it is given back lazily: by CheckUnlock about 10 ms after
// the last End, by one End in 3000, before exclusive use, and when the table
// closes. A write lock is given back only after a flush. Inside a transaction
// (isolation level above none) the write lock, and at repeatable read the read
// lock, stay until the transaction ends, and every change is logged in the redo
// log, whose entries and held end reach the disk within the journaled flush that
// writes the pages (TdbRedoLog.h): the files and the log always agree on which
// changes the files hold. A transaction starts with no unflushed change, so a
// rollback drops what the cache holds and undoes only the held entries. Every
// operation runs inside FLockingMutex.
#include "engine/storage/TdbBaseTable.h"

#include "engine/core/dwUtils.h"
#include "engine/expr/TdbTypeCodes.h"

#include "engine/storage/TdbEarlyRelease.h"
#include "engine/storage/TdbFileNames.h"
#include "engine/storage/TdbJournal.h"
#include "platform/os/Clock.h"
#include "platform/os/Random.h"

namespace {

constexpr int32_t kUnlockDelay = 10;       // ms after the last End before the unlock thread releases
constexpr uint32_t kUnlockAttempts = 3;     // tries of the unlock thread to enter a busy table
constexpr uint32_t kUnlockRetryPause = 5;   // ms between them
constexpr uint32_t kEarlyReleaseOdds = 3000; // one End in this many releases at once
constexpr uint32_t kEarlyReleasePause = 5;   // ms given to waiting processes then

class TMutexScope {
public:
    explicit TMutexScope(platform::os::TdwCriticalSection& Mutex, int32_t& Counter) : FMutex(Mutex), FCounter(Counter) {
        FMutex.Enter();
        ++FCounter;
    }
    ~TMutexScope() {
        --FCounter;
        FMutex.Leave();
    }
    TMutexScope(const TMutexScope&) = delete;
    TMutexScope& operator=(const TMutexScope&) = delete;

private:
    platform::os::TdwCriticalSection& FMutex;
    int32_t& FCounter;
};

} // namespace

TTdbTableLockType TTdbBaseTable::NeededLock() const {
    if (FWriteLocks > 0 || FRollbackPending) return TTdbTableLockType::tltWrite;
    if (FUpgradeLocks > 0) return TTdbTableLockType::tltUpgrade;
    if (FReadLocks > 0) return TTdbTableLockType::tltRead;
    return TTdbTableLockType::tltNone;
}

// Raises the lock-file lock to ToLock; follows the changes of other processes
// when a lock was newly taken. A read lock held only lazily is first tried as
// the starting point at once; if another reader stands in the way it is given
// back, so that two such readers never wait for each other.
int16_t TTdbBaseTable::TakeLock(TTdbTableLockType ToLock, bool Wait) {
    if (!FLockFile || FUnlockAction >= ToLock) return 0;
    bool granted = false;
    try {
        if (FUnlockAction == TTdbTableLockType::tltRead) {
            granted = FLockFile->LockTable(TTdbTableLockType::tltRead, ToLock, true);
            if (!granted) ReleaseLazily();
        }
        if (!granted) granted = FLockFile->LockTable(FUnlockAction, ToLock, !Wait);
    } catch (const ETdbEngine& error) {
        // A grant whose slot could not be written is still held by the lock file.
        FUnlockAction = FLockFile->TableLock();
        return Fail(error);
    }
    if (!granted) return Fail(kTdbErrTableLocked, {StdName()});
    FUnlockAction = ToLock;
    FollowChanges();
    // A dead session found while waiting may have left a transaction: it is
    // rolled back before this lock's operation changes anything over it.
    if (FDeadLogPending && FLockingMutexCounter <= 1) return RollBackPendingDeadLog();
    return 0;
}

void TTdbBaseTable::FollowChanges() {
    if (!FLockFile || !Active()) return;
    if (FLockFile->TableChangeCount() > FLockFile->SessionChangeCount() ||
        FLockFile->TableIndexCount() > IndexCount())
        UpdateTable(FLockFile->TableChangeCount(), 0, FLockFile->TableIndexCount());
}

void TTdbBaseTable::ReleaseLazily() {
    const TTdbTableLockType needed = NeededLock();
    if (needed >= FUnlockAction) return;
    if (!FLockFile) {
        FUnlockAction = needed;
        return;
    }
    if (FUnlockAction == TTdbTableLockType::tltWrite) FlushLocked(true);
    try {
        FLockFile->UnlockTable(FUnlockAction, needed);
        // Our own release raised the change count: it is no change to follow.
        if (FUnlockAction >= TTdbTableLockType::tltUpgrade)
            FLockFile->SetSessionChangeCount(FLockFile->TableChangeCount());
    } catch (const ETdbEngine& error) {
        Fail(error);
    }
    // A release that failed keeps the lock; it is given back next time.
    FUnlockAction = FLockFile->TableLock();
}

// One End in kEarlyReleaseOdds acts at once: with counts of its kind left it
// flushes, else it gives the lock back and lets waiting processes in.
void TTdbBaseTable::EndWithEarlyRelease(bool CountsLeft) {
    // While the lock held is still needed (an outer operation counts it)
    // nothing can be given back, now or by the unlock thread: the End that
    // lowers the need takes the time.
    if (!CountsLeft && NeededLock() >= FUnlockAction) return;
    FUnlockTime = platform::os::GetTickCount();
    // Not inside another operation of this table (a Begin following the changes
    // of other processes reads under a lock it has taken but not counted yet).
    if (FLockingMutexCounter > 1) return;
    if (GiveWayToWaiters()) return;
    if (!tdb_early_release::Enabled() || platform::os::Random(kEarlyReleaseOdds) != 0) return;
    if (CountsLeft) {
        // Inside a transaction or a rollback, a change may be half made here.
        if (!FRedoLog) FlushLocked(false);
        return;
    }
    // Under a lock still counted (an outer scan) nothing is given back, and
    // there is nobody to wait for.
    const TTdbTableLockType held = FUnlockAction;
    ReleaseLazily();
    if (FUnlockAction < held) platform::os::Sleep(kEarlyReleasePause);
}

// A table in constant use never idles long enough for the unlock thread, so
// once every kUnlockDelay ms an End that could give its lock back looks in the
// lock file for sessions waiting for a lock, and lets them in.
bool TTdbBaseTable::GiveWayToWaiters() {
    if (!FLockFile || !FUnlockActive || NeededLock() >= FUnlockAction) return false;
    if (static_cast<int32_t>(FUnlockTime - FWaiterCheckTime) < kUnlockDelay) return false;
    FWaiterCheckTime = FUnlockTime;
    try {
        if (FLockFile->ReadLockWaiters() <= 0) return false;
    } catch (const ETdbEngine& error) {
        Fail(error);
        return false;
    }
    ReleaseLazily();
    platform::os::Sleep(kEarlyReleasePause);
    return true;
}

int16_t TTdbBaseTable::BeginRead(bool Wait) {
    TMutexScope scope(FLockingMutex, FLockingMutexCounter);
    // A table holding a dead program's unfinished transaction is not read as if whole.
    if (const int16_t result = RollBackPendingDeadLog(); result < 0) return result;
    if (const int16_t result = TakeLock(TTdbTableLockType::tltRead, Wait); result < 0) return result;
    ++FReadLocks;
    return 0;
}

int16_t TTdbBaseTable::BeginUpgrade(bool Wait) {
    TMutexScope scope(FLockingMutex, FLockingMutexCounter);
    // A table holding a dead program's unfinished transaction is not read as if whole.
    if (const int16_t result = RollBackPendingDeadLog(); result < 0) return result;
    // A read count is never turned into an upgrade: two readers doing so would
    // wait for each other. A rollback is the one user of the table, so the read
    // lock a transaction kept may grow.
    if (FReadLocks > 0 && FUpgradeLocks == 0 && FWriteLocks == 0 && FLockFile && !FRollingBack)
        return Fail(kTdbErrTableLocked, {StdName()});
    if (const int16_t result = TakeLock(TTdbTableLockType::tltUpgrade, Wait); result < 0) return result;
    ++FUpgradeLocks;
    return 0;
}

int16_t TTdbBaseTable::BeginWrite(bool Wait) {
    TMutexScope scope(FLockingMutex, FLockingMutexCounter);
    // A table holding a dead program's unfinished transaction is not read as if whole.
    if (const int16_t result = RollBackPendingDeadLog(); result < 0) return result;
    if (FWriteError != 0) {
        const int16_t code = FWriteError;
        FWriteError = 0;
        return Fail(code, {StdName()});
    }
    if (FReadLocks > 0 && FUpgradeLocks == 0 && FWriteLocks == 0 && FLockFile && !FRollingBack)
        return Fail(kTdbErrTableLocked, {StdName()});
    if (const int16_t result = TakeLock(TTdbTableLockType::tltWrite, Wait); result < 0) return result;
    if (FServices->FIsolationLevel != TTdbIsolationLevel::tilNone && !FRedoLog && !FRollingBack &&
        !IsTemporary()) {
        // The changes made before the transaction reach the disk first: a
        // rollback drops every unflushed change.
        if (FlushLocked(false) < 0) {
            FWriteError = 0;
            return Fail(kTdbErrWriteFailed, {StdName()});
        }
        auto log = std::make_unique<TTdbRedoLog>(*FFileSystem, FFileName, FLevel, IsRelFile, RecordSize());
        if (log->NewFile() != 0) return Fail(kTdbErrWriteFailed, {FFileSystem->ExpandFileName(log->FileName())});
        FRedoLog = std::move(log);
        FRedoLogBroken = false;
    }
    ++FWriteLocks;
    return 0;
}

int16_t TTdbBaseTable::BeginExclusive() {
    TMutexScope scope(FLockingMutex, FLockingMutexCounter);
    if (FExclusiveLocks == 0 && FLockFile) {
        bool granted = false;
        try {
            granted = FLockFile->LockExclusive();
        } catch (const ETdbEngine& error) {
            return Fail(error);
        }
        if (!granted) return Fail(kTdbErrTableInUse, {StdName()});
        FUnlockActive = false;
        ReleaseLazily();
    }
    ++FExclusiveLocks;
    return 0;
}

int16_t TTdbBaseTable::EndRead() {
    TMutexScope scope(FLockingMutex, FLockingMutexCounter);
    // At repeatable read the last read count stays until the transaction ends.
    const bool kept = FReadLocks == 1 && FWriteLocks == 0 && FLockFile &&
                      FServices->FIsolationLevel == TTdbIsolationLevel::tilRepeatableRead;
    if (!kept && FReadLocks > 0) --FReadLocks;
    EndWithEarlyRelease(false);
    return 0;
}

int16_t TTdbBaseTable::EndUpgrade() {
    TMutexScope scope(FLockingMutex, FLockingMutexCounter);
    if (FUpgradeLocks == 1 && FWriteLocks == 0 && FLockFile &&
        FServices->FIsolationLevel == TTdbIsolationLevel::tilRepeatableRead)
        ++FReadLocks;
    if (FUpgradeLocks > 0) --FUpgradeLocks;
    EndWithEarlyRelease(FUpgradeLocks > 0);
    return 0;
}

int16_t TTdbBaseTable::EndWrite() {
    TMutexScope scope(FLockingMutex, FLockingMutexCounter);
    const TTdbIsolationLevel level = FServices->FIsolationLevel;
    const bool last = FWriteLocks == 1 && FLockFile;
    // Inside a transaction the write lock stays until it ends; at dirty read it
    // falls back to a read lock.
    if (!(last && (level == TTdbIsolationLevel::tilReadCommited ||
                   level == TTdbIsolationLevel::tilRepeatableRead))) {
        if (last && level == TTdbIsolationLevel::tilDirtyRead) ++FReadLocks;
        if (FWriteLocks > 0) --FWriteLocks;
    }
    EndWithEarlyRelease(FWriteLocks > 0);
    return 0;
}

int16_t TTdbBaseTable::EndExclusive() {
    TMutexScope scope(FLockingMutex, FLockingMutexCounter);
    if (FExclusiveLocks == 0) return 0;
    // Flushed while still exclusive: a flush needs a lock to write.
    if (FExclusiveLocks == 1 && FLockFile) FlushLocked(true);
    if (--FExclusiveLocks == 0 && FLockFile) {
        try {
            FLockFile->UnlockExclusive();
        } catch (const ETdbEngine& error) {
            Fail(error);
        }
        FUnlockTime = platform::os::GetTickCount();
        FUnlockActive = true;
    }
    return 0;
}

void TTdbBaseTable::EndAllLocks() {
    TMutexScope scope(FLockingMutex, FLockingMutexCounter);
    FUnlockActive = false;
    while (FEditLocks > 0) EndEdit(0);
    if (FExclusiveLocks > 0) {
        FExclusiveLocks = 1;
        EndExclusive();
    }
    FUnlockActive = false;
    FWriteLocks = 0;
    FUpgradeLocks = 0;
    FReadLocks = 0;
    ReleaseLazily();
}

void TTdbBaseTable::CheckUnlock(uint32_t Ticks) {
    // The fields are looked at inside the mutex, which a busy table holds: the
    // unlock thread never waits for it.
    for (uint32_t attempt = 0; attempt < kUnlockAttempts; ++attempt) {
        if (attempt > 0) platform::os::Sleep(kUnlockRetryPause);
        if (!FLockingMutex.TryEnter()) continue;
        ++FLockingMutexCounter;
        // Signed, so that a tick count taken before the last End counts as within.
        const auto elapsed = static_cast<int32_t>(Ticks - FUnlockTime);
        if (FUnlockActive && FUnlockAction != TTdbTableLockType::tltNone && elapsed >= kUnlockDelay)
            ReleaseLazily();
        --FLockingMutexCounter;
        FLockingMutex.Leave();
        return;
    }
}

int16_t TTdbBaseTable::CheckUpdate() {
    if (!FLockFile) return 0;
    TMutexScope scope(FLockingMutex, FLockingMutexCounter);
    bool changed = false;
    try {
        changed = FLockFile->CheckUpdate();
    } catch (const ETdbEngine& error) {
        return Fail(error);
    }
    if (!changed) return 0;
    UpdateTable(FLockFile->TableChangeCount(), 0, FLockFile->TableIndexCount());
    return 1;
}

void TTdbBaseTable::UpdateTable(int64_t TableChangeCount, int32_t, int32_t IndexCount) {
    if (!Active() || FUpdating) return;
    FUpdating = true;
    if (BeginRead(true) < 0) {
        FUpdating = false;
        return;
    }
    FDataFile->Invalidate();
    if (IndexCount > this->IndexCount()) LoadIndexSlots();
    for (auto& index : FIndexFiles)
        if (index && index->IsOpen()) index->Update();
    if (FMemo) FMemo->Update();
    if (FBlob) FBlob->Update();
    FLockFile->SetSessionChangeCount(TableChangeCount);
    int32_t newNo = 0, oldNo = 0;
    try {
        while (FLockFile->ReadRecordMove(oldNo, newNo)) {
            if (newNo <= 0 || oldNo <= 0) throw ETdbEngine(kTdbErrBadIndexMove, TTdbMsgArgs{});
            NotifyRecordDeleted(newNo, oldNo);
        }
    } catch (const ETdbEngine& error) {
        Fail(error);
    }
    NotifyRelationChanged();
    EndRead();
    FUpdating = false;
}

int32_t TTdbBaseTable::NetUsers() {
    if (!FLockFile) return 0;
    TTdbTableUsage usage;
    GetUsage(usage);
    return usage.UserCount;
}

void TTdbBaseTable::GetUsage(TTdbTableUsage& Usage) {
    Usage = TTdbTableUsage{};
    if (!FLockFile) {
        Usage.UserCount = 1;
        return;
    }
    TMutexScope scope(FLockingMutex, FLockingMutexCounter);
    try {
        FLockFile->GetLockInfo(Usage);
    } catch (const ETdbEngine& error) {
        Fail(error);
    }
}

// ---- record edit locks ----------------------------------------------------------------------------------

int16_t TTdbBaseTable::CheckEdit(int32_t RecordNo, IRelationListener* ExcludedAccessor) {
    if (!UseEditLocks()) {
        ++FEditLocks;
        return 0;
    }
    for (int32_t i = 0; i < GetCountAccessors(); ++i) {
        IRelationListener* accessor = GetClientAccessor(i);
        if (accessor != ExcludedAccessor && accessor->IsEditingRecord(RecordNo))
            return Fail(kTdbErrRecordEdited, TTdbMsgArgs{});
    }
    if (FLockFile) {
        TMutexScope scope(FLockingMutex, FLockingMutexCounter);
        try {
            if (FEditLocks > 0) {
                if (FLockFile->GetLockedRecord() != RecordNo) return Fail(kTdbErrRecordEdited, TTdbMsgArgs{});
            } else if (!FLockFile->LockRecord(RecordNo)) {
                return Fail(kTdbErrRecordEdited, TTdbMsgArgs{});
            }
        } catch (const ETdbEngine& error) {
            return Fail(error);
        }
    }
    ++FEditLocks;
    return 0;
}

int16_t TTdbBaseTable::EndEdit(int32_t RecordNo) {
    if (FEditLocks <= 0) return 0;
    if (FEditLocks == 1 && UseEditLocks() && FLockFile) {
        TMutexScope scope(FLockingMutex, FLockingMutexCounter);
        try {
            FLockFile->UnlockRecord(RecordNo != 0 ? RecordNo : FLockFile->GetLockedRecord());
        } catch (const ETdbEngine& error) {
            Fail(error);
        }
    }
    --FEditLocks;
    return 0;
}

int16_t TTdbBaseTable::SwitchEdit(int32_t RecNoFrom, int32_t RecNoTo) {
    if (!FLockFile) return 0;
    TMutexScope scope(FLockingMutex, FLockingMutexCounter);
    try {
        FLockFile->SwitchRecordLock(RecNoFrom, RecNoTo);
    } catch (const ETdbEngine& error) {
        return Fail(error);
    }
    return 0;
}

// ---- transactions ------------------------------------------------------------------------------------------

void TTdbBaseTable::CollectLongValues(const uint8_t* RecBuffer, TTdbBlobDataList& Blobs) {
    Blobs.clear();
    for (int32_t fieldNo = 1; fieldNo <= ColumnCount(); ++fieldNo) {
        const int16_t type = GetDataType(fieldNo);
        if (!IsLongValueType(type)) continue;
        int32_t block = 0;
        GetBlockIdx(RecBuffer, fieldNo, block);
        TTdbBlobData blob;
        blob.ColumnNo = fieldNo;
        int16_t result = 0;
        if (type == kTypeMemo) result = FMemo ? FMemo->ReadString(block, blob.Bytes) : 0;
        else if (type == kTypeWideMemo) result = ReadBlobDataWide(fieldNo, block, blob.WideText);
        else result = ReadBlobData(fieldNo, block, blob.Bytes);
        if (result < 0) throw ETdbEngine(kTdbErrReadFile, {FullName()});
        Blobs.push_back(std::move(blob));
    }
}

// Appends one action to the redo log of the running transaction; a log that
// cannot be written fails the change.
int16_t TTdbBaseTable::LogAction(TTdbTableActionKind Kind, int32_t RecNo, const uint8_t* RecBuffer,
                                 const TTdbBlobDataList& Blobs) {
    if (!FRedoLog || FRollingBack) return 0;
    try {
        const std::span<const uint8_t> image(RecBuffer, RecBuffer ? static_cast<size_t>(RecordSize()) : 0);
        switch (Kind) {
        case TTdbTableActionKind::takInsert: FRedoLog->LogInsert(RecNo); break;
        case TTdbTableActionKind::takUpdate: FRedoLog->LogUpdate(RecNo, image, Blobs); break;
        default: FRedoLog->LogDelete(RecNo, image, Blobs); break;
        }
    } catch (const ETdbEngine& error) {
        // The change is in the cache but cannot be undone: the transaction
        // can only be rolled back now (the rollback drops the cache).
        FRedoLogBroken = true;
        FWriteError = kTdbErrWriteFailed;
        return Fail(error);
    }
    return 0;
}

// Undoes one logged action; the result of the step.
int16_t TTdbBaseTable::UndoAction() {
    const int32_t recNo = FRedoLog->LastActionRecordNo();
    TTdbBlobDataList blobs = FRedoLog->LastActionBlobs();
    std::vector<uint8_t> before = FRedoLog->LastActionRecBuffer();
    std::vector<uint8_t> work(static_cast<size_t>(RecordSize()));
    switch (FRedoLog->LastActionKind()) {
    case TTdbTableActionKind::takInsert:
        if (const int16_t result = ReadRecord(recNo, work.data()); result < 0) return result;
        return DeleteRecord(work.data(), recNo);
    case TTdbTableActionKind::takUpdate: {
        if (const int16_t result = ReadRecord(recNo, work.data()); result < 0) return result;
        // Writing the logged values frees the chains the record has now.
        for (int32_t fieldNo = 1; fieldNo <= ColumnCount(); ++fieldNo) {
            if (!IsLongValueType(GetDataType(fieldNo))) continue;
            int32_t block = 0;
            GetBlockIdx(work.data(), fieldNo, block);
            SetBlockIdx(before.data(), fieldNo, block);
        }
        return ReplaceRecord(before.data(), work.data(), blobs, recNo);
    }
    default: {
        for (int32_t fieldNo = 1; fieldNo <= ColumnCount(); ++fieldNo)
            if (IsLongValueType(GetDataType(fieldNo))) SetBlockIdx(before.data(), fieldNo, 0);
        if (IsOrganisedById() || RecordCount() < recNo) {
            const int32_t appended = AppendRecord(before.data(), blobs);
            return appended < 0 ? static_cast<int16_t>(appended) : 0;
        }
        // The slot holds the record moved there: it goes back to the end.
        if (const int16_t result = ReadRecord(recNo, work.data()); result < 0) return result;
        if (const int16_t result = ReplaceRecord(before.data(), work.data(), blobs, recNo); result < 0)
            return result;
        const int32_t appended = AppendRecord(work.data(), {});
        return appended < 0 ? static_cast<int16_t>(appended) : 0;
    }
    }
}

int16_t TTdbBaseTable::UndoModifications() {
    if (!FRedoLog) return 0;
    TMutexScope scope(FLockingMutex, FLockingMutexCounter);
    if (Active() && !FReadOnly) {
        // The files and the log's held end agree (an unfinished flush goes back
        // first); the cache's unflushed changes go, so only the held entries
        // remain to be undone.
        int16_t result = 0;
        try {
            if (FJournal && FJournal->Unfinished()) FJournal->Recover(FRedoLog.get());
        } catch (const ETdbEngine& error) {
            result = Fail(error);
        }
        if (result >= 0) result = DropUnflushed();
        FRedoLog->ForgetUnheld();
        NotifyRelationChanged();
        if (result < 0) {
            KeepLogForRetry();
            return result;
        }
    }
    return RollBack();
}

int16_t TTdbBaseTable::DropUnflushed() {
    int16_t result = FDataFile->Undo();
    const auto keep = [&result](int16_t step) {
        if (result >= 0 && step < 0) result = step;
    };
    if (FBlob) keep(FBlob->Undo());
    if (FMemo) keep(FMemo->Undo());
    for (auto& index : FIndexFiles)
        if (index && index->IsOpen()) keep(index->Undo());
    if (result < 0) return Fail(kTdbErrReadFile, {FullName()});
    return 0;
}

void TTdbBaseTable::KeepLogForRetry() {
    FRedoLog->Close();
    FRedoLog.reset();
    FRedoLogBroken = false;
    FDeadLogPending = true;
    FRollbackPending = FUnlockAction == TTdbTableLockType::tltWrite;
}

// Undoes the held entries of the log, newest first, and flushes: the journaled
// flush writes the undone pages and the held end (the header: nothing left to
// undo) together. A failure anywhere drops what the cache holds of the
// rollback and keeps the log: the files and the held end still agree, and the
// rollback is tried again at the next Begin (or by the next program).
int16_t TTdbBaseTable::RollBack() {
    FRollingBack = true;
    int16_t result = 0;
    try {
        while (result >= 0 && FRedoLog->ReadPriorAction()) result = UndoAction();
    } catch (const ETdbEngine& error) {
        result = Fail(error);
    }
    if (result >= 0 && Active() && !FReadOnly) {
        TMutexScope scope(FLockingMutex, FLockingMutexCounter);
        result = FlushLocked(false);
        if (result < 0) FWriteError = 0; // reported here
    }
    FRollingBack = false;
    if (result < 0) {
        if (Active() && !FReadOnly) DropUnflushed();
        NotifyRelationChanged();
        KeepLogForRetry();
        return result;
    }
    // The held end says nothing is left to undo, should the log stay.
    FRedoLog->Erase();
    FRedoLog.reset();
    FRollbackPending = false;
    return 0;
}

int16_t TTdbBaseTable::CommitModifications() {
    if (!FRedoLog) return 0;
    TMutexScope scope(FLockingMutex, FLockingMutexCounter);
    // A change that could not be logged can only be rolled back.
    if (FRedoLogBroken) return Fail(kTdbErrWriteFailed, {FFileSystem->ExpandFileName(FRedoLog->FileName())});
    // The changes reach the disk before the log that could undo them goes.
    if (const int16_t result = FlushLocked(false); result < 0) {
        FWriteError = 0; // reported here
        return result;
    }
    // The commit is the held end of the header on the disk: a log that still
    // holds the entries would make the next opener undo the committed changes,
    // so without it the commit fails and the log stays for a rollback. Should
    // deleting the log fail afterwards, it undoes nothing.
    try {
        FRedoLog->WriteNothingHeld();
    } catch (const ETdbEngine& error) {
        return Fail(error);
    }
    FRedoLog->Erase();
    FRedoLog.reset();
    return 0;
}

// ---- crash recovery --------------------------------------------------------------------------------------

bool TTdbBaseTable::IsTemporary() const { return TableBaseName(FFileName).starts_with(u'~'); }

std::u16string TTdbBaseTable::JournalName() const {
    const bool level6 = UpperCaseName(FFileName).ends_with(u".TDBT");
    return JournalFileName(FFileName, level6 ? 6 : 2, IsLinkTableFileName(FFileName));
}

void TTdbBaseTable::RecoverJournal() {
    TTdbJournal::Recover(*FFileSystem, JournalName());
}

int16_t TTdbBaseTable::RollBackPendingDeadLog() {
    // Only from outside the table's own operations (a Begin holds the mutex
    // once), so the rollback starts with no lock of this object in use.
    if (!FDeadLogPending || FLockingMutexCounter > 1 || FRollingBack || !Active()) return 0;
    FDeadLogPending = false;
    return RollBackDeadLog();
}

int16_t TTdbBaseTable::RollBackDeadLog() {
    if (!Active() || FRedoLog) return 0;
    auto log = std::make_unique<TTdbRedoLog>(*FFileSystem, FFileName, FLevel, IsRelFile, RecordSize());
    try {
        // Missing, held by its living owner, or no redo log: nothing to roll back.
        if (log->Open() != 0) return 0;
    } catch (const ETdbEngine& error) {
        // A log damaged before its held end cannot be rolled back; it stays
        // for a person to look at, and the table is not used meanwhile.
        FDeadLogPending = true;
        return Fail(error);
    }
    if (FReadOnly) {
        // Only a writing program can roll the changes back.
        const bool changed = log->HeldEnd() > TTdbRedoLog::kHeaderSize;
        log->Close();
        if (!changed) return 0;
        FDeadLogPending = true;
        return Fail(kTdbErrWholeText,
                    {u"Table \"" + StdName() +
                     u"\" holds changes of a transaction whose program ended without finishing it; open it "
                     u"for writing once to roll them back"});
    }
    FRedoLog = std::move(log);
    const TTdbIsolationLevel level = FServices->FIsolationLevel;
    FServices->FIsolationLevel = TTdbIsolationLevel::tilNone;
    const int16_t result = RollBack();
    FServices->FIsolationLevel = level;
    return result;
}
