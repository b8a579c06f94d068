// Cursors: link and relation columns — the id information of a linked record
// and the linked record of a piece of id information.
#include "engine/core/TdbCursor.h"

#include "engine/core/dwUtils.h"
#include "engine/expr/TdbTypeCodes.h"
#include "engine/storage/TdbDataFile.h"

namespace {

// Engine error recorded through Fail when a link column's target table is not among the open
// relations; the caller gets kTdbApiLinkedTableNotOpen instead.
constexpr int16_t kTdbErrLinkedTableNotOpen = 88;
constexpr int16_t kTdbApiLinkedTableNotOpen = -1;
// Returned for any negative result of the linked relation other than a missing record.
constexpr int16_t kTdbApiLinkFailed = -100;

// A column out of 1..ColumnCount is rejected before GetDataType is asked, so any FieldNo is safe
// to pass.
bool IsLinkColumn(const TTdbRelation& Relation, int32_t FieldNo) {
    if (FieldNo < 1 || FieldNo > Relation.ColumnCount()) return false;
    const int16_t type = Relation.GetDataType(FieldNo);
    return type == kTypeLink || type == kTypeRelation;
}

} // namespace

// Finds the target relation by the linked table's name through the relation's FOnFindRelation
// hook. On a bad column, a missing hook or an unknown name it records the error with Fail, sets
// Result and returns null. Result stays 0 whenever a target comes back.
TTdbRelation* TTdbCursor::LinkedRelation(int32_t FieldNo, int16_t& Result) {
    Result = 0;
    TTdbRelation& relation = Relation();
    if (!IsLinkColumn(relation, FieldNo)) {
        Fail(kTdbErrInvalidParameter, {u"#" + Utf8ToUtf16(std::to_string(FieldNo))});
        Result = kTdbApiInvalidField;
        return nullptr;
    }
    const std::u16string linked = relation.GetLinkedTableName(FieldNo);
    TTdbRelation* target = relation.FOnFindRelation ? relation.FOnFindRelation(linked) : nullptr;
    if (!target) {
        Fail(kTdbErrLinkedTableNotOpen, {linked});
        Result = kTdbApiLinkedTableNotOpen;
    }
    return target;
}

int16_t TTdbCursor::GetLinkInfo(int32_t FieldNo, int32_t RecordId, std::u16string& LinkInfo) {
    LinkInfo.clear();
    int16_t result = 0;
    TTdbRelation* target = LinkedRelation(FieldNo, result);
    if (!target) return result;
    // A null or non-positive id succeeds with LinkInfo empty; the check follows the lookup so a
    // missing linked table is still reported.
    if (RecordId == kTdbNullRecordId || RecordId < 1) return 0;
    result = target->DoGetLinkString(RecordId, LinkInfo);
    // DoGetLinkString gives a missing record as the negated engine code.
    if (result == -kTdbErrRecordNotFound) return kTdbApiNoRecord;
    return result < 0 ? kTdbApiLinkFailed : int16_t{0};
}

int32_t TTdbCursor::FindLinkedRecordId(int32_t FieldNo, std::u16string_view IdInfo, TTdbIdMatchKind& MatchKind) {
    MatchKind = TTdbIdMatchKind::None;
    int16_t result = 0;
    TTdbRelation* target = LinkedRelation(FieldNo, result);
    // The 16-bit failure code takes the id's place, so callers tell failures from ids by sign.
    if (!target) return result;
    const int32_t id = target->FindIdInfo(IdInfo, MatchKind);
    if (id == kTdbNullRecordId) return kTdbApiNoRecord;
    return id < 0 ? kTdbApiLinkFailed : id;
}
