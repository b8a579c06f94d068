// TTdbDataSet: changing the table. The framework runs Edit, Insert, Append,
// Post, Cancel and Delete with their events and has put the cursor on the
// active record before each hook; the hooks drive the cursor's edit buffer
// through the handle API. The record image goes over in one piece, memo and
// blob contents that were written during the edit separately. Every
// TdbTableEdit or TdbTableAppend is ended by exactly one confirm or cancel,
// also when a delete interrupts an edit, so the record edit lock (taken by the
// engine, waiting up to the session's locking time-out) never outlives the edit.
#include "dataaccess/TdbDataSet.h"

#include "dataaccess/TdbTable.h"

#include "dataaccess/ZererAZError.h"
#include "engine/core/TdbEng.h"
#include "platform/dataset/DatabaseError.h"

using namespace TdbDataSet;
using namespace dataset_messages;

namespace {

constexpr char16_t kRecordDeleted[] = u"This record has been deleted";
constexpr char16_t kOddWideMemo[] = u"Wide memo \"%s\" is invalid, must have even number of bytes.";
// The engine's column type codes of long values.
// The API result for a record that cannot be reached.
constexpr int32_t kNoRecord = -11;
constexpr int16_t kCursorTypeMemo = 7;
constexpr int16_t kCursorTypeBlob = 11;
constexpr int16_t kCursorTypeWideMemo = 19;

}  // namespace

void TTdbDataSet::InternalEdit() {
    TRecordBuffer buffer = ActiveBuffer();
    if (DeletedMark(buffer))
        DatabaseError(kRecordDeleted);
    const int32_t recNo = BufferRecNo(buffer);
    const int32_t reached = TdbTableSetRecNo(FTableHdl, recNo);
    if (reached != recNo)
        RaiseError(reached < 0 ? reached : kNoRecord, u"Entering record");
    // Waits for another user's edit lock up to the session's time-out.
    Check(TdbTableEdit(FTableHdl), u"Entering record");
    FOutOfTableState = ootNone;
    // The edit starts from the stored record, not from what the buffer saw.
    try {
        FetchRecord(buffer, gmCurrent, true);
    } catch (...) {
        TdbTableEditCancel(FTableHdl);
        throw;
    }
}

void TTdbDataSet::InternalInsert() {
    TRecordBuffer buffer = ActiveBuffer();
    // The framework left the record the buffer was inserted before in it.
    FInsertReturnFlag = GetBookmarkFlag(buffer);
    FInsertReturnRecNo = BufferRecNo(buffer);
    int32_t result = 0;
    if (FCopyBaseRecNo > 0) {
        result = TdbTableSetRecNo(FTableHdl, FCopyBaseRecNo);
        if (result == FCopyBaseRecNo)
            result = TdbTableAppendDuplicate(FTableHdl);
        else if (result >= 0)
            result = kNoRecord;
    } else {
        result = TdbTableAppend(FTableHdl);
    }
    if (result < 0)
        RaiseError(result, FormatMessage(u"Inserting record into dataset %s", Name));
    // Whatever the engine puts into a new record: defaults, the next record id.
    const int16_t read = TdbTableGetRecord(FTableHdl, buffer, FRecordSize);
    if (read < 0) {
        TdbTableAppendCancel(FTableHdl);
        RaiseError(read, FormatMessage(u"Inserting record into dataset %s", Name));
    }
    FBlobCache.ReleaseSlot(BlobSlot(buffer));
    SetSequenceNo(buffer, 0);
    SetBufferRecNo(buffer, 0);
    SetDeletedMark(buffer, false);
    // The cursor stands on the new record until it is posted or cancelled.
    FOutOfTableState = ootNone;
}

void TTdbDataSet::AppendCopy() {
    CheckActive();
    CheckBrowseMode();
    // The record the user sees is the one copied.
    FCopyBaseRecNo = IsEmpty() ? 0 : BufferRecNo(ActiveBuffer());
    try {
        Append();
    } catch (...) {
        FCopyBaseRecNo = 0;
        throw;
    }
    FCopyBaseRecNo = 0;
}

void TTdbDataSet::WriteRecordTo(TRecordBuffer buffer) {
    Check(TdbTableSetRecord(FTableHdl, buffer, FRecordSize), u"Writing record");
    const int32_t slot = BlobSlot(buffer);
    if (slot < 0)
        return;
    for (int i = 0; i < FieldCount(); ++i) {
        const int blobIndex = FBlobIndex[static_cast<size_t>(i)];
        if (blobIndex < 0)
            continue;
        const TBlobCacheEntry& entry = FBlobCache.Entry(slot, blobIndex);
        if (!entry.Modified)
            continue;
        const TField& field = Fields(i);
        const auto fieldNo = static_cast<int16_t>(field.FieldNo());
        const int16_t type = TdbTableGetDataType(FTableHdl, fieldNo);
        if (type != kCursorTypeMemo && type != kCursorTypeBlob && type != kCursorTypeWideMemo)
            continue;
        if (type == kCursorTypeWideMemo && entry.Content.size() % 2 != 0)
            DatabaseErrorFmt(kOddWideMemo, field.FieldName());
        Check(TdbTableSetBlob(FTableHdl, fieldNo, reinterpret_cast<const uint8_t*>(entry.Content.data()),
                              static_cast<int32_t>(entry.Content.size())),
              u"Writing blob");
    }
}

void TTdbDataSet::WriteRecord() {
    CheckActive();
    if (State() != dsEdit && State() != dsInsert)
        DatabaseError(kNotEditing);
    WriteRecordTo(ActiveBuffer());
}

void TTdbDataSet::InternalPost() {
    FFilteredRecordCount = -1;
    TRecordBuffer buffer = ActiveBuffer();
    if (State() == dsEdit) {
        const std::u16string context = FormatMessage(u"Writing record to dataset %s", Name);
        const int32_t recNo = BufferRecNo(buffer);
        const int32_t reached = TdbTableSetRecNo(FTableHdl, recNo);
        if (reached != recNo)
            RaiseError(reached < 0 ? reached : kNoRecord, context);
        WriteRecordTo(buffer);
        // A refused post (a unique key, say) keeps the engine's edit and its
        // lock, so the user may correct the record or cancel.
        Check(TdbTableEditConfirm(FTableHdl), context);
        FOutOfTableState = ootNone;
    } else if (State() == dsInsert) {
        WriteRecordTo(buffer);
        Check(TdbTableAppendConfirm(FTableHdl), FormatMessage(u"Appending record to dataset %s", Name));
        FOutOfTableState = ootNone;
    }
}

void TTdbDataSet::InternalCancel() {
    if (State() == dsEdit) {
        Check(TdbTableEditCancel(FTableHdl), u"Cancelling record");
        return;
    }
    if (State() != dsInsert)
        return;
    TdbTableSetRecord(FTableHdl, ActiveBuffer(), FRecordSize);
    Check(TdbTableAppendCancel(FTableHdl), u"Cancelling Record");
    FOutOfTableState = ootNone;
    // Back to the record that was current before the insert, else to the end.
    if (FInsertReturnFlag != bfBOF && FInsertReturnFlag != bfEOF && FInsertReturnRecNo > 0 &&
        TdbTableSetRecNo(FTableHdl, FInsertReturnRecNo) == FInsertReturnRecNo)
        return;
    if (TdbTableLast(FTableHdl) < 0)
        FOutOfTableState = ootEOT;
}

void TTdbDataSet::InternalDelete() {
    if (!FCanModify)
        DatabaseError(kDataSetReadOnly);
    TRecordBuffer buffer = ActiveBuffer();
    if (DeletedMark(buffer))
        DatabaseError(kRecordDeleted);
    if (State() == dsEdit)
        TdbTableEditCancel(FTableHdl);
    const int32_t recNo = BufferRecNo(buffer);
    const int32_t reached = TdbTableSetRecNo(FTableHdl, recNo);
    if (reached != recNo)
        RaiseError(reached < 0 ? reached : kNoRecord, u"Deleting record");
    Check(TdbTableDeleteRec(FTableHdl), u"Deleting record");
    FFilteredRecordCount = -1;
    if (TdbTableGetRowCount(FTableHdl) == 0)
        FOutOfTableState = ootEOT;
}

void TTdbDataSet::SetNextAutoIncValue(int16_t fieldNo, int32_t value) {
    CheckActive();
    Check(TdbTableSetNextRecordId(FTableHdl, fieldNo, value), u"Setting AutoInc value");
}

void TTdbTable::ApplyEditLocks() {
    if (UseEditLocks)
        Check(TdbRltnActivateEditLocks(FRltnHdl, true), u"Setting table properties");
}
