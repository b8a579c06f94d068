// Accessors: first, last, next and prior in every access order, with range
// and filter; going to a record or a sequence number; counting.
#include "engine/core/TdbAccessor.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Record ids have gaps: a position in id order is found by stepping through
// the ids from Low to High, the range's record numbers (reversed: from High).

int32_t IdSequenceNo(TTdbRelation& Relation, int32_t Low, int32_t High, bool Reverse, int32_t RecordNo) {
    // Returns -2 when RecordNo lies outside the range. Forward, it counts the ids from Low that
    // come before RecordNo. In reverse, it counts the ids after RecordNo up to High. Example with
    // ids 2, 5 and 9 and no range: for 9, forward gives 3 and reverse gives 1.
    if (RecordNo < Low || RecordNo > High) return -2;
    int32_t position = 1;
    if (Reverse)
        for (int32_t r = Relation.GetNextRecordNo(RecordNo); r > 0 && r <= High; r = Relation.GetNextRecordNo(r))
            ++position;
    else
        for (int32_t r = Relation.GetNextRecordNo(Low - 1); r > 0 && r < RecordNo; r = Relation.GetNextRecordNo(r))
            ++position;
    return position;
}

// The id at a position, or 0 when the range holds fewer records.
int32_t IdAtSequenceNo(TTdbRelation& Relation, int32_t Low, int32_t High, bool Reverse, int32_t SequenceNo) {
    // Starts at the first id at or above Low, or, in reverse, at the last id at or below High. An
    // unbounded High (INT32_MAX) starts at the last record, which keeps High + 1 from overflowing.
    // Example: with ids 2, 5 and 9, Low 3 and SequenceNo 2, it starts at 5, steps to 9, and
    // returns 9.
    if (SequenceNo < 1) return 0;
    int32_t recordNo = !Reverse             ? Relation.GetNextRecordNo(Low - 1)
                       : High == INT32_MAX ? Relation.GetLastRecordNo()
                                           : Relation.GetPrevRecordNo(High + 1);
    for (int32_t i = 1; i < SequenceNo && recordNo > 0; ++i)
        recordNo = Reverse ? Relation.GetPrevRecordNo(recordNo) : Relation.GetNextRecordNo(recordNo);
    return recordNo >= Low && recordNo <= High ? recordNo : 0;
}

// The last record number up to an upper bound, Last the highest one in use;
// a bound between two ids gives the id before it.
int32_t UpperRecordNo(TTdbRelation& Relation, bool Ids, int32_t Upper, int32_t Last) {
    // Example: with ids 2, 5 and 9, Upper 7 and Last 9, it returns GetPrevRecordNo(8), which is 5.
    // Plain record numbers have no gaps, so the smaller of Last and Upper is enough.
    if (Ids && Upper < Last) return Relation.GetPrevRecordNo(Upper + 1);
    return std::min(Last, Upper);
}

} // namespace

// ---- raw steps: one step in the access order, range applied, no filter -----------------------------

int16_t TTdbAccessor::StepFailed(int16_t Result) {
    // Running off either end while appending returns to the new record.
    if (Result == -kTdbErrRecordNotFound && FWorkRecordNo == 0 && FRecordNo != 0) {
        FRecordNo = 0;
        FRecBufFresh = false;
    }
    // Returns the result unchanged. A work record number of 0 means an append is in progress.
    return Result;
}

// Returns kTreeFound when Key moved one entry, or the index's own result otherwise. An empty index
// gives kTreeNoItem, which callers treat as running off the end.
int16_t TTdbAccessor::IndexStep(std::span<uint8_t> Key, bool Forward) {
    TTdbIndexFile* index = Index();
    int16_t result = Forward ? index->Naechster_Index(Key) : index->Vorheriger_Index(Key);
    if (result != kTreeItemMissing) return result;
    // The key left the index (another program changed or removed the record):
    // step from the place where it would stand.
    if (index->ItemCount() <= 0) return kTreeNoItem;
    result = index->Suche_Index(Key);
    if (result < 0) return result;
    // Forward: Suche_Index left Key on the first entry after the lost one, and that entry is the
    // wanted next one.
    if (Forward) return result;
    // Found: Key is the first entry after the lost one, the wanted one is before it.
    // None found: Key is the last entry, which is the wanted one.
    return result == kTreeFound ? index->Vorheriger_Index(Key) : kTreeFound;
}

// Moves to the first record of the access order within the range. This is done under a read lock
// and ignores the filter. Range bounds are index infos, and in record-number order only their
// record number is used.
int16_t TTdbAccessor::RawFirst() {
    const TTdbRelationReadLock lock = ReadLock();
    if (lock.Result() < 0) return lock.Result();
    if (FRelation->RecordCount() <= 0) return StepFailed(NotFound());
    switch (FAccessType) {
    case tatRecordNo: {
        int32_t first = LowerInForce() ? RecordNoOfInfo(FRangeLower) : FRelation->GetFirstRecordNo();
        // A bound between two ids: the first id after it.
        if (LowerInForce() && RecordNosAreIds()) first = FRelation->GetNextRecordNo(first - 1);
        // This fails when no id follows, when the id lies beyond the last record, or when it lies
        // beyond the upper bound.
        if (first <= 0 || first > FRelation->GetLastRecordNo() ||
            (UpperInForce() && first > RecordNoOfInfo(FRangeUpper)))
            return StepFailed(NotFound());
        SetPosition(first);
        return 0;
    }
    case tatBookmarks: {
        const int32_t slot = FBookmarks.FindFirst();
        if (slot < 0) return StepFailed(NotFound());
        SetPosition(FBookmarks.Items(slot));
        return 0;
    }
    case tatIndex: {
        std::vector<uint8_t>& key = FScratchInfo;
        int16_t result = 0;
        if (LowerInForce()) {
            key = FRangeLower;
            // Suche_Index leaves Key on the first entry at or after the lower bound. A result
            // other than kTreeFound means no entry is there.
            result = Index()->Suche_Index(key);
        } else {
            result = Index()->Erster_Index(key);
        }
        if (result < 0) return result;
        if (result != kTreeFound || OutsideRange(key)) return StepFailed(NotFound());
        FCurrentIndexInfo = key;
        SetPosition(RecordNoOfInfo(key));
        return 0;
    }
    default: return NotFound();
    }
}

// Moves to the last record of the access order within the range, with the same locking and filter
// handling as RawFirst.
int16_t TTdbAccessor::RawLast() {
    const TTdbRelationReadLock lock = ReadLock();
    if (lock.Result() < 0) return lock.Result();
    if (FRelation->RecordCount() <= 0) return StepFailed(NotFound());
    switch (FAccessType) {
    case tatRecordNo: {
        int32_t last = FRelation->GetLastRecordNo();
        // An upper bound that falls between two ids is lowered to the id before it.
        if (UpperInForce()) last = UpperRecordNo(*FRelation, RecordNosAreIds(), RecordNoOfInfo(FRangeUpper), last);
        if (last <= 0 || (LowerInForce() && last < RecordNoOfInfo(FRangeLower))) return StepFailed(NotFound());
        SetPosition(last);
        return 0;
    }
    case tatBookmarks: {
        const int32_t slot = FBookmarks.FindLast();
        if (slot < 0) return StepFailed(NotFound());
        SetPosition(FBookmarks.Items(slot));
        return 0;
    }
    case tatIndex: {
        std::vector<uint8_t>& key = FScratchInfo;
        int16_t result = 0;
        if (UpperInForce()) {
            // The upper bound carries the highest record number: the entry at
            // or after it is the first one beyond the range.
            key = FRangeUpper;
            result = Index()->Suche_Index(key);
            if (result < 0) return result;
            // If the entry found lies beyond the range, the accessor steps back one. If no entry
            // was found, Key already holds the last entry.
            if (OutsideRange(key) && IndexStep(key, false) != kTreeFound) return StepFailed(NotFound());
        } else {
            result = Index()->Letzter_Index(key);
            if (result < 0) return result;
            if (result != kTreeFound) return StepFailed(NotFound());
        }
        // The entry stepped back to may lie below the lower bound, and then the range is empty.
        if (OutsideRange(key)) return StepFailed(NotFound());
        FCurrentIndexInfo = key;
        SetPosition(RecordNoOfInfo(key));
        return 0;
    }
    default: return NotFound();
    }
}

// Takes one step in the raw order. The new record (number 0) counts as lying after the end, so
// forward from it fails and backward reaches the last record.
int16_t TTdbAccessor::RawStep(bool Forward) {
    const TTdbRelationReadLock lock = ReadLock();
    if (lock.Result() < 0) return lock.Result();
    if (FRecordNo == 0 && Forward) return StepFailed(NotFound());
    switch (FAccessType) {
    case tatRecordNo: {
        const int32_t last = FRelation->GetLastRecordNo();
        int32_t to = 0;
        // Forward from the last record or beyond gives -1, which reports not found.
        if (Forward) to = FRecordNo < last ? FRelation->GetNextRecordNo(FRecordNo) : -1;
        else to = FRecordNo == 0 || FRecordNo > last ? last : FRelation->GetPrevRecordNo(FRecordNo);
        // Backward from the new record is held to the upper bound, like RawLast.
        if (!Forward && FRecordNo == 0 && UpperInForce())
            to = UpperRecordNo(*FRelation, RecordNosAreIds(), RecordNoOfInfo(FRangeUpper), to);
        if (to <= 0 || (UpperInForce() && to > RecordNoOfInfo(FRangeUpper)) ||
            (LowerInForce() && to < RecordNoOfInfo(FRangeLower)))
            return StepFailed(NotFound());
        SetPosition(to);
        return 0;
    }
    case tatBookmarks: {
        int32_t slot = -1;
        // When the order is not reversed and the sequence number matches, that number minus one is
        // the bookmark's slot. This avoids the Find search.
        if (FSequenceNo > 0 && !FReverse && FSequenceNo - 1 < FBookmarks.Size() &&
            FBookmarks.Items(FSequenceNo - 1) == FRecordNo)
            slot = FSequenceNo - 1;
        else
            slot = FBookmarks.Find(FRecordNo);
        // A current record that is not among the bookmarks steps to the first or last bookmark.
        if (slot < 0) slot = Forward ? FBookmarks.FindFirst() : FBookmarks.FindLast();
        else slot = Forward ? FBookmarks.FindNext(slot) : FBookmarks.FindPrev(slot);
        if (slot < 0) return StepFailed(NotFound());
        SetPosition(FBookmarks.Items(slot));
        return 0;
    }
    case tatIndex: {
        // The new record has no index entry, so stepping back from it goes to the last entry.
        if (FRecordNo == 0) return RawLast();
        // Another change may have made the current key stale. It is refreshed before being used as
        // the place to step from.
        RefreshStaleKey();
        std::vector<uint8_t>& key = FScratchInfo;
        key = FCurrentIndexInfo;
        if (IndexStep(key, Forward) != kTreeFound || OutsideRange(key)) return StepFailed(NotFound());
        FCurrentIndexInfo = key;
        SetPosition(RecordNoOfInfo(key));
        return 0;
    }
    default: return NotFound();
    }
}

// -1 stands for before the first record, so the next record is the first one.
int16_t TTdbAccessor::RawNext() {
    if (FRecordNo == -1) return First();
    return RawStep(true);
}

int16_t TTdbAccessor::RawPrior() {
    if (FRecordNo == -1) return Last();
    return RawStep(false);
}

// Returns 1 when the record passes or there is no filter, 0 when it fails, and a negative error
// code when evaluating throws.
int16_t TTdbAccessor::FilterTest() {
    if (!FFilter) return 1;
    try {
        return FFilter->Evaluate() ? 1 : 0;
    } catch (const ETdbEngine& error) {
        return Services()->SetLastError(error);
    }
}

// ---- first, last, next, prior ---------------------------------------------------------------------------

int16_t TTdbAccessor::First() {
    // A reversed order swaps the two ends of the raw order.
    int16_t result = FReverse ? RawLast() : RawFirst();
    if (result == 0) FSequenceNo = 1;
    // A filter that fails on a record passes over it.
    while (result == 0 && FilterTest() <= 0) {
        result = FReverse ? RawPrior() : RawNext();
        // The sequence number counts every record passed over, filtered or not, and only while it
        // is known.
        if (result == 0 && FSequenceNo > 0) ++FSequenceNo;
    }
    if (result < 0) return result;
    FRecordDeleted = false;
    return 0;
}

// The filter is moved out while RecordCount runs, so that the count covers the unfiltered order.
// With the filter in place, RecordCount would count only passing records. The filter is put back
// afterwards.
int16_t TTdbAccessor::Last() {
    int16_t result = FReverse ? RawFirst() : RawLast();
    if (result == 0) {
        // Sequence numbers count the unfiltered order.
        const bool filtered = FFilter != nullptr;
        std::unique_ptr<TTdbCondition> filter = filtered ? std::move(FFilter) : nullptr;
        FSequenceNo = RecordCount();
        FFilter = std::move(filter);
    }
    while (result == 0 && FilterTest() <= 0) {
        result = FReverse ? RawNext() : RawPrior();
        if (result == 0 && FSequenceNo > 0) --FSequenceNo;
    }
    if (result < 0) return result;
    FRecordDeleted = false;
    return 0;
}

// Moves one record in the accessor's order, passing over records the filter rejects.
int16_t TTdbAccessor::Step(bool Forward) {
    // From before the first record, next is first and prior is last, in either direction.
    // Changes of other programs reach this accessor when the lock is taken, before the position is saved.
    const TTdbRelationReadLock lock = ReadLock();
    if (lock.Result() < 0) return lock.Result();
    if (FRecordNo == -1) return Forward ? First() : Last();
    // Running out of records leaves the accessor where it was, not on a record the filter passed over.
    const int32_t savedRecordNo = FRecordNo;
    const int32_t savedSequenceNo = FSequenceNo;
    // Assigning into the existing buffer reuses its storage.
    FSavedStepKey.assign(FCurrentIndexInfo.begin(), FCurrentIndexInfo.end()); // no allocation per step
    int16_t result = 0;
    do {
        // The direction in raw order is the requested one, flipped when the order is reversed.
        result = Forward != FReverse ? RawNext() : RawPrior();
        if (result == 0) {
            // A passing record gives 1 and ends the loop. A failing one gives 0 and the loop goes
            // on. An error ends the loop.
            result = FilterTest();
            if (result >= 0 && FSequenceNo > 0) FSequenceNo += Forward ? 1 : -1;
        }
    } while (result == 0);
    // The accessor is restored only if it has moved, and not when StepFailed put it back on the
    // new record.
    if (result == -kTdbErrRecordNotFound && FRecordNo != savedRecordNo && FRecordNo != 0) {
        FCurrentIndexInfo = FSavedStepKey;
        SetPosition(savedRecordNo);
        FSequenceNo = savedSequenceNo;
    }
    if (result < 0) return result;
    FRecordDeleted = false;
    return 0;
}

int16_t TTdbAccessor::Next() { return Step(true); }

int16_t TTdbAccessor::Prior() { return Step(false); }

// Steps one record at a time and stops at the first failure. After all the steps succeed, the
// position is checked again. A record beyond the highest number goes to before the first record
// and gives not found. A record outside the range, the bookmarks or the filter is left by one more
// step, or by Last when no record follows.
int16_t TTdbAccessor::MoveBy(int32_t Delta) {
    int16_t result = 0;
    for (; Delta > 0 && result == 0; --Delta) result = Next();
    for (; Delta < 0 && result == 0; ++Delta) result = Prior();
    if (Delta != 0 || result != 0) return result;
    if (FRecordNo > HighestRecordNo()) ToBoT();
    if (FRecordNo == -1) return NotFound();
    if (IsValidRecord()) return 0;
    result = MoveBy(1);
    if (result == -kTdbErrRecordNotFound) result = Last();
    return result;
}

// ---- validity and going to a record ---------------------------------------------------------------------

bool TTdbAccessor::IsValidRecord() { return IsValidRecord(FRecordNo, FCurrentIndexInfo); }

// Record number 0 (the new record) skips the range and bookmark checks. The filter is always
// tested.
bool TTdbAccessor::IsValidRecord(int32_t RecordNo, std::span<const uint8_t> IndexBuffer) {
    if (!HasRecord(RecordNo)) return false;
    switch (FAccessType) {
    case tatRecordNo:
        if (RecordNo > 0 && ((LowerInForce() && RecordNo < RecordNoOfInfo(FRangeLower)) ||
                             (UpperInForce() && RecordNo > RecordNoOfInfo(FRangeUpper))))
            return false;
        break;
    case tatBookmarks:
        if (RecordNo != 0 && FBookmarks.Find(RecordNo) < 0) return false;
        break;
    case tatIndex:
        if (OutsideRange(IndexBuffer)) return false;
        break;
    default: return false;
    }
    return FilterTest() > 0;
}

// -1 goes to before the first record. 0 goes to the new record, but only while an append is in
// progress. A positive number must exist. The sequence number becomes unknown, and in index order
// the key is worked out again from the record.
int16_t TTdbAccessor::GotoRecord(int32_t RecordNo) {
    if (RecordNo < -1 || (RecordNo >= 0 && !HasRecord(RecordNo))) return NotFound();
    if (RecordNo == -1) {
        ToBoT();
    } else if (RecordNo == FRecordNo) {
        return 0;
    } else if (RecordNo > 0) {
        SetPosition(RecordNo);
        FSequenceNo = -1;
        if (FAccessType == tatIndex)
            if (const int16_t result = RecalcCurrentKey(); result < 0) return result;
    } else {
        if (FWorkRecordNo != 0) return NotFound();
        SetPosition(0);
        FSequenceNo = -2;
    }
    FRecordDeleted = false;
    return 0;
}

// ---- sequence numbers and counts ------------------------------------------------------------------------

int32_t TTdbAccessor::GotoSequenceNo(int32_t SequenceNo) {
    switch (FAccessType) {
    case tatRecordNo: {
        if (RecordNosAreIds()) {
            const TTdbRelationReadLock lock = ReadLock();
            if (lock.Result() < 0) return lock.Result();
            const int32_t low = LowerInForce() ? RecordNoOfInfo(FRangeLower) : 1;
            const int32_t high = UpperInForce() ? RecordNoOfInfo(FRangeUpper) : INT32_MAX;
            const int32_t recordNo = IdAtSequenceNo(*FRelation, low, high, FReverse, SequenceNo);
            if (recordNo < 1) return NotFound();
            if (const int16_t result = GotoRecord(recordNo); result < 0) return result;
            FSequenceNo = SequenceNo;
            return recordNo;
        }
        const int32_t last = FRelation->GetLastRecordNo();
        const int32_t low = LowerInForce() ? RecordNoOfInfo(FRangeLower) : 1;
        const int32_t high = UpperInForce() ? std::min(RecordNoOfInfo(FRangeUpper), last) : last;
        // Example: with low 10 and high 20, SequenceNo 3 gives 12, or 18 in reverse.
        const int32_t recordNo = FReverse ? high - SequenceNo + 1 : low + SequenceNo - 1;
        if (SequenceNo < 1 || recordNo < low || recordNo > high) return NotFound();
        const int16_t result = GotoRecord(recordNo);
        if (result < 0) return result;
        FSequenceNo = SequenceNo;
        return recordNo;
    }
    case tatBookmarks: {
        int32_t slot = FReverse ? FBookmarks.FindLast() : FBookmarks.FindFirst();
        for (int32_t i = 1; i < SequenceNo && slot >= 0; ++i)
            slot = FReverse ? FBookmarks.FindPrev(slot) : FBookmarks.FindNext(slot);
        if (slot < 0) return NotFound();
        const int16_t result = GotoRecord(FBookmarks.Items(slot));
        if (result < 0) return result;
        // A SequenceNo below 1 also lands on the first slot, so it is stored as 1.
        FSequenceNo = std::max(SequenceNo, 1);
        return FRecordNo;
    }
    case tatIndex: {
        // First and Last count the filter, while the middle is walked with MoveBy.
        if (SequenceNo <= 1) {
            const int16_t result = First();
            return result < 0 ? result : FRecordNo;
        }
        const int32_t count = RecordCount();
        // A count of -1 means too many records to count, and then Last is used.
        if (count < 0 || SequenceNo >= count) {
            const int16_t result = Last();
            return result < 0 ? result : FRecordNo;
        }
        const TTdbRelationReadLock lock = ReadLock();
        if (lock.Result() < 0) return lock.Result();
        enum { kFromStart, kFromEnd, kFromHere } from = kFromStart;
        int32_t steps = SequenceNo - 1;
        // The walk starts from whichever end is nearer. Example: with count 100 and SequenceNo 80,
        // starting from the start takes 79 steps and starting from the end takes 20, so the end is
        // used. The current position is used instead when it is nearer still.
        if (SequenceNo - 1 > count - SequenceNo) {
            from = kFromEnd;
            steps = count - SequenceNo;
        }
        if (FSequenceNo > 0 && std::abs(SequenceNo - FSequenceNo) < steps) from = kFromHere;
        int16_t result = 0;
        if (from == kFromStart) {
            result = First();
            // The result of MoveBy is not checked. The record number where the walk stopped is
            // returned.
            if (result == 0) MoveBy(SequenceNo - 1);
        } else if (from == kFromEnd) {
            result = Last();
            if (result == 0) MoveBy(SequenceNo - count);
        } else {
            MoveBy(SequenceNo - FSequenceNo);
        }
        return result < 0 ? result : FRecordNo;
    }
    default: return NotFound();
    }
}

// -1 means not yet computed, and is worked out only when the accessor stands on a record. -2 means
// there is no sequence number, and is returned as it is.
int32_t TTdbAccessor::SequenceNo() {
    if (FSequenceNo == -1 && FRecordNo > 0) FSequenceNo = ComputeSequenceNo();
    return FSequenceNo;
}

int32_t TTdbAccessor::ComputeSequenceNo() {
    switch (FAccessType) {
    case tatRecordNo: {
        if (RecordNosAreIds()) {
            const TTdbRelationReadLock lock = ReadLock();
            if (lock.Result() < 0) return -2;
            // Relations of kTdbMaxCountedRecords records or more are not walked, and -2 is
            // returned.
            if (FRelation->RecordCount() >= kTdbMaxCountedRecords || !HasRecord(FRecordNo)) return -2;
            const int32_t low = LowerInForce() ? RecordNoOfInfo(FRangeLower) : 1;
            const int32_t high = UpperInForce() ? RecordNoOfInfo(FRangeUpper) : INT32_MAX;
            return IdSequenceNo(*FRelation, low, high, FReverse, FRecordNo);
        }
        const int32_t last = FRelation->GetLastRecordNo();
        const int32_t low = LowerInForce() ? RecordNoOfInfo(FRangeLower) : 1;
        const int32_t high = UpperInForce() ? std::min(RecordNoOfInfo(FRangeUpper), last) : last;
        if (FRecordNo < low || FRecordNo > high) return -2;
        // Example: with low 10, high 20 and record 12, the result is 3, or 9 in reverse.
        return FReverse ? high - FRecordNo + 1 : FRecordNo - low + 1;
    }
    case tatBookmarks: {
        const int32_t before = FBookmarks.FindSequence(FRecordNo);
        if (before < 0) return -2;
        // FindSequence gives the number of bookmarks before the record. Reversed, the bookmarks
        // from the record to the end are counted.
        return FReverse ? FBookmarks.Count() - before : before + 1;
    }
    case tatIndex: {
        const TTdbRelationReadLock lock = ReadLock();
        if (lock.Result() < 0) return -2;
        RefreshStaleKey();
        if (RecordNoOfInfo(FCurrentIndexInfo) <= 0) return -2;
        TTdbIndexFile* index = Index();
        const int32_t position = index->CalcItemSequenceNo(FCurrentIndexInfo);
        if (position <= 0) return -2;
        // Positions count from the range's first entry; the end of the range
        // is the first entry beyond it.
        int32_t before = 0;
        if (LowerInForce()) {
            FScratchInfo = FRangeLower;
            const int16_t found = index->Suche_Index(FScratchInfo);
            if (found < 0) return -2;
            // If nothing lies at or after the lower bound, before is set to all entries, so every
            // position falls outside the range.
            before = found == kTreeFound ? index->CalcItemSequenceNo(FScratchInfo) - 1 : index->ItemCount();
        }
        int32_t end = index->ItemCount();
        if (UpperInForce()) {
            FScratchInfo = FRangeUpper;
            const int16_t found = index->Suche_Index(FScratchInfo);
            if (found < 0) return -2;
            // If nothing lies at or after the upper bound, the range runs to the last entry.
            if (found == kTreeFound) end = index->CalcItemSequenceNo(FScratchInfo) - 1;
        }
        if (position <= before || position > end) return -2;
        // Example: with before 4, end 10 and position 7, the result is 3, or 4 in reverse.
        return FReverse ? end - position + 1 : position - before;
    }
    default: return -2;
    }
}

// Without a filter it answers directly where it can. A filter, a range over ids or an index range
// is counted by walking. -1 means the relation is too large to walk.
int32_t TTdbAccessor::RecordCount() {
    if (!FFilter) {
        switch (FAccessType) {
        case tatRecordNo: {
            if (!HasRange()) return FRelation->RecordCount();
            if (RecordNosAreIds()) break; // ids have gaps: a range is counted below
            const int32_t last = FRelation->GetLastRecordNo();
            const int32_t low = LowerInForce() ? RecordNoOfInfo(FRangeLower) : 1;
            const int32_t high = UpperInForce() ? std::min(RecordNoOfInfo(FRangeUpper), last) : last;
            // A lower bound above the upper one gives 0, not a negative count.
            return std::max(high - low + 1, 0);
        }
        case tatBookmarks: return FBookmarks.Count();
        case tatIndex:
            if (!HasRange()) {
                const TTdbRelationReadLock lock = ReadLock();
                if (lock.Result() < 0) return lock.Result();
                return Index()->ItemCount();
            }
            break; // a range is counted below
        default: return 0;
        }
    }
    if (FRelation->RecordCount() >= kTdbMaxCountedRecords) return -1;
    return CountByWalking();
}

// Push and Pop save and restore the position around the walk. The count goes through First and
// Next, so it includes the filter and the range.
int32_t TTdbAccessor::CountByWalking() {
    const TTdbRelationReadLock lock = ReadLock();
    if (lock.Result() < 0) return lock.Result();
    Push();
    int32_t count = 0;
    ToBoT();
    if (First() == 0) {
        count = 1;
        while (Next() == 0) ++count;
    }
    Pop();
    return count;
}
