// An accessor: one independent position in one relation. It holds the access
// order (record numbers, a bookmark list or an index, forwards or reversed),
// an optional key range and filter, a cached copy of the current record and
// one work record that is being appended or edited.
//
// Contract
// - An accessor belongs to one thread at a time (its session's). It registers
//   itself with its relation on creation and hears of every change the
//   relation makes (IRelationListener), also of changes other programs made,
//   which the stored table passes on when it next takes a table lock.
// - Positions: FRecordNo -1 before the first record, 0 no stored record (the
//   new record while appending, or after the end), above 0 a record number.
//   In index order FCurrentIndexInfo holds the key of the current record; its
//   record-number field is the current record.
// - Sequence numbers: 1-based positions in the access order, counting every
//   record passed whether the filter takes it or not; -1 not yet known, -2
//   not computable.
// - Navigation results: 0 done, -19 no such record, other negatives engine
//   errors (recorded as the session's last error first).
// - Single steps take the table's read lock only around their own reads;
//   walks over several records hold it for the whole walk; editing takes the
//   locks of the stored table (upgrade around replace and delete, the record
//   edit lock from Edit to Post or Cancel).
// - Editing, long values and record ids need the relation's storage, a stored
//   table (directly or behind virtual relations).
// Navigation is in TdbAccessorNavigation.cpp, key searches in
// TdbAccessorSearch.cpp, the reactions to changes in TdbAccessorListener.cpp,
// the current record in TdbAccessorRecord.cpp, editing in
// TdbAccessorEditing.cpp, long values in TdbAccessorBlobs.cpp.
#pragma once

#include "engine/core/TdbCondition.h"
#include "engine/core/TdbRelation.h"
#include "engine/core/TdbRelationReadLock.h"
#include "engine/storage/TdbRedoLog.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TTdbBaseTable;
class TTdbColumnCalculations;

enum TTdbEditState { esBrowse, esAppend, esEdit };
enum TTdbTakeOverMode { tomIgnore, tomMove, tomCopy };

constexpr TTdbIndexNo kTdbNoIndexNo = 255;
constexpr TTdbSortNo kTdbBookmarkSortNo = 101;
// Counting a filtered or ranged order by walking stops being worth it here.
constexpr int32_t kTdbMaxCountedRecords = 10000;
constexpr int16_t kTdbErrNoInsertRight = 34;
constexpr int16_t kTdbErrBlobExpected = 168;

class TTdbAccessor : public IRelationListener {
public:
    using TDeletedEvent = std::function<void(TTdbAccessor& Sender, int32_t Deleted, int32_t Moved)>;
    using TChangedEvent = std::function<void(TTdbAccessor& Sender)>;

    TTdbAccessor(TTdbRelation* Relation, std::u16string Tag);
    // A new accessor on the same relation, before the first record in record-number order.
    static std::unique_ptr<TTdbAccessor> CreateClone(const TTdbAccessor& Accessor);
    ~TTdbAccessor() override;
    TTdbAccessor(const TTdbAccessor&) = delete;
    TTdbAccessor& operator=(const TTdbAccessor&) = delete;

    // ---- state --------------------------------------------------------------------------------
    const std::u16string& Name() const { return FName; }
    void SetName(std::u16string Name) { FName = std::move(Name); }
    const std::u16string& Tag() const { return FTag; }
    TTdbRelation* Relation() const { return FRelation; }
    TTdbServices* Services() const { return FRelation->Services(); }
    bool ReadOnly() const { return FRelation->ReadOnly(); }
    bool IsUnidirectional() const { return FIsUnidirectional; }
    void SetUnidirectional(bool Value) { FIsUnidirectional = Value; }
    TTdbAccessType AccessType() const { return FAccessType; }
    TTdbIndexNo CurrentIndexNo() const { return FIndexNo; }
    bool Reverse() const { return FReverse; }
    // The key records' size: the current index's item size, 4 in other orders.
    int32_t IndexInfoSize() const { return static_cast<int32_t>(FCurrentIndexInfo.size()); }
    std::span<const uint8_t> CurrentIndexInfo() const { return FCurrentIndexInfo; }
    TTdbEditState EditState() const { return FEditState; }
    int32_t RecordNo() const { return FRecordNo; }
    // Computed when not known.
    int32_t SequenceNo();
    // -1 when the count is not known directly and the relation is too large to count.
    int32_t RecordCount();
    bool IsFiltered() const { return FFilter != nullptr; }
    TTdbBookmarkList& Bookmarks() { return FBookmarks; }
    bool RecordDeleted() const { return FRecordDeleted; }

    TDeletedEvent OnRecordDeleted;
    TChangedEvent OnRelationChanged;
    TChangedEvent OnRelationEmptied;

    // Saves and restores the position: order, index, range, key, record and sequence number.
    void Push();
    void Pop();
    // Record-number order, before the first record, no filter, no bookmarks.
    void Reset();
    // A scan holds the relation's read lock from BeginScan to EndScan (waiting
    // for it; 0 or a negated code): the accessor's operations in between take
    // no lock of their own, which spares a lock and its release per step and
    // per read. EndScan also resets the accessor.
    int16_t BeginScan();
    void EndScan();
    void ToBoT();

    // ---- navigation (TdbAccessorNavigation.cpp) -------------------------------------------------
    int16_t First();
    int16_t Last();
    int16_t Next();
    int16_t Prior();
    int16_t MoveBy(int32_t Delta);
    int16_t GotoRecord(int32_t RecordNo);
    // The record number reached or a negative result.
    int32_t GotoSequenceNo(int32_t SequenceNo);
    bool IsValidRecord();
    // IndexBuffer: the record's key in the current index (tatIndex only).
    bool IsValidRecord(int32_t RecordNo, std::span<const uint8_t> IndexBuffer);

    // ---- key searches (TdbAccessorSearch.cpp) ----------------------------------------------------
    // Exact search by a whole key as text: 1 found (and gone to), 0 not found, -95 index not open.
    int16_t LocateRecord(TTdbIndexNo IndexNo, std::u16string_view IndexString, char16_t Separator);
    // The first record at or after the key, in that index's order, that this
    // accessor shows. The record number, or 0 (position unchanged). Exact in:
    // only a record whose first IndexItemCount key parts equal the key's; out
    // (when not asked for): whether they do.
    int32_t LocateRecord2(TTdbIndexNo IndexNo, std::span<const uint8_t> IndexInfo, int32_t IndexItemCount,
                          bool& Exact);

    // ---- order, range, filter, bookmarks --------------------------------------------------------
    // 100 record numbers, 101 bookmarks, else an index (raises ETdbEngine 95 when it cannot be opened).
    void SetAccess(TTdbSortNo AccessId, bool Reverse);
    void SetAccess(TTdbAccessType AccessType, TTdbIndexNo IndexNo, bool Reverse);
    // Switches to the index the condition names, its bounds as range.
    void SetBestAccess(TTdbCondition& Condition);
    // Empty spans clear a bound. In index order the bounds are keys of IndexNo,
    // in record-number order record numbers in the record-number field.
    void SetRange(TTdbIndexNo IndexNo, std::span<const uint8_t> LowerBound, std::span<const uint8_t> UpperBound);
    int16_t SetRange(TTdbIndexNo IndexNo, std::optional<std::u16string_view> LowerBound,
                     std::optional<std::u16string_view> UpperBound, char16_t Separator);
    void GetRange(std::vector<uint8_t>& LowerBound, std::vector<uint8_t>& UpperBound) const;
    void ClearRange();
    bool HasRange() const;
    void SetFilter(std::unique_ptr<TTdbCondition> Filter) { FFilter = std::move(Filter); }
    std::unique_ptr<TTdbCondition> ExchangeFilter(std::unique_ptr<TTdbCondition> Filter);
    void SetBookmarks(const TTdbBookmarkList& Bookmarks);
    // Swaps the lists: Bookmarks gets the previous one.
    void ExchangeBookmarks(TTdbBookmarkList& Bookmarks);

    // ---- bookmark lists from conditions, common records, take-over (TdbAccessorTransfer.cpp) ----
    // The condition is bound to this accessor (it reads its current record).
    // Appends every record for which Condition holds (and that
    // ReferenceAccessor, when given, shows), scanning the index and range that
    // best serve it; the accessor is in record-number order afterwards. 0, or
    // the negated code of the read lock or of a failing evaluation (the list
    // is then partly filled).
    int16_t AppendBookmarks(TTdbCondition& Condition, TTdbAccessor* ReferenceAccessor, TTdbBookmarkList& Bookmarks);
    // Removes from Bookmarks every record for which Condition holds; a
    // failing evaluation leaves the list as it was.
    int16_t RemoveBookmarks(TTdbCondition& Condition, TTdbBookmarkList& Bookmarks);
    // Keeps in Bookmarks only the records for which Condition holds (a record
    // that no longer exists goes too).
    int16_t IntersectBookmarks(TTdbCondition& Condition, TTdbBookmarkList& Bookmarks);
    // Sorts this accessor's bookmark list by an index key description ("DEU", "-HUN, DEU").
    int16_t SortBookmarks(const std::u16string& SortOrder);
    // Walks this accessor's order (its filter applied) to the first record
    // that Accessor also shows; with Move, Accessor goes there. Both return to
    // where they were otherwise.
    bool FindFirstCommonRecord(TTdbAccessor& Accessor, bool Move);
    // Takes Source's position, cached record and staged long values; unless
    // tomIgnore also its work record, edit state, order and range; tomCopy
    // copies its bookmark list, tomMove takes it (Source's becomes empty).
    void TakeOver(TTdbAccessor& Source, TTdbTakeOverMode Mode);
    // Lends RecBuffer to the accessor: its current record reads (and writes)
    // RecBuffer's contents until UnswitchRecBuffer copies them back into
    // RecBuffer and restores the accessor's own record.
    void SwitchRecBuffer(uint8_t* RecBuffer);
    void UnswitchRecBuffer(uint8_t* RecBuffer);

    // ---- copying a record from another relation (TdbAccessorTransfer.cpp) ----------------------
    // Copies Source's current record into the work record (an append or edit
    // in progress; -19 otherwise): each column from Source's column of the
    // same name (letter case ignored), converted to this column's type; long
    // values are read whole and staged. The record id only with CopyRecordId.
    int16_t AssignRecordFrom(TTdbAccessor& Source, bool CopyRecordId);
    // The same with Mapping[i] naming Source's column for column i + 1 (0: none).
    int16_t AssignRecordFrom(TTdbAccessor& Source, std::span<const int32_t> Mapping, bool CopyRecordId);
    // Appends Source's current record through Mapping (empty: by column names),
    // without its record id: the new record number, or a negated code with
    // nothing appended.
    int32_t TransferRecordFrom(TTdbAccessor& Source, std::span<const int32_t> Mapping);

    // ---- changes made by others (TdbAccessorListener.cpp) --------------------------------------
    std::u16string ListenerTag() const override { return FTag; }
    void RecordDeleted(int32_t DeletedRecordNo, int32_t MovedRecordNo) override;
    void RecordChanged(int32_t RecordNo) override;
    void RelationChanged() override;
    void RelationEmptied() override;
    void IndexInUse(TTdbIndexNo IndexNo, bool& Unused) override;
    void IndexRemoved(TTdbIndexNo IndexNo) override;
    bool IsEditingRecord(int32_t RecordNo) override;

    // ---- the current record (TdbAccessorRecord.cpp) ----------------------------------------------
    // The work record while it stands at the current position, else the
    // current record, read when stale. Null when reading fails.
    const uint8_t* RecordPtr();
    // The same, raising ETdbEngine when reading fails.
    const uint8_t* RecordPtrExc();
    int16_t GetRecord(uint8_t* RecBuffer);
    int16_t SetRecord(const uint8_t* RecBuffer);
    int16_t UpdateRecBuf();
    void InvalidateRecBuf() { FRecBufFresh = false; }
    // The null id when there is none.
    int32_t GetRecordId();
    int16_t SetRecordId(int32_t RecordId);
    // The column's value in the current record (the work record while it is
    // current) as a reference into the record buffer, of the column's type
    // (Relation()->GetColumnType); valid until the accessor moves or the
    // record changes. Memo, blob, wide-memo and relation columns give an
    // empty value. Raises ETdbEngine when the record cannot be read or the
    // column does not exist (49).
    const TTdbDataValue& GetField(int32_t FieldNo);
    int16_t GetValue(int32_t FieldNo, TTdbDataValue& Value, const TTdbDataType* DataType);
    int16_t SetValue(int32_t FieldNo, const TTdbDataValue& Value, const TTdbDataType* DataType);
    // 0 and empty for NULL, 1 and the text otherwise; long values are read whole.
    int16_t GetAsString(int32_t FieldNo, std::u16string& S);
    int16_t SetAsStringW(int32_t FieldNo, std::u16string_view S, bool Undefined);
    int16_t SetAsStringA(int32_t FieldNo, std::string_view S, bool Undefined);
    bool ReadInt32(int32_t FieldNo, int32_t& Value);
    void WriteInt32(int32_t FieldNo, int32_t Value, bool IsNull);
    int16_t GetDataType(int32_t ColumnNo) const { return FRelation->GetDataType(ColumnNo); }

    // ---- editing (TdbAccessorEditing.cpp) ----------------------------------------------------------
    int16_t Append();
    // Append with the current record's values (long values included, record id excluded).
    int16_t AppendDuplicate();
    int16_t Edit();
    int16_t Post();
    int16_t Cancel();
    int16_t DeleteRecord();
    int16_t InitRecord(bool Preset);
    // 0 appends the work record; a record number is replaced by the current buffer.
    int16_t WriteTo(int32_t RecordNo);

    // ---- long values (TdbAccessorBlobs.cpp) ---------------------------------------------------------
    // MaxLen >= 0 caps the length (characters, bytes for blobs).
    int16_t GetMemo(int32_t FieldNo, std::u16string& Value, int32_t MaxLen = -1);
    int16_t GetWideMemo(int32_t FieldNo, std::u16string& Value, int32_t MaxLen = -1);
    // A stored memo of the current record as it lies in the memo file, in the
    // platform's ANSI code page: 1 read, 0 when the value is not one (no
    // stored table, not a memo column, or a value staged for writing), or a
    // negative error. Value views the bytes in the cached memo block (valid
    // until the next read of the memo file) or in Buffer.
    int16_t GetMemoBytes(int32_t FieldNo, std::string& Buffer, std::string_view& Value);
    int16_t GetBlob(int32_t FieldNo, std::string& Value, int32_t MaxLen = -1);
    int16_t SetMemo(int32_t FieldNo, std::u16string_view Value);
    int16_t SetWideMemo(int32_t FieldNo, std::u16string_view Value);
    int16_t SetBlob(int32_t FieldNo, std::string_view Value);
    // A text into a blob column, as 8-bit text.
    int16_t SetBlobText(int32_t FieldNo, std::u16string_view Value);
    // Bytes (a wide memo's characters times 2) or a negative error.
    int64_t GetBlobSize(int32_t FieldNo);
    int32_t GetBlobType(int32_t FieldNo);
    // Chunked reading: the size in bytes or a negative error; a size of 0 or
    // less ends the transfer at once.
    int32_t InitGetBlob(int32_t FieldNo, int32_t MaxSize, int32_t& BlobType);
    // The bytes copied.
    int32_t GetBlobChunk(int32_t Start, int32_t Size, uint8_t* Data);
    void DoneGetBlob();
    // Chunked staging of a whole value of Size bytes for the work record.
    int16_t InitSetBlob(int32_t FieldNo, int32_t Size);
    int16_t SetBlobChunk(int32_t Start, int32_t Size, const uint8_t* Data);
    int16_t DoneSetBlob();
    bool HasPendingBlob(int32_t FieldNo) const { return FindPending(FieldNo) != nullptr; }
    // The long value a record buffer refers to, read whole (memo and wide memo
    // into Text, blob into Bytes): the stored value of its block, or for block
    // -1 the value staged for the work record. IsNull when it refers to none.
    int16_t GetLongValueOf(const uint8_t* RecBuffer, int32_t FieldNo, std::u16string& Text, std::string& Bytes,
                           bool& IsNull);
    const TTdbBlobDataList& PendingBlobs() const { return FPendingBlobs; }

private:
    // The 8-bit form of a text for a memo or blob column; -55 (recorded) when
    // a character has no place in the code page, which would turn it into "?".
    int16_t AnsiText(int32_t FieldNo, std::u16string_view Text, std::string& Bytes) const;
    struct TSavedPosition {
        std::vector<uint8_t> UpperBound, LowerBound, IndexInfo;
        TTdbIndexNo IndexNo;
        TTdbAccessType AccessType;
        bool Reverse;
        bool RecBufFresh;
        int32_t SequenceNo;
        int32_t RecordNo;
    };

    // Records an error as the session's last error; returns its negated code.
    int16_t Fail(int16_t Code, const TTdbMsgArgs& Args = {}) const;
    int16_t NotFound() const { return Fail(kTdbErrRecordNotFound); }
    // The stored table behind the relation, null when there is none.
    TTdbBaseTable* StoredTable() const { return FStoredTable; }
    // The relation's read lock for one operation; none of its own inside a scan.
    TTdbRelationReadLock ReadLock() { return TTdbRelationReadLock(*FRelation, FScanLocks > 0); }
    // Whether record numbers are record ids (a table organised by record id):
    // then they have gaps and run past the record count.
    bool RecordNosAreIds() const;
    // Whether RecordNo names a stored record; 0 (the new record) when the
    // relation's count can be had.
    bool HasRecord(int32_t RecordNo);
    // The highest record number in use, 0 for an empty relation, negative
    // when the count cannot be had.
    int32_t HighestRecordNo();
    TTdbIndexFile* Index() const { return FRelation->GetIndexFile(FIndexNo); }
    // Sizes the key records for the current order and prepares its key layout.
    void PrepareKeys();
    static int32_t RecordNoOfInfo(std::span<const uint8_t> Info);
    static void SetRecordNoOfInfo(std::span<uint8_t> Info, int32_t RecordNo);
    bool LowerInForce() const { return RecordNoOfInfo(FRangeLower) != 0; }
    bool UpperInForce() const { return RecordNoOfInfo(FRangeUpper) != 0; }
    // Whether a key of the current index lies outside the range.
    bool OutsideRange(std::span<const uint8_t> Key) const;
    // Moves to a record; the cached record becomes stale.
    void SetPosition(int32_t RecordNo);
    // Recomputes the current key from the current record (index order).
    int16_t RecalcCurrentKey();
    // The same when a change may have moved the current record's key.
    void RefreshStaleKey();

    // Navigation helpers (TdbAccessorNavigation.cpp).
    int16_t RawFirst();
    int16_t RawLast();
    int16_t RawNext();
    int16_t RawPrior();
    int16_t RawStep(bool Forward);
    // The next (Forward) or previous index entry after Key; a key that is no
    // longer in the index steps from where it would stand. 0, 1 none, or an error.
    int16_t IndexStep(std::span<uint8_t> Key, bool Forward);
    int16_t StepFailed(int16_t Result);
    // 1 accepted, 0 rejected, a negated code when the filter fails.
    int16_t FilterTest();
    int16_t Step(bool Forward);
    int32_t ComputeSequenceNo();
    int32_t CountByWalking();

    // Takes out of Bookmarks the records for which Condition holds (WhenHolds)
    // or does not; a failing evaluation leaves the list as it was.
    int16_t DropBookmarks(TTdbCondition& Condition, TTdbBookmarkList& Bookmarks, bool WhenHolds);

    // Record helpers.
    uint8_t* WritableRecordPtr();
    bool WorkRecordIsCurrent() const { return FWorkRecordNo >= 0 && FWorkRecordNo == FRecordNo; }
    void ClearWorkRecord();
    int16_t AppendWorkRecord();
    int16_t ReplaceWorkRecord();
    const TTdbBlobData* FindPending(int32_t FieldNo) const;
    TTdbBlobData& PendingEntry(int32_t FieldNo);
    // Reads a long value of the current record into a transient entry.
    int16_t ReadLongValue(int32_t FieldNo, TTdbBlobData& Entry, int32_t& BlobType);
    int32_t EntrySize(const TTdbBlobData& Entry) const;

    TTdbRelation* FRelation;
    TTdbBaseTable* FStoredTable; // behind FRelation and its aliases, null when there is none
    int32_t FScanLocks = 0;      // scans holding the relation's read lock
    std::u16string FName;
    std::u16string FTag;
    bool FIsUnidirectional = false;
    TTdbAccessType FAccessType = tatRecordNo;
    TTdbIndexNo FIndexNo = kTdbNoIndexNo;
    bool FReverse = false;
    std::unique_ptr<TTdbCondition> FFilter;
    TTdbBookmarkList FBookmarks{1000};
    std::vector<uint8_t> FRangeLower;
    std::vector<uint8_t> FRangeUpper;
    int32_t FRecordNo = -1;
    int32_t FSequenceNo = -1;
    bool FRecBufFresh = false;
    std::vector<uint8_t> FCurrentRecBuf;
    int32_t FWorkRecordNo = -1;
    int32_t FWorkRecordId = 0;
    std::vector<uint8_t> FWorkRecBuf;
    TTdbBlobDataList FPendingBlobs;
    std::vector<TTdbDataValue> FFields; // GetField's reference values, one per column
    std::unique_ptr<TTdbColumnCalculations> FCalculations; // compiled formulas, made on first use
    TTdbColumnCalculations& Calculations();
    int32_t FSavedRecordNo = -1;
    TTdbEditState FEditState = esBrowse;
    bool FRecordDeleted = false;
    std::vector<uint8_t> FCurrentIndexInfo;
    bool FKeyStale = false; // the current record changed since its key was taken
    std::optional<TTdbKeyLayout> FKeyLayout; // of the current index
    std::vector<uint8_t> FScratchInfo;
    std::vector<uint8_t> FSavedStepKey; // where Step returns to when it runs out of records
    int32_t FBlobTransferFieldNo = 0;
    bool FBlobTransferWriting = false;
    bool FBlobTransferTransient = false;
    TTdbBlobData FTransient;
    std::vector<TSavedPosition> FSavedPositions;
    // The accessor's own current record while a lent buffer stands in for it.
    std::vector<uint8_t> FSwitchedRecBuf;
    bool FSwitchedFresh = false;
    bool FSwitched = false;
};
