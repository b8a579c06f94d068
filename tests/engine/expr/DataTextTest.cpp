// Text forms of values in both directions, with the exact failure texts.
#include "DataTestSupport.h"
#include "engine/expr/TdbDateTime.h"

#include <gtest/gtest.h>

namespace {

// One text to read; shown is the form TextOf must give back, and an empty shown means
// ConvertFromString has to fail, so a text whose printed form is empty cannot be a passing row
// here.
struct TextCase {
    std::u16string text;
    std::string shown; // the text form read back; empty: the text is refused
};

using TMessageOf = std::function<std::string(const std::string& text)>;

// The failure message: the text in quotes followed by tail.
TMessageOf Quoted(const std::string& tail) {
    // tail is captured by copy, so the returned function outlives its argument; Quoted("") gives
    // the bare quoted text.
    return [tail](const std::string& text) { return "\"" + text + "\"" + tail; };
}

// Reads every case into type and checks the printed form or the failure.
void CheckTexts(const TTdbDataType* type, const std::vector<TextCase>& cases, int failureCode,
                const TMessageOf& messageOf) {
    // Each text gets a fresh value, and SCOPED_TRACE names the input in any failure reported
    // during that iteration.
    for (const TextCase& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.text));
        TTdbDataValue value;
        const TEngineFailure failure = FailureOf([&] { type->ConvertFromString(value, c.text); });
        // Refused rows must give exactly failureCode and messageOf's text, built from the UTF-8
        // form of the input.
        if (c.shown.empty()) {
            EXPECT_EQ(failure.Code, failureCode);
            EXPECT_EQ(failure.Message, messageOf(Utf16ToUtf8(c.text)));
        } else {
            // ASSERT_EQ returns from CheckTexts on the first text wrongly refused, so the rows
            // after it in that call go unchecked.
            ASSERT_EQ(failure.Code, 0) << failure.Message;
            EXPECT_EQ(TextOf(type, value), c.shown);
        }
    }
}

// Dates read as day.month.year, month/day/year or year-month-day and print as dd.mm.yyyy. A
// two-digit year of 00 to 29 lands in 2000 to 2029 and 30 in 1930, a one-digit 1 gives 2001, while
// 0029 stays year 29. Leap days follow the Gregorian rule: 29.2.2000 passes and 29.2.1900 fails.
// Bad day or month numbers, five- or three-digit years, stray text, a leading blank and mixed
// separators give code 137.
TEST(DateText, ThreeOrdersTwoDigitYearsAndTheCalendar) {
    CheckTexts(Type(kTypeDate),
               {
                   {u"5.3.2014", "05.03.2014"},  {u"3/5/2014", "05.03.2014"},
                   {u"2014-3-5", "05.03.2014"},  {u"05.03.2014", "05.03.2014"},
                   {u"1.1.29", "01.01.2029"},    {u"1.1.30", "01.01.1930"},
                   {u"1.1.00", "01.01.2000"},    {u"1.1.0029", "01.01.0029"},
                   {u"29.2.2000", "29.02.2000"}, {u"29.2.2004", "29.02.2004"},
                   {u"31.12.9999", "31.12.9999"}, {u"1.1.1", "01.01.2001"},
                   {u"31.4.2010", ""},           {u"29.2.1900", ""},
                   {u"29.2.2001", ""},           {u"30.2.2000", ""},
                   {u"31.6.2010", ""},           {u"31.9.2010", ""},
                   {u"31.11.2010", ""},          {u"32.1.2010", ""},
                   {u"0.1.2010", ""},            {u"1.13.2010", ""},
                   {u"1.1.10000", ""},           {u"1.1.000", ""},
                   {u"1.1.2010x", ""},           {u" 1.1.2010", ""},
                   {u"1.1", ""},                 {u"1..2010", ""},
                   {u"1.2/2010", ""},            {u"2010-02-30", ""},
                   {u"1.1.2010.5", ""},          {u"heute", ""},
               },
               137, Quoted(" is not a valid date"));
}

// Fraction digits count as written, not as a decimal part: .5 is 5 ms and .050 is 50 ms, and four
// digits fail. Hour 24 passes only with zeros after it, so 24:01 and 24:00:01 fail. AM and PM, in
// any case, need exactly one blank before them and an hour from 1 to 12, with 12 AM as 00 and 12
// PM as 12. Failures give code 140.
TEST(TimeText, MillisecondsCountAsWrittenAndTheTwelveHourForm) {
    CheckTexts(Type(kTypeTime),
               {
                   {u"12", "12:00:00.000"},           {u"12:30", "12:30:00.000"},
                   {u"12:30:15", "12:30:15.000"},     {u"12:30:15.5", "12:30:15.005"},
                   {u"12:30:15.500", "12:30:15.500"}, {u"12:30:15.050", "12:30:15.050"},
                   {u"0:0:0", "00:00:00.000"},        {u"23:59:59.999", "23:59:59.999"},
                   {u"24:00:00.000", "24:00:00.000"}, {u"24", "24:00:00.000"},
                   {u"12:00 AM", "00:00:00.000"},     {u"12:30 PM", "12:30:00.000"},
                   {u"1:05 pm", "13:05:00.000"},      {u"11:59:59.999 Pm", "23:59:59.999"},
                   {u"24:00:01", ""},                 {u"24:01", ""},
                   {u"25", ""},                       {u"12:60", ""},
                   {u"12:30:60", ""},                 {u"12:30:15.1000", ""},
                   {u"13:00 PM", ""},                 {u"0:30 AM", ""},
                   {u"12:30.5", ""},                  {u"12:", ""},
                   {u"12:30:15.", ""},                {u"12:30 XM", ""},
                   {u"12:30  PM", ""},                {u"12:30PM", ""},
                   {u"-1:00", ""},                    {u"noon", ""},
               },
               140, Quoted(" is not a valid time"));
}

// Precision sets how much of 12:30:15.005 prints: 1 the hour, 2 hours and minutes, 3 adds seconds,
// 4 and 6 add milliseconds. What is stored differs: precision 3 keeps milliseconds it does not
// print, while 1 and 2 keep the minutes only.
TEST(TimeText, PrintedByPrecision) {
    struct Case {
        int16_t precision;
        const char* shown;
    };
    const Case cases[] = {{1, "12"}, {2, "12:30"}, {3, "12:30:15"}, {4, "12:30:15.005"}, {6, "12:30:15.005"}};
    for (const Case& c : cases) {
        const TTdbDataType* type = TTdbDataType::GetDateTimeType(kTypeTime, true, 6, c.precision, true);
        const char* expected = c.precision <= 2 ? "12:30:00.000" : "12:30:15.005";
        TTdbDataValue value = ValueOf(type, u"12:30:15.005");
        EXPECT_EQ(TextOf(type, value), c.shown) << c.precision;
        // A time of precision up to 2 keeps minutes only.
        EXPECT_EQ(Utf16ToUtf8(TimeText(static_cast<int32_t>(type->GetTime(value) / kTdbTimeUnitsPerMs), 4)), expected);
    }
}

// A time stamp is a date and a time joined by one underscore or blank, and prints with an
// underscore. A date alone means 00:00:00.000 and a time alone the date 01.01.0001; the date and
// time rules still apply inside, and failures give code 158.
TEST(TimeStampText, DateAndTimeDividedByUnderscoreOrBlank) {
    CheckTexts(Type(kTypeTimeStamp),
               {
                   {u"5.3.2014_12:30:15.5", "05.03.2014_12:30:15.005"},
                   {u"5.3.2014 12:30", "05.03.2014_12:30:00.000"},
                   {u"2014-03-05 1:30 PM", "05.03.2014_13:30:00.000"},
                   {u"5.3.2014", "05.03.2014_00:00:00.000"},
                   {u"12:30", "01.01.0001_12:30:00.000"},
                   {u"12:30 PM", "01.01.0001_12:30:00.000"},
                   {u"5.3.2014_25:00", ""},
                   {u"5.3.2014_", ""},
                   {u"31.4.2014 12:00", ""},
                   {u"5.3.2014__12:00", ""},
               },
               158, Quoted(" is not a valid time stamp"));
    TTdbDataValue value;
    // Date 0 is set through the nullable type but printed through the NOT NULL one, which gives
    // the empty text rather than a date.
    Type(kTypeDate)->SetDate(value, 0);
    EXPECT_EQ(TextOf(Type(kTypeDate, false), value), "") << "the zero date prints as nothing";
}

// Integer text may carry blanks around it and a sign; fractions and stray characters give code 46.
// Boolean reads true and false in any case and prints them capitalised. Out-of-range numbers, and
// Boolean texts other than true and false, give code 81 with the range message quoting the text as
// written.
TEST(IntegerText, DecimalTextAndBoolean) {
    CheckTexts(Type(kTypeInteger), {{u"42", "42"}, {u" -7 ", "-7"}, {u"+5", "5"}, {u"4x", ""}, {u"1.5", ""}, {u"-", ""}},
               46, Quoted(" is not a valid number"));
    // No Boolean text in this list is refused, so Quoted("") is never called here.
    CheckTexts(Type(kTypeBoolean), {{u"true", "True"}, {u"FALSE", "False"}}, 81, Quoted(""));
    struct Case {
        const TTdbDataType* type;
        std::u16string text;
        const char* message;
    };
    const Case cases[] = {
        {Type(kTypeSmallInt), u"40000", "Value 40000 of type SmallInt exceeds the allowed range from -32768 to 32767"},
        {Type(kTypeBigInt), u"9223372036854775808",
         "Value 9223372036854775808 of type BigInt exceeds the allowed range from -9223372036854775808 to 9223372036854775807"},
        {Type(kTypeBoolean), u"1", "Value 1 of type Boolean exceeds the allowed range from 0 to 1"},
        {Type(kTypeBoolean), u"yes", "Value yes of type Boolean exceeds the allowed range from 0 to 1"},
    };
    for (const Case& c : cases) {
        TTdbDataValue value;
        const TEngineFailure failure = FailureOf([&] { c.type->ConvertFromString(value, c.text); });
        EXPECT_EQ(failure.Code, 81);
        EXPECT_EQ(failure.Message, c.message);
    }
    // The empty text reads as NULL for a nullable Integer, not as 0.
    TTdbDataValue value = ValueOf(Type(kTypeInteger), u"");
    EXPECT_TRUE(Type(kTypeInteger)->IsNull(value)) << "the empty text is NULL";
}

// Floats take a point as decimal separator, a leading point and an exponent; a comma, a second
// point, a bare exponent, inf and 1e400 give code 46 with their own message form. Printing rounds
// to 15 significant digits, so 123456789012345678 becomes 1.23456789012346E17, and 1e15 and 1.5e-7
// print in E notation while 100 and -2000 print plainly.
TEST(FloatText, PointAsSeparatorAndFifteenDigits) {
    CheckTexts(Type(kTypeFloat),
               {
                   {u"1.5", "1.5"},
                   {u"-2e3", "-2000"},
                   {u".5", "0.5"},
                   {u"0.1", "0.1"},
                   {u"100", "100"},
                   {u"1e15", "1E15"},
                   {u"1.5e-7", "1.5E-7"},
                   {u"123456789012345678", "1.23456789012346E17"},
                   {u"3.14159265358979323", "3.14159265358979"},
                   {u"1,5", ""},
                   {u"1.5.1", ""},
                   {u"e5", ""},
                   {u"inf", ""},
                   {u"1e400", ""},
               },
               46, [](const std::string& text) { return "Invalid double: \"" + text + "\""; });
}

// An item list text splits on commas, strips quotes and blanks so that 'Red' and " Green " become
// Red and Green, turns a doubled quote into one as in It's, and names an empty item Enum plus its
// position, Enum3 here. Items are numbered by position, and names read back in any case but print
// as stored.
TEST(EnumText, ItemNamesBothWays) {
    const TTdbEnumType* colours = TTdbDataType::GetEnumType(u"Colour", false, u"'Red', Green ,,'It''s'", u',', u'\'', true, 6);
    ASSERT_EQ(colours->EnumItems().size(), 4u);
    EXPECT_EQ(colours->EnumItems()[1], (TTdbEnumItem{u"Green", 2}));
    EXPECT_EQ(colours->EnumItems()[2], (TTdbEnumItem{u"Enum3", 3}));
    EXPECT_EQ(colours->EnumItems()[3], (TTdbEnumItem{u"It's", 4}));

    const TTdbDataValue green = ValueOf(colours, u"green");
    EXPECT_EQ(colours->GetInteger(green), 2);
    EXPECT_EQ(TextOf(colours, green), "Green");

    TTdbDataValue value;
    // Unknown names and unknown values give the same message, naming the type by its SQL name
    // <enumeration>; 7 is not an item value of this plain enumeration.
    EXPECT_EQ(FailureOf([&] { colours->ConvertFromString(value, u"Purple"); }).Message,
              "\"Purple\" is not a valid enumeration value for <enumeration>.");
    EXPECT_EQ(FailureOf([&] { colours->SetInteger(value, 7); }).Message,
              "\"7\" is not a valid enumeration value for <enumeration>.");

    // The flags form reads several names joined by commas, blanks allowed, and adds their values:
    // Bold and Underline give 5, printed back without the blank, while 8 matches no item and gives
    // code 43.
    const TTdbEnumType* flags = TTdbDataType::GetEnumType(u"Style", true, u"Bold,Italic,Underline", u',', u'"', true, 6);
    const TTdbDataValue boldUnderline = ValueOf(flags, u"Bold, Underline");
    EXPECT_EQ(flags->GetInteger(boldUnderline), 5);
    EXPECT_EQ(TextOf(flags, boldUnderline), "Bold,Underline");
    EXPECT_EQ(FailureOf([&] { flags->SetInteger(value, 8); }).Code, 43);

    // An item value of 256 is refused with code 81; enumeration fields take one byte, per the
    // field size test.
    EXPECT_EQ(FailureOf([] { TTdbDataType::GetEnumType(u"Big", false, {{u"A", 256}}, true, 6); }).Code, 81);
}

// A GUID needs braces and hyphens in the 8-4-4-4-12 pattern with hex digits of either case, and
// prints in upper case; a missing brace, a short group, an underscore or a non-hex digit give code
// 43.
TEST(GuidText, BracedHexDigits) {
    const char* canonical = "{00112233-4455-6677-8899-AABBCCDDEEFF}";
    CheckTexts(Type(kTypeGuid),
               {
                   {u"{00112233-4455-6677-8899-AABBCCDDEEFF}", canonical},
                   {u"{00112233-4455-6677-8899-aabbccddeeff}", canonical},
                   {u"00112233-4455-6677-8899-AABBCCDDEEFF", ""},
                   {u"{00112233-4455-6677-8899-AABBCCDDEEF}", ""},
                   {u"{00112233-4455-6677-8899_AABBCCDDEEFF}", ""},
                   {u"{0011223G-4455-6677-8899-AABBCCDDEEFF}", ""},
               },
               43, Quoted(" is not a valid GUID"));
}

// CHAR takes exactly one character, ő included; no refused row goes through CheckTexts, so
// Quoted("") is unused.
TEST(CharText, OneCharacter) {
    CheckTexts(Type(kTypeChar), {{u"a", "a"}, {u"ő", "ő"}}, 43, Quoted(""));
    TTdbDataValue value;
    // Two characters fail with the bare text String too long, not the quoted form.
    EXPECT_EQ(FailureOf([&] { Type(kTypeChar)->ConvertFromString(value, u"ab"); }).Message, "String too long");
    // The empty text gives a value, not NULL, that prints as nothing.
    Type(kTypeChar)->ConvertFromString(value, u"");
    EXPECT_FALSE(Type(kTypeChar)->IsNull(value));
    EXPECT_EQ(TextOf(Type(kTypeChar), value), "");
}

TEST(StringText, AnsiTextGoesThroughTheCodePage) {
    // A Hungarian VARCHAR(20) keeps 20 of the 22 characters given. The ANSI form holds code page
    // bytes rather than UTF-8, so its first three characters are three bytes. A snowman, outside
    // that code page, reads back as a question mark.
    const TTdbStringType* type = Varchar(20, u"Hungarian");
    const TTdbDataValue value = ValueOf(type, u"Árvíztűrő tükörfúrógép");
    EXPECT_EQ(TextOf(type, value), "Árvíztűrő tükörfúróg") << "cut at 20 characters";
    EXPECT_EQ(type->GetAnsiString(value).substr(0, 3), "\xC1rv") << "Windows-1250 bytes";
    const TTdbDataValue snowman = ValueOf(type, u"☃");
    EXPECT_EQ(TextOf(type, snowman), "?");
}

} // namespace
