// Fields of stored records: every column type at levels 4 to 6 keeps its
// value and its NULL through the file, and the bytes of a field are those of
// its encoding (flag byte place, length prefixes, packed dates, time forms).
#include "tests/engine/storage/RecordFixture.h"

#include "engine/storage/TdbFileNames.h"

namespace {

// One row of the all-types table. Its place in kEveryType is also its field index, since
// EveryTypeDefs adds the columns in the same order and the checks below index both with i.
struct TypeCase {
    const char16_t* Name;
    int16_t Type;
    int32_t Length;
    const char16_t* Text;  // the value's text form; null for long values and relations
};

// Each value exercises its type: non-ASCII letters in the character and string types, negative
// SmallInt, Integer and BigInt values, both time precisions, and an enumeration value that is one
// of the names EveryTypeDefs gives.
const TypeCase kEveryType[] = {
    {u"Initial", kTypeChar, 0, u"ő"},
    {u"Name", kTypeString, 40, u"Straße für Ödön"},
    {u"Small", kTypeSmallInt, 0, u"-12345"},
    {u"Price", kTypeFloat, 0, u"3.25"},
    {u"Count8", kTypeByte, 0, u"200"},
    {u"Flag", kTypeBoolean, 0, u"True"},
    {u"Day", kTypeDate, 0, u"05.03.2014"},
    {u"Note", kTypeMemo, 0, nullptr},
    {u"Size", kTypeEnum, 0, u"groß"},
    {u"Id", kTypeRecordId, 0, u"42"},
    {u"Customer", kTypeLink, 0, u"17"},
    {u"Picture", kTypeBlob, 0, nullptr},
    {u"Items", kTypeRelation, 0, nullptr},
    {u"Start", kTypeTime, 2, u"08:45"},
    {u"Stop", kTypeTime, 3, u"12:30:15"},
    {u"Count", kTypeInteger, 0, u"-2000000000"},
    {u"Stamp", kTypeTimeStamp, 0, u"05.03.2014_12:30:15.005"},
    {u"Text", kTypeWideString, 20, u"Őrség ΑΩ"},
    {u"WideNote", kTypeWideMemo, 0, nullptr},
    {u"Big", kTypeBigInt, 0, u"-9000000000000000000"},
    {u"Key", kTypeGuid, 0, u"{01234567-89AB-CDEF-0123-456789ABCDEF}"},
    {u"Raw", kTypeBinary, 8, nullptr},
};

// Builds one column per kEveryType row at the given level, either all nullable or none. Types that
// need more than a type and length get it here: the enumeration its three value names, link and
// relation columns the table "Other", and the RecordId column an index spec naming the Id column.
// Positions are assigned once, after the last column is added.
TableDefs EveryTypeDefs(int16_t level, bool nullable) {
    TableDefs defs;
    for (const TypeCase& c : kEveryType) {
        TTdbColumnDef& column = AddColumn(defs, level, c.Name, c.Type, c.Length, nullable);
        if (c.Type == kTypeEnum)
            static_cast<TTdbEnumColumnDef&>(column).ValueNames = {u"klein", u"groß", u"riesig"};
        if (c.Type == kTypeLink || c.Type == kTypeRelation)
            static_cast<TTdbAdlColumnDef&>(column).LinkedTable = u"Other";
        if (c.Type == kTypeRecordId)
            static_cast<TTdbRecordIdColumnDef&>(column).IndexSpec = u"${Id}";
    }
    defs.Columns.AssignPositions();
    return defs;
}

// The Binary test bytes include 0, 0xFE and 0xFF, so a dropped zero byte or an altered high byte
// would show in the comparison. The five bytes fit the 8-byte Binary column.
const std::vector<uint8_t> kRawBytes = {0, 1, 0xFE, 0xFF, 'x'};

}  // namespace

TEST_F(RecordTest, EveryTypeKeepsItsValueAndItsNullThroughTheFile) {
    // Six tables in all: levels 4, 5 and 6, each once with every column nullable and once with
    // none.
    for (int16_t level : {4, 5, 6}) {
        for (bool nullable : {false, true}) {
            SCOPED_TRACE(testing::Message() << "level " << level << " nullable " << nullable);
            TableDefs defs = EveryTypeDefs(level, nullable);
            const std::u16string name = TableFileName(
                u"Every" + U(std::to_string(level)) + (nullable ? u"N" : u""), level);
            auto table = CreateFile(name, level, defs);
            ASSERT_TRUE(table);
            const TTdbRecordFields& fields = *table->Fields;

            std::vector<uint8_t> values = table->Blank();
            std::vector<uint8_t> nulls = table->Blank();
            // Long value fields get a block number instead of text: 100 plus the index, so Note at
            // index 7 gets 107 and each number is distinct. Binary is set through a data value
            // built from kRawBytes.
            for (size_t i = 0; i < fields.Count(); ++i) {
                const TypeCase& c = kEveryType[i];
                if (c.Text) table->SetText(values, i, c.Text);
                if (IsLongValueType(c.Type)) fields.SetBlockNumber(values, i, 100 + int32_t(i));
                if (c.Type == kTypeBinary) {
                    TTdbDataValue raw;
                    fields.DataType(i)->SetBytes(raw, kRawBytes);
                    fields.SetValue(values, i, raw, fields.DataType(i));
                }
            }
            // NULL over a value: whatever the value left, the field reads NULL.
            nulls = values;
            for (size_t i = 0; i < fields.Count(); ++i) fields.SetNull(nulls, i);
            // The first insert returns record number 1 and the second returns 2. Flush and the
            // close by reset make the reopen read from the file, not from memory.
            ASSERT_EQ(table->File->InsertRecord(values.data()), 1);
            ASSERT_EQ(table->File->InsertRecord(nulls.data()), 2);
            ASSERT_EQ(table->File->Flush(), 0);
            table.reset();

            table = OpenFile(name);
            ASSERT_TRUE(table);
            ASSERT_EQ(table->File->RecordCount(), 2);
            const std::vector<uint8_t> readValues = table->Read(1);
            const std::vector<uint8_t> readNulls = table->Read(2);
            for (size_t i = 0; i < table->Fields->Count(); ++i) {
                const TypeCase& c = kEveryType[i];
                SCOPED_TRACE(S(c.Name));
                const TTdbColumnDef& column = table->Defs.Columns[i];
                // An enumeration reads NULL from 0, nullable or not.
                const bool canBeNull =
                    (column.Nullable() && c.Type != kTypeRelation) || c.Type == kTypeEnum;
                // The value record never reads NULL. In the NULL record, a field reads NULL
                // exactly when canBeNull holds.
                EXPECT_FALSE(table->Fields->IsNull(readValues, i));
                EXPECT_EQ(table->Fields->IsNull(readNulls, i), canBeNull);
                if (c.Text) {
                    EXPECT_EQ(S(table->Text(readValues, i)), S(c.Text));
                }
                // Block numbers come back as written in the value record and as 0 in the NULL
                // record, whether the column is nullable or not.
                if (IsLongValueType(c.Type)) {
                    EXPECT_EQ(table->Fields->GetBlockNumber(readValues, i), 100 + int32_t(i));
                    EXPECT_EQ(table->Fields->GetBlockNumber(readNulls, i), 0);
                }
                if (c.Type == kTypeBinary) {
                    TTdbDataValue raw;
                    table->Fields->GetValue(readValues, i, raw);
                    EXPECT_EQ(table->Fields->DataType(i)->GetBytes(raw), kRawBytes);
                }
                // A field that reads NULL shows empty text.
                if (canBeNull && c.Text) {
                    EXPECT_EQ(S(table->Text(readNulls, i)), "");
                }
            }
        }
    }
}

TEST_F(RecordTest, FieldBytesFollowTheEncodingOfTheirType) {
    struct Case {
        const char* What;
        int16_t Level;
        int16_t Type;
        int32_t Length;
        bool Nullable;
        const char16_t* Text;
        const char* Value;  // the field after writing Text
        const char* Null;   // the field after writing NULL over it
        int32_t Size = 0;   // a field size other than the type's own
    };
    // Worked values: 1000 = 0x3E8 is stored as E8 03 00 00, 12:30 is 750 = 0x02EE minutes, and
    // 12:30:15.007 is 45015007 = 0x02AEDFDF milliseconds. The TimeStamp's first four bytes equal
    // the Date row's bytes for the same day, and the next four hold 1000, the milliseconds of
    // 00:00:01. Where a flag exists, it is 01 for a value and 00 for NULL, with the value bytes
    // left in place. Non-nullable rows keep their value after SetNull.
    const Case cases[] = {
        {"nullable Integer, level 5: flag last", 5, kTypeInteger, 0, true, u"1000",
         "E8 03 00 00 01", "E8 03 00 00 00"},
        {"nullable Integer, level 6: flag first", 6, kTypeInteger, 0, true, u"1000",
         "01 E8 03 00 00", "00 E8 03 00 00"},
        {"nullable Date, level 6: no flag, NULL is 0", 6, kTypeDate, 0, true, u"05.03.2014",
         "65 BC 0F 00", "00 00 00 00"},
        {"nullable Char, level 6: flag last", 6, kTypeChar, 0, true, u"x", "78 01", "78 00"},
        {"Time of precision 2: 16-bit minutes", 6, kTypeTime, 2, false, u"12:30", "EE 02",
         "EE 02"},
        {"Time of precision 3: 32-bit milliseconds", 5, kTypeTime, 3, true, u"12:30:15.007",
         "DF DF AE 02 01", "DF DF AE 02 00"},
        {"nullable TimeStamp: NULL is 64-bit 0", 5, kTypeTimeStamp, 0, true,
         u"05.03.2014_00:00:01", "65 BC 0F 00 E8 03 00 00", "00 00 00 00 00 00 00 00"},
        {"nullable RecordId: NULL is 0", 6, kTypeRecordId, 0, true, u"7", "07 00 00 00",
         "00 00 00 00"},
        {"nullable WideString, level 5", 5, kTypeWideString, 3, true, u"ab",
         "02 00 61 00 62 00 00 00 01", "02 00 61 00 62 00 00 00 00"},
        {"String field of 1 byte: one character, no length byte", 6, kTypeString, 1, false, u"q",
         "71", "71", 1},
        {"String longer than its column is cut", 6, kTypeString, 5, true, u"abcdefgh",
         "01 05 61 62 63 64 65", "00 05 61 62 63 64 65"},
        {"Time field larger than its type, level 4: flag still last", 4, kTypeTime, 2, true,
         u"12:30", "EE 02 00 00 01", "EE 02 00 00 00", 5},
    };
    // n numbers the files Bytes1, Bytes2 and onward, giving one new table per case.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TableDefs defs;
        TTdbColumnDef& column = AddColumn(defs, c.Level, u"F", c.Type, c.Length, c.Nullable);
        if (c.Type == kTypeRecordId)
            static_cast<TTdbRecordIdColumnDef&>(column).IndexSpec = u"${F}";
        // Size, when set, replaces the field size the type would give. In the level-4 Time row, a
        // 5-byte field holds the 2-byte value, two zero bytes, and the flag in its last byte.
        if (c.Size) column.Size = static_cast<uint16_t>(c.Size);
        defs.Columns.AssignPositions();
        const std::u16string name = TableFileName(u"Bytes" + U(std::to_string(++n)), c.Level);
        auto table = CreateFile(name, c.Level, defs);
        ASSERT_TRUE(table);
        std::vector<uint8_t> record = table->Blank();
        table->SetText(record, 0, c.Text);
        ASSERT_EQ(table->File->InsertRecord(record.data()), 1);
        // NULL is written over the same record that holds the value, so the second stored record
        // shows what NULL leaves of the value bytes.
        table->Fields->SetNull(record, 0);
        ASSERT_EQ(table->File->InsertRecord(record.data()), 2);
        ASSERT_EQ(table->File->Flush(), 0);
        // The raw stored bytes are compared, so these checks cover the encoding on disk, not just
        // the decoded value.
        EXPECT_EQ(Hex(StoredRecord(name, *table, 1)), c.Value);
        EXPECT_EQ(Hex(StoredRecord(name, *table, 2)), c.Null);
    }
}

TEST_F(RecordTest, StringFieldsSwitchToA16BitLengthAbove255Characters) {
    struct Case {
        int32_t Length;
        bool Nullable;
        uint16_t Size;
        const char* Start;  // the first bytes of the field holding "abc"
    };
    // A string column takes one length byte up to 255 characters and two from 256 on, plus a flag
    // byte when nullable. So 255 gives 1 + 255 = 256, or 257 nullable, and 256 gives 2 + 256 =
    // 258, or 259. At level 6 the flag comes before the length.
    const Case cases[] = {
        {255, false, 256, "03 61 62 63"},
        {255, true, 257, "01 03 61 62 63"},
        {256, false, 258, "03 00 61 62 63"},
        {256, true, 259, "01 03 00 61 62 63"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Length << (c.Nullable ? " nullable" : ""));
        TableDefs defs;
        AddColumn(defs, 6, u"S", kTypeString, c.Length, c.Nullable);
        defs.Columns.AssignPositions();
        const std::u16string name = u"Len" + U(std::to_string(c.Length)) +
                                    (c.Nullable ? u"N" : u"") + u".tdbt";
        auto table = CreateFile(name, 6, defs);
        ASSERT_TRUE(table);
        EXPECT_EQ(table->Defs.Columns[0].Size, c.Size);
        std::vector<uint8_t> record = table->Blank();
        table->SetText(record, 0, u"abc");
        const std::string start = c.Start;
        // Only the start of the field is compared: the optional flag, the length prefix, and
        // "abc".
        EXPECT_EQ(Hex(record).substr(0, start.size()), start);

        // The longest value fills the field; a longer one is cut to it.
        const std::u16string longest(static_cast<size_t>(c.Length), u'x');
        // Two characters over the column length are cut, and the value read back after Flush
        // equals the longest string the column allows.
        table->SetText(record, 0, longest + u"yz");
        ASSERT_EQ(table->File->InsertRecord(record.data()), 1);
        ASSERT_EQ(table->File->Flush(), 0);
        EXPECT_EQ(table->Text(table->Read(1), 0), longest);
    }
}
