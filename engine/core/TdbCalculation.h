// Calculations: an expression text compiled once against an evaluation
// context and computed against its current values (computed columns, the
// keys of calculated indexes). Unlike a condition, text after the complete
// expression is an error.
#pragma once

#include "engine/core/TdbRelation.h"
#include "engine/expr/TdbExpression.h"
#include "engine/expr/TplCompiler.h"

#include <memory>
#include <string>
#include <vector>

class TTdbCalculation {
public:
    TTdbCalculation(std::u16string Source, TTdbEvalContext& Context) : FSource(std::move(Source)), FContext(&Context) {}
    virtual ~TTdbCalculation() = default;
    const std::u16string& Source() const { return FSource; }
    // Raises ETdbEngine (25 with the parser's message for a syntax error).
    virtual void Prepare(TTdbPrepareOptions Options) = 0;
    virtual void Unprepare() = 0;
    virtual bool IsSame(const TTdbCalculation& Other) const = 0;
    // The value, valid until the next computation; of type ResultType().
    virtual const TTdbDataValue& Calculate() = 0;
    // The result is converted to this type from then on (before Prepare).
    void ForceResultType(const TTdbDataType* DataType) { FForcedType = DataType; }
    const TTdbDataType* ResultType() const { return FForcedType ? FForcedType : FResultType; }

protected:
    // The value converted to a forced result type.
    const TTdbDataValue& Deliver(const TTdbDataValue& Value);

    std::u16string FSource;
    TTdbEvalContext* FContext;
    const TTdbDataType* FResultType = nullptr;
    const TTdbDataType* FForcedType = nullptr;
    TTdbDataValue FConverted;
};

class TTdbSqlCalculation : public TTdbCalculation {
public:
    using TTdbCalculation::TTdbCalculation;
    void Prepare(TTdbPrepareOptions Options) override;
    void Unprepare() override { FExpression.reset(); }
    // Both are SQL calculations whose trees read the same.
    bool IsSame(const TTdbCalculation& Other) const override;
    const TTdbDataValue& Calculate() override;

private:
    std::unique_ptr<TTdbExpression> FExpression;
};

class TTdbTplCalculation : public TTdbCalculation {
public:
    using TTdbCalculation::TTdbCalculation;
    void Prepare(TTdbPrepareOptions Options) override;
    void Unprepare() override { FTokens.clear(); }
    bool IsSame(const TTdbCalculation& Other) const override;
    const TTdbDataValue& Calculate() override;

private:
    std::string FTokens;
    TTplInterpreter FSolver;
};

// A check constraint: a search condition over a relation's columns,
// evaluated on a record buffer (memo, blob and wide memo columns are not at
// hand). Raises ETdbEngine when it does not compile (25 for a syntax error).
class TTdbRecordCheck {
public:
    TTdbRecordCheck(const TTdbRelation& Relation, std::u16string_view Condition);
    ~TTdbRecordCheck();
    TTdbRecordCheck(const TTdbRecordCheck&) = delete;
    TTdbRecordCheck& operator=(const TTdbRecordCheck&) = delete;
    // True, false or unknown; raises the evaluation's ETdbEngine.
    TTdbTruthValue Evaluate(const uint8_t* Record);

private:
    class TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// The key calculation of a calculated index spec over a relation
// ("@" before the text: program syntax); the hook relations compile with.
std::unique_ptr<TTdbKeyCalculation> CompileKeyCalculation(const TTdbRelation& Relation, std::u16string_view Source);

// Computes every calculated column of a record buffer of Relation from the
// record's other columns (long values are not at hand) and writes the values
// into it: 0, or the negated code of a formula that does not compile or
// compute (recorded as the session's last error; the record may then hold
// some of the new values).
int16_t CalcRecordColumns(TTdbRelation& Relation, uint8_t* Record);

// The calculated columns of one relation for its accessor: each formula is
// compiled when first needed and kept, so that posting records does not
// compile it again. A formula that does not compile is tried again next time.
class TTdbColumnCalculations {
public:
    explicit TTdbColumnCalculations(TTdbRelation& Relation) : FRelation(Relation) {}
    // As CalcRecordColumns.
    int16_t Calc(uint8_t* Record);

private:
    TTdbRelation& FRelation;
    std::vector<std::unique_ptr<TTdbKeyCalculation>> FCalculations; // by column number - 1
};
