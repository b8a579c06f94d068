// A cursor: one dataset's view of one open relation, on an accessor of its
// own. On top of the accessor it keeps a sort order (an index chosen by name
// or by a sort spec), a key range, a filter — evaluated during
// navigation (incremental) or once into a sorted list of record numbers
// (static) — and a list of marked records; and it turns engine results into
// the API result codes.
//
// Contract
// - A cursor is driven by its session's thread. The session and its catalog
//   outlive it.
// - Results: navigation gives 1 (First, Last), 0 (MoveBy) or a record number
//   on success, -11 when there is no record in that direction and -201 for
//   any other failure. Other operations give 0 or a positive value, or the
//   negated engine error code, which is also the session's last error.
// - A filter that does not compile (25 with the parser's message, or another
//   preparation error) leaves the filter in force unchanged.
// - Static filter and mark lists follow the cursor's own posts record by
//   record; changes made elsewhere mark the cursor dirty, and the next First,
//   Last or Refresh rebuilds them.
// - Detail-table linking and full-text (word) filters are not available and
//   are refused with error 9 ("Feature not available").
// Order and range are in TdbCursorOrder.cpp, filters in TdbCursorFilter.cpp,
// marks in TdbCursorMarks.cpp, records, long values and editing in
// TdbCursorRecords.cpp.
#pragma once

#include "engine/core/TdbAccessor.h"
#include "engine/core/TdbCatalog.h"
#include "engine/core/TdbSqlCondition.h"
#include "engine/core/TdbTplContext.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

class TTdbLocalSession;

enum TTdbFilterKind { tfkNone, tfkIncremental, tfkStatic, tfkBookmarks };

// API result codes of cursors.
constexpr int16_t kTdbApiNoRecord = -11;
constexpr int16_t kTdbApiNavigationFailed = -201;
constexpr int16_t kTdbApiIndexNotFound = -16;
constexpr int16_t kTdbApiInvalidIndexDefinition = -18;
constexpr int16_t kTdbApiNotInIndexOrder = -15;
constexpr int16_t kTdbApiInvalidField = -10;
constexpr int16_t kTdbApiNotEditing = -57;
constexpr int16_t kTdbApiNoReadLock = -31;
constexpr int16_t kTdbApiLocateFailed = -44;
constexpr int16_t kTdbErrFeatureNotAvailable = 9;

// The filter mode bits of SetUserSqlFilter; the low four bits are the operation.
constexpr int16_t kTdbFilterStatic = 1;
constexpr int16_t kTdbFilterMarksRemove = 3;
constexpr int16_t kTdbFilterMarksKeep = 6;
constexpr int16_t kTdbFilterMarksAdd = 7;
constexpr int16_t kTdbFilterIncremental = 15;
constexpr int16_t kTdbFilterCaseInsensitive = 0x10;
constexpr int16_t kTdbFilterJokers = 0x20;
constexpr int16_t kTdbFilterLocalFormats = 0x40;

class TTdbCursor {
public:
    using TChangeProc = std::function<void(int16_t SessionHdl, int16_t TableHdl, int32_t Deleted, int32_t Moved)>;

    TTdbCursor(int16_t TableHdl, TTdbLocalSession& Session, TTdbRltnIdx RltnIdx, std::u16string Name);
    ~TTdbCursor();
    TTdbCursor(const TTdbCursor&) = delete;
    TTdbCursor& operator=(const TTdbCursor&) = delete;

    int16_t Open();
    // Cancels an edit in progress and drops every filter.
    void Close();

    TTdbAccessor& Accessor() const { return *FAccessor; }
    TTdbRelation& Relation() const { return *FAccessor->Relation(); }
    TTdbCatalog& Catalog() const;
    TTdbServices* Services() const { return FAccessor->Services(); }
    TTdbRltnIdx RltnIdx() const { return FRltnIdx; }
    int16_t TableHdl() const { return FTableHdl; }
    TTdbFilterKind ActiveFilterKind() const { return FActiveFilterKind; }
    TTdbFilterKind UserFilterKind() const { return FUserFilterKind; }
    const std::u16string& Sorting() const { return FSorting; }
    bool Dirty() const { return FDirtyFlag; }
    TChangeProc OnChangeProc;

    // ---- navigation -----------------------------------------------------------------------------
    int16_t First();
    int16_t Last();
    int16_t Next() { return MoveBy(1); }
    int16_t Prior() { return MoveBy(-1); }
    int16_t MoveBy(int32_t Delta);
    // The record number reached (0 for -1, before the first record) or -11.
    int32_t SetRecordNo(int32_t RecordNo);
    int32_t SetSequenceNo(int32_t SequenceNo);
    int32_t GetSequenceNo() { return FAccessor->SequenceNo(); }
    int32_t RecordNo() const { return FAccessor->RecordNo(); }
    // -1 when not available.
    int32_t RecordCount() { return FAccessor->RecordCount(); }
    // The first record at or after Key (an item of the current index) that
    // the cursor shows: its record number, or -11 (the position unchanged).
    int32_t FindNearest(std::span<const uint8_t> Key, int32_t ItemCount, bool& Exact);
    // Rebuilds filter lists, order and range when the cursor is dirty.
    int16_t Refresh();

    // ---- order and range (TdbCursorOrder.cpp) -----------------------------------------------------
    // Empty name: record-number order.
    int16_t SetIndex(const std::u16string& IndexName, bool Reverse);
    int16_t SetSortOrder(const std::u16string& SortOrder);
    // "Nummer": record numbers, "Markierung": the mark list, else an index.
    int16_t SetAccess(const std::u16string& Name, bool SwitchMarks);
    // The range from the first FieldCountStart items of RangeLower's key to
    // the first FieldCountEnd of RangeUpper's (<= 0: every item).
    int16_t SetUserRange(const uint8_t* RangeLower, const uint8_t* RangeUpper, int32_t FieldCountStart,
                         int32_t FieldCountEnd);
    void ClearUserRange();
    // The index that gives the sort order (also under a static filter), -1 for record numbers.
    TTdbIndexNo SortIndexNo() const;

    // ---- filters (TdbCursorFilter.cpp) ------------------------------------------------------------
    int16_t SetUserSqlFilter(const std::u16string& FilterExpression, TTdbExpressionSyntax Syntax, int16_t Mode,
                             bool Background);
    int16_t SetWordFilter(const std::u16string& Filter, int16_t Mode, bool Background);
    int16_t ActivateFilter();
    int16_t DeactivateFilter();
    // 1 when a record matches (and the cursor shows it), 0 when none, -44 on failure.
    int16_t Locate(const std::u16string& FilterExpression, TTdbExpressionSyntax Syntax, int16_t Mode);
    // The index and key range the last static filter scanned (-1: none).
    TTdbIndexNo LastScanIndexNo() const { return FLastScanIndexNo; }
    const std::vector<uint8_t>& LastScanLower() const { return FLastScanLower; }
    const std::vector<uint8_t>& LastScanUpper() const { return FLastScanUpper; }
    int16_t SetLink(int16_t ParentHdl, int32_t ParentRecNo, const std::u16string& StaticLink,
                    const std::u16string& SortBy);

    // ---- marks (TdbCursorMarks.cpp) ----------------------------------------------------------------
    int16_t AddMark(int32_t RecNo);
    int16_t RemoveMark(int32_t RecNo);
    int16_t ToggleMark(int32_t RecNo);
    bool IsMarked(int32_t RecNo) const;
    void ClearMarks() { FUserBookmarks.Clear(); }
    int32_t CountMarks() const { return FUserBookmarks.Count(); }
    const TTdbBookmarkList& Marks() const { return FUserBookmarks; }
    // 1 on a marked record, -11 when there is none in that direction.
    int16_t GotoMark(int32_t Delta, bool Restart);
    // 0, or the first failure; Progress(done, total) answering 1 stops.
    int16_t DeleteMarkedRecords(const std::function<int(int32_t, int32_t)>& Progress);

    // ---- records, long values and editing (TdbCursorRecords.cpp) -----------------------------------
    int16_t GetRecord(uint8_t* Buffer);
    int16_t SetRecord(const uint8_t* Buffer);
    int32_t InitGetBlob(int32_t FieldNo, int32_t MaxSize, int32_t& BlobType);
    int32_t GetBlobChunk(int32_t Start, int32_t Size, uint8_t* Blob) { return FAccessor->GetBlobChunk(Start, Size, Blob); }
    // Copies the whole value and ends the transfer.
    int32_t PerformGetBlob(uint8_t* Blob, int32_t Size);
    void DoneGetBlob() { FAccessor->DoneGetBlob(); }
    int16_t InitSetBlob(int32_t FieldNo, int32_t Size);
    int16_t SetBlobChunk(int32_t Start, int32_t Size, const uint8_t* Blob);
    int16_t DoneSetBlob() { return FAccessor->DoneSetBlob(); }
    int16_t SetBlob(int32_t FieldNo, const uint8_t* Blob, int32_t Size);
    int16_t Append();
    int16_t AppendConfirm();
    int16_t AppendCancel() { return FAccessor->Cancel(); }
    int16_t Edit();
    int16_t EditConfirm();
    int16_t EditCancel() { return FAccessor->Cancel(); }
    int16_t DeleteRecord();
    bool CanModify() const { return (Relation().Rights() & 0x07) != 0; }

    // ---- link and relation columns (TdbCursorLinks.cpp) ---------------------------------------------
    // The id information of the linked table's record with that id: 0 (empty
    // for no id), -11 when there is no such record, -1 when the linked table
    // is not open (error 88), -10 for a column of another type (error 49).
    int16_t GetLinkInfo(int32_t FieldNo, int32_t RecordId, std::u16string& LinkInfo);
    // The id of the linked table's record whose id information matches
    // IdInfo (exactly or the next one); the same results as GetLinkInfo.
    int32_t FindLinkedRecordId(int32_t FieldNo, std::u16string_view IdInfo, TTdbIdMatchKind& MatchKind);

private:
    // The negated code of an engine error after recording it.
    int16_t Fail(int16_t Code, const TTdbMsgArgs& Args = {}) const;
    int16_t Fail(const ETdbEngine& Error) const;
    // Navigation results as API codes.
    static int16_t NavigationResult(int16_t Result, int16_t Success);
    // Re-applies filters, sort order and range; returns to the current record.
    void Rebuild();
    // Sets the accessor's order from the sort order; raises 6 when no index serves it.
    void ApplySortOrder();
    void ApplyUserRange();
    void ApplyActiveFilter();
    // The condition of a filter text bound to an accessor of the relation.
    struct TBoundCondition {
        std::unique_ptr<TTplContext> Context;
        std::unique_ptr<TTdbContextCondition> Condition;
    };
    TBoundCondition Compile(const std::u16string& Text, TTdbExpressionSyntax Syntax, int16_t Mode,
                            TTdbAccessor& Accessor) const;
    // The records the condition accepts (and Reference shows, when given),
    // scanned by the catalog's default accessor over its best index and range,
    // appended to List (Intersect: List keeps only those).
    // Every entry of the index from the first not below Lower to the last not
    // above Upper (a bound whose record number is 0 is not in force), in the
    // index's order; the caller holds the read lock.
    void WalkIndexRange(TTdbIndexNo IndexNo, std::span<const uint8_t> Lower, std::span<const uint8_t> Upper,
                        const std::function<void(std::span<const uint8_t>)>& Visit);
    void CollectBookmarks(TTdbContextCondition& Condition, TTdbAccessor* Reference, TTdbBookmarkList& List,
                          bool Intersect);
    // The list sorted by the sort order (by record number without one).
    void SortList(TTdbBookmarkList& List, TTdbIndexNo ScannedIndexNo);
    // Keeps the lists current after this cursor posted RecordNo.
    void PostedRecord(int32_t RecordNo, bool WasEdit);
    // Inserts a record into a list at its place in the sort order when an index serves it.
    void InsertIntoList(TTdbBookmarkList& List, int32_t RecordNo, bool WasEdit);
    // Whether a condition of the default accessor holds for a record.
    bool HoldsFor(TBoundCondition& Bound, int32_t RecordNo);
    // After a post: on the record when the cursor still shows it, else a neighbour.
    void KeepValidPosition();
    bool IsShown(int32_t RecordNo);
    // The open table a link column refers to; null with Result set (and the
    // error recorded) when there is none.
    TTdbRelation* LinkedRelation(int32_t FieldNo, int16_t& Result);

    void OnRecordDeleted(int32_t Deleted, int32_t Moved);

    TTdbLocalSession& FSession;
    TTdbRltnIdx FRltnIdx;
    int16_t FTableHdl;
    std::unique_ptr<TTdbAccessor> FAccessor;
    bool FDirtyFlag = false;
    // While the cursor changes the relation itself, its notifications do not make it dirty.
    bool FOwnChange = false;
    std::u16string FSorting;
    bool FSortReverse = false;
    TTdbFilterKind FActiveFilterKind = tfkNone;
    TBoundCondition FActiveCondition;
    TTdbFilterKind FUserFilterKind = tfkNone;
    TBoundCondition FUserCondition;
    TTdbBookmarkList FUserBookmarks{10000};
    std::vector<uint8_t> FUserRangeLower;
    std::vector<uint8_t> FUserRangeUpper;
    TTdbIndexNo FLastScanIndexNo = -1;
    std::vector<uint8_t> FLastScanLower;
    std::vector<uint8_t> FLastScanUpper;
};
