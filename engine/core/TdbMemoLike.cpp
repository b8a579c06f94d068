/*
 * Answers a single "memo LIKE pattern" condition from the memo's stored bytes without evaluating
 * the full condition. Create admits only an uncalculated memo column of the accessor's own
 * relation, read as ANSI text in the platform's code page, with a non-null ANSI pattern in the
 * matcher's code page. It prepares the matcher once. Answer then gives 1 or 0, or -1 when the
 * condition itself must decide.
 */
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
    // The context must read the relation through this very accessor, or the bytes Answer fetches
    // would belong to another row.
    if (column.RltnIdx != relation.RltnIdx() || Condition.Context().GetAccessor(column.RltnIdx) != &Accessor) return nullptr;
    if (relation.GetColumnDef(column.FieldNo).IsCalculated() || relation.GetDataType(column.FieldNo) != kTypeMemo)
        return nullptr;
    // As the condition reads the column: the stored bytes kept as they are.
    const auto* valueType = dynamic_cast<const TTdbAnsiStringType*>(column.DataType);
    const auto* matchType = dynamic_cast<const TTdbAnsiStringType*>(factor->FExpressionLeft->DataType());
    // Raw stored bytes equal the condition's view of the value only when the collation keeps
    // platform ANSI text unchanged.
    if (!valueType || !matchType || !CollationKeepsPlatformAnsi(valueType->LocaleId())) return nullptr;
    // The pattern in the match type's code page, as matching a value takes it.
    TTdbEvalState state{Condition.Context(), {}};
    const TTdbDataValue& pattern = factor->FExpressionRight->Calculate(state);
    const TTdbDataType* patternType = factor->FExpressionRight->DataType();
    if (patternType->IsNull(pattern)) return nullptr;
    const auto* ansiPattern = dynamic_cast<const TTdbAnsiStringType*>(patternType);
    // A pattern in another code page would be converted before matching, and raw bytes could then
    // match differently.
    if (!ansiPattern || CollationCodePage(ansiPattern->LocaleId()) != CollationCodePage(matchType->LocaleId()))
        return nullptr;
    return std::unique_ptr<TTdbMemoLike>(
        new TTdbMemoLike(Accessor, column.FieldNo,
                         matchType->MatcherFor(patternType->GetAnsiString(pattern), u'%', u'_', factor->FLikeEscapeChar),
                         static_cast<size_t>(valueType->MaxLength())));
}

TTdbMemoLike::TTdbMemoLike(TTdbAccessor& Accessor, int32_t FieldNo, TTdbAnsiStringType::TTextMatcher Matcher,
                           size_t MaxLength)
    : FAccessor(Accessor), FFieldNo(FieldNo), FMatcher(std::move(Matcher)), FMaxLength(MaxLength) {}

int TTdbMemoLike::Answer() {
    // An empty text is either no memo (NULL) or an empty one: the condition tells.
    std::string_view stored;
    // A fetch returning 0 or less, or an empty text, is undecided because it may be NULL or an
    // empty memo. FText is a buffer reused across calls.
    if (FAccessor.GetMemoBytes(FFieldNo, FText, stored) <= 0 || stored.empty()) return -1;
    // The value is cut to the column type's length as the condition reads it. For example, with a
    // maximum length of 10, a 25-byte memo is matched on its first 10 bytes.
    const std::string_view text = stored.substr(0, FMaxLength);
    return FMatcher.Matches(text) ? 1 : 0;
}
