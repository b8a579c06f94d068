// Cursors: the current record, long values and editing, and keeping the
// filter and mark lists current after the cursor's own posts.
#include "engine/core/TdbCursor.h"

#include "engine/expr/TdbTypeCodes.h"
#include "engine/storage/TdbDefinitions.h"

namespace {

// A column in 1..ColumnCount whose type holds a long value, the columns the blob transfers accept.
bool IsTransferColumn(const TTdbRelation& Relation, int32_t FieldNo) {
    return FieldNo >= 1 && FieldNo <= Relation.ColumnCount() && IsLongValueType(Relation.GetDataType(FieldNo));
}

} // namespace

// On failure or while browsing, the accessor's record is returned as is. While editing, each
// long-value column with a staged value gets block -1 unless the buffer already holds a positive
// block for it.
int16_t TTdbCursor::GetRecord(uint8_t* Buffer) {
    const int16_t result = FAccessor->GetRecord(Buffer);
    if (result < 0 || FAccessor->EditState() == esBrowse) return result;
    // A long value staged for the work record shows as reference -1.
    TTdbRelation& relation = Relation();
    for (int32_t fieldNo = 1; fieldNo <= relation.ColumnCount(); ++fieldNo) {
        int32_t block = 0;
        if (!IsTransferColumn(relation, fieldNo) || !FAccessor->HasPendingBlob(fieldNo)) continue;
        if (!relation.GetBlockIdx(Buffer, fieldNo, block) || block < 1) relation.SetBlockIdx(Buffer, fieldNo, -1);
    }
    return result;
}

int16_t TTdbCursor::SetRecord(const uint8_t* Buffer) {
    TTdbRelation& relation = Relation();
    // Works on a copy of RecordSize bytes, so Buffer must hold a whole record and is never
    // changed.
    std::vector<uint8_t> copy(Buffer, Buffer + relation.RecordSize());
    for (int32_t fieldNo = 1; fieldNo <= relation.ColumnCount(); ++fieldNo) {
        int32_t block = 0;
        // Negative block numbers, such as the -1 GetRecord writes for staged values, are reset to
        // 0, so a buffer passed back from GetRecord does not carry that marker into the record.
        if (IsTransferColumn(relation, fieldNo) && relation.GetBlockIdx(copy.data(), fieldNo, block) && block < 0)
            relation.SetBlockIdx(copy.data(), fieldNo, 0);
    }
    return FAccessor->SetRecord(copy.data());
}

int32_t TTdbCursor::InitGetBlob(int32_t FieldNo, int32_t MaxSize, int32_t& BlobType) {
    if (!IsTransferColumn(Relation(), FieldNo)) return kTdbApiInvalidField;
    const int32_t size = FAccessor->InitGetBlob(FieldNo, MaxSize, BlobType);
    // Any failure of the accessor is reported as -100.
    return size < 0 ? -100 : size;
}

// Always reads from offset 0 and ends the transfer, so each read needs a new InitGetBlob.
int32_t TTdbCursor::PerformGetBlob(uint8_t* Blob, int32_t Size) {
    const int32_t copied = FAccessor->GetBlobChunk(0, Size, Blob);
    FAccessor->DoneGetBlob();
    return copied;
}

int16_t TTdbCursor::InitSetBlob(int32_t FieldNo, int32_t Size) {
    if (FAccessor->EditState() == esBrowse) return kTdbApiNotEditing;
    if (!IsTransferColumn(Relation(), FieldNo)) return kTdbApiInvalidField;
    // A wide memo is UTF-16, so its byte count must be even: Size 7 is refused.
    if (Relation().GetDataType(FieldNo) == kTypeWideMemo && Size % 2 != 0) return kTdbApiInvalidField;
    return FAccessor->InitSetBlob(FieldNo, Size);
}

int16_t TTdbCursor::SetBlobChunk(int32_t Start, int32_t Size, const uint8_t* Blob) {
    return FAccessor->SetBlobChunk(Start, Size, Blob);
}

// Init, one chunk from offset 0, then done; the first negative result stops the sequence and is
// returned.
int16_t TTdbCursor::SetBlob(int32_t FieldNo, const uint8_t* Blob, int32_t Size) {
    int16_t result = InitSetBlob(FieldNo, Size);
    if (result >= 0) result = FAccessor->SetBlobChunk(0, Size, Blob);
    if (result >= 0) result = FAccessor->DoneSetBlob();
    return result;
}

int16_t TTdbCursor::Append() { return FAccessor->Append(); }

int16_t TTdbCursor::Edit() { return FAccessor->Edit(); }

// FOwnChange is set only around Post, so notifications during it see the cursor's own change.
// After a successful post the filter and mark lists take in the new record, then the position is
// checked; a failed post leaves the lists as they were.
int16_t TTdbCursor::AppendConfirm() {
    FOwnChange = true;
    const int16_t result = FAccessor->Post();
    FOwnChange = false;
    if (result < 0) return result;
    try {
        PostedRecord(FAccessor->RecordNo(), false);
    } catch (const ETdbEngine& error) {
        return Fail(error);
    }
    KeepValidPosition();
    return 0;
}

// Same as AppendConfirm, but WasEdit lets the lists move or drop the record by its new values.
int16_t TTdbCursor::EditConfirm() {
    FOwnChange = true;
    const int16_t result = FAccessor->Post();
    FOwnChange = false;
    if (result < 0) return result;
    try {
        PostedRecord(FAccessor->RecordNo(), true);
    } catch (const ETdbEngine& error) {
        return Fail(error);
    }
    KeepValidPosition();
    return 0;
}

int16_t TTdbCursor::DeleteRecord() {
    FOwnChange = true;
    const int16_t result = FAccessor->DeleteRecord();
    FOwnChange = false;
    return result;
}

// Tests the condition on the catalog's accessor for this relation, not the cursor's own, so the
// cursor's position is untouched; it is reset before and after. A record that cannot be reached
// does not hold.
bool TTdbCursor::HoldsFor(TBoundCondition& Bound, int32_t RecordNo) {
    TTdbAccessor& accessor = *Catalog().GetAccessor(FRltnIdx);
    accessor.Reset();
    const bool holds = accessor.GotoRecord(RecordNo) == 0 && Bound.Condition->Evaluate();
    accessor.Reset();
    return holds;
}

// When FSorting maps to an index, the record goes into the list at its place in that index, after
// an edited record's old entry is removed. Otherwise it is appended when absent. An insert failure
// throws with the session's last error message.
void TTdbCursor::InsertIntoList(TTdbBookmarkList& List, int32_t RecordNo, bool WasEdit) {
    bool reverse = false;
    const TTdbSortNo indexNo =
        FSorting.empty() ? TTdbSortNo{-1} : Relation().FindIndex(FSorting, tifoNoReverse, reverse);
    if (indexNo >= 0 && indexNo < kTdbNativeSortNo) {
        if (WasEdit) List.Delete(RecordNo);
        const int16_t result = Relation().InsertRecordIntoBookmarks(RecordNo, List, static_cast<TTdbIndexNo>(indexNo));
        if (result < 0) throw ETdbEngine::CreateMsg(static_cast<int16_t>(-result), Services()->LastErrorMsg());
        return;
    }
    if (List.Find(RecordNo) < 0) List.Append(RecordNo);
}

// Updates the user list first, then the accessor's active list. A static list with a condition
// takes in a record that meets it and drops an edited one that no longer does; a marks list takes
// in only new records. In the active list a new record failing the condition is left out, while an
// edited one is removed and the cursor moves on.
void TTdbCursor::PostedRecord(int32_t RecordNo, bool WasEdit) {
    if (RecordNo < 1) return;
    if (FUserFilterKind == tfkStatic && FUserCondition.Condition) {
        if (HoldsFor(FUserCondition, RecordNo)) InsertIntoList(FUserBookmarks, RecordNo, WasEdit);
        else if (WasEdit) FUserBookmarks.Delete(RecordNo);
    } else if (FUserFilterKind == tfkBookmarks && !WasEdit) {
        FUserBookmarks.Append(RecordNo);
    }
    TTdbBookmarkList& list = FAccessor->Bookmarks();
    if (FActiveFilterKind == tfkStatic) {
        if (FActiveCondition.Condition && !HoldsFor(FActiveCondition, RecordNo)) {
            if (!WasEdit) return;
            // The record leaves the view; the cursor goes to its neighbour in the list.
            const int32_t slot = list.Find(RecordNo);
            // The cursor goes to the next entry, else the previous one, else before the first. For
            // [4, 9, 12], editing 9 out gives 12; editing 12 out gives 9.
            int32_t to = slot < 0 ? -1 : list.FindNext(slot);
            if (to < 0 && slot >= 0) to = list.FindPrev(slot);
            const int32_t neighbour = to < 0 ? -1 : list.Items(to);
            list.Delete(RecordNo);
            if (neighbour > 0) FAccessor->GotoRecord(neighbour);
            else FAccessor->ToBoT();
            return;
        }
        InsertIntoList(list, RecordNo, WasEdit);
    } else if (FActiveFilterKind == tfkBookmarks && !WasEdit) {
        list.Append(RecordNo);
    }
}

// Stays on a valid current record. Without a record number it goes to the first record or before
// the first; on an invalid record it tries the next, then the previous, then the first, then
// before the first.
void TTdbCursor::KeepValidPosition() {
    if (FAccessor->RecordNo() > 0 && FAccessor->IsValidRecord()) return;
    if (FAccessor->RecordNo() <= 0) {
        if (FAccessor->First() < 0) FAccessor->ToBoT();
        return;
    }
    if (FAccessor->Next() == 0) return;
    if (FAccessor->Prior() == 0) return;
    if (FAccessor->First() < 0) FAccessor->ToBoT();
}
