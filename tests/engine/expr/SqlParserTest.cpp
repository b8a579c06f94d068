// The SQL scanner and parser: tokens, literals, quoted names, comments,
// parameters, precedence and associativity, the printed form of a tree, and
// every parse error with its position.
#include "SqlTestSupport.h"

#include "engine/core/dwUtils.h"
#include "engine/expr/TdbDataTypes.h"

#include <gtest/gtest.h>

namespace {

// Parses, optimizes and prints a condition, so each expected text shows the optimizer's rewrites
// as well as the printer's spelling.
std::u16string Printed(const std::u16string& text) {
    TSqlParser parser;
    parser.FStatementText = text;
    auto condition = parser.ParseCondition();
    condition->Optimize();
    return condition->GetSqlText();
}

// One input and its expected printed text, calculated value or error, depending on the test.
struct TCase {
    const char16_t* Text;
    const char* Expected;
};

// Keywords print in capitals, and names keep their case. Optimizing removes double negation,
// including NOT A NOT LIKE, and drops parentheses that precedence makes redundant; NOT BETWEEN
// prints as NOT before the whole predicate. <> prints as != and || as +. Bracketed and $ names
// print in double quotes, a path before a table name is dropped, comments vanish, and text after a
// complete condition is ignored. Unquoted dates and times gain their type keyword, and the
// null-safe equality pattern keeps its own parentheses.
TEST(SqlParser, KeywordsAreCaseInsensitiveAndPrintBack) {
    const TCase cases[] = {
        {u"DEU >= 'abc' And HUN <> 'x'", "DEU >= 'abc' AND HUN != 'x'"},
        {u"DEU >= 'abc' and HUN <> 'x'", "DEU >= 'abc' AND HUN != 'x'"},
        {u"deu >= 'abc' AND hun != 'x'", "deu >= 'abc' AND hun != 'x'"},
        {u"NOT A NOT LIKE 'x%'", "A LIKE 'x%'"},
        {u"A LIKE 'x!%' ESCAPE '!'", "A LIKE 'x!%' ESCAPE '!'"},
        {u"A NOT BETWEEN 1 AND 2 OR B IN (1, 2, 3)", "NOT A BETWEEN 1 AND 2 OR B IN (1, 2, 3)"},
        {u"A IS NOT NULL AND B IS NULL", "A IS NOT NULL AND B IS NULL"},
        {u"A HAS 'x' OR (B = 1 AND (C = 2 OR D = 3))", "A HAS 'x' OR B = 1 AND (C = 2 OR D = 3)"},
        {u"((A = 1))", "A = 1"},
        {u"NOT (NOT (A = 1))", "A = 1"},
        {u"NOT (A = 1)", "NOT A = 1"},
        {u"(A + B) > 3", "(A + B) > 3"},
        {u"A = B OR (A IS NULL AND B IS NULL)", "(A = B OR (A IS NULL AND B IS NULL))"},
        {u"'It''s' = [Name with blank] AND \"a\"\"b\" = $DEU", "'It''s' = \"Name with blank\" AND \"a\"\"b\" = \"DEU\""},
        {u"DEU-HUN = 1", "\"DEU-HUN\" = 1"},
        {u"Deu_Hun.DEU = 'x'", "Deu_Hun.DEU = 'x'"},
        {u"[dir/Deu_Hun.dat].DEU = 'x'", "Deu_Hun.DEU = 'x'"},
        {u"A = :Param1 -- comment\n AND /* a\nblock */ B = 2 // end", "A = :Param1 AND B = 2"},
        {u"A = 1 junk that is ignored", "A = 1"},
        {u"A = 'x' || 'y'", "A = 'x' + 'y'"},
        {u"CASE A WHEN 1 THEN 'one' WHEN 2 THEN 'two' ELSE 'many' END = 'one'",
         "CASE A WHEN 1 THEN 'one' WHEN 2 THEN 'two' ELSE 'many' END = 'one'"},
        {u"CASE WHEN A > 1 THEN 1 END = -B", "CASE WHEN A > 1 THEN 1 END = -B"},
        {u"TRIM(x) = TRIM(BOTH FROM x) AND TRIM(LEADING '0' FROM x) = SUBSTRING(x FROM 2 FOR 1)",
         "TRIM(x) = TRIM(BOTH FROM x) AND TRIM(LEADING '0' FROM x) = SUBSTRING(x FROM 2 FOR 1)"},
        {u"CAST(A AS varchar(20)) = EXTRACT(year FROM d)", "CAST(A AS varchar(20)) = EXTRACT(year FROM d)"},
        {u"today < D AND NewGuid != G AND count(*) > 0", "TODAY < D AND NewGuid != G AND COUNT(*) > 0"},
        {u"D = 10.5.2003 AND T = 12:30 AND S = 10.5.2003_12:30 AND S = TIMESTAMP '1.1.2000'",
         "D = DATE '10.5.2003' AND T = TIME '12:30' AND S = TIMESTAMP '10.5.2003_12:30' AND S = TIMESTAMP '1.1.2000'"},
        {u"\"ABS\" = 1 AND [AND] = 2", "\"ABS\" = 1 AND \"AND\" = 2"},
    };
    for (const TCase& c : cases) EXPECT_EQ(Utf16ToUtf8(Printed(c.Text)), c.Expected) << Utf16ToUtf8(c.Text);
}

// Printing must reach a fixed point: the printed form, parsed, optimized and printed again, gives
// the same text.
TEST(SqlParser, PrintedTreeParsesToTheSameTree) {
    for (const char16_t* text : {u"NOT (A = 1 OR B < 2) AND C BETWEEN -1 AND +3",
                                 u"A * (B - C) / D DIV 2 MOD 3 % 4 >= 1 - 2 - 3",
                                 u"CASE WHEN A IS NULL THEN 'x' ELSE A END LIKE 'a_b%'"}) {
        const std::u16string once = Printed(text);
        EXPECT_EQ(Printed(once), once);
    }
}

// Operators of one level group from the left, so 10 - 4 - 3 is 3, not 9, and 12 / 4 / 3 is 1.
// Integer literals are BigInt, / gives DOUBLE even for 12 / 4, and one past the BigInt maximum
// becomes DOUBLE. The fraction in 12:30:15.5 is milliseconds. An overflow error quotes the
// subexpression that overflowed, not the whole text.
TEST(SqlParser, ArithmeticComputesFromLeftToRight) {
    TTdbNamedValueContext context;
    const TCase cases[] = {
        {u"1 + 2 * 3", "7 BigInt"},
        {u"10 - 4 + 3", "9 BigInt"},
        {u"10 - 4 - 3", "3 BigInt"},
        {u"12 / 4 * 3", "9 DOUBLE"},
        {u"12 / 4 / 3", "1 DOUBLE"},
        {u"100 DIV 10 DIV 5", "2 BigInt"},
        {u"17 MOD 10 MOD 4", "3 BigInt"},
        {u"17 % 5 * 2", "4 BigInt"},
        {u"2 * (3 + 4)", "14 BigInt"},
        {u"-2 * -3", "6 BigInt"},
        {u"+5 - -5", "10 BigInt"},
        {u"'a' || 'b' + 'c'", "abc VARCHAR(30)"},
        {u"10.5.2003 + 1 - 10.5.2003", "1 Integer"},
        {u"9223372036854775807", "9223372036854775807 BigInt"},
        {u"9223372036854775808", "9.22337203685478E18 DOUBLE"},
        {u"1.5e3", "1500 DOUBLE"},
        {u"0.25", "0.25 DOUBLE"},
        {u"12:30:15.5", "12:30:15.005 Time"},
        {u"'It''s'", "It's VARCHAR(10)"},
        {u"''", " VARCHAR(10)"},
        {u"'Őz'", "Őz VARWCHAR(10)"},
        {u"TRUE", "True Boolean"},
        {u"NULL", "NULL <null type>"},
        {u"1 / 0", "error 178: Division by zero"},
        {u"1 DIV 0", "error 178: Division by zero"},
        {u"1 MOD 0", "error 178: Division by zero"},
        {u"1e308 * 10", "error 43: The value is outside the allowed range: \"1e308 * 10\""},
        {u"1 + 1e308 * 10 - 1", "error 43: The value is outside the allowed range: \"1e308 * 10\""},
        {u"TRUE + TRUE", "error 44: Type mismatch: Boolean->Boolean"},
        {u"'a' - 'b'", "error 44: Type mismatch: VARCHAR(10)->VARCHAR(10)"},
        {u"1 2", "error 56: \"<end of statement>\" expected but \"2\" found"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(CalculateExpression(c.Text, context), c.Expected) << Utf16ToUtf8(c.Text);
}

// ',' is the local decimal separator, so the parser flag and the tpoLocalFormats option are both
// set. X holds 1.2. Written without a blank, "1,2" is the number 1.2 and matches. Followed by a
// blank, the comma stays a list separator, so IN (1, 2) lists 1 and 2 and does not match.
TEST(SqlParser, LocalDecimalSeparatorReadsInNumbersAndCommaBeforeABlankIsGivenBack) {
    TTdbNamedValueContext context;
    context.AddColumn(u"X", TTdbDataType::GetFloatType(true, 6));
    context.SetText(u"X", u"1.2");
    auto evaluate = [&](const std::u16string& text) {
        TSqlParser parser;
        parser.FStatementText = text;
        parser.FAllowLocalFormats = true;
        parser.FDecimalSeparator = u',';
        auto condition = parser.ParseCondition();
        condition->Prepare(context, tpoLocalFormats);
        return condition->Evaluate(context);
    };
    EXPECT_TRUE(evaluate(u"X IN (1,2)"));    // the single number 1.2
    EXPECT_FALSE(evaluate(u"X IN (1, 2)"));  // two numbers
    EXPECT_TRUE(evaluate(u"X = 1,2"));
    EXPECT_FALSE(evaluate(u"X IN (1, 2, 3)"));
}

// ParseError gives the code, line:column and message, or "none" when the text parses. Columns
// count from 1 and point at the offending token: "   " reports 1:4, past the blanks, and "A = 1
// AND\n  B == 2" reports the second '=' at 2:6. An unclosed quote is reported where it opens.
// Invalid bare date and time literals fail as timestamps with code 158, while DATE '...' and TIME
// '...' fail with their own codes at the string.
TEST(SqlParser, ErrorsCarryCodeRowColumnAndMessage) {
    const TCase cases[] = {
        {u"", "56 1:1 \"<identifier>\" expected but \"<end of statement>\" found"},
        {u"   ", "56 1:4 \"<identifier>\" expected but \"<end of statement>\" found"},
        {u"DEU >=", "56 1:7 \"<identifier>\" expected but \"<end of statement>\" found"},
        {u"DEU", "56 1:4 \"=\" expected but \"<end of statement>\" found"},
        {u"DEU = 'alma' And", "56 1:17 \"<identifier>\" expected but \"<end of statement>\" found"},
        {u"A = 1 AND\n  B == 2", "56 2:6 \"<identifier>\" expected but \"=\" found"},
        {u"A BETWEEN 1 OR 2", "56 1:13 \"AND\" expected but \"OR\" found"},
        {u"A IN 1", "56 1:6 \"(\" expected but \"1\" found"},
        {u"A IS 1", "56 1:6 \"NULL\" expected but \"1\" found"},
        // The condition and then the expression were tried; the latter reports.
        {u"(A = 1", "56 1:4 \")\" expected but \"=\" found"},
        {u"A = 'abc", "56 1:5 \"'\" expected but \"<end of statement>\" found"},
        {u"\"abc = 1", "56 1:1 \"\"\" expected but \"<end of statement>\" found"},
        {u"[abc = 1", "56 1:1 \"]\" expected but \"<end of statement>\" found"},
        {u"A = ?", "45 1:5 The character \"?\" is not allowed here"},
        {u"A = : x", "45 1:5 The character \":\" is not allowed here"},
        {u"A = #", "45 1:5 The character \"#\" is not allowed here"},
        {u"A = 12abc", "45 1:7 The character \"a\" is not allowed here"},
        {u"A = 1.2.3.4", "41 1:5 Expression not complete"},
        {u"A = 31.4.2010", "158 1:5 \"31.4.2010\" is not a valid timestamp"},
        {u"A = 25:00", "158 1:5 \"25:00\" is not a valid timestamp"},
        {u"A = 1.1.2000_25:00", "158 1:5 \"1.1.2000_25:00\" is not a valid timestamp"},
        {u"A = 1e999", "46 1:5 \"1e999\" is not a valid number"},
        {u"A = DATE '30.2.2000'", "137 1:10 \"30.2.2000\" is not a valid date"},
        {u"A = TIME '12:61'", "140 1:10 \"12:61\" is not a valid time"},
        {u"A = TIMESTAMP 'x'", "158 1:15 \"x\" is not a valid timestamp"},
        {u"A LIKE 'x' ESCAPE 'ab'", "25 1:19 Syntax error in expression \"ab\""},
        {u"A LIKE 'x' ESCAPE 1", "56 1:19 \"<string>\" expected but \"1\" found"},
        {u"ABS(1, 2) = 1", "56 1:6 \")\" expected but \",\" found"},
        {u"ROUND(1) = 1", "56 1:8 \",\" expected but \")\" found"},
        {u"ABS = 1", "56 1:5 \"(\" expected but \"=\" found"},
        {u"MakeDate(1, 2) = 1", "56 1:14 \",\" expected but \")\" found"},
        {u"CAST(A AS NOTYPE) = 1", "56 1:11 \"<data type>\" expected but \"NOTYPE\" found"},
        {u"EXTRACT(decade FROM A) = 1", "56 1:9 \"<identifier>\" expected but \"decade\" found"},
        {u"CASE END = 1", "56 1:6 \"<identifier>\" expected but \"END\" found"},
        {u"CASE 1 END = 1", "56 1:8 \"WHEN\" expected but \"END\" found"},
        {u"A = ANY (1)", "56 1:5 \"<identifier>\" expected but \"ANY\" found"},
        {u"EXISTS (SELECT 1)", "56 1:1 \"<identifier>\" expected but \"EXISTS\" found"},
    };
    for (const TCase& c : cases) EXPECT_EQ(ParseError(c.Text), c.Expected) << Utf16ToUtf8(c.Text);
}

// In ODBC mode each ? becomes a parameter named Param1, Param2 and so on, in the order they
// appear. A named parameter :x is then rejected with code 45 at character 5, where the ':' stands.
TEST(SqlParser, OdbcModeNumbersQuestionMarkParameters) {
    TSqlParser parser;
    parser.FIsOdbcCompatible = true;
    parser.FStatementText = u"A = ? AND B BETWEEN ? AND ?";
    EXPECT_EQ(parser.ParseCondition()->GetSqlText(),
              u"A = :Param1 AND B BETWEEN :Param2 AND :Param3");
    parser.FStatementText = u"A = :x";
    // FAIL is reached only if parsing succeeds. Any exception other than ESqlParser leaves the
    // test through the catch unhandled.
    try {
        parser.ParseCondition();
        FAIL();
    } catch (const ESqlParser& e) {
        EXPECT_EQ(e.Code(), 45);
        EXPECT_EQ(e.ErrorCharNo(), 5);
    }
}

// The error carries the line it occurred on. CR LF counts as one line break, the line text
// excludes it, and character 9 of "AND B = &" is the '&'.
TEST(SqlParser, ErrorNamesItsLineAndUnit) {
    TSqlParser parser;
    parser.FStatementText = u"A = 1\r\nAND B = &\nAND C = 3";
    try {
        parser.ParseCondition();
        FAIL();
    } catch (const ESqlParser& e) {
        EXPECT_EQ(e.ErrorUnitName(), u"SQL command");
        EXPECT_EQ(e.ErrorLine(), u"AND B = &");
        EXPECT_EQ(e.ErrorLineNo(), 2);
        EXPECT_EQ(e.ErrorCharNo(), 9);
    }
}

// Five thousand levels of each opening form are refused with code 60 and a message naming the
// nesting. A chain of 20001 comparisons joined by OR and AND is flat and must parse. So must 150
// parenthesis levels, each read first as a condition and then retried as an expression.
TEST(SqlParser, DeepNestingIsRefusedWithAClearError) {
    for (const std::u16string& open : {std::u16string(u"("), std::u16string(u"NOT ("),
                                       std::u16string(u"ABS("), std::u16string(u"CASE WHEN (")}) {
        std::u16string text;
        for (int i = 0; i < 5000; ++i) text += open;
        text += u"1";
        const std::string error = ParseError(text);
        EXPECT_EQ(error.substr(0, 3), "60 ") << error;
        EXPECT_NE(error.find("too many nested levels"), std::string::npos);
    }
    // Long flat chains are no nesting.
    std::u16string chain = u"A = 1";
    for (int i = 0; i < 20000; ++i) chain += u" OR A = 1 AND -B + 1 * 2 > 0";
    EXPECT_EQ(ParseError(chain), "none");
    // Nesting below the limit parses, also where every level is retried.
    std::u16string nested;
    for (int i = 0; i < 150; ++i) nested += u"(";
    nested += u"1";
    for (int i = 0; i < 150; ++i) nested += u")";
    EXPECT_EQ(ParseError(nested + u" = 1"), "none");
}

// Nothing is timed here. The text is valid, and the check is that all 45 levels, each holding a
// CASE condition inside parentheses, parse to "none".
TEST(SqlParser, RetriedParenthesesStayFast) {
    // Each level first reads as a condition and then as an expression; CASE
    // conditions inside make the retries multiply unless failures are kept.
    std::u16string text;
    for (int i = 0; i < 45; ++i) text += u"((CASE WHEN (";
    text += u"1";
    for (int i = 0; i < 45; ++i) text += u") = 1 THEN 1 END) + 1)";
    text += u" = 1";
    EXPECT_EQ(ParseError(text), "none");
}

}  // namespace
