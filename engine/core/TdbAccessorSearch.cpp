// Accessors: finding a record by its key in an index.
#include "engine/core/TdbAccessor.h"

#include "engine/core/dwUtils.h"
#include "engine/storage/TdbBaseTable.h"

// Turns IndexString, split by Separator, into a key for the index and searches it under a read
// lock. It returns 1 after moving to the record when the key found equals the requested one, 0
// when there is no match or only a neighbouring key, and a negative code on failure.
int16_t TTdbAccessor::LocateRecord(TTdbIndexNo IndexNo, std::u16string_view IndexString, char16_t Separator) {
    TTdbIndexFile* index = FRelation->CheckIndexOpen(IndexNo) < 0 ? nullptr : FRelation->GetIndexFile(IndexNo);
    if (!index) return Fail(kTdbErrIndexCorrupt, {u"Index#" + Utf8ToUtf16(std::to_string(IndexNo))});
    std::vector<uint8_t> key = index->CreateLongIndexInfo();
    if (const int16_t result = FRelation->StringToIndex(IndexNo, IndexString, 0, Separator, key); result < 0)
        return result;
    const TTdbRelationReadLock lock = ReadLock();
    if (lock.Result() < 0) return lock.Result();
    // The search runs on a copy because Suche_Index overwrites its argument, while key must keep
    // the requested value for the equality test.
    std::vector<uint8_t> found = key;
    const int16_t result = index->Suche_Index(found);
    if (result < 0) return result;
    if (result != kTreeFound || !FRelation->IsSameIndexKey(key, found, index->IndexDef())) return 0;
    if (const int16_t moved = GotoRecord(RecordNoOfInfo(found)); moved < 0) return moved;
    return 1;
}

// IndexInfo holds raw key bytes, and IndexItemCount is how many leading key parts must be equal.
// Exact is an in/out flag: when true on entry, only equal entries are accepted; otherwise it is
// set to whether the record taken matched. The result is the record number, 0 when none is taken,
// or a negative code.
int32_t TTdbAccessor::LocateRecord2(TTdbIndexNo IndexNo, std::span<const uint8_t> IndexInfo,
                                    int32_t IndexItemCount, bool& Exact) {
    TTdbIndexFile* index = FRelation->CheckIndexOpen(IndexNo) < 0 ? nullptr : FRelation->GetIndexFile(IndexNo);
    if (!index) return Fail(kTdbErrIndexCorrupt, {u"Index#" + Utf8ToUtf16(std::to_string(IndexNo))});
    const TTdbRelationReadLock lock = ReadLock();
    if (lock.Result() < 0) return lock.Result();
    const bool sameIndex = FAccessType == tatIndex && IndexNo == FIndexNo;
    std::optional<TTdbKeyLayout> otherLayout;
    if (!sameIndex) otherLayout = FRelation->KeyLayout(index->IndexDef());
    const TTdbKeyLayout& layout = sameIndex ? *FKeyLayout : *otherLayout;
    const int32_t savedRecordNo = FRecordNo;
    const int32_t savedSequenceNo = FSequenceNo;
    // In the accessor's own index the current key changes only once a record
    // is taken; another index's search recalculates it on the way.
    std::vector<uint8_t> savedKey;
    if (!sameIndex) savedKey = FCurrentIndexInfo;

    std::vector<uint8_t> otherKey;
    std::vector<uint8_t>& key = sameIndex ? FScratchInfo : otherKey;
    // The key buffer is sized for the index, and IndexInfo is truncated or zero-padded to fit. For
    // example, 8 bytes given for a 12-byte key leave the last 4 bytes zero.
    key.assign(sameIndex ? FCurrentIndexInfo.size() : index->CreateLongIndexInfo().size(), 0);
    std::copy_n(IndexInfo.begin(), std::min(key.size(), IndexInfo.size()), key.begin());
    int32_t result = index->Suche_Index(key);
    if (result == kTreeFound) {
        // Walks forward through the index until an entry leads to a valid record. With Exact set,
        // it stops at the first entry whose leading parts differ.
        for (;;) {
            const bool equal = layout.EqualParts(IndexInfo, key) >= IndexItemCount;
            if (Exact && !equal) break;
            SetPosition(RecordNoOfInfo(key));
            FSequenceNo = -1;
            if (!sameIndex && FAccessType == tatIndex) RecalcCurrentKey();
            if (sameIndex ? IsValidRecord(FRecordNo, key) : IsValidRecord()) {
                if (sameIndex) std::copy_n(key.begin(), FCurrentIndexInfo.size(), FCurrentIndexInfo.begin());
                if (!Exact) Exact = equal;
                FRecordDeleted = false;
                return FRecordNo;
            }
            if (index->Naechster_Index(key) != kTreeFound) break;
        }
    }
    // When no record is taken, the position and key are restored and the record buffer is marked
    // stale.
    FRecordNo = savedRecordNo;
    FSequenceNo = savedSequenceNo;
    if (!sameIndex) FCurrentIndexInfo = std::move(savedKey);
    FRecBufFresh = false;
    // A positive search result other than a hit is reported as 0.
    return result < 0 ? result : 0;
}
