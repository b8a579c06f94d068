// Null rules, integer ranges, string lengths, minimum and maximum.
#include "DataTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Builds the enumeration Colour with items Red 1, Green 2 and Blue 4 at level 6; the second
// argument picks the flags form, whose maximum below prints as all three names joined.
const TTdbEnumType* Colours(bool nullable = true, bool flags = false) {
    return TTdbDataType::GetEnumType(u"Colour", flags, {{u"Red", 1}, {u"Green", 2}, {u"Blue", 4}},
                                     nullable, 6);
}

// Makes a value from raw record bytes through SetReference, so a case can ask how a type judges
// exactly those bytes; only field.data() is handed over, and every caller here passes the zeros
// vector, which lives for the whole test.
TTdbDataValue ReferenceTo(const TTdbDataType* type, const std::vector<uint8_t>& field) {
    TTdbDataValue value;
    type->SetReference(value, field.data());
    return value;
}

// NULL depends on the type as well as the bytes. The same zero bytes are NULL for a nullable
// Integer, Date, flagged Time or TimeStamp, but a value for NOT NULL Integer and Date and for Time
// without the flag argument. RecordId 0, a NOT NULL enumeration read from zeros and a NOT NULL
// blob's default all count as NULL, while a NOT NULL Link 0 and the empty string do not.
TEST(DataNull, WhenAValueIsNullDependsOnItsType) {
    // The zero flag byte in these bytes is what makes the nullable ReferenceTo cases read as NULL.
    const std::vector<uint8_t> zeros(16, 0);
    // The same level 6 Time type of precision 4, with and without the last argument; the cases
    // below show that this argument decides whether zero bytes read as NULL.
    const auto* flaggedTime = TTdbDataType::GetDateTimeType(kTypeTime, true, 6, 4, true);
    const auto* unflaggedTime = TTdbDataType::GetDateTimeType(kTypeTime, true, 6, 4, false);
    // A level 5 TimeStamp with that argument set; its NULL value is made through SetNull, not from
    // bytes.
    const auto* oldTimeStamp = TTdbDataType::GetDateTimeType(kTypeTimeStamp, true, 5, 4, true);
    // One row: what labels a failure, type judges the value, make builds it when the loop runs,
    // and isNull is the expected answer.
    struct Case {
        const char* what;
        const TTdbDataType* type;
        std::function<TTdbDataValue()> make;
        bool isNull;
    };
    const Case cases[] = {
        {"nullable Integer set to NULL", Type(kTypeInteger), [] { return NullValue(Type(kTypeInteger)); }, true},
        {"nullable Integer 0", Type(kTypeInteger), [] { return IntegerValue(Type(kTypeInteger), 0); }, false},
        {"NOT NULL Integer of zero bytes", Type(kTypeInteger, false), [&] { return ReferenceTo(Type(kTypeInteger, false), zeros); }, false},
        {"nullable Integer of zero bytes", Type(kTypeInteger), [&] { return ReferenceTo(Type(kTypeInteger), zeros); }, true},
        {"RecordId 0", Type(kTypeRecordId), [] { return IntegerValue(Type(kTypeRecordId), 0); }, true},
        {"RecordId 5", Type(kTypeRecordId), [] { return IntegerValue(Type(kTypeRecordId), 5); }, false},
        {"NOT NULL Link 0", Type(kTypeLink, false), [] { return IntegerValue(Type(kTypeLink, false), 0); }, false},
        {"Date 0", Type(kTypeDate), [&] { return ReferenceTo(Type(kTypeDate), zeros); }, true},
        {"NOT NULL Date 0", Type(kTypeDate, false), [&] { return ReferenceTo(Type(kTypeDate, false), zeros); }, false},
        {"Time with flag byte 0", flaggedTime, [&] { return ReferenceTo(flaggedTime, zeros); }, true},
        {"Time without flag byte", unflaggedTime, [&] { return ReferenceTo(unflaggedTime, zeros); }, false},
        {"TimeStamp 0, 0", Type(kTypeTimeStamp), [&] { return ReferenceTo(Type(kTypeTimeStamp), zeros); }, true},
        {"TimeStamp 0, 1 ms", Type(kTypeTimeStamp), [] {
             // Date part 0 with 1 ms of time, as the label says: one nonzero part is enough for a
             // TimeStamp to hold a value, while 0, 0 read from zero bytes is NULL.
             TTdbDataValue v;
             Type(kTypeTimeStamp)->SetTimeStamp(v, {0, 1});
             return v;
         }, false},
        {"old TimeStamp with flag byte 0", oldTimeStamp, [] { return NullValue(TTdbDataType::GetDateTimeType(kTypeTimeStamp, true, 5, 4, true)); }, true},
        {"NOT NULL enumeration 0", Colours(false), [&] { return ReferenceTo(Colours(false), zeros); }, true},
        {"NOT NULL blob without bytes", Type(kTypeBlob, false), [] {
             // A NOT NULL blob's default has no bytes and still reads as NULL, so NOT NULL does
             // not rule out IsNull being true.
             TTdbDataValue v;
             Type(kTypeBlob, false)->GetDefault(v);
             return v;
         }, true},
        {"relation", Type(kTypeRelation), [] {
             // The Relation default, unlike the blob default, is not NULL.
             TTdbDataValue v;
             Type(kTypeRelation)->GetDefault(v);
             return v;
         }, false},
        {"nullable String set to the empty text", Varchar(10), [] { return ValueOf(Varchar(10), u""); }, false},
        {"nullable String set to NULL", Varchar(10), [] { return NullValue(Varchar(10)); }, true},
        {"memo set to NULL", Type(kTypeMemo), [] { return NullValue(Type(kTypeMemo)); }, true},
        {"memo set to text", Type(kTypeMemo), [] { return ValueOf(Type(kTypeMemo), u"Leírás"); }, false},
        {"the NULL literal", TTdbDataType::GetNullType(6), [] { return NullValue(TTdbDataType::GetNullType(6)); }, true},
    };
    for (const Case& c : cases) {
        const TTdbDataValue value = c.make();
        // IsNull is asked of the row's type, and the label is streamed into the failure text.
        EXPECT_EQ(c.type->IsNull(value), c.isNull) << c.what;
    }
}

// SetNull on a NOT NULL type fails with code 47 and names the type by its SQL name; only CHAR's
// name carries NOT NULL, as the SqlName cases in DataTypeTest also show.
TEST(DataNull, SetNullOnATypeWithoutNullIsError47) {
    struct Case {
        const TTdbDataType* type;
        const char* message;
    };
    const Case cases[] = {
        {Type(kTypeInteger, false), "\"Integer\" does not accept NULL values"},
        {Type(kTypeChar, false), "\"CHAR(1) NOT NULL\" does not accept NULL values"},
        {Varchar(20, u"", false), "\"VARCHAR(20)\" does not accept NULL values"},
        {Type(kTypeDate, false), "\"Date\" does not accept NULL values"},
    };
    for (const Case& c : cases) {
        TTdbDataValue value;
        // FailureOf turns an ETdbEngine exception into its code and text; a call that throws
        // nothing yields code 0.
        const TEngineFailure failure = FailureOf([&] { c.type->SetNull(value); });
        EXPECT_EQ(failure.Code, 47);
        EXPECT_EQ(failure.Message, c.message);
    }
    // SetNullOrDefault gives the default instead.
    TTdbDataValue value;
    // SetNullOrDefault falls back to the type's default where NULL is refused, 0 for a NOT NULL
    // Integer; the same value object is then set to NULL by the nullable type.
    Type(kTypeInteger, false)->SetNullOrDefault(value);
    EXPECT_EQ(Type(kTypeInteger, false)->GetInteger(value), 0);
    Type(kTypeInteger, true)->SetNullOrDefault(value);
    EXPECT_TRUE(Type(kTypeInteger, true)->IsNull(value));
}

// SetInteger rejects numbers outside the type's range with code 81 and keeps the old value. The
// bounds checked are SmallInt -32768 to 32767, Byte 0 to 255, Boolean 0 to 1, RecordId from 0 up
// to 2147483647, Link below 2147483648, Integer from -2147483648 to below 2147483648, and BigInt
// over the whole int64 range.
TEST(DataRange, SetIntegerChecksTheRangeOfTheType) {
    struct Case {
        int16_t code;
        int64_t number;
        bool accepted;
    };
    const Case cases[] = {
        {kTypeSmallInt, -32768, true},   {kTypeSmallInt, -32769, false},
        {kTypeSmallInt, 32767, true},    {kTypeSmallInt, 32768, false},
        {kTypeByte, 0, true},            {kTypeByte, -1, false},
        {kTypeByte, 255, true},          {kTypeByte, 256, false},
        {kTypeBoolean, 1, true},         {kTypeBoolean, 2, false},
        {kTypeRecordId, -1, false},      {kTypeRecordId, 2147483647, true},
        {kTypeLink, 2147483648, false},  {kTypeInteger, -2147483648, true},
        {kTypeInteger, -2147483649, false}, {kTypeInteger, 2147483648, false},
        {kTypeBigInt, INT64_MIN, true},  {kTypeBigInt, INT64_MAX, true},
    };
    for (const Case& c : cases) {
        const TTdbDataType* type = Type(c.code);
        // Each row starts from 1, a number inside every range listed, so a refused set shows up as
        // the value still reading 1.
        TTdbDataValue value = IntegerValue(type, 1);
        const TEngineFailure failure = FailureOf([&] { type->SetInteger(value, c.number); });
        EXPECT_EQ(failure.Code, c.accepted ? 0 : 81) << c.code << " " << c.number;
        EXPECT_EQ(type->GetInteger(value), c.accepted ? c.number : 1) << "a failed set leaves the value";
    }
    TTdbDataValue value;
    // The range text names the number, the type and both bounds: 40000 for SmallInt reports -32768
    // to 32767.
    EXPECT_EQ(FailureOf([&] { Type(kTypeBoolean)->SetInteger(value, 2); }).Message,
              "Value 2 of type Boolean exceeds the allowed range from 0 to 1");
    EXPECT_EQ(FailureOf([&] { Type(kTypeSmallInt)->SetInteger(value, 40000); }).Message,
              "Value 40000 of type SmallInt exceeds the allowed range from -32768 to 32767");
}

// Nullable SmallInt, Float, Date, Time and String types give NULL as their minimum from level 4 up
// and a real value at level 3; the NOT NULL types after that give concrete bounds, printed by
// TextOf.
TEST(DataRange, MinimumIsNullForNullableTypesFromLevel4) {
    for (int16_t level : {3, 4, 6}) {
        for (int16_t code : {kTypeSmallInt, kTypeFloat, kTypeDate, kTypeTime}) {
            const TTdbDataType* type = Type(code, true, level);
            TTdbDataValue minimum;
            type->GetMinimum(minimum);
            EXPECT_EQ(type->IsNull(minimum), level >= 4) << code << " level " << level;
        }
        // The string type is checked on its own because it comes from GetStringType, with length
        // 10.
        TTdbDataValue minimum;
        Varchar(10, u"", true, level)->GetMinimum(minimum);
        EXPECT_EQ(Varchar(10, u"", true, level)->IsNull(minimum), level >= 4);
    }
    struct Case {
        const TTdbDataType* type;
        std::string minimum;
        std::string maximum;
    };
    // A plain enumeration spans its first to its last item, Red to Blue, while the flags form tops
    // out at all items joined; the NOT NULL Varchar maximum is a single NUL character.
    const Case cases[] = {
        {Type(kTypeSmallInt, false), "-32768", "32767"},
        {Type(kTypeRecordId, false), "0", "2147483647"},
        {Type(kTypeBigInt, false), "-9223372036854775808", "9223372036854775807"},
        {Type(kTypeBoolean, false), "False", "True"},
        {Type(kTypeDate, false), "01.01.0001", "31.12.9999"},
        {Type(kTypeTime, false), "00:00:00.000", "24:00:00.000"},
        {Varchar(10, u"", false), "", std::string(1, '\0')}, // a prefix key after every text
        {Colours(false), "Red", "Blue"},
        {Colours(false, true), "Red", "Red,Green,Blue"},
    };
    for (const Case& c : cases) {
        TTdbDataValue minimum, maximum;
        c.type->GetMinimum(minimum);
        c.type->GetMaximum(maximum);
        // The SQL name marks which row failed.
        EXPECT_EQ(TextOf(c.type, minimum), c.minimum) << Utf16ToUtf8(c.type->SqlName());
        EXPECT_EQ(TextOf(c.type, maximum), c.maximum) << Utf16ToUtf8(c.type->SqlName());
    }
}

// Setters cut text longer than the type allows: 300 bytes into VARCHAR(100) keep 100. The emoji is
// two UTF-16 units after "ab", four in all against a limit of 3, so the whole pair goes instead of
// half of it. SetLength shortens an existing value, Kenyér to its first 3 characters.
TEST(StringLength, SetTextIsCutAtTheMaximumLength) {
    TTdbDataValue value;
    Varchar(100)->SetAnsiString(value, std::string(300, 'x'));
    EXPECT_EQ(Varchar(100)->GetAnsiString(value), std::string(100, 'x'));
    Varwchar(3)->SetWideString(value, u"ab\U0001F600"); // the pair would be split: cut before it
    EXPECT_EQ(Varwchar(3)->GetWideString(value), u"ab");
    value = ValueOf(Varchar(10), u"Kenyér");
    Varchar(10)->SetLength(value, 3);
    EXPECT_EQ(TextOf(Varchar(10), value), "Ken");
}

// The empty string is a present value, not NULL, and two empty values made apart compare with the
// result this test pins.
TEST(StringLength, TheEmptyStringIsAValue) {
    const TTdbStringType* type = Varchar(10);
    const TTdbDataValue empty1 = ValueOf(type, u"");
    const TTdbDataValue empty2 = ValueOf(type, u"");
    EXPECT_FALSE(type->IsNull(empty1));
    EXPECT_EQ(TTdbDataType::Compare(empty1, empty2, type, type), 2);
    // FieldOf prefills its buffer with 0xAA, so the 1 in the first byte is written by CopyTo.
    EXPECT_EQ(FieldOf(type, empty1)[0], 1) << "the flag byte says present";
}

} // namespace
