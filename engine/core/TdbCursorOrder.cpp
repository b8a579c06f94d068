// Cursors: the sort order and the key range.
#include "engine/core/TdbCursor.h"

// Stores the index's specification (reversed when asked) in FSorting; an empty name leaves
// FSorting empty, meaning record-number order. The same sorting again returns 0 without Refresh,
// so the range survives; a new one clears the range and rebuilds through Refresh.
int16_t TTdbCursor::SetIndex(const std::u16string& IndexName, bool Reverse) {
    std::u16string sorting;
    if (!IndexName.empty()) {
        const int16_t indexNo = Relation().GetIndexNo(IndexName);
        if (indexNo < 0 || Relation().CheckIndexOpen(static_cast<TTdbIndexNo>(indexNo)) < 0)
            return kTdbApiIndexNotFound;
        sorting = Relation().GetIndexSpecification(static_cast<TTdbIndexNo>(indexNo), true, false, 1, Reverse);
        if (sorting.empty()) return kTdbApiIndexNotFound;
    }
    if (sorting == FSorting) return 0;
    FSorting = sorting;
    // A range is made of keys of one index.
    FUserRangeLower.clear();
    FUserRangeUpper.clear();
    return Refresh();
}

int16_t TTdbCursor::SetSortOrder(const std::u16string& SortOrder) {
    if (SortOrder.empty()) return SetIndex({}, false);
    bool reverse = false;
    const TTdbSortNo indexNo = Relation().FindIndex(SortOrder, tifoCreate, reverse);
    // FindIndex may create an index that serves the order; a number at or above kTdbNativeSortNo
    // is not an index and is refused.
    if (indexNo < 0 || indexNo >= kTdbNativeSortNo) return kTdbApiInvalidIndexDefinition;
    const TTdbIndexFile* index = Relation().GetIndexFile(static_cast<TTdbIndexNo>(indexNo));
    const int16_t result = SetIndex(index->Name(), reverse);
    // Positive results of SetIndex are reported as 0.
    return result < 0 ? result : 0;
}

// Switches the accessor's order by name without changing FSorting. With SwitchMarks the user marks
// and the accessor's bookmark list are exchanged on entering the marks order from another and
// again on leaving it, so the accessor holds the user marks only while in that order. Engine
// exceptions become Fail results.
int16_t TTdbCursor::SetAccess(const std::u16string& Name, bool SwitchMarks) {
    auto same = [](std::u16string_view a, std::u16string_view b) { return SameSqlName(a, b); };
    const bool wasMarks = FAccessor->AccessType() == tatBookmarks;
    try {
        if (same(Name, u"Markierung")) {
            if (SwitchMarks && !wasMarks) FAccessor->ExchangeBookmarks(FUserBookmarks);
            FAccessor->SetAccess(kTdbBookmarkSortNo, false);
            return 0;
        }
        if (SwitchMarks && wasMarks) FAccessor->ExchangeBookmarks(FUserBookmarks);
        if (same(Name, u"Nummer")) {
            FAccessor->SetAccess(kTdbNativeSortNo, false);
            return 0;
        }
        const int16_t indexNo = Relation().GetIndexNo(Name);
        if (indexNo < 0) {
            // The failed name lookup must not leave an error behind for this non-error result.
            Services()->ClearLastError();
            return kTdbApiNotInIndexOrder;
        }
        FAccessor->SetAccess(static_cast<TTdbSortNo>(indexNo), false);
        return 0;
    } catch (const ETdbEngine& error) {
        return Fail(error);
    }
}

// Puts FSorting back on the accessor; unlike SetSortOrder it throws ETdbEngine when no index can
// serve the order, so callers must catch it.
void TTdbCursor::ApplySortOrder() {
    if (FSorting.empty()) {
        FAccessor->SetAccess(kTdbNativeSortNo, false);
        return;
    }
    bool reverse = false;
    const TTdbSortNo indexNo = Relation().FindIndex(FSorting, tifoCreate, reverse);
    if (indexNo < 0) throw ETdbEngine(kTdbErrNoSuitableIndex, FSorting);
    FAccessor->SetAccess(indexNo, reverse);
}

// Only in index order. Both bounds become keys of the current index: the lower built with record
// number 1, the upper with kTdbUpperRecordNo, so records with equal keys at either end fall
// inside. A field count outside 1..LevelCount means all levels: with 3 levels, FieldCountEnd 0
// becomes 3.
int16_t TTdbCursor::SetUserRange(const uint8_t* RangeLower, const uint8_t* RangeUpper, int32_t FieldCountStart,
                                 int32_t FieldCountEnd) {
    if (FAccessor->AccessType() != tatIndex) return kTdbApiNotInIndexOrder;
    const TTdbIndexNo indexNo = FAccessor->CurrentIndexNo();
    const TTdbIndexFile* index = Relation().GetIndexFile(indexNo);
    const TTdbSortDef& def = index->IndexDef();
    const auto size = static_cast<size_t>(FAccessor->IndexInfoSize());
    // Built at no less than kTdbMaxIndexItemSize bytes, then cut to the accessor's key size before
    // being kept.
    std::vector<uint8_t> lower(std::max<size_t>(size, kTdbMaxIndexItemSize)), upper(lower.size());
    const int32_t levels = def.LevelCount;
    if (FieldCountStart <= 0 || FieldCountStart > levels) FieldCountStart = levels;
    if (FieldCountEnd <= 0 || FieldCountEnd > levels) FieldCountEnd = levels;
    int32_t result = Relation().CalcIndexInfo(RangeLower, def, 1, lower);
    if (result >= 0) result = Relation().CompleteIndexInfo(lower, indexNo, FieldCountStart, false);
    if (result >= 0) result = Relation().CalcIndexInfo(RangeUpper, def, kTdbUpperRecordNo, upper);
    if (result >= 0) result = Relation().CompleteIndexInfo(upper, indexNo, FieldCountEnd, true);
    // On any failure the earlier range stays in force.
    if (result < 0) return static_cast<int16_t>(result);
    lower.resize(size);
    upper.resize(size);
    FUserRangeLower = std::move(lower);
    FUserRangeUpper = std::move(upper);
    ApplyUserRange();
    // Moves to the first record in range; any outcome except kTdbApiNavigationFailed counts as
    // success.
    return NavigationResult(FAccessor->First(), 0) == kTdbApiNavigationFailed ? kTdbApiNavigationFailed : 0;
}

// Clearing the kept keys keeps ApplyUserRange from putting the range back later.
void TTdbCursor::ClearUserRange() {
    FUserRangeLower.clear();
    FUserRangeUpper.clear();
    FAccessor->ClearRange();
}

// Puts the kept range back on the accessor, only in index order and always on the current index;
// otherwise the accessor's range is cleared.
void TTdbCursor::ApplyUserRange() {
    if (FUserRangeLower.empty() || FAccessor->AccessType() != tatIndex) {
        FAccessor->ClearRange();
        return;
    }
    FAccessor->SetRange(FAccessor->CurrentIndexNo(), FUserRangeLower, FUserRangeUpper);
}
