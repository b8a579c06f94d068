// Copies of the tree's nodes and their SQL text. A copy holds the syntax
// only; it is prepared on its own.
#include "engine/expr/TdbExpression.h"

#include "engine/expr/TdbTypeCodes.h"

namespace {

// Deep copy through each node's own Clone, kept in the same order.
template <typename T>
std::vector<std::unique_ptr<T>> CloneAll(const std::vector<std::unique_ptr<T>>& nodes) {
    std::vector<std::unique_ptr<T>> copies;
    copies.reserve(nodes.size());
    for (const auto& node : nodes) copies.push_back(node->Clone());
    return copies;
}

template <typename T>
std::unique_ptr<T> CloneOrNone(const std::unique_ptr<T>& node) {
    // An empty pointer stays empty in the copy.
    return node ? node->Clone() : nullptr;
}

// Each quote character inside is doubled so the text reads back unchanged: it's becomes 'it''s'.
std::u16string Quoted(std::u16string_view text, char16_t quote) {
    std::u16string result(1, quote);
    for (char16_t c : text) {
        result += c;
        if (c == quote) result += quote;
    }
    return result + quote;
}

// A plain name starts with an ASCII letter and then holds only ASCII letters, digits and
// underscores; any other character, such as a space or a non-ASCII letter, makes it need quotes.
bool IsPlainName(std::u16string_view name) {
    if (name.empty() || !((name[0] >= u'A' && name[0] <= u'Z') || (name[0] >= u'a' && name[0] <= u'z')))
        return false;
    for (char16_t c : name)
        if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
              c == u'_'))
            return false;
    return true;
}

std::u16string NameText(std::u16string_view name, bool quoted) {
    // A name is written bare only when it was not marked quoted and is plain; order date becomes
    // "order date".
    return quoted || !IsPlainName(name) ? Quoted(name, u'"') : std::u16string(name);
}

std::u16string_view BinaryOperatorText(TTdbDataBinaryOperator op) {
    switch (op) {
    case dboPlus: return u" + ";
    case dboMinus: return u" - ";
    case dboMultiply: return u" * ";
    case dboDivide: return u" / ";
    case dboDiv: return u" DIV ";
    case dboMod: return u" MOD ";
    // An operator with no text here is written as a question mark.
    default: return u" ? ";
    }
}

}  // namespace

// Null-equality shows as = here; its full form is built in TTdbBooleanFactor::GetSqlText. Unlisted
// operators give an empty string.
std::u16string FindComparisonString(TTdbComparisonOperator op) {
    switch (op) {
    case tcoEqual:
    case tcoEqualNull: return u"=";
    case tcoUnequal: return u"!=";
    case tcoLess: return u"<";
    case tcoLessOrEqual: return u"<=";
    case tcoGreater: return u">";
    case tcoGreaterOrEqual: return u">=";
    case tcoBetween: return u"BETWEEN";
    case tcoLike: return u"LIKE";
    case tcoHas: return u"HAS";
    case tcoContains: return u"CONTAINS";
    case tcoIsNull: return u"IS NULL";
    case tcoIsNotNull: return u"IS NOT NULL";
    case tcoIn: return u"IN";
    default: return u"";
    }
}

// --- factors -------------------------------------------------------------------------

std::u16string TTdbFactor::SignText() const {
    return FSign == sfsMinus ? u"-" : FSign == sfsPlus ? u"+" : u"";
}

std::unique_ptr<TTdbFactor> TTdbSimpleFactor::Clone() const {
    // Only syntax fields are copied; FBinding, FVariable, FBoundType and the converted literal
    // value are not, so a copied literal regains a column type only through its own Prepare.
    auto copy = std::make_unique<TTdbSimpleFactor>();
    copy->FSign = FSign;
    copy->FType = FType;
    copy->FTableName = FTableName;
    copy->FColumnNameOrLiteral = FColumnNameOrLiteral;
    copy->FQuotedName = FQuotedName;
    copy->FLiteralType = FLiteralType;
    copy->FParameterName = FParameterName;
    copy->FExpression = CloneOrNone(FExpression);
    copy->FSqlFunction = CloneOrNone(FSqlFunction);
    return copy;
}

bool TTdbSimpleFactor::IsStringLiteral() const {
    // FLiteralType is checked before use, so a literal without a type never counts as a string
    // literal.
    return FType == sftLiteral && FLiteralType && IsStringTypeCode(FLiteralType->ColumnType());
}

std::u16string TTdbSimpleFactor::GetSqlText() const {
    std::u16string text = SignText();
    switch (FType) {
    case sftLiteral: {
        const int16_t code = FLiteralType->ColumnType();
        // Strings go in single quotes, and date, time and timestamp literals get their keyword
        // before the quoted text; other literals are written as their stored text.
        if (IsStringTypeCode(code)) return text + Quoted(FColumnNameOrLiteral, u'\'');
        if (code == kTypeDate) return text + u"DATE " + Quoted(FColumnNameOrLiteral, u'\'');
        if (code == kTypeTime) return text + u"TIME " + Quoted(FColumnNameOrLiteral, u'\'');
        if (code == kTypeTimeStamp)
            return text + u"TIMESTAMP " + Quoted(FColumnNameOrLiteral, u'\'');
        return text + FColumnNameOrLiteral;
    }
    case sftColumn:
        // The table name is quoted only when it is not plain; FQuotedName applies to the column
        // name alone.
        if (!FTableName.empty()) text += NameText(FTableName, false) + u".";
        return text + NameText(FColumnNameOrLiteral, FQuotedName);
    case sftParameter: return text + u":" + FParameterName;
    // A nested expression keeps its parentheses so its grouping survives when the text is parsed
    // again.
    case sftExpression: return text + u"(" + FExpression->GetSqlText() + u")";
    case sftFunction: return text + FSqlFunction->GetSqlText();
    default: return text;
    }
}

std::unique_ptr<TTdbFactor> TTdbSqlCaseOperation::Clone() const {
    auto copy = std::make_unique<TTdbSqlCaseOperation>();
    copy->FSign = FSign;
    copy->FWhenConditions = CloneAll(FWhenConditions);
    copy->FThenExpressions = CloneAll(FThenExpressions);
    copy->FElseExpression = CloneOrNone(FElseExpression);
    copy->FOperand = CloneOrNone(FOperand);
    return copy;
}

std::u16string TTdbSqlCaseOperation::GetSqlText() const {
    std::u16string text = SignText() + u"CASE";
    if (FOperand) text += u" " + FOperand->GetSqlText();
    for (size_t i = 0; i < FWhenConditions.size(); ++i) {
        const auto& condition = *FWhenConditions[i];
        text += u" WHEN ";
        // For CASE with an operand, each WHEN holds the comparison with that operand in its first
        // term's first factor, and only its right side is printed, so CASE x WHEN 1 keeps its
        // short form; this needs that factor and its FExpressionRight to be present.
        text += FOperand ? condition.FTerms[0]->FFactors[0]->FExpressionRight->GetSqlText()
                         : condition.GetSqlText();
        text += u" THEN " + FThenExpressions[i]->GetSqlText();
    }
    if (FElseExpression) text += u" ELSE " + FElseExpression->GetSqlText();
    return text + u" END";
}

// --- terms and expressions -----------------------------------------------------------

std::unique_ptr<TTdbTerm> TTdbTerm::Clone() const {
    auto copy = std::make_unique<TTdbTerm>();
    copy->FFactors = CloneAll(FFactors);
    // FStepTypes is not copied; PrepareChain fills it when the copy is prepared.
    copy->FOperators = FOperators;
    return copy;
}

std::u16string TTdbTerm::GetSqlText() const {
    // Operator i sits between factors i and i+1, so a * b / c reads back in order; at least one
    // factor is required.
    std::u16string text = FFactors[0]->GetSqlText();
    for (size_t i = 0; i < FOperators.size(); ++i)
        text += std::u16string(BinaryOperatorText(FOperators[i])) + FFactors[i + 1]->GetSqlText();
    return text;
}

std::unique_ptr<TTdbExpression> TTdbExpression::Clone() const {
    auto copy = std::make_unique<TTdbExpression>();
    copy->FTerms = CloneAll(FTerms);
    copy->FOperators = FOperators;
    return copy;
}

std::u16string TTdbExpression::GetSqlText() const {
    std::u16string text = FTerms[0]->GetSqlText();
    for (size_t i = 0; i < FOperators.size(); ++i)
        text += std::u16string(BinaryOperatorText(FOperators[i])) + FTerms[i + 1]->GetSqlText();
    return text;
}

TTdbSimpleFactor* TTdbExpression::AsSimpleFactor() const {
    // Only an expression of one term with one factor qualifies, and the cast gives null for a CASE
    // factor.
    if (FTerms.size() != 1 || FTerms[0]->FFactors.size() != 1) return nullptr;
    return dynamic_cast<TTdbSimpleFactor*>(FTerms[0]->FFactors[0].get());
}

std::unique_ptr<TTdbExpression> TTdbExpression::FromFactor(std::unique_ptr<TTdbFactor> factor) {
    // Wraps the factor into one term inside one expression, the shape AsSimpleFactor recognizes.
    auto term = std::make_unique<TTdbTerm>();
    term->FFactors.push_back(std::move(factor));
    auto expression = std::make_unique<TTdbExpression>();
    expression->FTerms.push_back(std::move(term));
    return expression;
}

std::u16string TTdbFunction::ArgumentsText() const {
    std::u16string text;
    for (size_t i = 0; i < FArgumentList.size(); ++i) {
        if (i > 0) text += u", ";
        text += FArgumentList[i]->GetSqlText();
    }
    return text;
}

// --- conditions ----------------------------------------------------------------------

std::unique_ptr<TTdbBooleanFactor> TTdbBooleanFactor::Clone() const {
    auto copy = std::make_unique<TTdbBooleanFactor>();
    // The copied operator is the current one, so an '=' that the joker rule turned into LIKE is
    // copied as LIKE; FOptions is not copied.
    copy->FExpressionLeft = CloneOrNone(FExpressionLeft);
    copy->FExpressionRight = CloneOrNone(FExpressionRight);
    copy->FExpressionRightEx = CloneOrNone(FExpressionRightEx);
    copy->FValueSet = CloneAll(FValueSet);
    copy->FSearchCondition = CloneOrNone(FSearchCondition);
    copy->FComparisonOperator = FComparisonOperator;
    copy->FIsNot = FIsNot;
    copy->FLikeEscapeChar = FLikeEscapeChar;
    return copy;
}

std::u16string TTdbBooleanFactor::GetSqlText() const {
    std::u16string text = FIsNot ? u"NOT " : u"";
    // A nested condition gets its own parentheses, with NOT before them.
    if (FSearchCondition) return text + u"(" + FSearchCondition->GetSqlText() + u")";
    const std::u16string left = FExpressionLeft->GetSqlText();
    text += left;
    switch (FComparisonOperator) {
    case tcoIsNull:
    case tcoIsNotNull: return text + u" " + FindComparisonString(FComparisonOperator);
    case tcoBetween:
        // RightEx is printed as the lower bound and Right as the upper, the same roles the
        // evaluation gives them.
        return text + u" BETWEEN " + FExpressionRightEx->GetSqlText() + u" AND " +
               FExpressionRight->GetSqlText();
    case tcoIn: {
        text += u" IN (";
        for (size_t i = 0; i < FValueSet.size(); ++i) {
            if (i > 0) text += u", ";
            text += FValueSet[i]->GetSqlText();
        }
        return text + u")";
    }
    case tcoEqualNull: {
        const std::u16string right = FExpressionRight->GetSqlText();
        // Null-equality is written in its expanded form, and NOT wraps the whole group; a =null b
        // becomes (a = b OR (a IS NULL AND b IS NULL)).
        return (FIsNot ? u"NOT (" : u"(") + left + u" = " + right + u" OR (" + left +
               u" IS NULL AND " + right + u" IS NULL))";
    }
    default: break;
    }
    text += u" " + FindComparisonString(FComparisonOperator) + u" " + FExpressionRight->GetSqlText();
    // A nonzero escape character is appended as a one-character quoted literal.
    if (FLikeEscapeChar != 0) text += u" ESCAPE " + Quoted(std::u16string(1, FLikeEscapeChar), u'\'');
    return text;
}

std::unique_ptr<TTdbBooleanTerm> TTdbBooleanTerm::Clone() const {
    auto copy = std::make_unique<TTdbBooleanTerm>();
    copy->FFactors = CloneAll(FFactors);
    return copy;
}

std::unique_ptr<TTdbSearchCondition> TTdbSearchCondition::Clone() const {
    auto copy = std::make_unique<TTdbSearchCondition>();
    copy->FTerms = CloneAll(FTerms);
    return copy;
}

std::u16string TTdbSearchCondition::GetSqlText() const {
    std::u16string text;
    for (size_t i = 0; i < FTerms.size(); ++i) {
        // Terms are joined by OR and factors by AND without extra parentheses; nested conditions
        // were already bracketed by their factors.
        if (i > 0) text += u" OR ";
        const auto& factors = FTerms[i]->FFactors;
        for (size_t j = 0; j < factors.size(); ++j) {
            if (j > 0) text += u" AND ";
            text += factors[j]->GetSqlText();
        }
    }
    return text;
}
