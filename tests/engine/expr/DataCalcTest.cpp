// Result types of operators and the arithmetic on values.
#include "DataTestSupport.h"

#include <gtest/gtest.h>

namespace {

// The result of text1 op text2 as text, or "error <code>: <message>".
std::string Calc(const TTdbDataType* type1, std::u16string_view text1, TTdbDataBinaryOperator op,
                 const TTdbDataType* type2, std::u16string_view text2) {
    // A missing result type returns early, so the type tables can be checked without calculating
    // anything.
    const TTdbDataType* resultType = TTdbDataType::GetResultDataType(op, type1, type2);
    if (resultType == nullptr) return "no result type";
    TTdbDataValue result;
    // The operands are parsed from text with their own types. A failure Code of 0 is read as
    // success, and any other code becomes the "error" text the tests compare.
    const TEngineFailure failure = FailureOf([&] {
        TTdbDataType::Calculate(op, ValueOf(type1, text1), type1, ValueOf(type2, text2), type2, result, resultType);
    });
    if (failure.Code != 0) return "error " + std::to_string(failure.Code) + ": " + failure.Message;
    // The null check comes before TextOf so that a NULL result can be told apart from an empty
    // string (see the empty-string case below).
    if (resultType->IsNull(result)) return "NULL";
    return TextOf(resultType, result);
}

// The result type's SqlName is put in front, so one string checks both the type and the value,
// e.g. "SmallInt -5". There is no null check, so a NULL result prints as the type name and
// whatever TextOf gives, as in "Integer ".
std::string Calc(TTdbDataUnaryOperator op, const TTdbDataType* type, std::u16string_view text) {
    const TTdbDataType* resultType = TTdbDataType::GetResultDataType(op, type);
    if (resultType == nullptr) return "no result type";
    TTdbDataValue result;
    const TEngineFailure failure =
        FailureOf([&] { TTdbDataType::Calculate(op, ValueOf(type, text), type, result, resultType); });
    if (failure.Code != 0) return "error " + std::to_string(failure.Code) + ": " + failure.Message;
    return Utf16ToUtf8(resultType->SqlName()) + " " + TextOf(resultType, result);
}

TEST(DataCalc, ResultTypesAndIntegerPromotion) {
    struct Case {
        int16_t code1;
        TTdbDataBinaryOperator op;
        int16_t code2;
        int16_t result; // kTypeObsolete14: none
    };
    // GetResultDataType returning null is mapped to this code, so "no result" is compared like any
    // other type code.
    constexpr int16_t kNone = kTypeObsolete14;
    // Integer sums and products widen by one size so they cannot wrap: Byte+Byte→SmallInt,
    // SmallInt+SmallInt→Integer, Integer*SmallInt→BigInt. Divide gives Float, while Div and Mod
    // stay integer. Date+Integer gives Date, Date−Float gives TimeStamp, and Date−Date gives
    // Integer.
    const Case cases[] = {
        {kTypeSmallInt, dboPlus, kTypeSmallInt, kTypeInteger}, {kTypeByte, dboPlus, kTypeByte, kTypeSmallInt},
        {kTypeBoolean, dboPlus, kTypeBoolean, kNone},           {kTypeBoolean, dboMinus, kTypeByte, kTypeSmallInt},
        {kTypeInteger, dboPlus, kTypeInteger, kTypeBigInt},     {kTypeRecordId, dboMinus, kTypeByte, kTypeBigInt},
        {kTypeSmallInt, dboMinus, kTypeLink, kTypeBigInt},      {kTypeBigInt, dboPlus, kTypeByte, kTypeBigInt},
        {kTypeByte, dboMultiply, kTypeByte, kTypeInteger},      {kTypeSmallInt, dboMultiply, kTypeByte, kTypeInteger},
        {kTypeInteger, dboMultiply, kTypeSmallInt, kTypeBigInt}, {kTypeBoolean, dboMultiply, kTypeBoolean, kNone},
        {kTypeByte, dboDivide, kTypeByte, kTypeFloat},          {kTypeInteger, dboDiv, kTypeInteger, kTypeInteger},
        {kTypeRecordId, dboMod, kTypeByte, kTypeInteger},       {kTypeLink, dboAnd, kTypeLink, kTypeInteger},
        {kTypeByte, dboAnd, kTypeByte, kTypeByte},              {kTypeBoolean, dboOr, kTypeBoolean, kTypeBoolean},
        {kTypeSmallInt, dboDiv, kTypeByte, kTypeSmallInt},      {kTypeBigInt, dboOr, kTypeInteger, kTypeBigInt},
        {kTypeInteger, dboPlus, kTypeFloat, kTypeFloat},        {kTypeFloat, dboMultiply, kTypeByte, kTypeFloat},
        {kTypeFloat, dboDiv, kTypeFloat, kNone},                {kTypeInteger, dboMod, kTypeFloat, kNone},
        {kTypeDate, dboPlus, kTypeInteger, kTypeDate},          {kTypeInteger, dboPlus, kTypeDate, kTypeDate},
        {kTypeInteger, dboMinus, kTypeDate, kNone},             {kTypeDate, dboMinus, kTypeFloat, kTypeTimeStamp},
        {kTypeTimeStamp, dboPlus, kTypeInteger, kTypeTimeStamp}, {kTypeDate, dboMinus, kTypeDate, kTypeInteger},
        {kTypeDate, dboMinus, kTypeTimeStamp, kTypeFloat},      {kTypeDate, dboPlus, kTypeDate, kNone},
        {kTypeTime, dboPlus, kTypeInteger, kTypeTime},          {kTypeFloat, dboPlus, kTypeTime, kTypeTime},
        {kTypeTime, dboMinus, kTypeTime, kTypeFloat},           {kTypeTime, dboMultiply, kTypeInteger, kNone},
        {kTypeGuid, dboPlus, kTypeGuid, kNone},                 {kTypeMemo, dboMinus, kTypeMemo, kNone},
    };
    for (const Case& c : cases) {
        const TTdbDataType* result = TTdbDataType::GetResultDataType(c.op, Type(c.code1), Type(c.code2));
        const int16_t code = result ? result->ColumnType() : kNone;
        EXPECT_EQ(code, c.result) << c.code1 << " op " << c.op << " " << c.code2;
    }
    // Nullable when either operand is.
    EXPECT_EQ(TTdbDataType::GetResultDataType(dboPlus, Type(kTypeSmallInt, false), Type(kTypeSmallInt, false)),
              Type(kTypeInteger, false));
    // Pointers are compared, so the test expects equal arguments to give one shared type object,
    // nullable here because the right operand is.
    EXPECT_EQ(TTdbDataType::GetResultDataType(dboPlus, Type(kTypeSmallInt, false), Type(kTypeSmallInt, true)),
              Type(kTypeInteger, true));
}

TEST(DataCalc, NumbersAreComputedWithoutSilentOverflow) {
    const TTdbDataType* byte = Type(kTypeByte);
    const TTdbDataType* small = Type(kTypeSmallInt);
    const TTdbDataType* integer = Type(kTypeInteger);
    const TTdbDataType* big = Type(kTypeBigInt);
    const TTdbDataType* real = Type(kTypeFloat);
    // 200+100 = 300 fits because Byte+Byte yields SmallInt. Likewise 32767+1 fits in Integer, and
    // (−32768)² = 1073741824 stays under Integer's 2147483647.
    EXPECT_EQ(Calc(byte, u"200", dboPlus, byte, u"100"), "300");
    EXPECT_EQ(Calc(byte, u"5", dboMinus, byte, u"10"), "-5");
    EXPECT_EQ(Calc(small, u"32767", dboPlus, small, u"1"), "32768");
    EXPECT_EQ(Calc(small, u"-32768", dboMultiply, small, u"-32768"), "1073741824");
    // BigInt has no wider integer, so its overflow raises error 81 rather than wrapping.
    EXPECT_EQ(Calc(big, u"9223372036854775807", dboPlus, big, u"1"),
              "error 81: Value 9223372036854775808 of type BigInt exceeds the allowed range from "
              "-9223372036854775808 to 9223372036854775807");
    // Div on SmallInt keeps SmallInt, so −32768 div −1 = 32768 falls outside the range.
    EXPECT_EQ(Calc(small, u"-32768", dboDiv, small, u"-1"),
              "error 81: Value 32768 of type SmallInt exceeds the allowed range from -32768 to 32767");
    // Div truncates toward zero (−7 div 2 = −3, not −4). Mod takes the sign of the dividend, so
    // −3·2 + (−1) = −7.
    EXPECT_EQ(Calc(integer, u"7", dboDiv, integer, u"2"), "3");
    EXPECT_EQ(Calc(integer, u"-7", dboDiv, integer, u"2"), "-3");
    EXPECT_EQ(Calc(integer, u"-7", dboMod, integer, u"2"), "-1");
    // Bitwise: 1100 and 1010 = 1000 (8); 1100 or 0011 = 1111 (15).
    EXPECT_EQ(Calc(byte, u"12", dboAnd, byte, u"10"), "8");
    EXPECT_EQ(Calc(byte, u"12", dboOr, byte, u"3"), "15");
    EXPECT_EQ(Calc(integer, u"7", dboDivide, integer, u"2"), "3.5");
    // The binary error of 0.1+0.2 does not show in the text, which reads 0.3.
    EXPECT_EQ(Calc(real, u"0.1", dboPlus, real, u"0.2"), "0.3");
    EXPECT_EQ(Calc(integer, u"3", dboMultiply, real, u"1.5"), "4.5");
    // Divide, Div and Mod, on integers and on floats alike, raise error 178 for a zero divisor
    // instead of giving infinity.
    for (TTdbDataBinaryOperator op : {dboDivide, dboDiv, dboMod})
        EXPECT_EQ(Calc(integer, u"1", op, integer, u"0"), "error 178: Division by zero") << op;
    EXPECT_EQ(Calc(real, u"1", dboDivide, real, u"0"), "error 178: Division by zero");
    EXPECT_EQ(Calc(integer, u"", dboPlus, integer, u"1"), "NULL");
    // A NULL divisor gives NULL rather than a division error, so the NULL check wins over the zero
    // check.
    EXPECT_EQ(Calc(integer, u"1", dboDivide, integer, u""), "NULL");
}

TEST(DataCalc, DatesCountInDaysAndTimesInMinutes) {
    const TTdbDataType* date = Type(kTypeDate);
    const TTdbDataType* stamp = Type(kTypeTimeStamp);
    const TTdbDataType* time = Type(kTypeTime);
    // The tests below expect this type to print hours and minutes only, e.g. "12:01".
    const TTdbDataType* minutes = TTdbDataType::GetDateTimeType(kTypeTime, true, 6, 2, true);
    const TTdbDataType* integer = Type(kTypeInteger);
    const TTdbDataType* real = Type(kTypeFloat);
    // 2000 is a leap year, so 28.2 + 1 day gives 29.02 and 1.3 − 1 day gives 29.02 too.
    EXPECT_EQ(Calc(date, u"28.2.2000", dboPlus, integer, u"1"), "29.02.2000");
    EXPECT_EQ(Calc(date, u"1.3.2000", dboMinus, integer, u"1"), "29.02.2000");
    EXPECT_EQ(Calc(integer, u"5", dboPlus, date, u"31.12.1999"), "05.01.2000");
    // A fractional day turns the result into a TimeStamp: 1.5 days adds 1 day and 12 hours.
    EXPECT_EQ(Calc(date, u"1.1.2000", dboPlus, real, u"1.5"), "02.01.2000_12:00:00.000");
    EXPECT_EQ(Calc(stamp, u"1.1.2000_6:00", dboMinus, real, u"0.5"), "31.12.1999_18:00:00.000");
    EXPECT_EQ(Calc(stamp, u"1.1.2000_18:00", dboPlus, integer, u"2"), "03.01.2000_18:00:00.000");
    // 0.0000000116 day × 86400000 ms = 1.00224 ms, which rounds to one millisecond.
    EXPECT_EQ(Calc(stamp, u"1.1.2000", dboPlus, real, u"0.0000000116"), "01.01.2000_00:00:00.001");
    // The 366 days come from leap year 2000, and 2.1 12:00 minus 1.1 is 1.5 days.
    EXPECT_EQ(Calc(date, u"1.1.2001", dboMinus, date, u"1.1.2000"), "366");
    EXPECT_EQ(Calc(stamp, u"2.1.2000_12:00", dboMinus, date, u"1.1.2000"), "1.5");
    EXPECT_EQ(Calc(date, u"31.12.9999", dboPlus, integer, u"1"),
              "error 81: Value 01.01.10000 of type Date exceeds the allowed range from 01.01.0001 to 31.12.9999");
    EXPECT_EQ(Calc(date, u"1.1.0001", dboMinus, integer, u"1"),
              "error 81: Value 31.12.0000 of type Date exceeds the allowed range from 01.01.0001 to 31.12.9999");
    // A huge day count gives the range error instead of wrapping. Only the code is checked.
    EXPECT_EQ(Calc(date, u"1.1.2000", dboPlus, integer, u"2147483647").substr(0, 8), "error 81");

    // Time arithmetic counts in minutes and wraps at midnight: 23:30 + 90 = 25:00 → 01:00.
    // Likewise 2910 = 2·1440 + 30, so 0:30 − 2910 gives 00:00.
    EXPECT_EQ(Calc(time, u"23:30", dboPlus, integer, u"90"), "01:00:00.000");
    EXPECT_EQ(Calc(time, u"0:30", dboMinus, integer, u"60"), "23:30:00.000");
    EXPECT_EQ(Calc(time, u"0:30", dboMinus, integer, u"2910"), "00:00:00.000");
    // 0.5 minute = 30 s and 1.25 minutes = 75 s (12:01:15). On the minutes type, 12:01:30 prints
    // as 12:01.
    EXPECT_EQ(Calc(time, u"12:00", dboPlus, real, u"0.5"), "12:00:30.000");
    EXPECT_EQ(Calc(real, u"1.25", dboPlus, time, u"12:00"), "12:01:15.000");
    EXPECT_EQ(Calc(minutes, u"12:00", dboPlus, real, u"1.5"), "12:01");
    // 10:00 − 8:30:30 = 89 minutes 30 seconds = 89.5.
    EXPECT_EQ(Calc(time, u"10:00", dboMinus, time, u"8:30:30"), "89.5");
}

TEST(DataCalc, ConcatenatedStringsAddTheirLengths) {
    struct Case {
        const TTdbDataType* type1;
        const TTdbDataType* type2;
        const char* result;
    };
    // Lengths add up and Char counts as 1. The result keeps the collation of the collated operand
    // and becomes wide if either side is wide. Sums of 35000 and 20000 give the LONG types, and a
    // Memo operand does too.
    const Case cases[] = {
        {Varchar(30), Varchar(40), "VARCHAR(70)"},
        {Type(kTypeChar), Varchar(3), "VARCHAR(4)"},
        {Type(kTypeChar), Type(kTypeChar), "VARCHAR(2)"},
        {Varchar(5, u"Hungarian"), Varchar(5), "VARCHAR(10) COLLATE Hungarian"},
        {Varchar(10), Varwchar(10), "VARWCHAR(20)"},
        {Varchar(30000), Varchar(5000), "LONGVARCHAR"},
        {Varwchar(10000), Varwchar(10000), "LONGVARWCHAR"},
        {Type(kTypeMemo), Varchar(5), "LONGVARCHAR"},
    };
    for (const Case& c : cases) {
        const TTdbDataType* result = TTdbDataType::GetResultDataType(dboPlus, c.type1, c.type2);
        ASSERT_NE(result, nullptr) << c.result;
        EXPECT_EQ(Utf16ToUtf8(result->SqlName()), c.result);
    }
    EXPECT_EQ(Calc(Varchar(5), u"Alma", dboPlus, Varchar(5), u"fa"), "Almafa");
    // The wide result keeps the ő of the ANSI Char operand.
    EXPECT_EQ(Calc(Type(kTypeChar), u"ő", dboPlus, Varwchar(5), u"z"), "őz");
    EXPECT_EQ(Calc(Varchar(5), u"Alma", dboPlus, Varchar(5), u""), "Alma");
    // Calc checks IsNull before formatting, so "" here shows the result is an empty value, not
    // NULL.
    EXPECT_EQ(Calc(Varchar(5), u"", dboPlus, Varchar(5), u""), "") << "empty strings stay values";
}

TEST(DataCalc, UnaryOperators) {
    // Minus widens Byte→SmallInt and RecordId→Integer, but SmallInt stays SmallInt, so −(−32768)
    // overflows.
    EXPECT_EQ(Calc(duoMinus, Type(kTypeByte), u"5"), "SmallInt -5");
    EXPECT_EQ(Calc(duoMinus, Type(kTypeRecordId), u"5"), "Integer -5");
    EXPECT_EQ(Calc(duoMinus, Type(kTypeSmallInt), u"-32768"),
              "error 81: Value 32768 of type SmallInt exceeds the allowed range from -32768 to 32767");
    EXPECT_EQ(Calc(duoMinus, Type(kTypeBoolean), u"True"), "no result type");
    EXPECT_EQ(Calc(duoMinus, Type(kTypeFloat), u"2.5"), "DOUBLE -2.5");
    // Not is logical on Boolean and bitwise on integers: Byte 5 → 250 (255 − 5), Integer 0 → −1.
    // Float has none.
    EXPECT_EQ(Calc(duoNot, Type(kTypeBoolean), u"False"), "Boolean True");
    EXPECT_EQ(Calc(duoNot, Type(kTypeByte), u"5"), "Byte 250");
    EXPECT_EQ(Calc(duoNot, Type(kTypeInteger), u"0"), "Integer -1");
    EXPECT_EQ(Calc(duoNot, Type(kTypeFloat), u"1"), "no result type");
    // Inc adds one in the type's own unit: the Byte overflows, the Date moves one day (2001 is not
    // a leap year), and the Time moves one minute and wraps at midnight.
    EXPECT_EQ(Calc(duoInc, Type(kTypeByte), u"255"),
              "error 81: Value 256 of type Byte exceeds the allowed range from 0 to 255");
    EXPECT_EQ(Calc(duoInc, Type(kTypeDate), u"28.2.2001"), "Date 01.03.2001");
    EXPECT_EQ(Calc(duoInc, Type(kTypeTime), u"23:59"), "Time 00:00:00.000");
    // Case mapping changes accented letters too and keeps the operand's type.
    EXPECT_EQ(Calc(duoStringUpper, Varchar(10), u"äpfel"), "VARCHAR(10) ÄPFEL");
    EXPECT_EQ(Calc(duoStringLower, Varwchar(10), u"ÁRVÍZ"), "VARWCHAR(10) árvíz");
    EXPECT_EQ(Calc(duoStringUpper, Type(kTypeChar), u"a"), "CHAR(1) A");
    EXPECT_EQ(Calc(duoStringUpper, Type(kTypeInteger), u"1"), "no result type");
    // Not on a NULL Integer succeeds; the empty text after the type name is what TextOf gives for
    // it.
    EXPECT_EQ(Calc(duoNot, Type(kTypeInteger), u""), "Integer ");
}

} // namespace
