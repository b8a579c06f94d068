// Cursors: incremental and static filters, filter lists, Locate.
#include "engine/core/TdbCursor.h"

namespace {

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
    TScanGuard(TTdbRelation& Relation, TTdbAccessor& Accessor) : FRelation(Relation), FAccessor(Accessor) {
        if (const int16_t result = FRelation.WaitRead(); result < 0)
            throw ETdbEngine::CreateMsg(static_cast<int16_t>(-result), FRelation.Services()->LastErrorMsg());
    }
    ~TScanGuard() {
        FAccessor.Reset();
        FRelation.EndRead();
    }
    TScanGuard(const TScanGuard&) = delete;
    TScanGuard& operator=(const TScanGuard&) = delete;

private:
    TTdbRelation& FRelation;
    TTdbAccessor& FAccessor;
};

void RaiseOnFailure(int16_t Result, const TTdbServices& Services) {
    if (Result < 0 && Result != -kTdbErrRecordNotFound)
        throw ETdbEngine::CreateMsg(static_cast<int16_t>(-Result), Services.LastErrorMsg());
}

} // namespace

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
    TTdbAccessor& accessor = *Catalog().GetAccessor(FRltnIdx);
    TScanGuard guard(Relation(), accessor);
    accessor.Reset();
    if (Intersect) {
        for (int32_t slot = List.FindFirst(); slot >= 0; slot = List.FindNext(slot)) {
            const int32_t recordNo = List.Items(slot);
            if (accessor.GotoRecord(recordNo) < 0 || !Condition.Evaluate()) List.DeleteAt(slot);
        }
        return;
    }
    std::vector<uint8_t> lower(kTdbMaxIndexItemSize), upper(kTdbMaxIndexItemSize);
    const TTdbIndexNo indexNo = Condition.FindBestIndexAndBounds(FRltnIdx, lower, upper);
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
    int16_t result = accessor.First();
    for (; result == 0; result = accessor.Next()) {
        const int32_t recordNo = accessor.RecordNo();
        if (!Condition.Evaluate()) continue;
        if (Reference && !IsShown(recordNo)) continue;
        List.Append(recordNo);
    }
    RaiseOnFailure(result, *Services());
}

void TTdbCursor::SortList(TTdbBookmarkList& List, TTdbIndexNo ScannedIndexNo) {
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
    if (const int16_t result = Relation().SortBookmarks(FSorting, List); result < 0)
        throw ETdbEngine::CreateMsg(static_cast<int16_t>(-result), Services()->LastErrorMsg());
}

void TTdbCursor::ApplyActiveFilter() {
    switch (FActiveFilterKind) {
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
            TBoundCondition bound = Compile(FilterExpression, Syntax, Mode, *FAccessor);
            if (Background) {
                FUserFilterKind = tfkIncremental;
                FUserCondition = std::move(bound);
                return 0;
            }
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
            if (!Background) return Fail(kTdbErrFeatureNotAvailable, {u"Mark operation in the foreground"});
            TBoundCondition bound = Compile(FilterExpression, Syntax, Mode, *Catalog().GetAccessor(FRltnIdx));
            if (FUserFilterKind == tfkIncremental && FUserCondition.Condition) {
                FUserBookmarks.Clear();
                CollectBookmarks(*FUserCondition.Condition, nullptr, FUserBookmarks, false);
            }
            FUserCondition = {};
            FUserFilterKind = tfkBookmarks;
            if (operation == kTdbFilterMarksAdd) {
                TTdbBookmarkList found(1000);
                CollectBookmarks(*bound.Condition, FAccessor.get(), found, false);
                for (int32_t slot = found.FindFirst(); slot >= 0; slot = found.FindNext(slot))
                    if (FUserBookmarks.Find(found.Items(slot)) < 0) FUserBookmarks.Append(found.Items(slot));
            } else if (operation == kTdbFilterMarksKeep) {
                CollectBookmarks(*bound.Condition, nullptr, FUserBookmarks, true);
            } else {
                TTdbBookmarkList matching(FUserBookmarks.Count() + 1);
                matching.CopyFrom(FUserBookmarks);
                CollectBookmarks(*bound.Condition, nullptr, matching, true);
                for (int32_t slot = matching.FindFirst(); slot >= 0; slot = matching.FindNext(slot))
                    FUserBookmarks.Delete(matching.Items(slot));
            }
            return 0;
        }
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

int16_t TTdbCursor::DeactivateFilter() {
    try {
        switch (FActiveFilterKind) {
        case tfkIncremental: {
            std::unique_ptr<TTdbCondition> filter = FAccessor->ExchangeFilter(nullptr);
            FUserCondition.Context = std::move(FActiveCondition.Context);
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
        if (found == 0) return 0;
        if ((Mode & 0x0F) == 5) FAccessor->GotoRecord(found);
        return 1;
    } catch (const ETdbEngine& error) {
        Services()->SetLastError(error);
        return kTdbApiLocateFailed;
    }
}
