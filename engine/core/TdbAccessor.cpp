// Accessors: creation, access order, range, filter, bookmarks and saved positions.
#include "engine/core/TdbAccessor.h"

#include "engine/core/TdbCalculation.h"
#include "engine/core/TdbVirtualRelation.h"
#include "engine/core/dwUtils.h"
#include "engine/expr/TdbDataBytes.h"
#include "engine/storage/TdbBaseTable.h"

#include <algorithm>

namespace {

// Follows a chain of virtual relations down to the underlying relation. The result is null when
// that relation is not a stored base table.
TTdbBaseTable* StoredTableOf(TTdbRelation* Relation) {
    while (auto* alias = dynamic_cast<TTdbVirtualRelation*>(Relation)) Relation = alias->BaseRelation();
    return dynamic_cast<TTdbBaseTable*>(Relation);
}

} // namespace

TTdbAccessor::TTdbAccessor(TTdbRelation* Relation, std::u16string Tag)
    : FRelation(Relation), FStoredTable(StoredTableOf(Relation)), FTag(std::move(Tag)) {
    // Record buffers are at least 1 byte, even for a relation that reports a size of 0.
    const auto recordSize = static_cast<size_t>(std::max(FRelation->RecordSize(), 1));
    FCurrentRecBuf.assign(recordSize, 0);
    FWorkRecBuf.assign(recordSize, 0);
    PrepareKeys();
    FRelation->AddAccessor(this);
}

std::unique_ptr<TTdbAccessor> TTdbAccessor::CreateClone(const TTdbAccessor& Accessor) {
    // Only the relation, the tag and the unidirectional flag are copied. The clone starts with its
    // own position, order, range, filter and bookmarks.
    auto clone = std::make_unique<TTdbAccessor>(Accessor.FRelation, Accessor.FTag);
    clone->FIsUnidirectional = Accessor.FIsUnidirectional;
    return clone;
}

TTdbAccessor::~TTdbAccessor() {
    // An edit in progress gives its record edit lock back, an append its reserved id.
    Cancel();
    // Cancel runs first, while the relation still lists this accessor.
    FRelation->RemoveAccessor(this);
}

int16_t TTdbAccessor::Fail(int16_t Code, const TTdbMsgArgs& Args) const {
    return Services()->SetLastError(Code, Args);
}

bool TTdbAccessor::RecordNosAreIds() const {
    const TTdbBaseTable* table = StoredTable();
    return table && table->IsOrganisedById();
}

// Number 0 counts as present whenever the count can be read. Example with ids 1, 2 and 5:
// HasRecord(5) is true because the next id after 4 is 5, while HasRecord(3) is false because the
// next id after 2 is 5.
bool TTdbAccessor::HasRecord(int32_t RecordNo) {
    if (RecordNo < 0) return false;
    const int32_t count = FRelation->RecordCount();
    if (count < 0) return false;
    if (RecordNo == 0) return true;
    if (!RecordNosAreIds()) return RecordNo <= count;
    // Ids have gaps: the next id in use after RecordNo - 1 must be RecordNo.
    return count > 0 && FRelation->GetNextRecordNo(RecordNo - 1) == RecordNo;
}

// With id-organised tables, this returns the last id in use rather than the count: ids 1, 2 and 5
// give 5, not 3.
int32_t TTdbAccessor::HighestRecordNo() {
    const int32_t count = FRelation->RecordCount();
    if (count <= 0 || !RecordNosAreIds()) return count;
    return std::max(FRelation->GetLastRecordNo(), 0);
}

int32_t TTdbAccessor::RecordNoOfInfo(std::span<const uint8_t> Info) {
    // The record number sits in the first 4 bytes of an index info. A shorter info yields 0.
    return Info.size() < 4 ? 0 : static_cast<int32_t>(tdbdata::ReadUInt32(Info.data()));
}

void TTdbAccessor::SetRecordNoOfInfo(std::span<uint8_t> Info, int32_t RecordNo) {
    tdbdata::WriteUInt32(Info.data(), static_cast<uint32_t>(RecordNo));
}

// Record-number and bookmark order need only the 4-byte record number. Index order takes the
// larger of the long index info and the layout's largest item. All four buffers get the same size
// and are zeroed, which also drops any range.
void TTdbAccessor::PrepareKeys() {
    size_t size = 4;
    FKeyLayout.reset();
    if (FAccessType == tatIndex) {
        const TTdbIndexFile* index = Index();
        size = index->CreateLongIndexInfo().size();
        FKeyLayout = FRelation->KeyLayout(index->IndexDef());
        size = std::max(size, static_cast<size_t>(FKeyLayout->MaxItemSize()));
    }
    FCurrentIndexInfo.assign(size, 0);
    FRangeLower.assign(size, 0);
    FRangeUpper.assign(size, 0);
    FScratchInfo.assign(size, 0);
    SetRecordNoOfInfo(FCurrentIndexInfo, FRecordNo);
}

// With no key layout, as in non-index order, nothing is ever outside the range. Otherwise a key is
// outside when it lies above the upper bound or below the lower bound, each tested only while that
// bound is in force.
bool TTdbAccessor::OutsideRange(std::span<const uint8_t> Key) const {
    if (!FKeyLayout) return false;
    bool unique = true;
    if (UpperInForce() && FKeyLayout->Less(FRangeUpper, Key, 0, unique)) return true;
    return LowerInForce() && FKeyLayout->Less(Key, FRangeLower, 0, unique);
}

void TTdbAccessor::SetPosition(int32_t RecordNo) {
    FRecordNo = RecordNo;
    FRecBufFresh = false;
    // In index order, the key info is left for the caller to rebuild, because the new record has
    // not been read yet.
    if (FAccessType != tatIndex) SetRecordNoOfInfo(FCurrentIndexInfo, RecordNo);
}

int16_t TTdbAccessor::RecalcCurrentKey() {
    FKeyStale = false;
    std::fill(FCurrentIndexInfo.begin(), FCurrentIndexInfo.end(), 0);
    // Outside index order, or before the first record, the key is just the record number, and a
    // negative number is stored as 0.
    if (FAccessType != tatIndex || FRecordNo <= 0) {
        SetRecordNoOfInfo(FCurrentIndexInfo, std::max(FRecordNo, 0));
        return 0;
    }
    const uint8_t* record = RecordPtr();
    // A failed read returns the negated last error code of the services.
    if (!record) return static_cast<int16_t>(-Services()->LastErrorCode());
    const int32_t built = FRelation->CalcIndexInfo(record, Index()->IndexDef(), FRecordNo, FCurrentIndexInfo);
    return built < 0 ? static_cast<int16_t>(built) : 0;
}

void TTdbAccessor::RefreshStaleKey() {
    if (!FKeyStale) return;
    FKeyStale = false;
    // A record that cannot be read keeps the key it had.
    if (FAccessType == tatIndex && FRecordNo > 0 && HasRecord(FRecordNo)) RecalcCurrentKey();
}

// ---- position -------------------------------------------------------------------------------------------

void TTdbAccessor::ToBoT() {
    // Record number -1 and sequence -1 mark the position before the first record.
    SetPosition(-1);
    FSequenceNo = -1;
}

void TTdbAccessor::Reset() {
    // The order and its buffers return to record-number order, and the filter and bookmarks are
    // dropped. Reset also runs at the end of each scan.
    ClearRange();
    FAccessType = tatRecordNo;
    FIndexNo = kTdbNoIndexNo;
    FReverse = false;
    PrepareKeys();
    ToBoT();
    FFilter.reset();
    FBookmarks.Clear();
}

int16_t TTdbAccessor::BeginScan() {
    // BeginScan and EndScan must pair up: each successful BeginScan holds one read lock on the
    // relation until EndScan releases it.
    if (const int16_t result = FRelation->WaitRead(); result < 0) return result;
    ++FScanLocks;
    return 0;
}

void TTdbAccessor::EndScan() {
    Reset();
    --FScanLocks;
    FRelation->EndRead();
}

void TTdbAccessor::Push() {
    // Push saves the range, key, order and position on a stack. Pop restores the most recent save
    // and does nothing when the stack is empty.
    FSavedPositions.push_back({FRangeUpper, FRangeLower, FCurrentIndexInfo, FIndexNo, FAccessType, FReverse,
                               FRecBufFresh, FSequenceNo, FRecordNo});
}

void TTdbAccessor::Pop() {
    if (FSavedPositions.empty()) return;
    TSavedPosition saved = std::move(FSavedPositions.back());
    FSavedPositions.pop_back();
    FRecordNo = saved.RecordNo;
    FSequenceNo = saved.SequenceNo;
    FAccessType = saved.AccessType;
    FIndexNo = saved.IndexNo;
    FReverse = saved.Reverse;
    FRangeUpper = std::move(saved.UpperBound);
    FRangeLower = std::move(saved.LowerBound);
    FCurrentIndexInfo = std::move(saved.IndexInfo);
    // The key layout and the scratch buffer are rebuilt for the restored order. The record buffer
    // is marked stale because the position may have changed.
    FKeyLayout.reset();
    if (FAccessType == tatIndex) FKeyLayout = FRelation->KeyLayout(Index()->IndexDef());
    FScratchInfo.assign(FCurrentIndexInfo.size(), 0);
    FRecBufFresh = false;
}

// ---- access order --------------------------------------------------------------------------------------

void TTdbAccessor::SetAccess(TTdbAccessType AccessType, TTdbIndexNo IndexNo, bool Reverse) {
    // Index number 254 selects bookmark order, just like tatBookmarks does.
    if (AccessType == tatRecordNo || IndexNo == kTdbNoIndexNo) SetAccess(kTdbNativeSortNo, Reverse);
    else if (AccessType == tatBookmarks || IndexNo == 254) SetAccess(kTdbBookmarkSortNo, Reverse);
    else SetAccess(static_cast<TTdbSortNo>(IndexNo), Reverse);
}

void TTdbAccessor::SetAccess(TTdbSortNo AccessId, bool Reverse) {
    // The index is checked before any state changes, so a missing or corrupt index throws and
    // leaves the accessor as it was.
    if (AccessId != kTdbNativeSortNo && AccessId != kTdbBookmarkSortNo) {
        const TTdbIndexNo indexNo = static_cast<TTdbIndexNo>(AccessId);
        if (FRelation->CheckIndexOpen(indexNo) < 0 || !FRelation->GetIndexFile(indexNo))
            throw ETdbEngine(kTdbErrIndexCorrupt, TTdbMsgArgs{u"Index#" + Utf8ToUtf16(std::to_string(AccessId))});
    }
    FReverse = Reverse;
    if (AccessId == kTdbNativeSortNo) {
        FAccessType = tatRecordNo;
        FIndexNo = kTdbNoIndexNo;
        PrepareKeys();
        // A positioned accessor drops its sequence number, while one before the first record keeps
        // its sequence number.
        FSequenceNo = FRecordNo > 0 ? -1 : FSequenceNo;
        return;
    }
    if (AccessId == kTdbBookmarkSortNo) {
        FAccessType = tatBookmarks;
        FIndexNo = kTdbNoIndexNo;
        PrepareKeys();
        // When the current record is in the bookmark list, the sequence becomes its 1-based place
        // there. Otherwise the accessor moves to the first bookmark, or to before the first record
        // when that move fails.
        const int32_t sequence = FRecordNo > 0 ? FBookmarks.FindSequence(FRecordNo) : -1;
        if (sequence >= 0) {
            FSequenceNo = sequence + 1;
        } else if (First() < 0) {
            ToBoT();
        }
        return;
    }
    FAccessType = tatIndex;
    FIndexNo = static_cast<TTdbIndexNo>(AccessId);
    PrepareKeys();
    FSequenceNo = -1;
    // The position is kept, and only its key is rebuilt for the new index.
    RecalcCurrentKey();
}

void TTdbAccessor::SetBestAccess(TTdbCondition& Condition) {
    std::vector<uint8_t> lower(kTdbMaxIndexItemSize), upper(kTdbMaxIndexItemSize);
    const TTdbIndexNo indexNo = Condition.FindBestIndexAndBounds(FRelation->RltnIdx(), lower, upper);
    // When no index serves the condition, the current order and range stay unchanged.
    if (indexNo < 0) return;
    SetAccess(static_cast<TTdbSortNo>(indexNo), false);
    SetRange(indexNo, lower, upper);
}

// ---- range -------------------------------------------------------------------------------------------------

void TTdbAccessor::SetRange(TTdbIndexNo, std::span<const uint8_t> LowerBound, std::span<const uint8_t> UpperBound) {
    auto copy = [](std::span<const uint8_t> from, std::vector<uint8_t>& to) {
        // Each bound is zero-filled and then overlaid: a longer bound is cut to the buffer size,
        // and a shorter one is padded with zeros.
        std::fill(to.begin(), to.end(), 0);
        std::copy_n(from.begin(), std::min(from.size(), to.size()), to.begin());
    };
    copy(LowerBound, FRangeLower);
    copy(UpperBound, FRangeUpper);
}

int16_t TTdbAccessor::SetRange(TTdbIndexNo IndexNo, std::optional<std::u16string_view> LowerBound,
                               std::optional<std::u16string_view> UpperBound, char16_t Separator) {
    // An absent bound stays all zeros. On any conversion error, the code returns before the stored
    // range changes.
    std::vector<uint8_t> lower(FRangeLower.size()), upper(FRangeUpper.size());
    if (LowerBound) {
        const int16_t result =
            FRelation->CalcRangeInfo(FAccessType, IndexNo, *LowerBound, lower, Separator, true);
        if (result < 0) return result;
    }
    if (UpperBound) {
        const int16_t result =
            FRelation->CalcRangeInfo(FAccessType, IndexNo, *UpperBound, upper, Separator, false);
        if (result < 0) return result;
    }
    SetRange(IndexNo, lower, upper);
    return 0;
}

void TTdbAccessor::GetRange(std::vector<uint8_t>& LowerBound, std::vector<uint8_t>& UpperBound) const {
    LowerBound = FRangeLower;
    UpperBound = FRangeUpper;
}

void TTdbAccessor::ClearRange() {
    std::fill(FRangeLower.begin(), FRangeLower.end(), 0);
    std::fill(FRangeUpper.begin(), FRangeUpper.end(), 0);
}

bool TTdbAccessor::HasRange() const { return LowerInForce() || UpperInForce(); }

// ---- filter and bookmarks -------------------------------------------------------------------------------

std::unique_ptr<TTdbCondition> TTdbAccessor::ExchangeFilter(std::unique_ptr<TTdbCondition> Filter) {
    // The old filter is handed back to the caller, and passing null removes the filter.
    std::swap(Filter, FFilter);
    return Filter;
}

void TTdbAccessor::SetBookmarks(const TTdbBookmarkList& Bookmarks) {
    FBookmarks.CopyFrom(Bookmarks);
    // A new bookmark list under bookmark order invalidates the sequence position, which becomes
    // -1.
    if (FAccessType == tatBookmarks) FSequenceNo = -1;
}

void TTdbAccessor::ExchangeBookmarks(TTdbBookmarkList& Bookmarks) {
    std::swap(Bookmarks, FBookmarks);
    if (FAccessType == tatBookmarks) FSequenceNo = -1;
}
