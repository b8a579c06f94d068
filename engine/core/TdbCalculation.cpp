/*
 * Compiles and evaluates expressions over one relation's record buffer. A calculation is prepared
 * from source text either as an SQL expression or as a token program, and Deliver can convert its
 * result to a forced type. Key calculations choose the token program when the source starts with
 * '@'; their context binds column names to the relation's non-long columns, read from a record
 * pointer that is set before each evaluation. TTdbRecordCheck evaluates a parsed SQL condition
 * against a buffer in the same way. Column calculation fills the calculated columns of a record in
 * column order, writing each result back into that record.
 */
#include "engine/core/TdbCalculation.h"

#include "engine/core/TdbError.h"
#include "engine/expr/TdbSqlParser.h"
#include "engine/storage/TdbDefinitions.h"

#include <mutex>

// With no forced type, or a forced type equal to the result type, Value is returned unchanged.
// Otherwise it is converted into FConverted, and the returned reference is to that member, which
// the next call overwrites.
const TTdbDataValue& TTdbCalculation::Deliver(const TTdbDataValue& Value) {
    if (!FForcedType || FForcedType == FResultType) return Value;
    FForcedType->Assign(FConverted, Value, FResultType);
    return FConverted;
}

// The old expression is dropped first, so after a failed parse or prepare, Calculate throws a
// syntax error. Parser errors are rethrown as syntax errors, and the expression is kept only after
// its Prepare succeeds.
void TTdbSqlCalculation::Prepare(TTdbPrepareOptions Options) {
    FExpression.reset();
    std::unique_ptr<TTdbExpression> expression;
    try {
        TSqlParser parser;
        parser.FAllowLocalFormats = (Options & tpoLocalFormats) != 0;
        parser.FStatementText = FSource;
        parser.InitParsing();
        expression = parser.ParseExpression();
        parser.ParseEnd();
    } catch (const ESqlParser& error) {
        throw ETdbEngine(kTdbErrSyntax, error.Message());
    }
    TTdbPrepareState state{*FContext, Options};
    expression->Prepare(state);
    FResultType = expression->DataType();
    FExpression = std::move(expression);
}

// Compares the SQL text of both prepared expressions. The result is false if Other is not an SQL
// calculation or either side is unprepared.
bool TTdbSqlCalculation::IsSame(const TTdbCalculation& Other) const {
    const auto* other = dynamic_cast<const TTdbSqlCalculation*>(&Other);
    return other && FExpression && other->FExpression &&
           FExpression->GetSqlText() == other->FExpression->GetSqlText();
}

const TTdbDataValue& TTdbSqlCalculation::Calculate() {
    if (!FExpression) throw ETdbEngine(kTdbErrSyntax, FSource);
    TTdbEvalState state{*FContext, {}};
    return Deliver(FExpression->Calculate(state));
}

// FTokens is cleared first, so a failed compile leaves the calculation empty, and Calculate then
// throws.
void TTdbTplCalculation::Prepare(TTdbPrepareOptions) {
    FTokens.clear();
    TTdbRltnIdxSet used;
    TTplCompiler compiler(*FContext);
    std::string tokens;
    FResultType = compiler.CompileScalarExpression(0, FSource, tokens, used);
    FTokens = std::move(tokens);
}

bool TTdbTplCalculation::IsSame(const TTdbCalculation& Other) const {
    const auto* other = dynamic_cast<const TTdbTplCalculation*>(&Other);
    // Empty token strings never compare as the same.
    return other && !FTokens.empty() && FTokens == other->FTokens;
}

// When the solver reports a type other than FResultType, the value is first converted to
// FResultType and only then passed to Deliver.
const TTdbDataValue& TTdbTplCalculation::Calculate() {
    if (FTokens.empty()) throw ETdbEngine(kTdbErrSyntax, FSource);
    const TTdbDataType* type = nullptr;
    const TTdbDataValue& value = FSolver.EvaluateScalarExpression(0, FTokens, *FContext, type);
    if (type == FResultType) return Deliver(value);
    FResultType->Assign(FConverted, value, type);
    return Deliver(FConverted);
}

namespace {

// The columns of one relation read from a record buffer.
class TRecordContext : public TTdbEvalContext {
public:
    explicit TRecordContext(const TTdbRelation& Relation) : FRelation(Relation) {}
    const uint8_t* FRecord = nullptr;

    // The table qualifier is optional; when given, it must match the relation's name or its
    // standard name. Every binding refers to relation position 0.
    bool FindColumn(std::u16string_view table, std::u16string_view column,
                    TTdbColumnBinding& binding) const override {
        if (!table.empty() && !SameSqlName(table, FRelation.Name()) && !SameSqlName(table, FRelation.StdName()))
            return false;
        const int32_t fieldNo = FRelation.FindColumn(column, false);
        // A key is computed from the record alone: long values are not at hand.
        if (fieldNo <= 0 || IsLongValueType(FRelation.GetDataType(fieldNo))) return false;
        binding.RltnPos = 0;
        binding.RltnIdx = static_cast<uint8_t>(FRelation.RltnIdx());
        binding.FieldNo = static_cast<int16_t>(fieldNo);
        binding.DataType = FRelation.GetColumnType(fieldNo);
        return true;
    }
    void GetColumnValue(const TTdbColumnBinding& binding, TTdbDataValue& value) const override {
        FRelation.GetValue(FRecord, binding.FieldNo, value, binding.DataType);
    }

private:
    const TTdbRelation& FRelation;
};

class TKeyCalculation : public TTdbKeyCalculation {
public:
    // A leading '@' selects the token program and is stripped from the stored source; for example,
    // "@X+1" is stored as "X+1". Prepare runs here, so compile errors are thrown from the
    // constructor.
    TKeyCalculation(const TTdbRelation& Relation, std::u16string_view Source)
        : FContext(Relation), FProgramLanguage(!Source.empty() && Source[0] == u'@'),
          FSource(FProgramLanguage ? Source.substr(1) : Source) {
        if (FProgramLanguage) FCalculation = std::make_unique<TTdbTplCalculation>(FSource, FContext);
        else FCalculation = std::make_unique<TTdbSqlCalculation>(FSource, FContext);
        FCalculation->Prepare(0);
    }
    const std::u16string& Source() const override { return FSource; }
    bool IsProgramLanguage() const override { return FProgramLanguage; }
    // Two key calculations are the same only if they share a language and their compiled forms
    // compare equal.
    bool IsSame(const TTdbSortCalculation& Other) const override {
        const auto* other = dynamic_cast<const TKeyCalculation*>(&Other);
        return other && other->FProgramLanguage == FProgramLanguage && FCalculation->IsSame(*other->FCalculation);
    }
    const TTdbDataType* ResultType() const override { return FCalculation->ResultType(); }
    // Keys are computed by every thread that uses the relation (background
    // filters among them); the context and the compiled expression hold the
    // state of one computation at a time.
    void Evaluate(const uint8_t* Record, TTdbDataValue& Result) const override {
        std::lock_guard<std::mutex> lock(FMutex);
        FContext.FRecord = Record;
        const TTdbDataValue& value = FCalculation->Calculate();
        // The value is converted into the caller's Result, with the result type on both sides,
        // while the lock is still held.
        ResultType()->Assign(Result, value, ResultType());
    }

private:
    mutable std::mutex FMutex; // guards FContext and FCalculation
    mutable TRecordContext FContext;
    bool FProgramLanguage;
    std::u16string FSource;
    std::unique_ptr<TTdbCalculation> FCalculation;
};

} // namespace

class TTdbRecordCheck::TImpl {
public:
    // The condition is parsed, optimised and then prepared against the record context; parser
    // errors are rethrown as syntax errors.
    TImpl(const TTdbRelation& Relation, std::u16string_view Condition) : FContext(Relation) {
        try {
            TSqlParser parser;
            parser.FStatementText = std::u16string(Condition);
            parser.InitParsing();
            FCondition = parser.ParseCondition();
            parser.ParseEnd();
        } catch (const ESqlParser& error) {
            throw ETdbEngine(kTdbErrSyntax, error.Message());
        }
        FCondition->Optimize();
        FCondition->Prepare(FContext, 0);
    }
    // Points the context at Record and evaluates the condition. Unlike the key calculation's
    // Evaluate, it takes no lock.
    TTdbTruthValue Evaluate(const uint8_t* Record) {
        FContext.FRecord = Record;
        TTdbEvalState state{FContext, {}};
        return FCondition->Evaluate(state);
    }

private:
    TRecordContext FContext;
    std::unique_ptr<TTdbSearchCondition> FCondition;
};

TTdbRecordCheck::TTdbRecordCheck(const TTdbRelation& Relation, std::u16string_view Condition)
    : FImpl(std::make_unique<TImpl>(Relation, Condition)) {}

TTdbRecordCheck::~TTdbRecordCheck() = default;

TTdbTruthValue TTdbRecordCheck::Evaluate(const uint8_t* Record) { return FImpl->Evaluate(Record); }

// Compiles Source at once, so syntax errors are thrown here rather than on first evaluation.
std::unique_ptr<TTdbKeyCalculation> CompileKeyCalculation(const TTdbRelation& Relation, std::u16string_view Source) {
    return std::make_unique<TKeyCalculation>(Relation, Source);
}

// The cache is cleared and resized whenever the column count changes, and each calculation is
// compiled on first use. Results are written into Record before later columns are evaluated, so a
// later column can read an earlier one's new value. The first failure stops the pass and returns
// its code.
int16_t TTdbColumnCalculations::Calc(uint8_t* Record) {
    const auto count = static_cast<size_t>(std::max(FRelation.ColumnCount(), 0));
    if (FCalculations.size() != count) {
        FCalculations.clear();
        FCalculations.resize(count);
    }
    for (int32_t fieldNo = 1; fieldNo <= FRelation.ColumnCount(); ++fieldNo) {
        if (!FRelation.GetCalculated(fieldNo)) continue;
        try {
            auto& calculation = FCalculations[static_cast<size_t>(fieldNo) - 1];
            if (!calculation)
                calculation = std::make_unique<TKeyCalculation>(FRelation,
                                                                FRelation.GetColumnDef(fieldNo).CalculationSource);
            TTdbDataValue value;
            calculation->Evaluate(Record, value);
            if (const int16_t result = FRelation.SetValue(Record, fieldNo, value, calculation->ResultType());
                result < 0)
                return result;
        } catch (const ETdbEngine& error) {
            return FRelation.Services()->SetLastError(error);
        }
    }
    return 0;
}

// Same pass as TTdbColumnCalculations::Calc, but every calculated column is compiled anew on each
// call.
int16_t CalcRecordColumns(TTdbRelation& Relation, uint8_t* Record) {
    for (int32_t fieldNo = 1; fieldNo <= Relation.ColumnCount(); ++fieldNo) {
        if (!Relation.GetCalculated(fieldNo)) continue;
        try {
            const TKeyCalculation calculation(Relation, Relation.GetColumnDef(fieldNo).CalculationSource);
            TTdbDataValue value;
            calculation.Evaluate(Record, value);
            if (const int16_t result = Relation.SetValue(Record, fieldNo, value, calculation.ResultType()); result < 0)
                return result;
        } catch (const ETdbEngine& error) {
            return Relation.Services()->SetLastError(error);
        }
    }
    return 0;
}
