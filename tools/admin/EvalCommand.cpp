// eval EXPRESSION [--tpl]: computes a constant expression or condition of the
// search-condition language (or with --tpl of the program language) and
// prints its value and type (TRUE, FALSE or UNKNOWN for a condition; TRUE or
// FALSE in the program language), or the engine's error with its position.
#include <ostream>

#include "engine/core/dwUtils.h"
#include "engine/expr/TdbSqlParser.h"
#include "engine/expr/TplCompiler.h"
#include "tools/admin/AdminArgs.h"

namespace {

// Prints the error code, then the message; a compiler error also gets its row and column, the
// offending source line and a caret line. The caret is padded with column minus one spaces,
// clamped at zero, so column 5 gives four spaces and the ^ sits under the fifth character.
void PrintError(const ETdbEngine& error, std::ostream& err) {
    err << "error " << error.Code();
    if (const auto* positioned = dynamic_cast<const ETdbCompilerError*>(&error)) {
        err << " at row " << positioned->ErrorLineNo() << ", column " << positioned->ErrorCharNo()
            << ": " << Utf16ToUtf8(error.Message()) << "\n  " << Utf16ToUtf8(positioned->ErrorLine())
            << "\n  " << std::string(static_cast<size_t>(std::max(positioned->ErrorCharNo() - 1, 0)), ' ')
            << "^\n";
        return;
    }
    err << ": " << Utf16ToUtf8(error.Message()) << '\n';
}

// type must be non-null: it decides whether value is NULL, converts it to text, and supplies the
// SQL type name shown in parentheses.
void PrintValue(const TTdbDataValue& value, const TTdbDataType* type, std::ostream& out) {
    out << (type->IsNull(value) ? "NULL" : Utf16ToUtf8(type->ConvertToString(value))) << " ("
        << Utf16ToUtf8(type->SqlName()) << ")\n";
}

// How far into the text an error lies, to report the attempt that got further.
std::pair<int32_t, int32_t> Reach(const ESqlParser& error) {
    // Pairs compare row first, then column, so an error at row 2 column 1 counts as further than
    // one at row 1 column 40.
    return {error.ErrorLineNo(), error.ErrorCharNo()};
}

// The text is tried first as a scalar expression and then, if that fails to parse or leaves text
// behind, as a search condition on the same parser. Only a condition that parses sends control to
// the three-valued branch.
int EvaluateSql(const std::u16string& text, std::ostream& out, std::ostream& err) {
    TTdbNamedValueContext context;
    TSqlParser parser;
    parser.FStatementText = text;
    try {
        std::unique_ptr<TTdbExpression> expression;
        std::unique_ptr<TTdbSearchCondition> condition;
        try {
            expression = parser.ParseExpression();
            parser.ParseEnd();
        } catch (const ESqlParser& expressionError) {
            // Drops an expression that parsed but was followed by leftover text, so only the
            // condition attempt's result can be used.
            expression.reset();
            try {
                condition = parser.ParseCondition();
                parser.ParseEnd();
            } catch (const ESqlParser& conditionError) {
                // When both attempts fail, the error that got further is reported: expression at
                // column 9 against condition at column 4 reports the expression error. On a tie
                // the condition error is rethrown.
                if (Reach(expressionError) > Reach(conditionError)) throw expressionError;
                throw;
            }
        }
        // The condition is optimized before it is prepared, and it is evaluated only after both
        // steps; a result that is neither tvTrue nor tvFalse prints as UNKNOWN.
        if (condition) {
            condition->Optimize();
            condition->Prepare(context, 0);
            TTdbEvalState state{context, {}};
            const TTdbTruthValue result = condition->Evaluate(state);
            out << (result == tvTrue ? "TRUE" : result == tvFalse ? "FALSE" : "UNKNOWN") << '\n';
            return kAdminOk;
        }
        // Prepare must run before Calculate. value is a reference, so it is printed while
        // expression is still alive.
        TTdbPrepareState prepare{context, 0};
        expression->Prepare(prepare);
        TTdbEvalState state{context, {}};
        const TTdbDataValue& value = expression->Calculate(state);
        const TTdbDataType* type = expression->DataType();
        PrintValue(value, type, out);
        return kAdminOk;
    } catch (const ETdbEngine& error) {
        PrintError(error, err);
        return kAdminFailed;
    }
}

// A scalar expression when the whole text is one, else a condition.
int EvaluateTpl(const std::u16string& text, std::ostream& out, std::ostream& err) {
    TTdbNamedValueContext context;
    TTplCompiler compiler(context);
    TTplInterpreter interpreter;
    TTdbRltnIdxSet used;
    try {
        std::string tokens;
        try {
            // Only a syntax error in the scalar form falls back to the boolean form; any other
            // engine error, including one from the boolean compile, goes to the outer handler.
            compiler.CompileScalarExpression(0, text, tokens, used);
        } catch (const ETplSyntaxError&) {
            tokens = compiler.CompileBooleanExpression(0, text, 0, used);
            out << (interpreter.EvaluateBooleanExpression(0, tokens, context) ? "TRUE" : "FALSE") << '\n';
            return kAdminOk;
        }
        // type is filled in by EvaluateScalarExpression and must be set before PrintValue
        // dereferences it.
        const TTdbDataType* type = nullptr;
        const TTdbDataValue& value = interpreter.EvaluateScalarExpression(0, tokens, context, type);
        PrintValue(value, type, out);
        return kAdminOk;
    } catch (const ETdbEngine& error) {
        PrintError(error, err);
        return kAdminFailed;
    }
}

}  // namespace

int RunEvalCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err) {
    // --tpl is recognised only as the second of exactly two arguments; any other extra argument is
    // a usage error.
    const bool tpl = args.size() == 2 && args[1] == "--tpl";
    if (args.size() != 1 && !tpl) throw TAdminUsageError{"expected one expression"};
    const std::u16string text = Utf8ToUtf16(args[0]);
    return tpl ? EvaluateTpl(text, out, err) : EvaluateSql(text, out, err);
}
