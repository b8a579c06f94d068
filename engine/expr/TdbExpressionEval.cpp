// Evaluation: three-valued logic with its short-circuits, comparisons by the
// left operand's type, LIKE, HAS, BETWEEN, IN and IS NULL, and the values of
// expressions computed from left to right.
#include "engine/core/TdbError.h"
#include "engine/expr/TdbDataTypes.h"
#include "engine/expr/TdbExpression.h"

#include <cmath>

namespace {

// A comparison result (0 null, 1 less, 2 equal, 3 greater) as a truth value.
TTdbTruthValue ComparisonTruth(TTdbComparisonOperator op, int result) {
    // Any result outside 0..3 raises the engine error with the silent code and no message
    // arguments instead of being read as a truth value.
    if (result < 0 || result > 3) throw ETdbEngine(kTdbSilentErrorCode, TTdbMsgArgs{});
    // A null operand makes every operator UNKNOWN, so NOT and the AND/OR loops see it as neither
    // true nor false.
    if (result == 0) return tvUnknown;
    bool holds = false;
    switch (op) {
    case tcoEqual:
    case tcoEqualNull:
    // IN comes here once per list item, so it uses the same test as equality; tcoEqualNull only
    // arrives after both nulls were ruled out.
    case tcoIn: holds = result == 2; break;
    case tcoUnequal: holds = result != 2; break;
    case tcoLess: holds = result == 1; break;
    // Example: result 2 (equal) makes <= hold and result 3 does not.
    case tcoLessOrEqual: holds = result <= 2; break;
    case tcoGreater: holds = result == 3; break;
    case tcoGreaterOrEqual: holds = result >= 2; break;
    // Operators without a case here leave holds false, so they give FALSE for any non-null result.
    default: break;
    }
    return holds ? tvTrue : tvFalse;
}

bool ContainsExactly(std::u16string_view text, std::u16string_view part) {
    // An empty part is never found, although find would report it at position 0, so HAS with an
    // empty or null sought text is FALSE.
    return !part.empty() && text.find(part) != std::u16string_view::npos;
}

}  // namespace

// --- values ----------------------------------------------------------------------------

const TTdbDataValue& TTdbFactor::ApplySign(const TTdbDataValue& value, const TTdbDataType* type) {
    // Unsigned, plus-signed and null-typed values pass through unchanged; a negated value is
    // written into FSignedValue, so the returned reference holds only until this factor computes
    // again.
    if (FSign != sfsMinus || type->ColumnType() == kTypeNull) return value;
    TTdbDataType::Calculate(duoMinus, value, type, FSignedValue, FDataType);
    return FSignedValue;
}

const TTdbDataValue& TTdbSimpleFactor::Compute(TTdbEvalState& state) {
    switch (FType) {
    // A literal was converted at prepare time, so only a minus sign costs work here.
    case sftLiteral: return FSign == sfsMinus ? ApplySign(FLiteralValue, FUnsignedType) : FLiteralValue;
    case sftColumn:
        // The column's current value is copied into FValue, and the binding's relation index is
        // set in state.RltnIdxs to record that this evaluation read that relation.
        state.Context.GetColumnValue(FBinding, FValue);
        state.RltnIdxs.set(FBinding.RltnIdx);
        return ApplySign(FValue, FUnsignedType);
    case sftParameter:
        // A parameter never given a value, or whose variable has no type, raises error 161 with
        // the name written as :name.
        if (!FVariable->HasValue || !FVariable->DataType)
            throw ETdbEngine(161, TTdbMsgArgs{u":" + FParameterName});
        // When the variable's type is the prepared one its value is used in place; otherwise it is
        // converted into FValue, so a value set with another type is read as the type fixed at
        // prepare time.
        if (FVariable->DataType == FUnsignedType) return ApplySign(FVariable->Value, FUnsignedType);
        FUnsignedType->Assign(FValue, FVariable->Value, FVariable->DataType);
        return ApplySign(FValue, FUnsignedType);
    case sftExpression: return ApplySign(FExpression->Calculate(state), FUnsignedType);
    case sftFunction: return ApplySign(FSqlFunction->Calculate(state), FUnsignedType);
    default: throw ETdbEngine(kTdbErrInternal, u"unknown factor");
    }
}

const TTdbDataValue& TTdbSqlCaseOperation::Compute(TTdbEvalState& state) {
    for (size_t i = 0; i < FWhenConditions.size(); ++i) {
        // Only TRUE selects a branch; FALSE and UNKNOWN both go on to the next WHEN, and the first
        // TRUE one wins.
        if (FWhenConditions[i]->Evaluate(state) != tvTrue) continue;
        TTdbExpression& then = *FThenExpressions[i];
        // The THEN value is converted to the CASE's widened type, so an integer branch of a CASE
        // that also has a float branch yields a float.
        FUnsignedType->Assign(FValue, then.Calculate(state), then.DataType());
        return ApplySign(FValue, FUnsignedType);
    }
    // No WHEN held: the ELSE value converted the same way, or a null of the CASE's type when there
    // is no ELSE.
    if (FElseExpression) FUnsignedType->Assign(FValue, FElseExpression->Calculate(state),
                                               FElseExpression->DataType());
    else FUnsignedType->SetNull(FValue);
    return ApplySign(FValue, FUnsignedType);
}

namespace {

// Left to right: values[i % 2] takes step i, so a step never writes the
// value it reads.
template <typename Node>
const TTdbDataValue& ComputeChain(std::vector<std::unique_ptr<Node>>& operands,
                                  const std::vector<TTdbDataBinaryOperator>& operators,
                                  const std::vector<const TTdbDataType*>& stepTypes,
                                  TTdbDataValue (&values)[2], TTdbEvalState& state,
                                  const TTdbDataValue& (Node::*compute)(TTdbEvalState&)) {
    // The first operand's result is used as is; with no operators it is returned directly and
    // neither step value is touched.
    const TTdbDataValue* result = &((*operands[0]).*compute)(state);
    const TTdbDataType* type = operands[0]->DataType();
    for (size_t i = 0; i < operators.size(); ++i) {
        const TTdbDataValue& right = ((*operands[i + 1]).*compute)(state);
        TTdbDataValue& target = values[i % 2];
        // Each step gets both operand types and the result type PrepareChain fixed for it; for a -
        // b + c, step 0 writes a-b to values[0] and step 1 reads it and writes values[1].
        TTdbDataType::Calculate(operators[i], *result, type, right, operands[i + 1]->DataType(),
                                target, stepTypes[i]);
        result = &target;
        // The running type follows the step types so the next step reads the partial result with
        // the type it was written in.
        type = stepTypes[i];
    }
    return *result;
}

// A float result that left the double range is the overflow error, named
// by the expression's text.
template <typename Node>
const TTdbDataValue& CheckOverflow(const TTdbDataValue& value, const TTdbDataType* type,
                                   const Node& node) {
    // Only non-null float results are checked; an infinity or NaN from a step raises the
    // invalid-value error.
    if (type->ColumnType() == kTypeFloat && !type->IsNull(value) && !std::isfinite(type->GetDouble(value)))
        throw ETdbEngine(kTdbErrInvalidValue, node.GetSqlText());
    return value;
}

}  // namespace

const TTdbDataValue& TTdbTerm::Compute(TTdbEvalState& state) {
    const TTdbDataValue& value =
        ComputeChain(FFactors, FOperators, FStepTypes, FValues, state, &TTdbFactor::Compute);
    // A term of one factor is returned unchecked; only a computed result goes through the overflow
    // test.
    return FOperators.empty() ? value : CheckOverflow(value, FDataType, *this);
}

const TTdbDataValue& TTdbExpression::Calculate(TTdbEvalState& state) {
    const TTdbDataValue& value =
        ComputeChain(FTerms, FOperators, FStepTypes, FValues, state, &TTdbTerm::Compute);
    // A single term needs no check here, because its own Compute already checked it if it had
    // operators.
    return FOperators.empty() ? value : CheckOverflow(value, FDataType, *this);
}

const TTdbDataValue& TTdbFunction::Calculate(TTdbEvalState& state) {
    // FArgs holds pointers to the previous call's argument values, so it is emptied before each
    // evaluation.
    FArgs.clear();
    for (size_t i = 0; i < FArgumentList.size(); ++i) {
        const TTdbDataValue& value = FArgumentList[i]->Calculate(state);
        // The first null argument ends the call: later arguments are not computed, Run is skipped
        // and the result comes from SetNullOrDefault; f(NULL, x) never evaluates x.
        if (ArgType(i)->IsNull(value)) {
            FResultType->SetNullOrDefault(FValue);
            return FValue;
        }
        FArgs.push_back(&value);
    }
    Run(state, FArgs);
    return FValue;
}

// --- conditions ----------------------------------------------------------------------

TTdbTruthValue TTdbBooleanFactor::Compare(const TTdbDataValue& left, const TTdbDataValue& right,
                                          const TTdbDataType* rightType) const {
    // Used by the null-equality and ordering cases; the left operand's type leads and the right
    // type is passed to Compare beside it.
    return ComparisonTruth(FComparisonOperator == tcoBetween ? tcoEqual : FComparisonOperator,
                           TTdbDataType::Compare(left, right, FExpressionLeft->DataType(), rightType));
}

TTdbTruthValue TTdbBooleanFactor::EvaluatePredicate(TTdbEvalState& state) {
    const TTdbDataValue& left = FExpressionLeft->Calculate(state);
    const TTdbDataType* leftType = FExpressionLeft->DataType();
    switch (FComparisonOperator) {
    // IS NULL and IS NOT NULL ignore the right side and never give UNKNOWN.
    case tcoIsNull: return leftType->IsNull(left) ? tvTrue : tvFalse;
    case tcoIsNotNull: return leftType->IsNull(left) ? tvFalse : tvTrue;
    case tcoBetween: {
        // FExpressionRight is the upper bound and is tested first; if that is not TRUE, the lower
        // bound in FExpressionRightEx is never computed. Example: 5 BETWEEN 1 AND 3 compares 5
        // with 3, gets 3, <= fails, and FALSE returns at once.
        const int upper = TTdbDataType::Compare(left, FExpressionRight->Calculate(state), leftType,
                                                FExpressionRight->DataType());
        const TTdbTruthValue belowUpper = ComparisonTruth(tcoLessOrEqual, upper);
        if (belowUpper != tvTrue) return belowUpper;
        const int lower = TTdbDataType::Compare(left, FExpressionRightEx->Calculate(state),
                                                leftType, FExpressionRightEx->DataType());
        return ComparisonTruth(tcoGreaterOrEqual, lower);
    }
    case tcoIn: {
        // An empty list gives FALSE; the loop stops at the first TRUE item and otherwise returns
        // the result of the last item compared.
        TTdbTruthValue result = tvFalse;
        for (auto& item : FValueSet) {
            result = ComparisonTruth(tcoEqual, TTdbDataType::Compare(left, item->Calculate(state),
                                                                     leftType, item->DataType()));
            if (result == tvTrue) break;
        }
        return result;
    }
    case tcoLike: {
        const TTdbDataValue& pattern = FExpressionRight->Calculate(state);
        // The cast relies on CheckOperandTypes having required string types on both sides; % and _
        // are passed as wildcards and FLikeEscapeChar as the escape.
        const bool matches = static_cast<const TTdbStringType*>(leftType)->Matches(
            left, pattern, FExpressionRight->DataType(), u'%', u'_', FLikeEscapeChar);
        return matches ? tvTrue : tvFalse;
    }
    case tcoHas: {
        // Exact, without collation; a null reads as the empty text.
        const TTdbDataValue& part = FExpressionRight->Calculate(state);
        const TTdbDataType* partType = FExpressionRight->DataType();
        const std::u16string text = leftType->IsNull(left) ? u"" : leftType->GetWideString(left);
        const std::u16string sought = partType->IsNull(part) ? u"" : partType->GetWideString(part);
        // Since ContainsExactly rejects an empty part, a null or empty right side never matches.
        return ContainsExactly(text, sought) ? tvTrue : tvFalse;
    }
    case tcoEqualNull: {
        const TTdbDataValue& right = FExpressionRight->Calculate(state);
        const bool leftNull = leftType->IsNull(left);
        const bool rightNull = FExpressionRight->DataType()->IsNull(right);
        // Nulls decide alone: both null gives TRUE and one null gives FALSE, so NULL against 5 is
        // FALSE and this operator never yields UNKNOWN.
        if (leftNull || rightNull) return leftNull && rightNull ? tvTrue : tvFalse;
        return Compare(left, right, FExpressionRight->DataType());
    }
    case tcoEqual:
    case tcoUnequal:
    case tcoLess:
    case tcoLessOrEqual:
    case tcoGreater:
    case tcoGreaterOrEqual:
        return Compare(left, FExpressionRight->Calculate(state), FExpressionRight->DataType());
    // Operators with no evaluation here raise an internal error naming the operator's text.
    default: throw ETdbEngine(kTdbErrInternal, u"operator " + FindComparisonString(FComparisonOperator));
    }
}

TTdbTruthValue TTdbBooleanFactor::Evaluate(TTdbEvalState& state) {
    const TTdbTruthValue result =
        FSearchCondition ? FSearchCondition->Evaluate(state) : EvaluatePredicate(state);
    return FIsNot ? NotTruth(result) : result;
}

TTdbTruthValue TTdbSearchCondition::Evaluate(TTdbEvalState& state) {
    // OR: TRUE stops; otherwise a later TRUE or UNKNOWN replaces the result.
    TTdbTruthValue result = tvFalse;
    // Example: (TRUE AND UNKNOWN) OR FALSE: the first term keeps UNKNOWN, the second term's FALSE
    // does not replace it, so the whole is UNKNOWN; no terms give FALSE and a term with no factors
    // gives TRUE.
    for (auto& term : FTerms) {
        // AND: FALSE stops; otherwise a later FALSE or UNKNOWN replaces it.
        TTdbTruthValue termResult = tvTrue;
        for (auto& factor : term->FFactors) {
            const TTdbTruthValue value = factor->Evaluate(state);
            if (value != tvTrue) termResult = value;
            if (value == tvFalse) break;
        }
        if (termResult != tvFalse) result = termResult;
        if (result == tvTrue) break;
    }
    return result;
}

bool TTdbSearchCondition::Evaluate(TTdbEvalContext& context) {
    // A fresh state starts with an empty relation index set; a row passes only on TRUE, so UNKNOWN
    // rejects it like FALSE.
    TTdbEvalState state{context, {}};
    return Evaluate(state) == tvTrue;
}
