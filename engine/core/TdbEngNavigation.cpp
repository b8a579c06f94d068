// The handle API: moving a table handle's cursor and searching.
#include "engine/core/TdbEng.h"
#include "engine/core/TdbEngHandles.h"

#include "engine/storage/TdbIndexFile.h"

#include <vector>

namespace {

// Before, the same place, after.
constexpr int16_t kBefore = 0;
constexpr int16_t kSame = 1;
constexpr int16_t kAfter = 2;

// Less wins when both are true; neither gives kSame.
int16_t Order(bool Less, bool Greater) { return Less ? kBefore : Greater ? kAfter : kSame; }

// The index item of a record the cursor shows, empty when it does not show it.
std::vector<uint8_t> ItemOf(TTdbCursor& Cursor, const TTdbIndexFile& Index, int32_t RecordNo) {
    // Moves the cursor's accessor to RecordNo, so the caller must save and restore its position; a
    // failed move or an invalid record gives an empty item.
    TTdbAccessor& accessor = Cursor.Accessor();
    if (accessor.GotoRecord(RecordNo) < 0 || !accessor.IsValidRecord()) return {};
    const uint8_t* record = accessor.RecordPtrExc();
    TTdbRelation& relation = Cursor.Relation();
    std::vector<uint8_t> item(static_cast<size_t>(relation.KeyLayout(Index.IndexDef()).MaxItemSize()));
    const int32_t size = relation.CalcIndexInfo(record, Index.IndexDef(), RecordNo, item);
    // A negative size is a negated error code, thrown as an engine error with the positive code.
    if (size < 0) throw ETdbEngine(static_cast<int16_t>(-size), TTdbMsgArgs{});
    return item;
}

int16_t CompareInIndex(TTdbCursor& Cursor, TTdbIndexNo IndexNo, int32_t Bookmark1, int32_t Bookmark2) {
    TTdbRelation& relation = Cursor.Relation();
    if (relation.CheckIndexOpen(IndexNo) < 0) return kTdbApiIndexNotFound;
    const TTdbIndexFile& index = *relation.GetIndexFile(IndexNo);
    TTdbAccessor& accessor = Cursor.Accessor();
    // Push and Pop bracket the moves done by ItemOf, and the catch pops before rethrowing, so an
    // exception also leaves the position as it was.
    accessor.Push();
    std::vector<uint8_t> item1, item2;
    try {
        item1 = ItemOf(Cursor, index, Bookmark1);
        item2 = ItemOf(Cursor, index, Bookmark2);
    } catch (...) {
        accessor.Pop();
        throw;
    }
    accessor.Pop();
    // A bookmark the cursor does not show sorts first; when both are missing the result is
    // kBefore.
    if (item1.empty()) return kBefore;
    if (item2.empty()) return kAfter;
    const TTdbItemLess less = relation.CreateIndexCompare(index.IndexDef());
    // Reversal applies only while the accessor reads through an index in reverse; it swaps the
    // answer, so item1 less than item2 then gives kAfter.
    const bool reverse = accessor.AccessType() == tatIndex && accessor.Reverse();
    const bool before = less(item1, item2), after = less(item2, item1);
    return reverse ? Order(after, before) : Order(before, after);
}

} // namespace

// Returns 0 when the cursor is not dirty, 1 after a successful refresh, or Refresh's negative
// code; the record buffer is invalidated in every case, and with CheckNet an active base table
// first checks for updates.
int16_t TdbTableRefresh(int16_t TableHdl, bool CheckNet) {
    return WithCursor(TableHdl, [&](TTdbCursor& cursor) -> int16_t {
        if (CheckNet)
            if (auto* table = dynamic_cast<TTdbBaseTable*>(&cursor.Relation()); table && table->Active())
                table->CheckUpdate();
        cursor.Accessor().InvalidateRecBuf();
        if (!cursor.Dirty()) return 0;
        const int16_t result = cursor.Refresh();
        return result < 0 ? result : int16_t{1};
    });
}

int16_t TdbTableFirst(int16_t TableHdl) {
    // A refresh failure other than an invalid handle is reported as a navigation failure.
    if (const int16_t refreshed = TdbTableRefresh(TableHdl, true); refreshed < 0)
        return refreshed == kTdbApiInvalidTable ? refreshed : kTdbApiNavigationFailed;
    return WithCursor(TableHdl, [](TTdbCursor& cursor) { return cursor.First(); }, kTdbApiNavigationFailed);
}

int16_t TdbTableLast(int16_t TableHdl) {
    if (const int16_t refreshed = TdbTableRefresh(TableHdl, true); refreshed < 0)
        return refreshed == kTdbApiInvalidTable ? refreshed : kTdbApiNavigationFailed;
    return WithCursor(TableHdl, [](TTdbCursor& cursor) { return cursor.Last(); }, kTdbApiNavigationFailed);
}

// Unlike First and Last, no refresh happens before moving.
int16_t TdbTableMoveBy(int16_t TableHdl, int32_t Delta) {
    return WithCursor(TableHdl, [&](TTdbCursor& cursor) { return cursor.MoveBy(Delta); }, kTdbApiNavigationFailed);
}

int32_t TdbTableGetRecNo(int16_t TableHdl) {
    return WithCursor(TableHdl, [](TTdbCursor& cursor) { return cursor.RecordNo(); });
}

int32_t TdbTableSetRecNo(int16_t TableHdl, int32_t RecNo) {
    // An engine error here gives the no-record code instead of the general engine error.
    return WithCursor(TableHdl, [&](TTdbCursor& cursor) { return cursor.SetRecordNo(RecNo); }, kTdbApiNoRecord);
}

int32_t TdbTableGetSequenceNo(int16_t TableHdl) {
    return WithCursor(TableHdl, [](TTdbCursor& cursor) { return cursor.GetSequenceNo(); });
}

int32_t TdbTableSetSequenceNo(int16_t TableHdl, int32_t SequenceNo) {
    return WithCursor(TableHdl, [&](TTdbCursor& cursor) { return cursor.SetSequenceNo(SequenceNo); },
                      kTdbApiNoRecord);
}

// 1 for every valid handle, -101 for an invalid one.
int16_t TdbTableIsSequenced(int16_t TableHdl) {
    return WithCursor(TableHdl, [](TTdbCursor&) -> int16_t { return 1; });
}

int32_t TdbTableGetRowCount(int16_t TableHdl) {
    return WithCursor(TableHdl, [](TTdbCursor& cursor) { return cursor.RecordCount(); });
}

int16_t TdbTableCompareBookmarks(int16_t TableHdl, const char16_t* IndexName, int32_t Bookmark1,
                                 int32_t Bookmark2) {
    return WithCursor(TableHdl, [&](TTdbCursor& cursor) -> int16_t {
        // Equal bookmarks are the same place, found without touching the cursor.
        if (Bookmark1 == Bookmark2) return kSame;
        TTdbAccessor& accessor = cursor.Accessor();
        const std::u16string indexName = FromBuffer(IndexName);
        // Under bookmark access without an index name, positions in the bookmark list decide, e.g.
        // slots 3 and 1 give kAfter; a bookmark missing from the list sorts first.
        if (indexName.empty() && accessor.AccessType() == tatBookmarks) {
            const int32_t slot1 = accessor.Bookmarks().Find(Bookmark1), slot2 = accessor.Bookmarks().Find(Bookmark2);
            if (slot1 < 0) return kBefore;
            if (slot2 < 0) return kAfter;
            return Order(slot1 < slot2, slot1 > slot2);
        }
        // Without an index name and outside index access, bookmarks compare as plain numbers.
        if (indexName.empty() && accessor.AccessType() != tatIndex) return Order(Bookmark1 < Bookmark2, Bookmark1 > Bookmark2);
        // With no name under index access, the current index decides.
        TTdbIndexNo indexNo = accessor.CurrentIndexNo();
        if (!indexName.empty()) {
            const int16_t named = cursor.Relation().GetIndexNo(indexName);
            if (named < 0) return kTdbApiIndexNotFound;
            indexNo = static_cast<TTdbIndexNo>(named);
        }
        return CompareInIndex(cursor, indexNo, Bookmark1, Bookmark2);
    });
}

int32_t TdbTableLocateRec2(int16_t TableHdl, const char16_t* IndexName, const uint8_t* RecordBuffer,
                           int16_t IndexItemCount, bool& ExactMatch) {
    return WithCursor(TableHdl, [&](TTdbCursor& cursor) -> int32_t {
        TTdbRelation& relation = cursor.Relation();
        const int16_t indexNo = relation.GetIndexNo(FromBuffer(IndexName));
        if (indexNo < 0 || relation.CheckIndexOpen(indexNo) < 0) return kTdbApiIndexNotFound;
        const TTdbSortDef& def = relation.GetIndexFile(indexNo)->IndexDef();
        // The caller's item count is capped at the index's level count: 5 on a 3-level index
        // searches 3 levels.
        const int32_t itemCount = std::min<int32_t>(IndexItemCount, def.LevelCount);
        std::vector<uint8_t> key(static_cast<size_t>(relation.KeyLayout(def).MaxItemSize()));
        // The key is built from the caller's record buffer with record number 0; a negative size
        // is returned as is.
        if (const int32_t size = relation.CalcIndexInfo(RecordBuffer, def, 0, key); size < 0) return size;
        const int32_t found = cursor.Accessor().LocateRecord2(indexNo, key, itemCount, ExactMatch);
        return found;
    });
}

// The condition is parsed in a fixed syntax; an engine error gives the locate failure code.
int16_t TdbTableLocateRec3(int16_t TableHdl, const char16_t* SearchCondition, int16_t Mode) {
    return WithCursor(TableHdl, [&](TTdbCursor& cursor) {
        return cursor.Locate(FromBuffer(SearchCondition), TTdbExpressionSyntax::tesZozirEZU, Mode);
    }, kTdbApiLocateFailed);
}
