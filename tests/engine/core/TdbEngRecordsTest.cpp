// The handle API's columns, records, record ids and long values, on a table
// with one column of each kind the API describes differently.
#include "tests/engine/core/TdbEngFixture.h"

#include "engine/core/TdbCatalog.h"

#include <cstring>
#include <functional>

// Fixture that writes a table file with one column of each kind directly through TTdbBaseTable,
// opens it through the handle API, stores one record and leaves table handle FTable on that
// record.
class TdbEngRecordsTest : public TdbEngTest {
protected:
    void SetUp() override {
        TdbEngTest::SetUp();
        TTdbServices* services = LocalSession(FSess)->Services();
        {
            TTdbBaseTable table(services, TTdbPageManager::Instance(), *services->FDataFileSystem, u"Mixed.tdbt");
            table.SetLevel(6);
            // The record-id column starts at 100, as TdbTableGetAutoNo reports later; note that
            // the field spec reports this column's Param as 1, not 100.
            ASSERT_EQ(table.AddColumn(u"ID", kTypeRecordId, 100, 0, u"", u""), 0);
            ASSERT_EQ(table.AddColumn(u"K", kTypeChar, 1, kColumnNullable, u"", u""), 0);
            ASSERT_EQ(table.AddColumn(u"Name", kTypeString, 30, kColumnNullable, u"", u""), 0);
            // The enum values are passed separated by newlines, but the field spec returns them
            // separated by commas.
            ASSERT_EQ(table.AddColumn(u"E", kTypeEnum, 0, kColumnNullable, u"eins\nzwei\ndrei", u""), 0);
            ASSERT_EQ(table.AddColumn(u"T", kTypeTime, 3, kColumnNullable, u"", u""), 0);
            ASSERT_EQ(table.AddColumn(u"M", kTypeMemo, 0, kColumnNullable, u"", u""), 0);
            ASSERT_EQ(table.AddColumn(u"B", kTypeBlob, 0, kColumnNullable, u"", u""), 0);
            ASSERT_EQ(table.AddColumn(u"WM", kTypeWideMemo, 0, kColumnNullable, u"", u""), 0);
            ASSERT_EQ(table.NewFile({}, {}, {}), 0) << LastError(FSess).Message;
        }
        FRltn = TdbSessOpenTable(FSess, u"Mixed", u"", 15, true, false);
        ASSERT_GT(FRltn, 0) << LastError(FSess).Message;
        // The relation handle is turned into a catalog index, so the record written next goes
        // through the same base table the cursor reads.
        TTdbBaseTable& table = *LocalSession(FSess)->Catalog()->GetBaseTable(RltnIdxOfRltnHdl(FRltn));
        std::vector<uint8_t> record(static_cast<size_t>(table.RecordSize()));
        // Column numbers are 1-based in declaration order: 3 is Name, 6 is M, 7 is B and 8 is WM.
        table.InitRecord(record.data(), true);
        table.SetAsStringW(record.data(), 3, u"Lexorda", false);
        ASSERT_EQ(table.WriteMemoString(record.data(), 6, u"Ein Haus am See"), 0);
        // The length 4 is given explicitly so that the embedded zero byte is kept rather than
        // ending the string.
        ASSERT_EQ(table.WriteBlobData(record.data(), 7, std::string("\x01\x02\x00\x03", 4)), 0);
        ASSERT_EQ(table.WriteBlobDataWide(record.data(), 8, u"széles"), 0);
        ASSERT_GT(table.AppendRecord(record.data()), 0) << LastError(FSess).Message;
        FTable = TdbTableCreate(FRltn, u"Fields");
        ASSERT_GT(FTable, 0);
        // Every test body relies on the handle already standing on the single stored record.
        ASSERT_EQ(TdbTableFirst(FTable), 1);
    }
    void TearDown() override {
        // Frees every possible table handle from 1 to 255 and ignores the results, which also
        // frees handles a test made without keeping track of them.
        for (int16_t handle = 1; handle <= 255; ++handle) TdbTableDelete(handle);
        TdbEngTest::TearDown();
    }

    // Asks for the value's size and blob type first, then copies exactly that many bytes; a
    // negative size yields an empty string while the EXPECTs report the failure.
    std::string ReadLongValue(int16_t FieldNo, int32_t& BlobType) {
        const int32_t size = TdbTableInitGetBlob(FTable, FieldNo, 0, BlobType);
        EXPECT_GE(size, 0) << LastError(FSess).Message;
        std::string bytes(static_cast<size_t>(std::max(size, 0)), '\0');
        EXPECT_EQ(TdbTablePerformGetBlob(FTable, reinterpret_cast<uint8_t*>(bytes.data()), size), size);
        return bytes;
    }

    int16_t FRltn = 0;
    int16_t FTable = 0;
};

TEST_F(TdbEngRecordsTest, FieldSpecsDescribeEachKindOfColumn) {
    EXPECT_EQ(TdbTableGetNumFields(FTable), 8);
    struct Case {
        int16_t FieldNo;
        const char16_t* Name;
        int16_t Type;
        int32_t Param;
        const char16_t* SelectOrLink;
    };
    const Case cases[] = {
        {1, u"ID", 9, 1, u""},       {2, u"K", 1, 1, u""},  {3, u"Name", 1, 30, u""},
        {4, u"E", 8, 0, u"eins,zwei,drei"}, {5, u"T", 13, 3, u""}, {6, u"M", 7, 0, u""},
        {7, u"B", 11, 0, u""},       {8, u"WM", 19, 0, u""},
    };
    // Each column must start where the previous one ended, so the running sum of InternalSize
    // gives every expected InternalPosition, and the final sum must equal the record size.
    int32_t position = 0;
    for (const Case& c : cases) {
        TTdbFieldSpec spec{};
        ASSERT_EQ(TdbTableGetFieldSpec(FTable, c.FieldNo, spec), 0);
        EXPECT_EQ(spec.No, c.FieldNo);
        EXPECT_EQ(std::u16string(spec.Name), c.Name);
        EXPECT_EQ(spec.FldType, c.Type) << Utf16ToUtf8(c.Name);
        EXPECT_EQ(spec.Param, c.Param) << Utf16ToUtf8(c.Name);
        EXPECT_EQ(std::u16string(spec.SelectOrLink), c.SelectOrLink) << Utf16ToUtf8(c.Name);
        EXPECT_EQ(spec.InternalPosition, position) << Utf16ToUtf8(c.Name);
        position += spec.InternalSize;
        EXPECT_EQ(TdbTableGetDataType(FTable, c.FieldNo), c.FieldNo == 2 ? 0 : c.Type);
        EXPECT_EQ(TdbTableGetFieldNo(FTable, c.Name), c.FieldNo);
    }
    EXPECT_EQ(TdbTableGetRecordSize(FTable), position);
    TTdbFieldSpec spec{};
    // 0 and -1 are below the range and 9 is one past the eight columns; all three give -10.
    for (const int16_t fieldNo : {0, 9, -1}) {
        EXPECT_EQ(TdbTableGetFieldSpec(FTable, fieldNo, spec), -10);
        EXPECT_EQ(TdbTableGetDataType(FTable, fieldNo), -10);
    }
    // Field lookup matches case exactly and does not accept a name prefixed with its table.
    EXPECT_EQ(TdbTableGetFieldNo(FTable, u"name"), 0) << "letter case counts";
    EXPECT_EQ(TdbTableGetFieldNo(FTable, u"Mixed.Name"), 0);
    EXPECT_EQ(TdbTableGetFieldNo(FTable, u"Nothing"), 0);
    // "zwei" is the second enum value, so its number is 2; asking for an enum value on column 3, a
    // string column, gives -10.
    EXPECT_EQ(TdbTableGetEnumValue(FTable, 4, u"zwei"), 2);
    EXPECT_EQ(TdbTableGetEnumValue(FTable, 3, u"zwei"), -10);
}

TEST_F(TdbEngRecordsTest, RecordsRecordIdsAndTheOrdersName) {
    const int32_t size = TdbTableGetRecordSize(FTable);
    std::vector<uint8_t> buffer(static_cast<size_t>(size));
    // The buffer is exactly the record size, which makes it the smallest size the call accepts.
    EXPECT_EQ(TdbTableGetRecord(FTable, buffer.data(), size), 0);
    TTdbRelation& relation = *LocalSession(FSess)->Catalog()->GetRelation(RltnIdxOfRltnHdl(FRltn));
    std::u16string name;
    relation.GetAsStringW(buffer.data(), 3, name);
    EXPECT_EQ(name, u"Lexorda");
    // A buffer one byte short is refused with -103, both when reading a record and when writing
    // one.
    EXPECT_EQ(TdbTableGetRecord(FTable, buffer.data(), size - 1), -103);
    EXPECT_EQ(TdbTableSetRecord(FTable, buffer.data(), size - 1), -103);
    EXPECT_EQ(TdbTableGetAutoNo(FTable), 100) << "the id column starts at 100";
    // The next record id is written to the base table, which the test reads back directly to
    // confirm it is 500.
    EXPECT_EQ(TdbTableSetNextRecordId(FTable, 1, 500), 0);
    EXPECT_EQ(LocalSession(FSess)->Catalog()->GetBaseTable(RltnIdxOfRltnHdl(FRltn))->ReadNextRecordId(), 500);

    char16_t access[30];
    EXPECT_EQ(TdbTableGetAccess(FTable, access, 29), 0);
    EXPECT_EQ(std::u16string(access), u"Nummer");

    // The dictionary table has no record-id column.
    const int16_t dictionary = TdbTableCreate(TdbSessOpenTable(FSess, u"Deu_Hun", u"", 15, true, false), u"D");
    // A table with no record-id column reports 0, and setting its auto number still returns 0.
    EXPECT_EQ(TdbTableGetAutoNo(dictionary), 0);
    EXPECT_EQ(TdbTableSetAutoNo(dictionary, 5), 0);
}

TEST_F(TdbEngRecordsTest, LongValuesAreReadWhole) {
    struct Case {
        int16_t FieldNo;
        std::string Bytes;
    };
    // A wide memo is read back as raw UTF-16 code units in native byte order: six characters give
    // 12 bytes.
    const std::u16string wide = u"széles";
    const Case cases[] = {
        {6, "Ein Haus am See"},
        {7, std::string("\x01\x02\x00\x03", 4)},
        {8, std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2)},
    };
    for (const Case& c : cases) {
        int32_t blobType = -1;
        EXPECT_EQ(ReadLongValue(c.FieldNo, blobType), c.Bytes) << c.FieldNo;
    }
    int32_t blobType = 0;
    // Column 3 is a string, not a long value, and column 99 does not exist; both give -10.
    EXPECT_EQ(TdbTableInitGetBlob(FTable, 3, 0, blobType), -10) << "not a long value";
    EXPECT_EQ(TdbTableInitGetBlob(FTable, 99, 0, blobType), -10);
    uint8_t byte = 0;
    // Each earlier read consumed its whole value, so no transfer is running and 0 bytes are
    // copied.
    EXPECT_EQ(TdbTablePerformGetBlob(FTable, &byte, 1), 0) << "no transfer running";
    // Writing a long value requires a record that is being edited; here none is, so the call gives
    // -57.
    EXPECT_EQ(TdbTableSetBlob(FTable, 6, &byte, 1), -57) << "no record is being edited";
}

TEST_F(TdbEngRecordsTest, InvalidTableHandlesGiveMinus101) {
    TTdbFieldSpec spec{};
    uint8_t buffer[400] = {};
    char16_t text[20];
    int32_t blobType = 0;
    // Each lambda supplies arguments that would be valid on a live handle, so the only thing that
    // can fail is the handle itself.
    const std::function<int32_t(int16_t)> calls[] = {
        [](int16_t h) { return TdbTableGetNumFields(h); },
        [](int16_t h) { return TdbTableGetRecordSize(h); },
        [&](int16_t h) { return TdbTableGetFieldSpec(h, 1, spec); },
        [](int16_t h) { return TdbTableGetDataType(h, 1); },
        [](int16_t h) { return TdbTableGetEnumValue(h, 4, u"eins"); },
        [](int16_t h) { return TdbTableGetFieldNo(h, u"ID"); },
        [&](int16_t h) { return TdbTableGetRecord(h, buffer, 400); },
        [&](int16_t h) { return TdbTableSetRecord(h, buffer, 400); },
        [](int16_t h) { return TdbTableGetAutoNo(h); },
        [](int16_t h) { return TdbTableSetAutoNo(h, 1); },
        [](int16_t h) { return TdbTableSetNextRecordId(h, 1, 1); },
        [&](int16_t h) { return TdbTableGetAccess(h, text, 19); },
        [&](int16_t h) { return TdbTableInitGetBlob(h, 6, 0, blobType); },
        [&](int16_t h) { return TdbTablePerformGetBlob(h, buffer, 10); },
        [&](int16_t h) { return TdbTableSetBlob(h, 6, buffer, 1); },
    };
    // Deleting FTable first turns it into a freed handle, which must then behave like handle 0 for
    // every call.
    ASSERT_EQ(TdbTableDelete(FTable), 0);
    for (const int16_t handle : {int16_t{0}, FTable})
        for (size_t i = 0; i < std::size(calls); ++i) EXPECT_EQ(calls[i](handle), -101) << "call " << i;
}
