// Cursors: life cycle, navigation, the rebuild after changes and the
// translation of engine results.
#include "engine/core/TdbCursor.h"

#include "engine/core/TdbLocSess.h"

// The relation is looked up before anything else, so an unknown RltnIdx raises record-not-found
// and no accessor is built. The three handlers capture this; they live in the accessor, which the
// cursor owns, so they are destroyed with the cursor.
TTdbCursor::TTdbCursor(int16_t TableHdl, TTdbLocalSession& Session, TTdbRltnIdx RltnIdx, std::u16string Name)
    : FSession(Session), FRltnIdx(RltnIdx), FTableHdl(TableHdl) {
    TTdbRelation* relation = Session.Catalog()->GetRelation(RltnIdx);
    if (!relation) throw ETdbEngine(kTdbErrRecordNotFound, TTdbMsgArgs{});
    FAccessor = std::make_unique<TTdbAccessor>(relation, std::move(Name));
    FAccessor->OnRecordDeleted = [this](TTdbAccessor&, int32_t Deleted, int32_t Moved) { OnRecordDeleted(Deleted, Moved); };
    FAccessor->OnRelationChanged = [this](TTdbAccessor&) {
        // Changes made while FOwnChange is set come from this cursor's own posts, which keep the
        // lists in step themselves. Any other change leaves the cursor dirty until the next First,
        // Last or Refresh rebuilds it.
        if (!FOwnChange) FDirtyFlag = true;
    };
    // An emptied relation has no record a mark could name, so the whole mark list is dropped.
    FAccessor->OnRelationEmptied = [this](TTdbAccessor&) { FUserBookmarks.Clear(); };
}

TTdbCursor::~TTdbCursor() {
    // The accessor's filter reads through a context the cursor owns: it goes first.
    FAccessor->SetFilter(nullptr);
}

TTdbCatalog& TTdbCursor::Catalog() const { return *FSession.Catalog(); }

int16_t TTdbCursor::Fail(int16_t Code, const TTdbMsgArgs& Args) const { return Services()->SetLastError(Code, Args); }

int16_t TTdbCursor::Fail(const ETdbEngine& Error) const { return Services()->SetLastError(Error); }

// Any non-negative engine result becomes Success, whatever its value: a MoveBy that gives 3 is
// reported as 0. Record-not-found becomes -11 and every other failure becomes -201.
int16_t TTdbCursor::NavigationResult(int16_t Result, int16_t Success) {
    if (Result >= 0) return Success;
    return Result == -kTdbErrRecordNotFound ? kTdbApiNoRecord : kTdbApiNavigationFailed;
}

int16_t TTdbCursor::Open() {
    try {
        Rebuild();
        return 0;
    } catch (const ETdbEngine& error) {
        return Fail(error);
    }
}

void TTdbCursor::Close() {
    // A pending edit is cancelled first, so that Reset does not meet a record still in edit state.
    if (FAccessor->EditState() != esBrowse) FAccessor->Cancel();
    FAccessor->SetFilter(nullptr);
    FActiveFilterKind = tfkNone;
    FActiveCondition = {};
    FUserFilterKind = tfkNone;
    FUserCondition = {};
    FAccessor->Reset();
}

// ---- navigation ---------------------------------------------------------------------------------------

int16_t TTdbCursor::First() {
    // Only First and Last refresh a dirty cursor; MoveBy moves within the lists as they stand.
    // Refresh has already recorded the error, so a failure here is reported only as -201.
    if (FDirtyFlag)
        if (const int16_t result = Refresh(); result < 0) return kTdbApiNavigationFailed;
    return NavigationResult(FAccessor->First(), 1);
}

int16_t TTdbCursor::Last() {
    if (FDirtyFlag)
        if (const int16_t result = Refresh(); result < 0) return kTdbApiNavigationFailed;
    return NavigationResult(FAccessor->Last(), 1);
}

int16_t TTdbCursor::MoveBy(int32_t Delta) { return NavigationResult(FAccessor->MoveBy(Delta), 0); }

// A target is accepted only when the accessor lands on exactly that number and the filter and
// range show it. For example, a record 7 that the filter hides is rejected, and the cursor goes
// back to where it was.
int32_t TTdbCursor::SetRecordNo(int32_t RecordNo) {
    if (RecordNo < -1) return kTdbApiNoRecord;
    if (RecordNo == -1) {
        FAccessor->ToBoT();
        return 0;
    }
    const int32_t previous = FAccessor->RecordNo();
    if (FAccessor->GotoRecord(RecordNo) == 0 && FAccessor->RecordNo() == RecordNo && FAccessor->IsValidRecord())
        return RecordNo;
    // A previous number of 0 or below means there was no current record, so the cursor returns to
    // before the first record.
    if (previous > 0) FAccessor->GotoRecord(previous);
    else FAccessor->ToBoT();
    return kTdbApiNoRecord;
}

int32_t TTdbCursor::SetSequenceNo(int32_t SequenceNo) {
    return FAccessor->GotoSequenceNo(SequenceNo) > 0 ? SequenceNo : kTdbApiNoRecord;
}

TTdbIndexNo TTdbCursor::SortIndexNo() const {
    // Under a static filter or in record-number order, the index is looked up from FSorting.
    // FindIndex numbers at or above kTdbNativeSortNo are not index files, so they count as none.
    if (FAccessor->AccessType() == tatIndex) return FAccessor->CurrentIndexNo();
    if (FSorting.empty()) return -1;
    bool reverse = false;
    const TTdbSortNo indexNo = Relation().FindIndex(FSorting, 0, reverse);
    return indexNo >= 0 && indexNo < kTdbNativeSortNo ? static_cast<TTdbIndexNo>(indexNo) : TTdbIndexNo{-1};
}

int32_t TTdbCursor::FindNearest(std::span<const uint8_t> Key, int32_t ItemCount, bool& Exact) {
    const TTdbIndexNo indexNo = SortIndexNo();
    // The error carries FSorting as its argument. A search that finds nothing gives -11 rather
    // than an error.
    if (indexNo < 0) return Fail(kTdbErrNoSuitableIndex, {FSorting});
    const int32_t found = FAccessor->LocateRecord2(indexNo, Key, ItemCount, Exact);
    return found > 0 ? found : kTdbApiNoRecord;
}

int16_t TTdbCursor::Refresh() {
    try {
        Rebuild();
        return 0;
    } catch (const ETdbEngine& error) {
        return Fail(error);
    }
}

void TTdbCursor::Rebuild() {
    // The record number is taken before any list changes, so that the cursor can return to it
    // afterwards. FDirtyFlag is cleared only at the end: when a step throws, the cursor stays
    // dirty and the next First, Last or Refresh tries again.
    const int32_t recordNo = FAccessor->RecordNo();
    if (FUserFilterKind == tfkStatic && FUserCondition.Condition) {
        // A pending static user filter is collected again, because records may have changed since
        // it was built.
        FUserBookmarks.Clear();
        CollectBookmarks(*FUserCondition.Condition, nullptr, FUserBookmarks, false);
        SortList(FUserBookmarks, FLastScanIndexNo);
    }
    ApplyActiveFilter();
    ApplyUserRange();
    // When the old record is gone or is no longer shown, the cursor moves to the first record, or
    // before it when there is none.
    if (recordNo <= 0 || FAccessor->GotoRecord(recordNo) < 0 || !FAccessor->IsValidRecord())
        if (FAccessor->First() < 0) FAccessor->ToBoT();
    FDirtyFlag = false;
}

bool TTdbCursor::IsShown(int32_t RecordNo) {
    // Push and Pop put the cursor back, so the test leaves its position unchanged.
    FAccessor->Push();
    const bool shown = FAccessor->GotoRecord(RecordNo) == 0 && FAccessor->IsValidRecord();
    FAccessor->Pop();
    return shown;
}

void TTdbCursor::OnRecordDeleted(int32_t Deleted, int32_t Moved) {
    // The deleted number leaves the marks. When another record was moved into the deleted number,
    // its mark is rewritten from Moved to Deleted. For example, deleting 5 with 9 moved gives
    // marks {2,9} → {2,5}.
    FUserBookmarks.Delete(Deleted);
    if (Moved > 0 && Moved != Deleted)
        if (const int32_t slot = FUserBookmarks.Find(Moved); slot >= 0) FUserBookmarks.ReplaceAt(slot, Deleted);
    if (!FOwnChange) FDirtyFlag = true;
    // The session handle comes from the catalog; Deleted and Moved are passed on unchanged.
    if (OnChangeProc) OnChangeProc(Catalog().GetHandle(), FTableHdl, Deleted, Moved);
}
