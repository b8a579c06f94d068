// Cursors: incremental and static filters, filter lists, Locate.
#include "engine/core/TdbCursor.h"
#include "engine/core/TdbKeyCondition.h"
#include "engine/core/TdbMemoLike.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// The bits above the operation become prepare options. Native jokers are added only together with
// local formats, and only when NativeJokers is set: Compile passes true and Locate passes false.
// For example, Mode 0x31 (static, case-insensitive, jokers) gives tpoCaseInsensitive |
// tpoUseJokers.
TTdbPrepareOptions OptionsOfMode(int16_t Mode, bool NativeJokers) {
    TTdbPrepareOptions options = 0;
    if (Mode & kTdbFilterCaseInsensitive) options |= tpoCaseInsensitive;
    if (Mode & kTdbFilterJokers) options |= tpoUseJokers;
    if (Mode & kTdbFilterLocalFormats) options |= NativeJokers ? tpoLocalFormats | tpoNativeJokers : tpoLocalFormats;
    return options;
}

// Gives the relation's read lock back and the default accessor its plain order.
class TScanGuard {
public:
    // When BeginScan fails, the constructor throws with the positive code and the last message.
    // Because the object is then never constructed, EndScan runs only after a BeginScan that
    // succeeded.
    TScanGuard(TTdbRelation& Relation, TTdbAccessor& Accessor) : FAccessor(Accessor) {
        if (const int16_t result = FAccessor.BeginScan(); result < 0)
            throw ETdbEngine::CreateMsg(static_cast<int16_t>(-result), Relation.Services()->LastErrorMsg());
    }
    // The destructor also runs while an exception unwinds, so a throw in the middle of a scan
    // still ends it.
    ~TScanGuard() { FAccessor.EndScan(); }
    TScanGuard(const TScanGuard&) = delete;
    TScanGuard& operator=(const TScanGuard&) = delete;

private:
    TTdbAccessor& FAccessor;
};

int32_t RecordNoOfItem(std::span<const uint8_t> Item) {
    // The first four little-endian bytes of an item are its record number. A shorter span, such as
    // the empty bounds that SortList passes, gives 0, which means "bound not in force".
    return Item.size() >= 4 ? static_cast<int32_t>(GetLE32(Item.data())) : 0;
}

void RaiseOnFailure(int16_t Result, const TTdbServices& Services) {
    // Record-not-found is the normal end of a First/Next loop, so only other negative results
    // raise.
    if (Result < 0 && Result != -kTdbErrRecordNotFound)
        throw ETdbEngine::CreateMsg(static_cast<int16_t>(-Result), Services.LastErrorMsg());
}

// Whether a list may be put in the order of IndexNo by walking that index:
// the index is of exactly the sort order (not one with further levels, which
// would order equal keys otherwise than by record number) and the list is so
// long that reading and sorting its records is the larger work.
bool SortableByIndexWalk(TTdbRelation& Relation, TTdbIndexNo IndexNo, const std::u16string& Sorting,
                         const TTdbBookmarkList& List) {
    // The index must open and the sort text must give a definition. Calculated definitions are
    // refused, and the levels must match one for one.
    if (Relation.CheckIndexOpen(IndexNo) < 0) return false;
    TTdbSortDef sortDef;
    if (Relation.CalcIndexDefinition(Sorting, false, sortDef) < 0) return false;
    const TTdbSortDef& indexDef = Relation.GetIndexFile(IndexNo)->IndexDef();
    if (sortDef.IsCalculated || indexDef.IsCalculated || sortDef.LevelCount != indexDef.LevelCount) return false;
    for (int16_t level = 0; level < sortDef.LevelCount; ++level)
        if (!(sortDef.Items[level] == indexDef.Items[level])) return false;
    // The walk reads every index entry, so it pays off only for long lists. For example, 1000
    // entries give 1000·log2(1000)·4 ≈ 39863, so relations of up to about 39863 records qualify. A
    // list of 100 qualifies only up to about 2657 records, and a list of 0 or 1 never does.
    const double count = List.Count();
    return count >= 2 && count * std::log2(count) * 4 >= static_cast<double>(Relation.RecordCount());
}

// The list in the order in which Walk visits the index items; false (and the
// list unchanged) when a listed record has no item.
bool SortByIndexWalk(TTdbBookmarkList& List,
                     const std::function<void(const std::function<void(std::span<const uint8_t>)>&)>& Walk) {
    // The first pass finds the highest record number. A non-positive entry aborts here, before
    // anything has changed.
    int32_t highest = 0;
    for (int32_t slot = List.FindFirst(); slot >= 0; slot = List.FindNext(slot)) {
        if (List.Items(slot) <= 0) return false;
        highest = std::max(highest, List.Items(slot));
    }
    // The bitmap is indexed by record number. Each flag is cleared when its record is visited, so
    // a record met twice in the walk is appended once.
    std::vector<bool> listed(static_cast<size_t>(highest) + 1, false);
    for (int32_t slot = List.FindFirst(); slot >= 0; slot = List.FindNext(slot))
        listed[static_cast<size_t>(List.Items(slot))] = true;
    TTdbBookmarkList sorted(List.Count() + 1);
    Walk([&](std::span<const uint8_t> item) {
        const int32_t recordNo = RecordNoOfItem(item);
        if (recordNo > 0 && recordNo <= highest && listed[static_cast<size_t>(recordNo)]) {
            listed[static_cast<size_t>(recordNo)] = false;
            sorted.Append(recordNo);
        }
    });
    // The counts differ when a listed record never appeared in the walk, or when List held the
    // same number twice. In that case List is left as it was and the caller falls back to another
    // sort.
    if (sorted.Count() != List.Count()) return false;
    List.Clear();
    List.CopyFrom(sorted);
    return true;
}

} // namespace

// The condition reads Accessor's current record through the context, so the two are returned
// together and must be kept together. A parse or preparation error propagates out of this method
// as ETdbEngine, before the caller has changed anything.
TTdbCursor::TBoundCondition TTdbCursor::Compile(const std::u16string& Text, TTdbExpressionSyntax Syntax, int16_t Mode,
                                                TTdbAccessor& Accessor) const {
    TBoundCondition bound;
    bound.Context = std::make_unique<TTplContext>();
    bound.Context->AddAccessor(&Accessor);
    bound.Condition = CreateCondition(Syntax, Text, *bound.Context, FRltnIdx, OptionsOfMode(Mode, true));
    return bound;
}

void TTdbCursor::CollectBookmarks(TTdbContextCondition& Condition, TTdbAccessor* Reference, TTdbBookmarkList& List,
                                  bool Intersect) {
    // The scan uses the catalog's default accessor, not the cursor's own, so the cursor's
    // position, order and filter are untouched. The guard holds the read lock for the whole
    // collection, and Reset clears whatever order or range the default accessor had before.
    TTdbAccessor& accessor = *Catalog().GetAccessor(FRltnIdx);
    TScanGuard guard(Relation(), accessor);
    accessor.Reset();
    if (Intersect) {
        // The next slot is found before a delete, which may drop the holes at the end.
        for (int32_t slot = List.FindFirst(); slot >= 0;) {
            const int32_t next = List.FindNext(slot);
            const int32_t recordNo = List.Items(slot);
            if (accessor.GotoRecord(recordNo) < 0 || !Condition.Evaluate()) List.DeleteAt(slot);
            slot = next;
        }
        return;
    }
    // The bounds get the largest item size, so the condition can fill a whole item. They are
    // trimmed below to the chosen index's item size.
    std::vector<uint8_t> lower(kTdbMaxIndexItemSize), upper(kTdbMaxIndexItemSize);
    const TTdbIndexNo indexNo = Condition.FindBestIndexAndBounds(FRltnIdx, lower, upper);
    // The index is recorded even when it is -1, so SortList can tell whether the list came out in
    // an index's order.
    FLastScanIndexNo = indexNo;
    FLastScanLower.clear();
    FLastScanUpper.clear();
    if (indexNo >= 0) {
        accessor.SetAccess(static_cast<TTdbSortNo>(indexNo), false);
        accessor.SetRange(indexNo, lower, upper);
        lower.resize(static_cast<size_t>(accessor.IndexInfoSize()));
        upper.resize(lower.size());
        FLastScanLower = std::move(lower);
        FLastScanUpper = std::move(upper);
    }
    // A condition on the index's own columns is answered from the keys: the
    // entries of the range are walked in the index itself, no record is read.
    if (indexNo >= 0)
        if (const std::unique_ptr<TTdbKeyCondition> onKeys = TTdbKeyCondition::Create(Condition, Relation(), indexNo)) {
            WalkIndexRange(indexNo, FLastScanLower, FLastScanUpper, [&](std::span<const uint8_t> item) {
                const int32_t recordNo = RecordNoOfItem(item);
                // Reference is only tested for null. Whether a record is shown is always judged by
                // this cursor's own accessor.
                if (onKeys->Evaluate(item) && (!Reference || IsShown(recordNo))) List.Append(recordNo);
            });
            return;
        }
    // Answer 0 rejects a record without evaluating the condition. A positive answer accepts it. A
    // negative answer, or no memoLike at all, falls back to Evaluate.
    const std::unique_ptr<TTdbMemoLike> memoLike = TTdbMemoLike::Create(Condition, accessor);
    int16_t result = accessor.First();
    for (; result == 0; result = accessor.Next()) {
        const int32_t recordNo = accessor.RecordNo();
        const int answer = memoLike ? memoLike->Answer() : -1;
        if (answer == 0 || (answer < 0 && !Condition.Evaluate())) continue;
        if (Reference && !IsShown(recordNo)) continue;
        List.Append(recordNo);
    }
    // The loop ends on the first non-zero result. Running past the last record is the normal end;
    // any other failure raises.
    RaiseOnFailure(result, *Services());
}

void TTdbCursor::WalkIndexRange(TTdbIndexNo IndexNo, std::span<const uint8_t> Lower, std::span<const uint8_t> Upper,
                                const std::function<void(std::span<const uint8_t>)>& Visit) {
    TTdbRelation& relation = Relation();
    TTdbIndexFile* index = relation.GetIndexFile(IndexNo);
    const TTdbItemLess less = relation.CreateIndexCompare(index->IndexDef());
    auto fail = [&](int16_t result) {
        throw ETdbEngine::CreateMsg(static_cast<int16_t>(-result), Services()->LastErrorMsg());
    };
    // The first entry beyond the range: the first one above the upper bound.
    std::vector<uint8_t> end;
    // An upper bound whose record number is 0 leaves end empty, and the walk runs to the last
    // entry.
    if (RecordNoOfItem(Upper) != 0) {
        end.assign(Upper.begin(), Upper.end());
        // The search key is zero-padded to the full long item size, so Suche_Index receives a
        // complete item.
        end.resize(std::max(end.size(), index->CreateLongIndexInfo().size()), 0);
        int16_t result = index->Suche_Index(end);
        if (result < 0) fail(result);
        // Every entry not above Upper is skipped, so end becomes the first entry strictly greater
        // than Upper. For example, with entries K, M, M, N and Upper M, end is N.
        while (result == kTreeFound && !less(Upper, end)) {
            result = index->Naechster_Index(end);
            if (result < 0) fail(result);
        }
        if (result != kTreeFound) end.clear(); // none: the range reaches the last entry
    }
    // The leaves are read in place; an item is the end when its bytes are
    // those of the end item, which is padded with zeros.
    auto isEnd = [&](std::span<const uint8_t> item) {
        // Leaf items come at their own length, while end is padded. An item therefore matches when
        // its bytes equal end's prefix and the rest of end is zero.
        return !end.empty() && item.size() <= end.size() && std::equal(item.begin(), item.end(), end.begin()) &&
               std::all_of(end.begin() + static_cast<std::ptrdiff_t>(item.size()), end.end(),
                           [](uint8_t b) { return b == 0; });
    };
    std::vector<uint8_t> from;
    // An empty from starts the walk at the first entry of the index.
    if (RecordNoOfItem(Lower) != 0) from.assign(Lower.begin(), Lower.end());
    const int16_t result = index->Walk_Index(from, [&](std::span<const uint8_t> item) {
        // Returning false stops Walk_Index at the end item, which itself is not visited.
        if (isEnd(item)) return false;
        Visit(item);
        return true;
    });
    if (result < 0) fail(result);
}

void TTdbCursor::SortList(TTdbBookmarkList& List, TTdbIndexNo ScannedIndexNo) {
    // Without a sort order, the list is put in record-number order.
    if (FSorting.empty()) {
        List.Sort();
        return;
    }
    bool reverse = false;
    const TTdbSortNo sortIndexNo = Relation().FindIndex(FSorting, tifoNoReverse, reverse);
    // A scan in the sort order's own index gave the list in order already.
    if (ScannedIndexNo >= 0 && sortIndexNo == ScannedIndexNo && !reverse) {
        List.Compress();
        return;
    }
    // A long list is put in the order of an index of exactly the sort order
    // by walking that index rather than by reading and sorting its records.
    if (sortIndexNo >= 0 && !reverse) {
        const auto indexNo = static_cast<TTdbIndexNo>(sortIndexNo);
        // The walk runs only when SortableByIndexWalk agrees. Its read lock on the default
        // accessor is held for the walk alone.
        const bool walked = SortableByIndexWalk(Relation(), indexNo, FSorting, List) &&
                            [&] {
                                TScanGuard guard(Relation(), *Catalog().GetAccessor(FRltnIdx));
                                return SortByIndexWalk(List, [&](const std::function<void(std::span<const uint8_t>)>& visit) {
                                    // Empty bounds have record number 0, so the walk covers the
                                    // whole index.
                                    WalkIndexRange(indexNo, {}, {}, visit);
                                });
                            }();
        if (walked) return;
    }
    // This path is also the fallback when the walk fails, and it is the only path for a reverse
    // order.
    if (const int16_t result = Relation().SortBookmarks(FSorting, List); result < 0)
        throw ETdbEngine::CreateMsg(static_cast<int16_t>(-result), Services()->LastErrorMsg());
}

void TTdbCursor::ApplyActiveFilter() {
    switch (FActiveFilterKind) {
    // A static filter with a condition is collected again. One without a condition keeps a copy of
    // the accessor's current list. A mark list only gets bookmark access again, and every other
    // kind takes the sort order.
    case tfkStatic: {
        TTdbBookmarkList list(1000);
        if (FActiveCondition.Condition) {
            CollectBookmarks(*FActiveCondition.Condition, nullptr, list, false);
            SortList(list, FLastScanIndexNo);
        } else {
            list.CopyFrom(FAccessor->Bookmarks());
        }
        FAccessor->ExchangeBookmarks(list);
        FAccessor->SetAccess(kTdbBookmarkSortNo, false);
        return;
    }
    case tfkBookmarks: FAccessor->SetAccess(kTdbBookmarkSortNo, false); return;
    default: ApplySortOrder(); return;
    }
}

int16_t TTdbCursor::SetUserSqlFilter(const std::u16string& FilterExpression, TTdbExpressionSyntax Syntax,
                                     int16_t Mode, bool Background) {
    const int16_t operation = static_cast<int16_t>(Mode & 0x0F);
    try {
        switch (operation) {
        case kTdbFilterIncremental: {
            // Incremental conditions are bound to the cursor's own accessor, because they are
            // evaluated as that accessor navigates. Static filters and mark operations bind to the
            // default accessor that CollectBookmarks scans with.
            TBoundCondition bound = Compile(FilterExpression, Syntax, Mode, *FAccessor);
            if (Background) {
                FUserFilterKind = tfkIncremental;
                FUserCondition = std::move(bound);
                return 0;
            }
            // The old filter is replaced before FActiveCondition is cleared, so the old filter
            // never outlives the context it reads through. The new context stays in
            // FActiveCondition while the accessor owns the condition.
            FAccessor->SetFilter(std::move(bound.Condition));
            FActiveCondition = {};
            FActiveCondition.Context = std::move(bound.Context);
            FActiveFilterKind = tfkIncremental;
            ApplySortOrder();
            ApplyUserRange();
            if (FAccessor->First() < 0) FAccessor->ToBoT();
            return 0;
        }
        case kTdbFilterStatic: {
            TBoundCondition bound = Compile(FilterExpression, Syntax, Mode, *Catalog().GetAccessor(FRltnIdx));
            if (Background) {
                // A background static filter is collected now into FUserBookmarks. Its condition
                // is kept so that Rebuild can collect it again while the cursor is dirty.
                TTdbBookmarkList list(10000);
                CollectBookmarks(*bound.Condition, nullptr, list, false);
                SortList(list, FLastScanIndexNo);
                FUserBookmarks.CopyFrom(list);
                FUserFilterKind = tfkStatic;
                FUserCondition = std::move(bound);
                return 0;
            }
            TTdbBookmarkList list(1000);
            CollectBookmarks(*bound.Condition, nullptr, list, false);
            SortList(list, FLastScanIndexNo);
            // Only now that the new list stands does the old filter go.
            FAccessor->SetFilter(nullptr);
            FActiveCondition = std::move(bound);
            FActiveFilterKind = tfkStatic;
            FAccessor->ExchangeBookmarks(list);
            FAccessor->SetAccess(kTdbBookmarkSortNo, false);
            if (FAccessor->First() < 0) FAccessor->ToBoT();
            return 0;
        }
        case kTdbFilterMarksRemove:
        case kTdbFilterMarksKeep:
        case kTdbFilterMarksAdd: {
            // Mark operations are only accepted in the background.
            if (!Background) return Fail(kTdbErrFeatureNotAvailable, {u"Mark operation in the foreground"});
            TBoundCondition bound = Compile(FilterExpression, Syntax, Mode, *Catalog().GetAccessor(FRltnIdx));
            // A pending incremental user filter is first turned into marks, so the operation
            // applies to the records it selects.
            if (FUserFilterKind == tfkIncremental && FUserCondition.Condition) {
                FUserBookmarks.Clear();
                CollectBookmarks(*FUserCondition.Condition, nullptr, FUserBookmarks, false);
            }
            // From here on, the user filter is a plain mark list with no condition.
            FUserCondition = {};
            FUserFilterKind = tfkBookmarks;
            if (operation == kTdbFilterMarksAdd) {
                TTdbBookmarkList found(1000);
                // Add takes only records this cursor shows and skips numbers already marked.
                CollectBookmarks(*bound.Condition, FAccessor.get(), found, false);
                for (int32_t slot = found.FindFirst(); slot >= 0; slot = found.FindNext(slot))
                    if (FUserBookmarks.Find(found.Items(slot)) < 0) FUserBookmarks.Append(found.Items(slot));
            } else if (operation == kTdbFilterMarksKeep) {
                // Keep removes every mark whose record fails the condition.
                CollectBookmarks(*bound.Condition, nullptr, FUserBookmarks, true);
            } else {
                // Remove intersects a copy of the marks to find the matching ones, then deletes
                // those. For example, marks {2,5,8} with matches {5,9} give matching {5} and marks
                // {2,8}.
                TTdbBookmarkList matching(FUserBookmarks.Count() + 1);
                matching.CopyFrom(FUserBookmarks);
                CollectBookmarks(*bound.Condition, nullptr, matching, true);
                for (int32_t slot = matching.FindFirst(); slot >= 0; slot = matching.FindNext(slot))
                    FUserBookmarks.Delete(matching.Items(slot));
            }
            return 0;
        }
        // Operation values other than 1, 3, 6, 7 and 15 are refused.
        default: return Fail(kTdbErrFeatureNotAvailable, {u"Filter operation"});
        }
    } catch (const ETdbEngine& error) {
        return Fail(error);
    }
}

int16_t TTdbCursor::SetWordFilter(const std::u16string&, int16_t, bool) {
    return Fail(kTdbErrFeatureNotAvailable, {u"Full-text filter"});
}

int16_t TTdbCursor::SetLink(int16_t, int32_t, const std::u16string&, const std::u16string&) {
    return Fail(kTdbErrFeatureNotAvailable, {u"Detail table link"});
}

// The pending user filter becomes the active one. With none pending, the active filter stays, but
// the cursor still moves to the first record.
int16_t TTdbCursor::ActivateFilter() {
    try {
        switch (FUserFilterKind) {
        case tfkStatic:
        case tfkBookmarks: {
            FAccessor->SetFilter(nullptr);
            FAccessor->ExchangeBookmarks(FUserBookmarks);
            FUserBookmarks.Clear();
            FActiveCondition = std::move(FUserCondition);
            FActiveFilterKind = FUserFilterKind;
            FAccessor->SetAccess(kTdbBookmarkSortNo, false);
            break;
        }
        case tfkIncremental:
            // The accessor takes the condition, while its context moves to FActiveCondition,
            // keeping the pairing that Compile set up.
            FAccessor->SetFilter(std::move(FUserCondition.Condition));
            FActiveCondition = {};
            FActiveCondition.Context = std::move(FUserCondition.Context);
            FActiveFilterKind = tfkIncremental;
            ApplySortOrder();
            ApplyUserRange();
            break;
        default: break;
        }
        FUserCondition = {};
        FUserFilterKind = tfkNone;
        if (FAccessor->First() < 0) FAccessor->ToBoT();
        return 0;
    } catch (const ETdbEngine& error) {
        return Fail(error);
    }
}

// The active filter becomes the pending user filter, so ActivateFilter can bring it back. With no
// filter active, nothing changes and 0 is returned.
int16_t TTdbCursor::DeactivateFilter() {
    try {
        switch (FActiveFilterKind) {
        case tfkIncremental: {
            std::unique_ptr<TTdbCondition> filter = FAccessor->ExchangeFilter(nullptr);
            FUserCondition.Context = std::move(FActiveCondition.Context);
            // The filter taken back is cast to TTdbContextCondition; in this file, an incremental
            // active filter is set only from a Compile result.
            FUserCondition.Condition.reset(static_cast<TTdbContextCondition*>(filter.release()));
            break;
        }
        case tfkStatic:
        case tfkBookmarks:
            FUserCondition = std::move(FActiveCondition);
            FAccessor->ExchangeBookmarks(FUserBookmarks);
            FAccessor->Bookmarks().Clear();
            break;
        default: return 0;
        }
        FUserFilterKind = FActiveFilterKind;
        FActiveFilterKind = tfkNone;
        FActiveCondition = {};
        // As in Rebuild, the cursor returns to its record when it is still shown, and otherwise
        // goes to the first record.
        const int32_t recordNo = FAccessor->RecordNo();
        ApplySortOrder();
        ApplyUserRange();
        if (recordNo <= 0 || FAccessor->GotoRecord(recordNo) < 0 || !FAccessor->IsValidRecord())
            if (FAccessor->First() < 0) FAccessor->ToBoT();
        return 0;
    } catch (const ETdbEngine& error) {
        return Fail(error);
    }
}

// The scan runs on the default accessor in the order SetBestAccess chooses for the condition. It
// stops at the first match this cursor shows. The cursor moves there only when the operation bits
// are 5; otherwise Locate only reports whether a match exists. Native jokers are never requested
// here.
int16_t TTdbCursor::Locate(const std::u16string& FilterExpression, TTdbExpressionSyntax Syntax, int16_t Mode) {
    try {
        TTdbAccessor& accessor = *Catalog().GetAccessor(FRltnIdx);
        TTplContext context;
        context.AddAccessor(&accessor);
        std::unique_ptr<TTdbContextCondition> condition =
            CreateCondition(Syntax, FilterExpression, context, FRltnIdx, OptionsOfMode(Mode, false));
        TScanGuard guard(Relation(), accessor);
        accessor.Reset();
        accessor.SetBestAccess(*condition);
        int32_t found = 0;
        int16_t result = accessor.First();
        for (; result == 0; result = accessor.Next()) {
            if (condition->Evaluate() && IsShown(accessor.RecordNo())) {
                found = accessor.RecordNo();
                break;
            }
        }
        RaiseOnFailure(result, *Services());
        // No match gives 0 with the cursor unchanged; any engine error gives -44 with the error
        // recorded.
        if (found == 0) return 0;
        if ((Mode & 0x0F) == 5) FAccessor->GotoRecord(found);
        return 1;
    } catch (const ETdbEngine& error) {
        Services()->SetLastError(error);
        return kTdbApiLocateFailed;
    }
}
