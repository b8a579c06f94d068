// The standard and data functions: a typical and an edge argument each, a
// NULL argument making the result NULL, and the failures.
#include "SqlTestSupport.h"

#include "engine/core/dwUtils.h"

#include <gtest/gtest.h>

namespace {

// One expression and the string CalculateExpression returns for it: the value, a blank and its
// type name (NULL for a null value), or "error <code>: <message>".
struct TCase {
    const char16_t* Text;
    const char* Expected;
};

// Each function gets a typical argument and an edge argument. ROUND rounds a half to the even
// neighbour (2.5 to 2, 3.5 to 4), takes negative places to the left of the point (1250 to 1200)
// and rejects 21 places. Some out-of-range or undefined results are NULL rather than errors:
// CEILING(3e9), LOG(0) and SQRT(-1).
TEST(SqlFunctions, StandardFunctions) {
    // An empty context is enough, because every argument here is a literal.
    TTdbNamedValueContext context;
    // SUBSTRING with FROM 0 or past the end gives an empty string, and a negative FOR takes the
    // rest. EXCHANGE replaces from left to right without overlap, so 'aaa' with 'aa' gives 'ba',
    // and it matches case exactly. FILLSTR repeats the fill up to the length and never shortens
    // the text. NTIMES stops at 253 characters, so 1000 copies of 'abc' still give 253. A CAST
    // that cannot convert yields NULL.
    const TCase cases[] = {
        {u"ABS(-2.5)", "2.5 DOUBLE"}, {u"ABS(3)", "3 DOUBLE"},
        {u"CEILING(1.2)", "2 DOUBLE"}, {u"FLOOR(-1.2)", "-2 DOUBLE"},
        {u"CEILING(3e9)", "NULL DOUBLE"}, {u"FLOOR(-2147483648)", "-2147483648 DOUBLE"},
        {u"INT(-2.7)", "-2 DOUBLE"}, {u"INT(1e19)", "error 81: Value 1E19 of type BIGINT exceeds the allowed range from -9223372036854775808 to 9223372036854775807"},
        {u"FRAC(-2.75)", "-0.75 DOUBLE"}, {u"EXP(0)", "1 DOUBLE"},
        {u"LOG(1)", "0 DOUBLE"}, {u"LOG(0)", "NULL DOUBLE"}, {u"SQRT(16)", "4 DOUBLE"}, {u"SQRT(-1)", "NULL DOUBLE"},
        {u"ROUND(2.5, 0)", "2 DOUBLE"}, {u"ROUND(3.5, 0)", "4 DOUBLE"}, {u"ROUND(1234.5678, 2)", "1234.57 DOUBLE"},
        {u"ROUND(1250, -2)", "1200 DOUBLE"}, {u"ROUND(1, 21)", "error 43: The value is outside the allowed range: \"21\""},
        {u"RANDOM(1)", "0 BigInt"}, {u"RANDOM(0)", "0 BigInt"},
        {u"REALVAL('1.5')", "1.5 DOUBLE"}, {u"REALVAL('1,5')", "error 46: Invalid double: \"1,5\""},
        {u"CHR(65)", "A VARWCHAR(1)"}, {u"CHR(337)", "ő VARWCHAR(1)"}, {u"CHR(-1)", "error 43: The value is outside the allowed range: \"-1\""},
        {u"CHAR_LENGTH('abc') + LEN('') + LENGTH('Őz')", "5 BigInt"},
        {u"UPPER('abcä')", "ABCÄ VARCHAR(10)"}, {u"LOWER('ABC')", "abc VARCHAR(10)"},
        {u"SUBSTRING('abcdef' FROM 2 FOR 3)", "bcd VARCHAR(10)"}, {u"SUBSTRING('abcdef' FROM 4)", "def VARCHAR(10)"},
        {u"SUBSTRING('abc' FROM 0)", " VARCHAR(10)"}, {u"SUBSTRING('abc' FROM 4)", " VARCHAR(10)"},
        {u"SUBSTRING('abcdef' FROM 2 FOR -1)", "bcdef VARCHAR(10)"}, {u"SUBSTRING('abc' FROM 2 FOR 9)", "bc VARCHAR(10)"},
        {u"TRIM('  a b  ') || '|'", "a b| VARCHAR(20)"}, {u"TRIM(LEADING 'x' FROM 'xxaxx')", "axx VARCHAR(10)"},
        {u"TRIM(TRAILING FROM '  a  ') || '|'", "  a| VARCHAR(20)"}, {u"TRIM(BOTH 'xy' FROM 'xxaxx')", "a VARCHAR(10)"},
        {u"TRIM(BOTH 'x' FROM 'xxx')", " VARCHAR(10)"},
        {u"LTRIM('00120', '0')", "120 VARCHAR(10)"}, {u"LTRIM('  a')", "a VARCHAR(10)"}, {u"RTRIM('a  ') || '|'", "a| VARCHAR(20)"},
        {u"EXCHANGE('abcabc', 'bc', 'X')", "aXaX VARCHAR(10)"}, {u"EXCHANGE('aaa', 'aa', 'b')", "ba VARCHAR(10)"},
        {u"EXCHANGE('abc', '', 'X')", "abc VARCHAR(10)"}, {u"EXCHANGE('abc', 'B', 'X')", "abc VARCHAR(10)"},
        {u"FILLSTR('ab', 'xy', 5)", "abxyx VARCHAR(10)"}, {u"FILLSTR('abc', 'x', 2)", "abc VARCHAR(10)"},
        {u"FILLSTR('ab', '', 5)", "ab VARCHAR(10)"},
        {u"NTIMES('ab', 3)", "ababab VARCHAR(253)"}, {u"NTIMES('ab', 0)", " VARCHAR(253)"},
        {u"CHAR_LENGTH(NTIMES('abc', 1000))", "253 Integer"},
        {u"DIGITSTR(305)", "three*zero*five VARCHAR(253)"}, {u"DIGITSTR(-7.9)", "seven VARCHAR(253)"},
        {u"STR(1234567.891, 15, 2, ',', '*')", "***1,234,567.89 VARCHAR(40)"},
        {u"STR(1234.5, 0, 1, '.', ' ', ',')", "1.234,5 VARCHAR(40)"},
        {u"STR(-1000)", "-1000 VARCHAR(40)"}, {u"STR(2.5, 5.4, 1.6, '', '_')", "_2.50 VARCHAR(40)"}, {u"STR(-100000, 0, 0, ' ')", "-100 000 VARCHAR(40)"},
        {u"EXTRACT(year FROM DATE '10.5.2003')", "2003 Integer"},
        {u"EXTRACT(MONTH FROM 10.5.2003_12:30)", "5 Integer"},
        {u"EXTRACT(weekday FROM 11.5.2003)", "7 Integer"},
        {u"EXTRACT(weekdayname FROM 12.5.2003)", "Monday VARWCHAR(20)"},
        {u"EXTRACT(week FROM 1.1.2021)", "53 Integer"}, {u"EXTRACT(week FROM 4.1.2021)", "1 Integer"},
        {u"EXTRACT(millisecond FROM 12:30:15.5)", "5 Integer"}, {u"EXTRACT(hour FROM 12:30)", "12 Integer"},
        {u"EXTRACT(day FROM 12:30)", "error 44: Type mismatch: Time->DATE"},
        {u"CAST('12' AS INTEGER) + 1", "13 BigInt"}, {u"CAST('zz' AS INTEGER)", "NULL Integer"},
        {u"CAST(1.5 AS VARCHAR(5))", "1.5 VARCHAR(5)"}, {u"CAST('1.1.2000' AS DATE)", "01.01.2000 Date"},
        {u"CAST(300 AS SMALLINT)", "300 SmallInt"}, {u"CAST(70000 AS SMALLINT)", "NULL SmallInt"},
        {u"TODAY = CURRENT_DATE", "error 56: \"<end of statement>\" expected but \"=\" found"},
        {u"ABS(NULL)", "NULL DOUBLE"}, {u"SUBSTRING(NULL FROM 1)", "NULL VARWCHAR(255)"},
        {u"UPPER(NULL)", "NULL VARWCHAR(255)"}, {u"ROUND(1.5, NULL)", "NULL DOUBLE"},
    };
    // Each case reports its own text on failure. EXTRACT counts 1.1.2021 into week 53 and 4.1.2021
    // into week 1, and weekday 7 is the Sunday before Monday 12.5.2003. In 12:30:15.5 the digits
    // after the point are read as milliseconds, giving 5. An expression ends before '=', so TODAY
    // = CURRENT_DATE fails to parse here.
    for (const TCase& c : cases)
        EXPECT_EQ(CalculateExpression(c.Text, context), c.Expected) << Utf16ToUtf8(c.Text);
    // Without a fill argument STR fills with the character 0.
    EXPECT_EQ(CalculateExpression(u"STR(3.14159, 8, 2)", context), std::string("\0\0\0\0" "3.14 VARCHAR(40)", 20));
}

// These values change from run to run, so they are checked only against each other, against fixed
// past bounds, and for not being null.
TEST(SqlFunctions, CurrentDateAndTimeAreNotNull) {
    TTdbNamedValueContext context;
    EXPECT_EQ(EvaluateCondition(u"TODAY = CURRENT_DATE AND CURRENT_TIMESTAMP > 1.1.2020 AND NOW >= 0:00", context), "TRUE");
    EXPECT_EQ(EvaluateCondition(u"CURRENT_TIME IS NULL OR TODAY IS NULL", context), "FALSE");
}

// Pos and Scan give 1-based positions, or 0 when nothing is found, and they match case. Scan('aa',
// 'aaaa') gives 3, the last of the three places where 'aa' starts. The sums check three parts at
// once: 2003 + 5 + 10 = 2018 and 12 + 34 + 56 = 102.
TEST(SqlFunctions, DataFunctions) {
    TTdbNamedValueContext context;
    // MakeDate(1900, 2, 29) fails because 1900 is not a leap year while 2000 is. MakeTime's fourth
    // argument is milliseconds, so 5 gives .005. A Guid cannot be joined to a string.
    const TCase cases[] = {
        {u"Sin(0) + Cos(0) + ArcTan(0)", "1 DOUBLE"},
        {u"Ascii('A')", "65 Integer"}, {u"Ascii('')", "NULL Integer"},
        {u"Pos('b', 'abc')", "2 Integer"}, {u"Pos('B', 'abc')", "0 Integer"},
        {u"Scan('aa', 'aaaa')", "3 Integer"}, {u"Scan('x', 'abc')", "0 Integer"},
        {u"LeftStr('abc', 2)", "ab VARWCHAR(255)"}, {u"LeftStr('abc', 9)", "abc VARWCHAR(255)"},
        {u"RightStr('abc', 2)", "bc VARWCHAR(255)"}, {u"RightStr('abc', -1)", " VARWCHAR(255)"},
        {u"HexStr(255, 4)", "00FF VARWCHAR(255)"}, {u"HexStr(0)", "0 VARWCHAR(255)"},
        {u"Year(10.5.2003) + Month(10.5.2003) + Day(10.5.2003)", "2018 BigInt"},
        {u"Week(1.1.2021)", "53 Byte"}, {u"WeekDayNo(11.5.2003)", "7 Byte"},
        {u"DayOfWeek(12.5.2003)", "Monday VARCHAR(255)"},
        {u"Hour(12:34:56.789) + Minute(12:34) + Second(12:34:56)", "102 Integer"},
        {u"Millisecond(1.1.2000_12:00:00.250)", "250 SmallInt"},
        {u"CombineDateTime(10.5.2003, 12:30)", "10.05.2003_12:30:00.000 TimeStamp"},
        {u"MakeTime(12, 30)", "12:30:00.000 Time"}, {u"MakeTime(12, 30, 15, 5)", "12:30:15.005 Time"},
        {u"MakeTime(25, 0)", "error 140: \"25:0:0.0\" is not a valid time"},
        {u"MakeDate(2000, 2, 29)", "29.02.2000 Date"}, {u"MakeDate(1900, 2, 29)", "error 137: \"1900-2-29\" is not a valid date"},
        {u"MakeDateTime(2000, 1, 2, 3, 4)", "02.01.2000_03:04:00.000 TimeStamp"},
        {u"TimeStr(9:05:03.007)", "9:05:03 VARCHAR(255)"}, {u"TimeStr(9:05:03.007, 1)", "9:05 VARCHAR(255)"},
        {u"TimeStr(9:05:03.007, 9)", "9:05:03.007 VARCHAR(255)"},
        {u"DateStr(5.4.2003)", "2003-04-05 VARCHAR(255)"},
        {u"DateTimeStr(5.4.2003_9:05, 2)", "2003-04-05 9:05 VARCHAR(255)"},
        {u"CHAR_LENGTH(NewGuid || '')", "error 44: Type mismatch: Guid->VARCHAR(10)"},
        {u"Pos(NULL, 'abc')", "NULL Integer"},
    };
    for (const TCase& c : cases) EXPECT_EQ(CalculateExpression(c.Text, context), c.Expected) << Utf16ToUtf8(c.Text);
    // Each NewGuid call yields a new value, so two calls differ.
    EXPECT_EQ(EvaluateCondition(u"NewGuid <> NewGuid AND NewGuid IS NOT NULL", context), "TRUE");
}

}  // namespace
