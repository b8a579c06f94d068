// Preparation: names bound against the evaluation context, every node's data
// type fixed, literals converted to the type they are compared with.
#include "engine/core/TdbError.h"
#include "engine/expr/TdbDataText.h"
#include "engine/expr/TdbDataTypes.h"
#include "engine/expr/TdbDateTime.h"
#include "engine/expr/TdbExpression.h"

#include <algorithm>
#include <cstdint>

namespace {

[[noreturn]] void RaiseTypeMismatch(const TTdbDataType* type1, const TTdbDataType* type2) {
    // The message names the two types as first->second.
    throw ETdbEngine(kTdbErrTypeMismatch, type1->SqlName() + u"->" + type2->SqlName());
}

bool IsNullType(const TTdbDataType* type) { return type->ColumnType() == kTypeNull; }

// Literal text converted to a type, with the engine's error codes.
void ConvertLiteralText(const TTdbDataType* type, std::u16string_view text, TTdbDataValue& value) {
    // The text view is copied once so each error below can carry the literal's text.
    const std::u16string textCopy(text);
    const int16_t code = type->ColumnType();
    if (IsStringTypeCode(code) || code == kTypeChar) {
        type->SetWideString(value, text);
    } else if (code == kTypeBoolean) {
        // A Boolean literal accepts only the words Ja or True for 1 and Nein or False for 0,
        // compared with SameSqlName; any other text is a type mismatch.
        if (SameSqlName(text, u"Ja") || SameSqlName(text, u"True")) type->SetInteger(value, 1);
        else if (SameSqlName(text, u"Nein") || SameSqlName(text, u"False")) type->SetInteger(value, 0);
        else throw ETdbEngine(kTdbErrTypeMismatch, textCopy + u"->Boolean");
    } else if (code == kTypeFloat) {
        const auto number = ParseFloatText(text);
        if (!number) throw ETdbEngine(kTdbErrInvalidNumber, textCopy);
        type->SetDouble(value, *number);
    } else if (code == kTypeDate) {
        const auto date = ParseDateText(text);
        if (!date) throw ETdbEngine(kTdbErrInvalidDate, textCopy);
        type->SetDate(value, *date);
    } else if (code == kTypeTime) {
        const auto time = ParseTimeText(text);
        if (!time) throw ETdbEngine(kTdbErrInvalidTime, textCopy);
        // The parsed time is widened to 64 bits before scaling by kTdbTimeUnitsPerMs, so the
        // product is formed in 64-bit arithmetic.
        type->SetTime(value, int64_t{*time} * kTdbTimeUnitsPerMs);
    } else if (code == kTypeTimeStamp) {
        const auto timeStamp = ParseTimeStampText(text);
        if (!timeStamp) throw ETdbEngine(kTdbErrInvalidTimeStamp, textCopy);
        type->SetTimeStamp(value, *timeStamp);
    } else if (code == kTypeEnum) {
        // For an enum, integer text is clamped into the int64 range instead of rejected, so a
        // number above INT64_MAX is stored as INT64_MAX; other text goes through
        // ConvertFromString, and any Exception there becomes error 50 with the text.
        if (const auto number = ParseIntegerText(text)) {
            type->SetInteger(value, static_cast<int64_t>(
                std::clamp<__int128>(*number, INT64_MIN, INT64_MAX)));
        } else {
            try {
                type->ConvertFromString(value, text);
            } catch (const Exception&) {
                throw ETdbEngine(50, textCopy);
            }
        }
    } else if (code == kTypeBlob || code == kTypeBinary) {
        // Each UTF-16 unit becomes two bytes, low byte first: u'A' (0x0041) gives 0x41 then 0x00.
        std::vector<uint8_t> bytes;
        for (char16_t c : text) {
            bytes.push_back(static_cast<uint8_t>(c & 0xFF));
            bytes.push_back(static_cast<uint8_t>(c >> 8));
        }
        type->SetBytes(value, bytes);
    } else if (code == kTypeGuid) {
        const auto guid = ParseGuidText(text);
        if (!guid) throw ETdbEngine(kTdbErrInvalidNumber, textCopy);
        type->SetGuid(value, *guid);
    } else if (IsIntegerTypeCode(code)) {
        const auto number = ParseIntegerText(text);
        if (!number) throw ETdbEngine(kTdbErrInvalidNumber, textCopy);
        // Unlike enums, integer literals outside int64 are rejected.
        if (*number < INT64_MIN || *number > INT64_MAX)
            throw ETdbEngine(kTdbErrInvalidNumber, textCopy);
        type->SetInteger(value, static_cast<int64_t>(*number));
    } else {
        // Any other type code has no literal form.
        throw ETdbEngine(kTdbErrTypeMismatch, textCopy + u"->" + type->SqlName());
    }
}

TTdbSimpleFactor* NullLiteralOf(const std::vector<std::unique_ptr<TTdbFactor>>& factors) {
    // Only a list of exactly one factor that is a literal of the null type qualifies.
    if (factors.size() != 1) return nullptr;
    auto* factor = dynamic_cast<TTdbSimpleFactor*>(factors[0].get());
    return factor && factor->IsLiteral() && IsNullType(factor->LiteralType()) ? factor : nullptr;
}

// The type both a and b fit in: CASE's result type.
const TTdbDataType* SuperType(const TTdbDataType* a, const TTdbDataType* b) {
    // Identical types stay; a null type yields the other side made nullable; two integer types
    // give BigInt; an integer with a float gives Float; date with timestamp gives TimeStamp; two
    // strings take the result type of +. Any other pair gives null, which the caller raises as a
    // mismatch. Nullability merges from both sides and the level comes from a.
    if (a == b) return a;
    if (IsNullType(a)) return b->GetNullableType(true);
    if (IsNullType(b)) return a->GetNullableType(true);
    const int16_t ca = a->ColumnType();
    const int16_t cb = b->ColumnType();
    const bool nullable = a->Nullable() || b->Nullable();
    // Strings with the same code still go to the + rule below, which receives both string types.
    if (ca == cb && !IsStringTypeCode(ca)) return a->GetNullableType(nullable);
    if (IsIntegerTypeCode(ca) && IsIntegerTypeCode(cb))
        return TTdbDataType::GetDataType(kTypeBigInt, nullable, a->Level());
    if ((IsIntegerTypeCode(ca) || ca == kTypeFloat) && (IsIntegerTypeCode(cb) || cb == kTypeFloat))
        return TTdbDataType::GetFloatType(nullable, a->Level());
    if ((ca == kTypeDate || ca == kTypeTimeStamp) && (cb == kTypeDate || cb == kTypeTimeStamp))
        return TTdbDataType::GetDataType(kTypeTimeStamp, nullable, a->Level());
    if (IsStringTypeCode(ca) && IsStringTypeCode(cb))
        return TTdbDataType::GetResultDataType(dboPlus, a, b);
    return nullptr;
}

}  // namespace

// --- factors ---------------------------------------------------------------------------

void TTdbFactor::PrepareSign(const TTdbDataType* unsignedType) {
    // FUnsignedType is the type before the sign and FDataType the type after it; a minus on a null
    // type keeps the null type.
    FUnsignedType = unsignedType;
    FDataType = unsignedType;
    if (FSign != sfsMinus || IsNullType(unsignedType)) return;
    FDataType = TTdbDataType::GetResultDataType(duoMinus, unsignedType);
    // A type that has no unary minus raises a mismatch named as -Type.
    if (!FDataType) throw ETdbEngine(kTdbErrTypeMismatch, u"-" + unsignedType->SqlName());
}

void TTdbSimpleFactor::BindToColumnType(const TTdbDataType* columnType) {
    if (FType == sftParameter) {
        // A parameter only remembers the type; Prepare uses it when the variable has no type of
        // its own yet.
        FBoundType = columnType;
        return;
    }
    // Columns, expressions and functions keep their own types.
    if (FType != sftLiteral) return;
    const int16_t literalCode = FLiteralType->ColumnType();
    const int16_t columnCode = columnType->ColumnType();
    // A literal of the column's own type is left alone, but a NULL literal always takes the
    // column's type.
    if (literalCode == columnCode && literalCode != kTypeNull) return;
    // A fraction compared with an integer column stays a fraction.
    if (literalCode == kTypeFloat && IsIntegerTypeCode(columnCode)) return;
    if (IsStringTypeCode(literalCode) && IsStringTypeCode(columnCode)) {
        // The column's form and collation, so that the comparison agrees with
        // the column's index order; the literal's own length, so that nothing
        // of it is cut off.
        const auto* stringType = static_cast<const TTdbStringType*>(columnType);
        const int32_t limit = stringType->IsWide() ? TTdbStringType::kMaxWideLength
                                                   : TTdbStringType::kMaxAnsiLength;
        const auto length = static_cast<int32_t>(
            std::clamp<size_t>(FColumnNameOrLiteral.size(), 1, static_cast<size_t>(limit)));
        FBoundType = TTdbDataType::GetApproxStringType(
            stringType->IsWide() ? kTypeWideString : kTypeString, true, columnType->Level(),
            stringType->CollationName(), length);
        return;
    }
    // Any other literal is converted with the column's type made nullable; text such as '5'
    // against an integer column is parsed as the number 5 in PrepareLiteral, and a failed parse
    // raises that type's error.
    FBoundType = columnType->GetNullableType(true);
}

void TTdbSimpleFactor::PrepareLiteral(const TTdbPrepareState&) {
    // A bound type wins over the literal's own; the old value is released so preparing again after
    // a bind starts fresh.
    const TTdbDataType* type = FBoundType ? FBoundType : FLiteralType;
    FLiteralValue.Release();
    // A NULL literal becomes a null of the target type, so a NULL bound to an integer column is an
    // integer-typed null.
    if (IsNullType(FLiteralType)) type->SetNull(FLiteralValue);
    else ConvertLiteralText(type, FColumnNameOrLiteral, FLiteralValue);
    PrepareSign(type);
}

void TTdbSimpleFactor::Prepare(TTdbPrepareState& state) {
    switch (FType) {
    case sftLiteral: PrepareLiteral(state); return;
    case sftColumn:
        // An unknown column raises error 50 with its name, qualified with the table name when one
        // was given.
        if (!state.Context.FindColumn(FTableName, FColumnNameOrLiteral, FBinding))
            throw ETdbEngine(50, FTableName.empty() ? FColumnNameOrLiteral
                                                    : FTableName + u"." + FColumnNameOrLiteral);
        PrepareSign(TTdbDataType::GetVariableType(FBinding.DataType));
        return;
    case sftParameter: {
        TTdbVariables* variables = state.Context.Variables();
        // Without a variable store no parameter can be bound, and error 50 names the parameter.
        if (!variables) throw ETdbEngine(50, FParameterName);
        // The variable is added on first sight; its type wins, then the type bound from a compared
        // column, and failing both a null type.
        FVariable = &variables->FindOrAdd(FParameterName);
        const TTdbDataType* type = FVariable->DataType ? FVariable->DataType : FBoundType;
        PrepareSign(type ? type : TTdbDataType::GetNullType(6));
        return;
    }
    case sftExpression:
        FExpression->Prepare(state);
        PrepareSign(FExpression->DataType());
        return;
    case sftFunction:
        FSqlFunction->Prepare(state);
        PrepareSign(FSqlFunction->ResultType());
        return;
    default: throw ETdbEngine(kTdbErrInternal, u"unknown factor");
    }
}

void TTdbSqlCaseOperation::Prepare(TTdbPrepareState& state) {
    // Each WHEN condition is prepared through its own search-condition entry with this state's
    // context and options.
    for (auto& condition : FWhenConditions) condition->Prepare(state.Context, state.Options);
    const TTdbDataType* type = nullptr;
    // The first branch sets the type and each later one widens it through SuperType; THEN 1 ELSE
    // 2.5 ends as a float type, and a pair with no common type raises a mismatch.
    auto widen = [&](TTdbExpression& expression) {
        expression.Prepare(state);
        if (!type) {
            type = expression.DataType();
            return;
        }
        const TTdbDataType* super = SuperType(type, expression.DataType());
        if (!super) RaiseTypeMismatch(type, expression.DataType());
        type = super;
    };
    for (auto& then : FThenExpressions) widen(*then);
    if (FElseExpression) widen(*FElseExpression);
    // Without ELSE the value may be NULL.
    else type = type->GetNullableType(true);
    PrepareSign(type);
}

// --- terms and expressions -----------------------------------------------------------

namespace {

// Fixes the step types of a left-to-right chain; a NULL literal takes the
// type of the operand beside it.
template <typename Node>
const TTdbDataType* PrepareChain(std::vector<std::unique_ptr<Node>>& operands,
                                 const std::vector<TTdbDataBinaryOperator>& operators,
                                 std::vector<const TTdbDataType*>& stepTypes,
                                 TTdbPrepareState& state,
                                 TTdbSimpleFactor* (*nullLiteral)(Node&)) {
    // Every operand is prepared first so all types are known; then in each neighbouring pair a
    // NULL literal is bound to the other side's type and prepared again, so in NULL + 3 the NULL
    // becomes an integer null; a NULL beside another null-typed operand keeps the null type.
    for (auto& operand : operands) operand->Prepare(state);
    for (size_t i = 0; i + 1 < operands.size(); ++i) {
        for (size_t j : {i, i + 1}) {
            TTdbSimpleFactor* null = nullLiteral(*operands[j]);
            const auto& other = operands[j == i ? i + 1 : i];
            if (null && !IsNullType(other->DataType())) {
                null->BindToColumnType(other->DataType());
                operands[j]->Prepare(state);
            }
        }
    }
    stepTypes.clear();
    const TTdbDataType* type = operands[0]->DataType();
    // Step i combines the running type with operand i+1, so for an integer plus a float, step 0
    // gets GetResultDataType's answer, typically a float; a pair with no result type raises a
    // mismatch, and the last step's type is the chain's type.
    for (size_t i = 0; i < operators.size(); ++i) {
        const TTdbDataType* next = operands[i + 1]->DataType();
        const TTdbDataType* result = TTdbDataType::GetResultDataType(operators[i], type, next);
        if (!result) RaiseTypeMismatch(type, next);
        stepTypes.push_back(result);
        type = result;
    }
    return type;
}

TTdbSimpleFactor* NullLiteralOfFactor(TTdbFactor& factor) {
    auto* simple = dynamic_cast<TTdbSimpleFactor*>(&factor);
    // Only a simple factor that is a literal of the null type qualifies; a CASE factor or column
    // never does.
    return simple && simple->IsLiteral() && IsNullType(simple->LiteralType()) ? simple : nullptr;
}

// A term counts as a NULL literal only when it is that single factor.
TTdbSimpleFactor* NullLiteralOfTerm(TTdbTerm& term) { return NullLiteralOf(term.FFactors); }

}  // namespace

void TTdbTerm::Prepare(TTdbPrepareState& state) {
    FDataType = PrepareChain(FFactors, FOperators, FStepTypes, state, NullLiteralOfFactor);
}

void TTdbExpression::Prepare(TTdbPrepareState& state) {
    FDataType = PrepareChain(FTerms, FOperators, FStepTypes, state, NullLiteralOfTerm);
}

// --- conditions ----------------------------------------------------------------------

void TTdbBooleanFactor::Prepare(TTdbPrepareState& state) {
    FOptions = state.Options;
    if (FSearchCondition) {
        FSearchCondition->Prepare(state.Context, state.Options);
        return;
    }
    // A literal or parameter compared with a column takes the column's type:
    // the column side is prepared first, the left one when both are columns.
    std::vector<TTdbExpression*> others;
    // The other operands are the right side, the second BETWEEN bound and every IN item, in that
    // order.
    for (TTdbExpression* operand : {FExpressionRight.get(), FExpressionRightEx.get()})
        if (operand) others.push_back(operand);
    for (auto& item : FValueSet) others.push_back(item.get());
    TTdbSimpleFactor* left = FExpressionLeft->AsSimpleFactor();
    TTdbSimpleFactor* right = FExpressionRight ? FExpressionRight->AsSimpleFactor() : nullptr;
    // With a column on the left, every operand that is a single simple factor is bound to the
    // column's type before it is prepared, so col = '5' against an integer column holds the
    // integer 5 after preparing.
    if (left && left->IsColumn()) {
        FExpressionLeft->Prepare(state);
        for (TTdbExpression* other : others)
            if (TTdbSimpleFactor* factor = other->AsSimpleFactor())
                factor->BindToColumnType(FExpressionLeft->DataType());
        for (TTdbExpression* other : others) other->Prepare(state);
    } else if (right && right->IsColumn()) {
        FExpressionRight->Prepare(state);
        if (left) left->BindToColumnType(FExpressionRight->DataType());
        FExpressionLeft->Prepare(state);
        for (TTdbExpression* other : others)
            if (other != FExpressionRight.get()) other->Prepare(state);
    } else {
        // With no column on either side all operands are prepared as they are, and then only NULL
        // literals are fixed.
        FExpressionLeft->Prepare(state);
        for (TTdbExpression* other : others) other->Prepare(state);
        // A NULL literal takes the type of the other side.
        const TTdbDataType* leftType = FExpressionLeft->DataType();
        if (left && left->IsLiteral() && IsNullType(left->LiteralType()) && FExpressionRight &&
            !IsNullType(FExpressionRight->DataType())) {
            left->BindToColumnType(FExpressionRight->DataType());
            FExpressionLeft->Prepare(state);
        } else if (!IsNullType(leftType)) {
            for (TTdbExpression* other : others) {
                TTdbSimpleFactor* factor = other->AsSimpleFactor();
                if (factor && factor->IsLiteral() && IsNullType(factor->LiteralType())) {
                    factor->BindToColumnType(leftType);
                    other->Prepare(state);
                }
            }
        }
    }
    // The joker rule runs once the types are known, and the type check follows, so it sees a LIKE
    // the rule may have made.
    ApplyJokerRule(state);
    CheckOperandTypes();
}

void TTdbBooleanFactor::ApplyJokerRule(TTdbPrepareState& state) {
    // Only with tpoUseJokers, an = on a string left, and an unsigned string literal on the right
    // ending in *: name = 'Ab*' becomes name LIKE 'Ab%'. Only the final * is changed, and the
    // literal is prepared again with its new text.
    if (!(state.Options & tpoUseJokers) || FComparisonOperator != tcoEqual) return;
    if (!IsStringTypeCode(FExpressionLeft->DataType()->ColumnType())) return;
    TTdbSimpleFactor* right = FExpressionRight->AsSimpleFactor();
    if (!right || !right->IsStringLiteral() || right->FSign != sfsNone) return;
    std::u16string& text = right->FColumnNameOrLiteral;
    if (text.empty() || text.back() != u'*') return;
    text.back() = u'%';
    FExpressionRight->Prepare(state);
    FComparisonOperator = tcoLike;
}

void TTdbBooleanFactor::CheckOperandTypes() const {
    const TTdbDataType* left = FExpressionLeft->DataType();
    switch (FComparisonOperator) {
    case tcoIsNull:
    // IS NULL and IS NOT NULL accept any type.
    case tcoIsNotNull: return;
    case tcoLike:
    case tcoHas:
    case tcoContains:
        // LIKE, HAS and CONTAINS need string types on both sides, and the error names the
        // offending type.
        for (const TTdbDataType* type : {left, FExpressionRight->DataType()})
            if (!IsStringTypeCode(type->ColumnType()))
                throw ETdbEngine(kTdbErrTypeMismatch, type->SqlName() + u"-> String");
        return;
    default: break;
    }
    auto check = [&](const TTdbExpression* other) {
        // Every other operand must be comparable with the left one; the error names the operand's
        // type first and then the left type.
        if (other && !TTdbDataType::CanCompare(left, other->DataType()))
            RaiseTypeMismatch(other->DataType(), left);
    };
    check(FExpressionRight.get());
    check(FExpressionRightEx.get());
    for (const auto& item : FValueSet) check(item.get());
}

void TTdbSearchCondition::Prepare(TTdbEvalContext& context, TTdbPrepareOptions options) {
    // One prepare state serves all factors, which are prepared term by term in order.
    TTdbPrepareState state{context, options};
    for (auto& term : FTerms)
        for (auto& factor : term->FFactors) factor->Prepare(state);
}

// --- functions -----------------------------------------------------------------------

void TTdbFunction::Prepare(TTdbPrepareState& state) {
    // Arguments are prepared first so PrepareResultType can see their types; FArgs is reserved for
    // one pointer per argument, so Calculate's push_back calls never reallocate it.
    for (auto& argument : FArgumentList) argument->Prepare(state);
    FResultType = PrepareResultType(state);
    FArgs.reserve(FArgumentList.size());
}
