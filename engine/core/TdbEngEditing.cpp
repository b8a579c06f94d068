// The handle API: editing records, emptying a table, table locks and the
// lock file's figures.
#include "engine/core/TdbEng.h"
#include "engine/core/TdbEngHandles.h"

namespace {

// Local API codes for failed record edits; the engine's own error stays recorded.
constexpr int16_t kTdbApiCannotDeleteRecord = -20;
constexpr int16_t kTdbApiCannotWriteRecord = -25;

// A failed edit operation's API code (the engine error stays recorded).
int16_t EditResult(int16_t Result, int16_t Failure) { return Result < 0 ? Failure : int16_t{0}; }

// The accessor's edit state lets confirm and cancel check that the cursor is in the matching mode.
TTdbEditState EditState(const TTdbCursor& Cursor) { return Cursor.Accessor().EditState(); }

} // namespace

int16_t TdbTableAppend(int16_t TableHdl) {
    // Any negative result from Append becomes the cannot-write code.
    return WithCursor(TableHdl, [](TTdbCursor& cursor) { return EditResult(cursor.Append(), kTdbApiCannotWriteRecord); });
}

int16_t TdbTableAppendDuplicate(int16_t TableHdl) {
    return WithCursor(TableHdl, [](TTdbCursor& cursor) {
        // The duplicate is appended through the cursor's accessor rather than through the cursor
        // itself.
        return EditResult(cursor.Accessor().AppendDuplicate(), kTdbApiCannotWriteRecord);
    });
}

int16_t TdbTableAppendConfirm(int16_t TableHdl) {
    return WithCursor(TableHdl, [](TTdbCursor& cursor) -> int16_t {
        // Confirming is only allowed while appending. In any other state the call returns
        // not-editing and leaves the record untouched.
        if (EditState(cursor) != esAppend) return kTdbApiNotEditing;
        return EditResult(cursor.AppendConfirm(), kTdbApiCannotWriteRecord);
    });
}

int16_t TdbTableAppendCancel(int16_t TableHdl) {
    return WithCursor(TableHdl, [](TTdbCursor& cursor) -> int16_t {
        if (EditState(cursor) != esAppend) return kTdbApiNotEditing;
        // Reached only in the append state; cancelling always reports 0.
        cursor.AppendCancel();
        return 0;
    });
}

int16_t TdbTableEdit(int16_t TableHdl) {
    // Every failure to start an edit is reported as the no-read-lock code, whatever the engine's
    // reason.
    return WithCursor(TableHdl, [](TTdbCursor& cursor) { return EditResult(cursor.Edit(), kTdbApiNoReadLock); });
}

int16_t TdbTableEditConfirm(int16_t TableHdl) {
    return WithCursor(TableHdl, [](TTdbCursor& cursor) -> int16_t {
        if (EditState(cursor) != esEdit) return kTdbApiNotEditing;
        return EditResult(cursor.EditConfirm(), kTdbApiCannotWriteRecord);
    });
}

int16_t TdbTableEditCancel(int16_t TableHdl) {
    return WithCursor(TableHdl, [](TTdbCursor& cursor) -> int16_t {
        // Unlike AppendCancel, the edit state is not checked here, and the call always reports 0.
        cursor.EditCancel();
        return 0;
    });
}

int16_t TdbTableDeleteRec(int16_t TableHdl) {
    return WithCursor(TableHdl, [](TTdbCursor& cursor) {
        return EditResult(cursor.DeleteRecord(), kTdbApiCannotDeleteRecord);
    });
}

int16_t TdbTableEmpty(int16_t TableHdl) {
    return WithCursor(TableHdl, [](TTdbCursor& cursor) -> int16_t {
        // Emptying needs a modifiable cursor over a base table. Both a read-only cursor and any
        // other relation give the read-only code.
        if (!cursor.CanModify()) return kTdbApiReadOnly;
        auto* table = dynamic_cast<TTdbBaseTable*>(&cursor.Relation());
        if (!table) return kTdbApiReadOnly;
        const int32_t result = table->ClearDat();
        if (result >= 0) return 0;
        // ClearDat gives back a negated engine error. It is recorded with the table's name, so -5
        // is recorded as error 5.
        cursor.Services()->SetLastError(static_cast<int16_t>(-result), TTdbMsgArgs{table->StdName()});
        return kTdbApiEngineError;
    });
}

int16_t TdbTableLock(int16_t TableHdl, int16_t LockType, int32_t TimeOut) {
    return WithCursor(TableHdl, [&](TTdbCursor& cursor) -> int16_t {
        TTdbRelation& relation = cursor.Relation();
        int16_t result = 0;
        // LockType 1 asks for a read lock and every other value for a write lock. A non-zero
        // TimeOut waits for the lock, while zero only checks it.
        if (LockType == 1) result = TimeOut != 0 ? relation.WaitRead() : relation.CheckRead();
        else result = TimeOut != 0 ? relation.WaitWrite() : relation.CheckWrite();
        return result < 0 ? kTdbApiTableLocked : int16_t{0};
    });
}

int16_t TdbTableUnlock(int16_t TableHdl, int16_t LockType) {
    return WithCursor(TableHdl, [&](TTdbCursor& cursor) -> int16_t {
        TTdbRelation& relation = cursor.Relation();
        auto* table = dynamic_cast<TTdbBaseTable*>(&relation);
        // On a base table, a lock is ended only while the table holds one of that kind; other
        // relations end it every time. The call reports 0 in every case.
        if (LockType == 1) {
            if (!table || table->CountReadLocks() > 0) relation.EndRead();
        } else if (!table || table->CountWriteLocks() > 0) {
            relation.EndWrite();
        }
        return 0;
    });
}

int16_t TdbTableGetUsage(int16_t TableHdl, TTdbTableUsage& TableUsage) {
    return WithCursor(TableHdl, [&](TTdbCursor& cursor) -> int16_t {
        // The usage is zeroed first, so relations that are not base tables report all figures as
        // zero.
        TableUsage = TTdbTableUsage{};
        if (auto* table = dynamic_cast<TTdbBaseTable*>(&cursor.Relation())) table->GetUsage(TableUsage);
        return 0;
    });
}
