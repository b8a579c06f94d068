// The catalog's locks over several relations, the session's transactions and
// the unlock thread.
#include "engine/core/TdbCatalog.h"

#include "platform/os/Clock.h"

#include <chrono>

namespace {

using TBegin = int16_t (TTdbRelation::*)(bool);
using TEnd = int16_t (TTdbRelation::*)();

// Locks the set's relations in ascending order; on a failure ends the locks
// already taken.
int16_t LockSet(const TTdbCatalog& Catalog, const TTdbRltnIdxSet& Set, TBegin Begin, TEnd End) {
    for (TTdbRltnIdx i = 1; i <= kTdbMaxRltnIdx; ++i) {
        TTdbRelation* relation = Set.test(static_cast<size_t>(i)) ? Catalog.GetRelation(i) : nullptr;
        if (!relation) continue;
        if (const int16_t result = (relation->*Begin)(true); result < 0) {
            for (TTdbRltnIdx j = 1; j < i; ++j)
                if (TTdbRelation* locked = Set.test(static_cast<size_t>(j)) ? Catalog.GetRelation(j) : nullptr)
                    (locked->*End)();
            return result;
        }
    }
    return 0;
}

int16_t UnlockSet(const TTdbCatalog& Catalog, const TTdbRltnIdxSet& Set, TEnd End) {
    for (TTdbRltnIdx i = 1; i <= kTdbMaxRltnIdx; ++i) {
        TTdbRelation* relation = Set.test(static_cast<size_t>(i)) ? Catalog.GetRelation(i) : nullptr;
        if (!relation) continue;
        if (const int16_t result = (relation->*End)(); result != 0) return result;
    }
    return 0;
}

int16_t LockVector(const TTdbCatalog& Catalog, const TTdbRltnIdxVector& Vector, TBegin Begin, TEnd End) {
    for (size_t i = 0; i < Vector.size() && Vector[i] >= 0; ++i) {
        TTdbRelation* relation = Catalog.GetRelation(Vector[i]);
        if (!relation) continue;
        if (const int16_t result = (relation->*Begin)(true); result < 0) {
            for (size_t j = i; j-- > 0;)
                if (TTdbRelation* locked = Catalog.GetRelation(Vector[j])) (locked->*End)();
            return result;
        }
    }
    return 0;
}

void UnlockVector(const TTdbCatalog& Catalog, const TTdbRltnIdxVector& Vector, TEnd End) {
    for (size_t i = 0; i < Vector.size() && Vector[i] >= 0; ++i)
        if (TTdbRelation* relation = Catalog.GetRelation(Vector[i])) (relation->*End)();
}

} // namespace

int16_t TTdbCatalog::WaitReadFiles(const TTdbRltnIdxSet& Set) {
    return LockSet(*this, Set, &TTdbRelation::BeginRead, &TTdbRelation::EndRead);
}

int16_t TTdbCatalog::WaitWriteFiles(const TTdbRltnIdxSet& Set) {
    return LockSet(*this, Set, &TTdbRelation::BeginWrite, &TTdbRelation::EndWrite);
}

int16_t TTdbCatalog::EndReadFiles(const TTdbRltnIdxSet& Set) { return UnlockSet(*this, Set, &TTdbRelation::EndRead); }

int16_t TTdbCatalog::EndWriteFiles(const TTdbRltnIdxSet& Set) {
    return UnlockSet(*this, Set, &TTdbRelation::EndWrite);
}

int16_t TTdbCatalog::AcquireReadLocks(const TTdbRltnIdxVector& Vector) {
    return LockVector(*this, Vector, &TTdbRelation::BeginRead, &TTdbRelation::EndRead);
}

int16_t TTdbCatalog::AcquireWriteLocks(const TTdbRltnIdxVector& Vector) {
    return LockVector(*this, Vector, &TTdbRelation::BeginWrite, &TTdbRelation::EndWrite);
}

void TTdbCatalog::ReleaseReadLocks(const TTdbRltnIdxVector& Vector) {
    UnlockVector(*this, Vector, &TTdbRelation::EndRead);
}

void TTdbCatalog::ReleaseWriteLocks(const TTdbRltnIdxVector& Vector) {
    UnlockVector(*this, Vector, &TTdbRelation::EndWrite);
}

// ---- transactions ---------------------------------------------------------------------------------

int16_t TTdbCatalog::BeginTransaction() {
    if (FServices->FIsolationLevel != TTdbIsolationLevel::tilNone) return Fail(kTdbErrTransactionRunning, {});
    FServices->FIsolationLevel = TTdbIsolationLevel::tilReadCommited;
    return 0;
}

int16_t TTdbCatalog::EndTransaction(bool Commit) {
    if (FServices->FIsolationLevel == TTdbIsolationLevel::tilNone) return 0;
    // The write lock a transaction keeps is the one count left; anything more
    // is an operation still running.
    for (TTdbRltnIdx i = 1; i <= kTdbMaxRltnIdx; ++i)
        if (const TTdbBaseTable* table = GetBaseTable(i);
            table && (table->CountReadLocks() > 0 || table->CountWriteLocks() > 1))
            return Fail(kTdbErrLocksOnTable, {table->StdName()});
    FServices->FIsolationLevel = TTdbIsolationLevel::tilNone;
    int16_t result = 0;
    for (TTdbRltnIdx i = 1; i <= kTdbMaxRltnIdx && result == 0; ++i)
        if (TTdbBaseTable* table = GetBaseTable(i); table && table->Active())
            result = Commit ? table->CommitModifications() : table->UndoModifications();
    // A commit that failed is rolled back while the write locks are still held:
    // the failing table and every one after it keep changes on disk that their
    // logs could undo, and no other program may write over them meanwhile. (A
    // table committed before the failure stays committed.) The commit's error
    // is the one reported.
    if (result < 0)
        for (TTdbRltnIdx i = 1; i <= kTdbMaxRltnIdx; ++i)
            if (TTdbBaseTable* table = GetBaseTable(i); table && table->Active() && table->RedoLog()) {
                const std::unique_ptr<ETdbEngine> error = FServices->CreateLastErrorExc();
                table->UndoModifications();
                if (error) FServices->SetLastError(*error);
            }
    for (TTdbRltnIdx i = 1; i <= kTdbMaxRltnIdx; ++i)
        if (TTdbBaseTable* table = GetBaseTable(i); table && table->CountWriteLocks() > 0) table->EndWrite();
    return result;
}

// ---- the unlock thread -------------------------------------------------------------------------------

void TTdbCatalog::CheckUnlock() {
    platform::os::TdwCriticalSectionScope lock(FRelationListSync);
    const uint32_t ticks = platform::os::GetTickCount();
    for (TTdbRltnIdx i = 1; i <= kTdbMaxRltnIdx; ++i) {
        if (TTdbBaseTable* table = GetBaseTable(i)) {
            try {
                table->CheckUnlock(ticks);
            } catch (...) {
                // a table that cannot give its lock back now tries again next pass
            }
        }
    }
}

TTdbUnlockThread::TTdbUnlockThread(TTdbCatalog& Catalog) : FCatalog(Catalog), FThread([this] { Run(); }) {}

TTdbUnlockThread::~TTdbUnlockThread() {
    {
        std::lock_guard lock(FMutex);
        FTerminated = true;
    }
    FWake.notify_all();
    FThread.join();
}

void TTdbUnlockThread::Run() {
    std::unique_lock lock(FMutex);
    while (!FWake.wait_for(lock, std::chrono::milliseconds(5), [this] { return FTerminated; })) {
        lock.unlock();
        FCatalog.CheckUnlock();
        lock.lock();
    }
}
