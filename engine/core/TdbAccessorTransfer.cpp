// Accessors: bookmark lists built from conditions, the first record two
// accessors have in common, taking over another accessor's state, and record
// buffers lent to an accessor.
#include "engine/core/TdbAccessor.h"

#include "engine/expr/TdbTypeCodes.h"
#include "engine/storage/TdbDefinitions.h"

#include <algorithm>
#include <cstring>

namespace {

// 1 the condition holds, 0 it does not, or the negated code of its failure.
int16_t Holds(TTdbCondition& Condition, TTdbServices& Services) {
    try {
        return Condition.Evaluate() ? 1 : 0;
    } catch (const ETdbEngine& error) {
        return Services.SetLastError(error);
    }
}

} // namespace

// SetBestAccess picks an access path for the condition. The scan then appends every record for
// which the condition holds; when ReferenceAccessor is given, the record is appended only if that
// accessor can go to it and finds it valid. Access is reset to native order afterwards, even on
// failure. The result is 0 or a negative code.
int16_t TTdbAccessor::AppendBookmarks(TTdbCondition& Condition, TTdbAccessor* ReferenceAccessor,
                                      TTdbBookmarkList& Bookmarks) {
    const TTdbRelationReadLock lock = ReadLock();
    if (lock.Result() < 0) return lock.Result();
    int16_t result = 0;
    try {
        SetBestAccess(Condition);
    } catch (const ETdbEngine& error) {
        result = Services()->SetLastError(error);
    }
    // The range only narrows the scan: every record in it is tested.
    for (int16_t step = result < 0 ? result : First(); result >= 0 && step == 0; step = Next()) {
        const int16_t holds = Holds(Condition, *Services());
        if (holds < 0) {
            result = holds;
            break;
        }
        if (holds == 0) continue;
        if (ReferenceAccessor) {
            // Push and Pop leave the reference accessor's position unchanged.
            ReferenceAccessor->Push();
            const bool shown = ReferenceAccessor->GotoRecord(FRecordNo) == 0 && ReferenceAccessor->IsValidRecord();
            ReferenceAccessor->Pop();
            if (!shown) continue;
        }
        Bookmarks.Append(FRecordNo);
    }
    SetAccess(kTdbNativeSortNo, false);
    return result;
}

// With WhenHolds true, bookmarks whose records satisfy the condition are removed; with false,
// those that fail it are removed. Deletions are collected and applied only after
// FindFirst/FindNext have walked the whole list. On any failure no bookmark is removed, and this
// accessor's position is restored by Push/Pop either way.
int16_t TTdbAccessor::DropBookmarks(TTdbCondition& Condition, TTdbBookmarkList& Bookmarks, bool WhenHolds) {
    const TTdbRelationReadLock lock = ReadLock();
    if (lock.Result() < 0) return lock.Result();
    Push();
    int16_t result = 0;
    std::vector<int32_t> dropped;
    for (int32_t slot = Bookmarks.FindFirst(); slot >= 0 && result >= 0; slot = Bookmarks.FindNext(slot)) {
        // The condition does not hold for a record that no longer exists.
        result = GotoRecord(Bookmarks.Items(slot)) < 0 ? 0 : Holds(Condition, *Services());
        // For an intersection (WhenHolds false), a record that no longer exists yields 0 and its
        // bookmark is dropped.
        if (result >= 0 && (result > 0) == WhenHolds) dropped.push_back(Bookmarks.Items(slot));
    }
    Pop();
    if (result < 0) return result;
    for (const int32_t recordNo : dropped) Bookmarks.Delete(recordNo);
    return 0;
}

int16_t TTdbAccessor::RemoveBookmarks(TTdbCondition& Condition, TTdbBookmarkList& Bookmarks) {
    return DropBookmarks(Condition, Bookmarks, true);
}

int16_t TTdbAccessor::IntersectBookmarks(TTdbCondition& Condition, TTdbBookmarkList& Bookmarks) {
    return DropBookmarks(Condition, Bookmarks, false);
}

// Sorts the accessor's own bookmark list. When browsing by bookmarks, the sequence number is reset
// to -1 because the current record's place in the list may have changed.
int16_t TTdbAccessor::SortBookmarks(const std::u16string& SortOrder) {
    const TTdbRelationReadLock lock = ReadLock();
    if (lock.Result() < 0) return lock.Result();
    const int16_t result = FRelation->SortBookmarks(SortOrder, FBookmarks);
    if (result >= 0 && FAccessType == tatBookmarks) FSequenceNo = -1;
    return result;
}

// Walks this accessor from First and stops at the first record that Accessor can go to and finds
// valid. This accessor's position is always restored. With Move and a hit, Accessor's saved
// position is discarded so it stays on the common record; otherwise Accessor is restored as well.
bool TTdbAccessor::FindFirstCommonRecord(TTdbAccessor& Accessor, bool Move) {
    const TTdbRelationReadLock lock = ReadLock();
    if (lock.Result() < 0) return false;
    Push();
    Accessor.Push();
    bool found = false;
    // After a hit, step is set to 0 without calling Next, and the loop then ends on !found.
    for (int16_t step = First(); step == 0 && !found; step = found ? 0 : Next())
        found = Accessor.GotoRecord(FRecordNo) == 0 && Accessor.IsValidRecord();
    Pop();
    if (found && Move) {
        Accessor.FSavedPositions.pop_back();
        Accessor.FSequenceNo = -1;
    } else {
        Accessor.Pop();
    }
    return found;
}

// Copies the position and record-buffer state from Source, after refreshing Source's buffer (its
// result is ignored). In tomIgnore mode, this accessor keeps its own edit state, access order,
// range and bookmarks. Other modes copy these too: tomCopy copies the bookmarks, while any other
// mode moves them and leaves Source's list empty.
void TTdbAccessor::TakeOver(TTdbAccessor& Source, TTdbTakeOverMode Mode) {
    if (&Source == this) return;
    Source.UpdateRecBuf();
    FRecordNo = Source.FRecordNo;
    FSequenceNo = Source.FSequenceNo;
    FCurrentRecBuf = Source.FCurrentRecBuf;
    FRecBufFresh = Source.FRecBufFresh;
    FPendingBlobs = Source.FPendingBlobs;
    FRecordDeleted = Source.FRecordDeleted;
    if (Mode == tomIgnore) {
        // The position is Source's; the key follows it in this accessor's own order.
        if (FAccessType == tatIndex) FKeyStale = true;
        else SetRecordNoOfInfo(FCurrentIndexInfo, std::max(FRecordNo, 0));
        return;
    }
    FWorkRecordNo = Source.FWorkRecordNo;
    FWorkRecordId = Source.FWorkRecordId;
    FWorkRecBuf = Source.FWorkRecBuf;
    FSavedRecordNo = Source.FSavedRecordNo;
    FEditState = Source.FEditState;
    FIsUnidirectional = Source.FIsUnidirectional;
    FAccessType = Source.FAccessType;
    FIndexNo = Source.FIndexNo;
    FReverse = Source.FReverse;
    FKeyLayout = Source.FKeyLayout;
    FCurrentIndexInfo = Source.FCurrentIndexInfo;
    FKeyStale = Source.FKeyStale;
    FRangeLower = Source.FRangeLower;
    FRangeUpper = Source.FRangeUpper;
    FScratchInfo.assign(FCurrentIndexInfo.size(), 0);
    if (Mode == tomCopy) {
        FBookmarks.CopyFrom(Source.FBookmarks);
    } else {
        FBookmarks.CopyFrom(Source.FBookmarks);
        Source.FBookmarks.Clear();
    }
}

// Lends the caller's record as the current record and saves the accessor's own buffer. An earlier
// switch is undone first, without copying back. RecBuffer must hold FCurrentRecBuf.size() bytes.
void TTdbAccessor::SwitchRecBuffer(uint8_t* RecBuffer) {
    if (FSwitched) UnswitchRecBuffer(nullptr);
    FSwitchedRecBuf = FCurrentRecBuf;
    FSwitchedFresh = FRecBufFresh;
    std::memcpy(FCurrentRecBuf.data(), RecBuffer, FCurrentRecBuf.size());
    FRecBufFresh = true;
    FSwitched = true;
}

// Copies the lent record, including any changes made to it, back to RecBuffer when one is given,
// then reinstates the accessor's own buffer.
void TTdbAccessor::UnswitchRecBuffer(uint8_t* RecBuffer) {
    if (!FSwitched) return;
    if (RecBuffer) std::memcpy(RecBuffer, FCurrentRecBuf.data(), FCurrentRecBuf.size());
    FCurrentRecBuf = std::move(FSwitchedRecBuf);
    FSwitchedRecBuf.clear();
    // A move while the buffer was lent left the own record stale.
    FRecBufFresh = FSwitchedFresh && FRecBufFresh;
    FSwitched = false;
}

// ---- copying a record from another relation ---------------------------------------------------------

int16_t TTdbAccessor::AssignRecordFrom(TTdbAccessor& Source, bool CopyRecordId) {
    // Builds the mapping by column name. A target column with no source counterpart gets
    // FindColumn's result, which the other overload skips whenever it is below 1.
    std::vector<int32_t> mapping(static_cast<size_t>(FRelation->ColumnCount()), 0);
    for (int32_t fieldNo = 1; fieldNo <= FRelation->ColumnCount(); ++fieldNo)
        mapping[static_cast<size_t>(fieldNo - 1)] = Source.FRelation->FindColumn(FRelation->GetFieldName(fieldNo), false);
    return AssignRecordFrom(Source, mapping, CopyRecordId);
}

// Mapping[i] is the source field number for target field i+1. Entries outside the source's range
// are skipped, and so is the record id column unless CopyRecordId is set. In browse state nothing
// is assigned and NotFound is returned. Fixed-size values are read from a snapshot of Source's
// record.
int16_t TTdbAccessor::AssignRecordFrom(TTdbAccessor& Source, std::span<const int32_t> Mapping, bool CopyRecordId) {
    if (FEditState == esBrowse) return NotFound();
    const uint8_t* from = Source.RecordPtr();
    if (!from) return static_cast<int16_t>(-Services()->LastErrorCode());
    const std::vector<uint8_t> record(from, from + Source.FCurrentRecBuf.size());
    // Only the first min(column count, Mapping.size()) target fields are considered; for example,
    // 6 columns and 4 entries give fields 1 to 4.
    const int32_t count = std::min(FRelation->ColumnCount(), static_cast<int32_t>(Mapping.size()));
    for (int32_t fieldNo = 1; fieldNo <= count; ++fieldNo) {
        const int32_t sourceNo = Mapping[static_cast<size_t>(fieldNo - 1)];
        if (sourceNo < 1 || sourceNo > Source.FRelation->ColumnCount()) continue;
        if (fieldNo == FRelation->RecordIdFieldNo() && !CopyRecordId) continue;
        const int16_t type = FRelation->GetDataType(fieldNo);
        int16_t result = 0;
        if (IsLongValueType(type) || IsLongValueType(Source.GetDataType(sourceNo))) {
            // Long values go as text (memo, wide memo) or bytes (blob), staged for the work record.
            if (type == kTypeBlob) {
                std::string bytes;
                // A blob target fed from a non-blob source receives empty bytes.
                result = Source.GetDataType(sourceNo) == kTypeBlob ? Source.GetBlob(sourceNo, bytes) : 0;
                if (result >= 0) result = SetBlob(fieldNo, bytes);
            } else {
                std::u16string text;
                result = Source.GetAsString(sourceNo, text);
                // A 0 result from GetAsString (empty text) is passed on as Undefined.
                if (result >= 0) result = SetAsStringW(fieldNo, text, result == 0);
            }
        } else {
            TTdbDataValue value;
            try {
                const TTdbDataType* columnType = FRelation->GetColumnType(fieldNo);
                result = Source.FRelation->GetValue(record.data(), sourceNo, value, columnType);
                if (result >= 0) result = SetValue(fieldNo, value, columnType);
            } catch (const ETdbEngine& error) {
                result = Services()->SetLastError(error);
            }
        }
        if (result < 0) return result;
    }
    return 0;
}

// Appends a new record, assigns Source's values without the record id, and posts it; an empty
// Mapping means matching by name. Any failure cancels the append and returns the code; success
// returns the new record number.
int32_t TTdbAccessor::TransferRecordFrom(TTdbAccessor& Source, std::span<const int32_t> Mapping) {
    if (const int16_t result = Append(); result < 0) return result;
    const int16_t assigned = Mapping.empty() ? AssignRecordFrom(Source, false) : AssignRecordFrom(Source, Mapping, false);
    const int16_t posted = assigned < 0 ? assigned : Post();
    if (posted < 0) {
        Cancel();
        return posted;
    }
    return FRecordNo;
}
