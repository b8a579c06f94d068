// Table locks, record edit locks and change detection of the stored table.
//
// The counts (FReadLocks, FUpgradeLocks, FWriteLocks) say what the users of
// this table object need; FUnlockAction is the lock held in the lock file. A
// Begin takes the lock-file lock the counts newly need; an End gives back at
// once what they no longer need (a write lock after flushing, so that the
// next process reads the changes). Without a lock file (exclusive or shared
// read-only use) only the counts are kept. Every operation runs inside
// FLockingMutex.
#include "engine/storage/TdbBaseTable.h"

#include "platform/os/Clock.h"

namespace {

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
    if (FWriteLocks > 0) return TTdbTableLockType::tltWrite;
    if (FUpgradeLocks > 0) return TTdbTableLockType::tltUpgrade;
    if (FReadLocks > 0) return TTdbTableLockType::tltRead;
    return TTdbTableLockType::tltNone;
}

// Raises the lock-file lock to ToLock; follows the changes of other processes
// when the lock was newly taken.
int16_t TTdbBaseTable::TakeLock(TTdbTableLockType ToLock, bool Wait) {
    if (!FLockFile || FUnlockAction >= ToLock) return 0;
    const bool fromNone = FUnlockAction == TTdbTableLockType::tltNone;
    bool granted = false;
    try {
        granted = FLockFile->LockTable(FUnlockAction, ToLock, !Wait);
    } catch (const ETdbEngine& error) {
        return Fail(error);
    }
    if (!granted) return Fail(kTdbErrTableLocked, {StdName()});
    FUnlockAction = ToLock;
    if (fromNone) FollowChanges();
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
    if (!FLockFile) {
        FUnlockAction = needed;
        return;
    }
    if (needed >= FUnlockAction) return;
    if (FUnlockAction == TTdbTableLockType::tltWrite) FlushLocked(true);
    try {
        FLockFile->UnlockTable(FUnlockAction, needed);
        // Our own release raised the change count: it is no change to follow.
        if (FUnlockAction >= TTdbTableLockType::tltUpgrade)
            FLockFile->SetSessionChangeCount(FLockFile->TableChangeCount());
    } catch (const ETdbEngine& error) {
        Fail(error);
    }
    FUnlockAction = needed;
}

int16_t TTdbBaseTable::BeginRead(bool Wait) {
    TMutexScope scope(FLockingMutex, FLockingMutexCounter);
    if (const int16_t result = TakeLock(TTdbTableLockType::tltRead, Wait); result < 0) return result;
    ++FReadLocks;
    return 0;
}

int16_t TTdbBaseTable::BeginUpgrade(bool Wait) {
    TMutexScope scope(FLockingMutex, FLockingMutexCounter);
    // A read count is never turned into an upgrade: two readers doing so would wait for each other.
    if (FReadLocks > 0 && FUpgradeLocks == 0 && FWriteLocks == 0 && FLockFile)
        return Fail(kTdbErrTableLocked, {StdName()});
    if (const int16_t result = TakeLock(TTdbTableLockType::tltUpgrade, Wait); result < 0) return result;
    ++FUpgradeLocks;
    return 0;
}

int16_t TTdbBaseTable::BeginWrite(bool Wait) {
    TMutexScope scope(FLockingMutex, FLockingMutexCounter);
    if (FWriteError != 0) {
        const int16_t code = FWriteError;
        FWriteError = 0;
        return Fail(code, {StdName()});
    }
    if (FReadLocks > 0 && FUpgradeLocks == 0 && FWriteLocks == 0 && FLockFile)
        return Fail(kTdbErrTableLocked, {StdName()});
    if (const int16_t result = TakeLock(TTdbTableLockType::tltWrite, Wait); result < 0) return result;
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
    }
    ++FExclusiveLocks;
    return 0;
}

int16_t TTdbBaseTable::EndRead() {
    TMutexScope scope(FLockingMutex, FLockingMutexCounter);
    if (FReadLocks > 0) --FReadLocks;
    FUnlockTime = platform::os::GetTickCount();
    ReleaseLazily();
    return 0;
}

int16_t TTdbBaseTable::EndUpgrade() {
    TMutexScope scope(FLockingMutex, FLockingMutexCounter);
    if (FUpgradeLocks > 0) --FUpgradeLocks;
    FUnlockTime = platform::os::GetTickCount();
    ReleaseLazily();
    return 0;
}

int16_t TTdbBaseTable::EndWrite() {
    TMutexScope scope(FLockingMutex, FLockingMutexCounter);
    if (FWriteLocks > 0) --FWriteLocks;
    FUnlockTime = platform::os::GetTickCount();
    ReleaseLazily();
    return 0;
}

int16_t TTdbBaseTable::EndExclusive() {
    TMutexScope scope(FLockingMutex, FLockingMutexCounter);
    if (FExclusiveLocks == 0) return 0;
    if (--FExclusiveLocks == 0 && FLockFile) {
        FlushLocked(true);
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
    FWriteLocks = 0;
    FUpgradeLocks = 0;
    FReadLocks = 0;
    ReleaseLazily();
}

void TTdbBaseTable::CheckUnlock(uint32_t) {
    // Locks are given back by the End operations themselves.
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

int16_t TTdbBaseTable::UndoModifications() {
    // Changes are written as they are made; nothing is logged to roll back.
    FRollingBack = false;
    FRedoLog.reset();
    return 0;
}

int16_t TTdbBaseTable::CommitModifications() {
    FRedoLog.reset();
    return 0;
}
