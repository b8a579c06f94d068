// Conversion of values between types.
#include "DataTestSupport.h"

#include <gtest/gtest.h>

namespace {

// The source converted to target, as text, or "error <code>: <message>".
std::string Converted(const TTdbDataType* source, const TTdbDataValue& value, const TTdbDataType* target) {
    TTdbDataValue result;
    // Conversion failures become "error" text, and a NULL result is reported before formatting.
    const TEngineFailure failure = FailureOf([&] { TTdbDataType::Convert(value, source, result, target); });
    if (failure.Code != 0) return "error " + std::to_string(failure.Code) + ": " + failure.Message;
    if (target->IsNull(result)) return "NULL";
    return TextOf(target, result);
}

std::string Converted(const TTdbDataType* source, std::u16string_view text, const TTdbDataType* target) {
    return Converted(source, ValueOf(source, text), target);
}

TEST(DataConvert, NullBecomesNullOrTheDefault) {
    EXPECT_EQ(Converted(Type(kTypeInteger), u"", Type(kTypeFloat)), "NULL");
    // A NULL converted to a non-nullable target gives that type's default: 0 for Float, "" for the
    // string.
    EXPECT_EQ(Converted(Type(kTypeInteger), u"", Type(kTypeFloat, false)), "0");
    EXPECT_EQ(Converted(Varchar(5), NullValue(Varchar(5)), Varchar(5, u"", false)), "");
    EXPECT_EQ(Converted(TTdbDataType::GetNullType(6), NullValue(TTdbDataType::GetNullType(6)), Type(kTypeDate)), "NULL");
}

TEST(DataConvert, BetweenNumbers) {
    const TTdbDataType* real = Type(kTypeFloat);
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly. The text shows 15
    // significant digits.
    EXPECT_EQ(Converted(Type(kTypeBigInt), u"9007199254740993", real), "9.00719925474099E15");
    EXPECT_EQ(Converted(Type(kTypeInteger), u"-123", real), "-123");
    struct Case {
        const char* from;
        int16_t to;
        const char* result;
    };
    // Halves round away from zero (2.5 → 3, −2.5 → −3). For Boolean, 0.4 is False and 0.6 is True,
    // so the cut lies between them, not at zero. The error shows the rounded 40000.
    const Case cases[] = {
        {"2.5", kTypeInteger, "3"},
        {"-2.5", kTypeInteger, "-3"},
        {"2.4", kTypeInteger, "2"},
        {"0.4", kTypeBoolean, "False"},
        {"0.6", kTypeBoolean, "True"},
        {"5", kTypeBoolean, "True"},
        {"40000.4", kTypeSmallInt, "error 81: Value 40000 of type SmallInt exceeds the allowed range from -32768 to 32767"},
        {"1e20", kTypeBigInt,
         "error 81: Value 1E20 of type BigInt exceeds the allowed range from -9223372036854775808 to 9223372036854775807"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Converted(real, Utf8ToUtf16(c.from), Type(c.to)), c.result) << c.from;
    EXPECT_EQ(Converted(Type(kTypeInteger), u"300", Type(kTypeByte)),
              "error 81: Value 300 of type Byte exceeds the allowed range from 0 to 255");
    EXPECT_EQ(Converted(Type(kTypeByte), u"255", Type(kTypeSmallInt)), "255");
}

TEST(DataConvert, EnumerationsAndIntegers) {
    const TTdbEnumType* colours = TTdbDataType::GetEnumType(u"Colour", false, {{u"Red", 1}, {u"Blue", 4}}, true, 6);
    EXPECT_EQ(Converted(Type(kTypeInteger), u"4", colours), "Blue");
    // Only numbers listed in the enumeration convert. 3 is not listed, so it fails with error 43.
    EXPECT_EQ(Converted(Type(kTypeInteger), u"3", colours), "error 43: \"3\" is not a valid enumeration value for <enumeration>.");
    EXPECT_EQ(Converted(colours, u"Blue", Type(kTypeSmallInt)), "4");
}

TEST(DataConvert, ThroughText) {
    const TTdbDataType* text = Varchar(40);
    // Dates are written as dd.mm.yyyy. "1:05 PM" is read as 13:05 and then cut to the target's 5
    // characters.
    EXPECT_EQ(Converted(Type(kTypeDate), u"5.3.2014", text), "05.03.2014");
    EXPECT_EQ(Converted(Type(kTypeFloat), u"2.5", Varwchar(10)), "2.5");
    EXPECT_EQ(Converted(Type(kTypeBoolean), u"true", text), "True");
    EXPECT_EQ(Converted(Type(kTypeTime), u"1:05 PM", Varchar(5)), "13:05") << "cut at the length";
    EXPECT_EQ(Converted(text, u"2014-03-05", Type(kTypeDate)), "05.03.2014");
    // 31 April does not exist, so it fails instead of rolling over. "1,5" is not a number, and
    // ANSI and wide sources report that with different messages.
    EXPECT_EQ(Converted(text, u"31.4.2010", Type(kTypeDate)), "error 137: \"31.4.2010\" is not a valid date");
    EXPECT_EQ(Converted(text, u"1,5", Type(kTypeFloat)), "error 46: 1,5 is not a valid floating point number");
    EXPECT_EQ(Converted(Varwchar(10), u"1,5", Type(kTypeFloat)), "error 46: Invalid double: \"1,5\"");
    // The empty text becomes NULL, not zero. A Char takes exactly one character.
    EXPECT_EQ(Converted(text, u"", Type(kTypeInteger)), "NULL") << "the empty text is NULL";
    EXPECT_EQ(Converted(text, u"ab", Type(kTypeChar)), "error 43: String too long");
    EXPECT_EQ(Converted(Type(kTypeChar), u"ő", text), "ő");
}

TEST(DataConvert, BetweenStringKinds) {
    // Hungarian letters survive the round trip through the Hungarian code page. Each Cyrillic
    // letter the target cannot hold becomes one '?'.
    EXPECT_EQ(Converted(Varwchar(20), u"Tűzoltó", Varchar(20, u"Hungarian")), "Tűzoltó");
    EXPECT_EQ(Converted(Varchar(20, u"Hungarian"), u"Tűzoltó", Varwchar(4)), "Tűzo");
    EXPECT_EQ(Converted(Varchar(20, u"Russian"), u"Дом", Varchar(20, u"Hungarian")), "???")
        << "a character the target's code page cannot hold";
    // Conversion into a shorter string cuts the text to the target's length.
    EXPECT_EQ(Converted(Type(kTypeMemo), u"Leírás", Varchar(3)), "Leí");
}

TEST(DataConvert, DatesAndTimes) {
    // Date to TimeStamp adds midnight. TimeStamp to Date or Time keeps only that part.
    EXPECT_EQ(Converted(Type(kTypeDate), u"5.3.2014", Type(kTypeTimeStamp)), "05.03.2014_00:00:00.000");
    EXPECT_EQ(Converted(Type(kTypeTimeStamp), u"5.3.2014_13:30", Type(kTypeDate)), "05.03.2014");
    EXPECT_EQ(Converted(Type(kTypeTimeStamp), u"5.3.2014_13:30", Type(kTypeTime)), "13:30:00.000");
    // Date to Integer fails even though Date+Integer has a result type.
    EXPECT_EQ(Converted(Type(kTypeDate), u"5.3.2014", Type(kTypeInteger)), "error 44: Type mismatch: Date to Integer");
    EXPECT_EQ(Converted(Type(kTypeGuid), u"{00112233-4455-6677-8899-AABBCCDDEEFF}", Type(kTypeGuid, false, 5)),
              "{00112233-4455-6677-8899-AABBCCDDEEFF}");
}

TEST(DataConvert, InPlaceAndFailureLeavesTheTarget) {
    const TTdbDataType* text = Varchar(10);
    TTdbDataValue value = ValueOf(text, u"42");
    // Source and target can be the same object.
    TTdbDataType::Convert(value, text, value, Type(kTypeSmallInt));
    EXPECT_EQ(Type(kTypeSmallInt)->GetInteger(value), 42);

    TTdbDataValue target = IntegerValue(Type(kTypeInteger), 7);
    // A failed conversion leaves the old target value 7 untouched.
    EXPECT_NE(FailureOf([&] { TTdbDataType::Convert(ValueOf(text, u"x"), text, target, Type(kTypeInteger)); }).Code, 0);
    EXPECT_EQ(Type(kTypeInteger)->GetInteger(target), 7);
}

TEST(DataConvert, WhichConversionsAreAllowed) {
    const TTdbDataType* colours = TTdbDataType::GetEnumType(u"Colour", false, {{u"Red", 1}}, true, 6);
    struct Case {
        const TTdbDataType* from;
        const TTdbDataType* to;
        bool implicitly;
        bool explicitly;
    };
    // Widening and text-to-value conversions are implicit. Narrowing ones (Float→Integer,
    // TimeStamp→Date, Date→Varchar) need an explicit conversion, and Date→Integer and Blob↔Varchar
    // are never allowed.
    const Case cases[] = {
        {Type(kTypeByte), Type(kTypeBigInt), true, true},       {Type(kTypeInteger), Type(kTypeFloat), true, true},
        {Type(kTypeFloat), Type(kTypeInteger), false, true},    {Type(kTypeInteger), colours, true, true},
        {colours, Type(kTypeInteger), true, true},              {Type(kTypeDate), Type(kTypeTimeStamp), true, true},
        {Type(kTypeTimeStamp), Type(kTypeDate), false, true},   {Type(kTypeTimeStamp), Type(kTypeTime), false, true},
        {Varchar(5), Type(kTypeDate), true, true},              {Type(kTypeDate), Varchar(5), false, true},
        {Varchar(5), Varwchar(5), true, true},                  {Type(kTypeChar), Varchar(5), true, true},
        {TTdbDataType::GetNullType(6), Type(kTypeGuid), true, true}, {Type(kTypeDate), Type(kTypeInteger), false, false},
        {Type(kTypeBlob), Varchar(5), false, false},            {Varchar(5), Type(kTypeBlob), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.from->SqlName() + u" to " + c.to->SqlName()));
        EXPECT_EQ(TTdbDataType::CanConvert(c.from, c.to, false), c.implicitly);
        EXPECT_EQ(TTdbDataType::CanConvert(c.from, c.to, true), c.explicitly);
    }
}

} // namespace
