// The index and key range an SQL condition proposes for one relation.
//
// Each AND factor of a condition without OR that compares a column of the
// relation with a constant is rated: = 4, LIKE with a literal beginning 3,
// <= and >= 2, < and > 1; BETWEEN gives both bounds. The wished-for index is
// made of the two best rated columns; every index of the relation is scored
// by the ratings of its leading fields (weights 100, 50, 25, ...), and one
// scoring more than half of the wished-for index is chosen, else (when the
// session allows it) a temporary index of the wished-for definition is made.
#include "engine/core/TdbSqlCondition.h"

#include "engine/core/TdbRelation.h"
#include "engine/storage/TdbDefinitions.h"

#include <algorithm>
#include <optional>

namespace {

struct TBound {
    TTdbDataValue Value;
    const TTdbDataType* Type = nullptr;
    bool Set() const { return Type != nullptr; }
};

struct TFieldRating {
    int16_t FieldNo = 0;
    int16_t Rating = 0;
    TBound Lower;
    TBound Upper;
};

bool IsConstant(const TTdbExpression& Expression);

bool IsConstantFactor(const TTdbFactor& Factor) {
    const auto* simple = dynamic_cast<const TTdbSimpleFactor*>(&Factor);
    if (!simple) return false;
    switch (simple->FType) {
    case sftLiteral:
    case sftParameter: return true;
    case sftExpression: return simple->FExpression && IsConstant(*simple->FExpression);
    case sftFunction: {
        if (!simple->FSqlFunction) return false;
        if (const auto* std = dynamic_cast<const TSqlStdFunction*>(simple->FSqlFunction.get());
            std && std->FCountAll)
            return false;
        for (const auto& argument : simple->FSqlFunction->FArgumentList)
            if (!IsConstant(*argument)) return false;
        return true;
    }
    default: return false;
    }
}

bool IsConstant(const TTdbExpression& Expression) {
    for (const auto& term : Expression.FTerms)
        for (const auto& factor : term->FFactors)
            if (!IsConstantFactor(*factor)) return false;
    return true;
}

TTdbComparisonOperator Mirrored(TTdbComparisonOperator Op) {
    switch (Op) {
    case tcoLess: return tcoGreater;
    case tcoLessOrEqual: return tcoGreaterOrEqual;
    case tcoGreater: return tcoLess;
    case tcoGreaterOrEqual: return tcoLessOrEqual;
    default: return Op;
    }
}

// NOT before a comparison; tcoNone when the negation cannot be rated.
TTdbComparisonOperator Negated(TTdbComparisonOperator Op) {
    switch (Op) {
    case tcoLess: return tcoGreaterOrEqual;
    case tcoLessOrEqual: return tcoGreater;
    case tcoGreater: return tcoLessOrEqual;
    case tcoGreaterOrEqual: return tcoLess;
    default: return tcoNone;
    }
}

// The literal beginning of a LIKE pattern: up to the first unescaped % or _,
// the escape characters left out.
std::u16string LikePrefix(std::u16string_view Pattern, char16_t Escape) {
    std::u16string prefix;
    for (size_t i = 0; i < Pattern.size(); ++i) {
        const char16_t c = Pattern[i];
        if (Escape != 0 && c == Escape && i + 1 < Pattern.size()) {
            prefix += Pattern[++i];
            continue;
        }
        if (c == u'%' || c == u'_') break;
        prefix += c;
    }
    return prefix;
}

class TRater {
public:
    TRater(TTplContext& Context, int16_t RltnIdx) : FContext(Context), FRltnIdx(RltnIdx) {}

    // False when the condition has OR at a level that is rated.
    bool Examine(const TTdbSearchCondition& Condition) {
        if (Condition.FTerms.size() != 1) return false;
        for (const auto& factor : Condition.FTerms[0]->FFactors) {
            if (factor->FSearchCondition) {
                // A negated or OR'ed parenthesized condition is not rated.
                if (!factor->FIsNot && factor->FSearchCondition->FTerms.size() == 1)
                    Examine(*factor->FSearchCondition);
                continue;
            }
            ExamineFactor(*factor);
        }
        return true;
    }

    std::vector<TFieldRating> FRatings;

private:
    // The column of the relation an expression is exactly, or 0.
    int16_t ColumnOf(const TTdbExpression* Expression) const {
        if (!Expression) return 0;
        const TTdbSimpleFactor* factor = Expression->AsSimpleFactor();
        if (!factor || !factor->IsColumn() || factor->FSign != sfsNone) return 0;
        TTdbColumnBinding binding;
        if (!FContext.FindColumn(factor->FTableName, factor->FColumnNameOrLiteral, binding)) return 0;
        return binding.RltnIdx == FRltnIdx ? binding.FieldNo : 0;
    }
    bool Constant(const TTdbExpression* Expression) const { return Expression && IsConstant(*Expression); }

    TBound Compute(TTdbExpression& Expression) {
        TTdbEvalState state{FContext, {}};
        const TTdbDataValue& value = Expression.Calculate(state);
        TBound bound;
        bound.Type = Expression.DataType();
        bound.Type->Assign(bound.Value, value, bound.Type);
        return bound;
    }
    TBound Text(const TTdbDataType* Type, std::u16string_view S) {
        TBound bound;
        bound.Type = Type;
        Type->SetWideString(bound.Value, S);
        return bound;
    }

    void ExamineFactor(TTdbBooleanFactor& Factor) {
        TTdbComparisonOperator op = Factor.FComparisonOperator;
        TTdbExpression* left = Factor.FExpressionLeft.get();
        TTdbExpression* right = Factor.FExpressionRight.get();
        if (op == tcoLike) {
            const int16_t fieldNo = ColumnOf(left);
            if (Factor.FIsNot || fieldNo == 0 || !Constant(right)) return;
            TBound pattern = Compute(*right);
            const std::u16string text = pattern.Type->ConvertToString(pattern.Value);
            if (pattern.Type->IsNull(pattern.Value) || text.empty() || text[0] == u'%') return;
            const std::u16string prefix = LikePrefix(text, Factor.FLikeEscapeChar);
            const TTdbDataType* type = TTdbDataType::GetVariableType(left->DataType());
            Add(fieldNo, 3, Text(type, prefix), Text(type, prefix + u'\0'));
            return;
        }
        if (op == tcoBetween) {
            const int16_t fieldNo = ColumnOf(left);
            TTdbExpression* lower = Factor.FExpressionRightEx.get();
            if (Factor.FIsNot || fieldNo == 0 || !Constant(lower) || !Constant(right)) return;
            Add(fieldNo, 3, Compute(*lower), Compute(*right));
            return;
        }
        if (Factor.FIsNot) op = Negated(op);
        int16_t fieldNo = ColumnOf(left);
        TTdbExpression* constant = right;
        if (fieldNo == 0) {
            fieldNo = ColumnOf(right);
            constant = left;
            op = Mirrored(op);
        }
        if (fieldNo == 0 || !Constant(constant)) return;
        switch (op) {
        case tcoEqual:
        case tcoEqualNull: {
            TBound lower = Compute(*constant);
            TBound upper = Compute(*constant);
            Add(fieldNo, 4, std::move(lower), std::move(upper));
            return;
        }
        case tcoLess: Add(fieldNo, 1, {}, Compute(*constant)); return;
        case tcoLessOrEqual: Add(fieldNo, 2, {}, Compute(*constant)); return;
        case tcoGreater: Add(fieldNo, 1, Compute(*constant), {}); return;
        case tcoGreaterOrEqual: Add(fieldNo, 2, Compute(*constant), {}); return;
        default: return;
        }
    }

    void Add(int16_t FieldNo, int16_t Rating, TBound Lower, TBound Upper) {
        auto existing = std::find_if(FRatings.begin(), FRatings.end(),
                                     [&](const TFieldRating& r) { return r.FieldNo == FieldNo; });
        if (existing == FRatings.end()) {
            FRatings.push_back({FieldNo, Rating, std::move(Lower), std::move(Upper)});
            return;
        }
        // A second factor that closes a one-sided range makes it two-sided.
        const bool oneSided = existing->Lower.Set() != existing->Upper.Set();
        if (oneSided && !existing->Lower.Set() && Lower.Set() && !Upper.Set()) {
            existing->Lower = std::move(Lower);
            existing->Rating = 3;
        } else if (oneSided && !existing->Upper.Set() && Upper.Set() && !Lower.Set()) {
            existing->Upper = std::move(Upper);
            existing->Rating = 3;
        } else if (Rating > existing->Rating) {
            *existing = {FieldNo, Rating, std::move(Lower), std::move(Upper)};
        }
    }

    TTplContext& FContext;
    int16_t FRltnIdx;
};

const TFieldRating* RatingOf(const std::vector<TFieldRating>& Ratings, int16_t FieldNo) {
    for (const TFieldRating& rating : Ratings)
        if (rating.FieldNo == FieldNo) return &rating;
    return nullptr;
}

// The score of an index definition (0 for a calculated one).
int32_t Score(const TTdbSortDef& Def, const std::vector<TFieldRating>& Ratings) {
    if (Def.IsCalculated || Def.LevelCount == 0) return 0;
    int32_t sum = 0;
    int32_t weight = 100;
    const bool firstDescending = Def.Items[0].Descending;
    for (int16_t level = 0; level < Def.LevelCount; ++level) {
        const TTdbSortItem& item = Def.Items[static_cast<size_t>(level)];
        const TFieldRating* rating = RatingOf(Ratings, item.FieldNo);
        if (!rating) break;
        if (!firstDescending && item.Descending) return 0;
        sum += rating->Rating * weight;
        weight /= 2;
    }
    return sum;
}

// Writes a bound into the scratch record; false when the value does not fit the column.
bool PutBound(TTdbRelation& Relation, uint8_t* Record, int16_t FieldNo, const TBound& Bound) {
    if (Relation.SetValue(Record, FieldNo, Bound.Value, Bound.Type) >= 0) return true;
    Relation.Services()->ClearLastError();
    return false;
}

// The key of the scratch record with each field's bound (Upper: the upper
// bounds), a missing bound being the column's minimum or maximum.
void BuildKey(TTdbRelation& Relation, const TTdbSortDef& Def, const std::vector<TFieldRating>& Ratings, bool Upper,
              std::span<uint8_t> Key) {
    std::vector<uint8_t> record(static_cast<size_t>(Relation.RecordSize()));
    for (int16_t level = 0; level < Def.LevelCount; ++level) {
        const TTdbSortItem& item = Def.Items[static_cast<size_t>(level)];
        const bool wantUpper = Upper != item.Descending;
        const TFieldRating* rating = RatingOf(Ratings, item.FieldNo);
        const TBound* bound = rating ? (wantUpper ? &rating->Upper : &rating->Lower) : nullptr;
        if (bound && bound->Set() && PutBound(Relation, record.data(), item.FieldNo, *bound)) continue;
        // No bound, or one the field cannot hold: the column's whole range on that side.
        const TTdbDataType* type = TTdbDataType::GetVariableType(Relation.GetColumnType(item.FieldNo));
        TBound limit;
        limit.Type = type;
        if (wantUpper) type->GetMaximum(limit.Value);
        else type->GetMinimum(limit.Value);
        PutBound(Relation, record.data(), item.FieldNo, limit);
    }
    std::fill(Key.begin(), Key.end(), 0);
    Relation.CalcIndexInfo(record.data(), Def, Upper ? kTdbUpperRecordNo : 1, Key);
}

} // namespace

TTdbIndexNo TTdbSqlCondition::FindBestIndexAndBounds(int16_t RltnIdx, std::span<uint8_t> LowerBound,
                                                     std::span<uint8_t> UpperBound) {
    if (!FSearchCondition) return -1;
    TTdbAccessor* accessor = FContext->GetAccessor(RltnIdx);
    if (!accessor) return -1;
    TTdbRelation& relation = *accessor->Relation();

    TRater rater(*FContext, RltnIdx);
    const int16_t savedPrimary = FContext->PrimaryRltnIdx();
    FContext->SetPrimaryRltnIdx(FPrimaryRltnIdx);
    bool rated = false;
    try {
        rated = rater.Examine(*FSearchCondition);
    } catch (...) {
        FContext->SetPrimaryRltnIdx(savedPrimary);
        throw;
    }
    FContext->SetPrimaryRltnIdx(savedPrimary);
    if (!rated) return -1;
    std::vector<TFieldRating>& ratings = rater.FRatings;
    std::stable_sort(ratings.begin(), ratings.end(),
                     [](const TFieldRating& a, const TFieldRating& b) { return a.Rating > b.Rating; });

    // The wished-for index: the two best rated columns that can be indexed.
    std::u16string wishedSpec;
    int32_t wishedLevels = 0;
    for (const TFieldRating& rating : ratings) {
        if (wishedLevels == 2 || rating.Rating == 0) break;
        if (IsLongValueType(relation.GetDataType(rating.FieldNo))) continue;
        if (wishedLevels++ > 0) wishedSpec += u", ";
        wishedSpec += relation.GetFieldName(rating.FieldNo);
    }
    TTdbSortDef wished;
    if (!wishedSpec.empty() && relation.CalcIndexDefinition(wishedSpec, false, wished) < 0) {
        relation.Services()->ClearLastError();
        return -1;
    }
    const int32_t bar = Score(wished, ratings) / 2;

    int32_t best = bar;
    TTdbIndexNo chosen = -1;
    for (TTdbIndexNo indexNo = relation.FirstIndexNo(); indexNo <= relation.LastIndexNo(); ++indexNo) {
        if (relation.CheckIndexOpen(indexNo) < 0) {
            relation.Services()->ClearLastError();
            continue;
        }
        const TTdbIndexFile* index = relation.GetIndexFile(indexNo);
        if (!index) continue;
        const int32_t score = Score(index->IndexDef(), ratings);
        if (score > best) {
            best = score;
            chosen = indexNo;
        }
    }
    if (chosen < 0) {
        if (bar * 2 < 1 || !relation.Services()->FAutoCreateIndexes) return -1;
        const int16_t created = relation.CreateTempIndex(std::move(wished));
        if (created < 0) {
            relation.Services()->ClearLastError();
            return -1;
        }
        chosen = static_cast<TTdbIndexNo>(created);
    }
    const TTdbSortDef& def = relation.GetIndexFile(chosen)->IndexDef();
    BuildKey(relation, def, ratings, false, LowerBound);
    BuildKey(relation, def, ratings, true, UpperBound);
    return chosen;
}
