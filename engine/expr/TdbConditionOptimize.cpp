// Optimize: the simplifications made after parsing, keeping the order of the
// predicates.
#include "engine/expr/TdbExpression.h"

namespace {

// The single predicate of a condition, or none.
TTdbBooleanFactor* SinglePredicate(const TTdbSearchCondition& condition) {
    if (condition.FTerms.size() != 1 || condition.FTerms[0]->FFactors.size() != 1) return nullptr;
    return condition.FTerms[0]->FFactors[0].get();
}

// Parentheses around a single predicate (or around parentheses around one)
// go; a NOT before them is carried over.
void Unwrap(std::unique_ptr<TTdbBooleanFactor>& factor) {
    while (factor->FSearchCondition) {
        TTdbBooleanFactor* inner = SinglePredicate(*factor->FSearchCondition);
        if (!inner) break;
        std::unique_ptr<TTdbBooleanFactor> taken = std::move(factor->FSearchCondition->FTerms[0]->FFactors[0]);
        taken->FIsNot = taken->FIsNot != factor->FIsNot;
        factor = std::move(taken);
    }
    if (factor->FSearchCondition) factor->FSearchCondition->Optimize();
}

bool IsEquality(const TTdbBooleanFactor& factor) {
    if (factor.FSearchCondition) return false;
    return (factor.FComparisonOperator == tcoEqual && !factor.FIsNot) ||
           (factor.FComparisonOperator == tcoUnequal && factor.FIsNot);
}

bool IsPlainIsNull(const TTdbBooleanFactor& factor) {
    return !factor.FSearchCondition && !factor.FIsNot && factor.FComparisonOperator == tcoIsNull;
}

}  // namespace

void TTdbSearchCondition::Optimize() {
    for (auto& term : FTerms)
        for (auto& factor : term->FFactors) Unwrap(factor);
    // An OR member that is only a parenthesized condition is replaced by
    // that condition's members.
    for (size_t i = 0; i < FTerms.size();) {
        auto& factors = FTerms[i]->FFactors;
        if (factors.size() != 1 || !factors[0]->FSearchCondition || factors[0]->FIsNot) {
            ++i;
            continue;
        }
        auto inner = std::move(factors[0]->FSearchCondition->FTerms);
        FTerms.erase(FTerms.begin() + static_cast<std::ptrdiff_t>(i));
        const size_t count = inner.size();
        FTerms.insert(FTerms.begin() + static_cast<std::ptrdiff_t>(i),
                      std::make_move_iterator(inner.begin()), std::make_move_iterator(inner.end()));
        i += count;
    }
    // A = B OR (A IS NULL AND B IS NULL) is the null-safe equality.
    if (FTerms.size() != 2 || FTerms[0]->FFactors.size() != 1 || FTerms[1]->FFactors.size() != 2)
        return;
    TTdbBooleanFactor& equality = *FTerms[0]->FFactors[0];
    TTdbBooleanFactor& null1 = *FTerms[1]->FFactors[0];
    TTdbBooleanFactor& null2 = *FTerms[1]->FFactors[1];
    if (!IsEquality(equality) || !IsPlainIsNull(null1) || !IsPlainIsNull(null2)) return;
    const std::u16string a = equality.FExpressionLeft->GetSqlText();
    const std::u16string b = equality.FExpressionRight->GetSqlText();
    const std::u16string x = null1.FExpressionLeft->GetSqlText();
    const std::u16string y = null2.FExpressionLeft->GetSqlText();
    if (!((x == a && y == b) || (x == b && y == a))) return;
    equality.FComparisonOperator = tcoEqualNull;
    equality.FIsNot = false;
    FTerms.pop_back();
}
