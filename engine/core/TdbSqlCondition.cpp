/*
 * Compiles a condition text once and evaluates it against the records of a context.
 * CreateCondition picks the program-language form or the SQL form by syntax and prepares it. The
 * base class changes the context's primary relation only while compiling, and substitutes a
 * caller's record buffer only during one evaluation; both are undone on every exit, including
 * exceptions. The SQL form keeps a parsed and optimised search tree, while the other form keeps a
 * token string run by an interpreter.
 */
#include "engine/core/TdbSqlCondition.h"

#include "engine/expr/TdbSqlParser.h"

void TTdbContextCondition::Prepare(int16_t PrimaryRltnIdx, TTdbPrepareOptions Options) {
    // The saved value is restored on success and on any exception, so the context's primary
    // relation is the same after the call as before.
    const int16_t saved = FContext->PrimaryRltnIdx();
    FPrimaryRltnIdx = PrimaryRltnIdx;
    FContext->SetPrimaryRltnIdx(PrimaryRltnIdx);
    try {
        Prepare(Options);
    } catch (...) {
        FContext->SetPrimaryRltnIdx(saved);
        throw;
    }
    FContext->SetPrimaryRltnIdx(saved);
}

bool TTdbContextCondition::Evaluate(int16_t RltnIdx, const uint8_t* RecBuffer) {
    FContext->SetRecordOverride(RltnIdx, RecBuffer);
    try {
        const bool result = Evaluate();
        // The override is cleared on both paths, so later evaluations read the accessor's current
        // record again.
        FContext->SetRecordOverride(RltnIdx, nullptr);
        return result;
    } catch (...) {
        FContext->SetRecordOverride(RltnIdx, nullptr);
        throw;
    }
}

void TTdbContextCondition::FailUnprepared() const {
    throw ETdbEngine(kTdbErrInvalidCondition, FSource);
}

void TTdbSqlCondition::Prepare(TTdbPrepareOptions Options) {
    // The tree is reset first, so a failed compile leaves the condition unprepared and Evaluate
    // raises instead of using an old tree.
    FSearchCondition.reset();
    // An empty source stays unprepared, and Evaluate treats it as true for every record.
    if (FSource.empty()) return;
    std::unique_ptr<TTdbSearchCondition> tree;
    try {
        TSqlParser parser;
        parser.FAllowLocalFormats = (Options & tpoLocalFormats) != 0;
        parser.FStatementText = FSource;
        parser.InitParsing();
        tree = parser.ParseCondition();
    } catch (const ESqlParser& error) {
        // Parser errors become engine syntax errors that carry the parser's message.
        throw ETdbEngine(kTdbErrSyntax, error.Message());
    }
    tree->Optimize();
    tree->Prepare(*FContext, Options);
    // The tree is stored only after optimisation and binding have both succeeded.
    FSearchCondition = std::move(tree);
}

bool TTdbSqlCondition::Evaluate() {
    if (FSource.empty()) return true;
    if (!FSearchCondition) FailUnprepared();
    return FSearchCondition->Evaluate(*FContext);
}

const TTdbBooleanFactor* TTdbSqlCondition::SoleColumnLike() const {
    const TTdbSearchCondition* search = FSearchCondition.get();
    // Only a condition with a single AND term holding a single factor can qualify.
    if (!search || search->FTerms.size() != 1 || search->FTerms[0]->FFactors.size() != 1) return nullptr;
    const TTdbBooleanFactor& factor = *search->FTerms[0]->FFactors[0];
    if (factor.FComparisonOperator != tcoLike || factor.FIsNot || factor.FSearchCondition) return nullptr;
    if (FContext->BoundColumns().size() != 1) return nullptr;
    const TTdbSimpleFactor* left = factor.FExpressionLeft ? factor.FExpressionLeft->AsSimpleFactor() : nullptr;
    const TTdbSimpleFactor* right = factor.FExpressionRight ? factor.FExpressionRight->AsSimpleFactor() : nullptr;
    if (!left || !left->IsColumn() || left->FSign != sfsNone || !right || !right->IsStringLiteral() ||
        right->FSign != sfsNone)
        return nullptr;
    return &factor;
}

void TTdbTplCondition::Prepare(TTdbPrepareOptions Options) {
    FTokens.clear();
    if (FSource.empty()) return;
    TTdbRltnIdxSet used;
    TTplCompiler compiler(*FContext);
    FTokens = compiler.CompileBooleanExpression(0, FSource, Options, used);
}

bool TTdbTplCondition::Evaluate() {
    if (FSource.empty()) return true;
    // Empty tokens with a non-empty source mean the compile never ran or was undone by Unprepare.
    if (FTokens.empty()) FailUnprepared();
    return FSolver.EvaluateBooleanExpression(0, FTokens, *FContext);
}

std::unique_ptr<TTdbContextCondition> CreateCondition(TTdbExpressionSyntax Syntax, std::u16string Source,
                                                      TTplContext& Context, int16_t PrimaryRltnIdx,
                                                      TTdbPrepareOptions Options) {
    std::unique_ptr<TTdbContextCondition> condition;
    // Any other syntax value gets the SQL form.
    if (Syntax == TTdbExpressionSyntax::tesDerozUV)
        condition = std::make_unique<TTdbTplCondition>(std::move(Source), Context);
    else
        condition = std::make_unique<TTdbSqlCondition>(std::move(Source), Context);
    // If Prepare throws, the unique pointer frees the condition and the error propagates to the
    // caller.
    condition->Prepare(PrimaryRltnIdx, Options);
    return condition;
}
