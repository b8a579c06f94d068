/*
 * Implements TDataSet's state changes, record window and events on top of the hooks a concrete
 * dataset supplies. Open allocates the buffers, and SetBufferCount sizes the window to the largest
 * data link's wish and fills it. Navigation, Resync and the edit operations move records through
 * the window with GetNextRecord and GetPriorRecord, which fetch into the scratch buffer and rotate
 * it into place. Every change reaches the data sources through DataEvent, which DisableControls
 * holds back, and the hooks that change data run inside CheckOperation so that an error event can
 * retry or abort them.
 */
#include "platform/dataset/DataSet.h"

#include "platform/dataset/DataSource.h"
#include "platform/dataset/DatabaseError.h"
#include "platform/dataset/FieldClasses.h"

#include <algorithm>

using namespace dataset_messages;

TDataSet::TDataSet() = default;

TDataSet::~TDataSet() {
    // A concrete dataset closes itself in its own destructor (its hooks are gone
    // by now); here the data sources let go and tell their controls.
    for (TDataSource* source : std::vector<TDataSource*>(FDataSources)) {
        // Each source is detached before it is told, so its controls find no dataset when they
        // handle deUpdateState.
        source->FDataSet = nullptr;
        source->DataEvent(deUpdateState, 0, nullptr);
    }
}

void TDataSet::CloseForDestruction() noexcept {
    // No event runs while the dataset goes away: an abort has nothing left to save.
    FDestroying = true;
    try {
        Close();
    } catch (...) {
        // The dataset is gone either way.
    }
}

// Opening and closing.

void TDataSet::Open() {
    if (Active())
        return;
    RunEvent(BeforeOpen);
    FState = dsOpening;  // the controls hear of the dataset once it is open
    try {
        InternalOpen();
        FBOF = true;
        FEOF = true;
        // UpdateBufferCount needs one buffer in place first. Because FBufferCount is 0, it then
        // grows the list to the wanted count plus one and, since the state is dsOpening, fills the
        // window without telling the controls.
        FBuffers.assign(1, nullptr);
        FBuffers[0] = AllocRecordBuffer();
        FBufferCount = 0;
        ClearBuffers();
        UpdateBufferCount();
    } catch (...) {
        // A failed open frees whatever exists (FreeBuffers skips the nullptr left by a throwing
        // AllocRecordBuffer) and sets dsInactive directly, so the controls get no event.
        FreeBuffers();
        if (IsCursorOpen())
            InternalClose();
        DestroyFields();
        FState = dsInactive;
        throw;
    }
    SetState(dsBrowse);
    RunEvent(AfterOpen);
    if (!IsEmpty())
        RunEvent(AfterScroll);
}

void TDataSet::Close() {
    if (!Active())
        return;
    if (!FDestroying)
        RunEvent(BeforeClose);
    // An edit still open ends here without being stored; the cursor is told,
    // so that it lets go of the record.
    if (FState == dsEdit || FState == dsInsert) {
        UpdateCursorPos();
        InternalCancel();
    }
    SetState(dsInactive);
    FreeBuffers();
    InternalClose();
    DestroyFields();
    DataEvent(deFieldListChange);
    if (!FDestroying)
        RunEvent(AfterClose);
}

void TDataSet::CheckActive() const {
    if (!Active())
        DatabaseError(kDataSetClosed);
}

void TDataSet::CheckInactive() const {
    if (Active())
        DatabaseError(kDataSetOpen);
}

void TDataSet::CheckCanModify() const {
    if (!CanModify())
        DatabaseError(kDataSetReadOnly);
}

void TDataSet::SetState(TDataSetState value) {
    if (FState == value)
        return;
    FState = value;
    FModified = false;
    DataEvent(deUpdateState);
}

// Fields.

std::unique_ptr<TField> TDataSet::CreateField(const TFieldDef& def) {
    return CreateDefaultField(def);
}

void TDataSet::CreateFields() {
    FFields.clear();
    for (int i = 0; i < FFieldDefs.Count(); ++i) {
        std::unique_ptr<TField> field = CreateField(FFieldDefs[i]);
        field->Bind(this, FFieldDefs[i], i);
        FFields.push_back(std::move(field));
    }
}

TField* TDataSet::FindField(const std::u16string& name) const {
    for (const auto& field : FFields)
        if (SameFieldName(field->FieldName(), name))
            return field.get();
    return nullptr;
}

TField& TDataSet::FieldByName(const std::u16string& name) const {
    TField* field = FindField(name);
    if (!field)
        DatabaseErrorFmt(kFieldNotFound, name);
    return *field;
}

TRecordBuffer TDataSet::GetActiveRecordBuffer() {
    switch (FState) {
    case dsBrowse:
    case dsBlockRead: return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert: return ActiveBuffer();
    case dsFilter: return FFilterBuffer;
    default: return nullptr;
    }
}

void TDataSet::SetFiltered(bool value) {
    if (FFiltered == value)
        return;
    // A pending edit is posted or cancelled first, then First rebuilds the window under the new
    // setting; a closed dataset only stores the value.
    if (Active()) {
        CheckBrowseMode();
        FFiltered = value;
        First();
    } else {
        FFiltered = value;
    }
}

bool TDataSet::RecordPassesFilter(TRecordBuffer buffer) {
    if (!HasFilterEvent())
        return true;
    bool accept = true;
    WithRecordBuffer(buffer, [&] { OnFilterRecord(*this, accept); });
    return accept;
}

void TDataSet::WithRecordBuffer(TRecordBuffer buffer, const std::function<void()>& action) {
    const TDataSetState savedState = FState;
    const TRecordBuffer savedBuffer = FFilterBuffer;
    const bool savedModified = FModified;
    // The state is set directly, not through SetState, so no deUpdateState goes out and FModified
    // is kept. All three values are restored on success or on an exception, which also lets calls
    // nest.
    FState = dsFilter;
    FFilterBuffer = buffer;
    auto restore = [&] {
        FState = savedState;
        FFilterBuffer = savedBuffer;
        FModified = savedModified;
    };
    try {
        action();
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
    // An empty bookmark sorts first and equals another empty one: (empty, x) gives -1 and (x,
    // empty) gives 1. Two non-empty bookmarks use TBookmark's own < and ==.
    if (a.empty() || b.empty())
        return a.empty() ? (b.empty() ? 0 : -1) : 1;
    return a < b ? -1 : (a == b ? 0 : 1);
}

// Events to the controls.

void TDataSet::DataEvent(TDataEvent event, int info, TField* field) {
    // This is set before the disabled check, so field changes made while controls are disabled
    // still steer CheckBrowseMode's choice between post and cancel.
    if (event == deFieldChange && field && (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc))
        FModified = true;
    // Pending edits must reach the fields even while the controls are disabled.
    const bool alwaysSent = event == deUpdateRecord || event == deCheckBrowseMode;
    if (FDisableCount > 0 && !alwaysSent) {
        if (event == deUpdateState)
            FStateChangedWhileDisabled = true;
        return;
    }
    for (TDataSource* source : std::vector<TDataSource*>(FDataSources))
        source->DataEvent(event, info, field);
}

void TDataSet::EnableControls() {
    // Calls nest: after two DisableControls, the first EnableControls only lowers the count. A
    // call at 0 does nothing. The last call replays one deUpdateState if any was held, then sends
    // deDataSetChange.
    if (FDisableCount == 0 || --FDisableCount > 0)
        return;
    if (FStateChangedWhileDisabled) {
        FStateChangedWhileDisabled = false;
        DataEvent(deUpdateState);
    }
    DataEvent(deDataSetChange);
}

void TDataSet::AddDataSource(TDataSource* source) {
    FDataSources.push_back(source);
    UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* source) {
    FDataSources.erase(std::remove(FDataSources.begin(), FDataSources.end(), source), FDataSources.end());
    UpdateBufferCount();
}

// The buffer ring.

void TDataSet::UpdateBufferCount() {
    if (!IsCursorOpen() || FBuffers.empty())
        return;
    // The window is as large as the largest link's BufferCount, at least 1, and it is measured
    // again whenever a source joins or leaves.
    int wanted = 1;
    for (TDataSource* source : FDataSources)
        for (TDataLink* link : source->FDataLinks)
            wanted = std::max(wanted, link->BufferCount());
    SetBufferCount(wanted);
}

void TDataSet::SetBufferCount(int value) {
    if (value == FBufferCount)
        return;
    if (value < FBufferCount && FRecordCount > 0) {
        // Keep the active record inside the smaller window: drop records from
        // the front while it would fall off the end.
        const int drop = std::max(0, FActiveRecord - (value - 1));
        // E.g. a full window of 8 shrunk to 3 with the active record at 5: drop is 3, buffers 0 to
        // 2 rotate to the back, the active index becomes 2 and the count 5. Trimming then frees
        // the back buffers and caps the count at 3, leaving old records 3 to 5 with the active one
        // last. A cursor index outside the new window becomes -1.
        for (int i = 0; i < drop; ++i)
            MoveBuffer(0, static_cast<int>(FBuffers.size()) - 1);
        FActiveRecord -= drop;
        if (FCurrentRecord >= 0)
            FCurrentRecord -= drop;
        FRecordCount -= drop;
        if (FCurrentRecord < 0 || FCurrentRecord >= std::min(FRecordCount, value))
            FCurrentRecord = -1;
    }
    while (static_cast<int>(FBuffers.size()) > value + 1) {
        FreeRecordBuffer(FBuffers.back());
        FBuffers.pop_back();
    }
    while (static_cast<int>(FBuffers.size()) < value + 1)
        FBuffers.push_back(AllocRecordBuffer());
    FBufferCount = value;
    if (FRecordCount > FBufferCount)
        FRecordCount = FBufferCount;
    // A window that holds records, or one being opened, is topped up forward first, then backward
    // if the end came first.
    if (FState == dsOpening || FRecordCount > 0) {
        GetNextRecords();
        if (FRecordCount < FBufferCount && FRecordCount > 0)
            GetPriorRecords();
    }
    if (FState != dsOpening)
        DataEvent(deDataSetChange);
}

void TDataSet::FreeBuffers() {
    for (TRecordBuffer buffer : FBuffers)
        if (buffer)
            FreeRecordBuffer(buffer);
    FBuffers.clear();
    FBufferCount = 0;
    FRecordCount = 0;
    FActiveRecord = 0;
    FCurrentRecord = -1;
    FBOF = FEOF = true;
}

void TDataSet::ClearBuffers() {
    FRecordCount = 0;
    FActiveRecord = 0;
    FCurrentRecord = -1;
    FBOF = true;
    FEOF = true;
}

void TDataSet::ActivateBuffers() {
    FRecordCount = 1;
    FActiveRecord = 0;
    FCurrentRecord = 0;
    FBOF = false;
    FEOF = false;
}

void TDataSet::MoveBuffer(int from, int to) {
    if (from == to)
        return;
    // Rotates the buffers between the two indexes: MoveBuffer(0, 3) on [a, b, c, d] gives [b, c,
    // d, a].
    TRecordBuffer buffer = FBuffers[static_cast<size_t>(from)];
    FBuffers.erase(FBuffers.begin() + from);
    FBuffers.insert(FBuffers.begin() + to, buffer);
}

void TDataSet::SetCurrentRecord(int index) {
    if (FCurrentRecord == index)
        return;
    TRecordBuffer buffer = FBuffers[static_cast<size_t>(index)];
    switch (GetBookmarkFlag(buffer)) {
    case bfCurrent:
    case bfInserted: InternalSetToRecord(buffer); break;
    case bfBOF: InternalFirst(); break;
    case bfEOF: InternalLast(); break;
    }
    FCurrentRecord = index;
}

void TDataSet::UpdateCursorPos() {
    if (FRecordCount > 0)
        SetCurrentRecord(FActiveRecord);
}

bool TDataSet::GetNextRecord() {
    if (FRecordCount > 0)
        SetCurrentRecord(FRecordCount - 1);
    // Fetches into the scratch buffer. In a full window, MoveBuffer(0, FRecordCount) slides the
    // window, turning [r0, r1, r2, s] into [r1, r2, s, r0]: the new record is last and the oldest
    // buffer becomes the scratch. A failed fetch leaves the cursor position unknown.
    const bool ok = GetRecord(FBuffers[static_cast<size_t>(FRecordCount)], gmNext, true) == grOK;
    if (ok) {
        if (FRecordCount == 0)
            ActivateBuffers();
        else if (FRecordCount < FBufferCount)
            ++FRecordCount;
        else
            MoveBuffer(0, FRecordCount);
        FCurrentRecord = FRecordCount - 1;
    } else {
        CursorPosChanged();
    }
    return ok;
}

bool TDataSet::GetPriorRecord() {
    if (FRecordCount > 0)
        SetCurrentRecord(0);
    // The new record goes to the front. While there is room, the active index rises so it keeps
    // pointing at the same record; in a full window the last record falls to the scratch place and
    // the caller sets FActiveRecord.
    const bool ok = GetRecord(FBuffers[static_cast<size_t>(FRecordCount)], gmPrior, true) == grOK;
    if (ok) {
        if (FRecordCount == 0) {
            ActivateBuffers();
        } else {
            MoveBuffer(FRecordCount, 0);
            if (FRecordCount < FBufferCount) {
                ++FRecordCount;
                ++FActiveRecord;
            }
        }
        FCurrentRecord = 0;
    } else {
        CursorPosChanged();
    }
    return ok;
}

int TDataSet::GetNextRecords() {
    int count = 0;
    while (FRecordCount < FBufferCount && GetNextRecord())
        ++count;
    return count;
}

int TDataSet::GetPriorRecords() {
    int count = 0;
    while (FRecordCount < FBufferCount && GetPriorRecord())
        ++count;
    return count;
}

void TDataSet::Resync(unsigned mode) {
    TRecordBuffer scratch = FBuffers[static_cast<size_t>(FRecordCount)];
    // rmExact demands the record the cursor was put on. Otherwise the current, next or prior
    // record will do, and if there is none the window is left empty.
    if (mode & rmExact) {
        CursorPosChanged();
        if (GetRecord(scratch, gmCurrent, true) != grOK)
            DatabaseError(kRecordNotFound);
    } else if (GetRecord(scratch, gmCurrent, false) != grOK && GetRecord(scratch, gmNext, false) != grOK &&
               GetRecord(scratch, gmPrior, false) != grOK) {
        ClearBuffers();
        DataEvent(deDataSetChange);
        return;
    }
    // This is how many records to keep before the found one: with rmCenter and 10 buffers, (10 -
    // 1) / 2 = 4; otherwise the active row keeps its place.
    int before = (mode & rmCenter) ? (FBufferCount - 1) / 2 : std::min(FActiveRecord, FBufferCount - 1);
    // The found record becomes a window of one in buffer 0. Prior fetches push it down while
    // raising FActiveRecord, then the rest of the window fills. The controls hear deDataSetChange
    // even if a fetch throws.
    MoveBuffer(FRecordCount, 0);
    ActivateBuffers();
    try {
        while (before > 0 && GetPriorRecord())
            --before;
        GetNextRecords();
        GetPriorRecords();
    } catch (...) {
        DataEvent(deDataSetChange);
        throw;
    }
    DataEvent(deDataSetChange);
}

// Navigation.

void TDataSet::First() {
    CheckBrowseMode();
    RunEvent(BeforeScroll);
    // FBOF is forced true afterwards, also on an exception, because the first fetch clears it in
    // ActivateBuffers.
    ClearBuffers();
    try {
        InternalFirst();
        GetNextRecords();
    } catch (...) {
        FBOF = true;
        DataEvent(deDataSetChange);
        throw;
    }
    FBOF = true;
    DataEvent(deDataSetChange);
    RunEvent(AfterScroll);
}

void TDataSet::Last() {
    CheckBrowseMode();
    RunEvent(BeforeScroll);
    // Filled backward from the end, the last record stays active in the bottom buffer; FEOF is
    // forced true for the same reason as FBOF in First.
    ClearBuffers();
    try {
        InternalLast();
        GetPriorRecords();
    } catch (...) {
        FEOF = true;
        DataEvent(deDataSetChange);
        throw;
    }
    FEOF = true;
    DataEvent(deDataSetChange);
    RunEvent(AfterScroll);
}

int TDataSet::MoveBy(int distance) {
    CheckBrowseMode();
    int moved = 0;
    RunEvent(BeforeScroll);
    // At the end in the requested direction, or for a distance of 0, nothing moves and AfterScroll
    // does not run; BeforeScroll still runs.
    if ((distance > 0 && !FEOF) || (distance < 0 && !FBOF)) {
        FBOF = false;
        FEOF = false;
        const int oldRecordCount = FRecordCount;
        int scrolled = 0;
        auto notify = [&] {
            if (FRecordCount != oldRecordCount)
                DataEvent(deDataSetChange);
            else
                DataEvent(deDataSetScroll, scrolled);
        };
        try {
            for (; distance > 0; --distance, ++moved) {
                if (FActiveRecord < FRecordCount - 1) {
                    ++FActiveRecord;
                } else {
                    // A fetch into a full window slides it one row, which the controls hear as a
                    // scroll. E.g. a full window with the active record last and MoveBy(2) sends
                    // deDataSetScroll with -2; a window that grew instead gets deDataSetChange.
                    const int shift = FRecordCount < FBufferCount ? 0 : 1;
                    // Stops at the end with the steps taken so far: MoveBy(5) with two records
                    // left after the active one sets FEOF and returns 2.
                    if (!GetNextRecord()) {
                        FEOF = true;
                        break;
                    }
                    scrolled -= shift;
                    FActiveRecord = FRecordCount - 1;
                }
            }
            for (; distance < 0; ++distance, --moved) {
                if (FActiveRecord > 0) {
                    --FActiveRecord;
                } else {
                    const int shift = FRecordCount < FBufferCount ? 0 : 1;
                    if (!GetPriorRecord()) {
                        FBOF = true;
                        break;
                    }
                    scrolled += shift;
                    FActiveRecord = 0;
                }
            }
        } catch (...) {
            notify();
            throw;
        }
        notify();
        RunEvent(AfterScroll);
    }
    return moved;
}

TBookmark TDataSet::GetBookmark() const {
    TBookmark bookmark;
    // Empty when the dataset is inactive or empty, or when the active buffer is not a fetched
    // record, such as one being inserted.
    if (Active() && !IsEmpty() && GetBookmarkFlag(ActiveBuffer()) == bfCurrent)
        GetBookmarkData(ActiveBuffer(), bookmark);
    return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
    if (bookmark.empty())
        return;
    CheckBrowseMode();
    RunEvent(BeforeScroll);
    InternalGotoBookmark(bookmark);
    // Raises kRecordNotFound if the record is gone; otherwise it centres the record in the window.
    Resync(rmExact | rmCenter);
    RunEvent(AfterScroll);
}

void TDataSet::Refresh() {
    CheckBrowseMode();
    // Resync(0) then rebuilds the window around the cursor, also when InternalRefresh fails.
    UpdateCursorPos();
    try {
        InternalRefresh();
    } catch (...) {
        Resync(0);
        throw;
    }
    Resync(0);
}

// Editing.

void TDataSet::CheckOperation(void (TDataSet::*operation)(), const TErrorEvent& errorEvent) {
    for (;;) {
        try {
            // Each attempt repositions the cursor first. Only EDatabaseError reaches the error
            // event: with no handler or with daFail it is raised again, daAbort calls Abort(), and
            // any other action runs the hook again.
            UpdateCursorPos();
            (this->*operation)();
            return;
        } catch (EDatabaseError& error) {
            TDataAction action = daFail;
            if (errorEvent)
                errorEvent(*this, error, action);
            if (action == daFail)
                throw;
            if (action == daAbort)
                Abort();
        }
    }
}

void TDataSet::CheckBrowseMode() {
    CheckActive();
    // deCheckBrowseMode goes out even while controls are disabled. After pending edits are
    // written, an edit with no field change is cancelled rather than posted.
    DataEvent(deCheckBrowseMode);
    switch (FState) {
    case dsEdit:
    case dsInsert:
        UpdateRecord();
        if (FModified)
            Post();
        else
            Cancel();
        break;
    case dsSetKey: Post(); break;
    default: break;
    }
}

void TDataSet::UpdateRecord() {
    if (FState != dsEdit && FState != dsInsert && FState != dsSetKey)
        DatabaseError(kNotEditing);
    DataEvent(deUpdateRecord);
}

void TDataSet::Edit() {
    if (FState == dsEdit || FState == dsInsert)
        return;
    if (IsEmpty()) {
        Insert();
        return;
    }
    CheckBrowseMode();
    CheckCanModify();
    RunEvent(BeforeEdit);
    // The state changes only after InternalEdit succeeds, so a failure leaves the dataset in
    // browse mode.
    CheckOperation(&TDataSet::InternalEdit, OnEditError);
    SetState(dsEdit);
    DataEvent(deRecordChange);
    RunEvent(AfterEdit);
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
    InternalInitRecord(buffer);
    SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::BeginInsertAppend() {
    CheckBrowseMode();
    CheckCanModify();
    RunEvent(BeforeInsert);
    RunEvent(BeforeScroll);
}

void TDataSet::EndInsertAppend() {
    SetState(dsInsert);
    try {
        RunEvent(OnNewRecord);
    } catch (...) {
        // The new record is given up as a whole: the cursor ends its insert too.
        UpdateCursorPos();
        InternalCancel();
        SetState(dsBrowse);
        Resync(0);
        throw;
    }
    // FModified is cleared again after OnNewRecord so that values set there alone do not count,
    // and CheckBrowseMode cancels such a record.
    FModified = false;
    DataEvent(deDataSetChange);
    RunEvent(AfterInsert);
    RunEvent(AfterScroll);
}

void TDataSet::Insert() {
    BeginInsertAppend();
    const TBookmark oldCurrent = GetBookmark();
    const bool wasEmpty = IsEmpty();
    // The scratch buffer takes the active position, pushing the records from there down by one: a
    // full window [a, b, c] with b active gives [a, new, b], with c in the scratch place and the
    // count still 3.
    MoveBuffer(FRecordCount, FActiveRecord);
    TRecordBuffer buffer = ActiveBuffer();
    InitRecord(buffer);
    // The new buffer remembers the record it was inserted before.
    if (wasEmpty)
        SetBookmarkFlag(buffer, bfBOF);
    else
        SetBookmarkData(buffer, oldCurrent);
    if (FRecordCount < FBufferCount)
        ++FRecordCount;
    CursorPosChanged();
    try {
        InternalInsert();
    } catch (...) {
        Resync(0);
        throw;
    }
    EndInsertAppend();
}

void TDataSet::Append() {
    BeginInsertAppend();
    ClearBuffers();
    // The new record stands alone in buffer 0, flagged bfEOF. GetPriorRecords then fills the
    // records before it, pushing it to the bottom with FActiveRecord following it. FEOF stays true
    // from ClearBuffers.
    TRecordBuffer buffer = FBuffers[0];
    InitRecord(buffer);
    SetBookmarkFlag(buffer, bfEOF);
    FRecordCount = 1;
    FBOF = false;
    try {
        GetPriorRecords();
        InternalInsert();
    } catch (...) {
        Resync(0);
        throw;
    }
    EndInsertAppend();
}

void TDataSet::Post() {
    UpdateRecord();
    if (FState != dsEdit && FState != dsInsert)
        return;
    DataEvent(deCheckBrowseMode);
    RunEvent(BeforePost);
    // A failure that is not retried leaves the dataset in its edit state with its changes in
    // place.
    CheckOperation(&TDataSet::InternalPost, OnPostError);
    SetState(dsBrowse);
    Resync(0);
    RunEvent(AfterPost);
}

void TDataSet::Cancel() {
    if (FState != dsEdit && FState != dsInsert)
        return;
    DataEvent(deCheckBrowseMode);
    RunEvent(BeforeCancel);
    UpdateCursorPos();
    InternalCancel();
    SetState(dsBrowse);
    Resync(0);
    RunEvent(AfterCancel);
}

void TDataSet::Delete() {
    CheckActive();
    if (FState == dsInsert || FState == dsSetKey) {
        Cancel();
        return;
    }
    if (IsEmpty())
        DatabaseError(kDataSetEmpty);
    DataEvent(deCheckBrowseMode);
    RunEvent(BeforeDelete);
    RunEvent(BeforeScroll);
    CheckOperation(&TDataSet::InternalDelete, OnDeleteError);
    SetState(dsBrowse);
    Resync(0);
    RunEvent(AfterDelete);
    RunEvent(AfterScroll);
}
