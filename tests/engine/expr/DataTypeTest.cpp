/*
 * Checks how data types are obtained and described. The factory functions hand out one shared
 * object per distinct variant, so the tests compare pointers, and that holds when several threads
 * ask at once. Further tests pin SQL and program language names, the length limits and collation
 * check that raise engine errors, the field size each type takes in a record and the string length
 * worked back from a size, and the mappings to variable types and through GetDerozUVDataType.
 */
#include "DataTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

namespace {

// Type objects are compared by address: the same arguments give the same object, and a different
// nullability or level gives another. GetNullableType and GetLevelType land on the same object a
// direct request would return.
TEST(DataTypeCache, EqualVariantsAreOneObject) {
    EXPECT_EQ(Type(kTypeInteger), Type(kTypeInteger));
    EXPECT_NE(Type(kTypeInteger, true), Type(kTypeInteger, false));
    EXPECT_NE(Type(kTypeInteger, true, 6), Type(kTypeInteger, true, 5));
    EXPECT_EQ(Type(kTypeInteger, true)->GetNullableType(false), Type(kTypeInteger, false));
    EXPECT_EQ(Type(kTypeInteger, true, 5)->GetLevelType(6), Type(kTypeInteger, true, 6));
    // Old Date fields may carry a flag byte; level 6 Date fields never do.
    EXPECT_EQ(TTdbDataType::GetDateTimeType(kTypeDate, true, 5, 4, true)->GetLevelType(6), Type(kTypeDate, true, 6));

    EXPECT_EQ(Varchar(40, u"Hungarian_CI"), Varchar(40, u"Hungarian_CI"));
    EXPECT_NE(Varchar(40), Varchar(41));
    EXPECT_NE(Varchar(40), Varchar(40, u"Hungarian"));
    // Memos are equal whatever length is asked for.
    EXPECT_EQ(TTdbDataType::GetStringType(kTypeMemo, true, 6, u"", 10),
              TTdbDataType::GetStringType(kTypeMemo, true, 6, u"", 5000));
    // Time precision and the last float argument each make a separate variant.
    EXPECT_NE(TTdbDataType::GetDateTimeType(kTypeTime, true, 6, 2, true),
              TTdbDataType::GetDateTimeType(kTypeTime, true, 6, 3, true));
    EXPECT_NE(TTdbDataType::GetFloatType(true, 6, 10, 2), TTdbDataType::GetFloatType(true, 6, 10, 3));
}

// Eight threads race for 50 VARCHAR lengths, 9000 to 9049, with one collation; across all threads
// exactly 50 distinct objects must come back, one per length.
TEST(DataTypeCache, ThreadsAskingAtOnceGetOneObjectPerVariant) {
    constexpr int kThreads = 8;
    constexpr int kLengths = 50;
    std::vector<std::vector<const TTdbDataType*>> seen(kThreads);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread spins until go is set, so the requests start together and contend in the
        // cache.
        threads.emplace_back([&, t] {
            while (!go) std::this_thread::yield();
            // Since 7 and 50 share no factor, (i * 7 + t) % 50 visits every length once per
            // thread, each thread from its own start: thread 1 asks 9001, 9008, 9015 and so on.
            for (int i = 0; i < kLengths; ++i)
                seen[t].push_back(Varchar(9000 + (i * 7 + t) % kLengths, u"German_CS"));
        });
    }
    go = true;
    for (std::thread& thread : threads) thread.join();
    // seen is read only after every join, so all pushes are complete; a second object for any
    // length would raise the count above 50.
    std::set<const TTdbDataType*> distinct;
    for (const auto& types : seen) distinct.insert(types.begin(), types.end());
    EXPECT_EQ(distinct.size(), size_t{kLengths});
}

// Every character type maps to String and SmallInt, Byte, Boolean, RecordId, Link, Integer and
// BigInt to Integer. VARWCHAR omits the collation that VARCHAR prints, and a Binary of length 16
// shows the same names as a Blob.
TEST(DataType, SqlAndProgramLanguageNames) {
    struct Case {
        const TTdbDataType* type;
        const char* sqlName;
        const char* tplName;
    };
    const Case cases[] = {
        {TTdbDataType::GetNullType(6), "<null type>", "<null type>"},
        {Type(kTypeChar, true), "CHAR(1)", "String"},
        {Type(kTypeChar, false), "CHAR(1) NOT NULL", "String"},
        {Varchar(40), "VARCHAR(40)", "String"},
        {Varchar(40, u"Hungarian_CI"), "VARCHAR(40) COLLATE Hungarian_CI", "String"},
        {Varwchar(20, u"German"), "VARWCHAR(20)", "String"},
        {Type(kTypeMemo), "LONGVARCHAR", "String"},
        {Type(kTypeWideMemo), "LONGVARWCHAR", "String"},
        {Type(kTypeSmallInt), "SmallInt", "Integer"},
        {Type(kTypeFloat), "DOUBLE", "Real"},
        {Type(kTypeByte), "Byte", "Integer"},
        {Type(kTypeBoolean), "Boolean", "Integer"},
        {Type(kTypeDate), "Date", "Date"},
        {TTdbDataType::GetEnumType(u"Colour", false, {{u"Red", 1}}, true, 6), "<enumeration>", "<enumeration>"},
        {Type(kTypeRecordId), "RecordId", "Integer"},
        {Type(kTypeLink), "Link", "Integer"},
        {Type(kTypeBlob), "LONGVARBINARY", "Blob"},
        {Type(kTypeRelation), "Relation", "Relation"},
        {Type(kTypeTime), "Time", "Time"},
        {Type(kTypeInteger), "Integer", "Integer"},
        {Type(kTypeTimeStamp), "TimeStamp", "DateTime"},
        {Type(kTypeBigInt), "BigInt", "Integer"},
        {Type(kTypeGuid), "Guid", "Guid"},
        {TTdbDataType::GetBinaryType(kTypeBinary, true, 6, 16), "LONGVARBINARY", "Blob"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf16ToUtf8(c.type->SqlName()), c.sqlName);
        EXPECT_EQ(Utf16ToUtf8(c.type->TplName()), c.tplName) << c.sqlName;
    }
}

// Type() passes no length or item list, so String, Enum, WideString and Binary come back as
// nullptr, while Date, Time and TimeStamp default to precision 4.
TEST(DataType, TypesThatNeedALengthOrItemsAreNotMadeWithoutOne) {
    for (int16_t code : {kTypeString, kTypeEnum, kTypeWideString, kTypeBinary})
        EXPECT_EQ(Type(code), nullptr) << code;
    for (int16_t code : {kTypeDate, kTypeTime, kTypeTimeStamp})
        EXPECT_EQ(static_cast<const TTdbDateTimeType*>(Type(code))->Precision(), 4) << code;
}

// String lengths must lie from 1 to 32764 and wide ones from 1 to 16382; outside that
// GetStringType raises code 189 naming the length and the range.
TEST(DataType, BoundedStringLengthOutsideItsRangeIsError189) {
    struct Case {
        int16_t code;
        int32_t length;
        const char* message; // nullptr: accepted
    };
    const Case cases[] = {
        {kTypeString, 0, "String type has a length of 0, which is outside the allowed range of 1 to 32764"},
        {kTypeString, 1, nullptr},
        {kTypeString, 32764, nullptr},
        {kTypeString, 32765, "String type has a length of 32765, which is outside the allowed range of 1 to 32764"},
        {kTypeWideString, 16382, nullptr},
        {kTypeWideString, 16383, "String type has a length of 16383, which is outside the allowed range of 1 to 16382"},
    };
    for (const Case& c : cases) {
        const TEngineFailure failure = FailureOf([&] { TTdbDataType::GetStringType(c.code, true, 6, u"", c.length); });
        if (c.message == nullptr) {
            EXPECT_EQ(failure.Code, 0) << c.length;
        } else {
            EXPECT_EQ(failure.Code, 189);
            EXPECT_EQ(failure.Message, c.message);
        }
    }
}

// An unknown collation fails when the type is made, with code 138; IsSupportedCollation answers
// the same question without raising.
TEST(DataType, UnknownCollationIsError138) {
    const TEngineFailure failure = FailureOf([] { Varchar(10, u"Klingonese"); });
    EXPECT_EQ(failure.Code, 138);
    EXPECT_EQ(failure.Message, "Collation \"Klingonese\" does not exist");
    EXPECT_FALSE(TTdbStringType::IsSupportedCollation(u"Klingonese"));
    EXPECT_TRUE(TTdbStringType::IsSupportedCollation(u"Hungarian_CS_AI"));
}

// Sizes in record bytes. A VARCHAR takes its length plus one length byte up to 255 characters and
// two from 256, and a nullable one adds a flag byte: 255 gives 256, or 257 nullable, and 256 gives
// 258. Nullable Integer takes 5 against 4, while nullable RecordId and Date add no byte. Time
// grows from 3 to 5 bytes between precision 2 and 3, Memo and Blob take 4, Relation none, and a
// NOT NULL Binary of 10 takes 14.
TEST(DataType, FieldSizesFollowTheRecordEncoding) {
    struct Case {
        const TTdbDataType* type;
        int32_t size;
    };
    const Case cases[] = {
        {Varchar(255, u"", false), 256},
        {Varchar(255, u"", true), 257},
        {Varchar(256, u"", false), 258},
        {Varchar(40, u"", true), 42},
        {Varwchar(20, u"", true), 43},
        {Type(kTypeInteger, true), 5},
        {Type(kTypeInteger, false), 4},
        {Type(kTypeRecordId, true), 4},
        {Type(kTypeChar, true), 2},
        {Type(kTypeDate, true), 4},
        {Type(kTypeTimeStamp, true), 8},
        {TTdbDataType::GetDateTimeType(kTypeTime, true, 6, 2, true), 3},
        {TTdbDataType::GetDateTimeType(kTypeTime, true, 6, 3, true), 5},
        {Type(kTypeGuid, true), 17},
        {Type(kTypeBigInt, true), 9},
        {Type(kTypeFloat, true), 9},
        {Type(kTypeMemo), 4},
        {Type(kTypeBlob), 4},
        {Type(kTypeRelation), 0},
        {TTdbDataType::GetBinaryType(kTypeBinary, false, 6, 10), 14},
        {TTdbDataType::GetEnumType(u"E", false, {{u"A", 1}}, true, 6), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.type->DataSize(), c.size) << Utf16ToUtf8(c.type->SqlName());
}

// CalcMaxLength works back from a field size: 257 with a null byte gives 255, 258 without gives
// 256, a wide field of 43 with a null byte gives 20, a size of 1 gives 1, and a Memo's 4 bytes
// give 2147483647.
TEST(DataType, StringLengthFollowsFromTheFieldSize) {
    struct Case {
        int16_t code;
        bool hasNullByte;
        int32_t size;
        int32_t maxLength;
    };
    const Case cases[] = {
        {kTypeString, false, 256, 255}, {kTypeString, true, 257, 255},
        {kTypeString, false, 258, 256}, {kTypeString, true, 42, 40},
        {kTypeString, false, 1, 1},     {kTypeWideString, true, 43, 20},
        {kTypeMemo, false, 4, 2147483647},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TTdbStringType::CalcMaxLength(c.code, c.hasNullByte, c.size), c.maxLength)
            << c.code << " " << c.size;

    // The dictionary's columns: String(40), nullable, field size 42.
    const auto* column = static_cast<const TTdbStringType*>(TTdbDataType::GetDataType(kTypeString, true, 42, 6));
    EXPECT_EQ(column->MaxLength(), 40);
    EXPECT_EQ(column->DataSize(), 42);
    // The size form and the length form reach one cached object, so either way of naming the
    // column compares equal by address.
    EXPECT_EQ(column, Varchar(40));
}

// GetApproxStringType rounds up: 1 to 10, 11 to 20, 101 to 200 and 1001 to 2000, keeps 10, 100,
// 1000 and 10000, and past 10000 goes to the largest length, 32764, or 16382 for wide strings,
// even for 50000.
TEST(DataType, ApproximateStringTypeRoundsTheLengthUp) {
    struct Case {
        int16_t code;
        int32_t length;
        int32_t maxLength;
    };
    const Case cases[] = {
        {kTypeString, 1, 10},        {kTypeString, 10, 10},       {kTypeString, 11, 20},
        {kTypeString, 100, 100},     {kTypeString, 101, 200},     {kTypeString, 1000, 1000},
        {kTypeString, 1001, 2000},   {kTypeString, 10000, 10000}, {kTypeString, 10001, 32764},
        {kTypeString, 50000, 32764}, {kTypeWideString, 10001, 16382},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TTdbDataType::GetApproxStringType(c.code, true, 6, u"", c.length)->MaxLength(), c.maxLength)
            << c.length;
}

TEST(DataType, VariableAndProgramLanguageTypes) {
    // GetVariableType turns a Memo into the longest VARCHAR and a wide Memo into the longest
    // VARWCHAR, keeping collation and nullability, and returns an Integer unchanged.
    const TTdbDataType* memo = TTdbDataType::GetStringType(kTypeMemo, true, 6, u"Hungarian", 0);
    EXPECT_EQ(TTdbDataType::GetVariableType(memo), Varchar(32764, u"Hungarian"));
    const TTdbDataType* wideMemo = TTdbDataType::GetStringType(kTypeWideMemo, false, 6, u"German", 0);
    EXPECT_EQ(TTdbDataType::GetVariableType(wideMemo), Varwchar(16382, u"German", false));
    EXPECT_EQ(TTdbDataType::GetVariableType(Type(kTypeInteger)), Type(kTypeInteger));

    struct Case {
        int16_t code;
        const TTdbDataType* type;
    };
    // GetDerozUVDataType maps String and WideString codes to their 16382-length forms, SmallInt,
    // Byte and Integer to BigInt, Enum to NOT NULL Byte, keeps Float, Boolean, the date and time
    // kinds and Blob as themselves, and gives nullptr for Char, Memo, RecordId and Guid.
    const Case cases[] = {
        {kTypeString, Varchar(16382)},     {kTypeWideString, Varwchar(16382)},
        {kTypeSmallInt, Type(kTypeBigInt)}, {kTypeByte, Type(kTypeBigInt)},
        {kTypeInteger, Type(kTypeBigInt)},  {kTypeBigInt, Type(kTypeBigInt)},
        {kTypeFloat, Type(kTypeFloat)},     {kTypeBoolean, Type(kTypeBoolean)},
        {kTypeDate, Type(kTypeDate)},       {kTypeTimeStamp, Type(kTypeTimeStamp)},
        {kTypeTime, Type(kTypeTime)},       {kTypeBlob, Type(kTypeBlob)},
        {kTypeEnum, Type(kTypeByte, false)}, {kTypeChar, nullptr},
        {kTypeMemo, nullptr},               {kTypeRecordId, nullptr},
        {kTypeGuid, nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(TTdbDataType::GetDerozUVDataType(c.code), c.type) << c.code;
}

} // namespace
