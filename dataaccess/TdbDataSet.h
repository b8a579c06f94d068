// TTdbDataSet: the dataset over one engine cursor. It fills the framework's
// record buffers from the cursor with relative moves, keeps bookmarks (the
// 4-byte record number), counts records and numbers them lazily, and moves
// field values between the buffers and the engine's record image. A concrete
// dataset (TTdbTable) opens the cursor; everything after that is here.
//
// Record buffer layout, one buffer per row of the framework's window:
//
//   offset            size          content
//   0                 FRecordSize   the record image as the cursor gives and takes it
//   FRecordSize       0             calculated fields (the framework has none)
//   FBlobCacheOfs     4             blob cache slot, -1 for none (the offset is the
//                                   record size rounded up to 4: the slot is read in place)
//   FRelationsOfs     4             relation cache slot, always -1 (no relation columns shown)
//   FRecInfoOfs       10            record information:
//     +0  4  sequence number (position from 1 in the current order; 0 not yet known; -1 none)
//     +4  1  bookmark flag (0 current, 1 beginning marker, 2 end marker, 3 inserted)
//     +5  4  record number (the bookmark)
//     +9  1  deleted mark (deleted through another cursor)
//
// One thread uses a dataset and its cursor.
#pragma once

#include "dataaccess/TdbFieldDefs.h"
#include "dataaccess/TdbFilterTypes.h"
#include "platform/dataset/BlobCache.h"
#include "platform/dataset/DataSet.h"

#include <cstdint>
#include <string>
#include <vector>

class TTdbDatabase;

enum TOutOfTableState { ootNone, ootBOT, ootEOT };

class TTdbDataSet : public TDataSet {
public:
    TTdbDataSet();
    ~TTdbDataSet() override;

    const std::u16string& DatabaseName() const { return FDatabaseName; }
    void SetDatabaseName(const std::u16string& value);
    // The database component of DatabaseName, found in the registry or made.
    TTdbDatabase* Database();

    int16_t Handle() const { return FTableHdl; }
    TTdbFieldDefs& FieldDefsTdb() { return FFieldDefsTdb; }
    int32_t TableLevel() const { return FTableLevel; }
    static std::u16string Version();

    int RecordCount() override;
    int RecNo() override;
    void SetRecNo(int value) override;
    // The record number of the current buffer (0 while inserting, -1 when empty).
    int RecordNo();
    void SetRecordNo(int value);
    bool IsSequenced() override;
    bool CanModify() const override { return FCanModify; }
    int CompareBookmarks(const TBookmark& a, const TBookmark& b) override;
    bool BookmarkValid(const TBookmark& bookmark) override;
    bool GetCurrentRecord(TRecordBuffer buffer) override;

    bool GetFieldData(TField* field, void* buffer) override;
    void SetFieldData(TField* field, const void* buffer) override;
    std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
    // The record id a link column holds; another column fails.
    int32_t GetLinkData(TField* field);
    void SetLinkData(TField* field, int32_t recordId);

    // Another cursor deleted record deleted; the storage moved record moved into its place.
    void RecordDeleted(int32_t deleted, int32_t moved);
    // Asks the cursor whether the table changed and re-reads the window if so.
    void RefreshIfChanged();

    // ---- Editing (TdbDataSetEditing.cpp) ----
    // Appends a copy of the current record (its memo and blob values too).
    void AppendCopy();
    // Sends the active buffer to the cursor's edit buffer without confirming.
    void WriteRecord();
    void SetNextAutoIncValue(int16_t fieldNo, int32_t value);
    // ---- end of editing ----

    // Work done through the engine, for tests and benchmarks: record images
    // read, and blob or memo contents read.
    int64_t RecordReads = 0;
    int64_t BlobReads = 0;

protected:
    // Opens the engine cursor (the dataset's own steps: database, relation,
    // cursor) and returns its handle.
    virtual int16_t OpenCursor() = 0;
    // What the concrete dataset does once the cursor is set up, before the
    // move to the first record.
    virtual void CursorOpened() {}
    // The session handle for error texts (0 when not connected).
    int16_t SessionHandle() const;
    [[noreturn]] void RaiseError(int32_t code, const std::u16string& context) const;
    int32_t Check(int32_t result, const std::u16string& context) const;
    // Puts the cursor on the buffer's record; false when it cannot get there.
    bool SetCursorTo(TRecordBuffer buffer);

    // Hooks.
    TRecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(TRecordBuffer buffer) override;
    void InternalInitRecord(TRecordBuffer buffer) override;
    TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() const override { return FTableHdl > 0; }
    void InternalFirst() override;
    void InternalLast() override;
    void InternalGotoBookmark(const TBookmark& bookmark) override;
    void InternalSetToRecord(TRecordBuffer buffer) override { SetCursorTo(buffer); }
    void GetBookmarkData(TRecordBuffer buffer, TBookmark& bookmark) const override;
    void SetBookmarkData(TRecordBuffer buffer, const TBookmark& bookmark) override;
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) const override;
    void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
    // ---- Editing hooks (TdbDataSetEditing.cpp) ----
    void InternalEdit() override;
    void InternalInsert() override;
    void InternalPost() override;
    void InternalCancel() override;
    void InternalDelete() override;
    // ---- end of editing hooks ----
    void InternalRefresh() override;
    std::unique_ptr<TField> CreateField(const TFieldDef& def) override;

    TTdbDatabase* FDatabase = nullptr;
    int16_t FTableHdl = 0;
    TOutOfTableState FOutOfTableState = ootBOT;
    bool FCanModify = false;

private:
    // The record information block of a buffer.
    int32_t SequenceNo(TRecordBuffer buffer) const;
    void SetSequenceNo(TRecordBuffer buffer, int32_t value);
    int32_t BufferRecNo(TRecordBuffer buffer) const;
    void SetBufferRecNo(TRecordBuffer buffer, int32_t value);
    int32_t& BlobSlot(TRecordBuffer buffer) const;
    bool DeletedMark(TRecordBuffer buffer) const;
    void SetDeletedMark(TRecordBuffer buffer, bool value);

    void BuildFieldDefs();
    void ComputeLayout();
    TGetResult FetchRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck);
    void FillBuffer(TRecordBuffer buffer);
    // Numbers the window's buffers around the active one when any is not yet numbered.
    void NumberBuffers();
    int CountByFilterEvent();
    // The blob cache entry of the field in the buffer, with its content read
    // from the engine the first time.
    TBlobCacheEntry& BlobEntry(TRecordBuffer buffer, const TTdbFieldDef& def, int blobIndex);
    std::string ReadBlobContent(TRecordBuffer buffer, const TTdbFieldDef& def);
    const TTdbFieldDef& DefOf(const TField& field) const;

    uint16_t FRecordSize = 0;
    uint16_t FBlobCacheOfs = 0;
    uint16_t FRelationsOfs = 0;
    uint16_t FRecInfoOfs = 0;
    uint16_t FRecBufSize = 0;
    TBlobCache FBlobCache;
    std::vector<int> FBlobIndex;  // per field: its number among blob-like fields, -1 for others
    int32_t FFilteredRecordCount = -1;
    // ---- Editing state (TdbDataSetEditing.cpp) ----
    // Writes the buffer's record image and its modified memo and blob contents
    // into the cursor's edit buffer.
    void WriteRecordTo(TRecordBuffer buffer);
    // Above 0: the next insert duplicates this record (AppendCopy).
    int32_t FCopyBaseRecNo = 0;
    // Where cancelling an insert returns: the record the new buffer was
    // inserted before, and that buffer's flag.
    int32_t FInsertReturnRecNo = 0;
    TBookmarkFlag FInsertReturnFlag = bfEOF;
    // ---- end of editing state ----
    TTdbFieldDefs FFieldDefsTdb;
    int32_t FTableLevel = 6;
    std::u16string FDatabaseName;

    // ---- Filtering (TdbDataSetFilter.cpp) ---------------------------------------------------
    // The condition text in the engine's search-condition language is handed
    // to the cursor, which compiles it and from then on shows only the records
    // that fulfil it (every move, key search and count). A text changed while
    // the filter is off is examined only when it is switched on.
public:
    // Filter, Filtered: the framework's text and flag, kept in step with the cursor.
    void SetFilterText(const std::u16string& text) override;
    void SetFiltered(bool value) override;
    const std::u16string& FilterW() const { return Filter(); }
    void SetFilterW(const std::u16string& text) { SetFilterText(text); }
    TdbDataSet::TFilterOptions FilterOptions() const { return FFilterOptions; }
    void SetFilterOptions(TdbDataSet::TFilterOptions value);
    TdbDataSet::TTdbFilterMethod FilterMethod() const { return FFilterMethod; }
    void SetFilterMethod(TdbDataSet::TTdbFilterMethod value);
    // The full-text word condition. There are no full-text indexes: a
    // non-empty word filter is refused with a database error, nothing changed.
    const std::u16string& WordFilter() const { return FWordFilter; }
    void SetWordFilter(const std::u16string& text);
    // Sets OnFilterRecord; with the filter on, the view starts again at the first record.
    void SetOnFilterRecord(TFilterRecordEvent handler);
    // The mode byte the cursor receives for the method and options.
    static int16_t FilterMode(TdbDataSet::TTdbFilterMethod method, TdbDataSet::TFilterOptions options);

private:
    // Hands the text to the cursor with the mode byte (see FilterMode).
    void SendFilter(const std::u16string& text, int16_t mode);
    // At open: the stored text goes to the fresh cursor (switched on when Filtered).
    void SendFilterAtOpen();
    void ActivateCursorFilter(bool active);

    TdbDataSet::TFilterOptions FFilterOptions = 0;
    TdbDataSet::TTdbFilterMethod FFilterMethod = TdbDataSet::tfeDefault;
    std::u16string FWordFilter;
    bool FFilterUpdated = false;
    // ---- end of filtering --------------------------------------------------------------------
};
