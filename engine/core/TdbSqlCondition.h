// Conditions bound to tables: a condition text compiled once against the
// accessors of a context, evaluated against their current records (or a
// record buffer standing in for one), and, for SQL conditions, proposing the
// index and key range that narrow the records to visit.
//
// The context and its accessors belong to the creator and must outlive the
// condition's use. Errors raise ETdbEngine: 25 with the parser's message for a
// syntax error, 7 for evaluating a non-empty condition that did not compile.
#pragma once

#include "engine/core/TdbCondition.h"
#include "engine/core/TdbTplContext.h"
#include "engine/expr/TdbExpression.h"
#include "engine/expr/TplCompiler.h"

#include <memory>
#include <string>

constexpr int16_t kTdbErrInvalidCondition = 7;

enum class TTdbExpressionSyntax { tesDerozUV = 0, tesZozirEZU = 1 };

class TTdbContextCondition : public TTdbCondition {
public:
    TTdbContextCondition(std::u16string Source, TTplContext& Context) : FSource(std::move(Source)), FContext(&Context) {}
    const std::u16string& Source() const { return FSource; }
    TTplContext& Context() const { return *FContext; }

    // Compiles with PrimaryRltnIdx as the relation of bare column names.
    void Prepare(int16_t PrimaryRltnIdx, TTdbPrepareOptions Options);
    virtual void Prepare(TTdbPrepareOptions Options) = 0;
    virtual void Unprepare() = 0;
    virtual bool IsPrepared() const = 0;
    // Evaluates with RecBuffer in place of the current record of RltnIdx.
    bool Evaluate(int16_t RltnIdx, const uint8_t* RecBuffer);
    using TTdbCondition::Evaluate;

protected:
    // Raises code 7 for a non-empty condition that did not compile.
    [[noreturn]] void FailUnprepared() const;

    std::u16string FSource;
    TTplContext* FContext;
    // The relation of bare column names when the condition was compiled.
    int16_t FPrimaryRltnIdx = 0;
};

class TTdbSqlCondition : public TTdbContextCondition {
public:
    using TTdbContextCondition::TTdbContextCondition;
    using TTdbContextCondition::Prepare;
    using TTdbContextCondition::Evaluate;
    void Prepare(TTdbPrepareOptions Options) override;
    void Unprepare() override { FSearchCondition.reset(); }
    bool IsPrepared() const override { return FSearchCondition != nullptr; }
    bool Evaluate() override;
    // The index of RltnIdx that the ratings of the condition's AND factors
    // choose, with the range's two keys; -1 when none helps (TdbIndexProposal.cpp).
    TTdbIndexNo FindBestIndexAndBounds(int16_t RltnIdx, std::span<uint8_t> LowerBound,
                                       std::span<uint8_t> UpperBound) override;
    // The compiled condition; null before Prepare.
    const TTdbSearchCondition* SearchCondition() const { return FSearchCondition.get(); }
    // The one factor of a condition that is "COLUMN LIKE 'pattern'" and nothing
    // else (not negated, the column unsigned and the only one read, the pattern
    // a text literal); null otherwise.
    const TTdbBooleanFactor* SoleColumnLike() const;

private:
    std::unique_ptr<TTdbSearchCondition> FSearchCondition;
};

// A condition in the program language; it proposes no index.
class TTdbTplCondition : public TTdbContextCondition {
public:
    using TTdbContextCondition::TTdbContextCondition;
    using TTdbContextCondition::Prepare;
    using TTdbContextCondition::Evaluate;
    void Prepare(TTdbPrepareOptions Options) override;
    void Unprepare() override { FTokens.clear(); }
    bool IsPrepared() const override { return !FTokens.empty(); }
    bool Evaluate() override;
    TTdbIndexNo FindBestIndexAndBounds(int16_t, std::span<uint8_t>, std::span<uint8_t>) override { return -1; }

private:
    std::string FTokens;
    TTplInterpreter FSolver;
};

// A condition of that syntax, prepared; raises on a compile error.
std::unique_ptr<TTdbContextCondition> CreateCondition(TTdbExpressionSyntax Syntax, std::u16string Source,
                                                      TTplContext& Context, int16_t PrimaryRltnIdx,
                                                      TTdbPrepareOptions Options);
