// The SQL grammar of search conditions and expressions.
#include "engine/expr/TdbSqlParser.h"

#include "engine/expr/TdbDataText.h"
#include "engine/expr/TdbDataTypes.h"
#include "engine/expr/TdbDateTime.h"
#include "engine/expr/TdbSqlLiteral.h"

#include <utility>

namespace {

// Counts one level of nesting for the lifetime of a parse step.
class TNestingGuard {
public:
    // Paired with the destructor, so the count is restored on return and also when a parse error
    // unwinds the step.
    explicit TNestingGuard(int& nesting) : FNesting(nesting) { ++FNesting; }
    ~TNestingGuard() { --FNesting; }
    TNestingGuard(const TNestingGuard&) = delete;
    TNestingGuard& operator=(const TNestingGuard&) = delete;

private:
    int& FNesting;
};

// nullopt means the token is not a comparison; Predicate then tries BETWEEN, IN and IS.
std::optional<TTdbComparisonOperator> ComparisonOf(TSqlTokenType type) {
    switch (type) {
    case sqltEqual: return tcoEqual;
    case sqltNotEqual: return tcoUnequal;
    case sqltLess: return tcoLess;
    case sqltEqualOrLess: return tcoLessOrEqual;
    case sqltGreater: return tcoGreater;
    case sqltEqualOrGreater: return tcoGreaterOrEqual;
    case sqltLike: return tcoLike;
    case sqltHas: return tcoHas;
    default: return std::nullopt;
    }
}

std::optional<TTdbDataBinaryOperator> TermOperatorOf(TSqlTokenType type) {
    switch (type) {
    case sqltAsterisk: return dboMultiply;
    case sqltDivisor: return dboDivide;
    case sqltDiv: return dboDiv;
    case sqltMod: return dboMod;
    default: return std::nullopt;
    }
}

// A table name loses its directory and a ".dat" ending.
std::u16string PlainTableName(std::u16string name) {
    // Both kinds of slash count, so "dir\orders.dat" becomes "orders".
    const size_t slash = name.find_last_of(u"/\\");
    if (slash != std::u16string::npos) name.erase(0, slash + 1);
    // The name must be longer than four characters, so a bare ".dat" is kept; the ending is
    // matched with SameSqlName, so ".DAT" is removed as well.
    if (name.size() > 4 && SameSqlName(name.substr(name.size() - 4), u".dat"))
        name.resize(name.size() - 4);
    return name;
}

}  // namespace

void TSqlParser::EnterNesting() {
    // Called after the guard has counted the step, so the limit applies to the depth including
    // this step.
    if (FNesting > kSqlMaxNesting) Fail(kTdbErrTooDeep, {});
}

std::unique_ptr<TTdbSearchCondition> TSqlParser::ParseCondition() {
    InitParsing();
    // Failed positions refer to the previous text's tokens and would wrongly block retries in the
    // new one.
    FFailedConditions.clear();
    return SearchCondition();
}

std::unique_ptr<TTdbExpression> TSqlParser::ParseExpression() {
    InitParsing();
    FFailedConditions.clear();
    return Expression();
}

void TSqlParser::ParseEnd() {
    // Not called by the two entry points; a caller that needs the whole text consumed calls this
    // afterwards.
    if (FLastTokenType != sqltEndOfStatement) Unexpected(SqlTokenText(sqltEndOfStatement));
}

std::unique_ptr<TTdbSearchCondition> TSqlParser::SearchCondition() {
    auto condition = std::make_unique<TTdbSearchCondition>();
    // An OR chain of AND chains, so AND binds tighter than OR.
    do condition->FTerms.push_back(BooleanTerm());
    while (Accept(sqltOr));
    return condition;
}

std::unique_ptr<TTdbBooleanTerm> TSqlParser::BooleanTerm() {
    auto term = std::make_unique<TTdbBooleanTerm>();
    do term->FFactors.push_back(BooleanFactor());
    while (Accept(sqltAnd));
    return term;
}

std::unique_ptr<TTdbBooleanFactor> TSqlParser::BooleanFactor() {
    // The NOT is read before the parenthesis test, so it applies whether the parenthesis opens a
    // condition or an expression.
    const bool isNot = Accept(sqltNot);
    if (FLastTokenType == sqltLeftParenthesis && !FFailedConditions.contains(FLastTokenPos)) {
        // A parenthesized condition, or else a predicate that begins with a
        // parenthesized expression: (A + B) > 3. A position where the
        // condition failed once is not tried again, so retries stay linear.
        TState saved = SaveState();
        const int nesting = FNesting;
        try {
            TNestingGuard guard(FNesting);
            EnterNesting();
            ReadToken();
            auto factor = std::make_unique<TTdbBooleanFactor>();
            factor->FSearchCondition = SearchCondition();
            Expect(sqltRightParenthesis);
            factor->FIsNot = isNot;
            return factor;
        } catch (const ESqlParser& e) {
            // Too deep would fail again on the expression path at the same depth, so it is passed
            // on instead of being retried.
            if (e.Code() == kTdbErrTooDeep) throw;
            // In "(A + B) > 3" the condition attempt fails at ")" because A + B has no comparison;
            // this position is recorded, and Predicate then reads (A + B) as an expression.
            FFailedConditions.insert(saved.TokenPos);
            RestoreState(std::move(saved));
            // Restores the count together with the token state, so the retry starts at the depth
            // it had before the attempt.
            FNesting = nesting;
        }
    }
    if (FLastTokenType == sqltContains || FLastTokenType == sqltExists)
        Unexpected(SqlTokenText(sqltIdentifier));
    return Predicate(isNot);
}

std::unique_ptr<TTdbBooleanFactor> TSqlParser::Predicate(bool isNot) {
    auto factor = std::make_unique<TTdbBooleanFactor>();
    factor->FExpressionLeft = Expression();
    // A second NOT after the left operand toggles the flag, so "NOT A NOT IN (1)" ends up with the
    // flag cleared.
    if (Accept(sqltNot)) isNot = !isNot;
    factor->FIsNot = isNot;
    if (Accept(sqltBetween)) {
        factor->FComparisonOperator = tcoBetween;
        // The lower bound goes into FExpressionRightEx and the upper bound into FExpressionRight.
        // Expression never consumes AND, so the AND that follows belongs to BETWEEN and not to the
        // boolean term.
        factor->FExpressionRightEx = Expression();
        Expect(sqltAnd);
        factor->FExpressionRight = Expression();
    } else if (const auto op = ComparisonOf(FLastTokenType)) {
        ReadToken();
        if (FLastTokenType == sqltAll || FLastTokenType == sqltAny || FLastTokenType == sqltSome)
            Unexpected(SqlTokenText(sqltIdentifier));  // subqueries are not built
        factor->FComparisonOperator = *op;
        factor->FExpressionRight = Expression();
        if (*op == tcoLike && Accept(sqltEscape)) {
            if (FLastTokenType != sqltString) Unexpected(SqlTokenText(sqltString));
            // The escape must be exactly one character; an empty or longer string fails with the
            // token text.
            if (FLastTokenString.size() != 1) Fail(kTdbErrSyntax, {FLastTokenString});
            factor->FLikeEscapeChar = FLastTokenString[0];
            ReadToken();
        }
    } else if (Accept(sqltIn)) {
        factor->FComparisonOperator = tcoIn;
        Expect(sqltLeftParenthesis);
        if (FLastTokenType == sqltSelect) Unexpected(SqlTokenText(sqltIdentifier));
        // The list needs at least one value; a SELECT is refused before any value is read.
        do factor->FValueSet.push_back(Expression());
        while (Accept(sqltComma));
        Expect(sqltRightParenthesis);
    } else if (Accept(sqltIs)) {
        factor->FComparisonOperator = Accept(sqltNot) ? tcoIsNotNull : tcoIsNull;
        Expect(sqltNull);
    } else {
        // Reports "=" as the expected token when nothing after the left operand forms a predicate.
        Unexpected(u"=");
    }
    return factor;
}

std::unique_ptr<TTdbExpression> TSqlParser::Expression() {
    auto expression = std::make_unique<TTdbExpression>();
    expression->FTerms.push_back(Term());
    // Left-associative: FOperators[i] joins FTerms[i] and FTerms[i + 1], so it always holds one
    // entry fewer than FTerms.
    while (FLastTokenType == sqltPlus || FLastTokenType == sqltMinus) {
        expression->FOperators.push_back(FLastTokenType == sqltPlus ? dboPlus : dboMinus);
        ReadToken();
        expression->FTerms.push_back(Term());
    }
    return expression;
}

std::unique_ptr<TTdbTerm> TSqlParser::Term() {
    auto term = std::make_unique<TTdbTerm>();
    term->FFactors.push_back(Factor());
    while (const auto op = TermOperatorOf(FLastTokenType)) {
        term->FOperators.push_back(*op);
        ReadToken();
        term->FFactors.push_back(Factor());
    }
    return term;
}

std::unique_ptr<TTdbFactor> TSqlParser::Factor() {
    TSqlFactorSign sign = sfsNone;
    if (Accept(sqltPlus)) sign = sfsPlus;
    else if (Accept(sqltMinus)) sign = sfsMinus;
    auto factor = FLastTokenType == sqltCase ? CaseExpression() : SimpleFactor();
    factor->FSign = sign;
    return factor;
}

std::unique_ptr<TTdbFactor> TSqlParser::CaseExpression() {
    TNestingGuard guard(FNesting);
    EnterNesting();
    ReadToken();
    auto operation = std::make_unique<TTdbSqlCaseOperation>();
    // A WHEN right after CASE selects the searched form; anything else is the operand of the
    // simple form, which must then be followed by WHEN.
    if (FLastTokenType != sqltWhen) operation->FOperand = Expression();
    if (FLastTokenType != sqltWhen) Unexpected(SqlTokenText(sqltWhen));
    while (Accept(sqltWhen)) {
        if (operation->FOperand) {
            // WHEN e stands for the condition operand = e.
            auto predicate = std::make_unique<TTdbBooleanFactor>();
            predicate->FComparisonOperator = tcoEqual;
            // Each WHEN gets its own copy of the operand, because each condition owns its tree.
            predicate->FExpressionLeft = operation->FOperand->Clone();
            predicate->FExpressionRight = Expression();
            auto term = std::make_unique<TTdbBooleanTerm>();
            term->FFactors.push_back(std::move(predicate));
            auto condition = std::make_unique<TTdbSearchCondition>();
            condition->FTerms.push_back(std::move(term));
            operation->FWhenConditions.push_back(std::move(condition));
        } else {
            operation->FWhenConditions.push_back(SearchCondition());
        }
        Expect(sqltThen);
        // FWhenConditions[i] and FThenExpressions[i] form a pair; ELSE is optional and leaves
        // FElseExpression empty.
        operation->FThenExpressions.push_back(Expression());
    }
    if (Accept(sqltElse)) operation->FElseExpression = Expression();
    Expect(sqltEnd);
    return operation;
}

std::unique_ptr<TTdbFactor> TSqlParser::SimpleFactor() {
    switch (FLastTokenType) {
    case sqltLeftParenthesis: {
        TNestingGuard guard(FNesting);
        EnterNesting();
        ReadToken();
        auto factor = std::make_unique<TTdbSimpleFactor>();
        factor->FType = sftExpression;
        factor->FExpression = Expression();
        Expect(sqltRightParenthesis);
        return factor;
    }
    case sqltTrue:
    case sqltFalse: {
        // The literal keeps the keyword as written; its boolean value is left to later conversion.
        auto factor = MakeSqlLiteral(FLastTokenString, TTdbDataType::GetDataType(kTypeBoolean, true, 6));
        ReadToken();
        return factor;
    }
    case sqltNull: {
        auto factor = MakeSqlLiteral(u"NULL", TTdbDataType::GetNullType(6));
        ReadToken();
        return factor;
    }
    case sqltString: {
        auto factor = MakeSqlLiteral(FLastTokenString, SqlStringLiteralType(FLastTokenString));
        ReadToken();
        return factor;
    }
    case sqltNumber: return NumberLiteral();
    case sqltParameter: {
        auto factor = std::make_unique<TTdbSimpleFactor>();
        factor->FType = sftParameter;
        factor->FParameterName = FLastTokenString;
        ReadToken();
        return factor;
    }
    case sqltReference: return ColumnReference();
    case sqltIdentifier: {
        const auto typeCode = TypeCodeFromSqlName(FLastTokenString);
        if (typeCode && (*typeCode == kTypeDate || *typeCode == kTypeTime ||
                         *typeCode == kTypeTimeStamp)) {
            TState saved = SaveState();
            ReadToken();
            // DATE, TIME or TIMESTAMP followed by a string is a typed literal; otherwise the state
            // is restored, so the name is read as a function or a column instead.
            if (FLastTokenType == sqltString) return TypedLiteral(*typeCode);
            RestoreState(std::move(saved));
        }
        // Standard functions are looked up before data functions, and both before columns, so a
        // name that matches a function is always read as that call.
        if (const TSqlStdFunctionInfo* info = FindStdFunction(FLastTokenString))
            return StandardFunctionCall(*info);
        if (const TTdbDataFunc* func = FindDataFunc(FLastTokenString))
            return DataFunctionCall(*func);
        return ColumnReference();
    }
    default: break;
    }
    Unexpected(SqlTokenText(sqltIdentifier));
}

std::unique_ptr<TTdbFactor> TSqlParser::ColumnReference() {
    auto factor = std::make_unique<TTdbSimpleFactor>();
    factor->FType = sftColumn;
    factor->FQuotedName = FLastTokenType == sqltReference;
    factor->FColumnNameOrLiteral = FLastTokenString;
    ReadToken();
    if (Accept(sqltDot)) {
        if (FLastTokenType != sqltIdentifier && FLastTokenType != sqltReference)
            Unexpected(SqlTokenText(sqltIdentifier));
        // For "t.c" the first name becomes the table, stripped by PlainTableName, and FQuotedName
        // then describes the column part only; only one qualifier is read.
        factor->FTableName = PlainTableName(std::move(factor->FColumnNameOrLiteral));
        factor->FQuotedName = FLastTokenType == sqltReference;
        factor->FColumnNameOrLiteral = FLastTokenString;
        ReadToken();
    }
    return factor;
}

std::unique_ptr<TTdbFactor> TSqlParser::TypedLiteral(int16_t columnType) {
    // The text is checked here, where its position is known, and converted
    // again when the tree is prepared.
    const std::u16string& text = FLastTokenString;
    const bool valid = columnType == kTypeDate   ? ParseDateText(text).has_value()
                       : columnType == kTypeTime ? ParseTimeText(text).has_value()
                                                 : ParseTimeStampText(text).has_value();
    // With local formats, text the standard parsers reject is still accepted here.
    if (!valid && !FAllowLocalFormats)
        Fail(columnType == kTypeDate   ? kTdbErrInvalidDate
             : columnType == kTypeTime ? kTdbErrInvalidTime
                                       : kTdbErrInvalidTimeStamp,
             {text});
    auto factor = MakeSqlLiteral(text, TTdbDataType::GetDataType(columnType, true, 6));
    ReadToken();
    return factor;
}

std::unique_ptr<TTdbFactor> TSqlParser::StandardFunctionCall(const TSqlStdFunctionInfo& info) {
    auto function = std::make_unique<TSqlStdFunction>(info);
    ReadToken();
    auto factor = std::make_unique<TTdbSimpleFactor>();
    factor->FType = sftFunction;
    // Without "(", or when no arguments are allowed, the name alone is the call; a function with
    // required arguments fails, reporting "(" as expected.
    if (info.MaxArgs == 0 || FLastTokenType != sqltLeftParenthesis) {
        // A function that needs arguments cannot go without them.
        if (info.MinArgs > 0) Unexpected(u"(");
        factor->FSqlFunction = std::move(function);
        return factor;
    }
    TNestingGuard guard(FNesting);
    EnterNesting();
    ReadToken();
    switch (info.Id) {
    case sfCast: {
        function->AddArgument(Expression());
        Expect(sqltAs);
        ReadCastType(*function);
        break;
    }
    case sfExtract: {
        if (FLastTokenType != sqltIdentifier || !IsExtractField(FLastTokenString))
            Unexpected(SqlTokenText(sqltIdentifier));
        function->FExtractField = FLastTokenString;
        ReadToken();
        Expect(sqltFrom);
        function->AddArgument(Expression());
        break;
    }
    case sfSubstring:
        function->AddArgument(Expression());
        Expect(sqltFrom);
        function->AddArgument(Expression());
        // SUBSTRING(s FROM start FOR length); the FOR part is optional, giving two or three
        // arguments.
        if (Accept(sqltFor)) function->AddArgument(Expression());
        break;
    case sfTrim:
        if (FLastTokenType == sqltLeading || FLastTokenType == sqltTrailing ||
            FLastTokenType == sqltBoth) {
            function->FTrimKeyword = true;
            function->FTrimMode = FLastTokenType == sqltLeading    ? stmLeading
                                  : FLastTokenType == sqltTrailing ? stmTrailing
                                                                   : stmBoth;
            ReadToken();
            // Only a string literal counts as the trim character; it is added before the source
            // string, so the list is character, then source.
            if (FLastTokenType == sqltString) {
                function->FTrimCharacter = true;
                function->AddArgument(Expression());
            }
            Expect(sqltFrom);
        }
        function->AddArgument(Expression());
        break;
    default:
        // COUNT(*) takes no argument list and only sets FCountAll.
        if (info.Id == sfCount && Accept(sqltAsterisk)) {
            function->FCountAll = true;
            break;
        }
        for (;;) {
            function->AddArgument(Expression());
            if (FLastTokenType != sqltComma) break;
            // Checked before the next argument is read; with MaxArgs 2, a comma after the second
            // argument fails, reporting ")" as expected.
            if (static_cast<int>(function->FArgumentList.size()) >= info.MaxArgs) Unexpected(u")");
            ReadToken();
        }
        if (static_cast<int>(function->FArgumentList.size()) < info.MinArgs) Unexpected(u",");
        break;
    }
    Expect(sqltRightParenthesis);
    // At least one argument exists here, because the default branch adds one before it stops.
    if (info.Id == sfCurrentRecordId) {
        // The argument names a table; it is no column to read.
        const TTdbSimpleFactor* name = function->FArgumentList[0]->AsSimpleFactor();
        // Only an unsigned, unqualified column name becomes the table name; any other argument is
        // dropped and the table stays unnamed.
        if (name && name->IsColumn() && name->FSign == sfsNone && name->FTableName.empty())
            function->FTableArgument = name->FColumnNameOrLiteral;
        function->FArgumentList.clear();
    }
    factor->FSqlFunction = std::move(function);
    return factor;
}

void TSqlParser::ReadCastType(TSqlStdFunction& function) {
    if (FLastTokenType != sqltIdentifier) Unexpected(SqlTokenText(sqltDataType));
    const auto code = TypeCodeFromSqlName(FLastTokenString);
    if (!code) Unexpected(SqlTokenText(sqltDataType));
    function.FCastTypeText = FLastTokenString;
    ReadToken();
    int32_t length = 0;
    if (Accept(sqltLeftParenthesis)) {
        if (FLastTokenType != sqltNumber) Unexpected(SqlTokenText(sqltNumber));
        const auto number = ParseIntegerText(FLastTokenString);
        // The length is checked against the ANSI maximum for every cast type; outside 1 to that
        // maximum it fails as an invalid number.
        if (!number || *number < 1 || *number > TTdbStringType::kMaxAnsiLength)
            Fail(kTdbErrInvalidNumber, {FLastTokenString});
        length = static_cast<int32_t>(*number);
        // FCastTypeText keeps the type as written, length included, for the text form.
        function.FCastTypeText += u"(" + FLastTokenString + u")";
        ReadToken();
        Expect(sqltRightParenthesis);
    }
    try {
        function.FCastType = SqlCastType(*code, length);
    } catch (const ETdbEngine& e) {
        Fail(e.Code(), {e.Message()});
    }
    if (!function.FCastType) Unexpected(SqlTokenText(sqltDataType));
}

std::unique_ptr<TTdbFactor> TSqlParser::DataFunctionCall(const TTdbDataFunc& func) {
    auto function = std::make_unique<TDerozUvFunction>(func);
    ReadToken();
    auto factor = std::make_unique<TTdbSimpleFactor>();
    factor->FType = sftFunction;
    // A function with no required parameters is written without parentheses, and none are read
    // here.
    if (func.FMinParameters > 0) {
        TNestingGuard guard(FNesting);
        EnterNesting();
        Expect(sqltLeftParenthesis);
        // The most arguments allowed equals the number of parameter column types.
        const size_t maxArgs = func.FParameterColumnTypes.size();
        for (;;) {
            function->AddArgument(Expression());
            if (FLastTokenType != sqltComma) break;
            if (function->FArgumentList.size() >= maxArgs) Unexpected(u")");
            ReadToken();
        }
        if (static_cast<int>(function->FArgumentList.size()) < func.FMinParameters)
            Unexpected(u",");
        Expect(sqltRightParenthesis);
    }
    factor->FSqlFunction = std::move(function);
    return factor;
}
