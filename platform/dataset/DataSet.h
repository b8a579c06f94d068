// TDataSet: the dataset framework's base class. It owns the state machine
// (inactive, browse, edit, insert, ...), the ring of record buffers that the
// data links look at, the field objects, and the before/after events; a
// concrete dataset supplies the hook operations (open, close, fetch a record
// into a buffer, go to first/last/bookmark, post, cancel, delete, field data).
//
// The buffer ring: FBufferCount buffers hold the window of records the
// largest data link wants to see (FRecordCount of them are filled); one more
// buffer at index FRecordCount is the scratch buffer every fetch reads into.
// FActiveRecord is the index of the active record in the window;
// FCurrentRecord is the index of the buffer whose record the cursor stands
// on, -1 when unknown. Nothing reads more records than the window holds.
//
// One thread uses a dataset. Events are std::function members; an event that
// calls Abort() stops the operation before anything changed, silently.
#pragma once

#include "platform/dataset/DataSetTypes.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/FieldDefs.h"
#include "platform/dataset/Stream.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class EDatabaseError;
class TDataSource;
class TDataLink;

class TDataSet {
public:
    using TNotifyEvent = std::function<void(TDataSet&)>;
    using TErrorEvent = std::function<void(TDataSet&, EDatabaseError&, TDataAction&)>;
    using TFilterRecordEvent = std::function<void(TDataSet&, bool& accept)>;

    TDataSet();
    virtual ~TDataSet();
    TDataSet(const TDataSet&) = delete;
    TDataSet& operator=(const TDataSet&) = delete;

    std::u16string Name;

    // Opening and closing.
    void Open();
    void Close();
    bool Active() const { return FState != dsInactive; }
    void SetActive(bool value) { value ? Open() : Close(); }
    TDataSetState State() const { return FState; }

    // Navigation.
    void First();
    void Last();
    void Next() { MoveBy(1); }
    void Prior() { MoveBy(-1); }
    // Moves the active record; returns the distance actually moved.
    int MoveBy(int distance);
    bool Bof() const { return FBOF; }
    bool Eof() const { return FEOF; }
    bool IsEmpty() const { return FRecordCount == 0; }
    TBookmark GetBookmark() const;
    void GotoBookmark(const TBookmark& bookmark);
    void Refresh();

    // Editing.
    void Edit();
    void Insert();
    void Append();
    virtual void Post();
    virtual void Cancel();
    void Delete();
    bool Modified() const { return FModified; }
    // Leaves edit or insert mode: posts when something was changed, else cancels.
    void CheckBrowseMode();
    // Asks the controls to write their pending edits into the fields.
    void UpdateRecord();

    // Buffer window.
    void Resync(unsigned mode);
    // Puts the cursor on the active record.
    void UpdateCursorPos();
    // Forgets where the cursor stands; the next use repositions it.
    void CursorPosChanged() { FCurrentRecord = -1; }
    void DisableControls() { ++FDisableCount; }
    void EnableControls();
    bool ControlsDisabled() const { return FDisableCount > 0; }
    int BufferCount() const { return FBufferCount; }
    int ActiveRecord() const { return FActiveRecord; }
    // The filled buffers of the window (0 to the window's record count - 1).
    int WindowRecordCount() const { return FRecordCount; }

    // Fields.
    TFieldDefs& FieldDefs() { return FFieldDefs; }
    int FieldCount() const { return static_cast<int>(FFields.size()); }
    TField& Fields(int index) const { return *FFields.at(static_cast<size_t>(index)); }
    TField* FindField(const std::u16string& name) const;
    TField& FieldByName(const std::u16string& name) const;

    // Filtering by event.
    bool Filtered() const { return FFiltered; }
    virtual void SetFiltered(bool value);
    const std::u16string& Filter() const { return FFilterText; }
    virtual void SetFilterText(const std::u16string& text) { FFilterText = text; }
    TFilterRecordEvent OnFilterRecord;

    // Facts the dataset knows (or not: -1).
    virtual int RecordCount() { return -1; }
    virtual int RecNo() { return -1; }
    virtual void SetRecNo(int) {}
    virtual bool IsSequenced() { return false; }
    virtual bool CanModify() const { return true; }
    virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b);
    virtual bool BookmarkValid(const TBookmark& bookmark) { return !bookmark.empty(); }
    virtual bool GetCurrentRecord(TRecordBuffer) { return false; }

    // Field data of the buffer the state selects (see GetActiveRecordBuffer),
    // in the field class's native layout; false when the value is null. For
    // a memo or blob field the buffer is nullptr and the answer is whether it
    // has content, found without reading the content.
    virtual bool GetFieldData(TField* field, void* buffer) = 0;
    // Stores the native value (nullptr = null) and reports a field change.
    virtual void SetFieldData(TField* field, const void* buffer) = 0;
    virtual std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) = 0;

    // Sends an event to the data sources and their links.
    void DataEvent(TDataEvent event, int info = 0, TField* field = nullptr);

    TNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    TNotifyEvent OnNewRecord;
    TErrorEvent OnPostError, OnDeleteError, OnEditError;

protected:
    // Hooks.
    virtual TRecordBuffer AllocRecordBuffer() = 0;
    virtual void FreeRecordBuffer(TRecordBuffer buffer) = 0;
    virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
    virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
    // Opens the cursor, fills FieldDefs, creates fields (CreateFields) and
    // stands before the first record.
    virtual void InternalOpen() = 0;
    virtual void InternalClose() = 0;
    virtual bool IsCursorOpen() const = 0;
    virtual void InternalFirst() = 0;
    virtual void InternalLast() = 0;
    virtual void InternalGotoBookmark(const TBookmark& bookmark) = 0;
    virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
    virtual void GetBookmarkData(TRecordBuffer buffer, TBookmark& bookmark) const = 0;
    virtual void SetBookmarkData(TRecordBuffer buffer, const TBookmark& bookmark) = 0;
    virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) const = 0;
    virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) = 0;
    virtual void InternalEdit() {}
    virtual void InternalInsert() {}
    virtual void InternalPost() = 0;
    virtual void InternalCancel() {}
    virtual void InternalDelete() = 0;
    virtual void InternalRefresh() {}
    // The field object for a definition; the default is the framework's class.
    virtual std::unique_ptr<TField> CreateField(const TFieldDef& def);

    // The buffer field access works on in the current state: the active
    // record (nullptr in browse mode on an empty dataset), the record under a
    // filter test; other states are the concrete dataset's (nullptr here).
    virtual TRecordBuffer GetActiveRecordBuffer();
    TRecordBuffer ActiveBuffer() const { return FBuffers[static_cast<size_t>(FActiveRecord)]; }
    TRecordBuffer WindowBuffer(int index) const { return FBuffers.at(static_cast<size_t>(index)); }
    // The index of the buffer whose record the cursor stands on, -1 when unknown.
    int CurrentRecord() const { return FCurrentRecord; }
    // Creates a field object for every definition.
    void CreateFields();
    void DestroyFields() { FFields.clear(); }
    void SetState(TDataSetState value);
    void CheckActive() const;
    void CheckInactive() const;
    void CheckCanModify() const;
    // Offers the buffer to OnFilterRecord (state dsFilter); true when accepted
    // or when no filter event is in force.
    bool RecordPassesFilter(TRecordBuffer buffer);
    bool HasFilterEvent() const { return FFiltered && OnFilterRecord != nullptr; }
    // Runs the action with field access going to the buffer (state dsFilter,
    // which the controls do not hear of).
    void WithRecordBuffer(TRecordBuffer buffer, const std::function<void()>& action);
    void ClearBuffers();
    // What a concrete dataset's destructor calls: closes without events and
    // without throwing.
    void CloseForDestruction() noexcept;
    void DoBeforeScroll() { RunEvent(BeforeScroll); }
    void DoAfterScroll() { RunEvent(AfterScroll); }

private:
    friend class TDataSource;
    friend class TDataLink;

    void RunEvent(const TNotifyEvent& event) { if (event) event(*this); }
    // Runs a hook; an EDatabaseError goes to the error event, whose action
    // decides between raising it, aborting silently and trying again.
    void CheckOperation(void (TDataSet::*operation)(), const TErrorEvent& errorEvent);
    void BeginInsertAppend();
    void EndInsertAppend();
    void InitRecord(TRecordBuffer buffer);
    void SetBufferCount(int value);
    void UpdateBufferCount();
    void FreeBuffers();
    void ActivateBuffers();
    void MoveBuffer(int from, int to);
    void SetCurrentRecord(int index);
    bool GetNextRecord();
    bool GetPriorRecord();
    int GetNextRecords();
    int GetPriorRecords();
    void AddDataSource(TDataSource* source);
    void RemoveDataSource(TDataSource* source);

    TDataSetState FState = dsInactive;
    TFieldDefs FFieldDefs;
    std::vector<std::unique_ptr<TField>> FFields;
    std::vector<TDataSource*> FDataSources;
    std::vector<TRecordBuffer> FBuffers;  // FBufferCount + 1 once open
    int FBufferCount = 0;
    int FRecordCount = 0;
    int FActiveRecord = 0;
    int FCurrentRecord = -1;
    bool FBOF = true;
    bool FEOF = true;
    bool FModified = false;
    bool FDestroying = false;
    int FDisableCount = 0;
    bool FStateChangedWhileDisabled = false;
    bool FFiltered = false;
    std::u16string FFilterText;
    TRecordBuffer FFilterBuffer = nullptr;
};
