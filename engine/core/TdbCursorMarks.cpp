// Cursors: the mark list.
#include "engine/core/TdbCursor.h"

int16_t TTdbCursor::AddMark(int32_t RecNo) {
    // The record must exist: record numbers of a table organised by record id have gaps.
    if (RecNo < 1 || Relation().GetNextRecordNo(RecNo - 1) != RecNo) return Fail(kTdbErrRecordNotFound);
    // Duplicates are skipped, so each record number is listed once; every successful add also
    // makes the marks the user filter.
    if (FUserBookmarks.Find(RecNo) < 0) FUserBookmarks.Append(RecNo);
    FUserFilterKind = tfkBookmarks;
    return 0;
}

int16_t TTdbCursor::RemoveMark(int32_t RecNo) {
    // No check that the record was marked: the result is always 0, and the filter kind switches to
    // the marks even for a non-positive number.
    if (RecNo > 0) FUserBookmarks.Delete(RecNo);
    FUserFilterKind = tfkBookmarks;
    return 0;
}

int16_t TTdbCursor::ToggleMark(int32_t RecNo) {
    if (IsMarked(RecNo)) return RemoveMark(RecNo);
    return AddMark(RecNo);
}

bool TTdbCursor::IsMarked(int32_t RecNo) const { return RecNo > 0 && FUserBookmarks.Find(RecNo) >= 0; }

// Delta's sign alone chooses the direction: Delta -3 moves to the nearest marked record before the
// current one, not three marks back. The walk holds the read lock only while stepping, stops at
// the first marked record or the first failed move, and reports success as 1.
int16_t TTdbCursor::GotoMark(int32_t Delta, bool Restart) {
    if (FUserBookmarks.Count() == 0) return kTdbApiNoRecord;
    if (Relation().WaitRead() < 0) return kTdbApiNoReadLock;
    const bool forward = Delta >= 0;
    int16_t result = Restart ? (forward ? FAccessor->First() : FAccessor->Last())
                             : (forward ? FAccessor->Next() : FAccessor->Prior());
    while (result == 0 && !IsMarked(FAccessor->RecordNo())) result = forward ? FAccessor->Next() : FAccessor->Prior();
    Relation().EndRead();
    return result == 0 ? 1 : NavigationResult(result, 1);
}

int16_t TTdbCursor::DeleteMarkedRecords(const std::function<int(int32_t, int32_t)>& Progress) {
    // A negative record count fails before any lock is taken.
    if (Relation().RecordCount() < 0) return Fail(kTdbErrRecordNotFound);
    if (Relation().WaitWrite() < 0) return kTdbApiNoReadLock;
    const int32_t total = FUserBookmarks.Count();
    // Progress runs about every hundredth deletion: 250 marks give step 2, so every second delete;
    // under 200 marks give step 1.
    const int32_t step = std::max(1, total / 100);
    int16_t result = 0;
    int32_t done = 0;
    FOwnChange = true;
    // Deleting a record renumbers the list through the notification, so the
    // next entry is always the first one left.
    for (int32_t slot = FUserBookmarks.FindFirst(); slot >= 0 && result == 0; slot = FUserBookmarks.FindFirst()) {
        const int32_t recordNo = FUserBookmarks.Items(slot);
        result = FAccessor->GotoRecord(recordNo);
        if (result == 0) result = FAccessor->DeleteRecord();
        // Removes the entry only when the notification left it at the same slot; otherwise
        // FindFirst would return it again and the loop would retry the same record.
        if (result == 0 && FUserBookmarks.Find(recordNo) == slot) FUserBookmarks.DeleteAt(slot);
        if (++done % step == 0 && Progress && Progress(done, total) == 1) break;
    }
    FOwnChange = false;
    Relation().EndWrite();
    return result;
}
