// The expression tree of search conditions and expressions.
//
// A search condition is an OR list of boolean terms, each an AND list of
// boolean factors (predicates or parenthesized conditions). An expression is
// a list of terms joined by + and -, a term a list of factors joined by *, /,
// DIV and MOD; both lists are computed from left to right. A factor is a
// literal, a column, a parameter, a parenthesized expression, a function call
// or a CASE, with an optional sign.
//
// Life of a tree: the parser builds it, Optimize simplifies it, Prepare binds
// names against an evaluation context, fixes every node's data type and
// converts the literals; Evaluate and Calculate then run against the current
// values of the context any number of times. Each node owns its children and
// keeps the value records it computes into, so that evaluating fixed-size
// values allocates nothing. A tree is used by one thread at a time.
#pragma once

#include "engine/expr/TdbDataFuncs.h"
#include "engine/expr/TdbEvalContext.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum TTdbTruthValue : uint8_t { tvTrue = 0, tvFalse = 1, tvUnknown = 2 };

enum TTdbPrepareOption : uint8_t {
    tpoLocalFormats = 1,
    tpoCaseInsensitive = 2,
    tpoUseJokers = 4,
    tpoNativeJokers = 8,
};
using TTdbPrepareOptions = uint8_t;

enum TTdbComparisonOperator : uint8_t {
    tcoNone, tcoIsNull, tcoIsNotNull, tcoEqual, tcoEqualNull, tcoUnequal, tcoLess,
    tcoLessOrEqual, tcoGreater, tcoGreaterOrEqual, tcoIn, tcoBetween, tcoLike, tcoHas,
    tcoContains, tcoFullTextRank, tcoExists,
};

// The written form of a comparison: "=", "!=", "<", ..., "IS NOT NULL".
std::u16string FindComparisonString(TTdbComparisonOperator op);

enum TSqlFactorSign : uint8_t { sfsNone, sfsMinus, sfsPlus };
enum TTdbSimpleFactorType : uint8_t {
    sftUnknown, sftFunction, sftExpression, sftLiteral, sftColumn, sftParameter,
    sftOuterReference,
};

class TTdbExpression;
class TTdbSearchCondition;

// What preparation and evaluation share.
struct TTdbPrepareState {
    TTdbEvalContext& Context;
    TTdbPrepareOptions Options;
};
struct TTdbEvalState {
    TTdbEvalContext& Context;
    TTdbRltnIdxSet RltnIdxs;
};

// --- value nodes -----------------------------------------------------------------------

class TTdbFactor {
public:
    virtual ~TTdbFactor() = default;
    virtual std::unique_ptr<TTdbFactor> Clone() const = 0;
    virtual void Prepare(TTdbPrepareState& state) = 0;
    // The value, valid until the next computation of this node; it has the
    // type DataType().
    virtual const TTdbDataValue& Compute(TTdbEvalState& state) = 0;
    virtual std::u16string GetSqlText() const = 0;

    const TTdbDataType* DataType() const { return FDataType; }
    TSqlFactorSign FSign = sfsNone;

protected:
    // The sign applied to a computed value.
    const TTdbDataValue& ApplySign(const TTdbDataValue& value, const TTdbDataType* type);
    std::u16string SignText() const;
    // Fixes the type of a signed factor; unsignedType is its value's type.
    void PrepareSign(const TTdbDataType* unsignedType);

    const TTdbDataType* FDataType = nullptr;
    const TTdbDataType* FUnsignedType = nullptr;
    TTdbDataValue FValue;
    TTdbDataValue FSignedValue;
};

class TTdbFunction;

class TTdbSimpleFactor : public TTdbFactor {
public:
    std::unique_ptr<TTdbFactor> Clone() const override;
    void Prepare(TTdbPrepareState& state) override;
    const TTdbDataValue& Compute(TTdbEvalState& state) override;
    std::u16string GetSqlText() const override;

    // A literal compared with a column takes the column's type (before
    // Prepare).
    void BindToColumnType(const TTdbDataType* columnType);
    bool IsLiteral() const { return FType == sftLiteral; }
    bool IsColumn() const { return FType == sftColumn; }
    bool IsParameter() const { return FType == sftParameter; }
    bool IsStringLiteral() const;
    const TTdbDataType* LiteralType() const { return FLiteralType; }

    TTdbSimpleFactorType FType = sftUnknown;
    std::u16string FTableName;              // of a qualified column
    std::u16string FColumnNameOrLiteral;    // column name or literal text
    bool FQuotedName = false;               // the column name was written quoted
    const TTdbDataType* FLiteralType = nullptr;  // the type the parser gave a literal
    std::u16string FParameterName;
    std::unique_ptr<TTdbExpression> FExpression;
    std::unique_ptr<TTdbFunction> FSqlFunction;

private:
    void PrepareLiteral(const TTdbPrepareState& state);

    const TTdbDataType* FBoundType = nullptr;   // the column type a literal takes
    TTdbDataValue FLiteralValue;
    TTdbVariable* FVariable = nullptr;
    TTdbColumnBinding FBinding;
};

class TTdbSqlCaseOperation : public TTdbFactor {
public:
    std::unique_ptr<TTdbFactor> Clone() const override;
    void Prepare(TTdbPrepareState& state) override;
    const TTdbDataValue& Compute(TTdbEvalState& state) override;
    std::u16string GetSqlText() const override;

    std::vector<std::unique_ptr<TTdbSearchCondition>> FWhenConditions;
    std::vector<std::unique_ptr<TTdbExpression>> FThenExpressions;
    std::unique_ptr<TTdbExpression> FElseExpression;  // none: NULL
    // The simple form's operand, kept only for printing.
    std::unique_ptr<TTdbExpression> FOperand;
};

class TTdbTerm {
public:
    std::unique_ptr<TTdbTerm> Clone() const;
    void Prepare(TTdbPrepareState& state);
    const TTdbDataValue& Compute(TTdbEvalState& state);
    std::u16string GetSqlText() const;
    const TTdbDataType* DataType() const { return FDataType; }

    std::vector<std::unique_ptr<TTdbFactor>> FFactors;
    // FOperators[i] joins FFactors[i] and FFactors[i + 1].
    std::vector<TTdbDataBinaryOperator> FOperators;

private:
    const TTdbDataType* FDataType = nullptr;
    std::vector<const TTdbDataType*> FStepTypes;
    TTdbDataValue FValues[2];
};

class TTdbExpression {
public:
    std::unique_ptr<TTdbExpression> Clone() const;
    void Prepare(TTdbPrepareState& state);
    const TTdbDataValue& Calculate(TTdbEvalState& state);
    std::u16string GetSqlText() const;
    const TTdbDataType* DataType() const { return FDataType; }

    // The factor when the expression is exactly one factor, else none.
    TTdbSimpleFactor* AsSimpleFactor() const;
    static std::unique_ptr<TTdbExpression> FromFactor(std::unique_ptr<TTdbFactor> factor);

    std::vector<std::unique_ptr<TTdbTerm>> FTerms;
    std::vector<TTdbDataBinaryOperator> FOperators;  // dboPlus or dboMinus

private:
    const TTdbDataType* FDataType = nullptr;
    std::vector<const TTdbDataType*> FStepTypes;
    TTdbDataValue FValues[2];
};

// --- functions -------------------------------------------------------------------------

class TTdbFunction {
public:
    virtual ~TTdbFunction() = default;
    virtual std::unique_ptr<TTdbFunction> Clone() const = 0;
    // Prepares the arguments, then fixes the result type.
    void Prepare(TTdbPrepareState& state);
    // The arguments from left to right; the first null one makes the result
    // null without running the function.
    const TTdbDataValue& Calculate(TTdbEvalState& state);
    virtual std::u16string GetSqlText() const = 0;
    const TTdbDataType* ResultType() const { return FResultType; }

    void AddArgument(std::unique_ptr<TTdbExpression> argument) {
        FArgumentList.push_back(std::move(argument));
    }
    std::vector<std::unique_ptr<TTdbExpression>> FArgumentList;

protected:
    virtual const TTdbDataType* PrepareResultType(TTdbPrepareState& state) = 0;
    // Computes the result from the argument values into FValue.
    virtual void Run(TTdbEvalState& state, const std::vector<const TTdbDataValue*>& args) = 0;
    std::u16string ArgumentsText() const;
    const TTdbDataType* ArgType(size_t i) const { return FArgumentList[i]->DataType(); }

    const TTdbDataType* FResultType = nullptr;
    TTdbDataValue FValue;
    std::vector<const TTdbDataValue*> FArgs;
};

enum TSqlStdFunctionId : uint8_t {
    sfAbs, sfCeiling, sfFloor, sfInt, sfFrac, sfExp, sfLog, sfSqrt, sfRound, sfRandom,
    sfRealVal, sfChr, sfCharLength, sfLen, sfLength, sfUpper, sfLower, sfSubstring, sfTrim,
    sfLTrim, sfRTrim, sfExchange, sfFillStr, sfNTimes, sfDigitStr, sfStr, sfCurrentDate,
    sfToday, sfCurrentTime, sfNow, sfCurrentTimeStamp, sfExtract, sfCast, sfCurrentRecordId,
    sfAvg, sfCount, sfFirst, sfLast, sfMax, sfMin, sfSum,
};

struct TSqlStdFunctionInfo {
    TSqlStdFunctionId Id;
    std::u16string_view Name;
    int8_t MinArgs;
    int8_t MaxArgs;
};
// The standard function of a name, matched without regard to case.
const TSqlStdFunctionInfo* FindStdFunction(std::u16string_view name);

enum TSqlTrimMode : uint8_t { stmBoth, stmLeading, stmTrailing };

class TSqlStdFunction : public TTdbFunction {
public:
    explicit TSqlStdFunction(const TSqlStdFunctionInfo& info) : FInfo(&info) {}
    std::unique_ptr<TTdbFunction> Clone() const override;
    std::u16string GetSqlText() const override;

    // CAST's target type, EXTRACT's field name, TRIM's form, COUNT(*).
    const TTdbDataType* FCastType = nullptr;
    std::u16string FCastTypeText;
    std::u16string FExtractField;
    TSqlTrimMode FTrimMode = stmBoth;
    bool FTrimKeyword = false;       // LEADING, TRAILING or BOTH was written
    bool FTrimCharacter = false;     // the first argument is the trim character
    bool FCountAll = false;
    // CURRENTRECORDID's table name; empty when the argument was no name.
    std::u16string FTableArgument;

protected:
    const TTdbDataType* PrepareResultType(TTdbPrepareState& state) override;
    void Run(TTdbEvalState& state, const std::vector<const TTdbDataValue*>& args) override;

private:
    void RunStr(const std::vector<const TTdbDataValue*>& args);
    int64_t IntegerArgument(size_t i, const std::vector<const TTdbDataValue*>& args) const;
    void RunExtract(const TTdbDataValue& value);
    const TSqlStdFunctionInfo* FInfo;
};

class TDerozUvFunction : public TTdbFunction {
public:
    explicit TDerozUvFunction(const TTdbDataFunc& func) : FDataFunc(&func) {}
    std::unique_ptr<TTdbFunction> Clone() const override;
    std::u16string GetSqlText() const override;

protected:
    const TTdbDataType* PrepareResultType(TTdbPrepareState& state) override;
    void Run(TTdbEvalState& state, const std::vector<const TTdbDataValue*>& args) override;

private:
    const TTdbDataFunc* FDataFunc;
    std::vector<const TTdbDataType*> FArgTypes;
};

// --- condition nodes -------------------------------------------------------------------

class TTdbBooleanFactor {
public:
    std::unique_ptr<TTdbBooleanFactor> Clone() const;
    void Prepare(TTdbPrepareState& state);
    TTdbTruthValue Evaluate(TTdbEvalState& state);
    std::u16string GetSqlText() const;

    std::unique_ptr<TTdbExpression> FExpressionLeft;
    std::unique_ptr<TTdbExpression> FExpressionRight;    // BETWEEN: the upper bound
    std::unique_ptr<TTdbExpression> FExpressionRightEx;  // BETWEEN: the lower bound
    std::vector<std::unique_ptr<TTdbExpression>> FValueSet;  // IN
    std::unique_ptr<TTdbSearchCondition> FSearchCondition;   // parenthesized
    TTdbComparisonOperator FComparisonOperator = tcoNone;
    bool FIsNot = false;
    char16_t FLikeEscapeChar = 0;
    TTdbPrepareOptions FOptions = 0;

private:
    TTdbTruthValue Compare(const TTdbDataValue& left, const TTdbDataValue& right,
                           const TTdbDataType* rightType) const;
    TTdbTruthValue EvaluatePredicate(TTdbEvalState& state);
    void CheckOperandTypes() const;
    void ApplyJokerRule(TTdbPrepareState& state);
};

class TTdbBooleanTerm {
public:
    std::unique_ptr<TTdbBooleanTerm> Clone() const;
    std::vector<std::unique_ptr<TTdbBooleanFactor>> FFactors;  // joined by AND
};

class TTdbSearchCondition {
public:
    std::unique_ptr<TTdbSearchCondition> Clone() const;
    // Simplifies the tree: parentheses around a single predicate go (a NOT
    // before them carried over), a condition that is only one parenthesized
    // condition is replaced by its content, and A = B OR (A IS NULL AND
    // B IS NULL) becomes the null-safe equality.
    void Optimize();
    void Prepare(TTdbEvalContext& context, TTdbPrepareOptions options);
    TTdbTruthValue Evaluate(TTdbEvalState& state);
    // True exactly for TRUE.
    bool Evaluate(TTdbEvalContext& context);
    std::u16string GetSqlText() const;

    std::vector<std::unique_ptr<TTdbBooleanTerm>> FTerms;  // joined by OR
};

// The three-valued logic.
constexpr TTdbTruthValue NotTruth(TTdbTruthValue value) {
    return value == tvTrue ? tvFalse : value == tvFalse ? tvTrue : tvUnknown;
}
