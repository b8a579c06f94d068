// Comparison of values: 0 for a null, else 1, 2, 3; which type decides.
#include "DataTestSupport.h"

#include <gtest/gtest.h>

namespace {

// A case keeps the already parsed values and the expected result: 1 when the left is smaller, 2
// when equal, 3 when larger, as the case names show.
struct CompareCase {
    const char* what;
    const TTdbDataType* type1;
    TTdbDataValue value1;
    const TTdbDataType* type2;
    TTdbDataValue value2;
    int result;
};

CompareCase Case(const char* what, const TTdbDataType* type1, std::u16string_view text1,
                 const TTdbDataType* type2, std::u16string_view text2, int result) {
    return {what, type1, ValueOf(type1, text1), type2, ValueOf(type2, text2), result};
}

// With options 0, only the types' own collations decide. Passing flags adds to them, as the
// case-sensitivity case shows.
void Check(const CompareCase& c, TStrCmpOptions options = 0) {
    EXPECT_EQ(TTdbDataType::Compare(c.value1, c.value2, c.type1, c.type2, options), c.result) << c.what;
}

void Check(const std::vector<CompareCase>& cases) {
    for (const CompareCase& c : cases) Check(c);
}

TEST(DataCompare, ANullIsNeverEqual) {
    const TTdbDataType* nullType = TTdbDataType::GetNullType(6);
    std::vector<CompareCase> cases;
    // A NULL on either side gives 0, even when both sides are NULL.
    cases.push_back(Case("NULL and 5", Type(kTypeInteger), u"", Type(kTypeInteger), u"5", 0));
    cases.push_back(Case("5 and NULL", Type(kTypeInteger), u"5", Type(kTypeBigInt), u"", 0));
    cases.push_back(Case("NULL and NULL", Type(kTypeInteger), u"", Type(kTypeInteger), u"", 0));
    cases.push_back(Case("NULL literal and 5", nullType, u"", Type(kTypeInteger), u"5", 0));
    cases.push_back(Case("5.5 and NULL literal", Type(kTypeFloat), u"5.5", nullType, u"", 0));
    // Built by hand with NullValue because an empty text would give an empty string here, not
    // NULL. The two still compare as 0.
    cases.push_back({"NULL string and empty string", Varchar(10), NullValue(Varchar(10)), Varchar(10),
                     ValueOf(Varchar(10), u""), 0});
    cases.push_back(Case("NULL date and a date", Type(kTypeDate), u"", Type(kTypeTimeStamp), u"1.1.2000", 0));
    Check(cases);
}

TEST(DataCompare, OrderedResultsAcrossComparableTypes) {
    const TTdbDataType* minutes = TTdbDataType::GetDateTimeType(kTypeTime, true, 6, 2, true);
    const TTdbEnumType* colours = TTdbDataType::GetEnumType(u"Colour", false, {{u"Red", 1}, {u"Blue", 4}}, true, 6);
    std::vector<CompareCase> cases;
    cases.push_back(Case("SmallInt 3 < Integer 5", Type(kTypeSmallInt), u"3", Type(kTypeInteger), u"5", 1));
    cases.push_back(Case("Byte 200 = BigInt 200", Type(kTypeByte), u"200", Type(kTypeBigInt), u"200", 2));
    cases.push_back(Case("Integer -1 < RecordId 1", Type(kTypeInteger), u"-1", Type(kTypeRecordId), u"1", 1));
    // Results are read from the left operand's side even when the pair is mirrored: Integer 5
    // against Float 4.5 is 3.
    cases.push_back(Case("Integer 5 > Float 4.5 (mirrored)", Type(kTypeInteger), u"5", Type(kTypeFloat), u"4.5", 3));
    cases.push_back(Case("Float 4.5 < Integer 5", Type(kTypeFloat), u"4.5", Type(kTypeInteger), u"5", 1));
    // An enumeration compares by its number: Blue is 4.
    cases.push_back(Case("Blue = 4", colours, u"Blue", Type(kTypeInteger), u"4", 2));
    cases.push_back(Case("4 > Red (mirrored)", Type(kTypeInteger), u"4", colours, u"Red", 3));
    // A Date acts as midnight of its day, so it equals a TimeStamp at 0:00 and is less than one a
    // second later.
    cases.push_back(Case("Date = TimeStamp at midnight", Type(kTypeDate), u"5.3.2014", Type(kTypeTimeStamp), u"5.3.2014", 2));
    cases.push_back(Case("Date < TimeStamp a second later", Type(kTypeDate), u"5.3.2014", Type(kTypeTimeStamp), u"5.3.2014_0:00:01", 1));
    cases.push_back(Case("TimeStamp > the date before", Type(kTypeTimeStamp), u"5.3.2014_0:00", Type(kTypeDate), u"4.3.2014", 3));
    // A minutes value equals the full time with zero seconds and milliseconds, and is less than
    // one a millisecond later.
    cases.push_back(Case("minutes 12:30 = 12:30:00.000", minutes, u"12:30", Type(kTypeTime), u"12:30:00.000", 2));
    cases.push_back(Case("minutes 12:30 < 12:30:00.001", minutes, u"12:30", Type(kTypeTime), u"12:30:00.001", 1));
    cases.push_back(Case("Char a < Char b", Type(kTypeChar), u"a", Type(kTypeChar), u"b", 1));
    // ő is not ASCII, so its byte is above that of 'z' and the Char comparison gives 3.
    cases.push_back(Case("Char by unsigned byte", Type(kTypeChar), u"ő", Type(kTypeChar), u"z", 3));
    // The first group decides (2 > 1) even though the second group is FFFF against 0000.
    cases.push_back(Case("Guid by its first number", Type(kTypeGuid), u"{00000002-0000-0000-0000-000000000000}",
                         Type(kTypeGuid), u"{00000001-FFFF-0000-0000-000000000000}", 3));
    // The accent only breaks ties: Apfel < Äpfel, but Äpfel < Apfelbaum because the letters decide
    // first.
    cases.push_back(Case("Apfel < Äpfel", Varchar(10), u"Apfel", Varchar(10), u"Äpfel", 1));
    cases.push_back(Case("Äpfel < Apfelbaum", Varchar(10), u"Äpfel", Varchar(10), u"Apfelbaum", 1));
    // Under the left type's Hungarian collation, csak sorts after cukor.
    cases.push_back(Case("Hungarian: csak after cukor", Varchar(10, u"Hungarian"), u"csak", Varchar(10), u"cukor", 3));
    // The default collation ignores case here: Haus equals haus.
    cases.push_back(Case("memo = string", Type(kTypeMemo), u"Haus", Varchar(10), u"haus", 2));
    Check(cases);
}

TEST(DataCompare, TheLeftTypeDecidesWheneverItCan) {
    const TTdbDataType* ansiCs = Varchar(10, u"ZererAZ_CS");
    const TTdbDataType* ansiCi = Varchar(10, u"ZererAZ");
    const TTdbDataType* wideCi = Varwchar(10, u"ZererAZ");
    std::vector<CompareCase> cases;
    // Each side has the other's collation, so the results show that the left one wins.
    cases.push_back(Case("case-sensitive left", ansiCs, u"abc", ansiCi, u"ABC", 3));
    cases.push_back(Case("case-insensitive left", ansiCi, u"abc", ansiCs, u"ABC", 2));
    // An ANSI type cannot compare to a wide string: the wide type's collation decides.
    cases.push_back(Case("ANSI left, wide right", ansiCs, u"abc", wideCi, u"ABC", 2));
    cases.push_back(Case("ANSI left, wide right, ordered", ansiCs, u"abd", wideCi, u"ABC", 3));
    Check(cases);
    // ansiCi alone says equal, so the 3 here comes only from the scoCaseSensitive option.
    Check(Case("options add case sensitivity", ansiCi, u"abc", ansiCi, u"ABC", 3), scoCaseSensitive);
}

TEST(DataCompare, WhichTypesCompare) {
    const TTdbDataType* nullType = TTdbDataType::GetNullType(6);
    const TTdbDataType* colours = TTdbDataType::GetEnumType(u"Colour", false, {{u"Red", 1}}, true, 6);
    struct Pair {
        const TTdbDataType* type1;
        const TTdbDataType* type2;
        bool comparable;
    };
    const Pair pairs[] = {
        {Type(kTypeBoolean), Type(kTypeBigInt), true},   {Type(kTypeLink), Type(kTypeByte), true},
        {Type(kTypeInteger), Type(kTypeFloat), true},    {Type(kTypeFloat), nullType, true},
        {Type(kTypeInteger), nullType, false},           {colours, Type(kTypeSmallInt), true},
        {colours, Type(kTypeFloat), false},              {Type(kTypeDate), Type(kTypeTimeStamp), true},
        {Type(kTypeDate), Type(kTypeTime), false},       {Type(kTypeTime), Type(kTypeTimeStamp), false},
        {Varchar(5), Type(kTypeMemo), true},             {Varchar(5), Varwchar(5), true},
        {Type(kTypeWideMemo), Type(kTypeMemo), true},    {Type(kTypeChar), Varchar(5), false},
        {Type(kTypeGuid), Type(kTypeGuid), true},        {Type(kTypeGuid), Varchar(40), false},
        {Type(kTypeBlob), TTdbDataType::GetBinaryType(kTypeBinary, true, 6, 8), false},
        {nullType, nullType, true},                      {Varchar(5), Type(kTypeInteger), false},
    };
    // Each pair is checked in both orders, so every row also states that the rule is symmetric.
    for (const Pair& p : pairs) {
        EXPECT_EQ(TTdbDataType::CanCompare(p.type1, p.type2), p.comparable)
            << Utf16ToUtf8(p.type1->SqlName()) << " / " << Utf16ToUtf8(p.type2->SqlName());
        EXPECT_EQ(TTdbDataType::CanCompare(p.type2, p.type1), p.comparable);
    }
    // Comparing types that cannot be compared raises a failure instead of returning a result.
    const TEngineFailure failure = FailureOf([] {
        TTdbDataType::Compare(ValueOf(Type(kTypeDate), u"1.1.2000"), IntegerValue(Type(kTypeInteger), 1),
                              Type(kTypeDate), Type(kTypeInteger));
    });
    EXPECT_EQ(failure.Message, "Cannot compare these types");
}

TEST(DataCompare, TheMaximumStringIsAfterEveryString) {
    const TTdbStringType* type = Varchar(5);
    TTdbDataValue maximum;
    // The maximum must sort after every value of the type, including five 0xFF bytes.
    type->GetMaximum(maximum);
    for (const std::string& text : {std::string(), std::string("zzzzz"), std::string("\xFF\xFF\xFF\xFF\xFF"),
                                    std::string("\x7F\x7F"), std::string("ZZZZZ")}) {
        TTdbDataValue value;
        type->SetAnsiString(value, text);
        EXPECT_EQ(TTdbDataType::Compare(value, maximum, type, type), 1) << text;
        EXPECT_EQ(TTdbDataType::Compare(maximum, value, type, type), 3) << text;
    }

    TTdbDataValue prefix = ValueOf(type, u"abc");
    // GetMaximumFill appends one character (length 3 → 4), giving a bound after every string that
    // starts with "abc" and before "abd".
    type->GetMaximumFill(prefix);
    EXPECT_EQ(type->GetLength(prefix), 4);
    Check(CompareCase{"after abc", type, std::move(prefix), type, ValueOf(type, u"abc"), 3});
    // The prefix is assigned again after the move because each check consumes its own filled copy.
    prefix = ValueOf(type, u"abc");
    type->GetMaximumFill(prefix);
    Check(CompareCase{"after abcz", type, std::move(prefix), type, ValueOf(type, u"abczz"), 3});
    prefix = ValueOf(type, u"abc");
    type->GetMaximumFill(prefix);
    Check(CompareCase{"before abd", type, std::move(prefix), type, ValueOf(type, u"abd"), 1});

    TTdbDataValue full = ValueOf(type, u"abcde");
    type->GetMaximumFill(full);
    // A value already at the type's length of 5 gets nothing appended.
    EXPECT_EQ(type->GetLength(full), 5) << "a value of maximum length stays";
}

TEST(DataCompare, LikeMatchesByTheCollationOfTheValue) {
    struct Case {
        const TTdbStringType* type;
        std::u16string value;
        std::u16string pattern;
        bool matches;
    };
    // The value's type collation decides: the default ignores case, the _CS collation does not,
    // and ! escapes % so "100!%" matches only the literal "100%".
    const Case cases[] = {
        {Varchar(20), u"Apfelbaum", u"apf%", true},   {Varchar(20), u"Apfelbaum", u"%BAUM", true},
        {Varchar(20), u"Apfelbaum", u"_pfel%", true}, {Varchar(20), u"Apfelbaum", u"Birn%", false},
        {Varchar(20), u"100%", u"100!%", true},       {Varchar(20), u"1000", u"100!%", false},
        {Varchar(20, u"ZererAZ_CS"), u"Apfel", u"apf%", false},
        {Varwchar(20), u"Äpfel", u"äp%", true},
    };
    for (const Case& c : cases) {
        const TTdbDataValue value = ValueOf(c.type, c.value);
        const TTdbDataValue pattern = ValueOf(c.type, c.pattern);
        EXPECT_EQ(c.type->Matches(value, pattern, c.type, u'%', u'_', u'!'), c.matches)
            << Utf16ToUtf8(c.value + u" LIKE " + c.pattern);
    }
    // A NULL value matches nothing, not even "%".
    EXPECT_FALSE(Varchar(20)->Matches(NullValue(Varchar(20)), ValueOf(Varchar(20), u"%"), Varchar(20), u'%', u'_', 0));
}

} // namespace
