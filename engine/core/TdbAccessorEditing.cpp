// Accessors: the work record — appending, editing, posting, cancelling and
// deleting under the table locks and the record edit lock.
#include "engine/core/TdbAccessor.h"

#include "engine/core/TdbCalculation.h"
#include "engine/storage/TdbBaseTable.h"
#include "platform/os/Clock.h"

// Zeroes the work buffer while the work record is current, and the current buffer otherwise, over
// the length of the current buffer. The stored table then fills the record, with Preset passed
// through. Without a stored table the buffer stays all zero and 0 is returned.
int16_t TTdbAccessor::InitRecord(bool Preset) {
    uint8_t* record = WorkRecordIsCurrent() ? FWorkRecBuf.data() : FCurrentRecBuf.data();
    std::fill(record, record + FCurrentRecBuf.size(), 0);
    TTdbBaseTable* table = StoredTable();
    return table ? table->InitRecord(record, Preset) : 0;
}

// Post and Cancel end here: staged long values are dropped, -1 marks that no record is being
// edited or appended, and the accessor goes back to browsing.
void TTdbAccessor::ClearWorkRecord() {
    FPendingBlobs.clear();
    FWorkRecordNo = -1;
    FEditState = esBrowse;
}

// Starts a new record in the work buffer. Any open edit or append is cancelled first. The old
// position is saved so that a failure here, or a later Cancel, can return to it. Record number 0
// stands for the new, not yet stored record.
int16_t TTdbAccessor::Append() {
    TTdbBaseTable* table = StoredTable();
    if (!table || (FRelation->Rights() & kTdbRightInsert) == 0) return Fail(kTdbErrNoInsertRight);
    Cancel();
    FSavedRecordNo = FRecordNo;
    FRecBufFresh = false;
    FRecordNo = 0;
    std::fill(FWorkRecBuf.begin(), FWorkRecBuf.end(), 0);
    // Reserves the new record's id; calculated columns get their first values.
    if (const int16_t result = table->InitRecord(FWorkRecBuf.data(), true); result < 0) {
        // The table refused the new record, so the accessor goes back to where it was.
        FRecordNo = FSavedRecordNo;
        return result;
    }
    // If a calculated column fails, the id reserved by the table's InitRecord is handed back with
    // CancelAutoNum, so the failed append does not use it up.
    if (const int16_t result = Calculations().Calc(FWorkRecBuf.data()); result < 0) {
        int32_t reserved = 0;
        if (FRelation->GetRecordId(FWorkRecBuf.data(), reserved) > 0 && reserved > 0) table->CancelAutoNum(reserved);
        FRecordNo = FSavedRecordNo;
        return result;
    }
    int32_t id = 0;
    // The reserved id is kept, or 0 when the relation has none. AppendWorkRecord compares it with
    // the id the stored record gets, and Cancel releases it.
    FWorkRecordId = FRelation->GetRecordId(FWorkRecBuf.data(), id) > 0 ? id : 0;
    FWorkRecordNo = 0;
    FEditState = esAppend;
    // -2 means the new record has no sequence number. -1 elsewhere means one is not yet computed,
    // which SequenceNo then works out.
    FSequenceNo = -2;
    FPendingBlobs.clear();
    return 0;
}

// Duplicates the current record, so there must be one (record number 1 or higher). The source
// buffer is copied before Append runs, because Append moves the accessor to record 0 and marks the
// current buffer stale.
int16_t TTdbAccessor::AppendDuplicate() {
    if ((FRelation->Rights() & kTdbRightInsert) == 0) return Fail(kTdbErrNoInsertRight);
    if (FRecordNo < 1) return NotFound();
    if (const int16_t result = UpdateRecBuf(); result < 0) return result;
    const std::vector<uint8_t> source = FCurrentRecBuf;
    // The long values of the source, read under one read lock, become staged values.
    TTdbBlobDataList longValues;
    {
        // This block takes the lock by hand rather than with a scope object, so each early return
        // must call EndRead itself.
        const int16_t locked = FRelation->WaitRead();
        if (locked < 0) return locked;
        for (int32_t fieldNo = 1; fieldNo <= FRelation->ColumnCount(); ++fieldNo) {
            if (!IsLongValueType(FRelation->GetDataType(fieldNo))) continue;
            TTdbBlobData entry;
            int32_t blobType = 0;
            if (const int16_t result = ReadLongValue(fieldNo, entry, blobType); result < 0) {
                FRelation->EndRead();
                return result;
            }
            longValues.push_back(std::move(entry));
        }
        FRelation->EndRead();
    }
    // Append reserves a new id and makes the work record current. Its zeroed buffer is then
    // overwritten with the source bytes.
    if (const int16_t result = Append(); result < 0) return result;
    std::copy(source.begin(), source.end(), FWorkRecBuf.begin());
    // The copied bytes still hold the source's id, so the id reserved by Append is written back.
    if (FRelation->HasRecordId()) FRelation->SetRecordId(FWorkRecBuf.data(), FWorkRecordId);
    // The copy gets long values of its own, never the source's blocks.
    for (const TTdbBlobData& entry : longValues) FRelation->SetBlockIdx(FWorkRecBuf.data(), entry.ColumnNo, 0, true);
    // The source's long values move into the staging list, and the posted copy stores them in new
    // blocks.
    FPendingBlobs = std::move(longValues);
    return 0;
}

// Locks the current record for editing. CheckEdit is retried every 100 ms, each time under a short
// read lock, until it succeeds or the locking time-out passes. A negative time-out counts as 0,
// which gives one try. With 2000 ms that is roughly 20 tries. The edit lock stays held until
// ReplaceWorkRecord succeeds or Cancel runs.
int16_t TTdbAccessor::Edit() {
    TTdbBaseTable* table = StoredTable();
    if (!table || (FRelation->Rights() & kTdbRightModify) == 0)
        return Fail(kTdbErrNoWriteRight, {FRelation->StdName()});
    Cancel();
    if (FRecordNo < 1) return NotFound();
    // Another editor may finish within the locking time-out.
    const uint32_t start = platform::os::GetTickCount();
    const auto timeout = static_cast<uint32_t>(std::max(Services()->FLockingTimeout, 0));
    for (;;) {
        int16_t result = FRelation->WaitRead();
        if (result < 0) return result;
        result = table->CheckEdit(FRecordNo, this);
        FRelation->EndRead();
        if (result == 0) break;
        // Unsigned subtraction gives the right elapsed time even when the tick counter wraps.
        if (platform::os::GetTickCount() - start >= timeout) return result;
        platform::os::Sleep(100);
    }
    if (const int16_t result = UpdateRecBuf(); result < 0) {
        // The record could not be read, so the edit lock taken above is released.
        table->EndEdit(FRecordNo);
        return result;
    }
    // The work buffer starts as a copy of the stored record, and changes are made to the copy.
    FWorkRecBuf = FCurrentRecBuf;
    FWorkRecordNo = FRecordNo;
    FEditState = esEdit;
    FPendingBlobs.clear();
    return 0;
}

// Posts an edit. The accessor must still stand on the edited record, and that record must still
// exist.
int16_t TTdbAccessor::ReplaceWorkRecord() {
    TTdbBaseTable* table = StoredTable();
    if (FWorkRecordNo < 1 || FWorkRecordNo != FRecordNo || !HasRecord(FWorkRecordNo))
        return NotFound();
    // The current buffer holds the stored version.
    if (!FRecBufFresh)
        if (const int16_t result = UpdateRecBuf(); result < 0) return result;
    if (const int16_t result = Calculations().Calc(FWorkRecBuf.data()); result < 0) return result;
    // The upgraded lock is held only around the write. Calculations run before it is taken.
    if (const int16_t result = FRelation->WaitUpgrade(); result < 0) return result;
    // The table writes the long values' new blocks into the record it is given:
    // a copy, so that a refused post leaves the work record as it was.
    std::vector<uint8_t> record = FWorkRecBuf;
    const int16_t result = table->ReplaceRecord(record.data(), FCurrentRecBuf.data(), FPendingBlobs, FWorkRecordNo);
    FRelation->EndUpgrade();
    if (result < 0) return result;
    // The edit lock is released only after a successful replace. On failure Post keeps the edit
    // state, so the lock stays held.
    table->EndEdit(FWorkRecordNo);
    return 0;
}

// Posts an append. A copy of the work buffer goes to the table, which returns the new record's
// number. A 0 from AppendRecord is reported as not found.
int16_t TTdbAccessor::AppendWorkRecord() {
    TTdbBaseTable* table = StoredTable();
    if (!table || (FRelation->Rights() & kTdbRightInsert) == 0) return Fail(kTdbErrNoInsertRight);
    if (const int16_t result = Calculations().Calc(FWorkRecBuf.data()); result < 0) return result;
    std::vector<uint8_t> record = FWorkRecBuf;
    const int32_t recordNo = table->AppendRecord(record.data(), FPendingBlobs);
    if (recordNo <= 0) return static_cast<int16_t>(recordNo < 0 ? recordNo : NotFound());
    // Compares the id the stored record got with the one Append reserved. If the stored id is
    // lower, the reservation was not used and is released. If it is higher, the record is passed
    // to AdjustRecordId.
    if (FRelation->HasRecordId() && FWorkRecordId > 0) {
        int32_t id = 0;
        FRelation->GetRecordId(record.data(), id);
        if (id < FWorkRecordId) table->CancelAutoNum(FWorkRecordId);
        else if (id > FWorkRecordId) table->AdjustRecordId(record.data());
    }
    FWorkRecordId = 0;
    // The accessor moves onto the stored record. Its sequence number and index key have to be
    // worked out again.
    SetPosition(recordNo);
    FSequenceNo = -1;
    FKeyStale = true;
    return 0;
}

// Posts according to the edit state. In browse state there is nothing to post, and not found is
// returned.
int16_t TTdbAccessor::Post() {
    int16_t result = 0;
    switch (FEditState) {
    case esEdit: result = ReplaceWorkRecord(); break;
    case esAppend: result = AppendWorkRecord(); break;
    default: return NotFound();
    }
    // A refused post keeps the edit or append (and its edit lock) for another try.
    if (result < 0) return result;
    // Only a successful post ends the edit or append. The current buffer is marked stale so that
    // it is read again from the table.
    ClearWorkRecord();
    FRecBufFresh = false;
    return 0;
}

// Always returns 0, and also runs in browse state, where it only clears the work record. An edit
// gives back its edit lock. An append releases its reserved id and returns to the position saved
// by Append.
int16_t TTdbAccessor::Cancel() {
    TTdbBaseTable* table = StoredTable();
    if (FEditState == esEdit && table) {
        table->EndEdit(FWorkRecordNo);
    } else if (FEditState == esAppend) {
        if (table && FRelation->HasRecordId() && FWorkRecordId > 0) table->CancelAutoNum(FWorkRecordId);
        FWorkRecordId = 0;
        FRecordNo = FSavedRecordNo;
        FSequenceNo = -1;
        FRecBufFresh = false;
    }
    ClearWorkRecord();
    return 0;
}

// Deletes the current record under an upgraded lock, after cancelling any open edit or append. The
// stored record is read into the work buffer because the table's DeleteRecord takes the record's
// contents.
int16_t TTdbAccessor::DeleteRecord() {
    TTdbBaseTable* table = StoredTable();
    if (!table) return Fail(kTdbErrNoWriteRight, {FRelation->StdName()});
    Cancel();
    if (const int16_t result = FRelation->WaitUpgrade(); result < 0) return result;
    int16_t result = 0;
    const int32_t deleted = FRecordNo;
    if (FRecordDeleted || deleted < 1 || !HasRecord(deleted)) {
        result = NotFound();
    } else {
        result = FRelation->ReadRecord(deleted, FWorkRecBuf.data());
        // The table tells every accessor, this one too, which moves on.
        if (result == 0) result = table->DeleteRecord(FWorkRecBuf.data(), deleted);
        // On failure the accessor is put back on the record it tried to delete.
        if (result < 0) FRecordNo = deleted;
    }
    FRelation->EndUpgrade();
    return result;
}

// With RecordNo 0 it posts the work record as a new record. Otherwise it writes the record at
// RecordPtr over the stored record RecordNo, using that record's stored version as the old image.
// Staged long values are dropped either way.
int16_t TTdbAccessor::WriteTo(int32_t RecordNo) {
    if (RecordNo == 0) {
        const int16_t result = AppendWorkRecord();
        FPendingBlobs.clear();
        return result;
    }
    TTdbBaseTable* table = StoredTable();
    if (!table) return Fail(kTdbErrNoWriteRight, {FRelation->StdName()});
    if (RecordNo < 1 || !HasRecord(RecordNo)) return NotFound();
    const uint8_t* current = RecordPtr();
    // A null record pointer is reported with the negated code of the services' last error.
    if (!current) return static_cast<int16_t>(-Services()->LastErrorCode());
    std::vector<uint8_t> record(current, current + FCurrentRecBuf.size());
    std::vector<uint8_t> stored(FCurrentRecBuf.size());
    if (const int16_t result = FRelation->ReadRecord(RecordNo, stored.data()); result < 0) return result;
    if (const int16_t result = FRelation->WaitUpgrade(); result < 0) return result;
    const int16_t result = table->ReplaceRecord(record.data(), stored.data(), FPendingBlobs, RecordNo);
    FRelation->EndUpgrade();
    FPendingBlobs.clear();
    return result;
}

// The calculations for the relation are built on first use and then kept for later calls.
TTdbColumnCalculations& TTdbAccessor::Calculations() {
    if (!FCalculations) FCalculations = std::make_unique<TTdbColumnCalculations>(*FRelation);
    return *FCalculations;
}
