/*
 * Connects one dataset to many data-aware links and relays the dataset's events to them. The
 * dataset calls DataEvent on each source; the source passes the event to every registered link and
 * to its own handlers. A deUpdateState event always goes through, while the other events reach
 * links only while the source is enabled. A link registers through SetDataSource, and each
 * registration change makes the dataset recount its buffers. Each link tracks where its own window
 * of BufferCount records starts among the dataset's buffers, in FFirstRecord, and moves it on
 * scroll and change events.
 */
#include "platform/dataset/DataSource.h"

#include "platform/dataset/DataSet.h"

#include <algorithm>

// TDataSource.

TDataSource::~TDataSource() {
    // Iterates over a copy because each SetDataSource(nullptr) erases that link from FDataLinks
    // while the loop runs.
    for (TDataLink* link : std::vector<TDataLink*>(FDataLinks))
        link->SetDataSource(nullptr);
    SetDataSet(nullptr);
}

// The old dataset is unregistered before the new one is registered, so a source is never on two
// datasets' lists. The closing deUpdateState lets each link check whether it is still active.
void TDataSource::SetDataSet(TDataSet* dataSet) {
    if (dataSet == FDataSet)
        return;
    if (FDataSet)
        FDataSet->RemoveDataSource(this);
    FDataSet = dataSet;
    if (FDataSet)
        FDataSet->AddDataSource(this);
    DataEvent(deUpdateState, 0, nullptr);
}

void TDataSource::SetEnabled(bool value) {
    if (FEnabled == value)
        return;
    FEnabled = value;
    DataEvent(deUpdateState, 0, nullptr);
}

// A disabled or unattached source reports dsInactive, so its links go inactive when they next
// handle deUpdateState.
TDataSetState TDataSource::State() const {
    return FDataSet && FEnabled ? FDataSet->State() : dsInactive;
}

void TDataSource::Edit() {
    if (AutoEdit && State() == dsBrowse)
        FDataSet->Edit();
}

// State changes pass even while the source is disabled, so links can see themselves turn inactive.
// Other events are dropped when disabled. OnUpdateData runs before the links write their pending
// edits, and OnDataChange runs after them. OnDataChange receives the field only for deFieldChange.
void TDataSource::DataEvent(TDataEvent event, int info, TField* field) {
    if (event == deUpdateState) {
        NotifyLinks(event, info, field);
        if (OnStateChange)
            OnStateChange(*this);
        return;
    }
    if (!FEnabled)
        return;
    if (event == deUpdateRecord && OnUpdateData)
        OnUpdateData(*this);
    NotifyLinks(event, info, field);
    if ((event == deFieldChange || event == deRecordChange || event == deDataSetChange ||
         event == deDataSetScroll || event == deLayoutChange) && OnDataChange)
        OnDataChange(*this, event == deFieldChange ? field : nullptr);
}

// A copy again, because a link's handler may attach or detach links during the loop.
void TDataSource::NotifyLinks(TDataEvent event, int info, TField* field) {
    for (TDataLink* link : std::vector<TDataLink*>(FDataLinks))
        link->DataEvent(event, info, field);
}

// TDataLink.

TDataLink::~TDataLink() {
    // Unregisters itself so the source no longer calls a destroyed link, and lets the dataset
    // shrink its buffers if this link asked for the most.
    if (FDataSource) {
        auto& links = FDataSource->FDataLinks;
        links.erase(std::remove(links.begin(), links.end(), this), links.end());
        if (TDataSet* dataSet = FDataSource->DataSet())
            dataSet->UpdateBufferCount();
    }
}

void TDataLink::SetDataSource(TDataSource* source) {
    if (source == FDataSource)
        return;
    if (FDataSource) {
        auto& links = FDataSource->FDataLinks;
        links.erase(std::remove(links.begin(), links.end(), this), links.end());
        if (TDataSet* dataSet = FDataSource->DataSet())
            dataSet->UpdateBufferCount();
    }
    FDataSource = source;
    if (FDataSource) {
        FDataSource->FDataLinks.push_back(this);
        if (TDataSet* dataSet = FDataSource->DataSet())
            dataSet->UpdateBufferCount();
    }
    UpdateState();
}

TDataSet* TDataLink::DataSet() const {
    return FDataSource ? FDataSource->DataSet() : nullptr;
}

void TDataLink::SetReadOnly(bool value) {
    if (FReadOnly == value)
        return;
    FReadOnly = value;
    UpdateState();
}

void TDataLink::SetBufferCount(int value) {
    value = std::max(1, value);
    if (FBufferCount == value)
        return;
    FBufferCount = value;
    if (FActive) {
        // The dataset grows or shrinks its window first; it then reports the
        // change, which puts this link's window around the active record.
        UpdateRange();
        DataSet()->UpdateBufferCount();
        UpdateRange();
    }
}

// In dsSetKey the link sees only the key buffer, so the active record is 0 and RecordCount is 1.
int TDataLink::ActiveRecord() const {
    if (!FActive || FDataSource->State() == dsSetKey)
        return 0;
    return DataSet()->FActiveRecord - FFirstRecord;
}

void TDataLink::SetActiveRecord(int value) {
    if (FActive && FDataSource->State() != dsSetKey)
        DataSet()->FActiveRecord = value + FFirstRecord;
}

// Example: 10 records in the buffers, FFirstRecord 7, BufferCount 5 gives clamp(3, 0, 5) = 3
// records in the window.
int TDataLink::RecordCount() const {
    if (!FActive)
        return 0;
    if (FDataSource->State() == dsSetKey)
        return 1;
    return std::clamp(DataSet()->FRecordCount - FFirstRecord, 0, FBufferCount);
}

// Returns FEditing, which changes only when the dataset's new state reaches this link as
// deUpdateState.
bool TDataLink::Edit() {
    if (!FReadOnly && FDataSource)
        FDataSource->Edit();
    return FEditing;
}

// While FUpdating is set, the field changes caused by the control's own write do not call
// RecordChanged back into it. The flag is cleared on both paths, and the exception is rethrown.
void TDataLink::UpdateRecord() {
    FUpdating = true;
    try {
        UpdateData();
    } catch (...) {
        FUpdating = false;
        throw;
    }
    FUpdating = false;
}

// Moves the window as little as possible so it holds the active record and, where possible, stays
// full. Example: active 8, BufferCount 5, 10 records gives low 4 and high min(8, 5) = 5, so an
// FFirstRecord of 0 becomes 4 and an FFirstRecord of 7 becomes 5.
void TDataLink::UpdateRange() {
    TDataSet* dataSet = DataSet();
    const int active = dataSet->FActiveRecord;
    const int low = std::max(0, active - FBufferCount + 1);
    const int high = std::min(active, std::max(0, dataSet->FRecordCount - FBufferCount));
    FFirstRecord = std::clamp(FFirstRecord, low, std::max(low, high));
}

// A newly active link starts its window at buffer 0 before clamping. ActiveChanged fires before
// EditingChanged. Editing needs an active link, an edit state and no read-only flag.
void TDataLink::UpdateState() {
    const bool active = FDataSource && FDataSource->State() != dsInactive;
    if (active != FActive) {
        FActive = active;
        FFirstRecord = 0;
        if (active)
            UpdateRange();
        ActiveChanged();
    }
    const bool editing = FActive && IsEditState(FDataSource->State()) && !FReadOnly;
    if (editing != FEditing) {
        FEditing = editing;
        EditingChanged();
    }
}

// Only deUpdateState is handled while the link is inactive.
void TDataLink::DataEvent(TDataEvent event, int info, TField* field) {
    if (event == deUpdateState) {
        UpdateState();
        return;
    }
    if (!FActive)
        return;
    switch (event) {
    case deFieldChange:
    case deRecordChange:
        if (!FUpdating)
            RecordChanged(field);
        break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange: {
        int distance = 0;
        if (FDataSource->State() != dsSetKey) {
            // The buffers moved by info places; the link's window follows
            // them, then moves just enough to keep the active record inside.
            const int active = DataSet()->FActiveRecord;
            // Example: FFirstRecord 2, info -1, BufferCount 5, active 6 gives first 1 and last 5.
            // The active record lies past last, so distance is 1, FFirstRecord becomes 2, and
            // DataSetScrolled gets 1.
            const int first = FFirstRecord + info;
            const int last = first + FBufferCount - 1;
            if (active > last)
                distance = active - last;
            else if (active < first)
                distance = active - first;
            FFirstRecord = first + distance;
            if (event == deDataSetChange)
                UpdateRange();
        }
        if (event == deDataSetChange)
            DataSetChanged();
        else if (event == deDataSetScroll)
            DataSetScrolled(distance);
        else
            LayoutChanged();
        break;
    }
    case deUpdateRecord: UpdateRecord(); break;
    case deCheckBrowseMode: CheckBrowseMode(); break;
    default: break;
    }
}
