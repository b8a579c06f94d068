#include "engine/core/TdbMemoLike.h"

#include "engine/core/TdbRelation.h"
#include "engine/expr/TdbCollation.h"
#include "engine/expr/TdbDataTypes.h"

std::unique_ptr<TTdbMemoLike> TTdbMemoLike::Create(TTdbContextCondition& Condition, TTdbAccessor& Accessor) {
    const auto* sql = dynamic_cast<const TTdbSqlCondition*>(&Condition);
    const TTdbBooleanFactor* factor = sql ? sql->SoleColumnLike() : nullptr;
    if (!factor) return nullptr;
    const TTdbColumnBinding& column = Condition.Context().BoundColumns()[0];
    const TTdbRelation& relation = *Accessor.Relation();
    if (column.RltnIdx != relation.RltnIdx() || Condition.Context().GetAccessor(column.RltnIdx) != &Accessor) return nullptr;
    if (relation.GetColumnDef(column.FieldNo).IsCalculated() || relation.GetDataType(column.FieldNo) != kTypeMemo)
        return nullptr;
    // As the condition reads the column: the stored bytes kept as they are.
    const auto* valueType = dynamic_cast<const TTdbAnsiStringType*>(column.DataType);
    const auto* matchType = dynamic_cast<const TTdbAnsiStringType*>(factor->FExpressionLeft->DataType());
    if (!valueType || !matchType || !CollationKeepsPlatformAnsi(valueType->LocaleId())) return nullptr;
    TTdbEvalState state{Condition.Context(), {}};
    const TTdbDataValue& pattern = factor->FExpressionRight->Calculate(state);
    return std::unique_ptr<TTdbMemoLike>(new TTdbMemoLike(Accessor, *factor, column.FieldNo, *matchType,
                                                          static_cast<size_t>(valueType->MaxLength()), pattern));
}

TTdbMemoLike::TTdbMemoLike(TTdbAccessor& Accessor, const TTdbBooleanFactor& Factor, int32_t FieldNo,
                           const TTdbAnsiStringType& MatchType, size_t MaxLength, const TTdbDataValue& Pattern)
    : FAccessor(Accessor), FFactor(Factor), FFieldNo(FieldNo), FMatchType(MatchType), FMaxLength(MaxLength),
      FPattern(Pattern) {}

int TTdbMemoLike::Answer() {
    // An empty text is either no memo (NULL) or an empty one: the condition tells.
    if (FAccessor.GetMemoBytes(FFieldNo, FText) <= 0 || FText.empty()) return -1;
    const std::string_view text(FText.data(), std::min(FText.size(), FMaxLength));
    return FMatchType.MatchesText(text, FPattern, FFactor.FExpressionRight->DataType(), u'%', u'_',
                                  FFactor.FLikeEscapeChar)
               ? 1
               : 0;
}
