// Accessors: keeping the position when others change the relation. The
// stored table sends these for the changes of other accessors at once and for
// those of other programs when it next takes a table lock.
#include "engine/core/TdbAccessor.h"

void TTdbAccessor::RecordDeleted(int32_t DeletedRecordNo, int32_t MovedRecordNo) {
    // Deleting the last record moves nothing; another program publishes it as a move onto itself.
    if (MovedRecordNo == DeletedRecordNo) MovedRecordNo = 0;
    if (DeletedRecordNo == FRecordNo) {
        switch (FAccessType) {
        case tatRecordNo: {
            const int32_t count = FRelation->RecordCount();
            if (count <= 0) {
                ToBoT();
            } else if (RecordNosAreIds()) {
                // Nothing moves: the next id in use, or the one before at the end.
                int32_t to = FRelation->GetNextRecordNo(DeletedRecordNo);
                if (to <= 0) to = FRelation->GetPrevRecordNo(DeletedRecordNo);
                if (to > 0) SetPosition(to);
                else ToBoT();
            } else {
                // The moved record now stands at the deleted one's number.
                SetPosition(std::min(FRecordNo, count));
            }
            break;
        }
        case tatBookmarks: {
            const int32_t slot = FBookmarks.Find(DeletedRecordNo);
            int32_t to = slot < 0 ? -1 : FBookmarks.FindNext(slot);
            if (to < 0 && slot >= 0) to = FBookmarks.FindPrev(slot);
            if (to < 0) ToBoT();
            else SetPosition(FBookmarks.Items(to));
            break;
        }
        case tatIndex: {
            std::vector<uint8_t>& key = FScratchInfo;
            key = FCurrentIndexInfo;
            SetRecordNoOfInfo(key, 0);
            const int16_t found = Index()->Suche_Index(key);
            bool unique = true;
            if (found == kTreeFound && !(UpperInForce() && FKeyLayout->Less(FRangeUpper, key, 0, unique))) {
                FCurrentIndexInfo = key;
                SetPosition(RecordNoOfInfo(key));
                FKeyStale = false;
            } else if (Last() < 0) {
                ToBoT();
            }
            break;
        }
        default: ToBoT();
        }
        FRecordDeleted = FRecordNo == -1;
    }
    if (MovedRecordNo > 0) {
        if (FRecordNo == MovedRecordNo) {
            SetPosition(DeletedRecordNo);
            if (FAccessType == tatIndex) SetRecordNoOfInfo(FCurrentIndexInfo, DeletedRecordNo);
        }
        if (FWorkRecordNo == MovedRecordNo) FWorkRecordNo = DeletedRecordNo;
        if (FSavedRecordNo == MovedRecordNo) FSavedRecordNo = DeletedRecordNo;
    }
    FBookmarks.Delete(DeletedRecordNo);
    if (MovedRecordNo > 0)
        if (const int32_t slot = FBookmarks.Find(MovedRecordNo); slot >= 0) FBookmarks.ReplaceAt(slot, DeletedRecordNo);
    // Positions behind the deleted record moved up by one.
    FSequenceNo = -1;
    if (OnRecordDeleted) OnRecordDeleted(*this, DeletedRecordNo, MovedRecordNo);
}

void TTdbAccessor::RecordChanged(int32_t RecordNo) {
    if (RecordNo == FRecordNo) {
        FRecBufFresh = false;
        FKeyStale = true;
    }
    // A changed key may have moved the record past this one.
    if (FRecordNo > 0) FSequenceNo = -1;
    if (OnRelationChanged) OnRelationChanged(*this);
}

void TTdbAccessor::RelationChanged() {
    FRecBufFresh = false;
    FKeyStale = true;
    if (FRecordNo > 0) FSequenceNo = -1;
    if (OnRelationChanged) OnRelationChanged(*this);
}

void TTdbAccessor::RelationEmptied() {
    if (OnRelationEmptied) OnRelationEmptied(*this);
    ToBoT();
    FBookmarks.Clear();
}

void TTdbAccessor::IndexInUse(TTdbIndexNo IndexNo, bool& Unused) {
    if (FAccessType == tatIndex && FIndexNo == IndexNo) Unused = false;
}

void TTdbAccessor::IndexRemoved(TTdbIndexNo IndexNo) {
    if (FAccessType == tatIndex && FIndexNo == IndexNo) {
        FAccessType = tatRecordNo;
        FIndexNo = kTdbNoIndexNo;
        PrepareKeys();
        FSequenceNo = -1;
    } else if (FAccessType == tatIndex && FIndexNo > IndexNo && FIndexNo != kTdbNoIndexNo) {
        --FIndexNo;
    }
}

bool TTdbAccessor::IsEditingRecord(int32_t RecordNo) { return FEditState == esEdit && FWorkRecordNo == RecordNo; }
