// The handle API: a cursor's order, range, filter and marks.
#include "engine/core/TdbEng.h"
#include "engine/core/TdbEngHandles.h"

namespace {

// Any negative result becomes the general engine error, e.g. -7 gives -100, while 1 stays 1.
int16_t MarkResult(int16_t Result) { return Result < 0 ? kTdbApiEngineError : Result; }

} // namespace

int16_t TdbTableSetIndex(int16_t TableHdl, const char16_t* IndexName, bool Reverse) {
    // A null name arrives as an empty string.
    return WithCursor(TableHdl, [&](TTdbCursor& cursor) { return cursor.SetIndex(FromBuffer(IndexName), Reverse); });
}

int16_t TdbTableSetSortOrder(int16_t TableHdl, const char16_t* SortOrder) {
    return WithCursor(TableHdl, [&](TTdbCursor& cursor) { return cursor.SetSortOrder(FromBuffer(SortOrder)); });
}

int16_t TdbTableSetRange(int16_t TableHdl, const uint8_t* RangeLower, const uint8_t* RangeUpper,
                         int32_t BufferSize, int16_t FieldCountStart, int16_t FieldCountEnd) {
    return WithCursor(TableHdl, [&](TTdbCursor& cursor) -> int16_t {
        // Both bounds are needed and the stated buffer size must cover a whole record, else -103.
        if (!RangeLower || !RangeUpper || BufferSize < cursor.Relation().RecordSize()) return kTdbApiBufferTooSmall;
        return cursor.SetUserRange(RangeLower, RangeUpper, FieldCountStart, FieldCountEnd);
    });
}

// Clearing reports 0 for every valid handle.
int16_t TdbTableClearRange(int16_t TableHdl) {
    return WithCursor(TableHdl, [](TTdbCursor& cursor) -> int16_t {
        cursor.ClearUserRange();
        return 0;
    });
}

// Every negative result and every engine error collapse into the locate failure code; success
// gives 0.
int16_t TdbTableSetSQLFilter(int16_t TableHdl, const char16_t* SQLFilter, int16_t Mode, bool Background) {
    return WithCursor(TableHdl, [&](TTdbCursor& cursor) -> int16_t {
        const int16_t result =
            cursor.SetUserSqlFilter(FromBuffer(SQLFilter), TTdbExpressionSyntax::tesZozirEZU, Mode, Background);
        return result < 0 ? kTdbApiLocateFailed : int16_t{0};
    }, kTdbApiLocateFailed);
}

int16_t TdbTableActivateFilter(int16_t TableHdl, bool Active) {
    return WithCursor(TableHdl, [&](TTdbCursor& cursor) -> int16_t {
        const int16_t result = Active ? cursor.ActivateFilter() : cursor.DeactivateFilter();
        // Negative results pass through; any other result becomes 0.
        return result < 0 ? result : int16_t{0};
    });
}

// ---- marks ----------------------------------------------------------------------------------------

int16_t TdbTableAddMark(int16_t TableHdl, int32_t RecNo) {
    return WithCursor(TableHdl, [&](TTdbCursor& cursor) { return MarkResult(cursor.AddMark(RecNo)); });
}

int16_t TdbTableRemoveMark(int16_t TableHdl, int32_t RecNo) {
    return WithCursor(TableHdl, [&](TTdbCursor& cursor) { return MarkResult(cursor.RemoveMark(RecNo)); });
}

int16_t TdbTableIsMarked(int16_t TableHdl, int32_t RecNo) {
    // 1 when the record is marked, else 0.
    return WithCursor(TableHdl, [&](TTdbCursor& cursor) -> int16_t { return cursor.IsMarked(RecNo) ? 1 : 0; });
}

int16_t TdbTableUnmark(int16_t TableHdl) {
    return WithCursor(TableHdl, [](TTdbCursor& cursor) -> int16_t {
        cursor.ClearMarks();
        return 0;
    });
}

// An engine error gives the navigation failure code.
int16_t TdbTableGotoMark(int16_t TableHdl, int32_t Delta, bool Restart) {
    return WithCursor(TableHdl, [&](TTdbCursor& cursor) { return cursor.GotoMark(Delta, Restart); },
                      kTdbApiNavigationFailed);
}

int16_t TdbTableDeleteMarkedRecs(int16_t TableHdl, TTdbProgressCallback ProgressFunc, bool Transaction) {
    return WithCursor(TableHdl, [&](TTdbCursor& cursor) -> int16_t {
        TTdbCatalog& catalog = cursor.Catalog();
        // A transaction of its own is begun only when one is asked for and the services have no
        // isolation level set; a failing begin gives -63.
        const bool ownTransaction = Transaction && cursor.Services()->FIsolationLevel == TTdbIsolationLevel::tilNone;
        if (ownTransaction && catalog.BeginTransaction() < 0) return kTdbApiTransactionFailed;
        int16_t result = 0;
        try {
            result = cursor.DeleteMarkedRecords(ProgressFunc);
        } catch (...) {
            // An exception rolls that transaction back before the guard records it.
            if (ownTransaction) catalog.EndTransaction(false);
            throw;
        }
        if (ownTransaction) {
            // The failure of the deletes is the one to report; undoing keeps it.
            const int16_t ended = catalog.EndTransaction(result >= 0);
            // A failed commit after successful deletes gives -63, e.g. deletes returning 0 and a
            // commit returning -1 give -63.
            if (result >= 0 && ended < 0) result = kTdbApiTransactionFailed;
        }
        return result;
    });
}
