// Values hold and write exactly the bytes a record stores for their field.
#include "DataTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Bytes = std::vector<uint8_t>;

// Each case fills a fresh value and compares FieldOf's bytes with the stored field. Numbers are
// little-endian, so 0x01020304 becomes 4, 3, 2, 1. A nullable field adds a flag byte, 1 for a
// value and 0 for NULL: after the data at level 5, before it at level 6.
TEST(DataValueBytes, FixedSizeFieldsAtBothFlagPositions) {
    struct Case {
        const char* what;
        const TTdbDataType* type;
        std::function<void(TTdbDataValue&)> set;
        Bytes field;
    };
    // 12:30:15.005 is stored as 750 minutes (12 × 60 + 30, EE 02) after a leading 1 in the first
    // type, and as 45015005 milliseconds (DD DF AE 02) in the second.
    const auto* minutes = TTdbDataType::GetDateTimeType(kTypeTime, true, 6, 2, true);
    const auto* milliseconds = TTdbDataType::GetDateTimeType(kTypeTime, false, 6, 4, false);
    // The Date 1031269 is 65 BC 0F 00; the TimeStamp adds 1000 milliseconds (E8 03) for one
    // second; Float 1.5 is the IEEE double 0x3FF8000000000000, bytes reversed.
    const Case cases[] = {
        {"nullable Integer, level 5: flag last", Type(kTypeInteger, true, 5),
         [](auto& v) { Type(kTypeInteger, true, 5)->SetInteger(v, 0x01020304); }, {4, 3, 2, 1, 1}},
        {"nullable Integer, level 6: flag first", Type(kTypeInteger, true, 6),
         [](auto& v) { Type(kTypeInteger, true, 6)->SetInteger(v, 0x01020304); }, {1, 4, 3, 2, 1}},
        {"NULL Integer, level 5", Type(kTypeInteger, true, 5),
         [](auto& v) { Type(kTypeInteger, true, 5)->SetNull(v); }, {0, 0, 0, 0, 0}},
        {"SmallInt -2", Type(kTypeSmallInt, false), [](auto& v) { Type(kTypeSmallInt, false)->SetInteger(v, -2); },
         {0xFE, 0xFF}},
        {"BigInt", Type(kTypeBigInt, false), [](auto& v) { Type(kTypeBigInt, false)->SetInteger(v, -1); },
         Bytes(8, 0xFF)},
        {"Char keeps its flag last at level 6", Type(kTypeChar, true, 6),
         [](auto& v) { Type(kTypeChar, true, 6)->SetAnsiString(v, "x"); }, {'x', 1}},
        {"Date 2014-03-05 is 1031269", Type(kTypeDate, true),
         [](auto& v) { Type(kTypeDate, true)->ConvertFromString(v, u"5.3.2014"); }, {0x65, 0xBC, 0x0F, 0x00}},
        {"NULL Date is 0", Type(kTypeDate, true), [](auto& v) { Type(kTypeDate, true)->SetNull(v); },
         {0, 0, 0, 0}},
        {"Time in minutes", minutes, [minutes](auto& v) { minutes->ConvertFromString(v, u"12:30:15.005"); },
         {1, 0xEE, 0x02}},
        {"Time in milliseconds", milliseconds,
         [milliseconds](auto& v) { milliseconds->ConvertFromString(v, u"12:30:15.005"); },
         {0xDD, 0xDF, 0xAE, 0x02}},
        {"TimeStamp: date, then milliseconds", Type(kTypeTimeStamp),
         [](auto& v) { Type(kTypeTimeStamp)->ConvertFromString(v, u"5.3.2014_00:00:01"); },
         {0x65, 0xBC, 0x0F, 0x00, 0xE8, 0x03, 0, 0}},
        {"Float 1.5", Type(kTypeFloat, false), [](auto& v) { Type(kTypeFloat, false)->SetDouble(v, 1.5); },
         {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
        {"Guid: three little-endian numbers, then 8 bytes", Type(kTypeGuid, true, 5),
         [](auto& v) { Type(kTypeGuid, true, 5)->ConvertFromString(v, u"{00112233-4455-6677-8899-AABBCCDDEEFF}"); },
         {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 1}},
    };
    for (const Case& c : cases) {
        TTdbDataValue value;
        c.set(value);
        EXPECT_EQ(FieldOf(c.type, value), c.field) << c.what;
    }
}

// A nullable String(40) at level 5 is a 1-byte length, 40 characters and the flag, so the flag
// sits at 41. In the non-nullable cases, flagAt 0 just reads the length byte again.
TEST(DataValueBytes, StringFieldsCarryTheirLengthPrefixAndFlag) {
    struct Case {
        const char* what;
        const TTdbDataType* type;
        Bytes head; // the field's first bytes
        size_t flagAt;
        uint8_t flag;
    };
    const Case cases[] = {
        {"String(255): 1-byte length", Varchar(255, u"", false), {2, 'a', 'b'}, 0, 2},
        {"String(256): 16-bit length", Varchar(256, u"", false), {2, 0, 'a', 'b'}, 0, 2},
        {"nullable String(40), level 5: flag last", Varchar(40, u"", true, 5), {2, 'a', 'b'}, 41, 1},
        {"nullable String(40), level 6: flag first", Varchar(40, u"", true, 6), {1, 2, 'a', 'b'}, 0, 1},
        {"WideString(3): 16-bit length, UTF-16LE", Varwchar(3, u"", false), {2, 0, 'a', 0, 'b', 0}, 0, 2},
    };
    for (const Case& c : cases) {
        TTdbDataValue value;
        c.type->SetAnsiString(value, "ab");
        const Bytes field = FieldOf(c.type, value);
        // ASSERT, because the checks below index into the field and need all of it.
        ASSERT_EQ(field.size(), static_cast<size_t>(c.type->DataSize())) << c.what;
        EXPECT_EQ(Bytes(field.begin(), field.begin() + c.head.size()), c.head) << c.what;
        EXPECT_EQ(field[c.flagAt], c.flag) << c.what;
    }
}

TEST(DataValueBytes, FixedBinaryIsLengthThenBytes) {
    // The expected field is a 4-byte length (5), six data bytes with the unused one left 0, then
    // the flag last at level 5; SetBytes joins its two spans into one value.
    const TTdbBinaryType* type = TTdbDataType::GetBinaryType(kTypeBinary, true, 5, 6);
    TTdbDataValue value;
    const uint8_t abc[] = {'a', 'b', 'c'};
    const uint8_t de[] = {'d', 'e'};
    type->SetBytes(value, abc, de);
    EXPECT_EQ(FieldOf(type, value), (Bytes{5, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 0, 1}));
    type->SetBytes(value, abc, abc); // cut at the maximum size
    EXPECT_EQ(type->GetBytes(value), (Bytes{'a', 'b', 'c', 'a', 'b', 'c'}));
}

// A record of two fields: a nullable Integer and a nullable String(10), level 6.
struct TwoFieldRecord : ::testing::Test {
    // At level 6 both flags come first: the Integer takes 1 + 4 bytes, and the String(10) takes
    // flag, length and 10 characters, 12 bytes, so the text starts at offset 5.
    const TTdbDataType* integer = Type(kTypeInteger, true, 6);
    const TTdbStringType* text = Varchar(10, u"", true, 6);
    Bytes record = Bytes(5 + 12, 0);
    uint8_t* integerField = record.data();
    uint8_t* textField = record.data() + 5;

    void SetUp() override {
        TTdbDataValue value;
        integer->SetInteger(value, 42);
        integer->CopyTo(value, integerField);
        text->SetAnsiString(value, "Apfel");
        text->CopyTo(value, textField);
    }
};

TEST_F(TwoFieldRecord, ReferenceValuesReadTheRecordInPlace) {
    TTdbDataValue number, word;
    integer->SetReference(number, integerField);
    text->SetReference(word, textField);
    EXPECT_TRUE(number.IsReference());
    EXPECT_EQ(integer->GetInteger(number), 42);
    EXPECT_EQ(text->GetAnsiString(word), "Apfel");

    // Writes to the raw record change what the reference values return, so they read the bytes in
    // place. textField[3] is the second character, after flag and length: "Apfel" becomes "AAfel".
    record[0] = 0; // the flag byte of the Integer
    textField[3] = 'A';
    EXPECT_TRUE(integer->IsNull(number));
    EXPECT_EQ(text->GetAnsiString(word), "AAfel");
}

TEST_F(TwoFieldRecord, ADamagedLengthDoesNotRunPastTheField) {
    // textField[1] is the length byte; 200 is more than the field's 10 characters, and GetLength
    // returns 10.
    textField[1] = 200;
    TTdbDataValue word;
    text->SetReference(word, textField);
    EXPECT_EQ(text->GetLength(word), 10);
}

TEST_F(TwoFieldRecord, AssignedCopiesOwnTheirBytes) {
    TTdbDataValue reference, copy;
    text->SetReference(reference, textField);
    // Assign from a reference gives a value that owns its bytes, so clearing the record leaves it
    // reading "Apfel".
    text->Assign(copy, reference, text);
    EXPECT_FALSE(copy.IsReference());
    std::memset(textField, 0, 12);
    EXPECT_EQ(text->GetAnsiString(copy), "Apfel");

    TTdbDataValue moved(std::move(copy));
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_EQ(text->GetAnsiString(moved), "Apfel");
    // CopyTo writes flag 1, length 5 and the characters back into the cleared field.
    text->CopyTo(moved, textField);
    EXPECT_EQ(Bytes(record.begin() + 5, record.end()),
              (Bytes{1, 5, 'A', 'p', 'f', 'e', 'l', 0, 0, 0, 0, 0}));
}

// A default value is empty, which is not the same as an empty Char string: "" makes it a Char
// value, and InitValue empties it again.
TEST(DataValue, EmptyRecordIsNotACharValue) {
    TTdbDataValue value;
    EXPECT_TRUE(TTdbDataType::IsEmpty(value));
    Type(kTypeChar)->SetAnsiString(value, "");
    EXPECT_FALSE(TTdbDataType::IsEmpty(value));
    EXPECT_TRUE(Type(kTypeChar)->IsOfType(value));
    TTdbDataType::InitValue(value);
    EXPECT_TRUE(TTdbDataType::IsEmpty(value));
}

// Getters check the value's type: reading a SmallInt value as an Integer, or as an ANSI string
// through Date, fails, and the null type refuses any reference.
TEST(DataValue, AValueOfAnotherTypeIsRefused) {
    const TTdbDataValue value = IntegerValue(Type(kTypeSmallInt), 7);
    const TEngineFailure failure = FailureOf([&] { Type(kTypeInteger)->GetInteger(value); });
    EXPECT_NE(failure.Code, 0);
    EXPECT_EQ(FailureOf([&] { Type(kTypeDate)->GetAnsiString(value); }).Message, "Is not an ANSI string.");
    EXPECT_EQ(FailureOf([] {
                  TTdbDataValue v;
                  TTdbDataType::GetNullType(6)->SetReference(v, nullptr);
              }).Message,
              "Null type cannot be a reference.");
}

} // namespace
