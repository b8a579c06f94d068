// TMemoryDataSet: a dataset over records held in memory, kept in the order of
// the first column (then in order of arrival), with every hook of the
// framework implemented over a sorted vector: a cursor that stands on a
// position or before the first / after the last record, bookmarks that are
// record ids, a blob cache per buffer, and an optional unique first column.
// Tests, benchmarks and the screenshot renderer drive the controls with it.
//
// Define the columns in FieldDefs() before opening. Records are stored as an
// image of the fields' native values (see Field.h), each behind a null byte;
// memo and blob contents are kept apart, by record id.
#pragma once

#include "platform/dataset/BlobCache.h"
#include "platform/dataset/DataSet.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class TMemoryDataSet : public TDataSet {
public:
    TMemoryDataSet() = default;
    ~TMemoryDataSet() override;

    bool ReadOnly = false;
    // A second record with the same first column is refused at post ("Key violation").
    bool UniqueKey = false;

    // Adds a record while the dataset is open and browsing, from the fields'
    // texts in column order (missing trailing values are null). The window is
    // not refilled: call Refresh() or First() after loading.
    void AddRecord(const std::vector<std::u16string>& values);
    int StoredCount() const { return static_cast<int>(FIds.size()); }
    void Reserve(int records);

    // How often the hooks were asked for work: record fetches, blob reads.
    int64_t FetchCount = 0;
    int64_t BlobReadCount = 0;

    int RecordCount() override;
    int RecNo() override;
    void SetRecNo(int value) override;
    bool IsSequenced() override { return !HasFilterEvent(); }
    int CompareBookmarks(const TBookmark& a, const TBookmark& b) override;
    bool CanModify() const override { return !ReadOnly; }
    bool GetFieldData(TField* field, void* buffer) override;
    void SetFieldData(TField* field, const void* buffer) override;
    std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;

protected:
    TRecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(TRecordBuffer buffer) override;
    void InternalInitRecord(TRecordBuffer buffer) override;
    TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() const override { return FOpen; }
    void InternalFirst() override { FCursor = -1; }
    void InternalLast() override { FCursor = StoredCount(); }
    void InternalGotoBookmark(const TBookmark& bookmark) override;
    void InternalSetToRecord(TRecordBuffer buffer) override;
    void GetBookmarkData(TRecordBuffer buffer, TBookmark& bookmark) const override;
    void SetBookmarkData(TRecordBuffer buffer, const TBookmark& bookmark) override;
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) const override;
    void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
    void InternalEdit() override;
    void InternalPost() override;
    void InternalDelete() override;

private:
    // What follows the record image in a buffer.
    struct TRecordInfo {
        uint8_t Flag;       // TBookmarkFlag
        uint32_t Id;        // record id; for an inserted buffer the record it was inserted before
        int32_t Position;   // where the record stood when fetched (a hint)
        int32_t BlobSlot;   // blob cache slot, -1 for none
    };
    TRecordInfo& Info(TRecordBuffer buffer) const;
    const uint8_t* RowImage(int position) const { return FImages.data() + static_cast<size_t>(position) * FImageSize; }
    // The position of the buffer's record, -1 when it is no longer stored.
    int PositionOf(TRecordBuffer buffer) const;
    int PositionOfId(uint32_t id) const;
    void FillBuffer(TRecordBuffer buffer, int position);
    // Where a record with this image and id belongs in the order.
    int InsertPosition(const uint8_t* image, uint32_t id) const;
    int CompareKeys(const uint8_t* a, const uint8_t* b) const;
    void StoreRow(int position, const uint8_t* image, uint32_t id);
    void EraseRow(int position);
    void CheckUniqueKey(const uint8_t* image, uint32_t id) const;
    void SaveBlobs(TRecordBuffer buffer, uint32_t id);
    bool HasBlobContent(TRecordBuffer record, int blobIndex) const;

    bool FOpen = false;
    int FCursor = -1;  // -1 before the first record, StoredCount() after the last
    std::vector<int> FFieldOffset;  // per field: its null byte in the image; -1 for blob-like fields
    std::vector<int> FBlobIndex;    // per field: its blob number; -1 for others
    int FBlobFieldCount = 0;
    size_t FImageSize = 0;
    std::vector<uint8_t> FImages;
    std::vector<uint32_t> FIds;
    uint32_t FLastId = 0;
    std::unordered_map<uint32_t, std::vector<std::string>> FBlobs;
    TBlobCache FBlobCache;
    TBlobCacheEntry FEmptyEntry;  // what a blob of an empty dataset reads
};
