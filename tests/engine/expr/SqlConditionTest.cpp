// Preparing and evaluating search conditions: three-valued logic and its
// short-circuits, NULL in every operator, comparisons by collation, LIKE,
// HAS, BETWEEN, IN, the joker rule of filters, and the preparation errors.
#include "SqlTestSupport.h"

#include "engine/core/dwUtils.h"
#include "engine/expr/TdbDataTypes.h"

#include <gtest/gtest.h>

namespace {

// One condition and the string EvaluateCondition is expected to return for it: TRUE, FALSE,
// UNKNOWN, or an engine error written as "error <code>: <message>".
struct TCase {
    const char16_t* Text;
    const char* Expected;
};

// Every test works on the one dictionary context. It is refilled before each test and emptied
// after it, so a test may change any value without affecting the next.
class SqlCondition : public ::testing::Test {
protected:
    void SetUp() override {
        auto& c = DictionaryContext();
        c.SetText(u"DEU", u"Haus");
        c.SetText(u"HUN", u"ház");
        c.SetText(u"I", u"5");
        c.SetText(u"F", u"2.5");
        c.SetText(u"D", u"10.05.2003");
        c.SetText(u"T", u"12:30");
        c.SetText(u"B", u"True");
        c.SetText(u"W", u"Őzike");
        c.SetText(u"HU", u"csiga");
    }
    // Sets each of the nine columns that SetUp fills to null. A value a test changed, such as DEU
    // set to "Abend", is then gone before the next SetUp fills it again.
    void TearDown() override {
        // The context is shared: nothing may stay null for the next test.
        for (const char16_t* name : {u"DEU", u"HUN", u"I", u"F", u"D", u"T", u"B", u"W", u"HU"})
            DictionaryContext().SetNull(name);
    }
    // Runs every case in [begin, end) and reports a mismatch together with the condition text in
    // UTF-8. The options go to the preparation, for example tpoUseJokers; 0 prepares with no
    // options.
    void Check(const TCase* begin, const TCase* end, TTdbPrepareOptions options = 0) {
        for (const TCase* c = begin; c != end; ++c)
            EXPECT_EQ(EvaluateCondition(c->Text, DictionaryContext(), options), c->Expected)
                << Utf16ToUtf8(c->Text);
    }
};

// Checks NOT, AND, OR and AND NOT for all nine pairs of truth values against Kleene's tables. In
// every table, index 0, 1 and 2 mean TRUE, FALSE and UNKNOWN.
TEST_F(SqlCondition, ThreeValuedTruthTables) {
    // T, F and U stand for a true, a false and an unknown predicate.
    const std::u16string atoms[3] = {u"1 = 1", u"1 = 2", u"I = 1"};
    const char* names[3] = {"TRUE", "FALSE", "UNKNOWN"};
    DictionaryContext().SetNull(u"I");
    // Each table reads as table[left][right]. andTable[0][2] is 2, so TRUE AND UNKNOWN gives
    // UNKNOWN; orTable[0][2] is 0, so TRUE OR UNKNOWN gives TRUE. FALSE decides an AND and TRUE
    // decides an OR.
    const int andTable[3][3] = {{0, 1, 2}, {1, 1, 1}, {2, 1, 2}};
    const int orTable[3][3] = {{0, 0, 0}, {0, 1, 2}, {0, 2, 2}};
    const int notTable[3] = {1, 0, 2};
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(EvaluateCondition(u"NOT (" + atoms[a] + u")", DictionaryContext()), names[notTable[a]]);
        for (int b = 0; b < 3; ++b) {
            EXPECT_EQ(EvaluateCondition(atoms[a] + u" AND " + atoms[b], DictionaryContext()),
                      names[andTable[a][b]]) << a << b;
            EXPECT_EQ(EvaluateCondition(atoms[a] + u" OR " + atoms[b], DictionaryContext()),
                      names[orTable[a][b]]) << a << b;
            // AND NOT is checked through the tables themselves. For a = TRUE and b = UNKNOWN it
            // expects andTable[0][notTable[2]], which is andTable[0][2], which is UNKNOWN.
            EXPECT_EQ(EvaluateCondition(u"(" + atoms[a] + u") AND NOT (" + atoms[b] + u")", DictionaryContext()),
                      names[andTable[a][notTable[b]]]);
        }
    }
}

// Evaluating 1 / 0 raises an error, so a case ending in TRUE or FALSE proves the division was
// skipped, and an error case proves it ran. With I = 5, "I = 5 OR ..." stops at TRUE and "I = 4
// AND ..." stops at FALSE, but "I = 4 OR ..." must evaluate its right side. IN stops at its first
// match, and CASE evaluates only the branch it chooses.
TEST_F(SqlCondition, ShortCircuitsSkipTheRest) {
    const TCase cases[] = {
        {u"I = 5 OR 1 / 0 > 1", "TRUE"},
        {u"I = 4 AND 1 / 0 > 1", "FALSE"},
        {u"I = 4 OR 1 / 0 > 1", "error 178: Division by zero"},
        {u"I BETWEEN 9 AND 1 / 0", "error 178: Division by zero"},
        // the upper bound comes first; a false upper comparison ends it
        {u"I BETWEEN 1 / 0 AND 1", "FALSE"},
        {u"I IN (5, 1 / 0)", "TRUE"},
        {u"CASE WHEN I = 5 THEN 1 ELSE 1 / 0 END = 1", "TRUE"},
    };
    Check(std::begin(cases), std::end(cases));
}

// F and HU are null here. Every comparison or arithmetic involving a null is UNKNOWN, while LIKE
// and HAS against a null give FALSE, so their NOT LIKE form gives TRUE. IS NULL and IS NOT NULL
// give TRUE or FALSE in each case, and "F NOT IS NULL" is read like IS NOT NULL.
TEST_F(SqlCondition, PredicatesWithValuesAndNulls) {
    DictionaryContext().SetNull(u"F");
    DictionaryContext().SetNull(u"HU");
    // The quoted '10.5.2003', '12:30:00' and 'Ja' are converted to the column types, so they match
    // D, T and B. Unquoted dates work as literals, and D + 1 is one day later. BETWEEN does not
    // swap inverted bounds, so 'b' to 'a' gives FALSE.
    const TCase cases[] = {
        {u"I = 5", "TRUE"}, {u"I != 5", "FALSE"}, {u"I <> 4", "TRUE"}, {u"I < 6", "TRUE"},
        {u"I <= 5", "TRUE"}, {u"I > 5", "FALSE"}, {u"I >= 6", "FALSE"},
        {u"5 = I", "TRUE"}, {u"I = 5.0", "TRUE"}, {u"I = 5.5", "FALSE"},
        {u"F = 1", "UNKNOWN"}, {u"F != 1", "UNKNOWN"}, {u"NOT (F = 1)", "UNKNOWN"},
        {u"F < 1", "UNKNOWN"}, {u"F >= 1", "UNKNOWN"},
        {u"F IS NULL", "TRUE"}, {u"F IS NOT NULL", "FALSE"}, {u"F NOT IS NULL", "FALSE"},
        {u"I IS NULL", "FALSE"}, {u"NULL IS NULL", "TRUE"},
        {u"I BETWEEN 1 AND 9", "TRUE"}, {u"I BETWEEN 5 AND 5", "TRUE"}, {u"I BETWEEN 6 AND 9", "FALSE"},
        {u"I NOT BETWEEN 6 AND 9", "TRUE"}, {u"DEU BETWEEN 'b' AND 'a'", "FALSE"},
        {u"F BETWEEN 1 AND 2", "UNKNOWN"}, {u"I BETWEEN NULL AND 9", "UNKNOWN"},
        {u"I BETWEEN 1 AND NULL", "UNKNOWN"}, {u"I BETWEEN NULL AND 1", "FALSE"},
        {u"I IN (1, 5)", "TRUE"}, {u"I IN (1, 2)", "FALSE"}, {u"I IN (1, NULL)", "UNKNOWN"},
        {u"I IN (NULL, 1)", "FALSE"}, {u"I NOT IN (1, 2)", "TRUE"}, {u"F IN (1, 2)", "UNKNOWN"},
        {u"I = NULL", "UNKNOWN"}, {u"NULL = I", "UNKNOWN"}, {u"NULL = NULL", "UNKNOWN"},
        {u"I + NULL = 1", "UNKNOWN"}, {u"-F = 1", "UNKNOWN"}, {u"ABS(F) = 1", "UNKNOWN"},
        {u"HU LIKE 'x%'", "FALSE"}, {u"HU NOT LIKE 'x%'", "TRUE"}, {u"DEU LIKE NULL", "FALSE"},
        {u"HU HAS 'a'", "FALSE"}, {u"DEU HAS NULL", "FALSE"},
        {u"HU = 'x' OR HU IS NULL", "TRUE"},
        {u"D = 10.5.2003 AND T = 12:30 AND D < 11.5.2003", "TRUE"},
        {u"D = '10.5.2003' AND T = '12:30:00' AND B = 'Ja' AND B = TRUE", "TRUE"},
        {u"D + 1 = 11.5.2003 AND D - 10.5.2003 = 0", "TRUE"},
        {u"B = 'vielleicht'", "error 44: Type mismatch: vielleicht->Boolean"},
    };
    Check(std::begin(cases), std::end(cases));
}

// The OR of an equality with both operands tested IS NULL acts as one null-safe equality. With F
// null and I = 5, plain three-valued logic gives UNKNOWN OR (TRUE AND FALSE), which is UNKNOWN,
// yet the result is FALSE. F against itself gives TRUE, although F = F alone is UNKNOWN.
TEST_F(SqlCondition, NullSafeEqualityFromTheOptimizer) {
    auto& c = DictionaryContext();
    c.SetNull(u"F");
    EXPECT_EQ(EvaluateCondition(u"F = I OR (F IS NULL AND I IS NULL)", c), "FALSE");
    EXPECT_EQ(EvaluateCondition(u"F = F OR (F IS NULL AND F IS NULL)", c), "TRUE");
    // NOT I <> 5 is the same equality in another form, and the null test may name the literal
    // side. With I = 5 the result is TRUE.
    EXPECT_EQ(EvaluateCondition(u"NOT I <> 5 OR (5 IS NULL AND I IS NULL)", c), "TRUE");
    // the plain form of the same with a null: unknown OR false
    EXPECT_EQ(EvaluateCondition(u"F = I OR (F IS NULL AND I IS NOT NULL AND 1 = 2)", c), "UNKNOWN");
}

// The left operand's column decides the collation, so under DEU's collation ß stays distinct from
// SS. Two literals compare equal regardless of case, yet HAS between them matches case and does
// not find the empty string. In HUN, LIKE keeps a and á apart but ignores case. _ stands for one
// character and % for any run, and after ESCAPE '!' the pattern '50!%' needs a literal %, so '500'
// fails.
TEST_F(SqlCondition, StringsCompareByTheLeftOperandsCollation) {
    auto& c = DictionaryContext();
    c.SetText(u"DEU", u"Straße");
    c.SetText(u"HUN", u"házak");
    c.SetText(u"HU", u"cukor");
    const TCase cases[] = {
        {u"DEU = 'STRASSE'", "FALSE"},      // ligatures count
        {u"DEU = 'straße'", "TRUE"},        // case does not
        {u"'abc' = 'ABC'", "TRUE"},
        {u"'abc' HAS 'B'", "FALSE"},
        {u"'abc' HAS 'b'", "TRUE"},
        {u"'abc' HAS ''", "FALSE"},
        {u"HUN LIKE 'ház%'", "TRUE"},
        {u"HUN LIKE 'haz%'", "FALSE"},
        {u"HUN LIKE 'HÁZ__'", "TRUE"},
        {u"HUN LIKE '%z_k'", "TRUE"},
        {u"HUN LIKE 'h_z%'", "TRUE"},
        {u"'50%' LIKE '50!%' ESCAPE '!'", "TRUE"},
        {u"'500' LIKE '50!%' ESCAPE '!'", "FALSE"},
        {u"HU < 'csak'", "TRUE"},            // Hungarian: cu before cs
        {u"HU > 'd'", "FALSE"},
        {u"W > 'O'", "TRUE"},
        {u"W = 'Őzike'", "TRUE"},
    };
    Check(std::begin(cases), std::end(cases));
}

// A collation named with _CI_AI makes both LIKE and = ignore case and accents, so 'haz%' and
// 'HAZAK' match "Házak". The O column shows the same for the collation named ZererAZ_AI, where
// 'hez%' still fails because e and a are different letters.
TEST_F(SqlCondition, LikeFollowsInsensitiveCollations) {
    // This is a private context with its own columns, so the dictionary columns and their
    // collations take no part.
    TTdbNamedValueContext context;
    context.AddColumn(u"S", TTdbDataType::GetStringType(kTypeString, true, 6, u"Hungarian_CI_AI", 40));
    context.AddColumn(u"O", TTdbDataType::GetStringType(kTypeString, true, 6, u"ZererAZ_AI", 40));
    context.SetText(u"S", u"Házak");
    context.SetText(u"O", u"házak");
    EXPECT_EQ(EvaluateCondition(u"S LIKE 'haz%'", context), "TRUE");
    EXPECT_EQ(EvaluateCondition(u"S LIKE 'HAZAK'", context), "TRUE");
    EXPECT_EQ(EvaluateCondition(u"S = 'hazak'", context), "TRUE");
    EXPECT_EQ(EvaluateCondition(u"O LIKE 'HAZ%'", context), "TRUE");
    EXPECT_EQ(EvaluateCondition(u"O LIKE 'hez%'", context), "FALSE");
}

TEST_F(SqlCondition, WideLiteralAgainstAnsiColumnFollowsTheColumnsOrder) {
    // The literal is taken into the column's own form and collation, so the
    // comparison answers as the column's index order does.
    auto& c = DictionaryContext();
    // HU compares under its column's collation. 'Őz' equals "őz" with case ignored, ő sorts after
    // o, and both sort before p.
    c.SetText(u"HU", u"őz");
    EXPECT_EQ(EvaluateCondition(u"HU = 'Őz'", c), "TRUE");
    EXPECT_EQ(EvaluateCondition(u"HU > 'oz'", c), "TRUE");
    EXPECT_EQ(EvaluateCondition(u"HU < 'pa'", c), "TRUE");
}

// K, an ANSI column, and WK, a wide one, both hold "abc". If a literal were cut to the column's
// length, K = 'abcdef' would be TRUE. Instead, "abc" is a proper prefix of 'abcdef', so it is
// unequal and sorts before it.
TEST_F(SqlCondition, LiteralLongerThanTheColumnIsNotCut) {
    TTdbNamedValueContext context;
    context.AddColumn(u"K", TTdbDataType::GetStringType(kTypeString, true, 6, u"", 3));
    context.AddColumn(u"WK", TTdbDataType::GetStringType(kTypeWideString, true, 6, u"", 3));
    context.SetText(u"K", u"abc");
    context.SetText(u"WK", u"abc");
    EXPECT_EQ(EvaluateCondition(u"K = 'abcdef'", context), "FALSE");
    EXPECT_EQ(EvaluateCondition(u"K < 'abcdef'", context), "TRUE");
    EXPECT_EQ(EvaluateCondition(u"WK = 'abcdef'", context), "FALSE");
    // IN compares each element in full, so 'abcd' does not match and 'abc' does.
    EXPECT_EQ(EvaluateCondition(u"K IN ('abcd', 'abc')", context), "TRUE");
}

// With tpoUseJokers, a literal holding '*' that is compared by = or <> acts as a pattern with '_'
// for one character, matched without regard to case, so 'ab*' matches "Abend". The literal 'a*d',
// with characters after the star, does not match "Abend". A literal without '*' compares plainly,
// and numbers are unaffected.
TEST_F(SqlCondition, JokerRuleOfFilters) {
    auto& c = DictionaryContext();
    c.SetText(u"DEU", u"Abend");
    const TCase withJokers[] = {
        {u"DEU = 'ab*'", "TRUE"},
        {u"DEU = 'a*d'", "FALSE"},
        {u"DEU = 'ab'", "FALSE"},
        {u"DEU = 'A_end*'", "TRUE"},
        {u"DEU <> 'ab*'", "TRUE"},
        {u"I = 5", "TRUE"},
    };
    Check(std::begin(withJokers), std::end(withJokers), tpoUseJokers);
    // When the value itself is "a*d", the literal 'a*d' still matches it with jokers on. Without
    // the option, 'a*' is a plain string and differs from "a*d".
    c.SetText(u"DEU", u"a*d");
    EXPECT_EQ(EvaluateCondition(u"DEU = 'a*d'", c, tpoUseJokers), "TRUE");
    EXPECT_EQ(EvaluateCondition(u"DEU = 'a*'", c), "FALSE");
}

// These errors are found while preparing and carry a code and a message. A literal compared with a
// column is first converted to the column's type: DEU = 1 then compares strings and is FALSE,
// while I = 'x' cannot convert and fails. An unquoted name containing '-', or a name with an
// unknown table prefix, is reported whole as one unknown identifier.
TEST_F(SqlCondition, PreparationErrors) {
    // Finds no column for any name and leaves every value untouched.
    struct TNoVariables : TTdbEvalContext {
        bool FindColumn(std::u16string_view, std::u16string_view, TTdbColumnBinding&) const override {
            return false;
        }
        void GetColumnValue(const TTdbColumnBinding&, TTdbDataValue&) const override {}
    } noVariables;
    const TCase cases[] = {
        {u"DEU-HUN = 'x'", "error 50: Unknown identifier \"DEU-HUN\""},
        {u"Other.DEU = 'x'", "error 50: Unknown identifier \"Other.DEU\""},
        // a literal compared with a column takes the column's type first
        {u"DEU = 1", "FALSE"},
        {u"DEU HAS 1", "FALSE"},
        {u"I LIKE 'x'", "error 46: \"x\" is not a valid number"},
        {u"D BETWEEN 1.5 AND 2.5", "error 137: \"2.5\" is not a valid date"},
        {u"I LIKE DEU", "error 44: Type mismatch: Integer-> String"},
        {u"DEU HAS I", "error 44: Type mismatch: Integer-> String"},
        {u"D BETWEEN 1.5 + 0 AND 2.5 + 0", "error 44: Type mismatch: DOUBLE->Date"},
        {u"I = 'x'", "error 46: \"x\" is not a valid number"},
        {u"I = 99999999999", "error 81: Value 99999999999 of type Integer exceeds the allowed range from -2147483648 to 2147483647"},
        {u"D = '31.4.2010'", "error 137: \"31.4.2010\" is not a valid date"},
        {u"T = '25:00'", "error 140: \"25:00\" is not a valid time"},
        {u"I BETWEEN 'a' AND 2", "error 46: \"a\" is not a valid number"},
        {u"1 IN ('a')", "error 44: Type mismatch: VARCHAR(10)->BigInt"},
        {u"CASE WHEN I = 1 THEN 'a' ELSE 1 END = 'a'", "error 44: Type mismatch: VARCHAR(10)->BigInt"},
        {u"COUNT(*) > 1", "error 42: Operator not allowed for operand: COUNT"},
        {u"CURRENTRECORDID(Deu_Hun) > 1", "error 88: Table \"Deu_Hun\" not found"},
        {u"CURRENTRECORDID('x') > 1", "error 25: Argument to CurrentRecordId must be a table name literal"},
        {u"ABS('x') > 1", "error 44: Type mismatch: VARCHAR(10)->FLOAT"},
        {u"Year(I) > 1", "error 44: Type mismatch: Integer->TimeStamp"},
        {u"I = :P", "error 161: The expression does not evaluate to a value"},
    };
    Check(std::begin(cases), std::end(cases));
    // In the dictionary context, ':P' prepares and fails only because it lacks a value (161
    // above). In noVariables the same parameter fails as an unknown identifier (50).
    EXPECT_EQ(EvaluateCondition(u"1 = :P", noVariables), "error 50: Unknown identifier \"P\"");
}

// Gives the variable Limit the integer value 4, so with I = 5 both I > 4 and I - 4 = 1 hold. The
// second use is written :limit in lower case and still finds Limit.
TEST_F(SqlCondition, ParametersReadTheirVariables) {
    auto& c = DictionaryContext();
    TTdbVariable& p = c.FVariables.FindOrAdd(u"Limit");
    p.DataType = TTdbDataType::GetDataType(kTypeInteger, true, 6);
    p.DataType->SetInteger(p.Value, 4);
    p.HasValue = true;
    EXPECT_EQ(EvaluateCondition(u"I > :Limit AND I - :limit = 1", c), "TRUE");
    // Clears the value again because the context, and the variable in it, are shared with later
    // tests. The variable itself stays in FVariables.
    p.HasValue = false;
}

TEST_F(SqlCondition, RelationSetNamesTheTablesRead) {
    TSqlParser parser;
    parser.FStatementText = u"1 = 1 OR I = 5";
    auto condition = parser.ParseCondition();
    condition->Prepare(DictionaryContext(), 0);
    // The same state object serves both evaluations.
    TTdbEvalState state{DictionaryContext(), {}};
    EXPECT_EQ(condition->Evaluate(state), tvTrue);
    EXPECT_TRUE(state.RltnIdxs.none());  // the column was never read
    parser.FStatementText = u"I = 5";
    condition = parser.ParseCondition();
    condition->Prepare(DictionaryContext(), 0);
    EXPECT_EQ(condition->Evaluate(state), tvTrue);
    EXPECT_TRUE(state.RltnIdxs.test(0));
}

}  // namespace
