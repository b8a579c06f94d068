/*
 * Resolves column names against the relations of the added accessors and reads the values of bound
 * columns for an evaluator. FindColumn tries the accessors in the order they were added and calls
 * BindIn. BindIn fills the binding and records each distinct pair of relation index and field
 * number in FBoundColumns. GetColumnValue later uses the binding's RltnPos, which is the entry's
 * index in FAccessors, to find the accessor again. A buffer set with SetRecordOverride redirects
 * every read of that relation, long values included, away from the accessor's current record.
 */
#include "engine/core/TdbTplContext.h"

#include "engine/expr/TdbCollation.h"
#include "engine/expr/TdbDataTypes.h"
#include "engine/expr/TdbTypeCodes.h"
#include "engine/storage/TdbDefinitions.h"

#include <algorithm>

// This is a linear search. If two accessors share a relation, the first one added wins, and null
// means no accessor has that relation.
TTdbAccessor* TTplContext::GetAccessor(int16_t RltnIdx) const {
    for (const TEntry& entry : FAccessors)
        if (entry.Accessor->Relation()->RltnIdx() == RltnIdx) return entry.Accessor;
    return nullptr;
}

// Sets one bit per accessor's relation index, so two accessors on one relation leave a single bit.
TTdbRltnIdxSet TTplContext::RltnIdxSet() const {
    TTdbRltnIdxSet set;
    for (const TEntry& entry : FAccessors) set.set(static_cast<size_t>(entry.Accessor->Relation()->RltnIdx()));
    return set;
}

// Every entry of that relation gets the buffer, not only the first. Passing null makes
// GetColumnValue read the accessor's current record again.
void TTplContext::SetRecordOverride(int16_t RltnIdx, const uint8_t* RecBuffer) {
    for (TEntry& entry : FAccessors)
        if (entry.Accessor->Relation()->RltnIdx() == RltnIdx) entry.Override = RecBuffer;
}

// Returns false when the relation at Pos has no such column. FindColumn on the relation gives 0 or
// less in that case, so field numbers start at 1.
bool TTplContext::BindIn(size_t Pos, std::u16string_view column, TTdbColumnBinding& binding) const {
    const TTdbRelation& relation = *FAccessors[Pos].Accessor->Relation();
    const int32_t fieldNo = relation.FindColumn(column, false);
    if (fieldNo <= 0) return false;
    binding.RltnPos = static_cast<int16_t>(Pos);
    binding.RltnIdx = static_cast<uint8_t>(relation.RltnIdx());
    binding.FieldNo = static_cast<int16_t>(fieldNo);
    binding.DataType = TTdbDataType::GetVariableType(relation.GetColumnType(fieldNo));
    // A column bound twice, by the same name or through another FindColumn call, is recorded only
    // once. The relation index and field number together identify it.
    const bool known = std::any_of(FBoundColumns.begin(), FBoundColumns.end(), [&](const TTdbColumnBinding& bound) {
        return bound.RltnIdx == binding.RltnIdx && bound.FieldNo == binding.FieldNo;
    });
    if (!known) FBoundColumns.push_back(binding);
    return true;
}

// With a table name, only relations whose name or standard name matches are tried, and the first
// that has the column wins. With no table name, the primary relation is tried first: a bare X
// present in both the primary relation and another one binds to the primary's.
bool TTplContext::FindColumn(std::u16string_view table, std::u16string_view column,
                             TTdbColumnBinding& binding) const {
    for (size_t pos = 0; pos < FAccessors.size(); ++pos) {
        const TTdbRelation& relation = *FAccessors[pos].Accessor->Relation();
        if (table.empty() ? relation.RltnIdx() != FPrimaryRltnIdx
                          : !SameSqlName(relation.Name(), table) && !SameSqlName(relation.StdName(), table))
            continue;
        if (BindIn(pos, column, binding)) return true;
    }
    // A bare name not in the primary relation: the first other relation that has it.
    if (table.empty())
        for (size_t pos = 0; pos < FAccessors.size(); ++pos)
            if (BindIn(pos, column, binding)) return true;
    // This is also the result for a qualified name whose table matches no accessor.
    return false;
}

void TTplContext::GetColumnValue(const TTdbColumnBinding& binding, TTdbDataValue& value) const {
    // at() throws std::out_of_range if RltnPos is not an entry of this context.
    const TEntry& entry = FAccessors.at(static_cast<size_t>(binding.RltnPos));
    TTdbAccessor& accessor = *entry.Accessor;
    const TTdbRelation& relation = *accessor.Relation();
    const TTdbDataType* columnType = relation.GetColumnType(binding.FieldNo);
    // The override replaces the record for fixed-width fields too, not only for long values.
    const uint8_t* record = entry.Override ? entry.Override : accessor.RecordPtrExc();
    // Fixed-width fields are decoded straight out of the record buffer.
    if (!IsLongValueType(columnType->ColumnType())) {
        relation.GetValue(record, binding.FieldNo, value, columnType);
        return;
    }
    // Long values live in their own file: a record buffer standing in for the
    // current record is read by the blocks it refers to.
    int16_t result = 0;
    // With an override, the accessor reads from the blocks that the given buffer refers to. A
    // negative result is an error code, and it is negated into the exception.
    if (entry.Override) {
        std::string bytes;
        bool isNull = true;
        result = accessor.GetLongValueOf(entry.Override, binding.FieldNo, FLongText, bytes, isNull);
        if (result >= 0) {
            if (isNull) binding.DataType->SetNull(value);
            else if (columnType->ColumnType() == kTypeBlob)
                binding.DataType->SetBytes(value, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
            else binding.DataType->SetWideString(value, FLongText);
        }
        if (result < 0) throw ETdbEngine::CreateMsg(static_cast<int16_t>(-result), accessor.Services()->LastErrorMsg());
        return;
    }
    int32_t block = 0;
    // A field without a stored block (lookup failed or index 0) is still read when the accessor
    // reports a pending blob for it. Only otherwise is the value null.
    const bool stored = relation.GetBlockIdx(record, binding.FieldNo, block) && block > 0;
    if (!stored && !accessor.HasPendingBlob(binding.FieldNo)) {
        binding.DataType->SetNull(value);
        return;
    }
    // A memo read as it is stored, when storing it into the value's ANSI type
    // would give the same bytes back: no conversion there and back.
    if (columnType->ColumnType() == kTypeMemo)
        if (const auto* ansiType = dynamic_cast<const TTdbAnsiStringType*>(binding.DataType);
            ansiType && CollationKeepsPlatformAnsi(ansiType->LocaleId())) {
            // The memo's bytes go into the ANSI value unconverted.
            std::string_view bytes;
            result = accessor.GetMemoBytes(binding.FieldNo, FLongBytes, bytes);
            // A result of 0 neither returns nor throws. It falls through to the general memo read
            // below, which converts through FLongText.
            if (result > 0) {
                ansiType->SetAnsiString(value, bytes);
                return;
            }
            if (result < 0)
                throw ETdbEngine::CreateMsg(static_cast<int16_t>(-result), accessor.Services()->LastErrorMsg());
        }
    if (columnType->ColumnType() == kTypeBlob) {
        std::string bytes;
        result = accessor.GetBlob(binding.FieldNo, bytes);
        if (result >= 0)
            binding.DataType->SetBytes(value, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    } else {
        // Both memo kinds are read as UTF-16 into the shared FLongText buffer and copied into the
        // value from there.
        result = columnType->ColumnType() == kTypeWideMemo ? accessor.GetWideMemo(binding.FieldNo, FLongText)
                                                           : accessor.GetMemo(binding.FieldNo, FLongText);
        if (result >= 0) binding.DataType->SetWideString(value, FLongText);
    }
    // One throw serves both branches: a negative result carries the negated error code.
    if (result < 0) throw ETdbEngine::CreateMsg(static_cast<int16_t>(-result), accessor.Services()->LastErrorMsg());
}
