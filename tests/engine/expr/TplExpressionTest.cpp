// The program language's expressions: scanner, compiler into token code and
// the interpreter's two-valued logic.
#include "SqlTestSupport.h"

#include "engine/core/dwUtils.h"
#include "engine/expr/TdbDataTypes.h"
#include "engine/expr/TplCompiler.h"

#include <gtest/gtest.h>

namespace {

// Compiles the text as a boolean expression into a token string and runs those tokens in the
// interpreter against the same context, giving "true" or "false". Compiler errors come back as
// code, line:char and message. Other engine errors, such as a division by zero at run time, carry
// no position, so the expected strings tell compile-time and run-time failures apart.
std::string EvaluateTpl(const std::u16string& text, TTdbEvalContext& context) {
    try {
        TTplCompiler compiler(context);
        TTdbRltnIdxSet used;
        const std::string tokens = compiler.CompileBooleanExpression(0, text, 0, used);
        TTplInterpreter interpreter;
        return interpreter.EvaluateBooleanExpression(0, tokens, context) ? "true" : "false";
    } catch (const ETdbCompilerError& e) {
        return "error " + std::to_string(e.Code()) + " " + std::to_string(e.ErrorLineNo()) + ":" +
               std::to_string(e.ErrorCharNo()) + " " + Utf16ToUtf8(e.Message());
    } catch (const ETdbEngine& e) {
        return "error " + std::to_string(e.Code()) + " " + Utf16ToUtf8(e.Message());
    }
}

// Compiles the text as a scalar expression, which reports the type the compiler chose, then
// evaluates the tokens and checks that the interpreter reports the same column type. Returns the
// value as text followed by the type's SQL name, as in "7 BigInt". Nothing is caught, so an error
// fails the test.
std::string CalculateTpl(const std::u16string& text, TTdbEvalContext& context) {
    TTplCompiler compiler(context);
    TTdbRltnIdxSet used;
    std::string tokens;
    const TTdbDataType* compiled = compiler.CompileScalarExpression(0, text, tokens, used);
    TTplInterpreter interpreter;
    const TTdbDataType* type = nullptr;
    // The value is held by reference and is turned into text below, before the interpreter goes
    // out of scope.
    const TTdbDataValue& value = interpreter.EvaluateScalarExpression(0, tokens, context, type);
    EXPECT_EQ(type->ColumnType(), compiled->ColumnType()) << Utf16ToUtf8(text);
    return Utf16ToUtf8(type->ConvertToString(value)) + " " + Utf16ToUtf8(type->SqlName());
}

struct TCase {
    const char16_t* Text;
    const char* Expected;
};

// N is never given a value, so it is the NULL operand of the cases below. The string column
// compares without regard to case, so 'haus' and "HAUS" both match "Haus".
TEST(TplExpression, ConditionsWithTwoValuedLogic) {
    TTdbNamedValueContext context;
    context.AddColumn(u"DEU", TTdbDataType::GetStringType(kTypeString, true, 6, u"", 100));
    context.AddColumn(u"I", TTdbDataType::GetDataType(kTypeInteger, true, 6));
    context.AddColumn(u"N", TTdbDataType::GetDataType(kTypeInteger, true, 6));
    context.SetText(u"DEU", u"Haus");
    context.SetText(u"I", u"5");
    // Subtraction and division group to the left: 10 - 4 - 3 is (10 - 4) - 3 = 3 rather than 9,
    // and 12 / 4 / 3 is 3 / 3 = 1. Error positions are line:char counted from 1. An error at the
    // end of input points one past the last character, as 1:2 for "I" and 1:9 for the eight
    // characters of "I = 'x' ". An unterminated string points at its opening quote.
    const TCase cases[] = {
        {u"I = 5", "true"}, {u"I # 5", "false"}, {u"I <> 4", "true"}, {u"I < 6 and I > 4", "true"},
        {u"I <= 4 or I >= 5", "true"}, {u"not I = 5", "false"}, {u"not (I = 5 or I = 6)", "false"},
        {u"(I + 1) * 2 = 12", "true"}, {u"10 - 4 - 3 = 3", "true"}, {u"12 / 4 / 3 = 1", "true"},
        {u"-I = 0 - 5", "true"},
        {u"DEU = 'haus' and DEU = \"HAUS\"", "true"}, {u"$DEU >= 'H' AND {I} = 5", "true"},
        {u"TRUE = true", "true"}, {u"10.5.2003 < 11.5.2003 and 12:30 > 12:00", "true"},
        {u"I = 5 .. a comment\n and I > 1", "true"},
        // a NULL operand: <= and not-equal hold, the others do not
        {u"N = 1", "false"}, {u"N < 1", "false"}, {u"N <= 1", "true"}, {u"N > 1", "false"},
        {u"N >= 1", "false"}, {u"N # 1", "true"}, {u"not N = 1", "true"},
        // OR jumps over the right operand when the left is true, AND when false
        {u"I = 5 or 1 / 0 = 1", "true"}, {u"I = 4 and 1 / 0 = 1", "false"},
        {u"I = 4 or 1 / 0 = 1", "error 178 Division by zero"},
        {u"I", "error 56 1:2 \"=\" expected but \"End of input\" found"},
        {u"I = ", "error 56 1:5 \"Identifier\" expected but \"End of input\" found"},
        {u"I = 5 5", "error 56 1:7 \"End of input\" expected but \"5\" found"},
        {u"X = 5", "error 50 1:1 Unknown identifier \"X\""},
        {u"I = 'x' ", "error 44 1:9 Type mismatch: Integer->VARCHAR(16382)"},
        {u"I = 'x", "error 52 1:5 Unknown error: Unterminated string"},
        {u"I = 5 & 1", "error 45 1:7 The character \"&\" is not allowed here"},
        {u"I = 1.13.3", "error 137 1:5 \"1.13.3\" is not a valid date"},
        {u"I = 1.2.3.4", "error 46 1:5 \"1.2.3.4\" is not a valid number"},
    };
    for (const TCase& c : cases) EXPECT_EQ(EvaluateTpl(c.Text, context), c.Expected) << Utf16ToUtf8(c.Text);
}

// With an empty context only literals are used. Integers give BigInt, / gives DOUBLE even for two
// integers (7 / 2 = 3.5), + joins strings, and adding 1 to a date moves it on one day, printed
// with two-digit day and month.
TEST(TplExpression, ScalarsTakeTheArithmeticResultTypes) {
    TTdbNamedValueContext context;
    const TCase cases[] = {
        {u"1 + 2 * 3", "7 BigInt"}, {u"7 / 2", "3.5 DOUBLE"}, {u"'a' + \"b\"", "ab VARCHAR(32764)"},
        {u"10.5.2003 + 1", "11.05.2003 Date"}, {u"-(2 - 5)", "3 BigInt"},
    };
    for (const TCase& c : cases) EXPECT_EQ(CalculateTpl(c.Text, context), c.Expected) << Utf16ToUtf8(c.Text);
}

// By the expected list, '-', digits, '_' and non-ASCII letters may continue a name. Braces take a
// name with spaces, and '$' is not kept in the name. "\r\n" is one newline token, '#' reads as
// not-equal, "12.5:3" is a single number, and a string token loses its quotes. The ".." comment
// gives no token, but the newline that ends it does.
TEST(TplExpression, ScannerReadsKeywordsNamesAndLines) {
    TTPlScanner scanner;
    scanner.Initialize(u"IF x-1_ß {any name} $Name\r\n:= <> # 12.5:3 'it' ..rest\nELSIF", u"Main");
    std::vector<std::pair<TTplTokenType, std::u16string>> tokens;
    for (scanner.ReadNextToken(true); scanner.TokenType() != tptEndOfInput; scanner.ReadNextToken(true))
        tokens.emplace_back(scanner.TokenType(), scanner.TokenText());
    const std::vector<std::pair<TTplTokenType, std::u16string>> expected = {
        {tptIf, u"IF"}, {tptIdentifier, u"x-1_ß"}, {tptIdentifier, u"any name"}, {tptIdentifier, u"Name"},
        {tptNewLine, u"\r\n"}, {tptAssign, u":="}, {tptNotEqual, u"<>"}, {tptNotEqual, u"#"},
        {tptNumber, u"12.5:3"}, {tptString, u"it"}, {tptNewLine, u"\n"}, {tptElseIf, u"ELSIF"}};
    EXPECT_EQ(tokens, expected);
    // A name is refused when it is empty, when it is 41 characters long, or when it starts with a
    // digit.
    EXPECT_TRUE(TTPlScanner::IsValidIdentifier(u"Deu_Hun"));
    EXPECT_FALSE(TTPlScanner::IsValidIdentifier(u""));
    EXPECT_FALSE(TTPlScanner::IsValidIdentifier(std::u16string(41, u'a')));
    EXPECT_FALSE(TTPlScanner::IsValidIdentifier(u"1a"));
}

TEST(TplExpression, DeepNestingIsRefused) {
    TTdbNamedValueContext context;
    for (const std::u16string open : {u"(", u"not ("}) {
        std::u16string text;
        for (int i = 0; i < 5000; ++i) text += open;
        // Only the code is compared, because a position and a message follow it.
        EXPECT_EQ(EvaluateTpl(text + u"1 = 1", context).substr(0, 9), "error 60 ");
    }
    // The long flat chain is accepted, so the limit is on nesting and not on length. The chain is
    // true because its first term is true and every added "1 = 2 and ..." term is false.
    std::u16string chain = u"1 = 1";
    for (int i = 0; i < 20000; ++i) chain += u" or 1 = 2 and 2 - 1 = 1";
    EXPECT_EQ(EvaluateTpl(chain, context), "true");
}

}  // namespace
