// Column values on record buffers: the typed getters and setters with the null
// flag first at level 6 and last below, NULL as a zero value for types without
// a flag, text access with error 55, typed values converted both ways,
// comparing whole records, and record ids.
#include "tests/engine/core/RelationFixture.h"

#include <functional>

namespace {

// Builds on the fixture's stored table. Each test calls Table or MakeTable first, because FTable
// is set only there and FieldBytes reads its layout.
class RelationFieldsTest : public RelationTest {
protected:
    // One nullable column of each kind the typed access reads.
    TestTable& Table(int16_t level) {
        // The trailing numbers are the 1-based field numbers the tests pass. There is no column
        // 17, which the refusal test relies on.
        TTdbColumnDefs columns;
        columns.Add(CreateStoredColumn(level, u"I", kTypeInteger, 0, true));     // 1
        columns.Add(CreateStoredColumn(level, u"SI", kTypeSmallInt, 0, true));   // 2
        columns.Add(CreateStoredColumn(level, u"BY", kTypeByte, 0, true));       // 3
        columns.Add(CreateStoredColumn(level, u"BO", kTypeBoolean, 0, true));    // 4
        columns.Add(CreateStoredColumn(level, u"BI", kTypeBigInt, 0, true));     // 5
        columns.Add(CreateStoredColumn(level, u"F", kTypeFloat, 0, true));       // 6
        columns.Add(CreateStoredColumn(level, u"TM", kTypeTime, 2, true));       // 7 minutes
        columns.Add(CreateStoredColumn(level, u"TS", kTypeTime, 3, true));       // 8 milliseconds
        columns.Add(CreateStoredColumn(level, u"G", kTypeGuid, 0, true));        // 9
        columns.Add(CreateStoredColumn(level, u"C", kTypeChar, 0, true));        // 10
        columns.Add(CreateStoredColumn(level, u"D", kTypeDate, 0, true));        // 11
        columns.Add(CreateStoredColumn(level, u"ST", kTypeTimeStamp, 0, true));  // 12
        // The cast reaches the LinkedTable member on the definition that Add returns, so the link
        // column names its table.
        static_cast<TTdbAdlColumnDef&>(columns.Add(CreateStoredColumn(level, u"L", kTypeLink, 0, true)))
            .LinkedTable = u"Other";                                             // 13
        columns.Add(CreateStoredColumn(level, u"W", kTypeWideString, 5, true));  // 14
        columns.Add(CreateStoredColumn(level, u"S", kTypeString, 5, true));      // 15
        columns.Add(CreateStoredColumn(level, u"M", kTypeMemo, 0, true));        // 16
        return MakeTable(level, std::move(columns));
    }
    // Returns the field's bytes as spaced hex, flag byte included. For example, a level 6 Byte
    // column holding 200 reads "01 C8". A table must be made first.
    std::string FieldBytes(const std::vector<uint8_t>& record, int32_t fieldNo) {
        return Hex(std::span<const uint8_t>(record).subspan(static_cast<size_t>(FTable->GetFieldPos(fieldNo)),
                                                            static_cast<size_t>(FTable->GetFieldSize(fieldNo))));
    }
};

// For each level, every case is run on one buffer. It sets the value with the flag present, checks
// the bytes and reads them back, then sets NULL and checks only the flag byte and the getter's
// false result.
TEST_F(RelationFieldsTest, TypedAccessWritesTheFlagWhereTheLevelKeepsIt) {
    struct Case {
        int32_t FieldNo;
        std::function<void(TTdbRelation&, uint8_t*, bool)> Set; // bool: NULL
        std::function<std::string(TTdbRelation&, const uint8_t*)> Get; // "null" or the value
        // These are the bytes of the value alone. The loop adds the flag byte "01" before them at
        // level 6 and after them below it.
        const char* ValueBytes;
        const char* Value;
    };
    // The first three guid parts are stored little-endian and the eight trailing bytes in order,
    // as column 9's expected bytes show.
    const TTdbGuid guid{0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
    // Integers and the double are little-endian. The scale 2 Time column keeps whole minutes, so
    // 90 minutes plus 7 units store as 5A 00 and read back without the 7. The scale 3 column
    // stores 1234 ms as D2 04 00 00. The wide string keeps a 16-bit length 3 and five UTF-16 units
    // padded with zeros. The 8-bit string is cut to its width 5 after a length byte.
    const Case cases[] = {
        {1, [](auto& r, auto* b, bool n) { r.SetInt32(b, 1, -2, n); },
         [](auto& r, auto* b) { int32_t v; return r.GetInt32(b, 1, v) ? std::to_string(v) : "null" + std::to_string(v); },
         "FE FF FF FF", "-2"},
        {2, [](auto& r, auto* b, bool n) { r.SetInt16(b, 2, -3, n); },
         [](auto& r, auto* b) { int16_t v; return r.GetInt16(b, 2, v) ? std::to_string(v) : "null" + std::to_string(v); },
         "FD FF", "-3"},
        {3, [](auto& r, auto* b, bool n) { r.SetUInt8(b, 3, 200, n); },
         [](auto& r, auto* b) { uint8_t v; return r.GetUInt8(b, 3, v) ? std::to_string(v) : "null" + std::to_string(v); },
         "C8", "200"},
        {4, [](auto& r, auto* b, bool n) { r.SetBoolean(b, 4, true, n); },
         [](auto& r, auto* b) { bool v; return r.GetBoolean(b, 4, v) ? std::to_string(v) : "null" + std::to_string(v); },
         "01", "1"},
        {5, [](auto& r, auto* b, bool n) { r.SetInt64(b, 5, int64_t{1} << 40, n); },
         [](auto& r, auto* b) { int64_t v; return r.GetInt64(b, 5, v) ? std::to_string(v) : "null" + std::to_string(v); },
         "00 00 00 00 00 01 00 00", "1099511627776"},
        {6, [](auto& r, auto* b, bool n) { r.SetDouble(b, 6, 1.5, n); },
         [](auto& r, auto* b) { double v; return r.GetDouble(b, 6, v) ? std::to_string(v) : "null" + std::to_string(v); },
         "00 00 00 00 00 00 F8 3F", "1.500000"},
        {7, [](auto& r, auto* b, bool n) { r.SetTicks(b, 7, 90 * kTdbTimeUnitsPerMinute + 7, n); },
         [](auto& r, auto* b) { int64_t v; return r.GetTicks(b, 7, v) ? std::to_string(v) : "null" + std::to_string(v); },
         "5A 00", "54000000000"},
        {8, [](auto& r, auto* b, bool n) { r.SetTicks(b, 8, 1234 * kTdbTimeUnitsPerMs, n); },
         [](auto& r, auto* b) { int64_t v; return r.GetTicks(b, 8, v) ? std::to_string(v) : "null" + std::to_string(v); },
         "D2 04 00 00", "12340000"},
        {9, [guid](auto& r, auto* b, bool n) { r.SetGuid(b, 9, guid, n); },
         [guid](auto& r, auto* b) {
             TTdbGuid v;
             const bool present = r.GetGuid(b, 9, v);
             // Returns a tag instead of formatting the guid. Both NULL outcomes begin with "null",
             // which is all the loop checks after setting NULL.
             return present ? (v == guid ? "guid" : "other") : (v == TTdbGuid{} ? "null0" : "null?");
         },
         "04 03 02 01 06 05 08 07 09 0A 0B 0C 0D 0E 0F 10", "guid"},
        {14, [](auto& r, auto* b, bool n) { r.SetWideString(b, 14, u"ház", n); },
         [](auto& r, auto* b) { std::u16string v; return r.GetWideString(b, 14, v) ? Utf16ToUtf8(v) : "null" + Utf16ToUtf8(v); },
         "03 00 68 00 E1 00 7A 00 00 00 00 00", "ház"},
        {15, [](auto& r, auto* b, bool n) { r.SetAnsiString(b, 15, "abcdefg", n); },
         [](auto& r, auto* b) { std::string v; return r.GetAnsiString(b, 15, v) ? v : "null" + v; },
         "05 61 62 63 64 65", "abcde"},
    };
    // Level 6 keeps the null flag in the first byte of a field, levels 4 and 5 in the last. Each
    // level gets a fresh table.
    for (int16_t level : {int16_t{4}, int16_t{5}, int16_t{6}}) {
        Table(level);
        // The zero-filled buffer is shared by all cases, since each case writes only its own
        // field.
        std::vector<uint8_t> record(static_cast<size_t>(FTable->RecordSize()));
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "level " << level << " column " << c.FieldNo);
            const std::string value = c.ValueBytes;
            c.Set(*FTable, record.data(), false);
            // For column 3 this expects "01 C8" at level 6 and "C8 01" at levels 4 and 5.
            EXPECT_EQ(FieldBytes(record, c.FieldNo), level == 6 ? "01 " + value : value + " 01");
            EXPECT_EQ(c.Get(*FTable, record.data()), c.Value);
            // After setting NULL, only the flag byte is checked; the value bytes are not compared.
            c.Set(*FTable, record.data(), true);
            const std::string flag = FieldBytes(record, c.FieldNo);
            EXPECT_EQ(level == 6 ? flag.substr(0, 2) : flag.substr(flag.size() - 2), "00");
            // The getter returns false for NULL, so the lambda puts "null" before whatever value
            // it left.
            EXPECT_EQ(c.Get(*FTable, record.data()).substr(0, 4), "null");
        }
    }
}

// Char stays flag-last at both levels. Date, Link, TimeStamp and memo BlockIdx have no flag byte,
// and a zero value counts as NULL.
TEST_F(RelationFieldsTest, CharKeepsItsFlagLastAndZeroValuedTypesAreNullWithoutOne) {
    for (int16_t level : {int16_t{5}, int16_t{6}}) {
        Table(level);
        std::vector<uint8_t> record(static_cast<size_t>(FTable->RecordSize()));
        FTable->SetAnsiString(record.data(), 10, "x");
        // 78 is "x" and 01 its flag after it, at level 6 as well as level 5.
        EXPECT_EQ(FieldBytes(record, 10), "78 01");
        // Starting at 1 lets the next check prove the getter wrote 0 for the NULL date.
        int32_t value = 1;
        EXPECT_FALSE(FTable->GetInt32(record.data(), 11, value)); // a Date of 0 is NULL
        EXPECT_EQ(value, 0);
        // 2014*512 = 1031168, plus 3*32 = 96, plus 5 gives the 1031269 read back.
        FTable->SetInt32(record.data(), 11, 2014 * 512 + 3 * 32 + 5);
        EXPECT_TRUE(FTable->GetInt32(record.data(), 11, value));
        EXPECT_EQ(value, 1031269);
        FTable->SetLink(record.data(), 13, 42);
        EXPECT_TRUE(FTable->GetLink(record.data(), 13, value));
        // With the NULL argument the link's four bytes become zero, which the getter then reports
        // as NULL.
        FTable->SetLink(record.data(), 13, 42, true);
        EXPECT_EQ(FieldBytes(record, 13), "00 00 00 00");
        EXPECT_FALSE(FTable->GetLink(record.data(), 13, value));
        // Both halves of the stamp are nonzero, so the round trip is not mistaken for NULL.
        TTdbTimeStamp stamp{1031269, 3600000};
        FTable->SetTimeStamp(record.data(), 12, stamp);
        TTdbTimeStamp read;
        EXPECT_TRUE(FTable->GetTimeStamp(record.data(), 12, read));
        EXPECT_EQ(read, stamp);
        // Field 16 is the memo; its block index round-trips without any memo file.
        FTable->SetBlockIdx(record.data(), 16, 7);
        EXPECT_TRUE(FTable->GetBlockIdx(record.data(), 16, value));
        EXPECT_EQ(value, 7);
    }
}

// A getter or setter wider than the column throws ETdbEngine, and so does a field number outside 1
// to 16.
TEST_F(RelationFieldsTest, AccessOutsideTheTableOrWiderThanTheFieldIsRefused) {
    Table(6);
    std::vector<uint8_t> record(static_cast<size_t>(FTable->RecordSize()));
    int64_t wide = 0;
    int32_t narrow = 0;
    EXPECT_THROW(FTable->GetInt64(record.data(), 1, wide), ETdbEngine); // Integer is 4 bytes
    EXPECT_THROW(FTable->SetInt32(record.data(), 2, 1), ETdbEngine);   // SmallInt is 2
    // Field numbers are 1-based and the table has 16 columns, so both 17 and 0 fall outside.
    EXPECT_THROW(FTable->GetInt32(record.data(), 17, narrow), ETdbEngine);
    EXPECT_THROW(FTable->GetInt32(record.data(), 0, narrow), ETdbEngine);
    try {
        // The message names the bad field number with a leading "#".
        FTable->GetColumnDef(17);
    } catch (const ETdbEngine& error) {
        EXPECT_EQ(error.Code(), kTdbErrInvalidParameter);
        EXPECT_STREQ(error.what(), "Parameter \"#17\" has an invalid value");
    }
}

// Text getters return 1 for a value, 0 for NULL with the text emptied, and a negative code on
// error. A failed setter leaves the record bytes exactly as before.
TEST_F(RelationFieldsTest, TextAccessGivesNullAsEmptyAndKeepsTheFieldOnAFailedConversion) {
    Table(6);
    std::vector<uint8_t> record(static_cast<size_t>(FTable->RecordSize()));
    // The string is pre-filled to show that reading NULL clears the caller's string.
    std::u16string text = u"old";
    EXPECT_EQ(FTable->GetAsStringW(record.data(), 1, text), 0);
    EXPECT_EQ(text, u"");
    ASSERT_EQ(FTable->SetAsStringW(record.data(), 1, u"17", false), 0);
    EXPECT_EQ(FTable->GetAsStringW(record.data(), 1, text), 1);
    EXPECT_EQ(text, u"17");
    // This snapshot of the whole record proves the failed conversions below write nothing, not
    // even the null flag.
    const std::vector<uint8_t> before = record;
    // The return is the negated error code, and the code and message also land in the services'
    // last error.
    EXPECT_EQ(FTable->SetAsStringW(record.data(), 1, u"siebzehn", false), -55);
    EXPECT_EQ(FServices.LastErrorCode(), 55);
    EXPECT_EQ(LastError(), "Number expected");
    EXPECT_EQ(record, before);
    EXPECT_EQ(FTable->SetAsStringW(record.data(), 10, u"xy", false), -55); // one character at most
    EXPECT_EQ(record, before);

    // The five kept characters are ő, space, é, s and space.
    EXPECT_EQ(FTable->SetAsStringW(record.data(), 14, u"ő és ű", false), 0); // wide: as it is, cut to 5
    EXPECT_EQ(FTable->GetAsStringW(record.data(), 14, text), 1);
    EXPECT_EQ(text, u"ő és ");
    // The String column stores its 8-bit code page, where á is the single byte E1, as the ANSI
    // read shows.
    EXPECT_EQ(FTable->SetAsStringW(record.data(), 15, u"ház", false), 0);
    std::string ansi;
    EXPECT_EQ(FTable->GetAsStringA(record.data(), 15, ansi), 1);
    EXPECT_EQ(ansi, "h\xE1z");
    EXPECT_EQ(FTable->SetAsStringA(record.data(), 1, "-5", false), 0);
    EXPECT_EQ(FTable->GetAsStringA(record.data(), 1, ansi), 1);
    EXPECT_EQ(ansi, "-5");
    // With NULL set to true the text is ignored, and the getter then returns 0.
    EXPECT_EQ(FTable->SetAsStringW(record.data(), 15, u"", true), 0);
    EXPECT_EQ(FTable->GetAsStringW(record.data(), 15, text), 0);

    // A memo field holds the reference to its text, which only a storage with
    // a memo file reads; this relation has none.
    EXPECT_EQ(FTable->GetAsStringW(record.data(), 16, text), 0);
    // A zero block index read as NULL above. Once the field refers to block 5, reading needs the
    // memo file and fails.
    FTable->SetBlockIdx(record.data(), 16, 5);
    EXPECT_EQ(FTable->GetAsStringW(record.data(), 16, text), -kTdbErrMemoOpen);
    EXPECT_TRUE(text.empty());
    // The failed set keeps the reference 5, as the next read shows.
    EXPECT_EQ(FTable->SetAsStringW(record.data(), 16, u"Notiz", false), -kTdbErrMemoOpen);
    int32_t block = 0;
    EXPECT_TRUE(FTable->GetBlockIdx(record.data(), 16, block));
    EXPECT_EQ(block, 5);
}

// 8-bit text goes in and comes out in the code page of the column's collation;
// a character that code page lacks is refused, never stored as "?".
TEST_F(RelationFieldsTest, EightBitTextUsesTheCodePageOfTheColumnsCollation) {
    TTdbColumnDefs columns;
    static_cast<TTdbTextColumnDef&>(columns.Add(CreateStoredColumn(6, u"DE", kTypeString, 20, true)))
        .CollationName = u"German"; // code page 1252
    columns.Add(CreateStoredColumn(6, u"OWN", kTypeString, 20, true));                            // 1250
    columns.Add(CreateStoredColumn(6, u"C", kTypeChar, 0, true));
    MakeTable(6, std::move(columns));
    std::vector<uint8_t> record(static_cast<size_t>(FTable->RecordSize()));
    struct Case {
        int32_t FieldNo;
        const char16_t* Text;
        bool Holds;
    } const cases[] = {
        {1, u"Œuvre", true},  {1, u"Straße", true}, {1, u"Lőrinc", false}, {1, u"Čapek", false},
        {2, u"Lőrinc", true}, {2, u"Čapek", true},  {2, u"Œuvre", false},  {3, u"ő", true},
        {3, u"€", true},      {3, u"Œ", false},
    };
    // Each case either round-trips the exact text or returns -55 with the record unchanged.
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.Text));
        // The snapshot is taken per case, because earlier successful cases change the record.
        const std::vector<uint8_t> before = record;
        std::u16string text;
        if (c.Holds) {
            ASSERT_EQ(FTable->SetAsStringW(record.data(), c.FieldNo, c.Text, false), 0);
            EXPECT_EQ(FTable->GetAsStringW(record.data(), c.FieldNo, text), 1);
            EXPECT_EQ(text, c.Text);
        } else {
            EXPECT_EQ(FTable->SetAsStringW(record.data(), c.FieldNo, c.Text, false), -55);
            EXPECT_EQ(FServices.LastErrorCode(), 55);
            EXPECT_EQ(record, before);
        }
    }
}

// SetValue converts a value of the caller's type into the column's type, and GetValue converts the
// column back into the type the caller asks for.
TEST_F(RelationFieldsTest, ValuesConvertBetweenTheColumnsTypeAndTheCallers) {
    Table(6);
    std::vector<uint8_t> record(static_cast<size_t>(FTable->RecordSize()));
    // A nullable 8-bit String type of width 20 at level 6 with no collation name stands as the
    // caller's type.
    const TTdbDataType* text = TTdbDataType::GetStringType(kTypeString, true, 6, u"", 20);
    TTdbDataValue value;
    text->SetAnsiString(value, "42");
    EXPECT_EQ(FTable->SetValue(record.data(), 1, value, text), 0);
    TTdbDataValue read;
    const TTdbDataType* real = TTdbDataType::GetDataType(kTypeFloat, true, 6);
    EXPECT_EQ(FTable->GetValue(record.data(), 1, read, real), 0);
    EXPECT_EQ(real->GetDouble(read), 42.0);
    text->SetAnsiString(value, "x");
    // "x" is no number, so the call returns a negative result and leaves kTdbErrInvalidNumber as
    // the last error.
    EXPECT_LT(FTable->SetValue(record.data(), 1, value, text), 0);
    EXPECT_EQ(FServices.LastErrorCode(), kTdbErrInvalidNumber);
    text->SetNull(value);
    // PutValue with a NULL value makes the Integer column NULL, so the text getter returns 0.
    EXPECT_EQ(FTable->PutValue(record.data(), 1, value, text), 0);
    std::u16string shown;
    EXPECT_EQ(FTable->GetAsStringW(record.data(), 1, shown), 0);
}

TEST_F(RelationFieldsTest, FieldsOfAnotherLayoutAndEnumerationNamesConvert) {
    // A level 5 record with a nullable Integer (flag last) at byte 2.
    TTdbColumnDefs other;
    other.Add(CreateStoredColumn(5, u"X", kTypeSmallInt, 0, false));
    other.Add(CreateStoredColumn(5, u"N", kTypeInteger, 0, true));
    // AssignPositions gives the definitions their offsets, which CopyField reads from other[1]
    // with no table behind them.
    other.AssignPositions();
    // Bytes 0 and 1 are X. Bytes 2 to 5 are 2A 00 00 00, which is 42 little-endian. Byte 6 is N's
    // flag 01.
    const std::vector<uint8_t> from = {0, 0, 0x2A, 0, 0, 0, 1};
    Table(6);
    std::vector<uint8_t> record(static_cast<size_t>(FTable->RecordSize()));
    // other[1] is the second definition, N. Its Integer is converted into the level 6 table's
    // Float field.
    FTable->CopyField(from.data(), other[1], 5, record.data(), 6); // into the Float column
    double value = 0;
    EXPECT_TRUE(FTable->GetDouble(record.data(), 6, value));
    EXPECT_EQ(value, 42.0);

    TTdbColumnDefs columns;
    // Enum values are 1-based over ValueNames: 1 is "klein" and 2 "groß". 3 lies beyond the list
    // and throws.
    static_cast<TTdbEnumColumnDef&>(columns.Add(CreateStoredColumn(6, u"E", kTypeEnum, 0, true))).ValueNames = {
        u"klein", u"groß"};
    MakeTable(6, std::move(columns));
    EXPECT_EQ(FTable->GetEnumString(1, 2), u"groß");
    EXPECT_EQ(FTable->GetEnumValue(1, u"klein"), 1);
    EXPECT_THROW(FTable->GetEnumString(1, 3), ETdbEngine);
}

// RecordFieldsEqual compares values column by column, not raw bytes.
TEST_F(RelationFieldsTest, RecordsAreEqualWhenEveryColumnComparesEqual) {
    Table(6);
    std::vector<uint8_t> one(static_cast<size_t>(FTable->RecordSize()));
    FTable->SetInt32(one.data(), 1, 5);
    FTable->SetAnsiString(one.data(), 15, "ab");
    std::vector<uint8_t> two = one;
    EXPECT_TRUE(FTable->RecordFieldsEqual(one.data(), two.data()));
    two[static_cast<size_t>(FTable->GetFieldPos(15) + 5)] = 'z'; // beyond the text's length
    EXPECT_TRUE(FTable->RecordFieldsEqual(one.data(), two.data()));
    // The Integer becomes NULL, and a NULL does not equal the value 5.
    FTable->SetInt32(two.data(), 1, 5, true);
    EXPECT_FALSE(FTable->RecordFieldsEqual(one.data(), two.data()));
}

// Column 1 is the record id. FindRecordId searches the index set as the Inr system index and
// returns the record number, or 0.
TEST_F(RelationFieldsTest, RecordIdsAreFoundThroughTheRecordIdIndex) {
    TTdbColumnDefs columns;
    columns.Add(CreateStoredColumn(6, u"Id", kTypeRecordId, 1, false));
    columns.Add(CreateStoredColumn(6, u"DEU", kTypeString, 40, true));
    MakeTable(6, std::move(columns));
    EXPECT_TRUE(FTable->HasRecordId());
    EXPECT_EQ(FTable->RecordIdFieldNo(), 1);
    std::vector<uint8_t> record(static_cast<size_t>(FTable->RecordSize()));
    // The ids are appended out of order, so records 1, 2 and 3 hold 10, 30 and 20.
    for (int32_t id : {10, 30, 20}) {
        EXPECT_EQ(FTable->SetRecordId(record.data(), id), 0);
        ASSERT_GT(FTable->AppendRecord(record.data()), 0);
    }
    const TTdbIndexNo inr = MakeIndex(u"sys_Inr", u"Id");
    // Only the Inr slot is filled; the test passes -1 for the id and primary slots.
    FTable->SetSystemIndexes(inr, -1, -1);
    EXPECT_EQ(FTable->FindRecordId(20), 3);
    EXPECT_EQ(FTable->FindRecordId(10), 1);
    // 25 lies between stored ids, and 99 and 0 are not stored, so each gives 0, not a neighbouring
    // record.
    EXPECT_EQ(FTable->FindRecordId(25), 0);
    EXPECT_EQ(FTable->FindRecordId(99), 0);
    EXPECT_EQ(FTable->FindRecordId(0), 0);
    EXPECT_EQ(FTable->ReadRecordId(2), 30);
    int32_t id = 0;
    // The negative id returns 0 but stores NULL. GetRecordId then returns 4 and yields 0 as the
    // id.
    EXPECT_EQ(FTable->SetRecordId(record.data(), -4), 0); // written as NULL
    EXPECT_EQ(FTable->GetRecordId(record.data(), id), 4);
    EXPECT_EQ(id, 0);

    // The dictionary has no record id column. GetRecordId returns -1 with kTdbNullRecordId,
    // SetRecordId returns -1, and nothing is found.
    MakeDictionary(6);
    EXPECT_EQ(FTable->GetRecordId(record.data(), id), -1);
    EXPECT_EQ(id, kTdbNullRecordId);
    EXPECT_EQ(FTable->SetRecordId(record.data(), 5), -1);
    EXPECT_EQ(FTable->FindRecordId(5), 0);
}

} // namespace
