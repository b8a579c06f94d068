// Creating, closing and reopening table files of every level keeps every
// definition field; the fields that change later (index names, next record id,
// record count) land where the header keeps them.
#include "tests/engine/storage/TableFileFixture.h"

#include "engine/storage/TdbFileNames.h"

namespace {

// One writer setup: a level, a cipher, and the key used both to write and to read back.
struct LevelCase {
    int16_t Level;
    TdwEncryptionMethod Method;
    const char16_t* Key;
};

// Every level from 2 to 6 appears, and levels 3 to 6 with two different methods each.
const LevelCase kLevels[] = {
    {2, emNone, u""},
    {3, emClassic1, u"geheim;4711"},
    {3, emProtection, u"jelszo"},
    {4, emRijndael, u"kulcs"},
    {4, emProtection, u"Jelszó"},
    {5, emFast, u"schnell"},
    {5, emProtection, u"Jelszó"},
    {6, emBlowfish, u"Schlüssel"},
    {6, emNone, u""},
};

}  // namespace

TEST_F(TableFileTest, EveryLevelKeepsEveryDefinitionField) {
    for (const LevelCase& c : kLevels) {
        SCOPED_TRACE(testing::Message() << "level " << c.Level << " method " << int{c.Method});
        // Level and method number in the name keep files of the same level apart.
        const std::u16string name = TableFileName(
            u"Orders" + U(std::to_string(c.Level)) + U(std::to_string(c.Method)), c.Level);
        TableDefs written = SampleDefs(c.Level);
        auto writer = DataFile(name);
        TdwCryptor writeCryptor(c.Method, c.Key);
        std::vector<TTdbRangeEntry> ranges;
        // Levels up to 4 store a range list in the header. Column 5 is flagged, and one entry with
        // data bytes 0xA0 to 0xAF is handed to the writer.
        if (c.Level <= 4) {
            written.Columns[5].Options |= kColumnHasRange;
            TTdbRangeEntry entry{6, {}};
            for (uint8_t i = 0; i < 16; ++i) entry.Data[i] = static_cast<uint8_t>(0xA0 + i);
            ranges.push_back(entry);
            writer->SetBerList(ranges);
        }
        // NewFile is called on the writer directly, so the range list set on it is written with
        // the header.
        ASSERT_EQ(writer->NewFile(c.Level, writeCryptor, written.Capacity, written.Collation,
                                  written.Types, written.Columns, written.Checks, written.Keys,
                                  written.ForeignKeys),
                  0)
            << S(FServices.LastErrorMsg());
        // Kept so that reading can be checked to compute the same records start as writing did.
        const int64_t recordsStart = writer->RecordsStart();
        writer->Close();

        TableDefs read;
        TdwCryptor readCryptor(emNone, c.Key);  // the method comes from the file
        auto reader = DataFile(name);
        ASSERT_EQ(Open(*reader, read, readCryptor), 0) << S(FServices.LastErrorMsg());
        EXPECT_EQ(readCryptor.EncryptionMethod(), c.Method);
        EXPECT_EQ(reader->Level(), c.Level);
        // A new file reports no records and a next id of 1.
        EXPECT_EQ(reader->RecordCount(), 0);
        EXPECT_EQ(reader->NextRecordId(), 1);
        EXPECT_EQ(reader->RecordSize(), written.Columns.RecordSize());
        EXPECT_EQ(reader->RecordsStart(), recordsStart);
        EXPECT_EQ(reader->RecordIdPosition(), 0);
        EXPECT_EQ(reader->BerList(), ranges);
        EXPECT_EQ(Describe(read.Columns), Describe(written.Columns));
        // Describe shows readable column text on failure; operator== compares the definitions
        // themselves.
        EXPECT_TRUE(read.Columns == written.Columns);
        // Levels below 4 do not keep the capacity and read back kDefaultCapacity.
        EXPECT_EQ(read.Capacity, c.Level >= 4 ? written.Capacity : kDefaultCapacity);
        EXPECT_EQ(S(read.Collation), S(written.Collation));
        // Types are read back empty whatever was written.
        EXPECT_TRUE(read.Types.empty());
        EXPECT_EQ(read.Keys, written.Keys);
        EXPECT_EQ(read.Checks, written.Checks);
        EXPECT_EQ(read.ForeignKeys, written.ForeignKeys);
        reader->Close();
        // Close must release the file handle.
        EXPECT_TRUE(FileIsFree(name));
    }
}

TEST_F(TableFileTest, RecordsOfLevel6StartAtTheNextFreeMultipleOf8192) {
    struct Case {
        size_t ConditionLength;  // characters of a check condition, two bytes each
        int64_t RecordsStart;
    } const cases[] = {{0, 16384}, {2350, 24576}, {6000, 32768}};
    for (const Case& c : cases) {
        const std::u16string name = u"Start" + U(std::to_string(c.ConditionLength)) + u".tdbt";
        TableDefs defs;
        AddColumn(defs, 6, u"Text", kTypeString, 40);
        if (c.ConditionLength > 0)
            defs.Checks = {{u"Long", std::u16string(c.ConditionLength, u'x')}};
        ASSERT_EQ(Create(name, 6, defs), 0) << S(FServices.LastErrorMsg());
        const std::string bytes = Bytes(name);
        // The field at 4525 stores the start relative to 4529; 16384 is stored as 11855.
        EXPECT_EQ(Get32(bytes, 4525), c.RecordsStart - 4529) << c.ConditionLength;
        auto file = DataFile(name);
        TdwCryptor cryptor;
        TableDefs read;
        ASSERT_EQ(Open(*file, read, cryptor), 0);
        EXPECT_EQ(file->RecordsStart(), c.RecordsStart) << c.ConditionLength;
    }
}

TEST_F(TableFileTest, Level6FixedFieldsSitAtTheirOffsets) {
    TableDefs defs = SampleDefs(6);
    // 500 is expected as the next record id at byte 15.
    static_cast<TTdbRecordIdColumnDef&>(defs.Columns[0]).StartValue = 500;
    ASSERT_EQ(Create(u"Fixed.tdbt", 6, defs, emRijndael, u"k"), 0);
    const std::string bytes = Bytes(u"Fixed.tdbt");
    // The magic fills bytes 0 to 3, the 16-bit level is at 4, and the method is a single byte at
    // 6.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x64\xAA\x57\xFF", 4));
    EXPECT_EQ(Get16(bytes, 4), 6);
    EXPECT_EQ(static_cast<uint8_t>(bytes[6]), 6);  // Rijndael
    // Record count at 7, next record id at 15 and index name count at 23; the fields at 11 and 19
    // are zero in a new file.
    EXPECT_EQ(Get32(bytes, 7), 0u);
    EXPECT_EQ(Get32(bytes, 11), 0u);
    EXPECT_EQ(Get32(bytes, 15), 500u);
    EXPECT_EQ(Get32(bytes, 19), 0u);
    EXPECT_EQ(Get16(bytes, 23), 0);  // no index names
    EXPECT_EQ(Get32(bytes, 4525), 16384u - 4529);
    // A file with no records ends exactly at the records start.
    EXPECT_EQ(bytes.size(), 16384u);
}

TEST_F(TableFileTest, CompactHeadersKeepTheirFieldOffsets) {
    struct Case {
        int16_t Level;
        // Byte offsets of each field in that level's compact header.
        size_t RecordCount, RecordSize, ColumnCount, IndexNames, Columns;
    } const cases[] = {
        {2, 6, 10, 12, 14, 691}, {3, 10, 14, 16, 18, 695}, {4, 10, 14, 16, 22, 2274}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Level);
        TableDefs defs;
        AddColumn(defs, c.Level, u"First", kTypeString, 10, false);
        // Level 2 gets a small integer instead of an integer.
        AddColumn(defs, c.Level, u"Second", c.Level == 2 ? kTypeSmallInt : kTypeInteger);
        const std::u16string name = u"Compact" + U(std::to_string(c.Level)) + u".dat";
        auto file = DataFile(name);
        file->IndexNames() = {u"ByFirst", u"BySecond"};
        TdwCryptor cryptor;
        // Capacity 777 is checked only at level 4, at byte 18. Collation "HU" is given for levels
        // 3 and 4, empty for level 2.
        ASSERT_EQ(file->NewFile(c.Level, cryptor, 777, c.Level >= 3 ? u"HU" : u"", defs.Types,
                                defs.Columns, defs.Checks, defs.Keys, defs.ForeignKeys),
                  0)
            << S(FServices.LastErrorMsg());
        file->Close();
        const std::string bytes = Bytes(name);
        EXPECT_EQ(Get16(bytes, 4), c.Level);
        if (c.Level >= 3) {
            // The collation is a one-byte length of 2, "HU" and a zero byte, starting at offset 6.
            EXPECT_EQ(bytes.substr(6, 4), std::string("\x02HU\0", 4));
        }
        EXPECT_EQ(Get32(bytes, c.RecordCount), 0u);
        EXPECT_EQ(Get16(bytes, c.RecordSize), defs.Columns.RecordSize());
        EXPECT_EQ(Get16(bytes, c.ColumnCount), 2);
        if (c.Level == 4) {
            EXPECT_EQ(Get32(bytes, 18), 777u);
        }
        EXPECT_EQ(Get16(bytes, c.IndexNames), 2);
        // Index names are one-byte length-prefixed strings in 45-byte slots (1 + 44 characters),
        // so the second begins 45 bytes after the first.
        EXPECT_EQ(bytes.substr(c.IndexNames + 2, 8), std::string("\x07"
                                                                 "ByFirst"));
        EXPECT_EQ(bytes.substr(c.IndexNames + 2 + 45, 9), std::string("\x08"
                                                                      "BySecond"));
        if (c.Level == 4) {
            // Level 4 columns begin with a 16-bit name length and 5 name bytes. Size-1 follows at
            // +7, the type at +9 and the 32-bit options at +10.
            EXPECT_EQ(Get16(bytes, c.Columns), 5);  // ANSI16 name
            EXPECT_EQ(bytes.substr(c.Columns + 2, 5), "First");
            EXPECT_EQ(Get16(bytes, c.Columns + 7), 10);  // size - 1
            EXPECT_EQ(bytes[c.Columns + 9], kTypeString);
            EXPECT_EQ(Get32(bytes, c.Columns + 10), 0x80u);  // current option form
        } else {
            // Levels 2 and 3 use a one-byte length in a fixed slot. Size-1 is at +43, and the type
            // is at +45 for level 2 or +47 for level 3.
            EXPECT_EQ(bytes.substr(c.Columns + 2, 6), std::string("\x05"
                                                                  "First"));
            EXPECT_EQ(static_cast<uint8_t>(bytes[c.Columns + 43]), 10);  // size - 1
            EXPECT_EQ(bytes[c.Columns + (c.Level == 2 ? 45 : 47)], kTypeString);
        }
    }
}

TEST_F(TableFileTest, IndexNamesAreWrittenReadAndDeletedAtEveryLevel) {
    for (int16_t level = 2; level <= 6; ++level) {
        SCOPED_TRACE(level);
        const std::u16string name = TableFileName(u"Names" + U(std::to_string(level)), level);
        TableDefs defs = SampleDefs(level);
        ASSERT_EQ(Create(name, level, defs), 0);
        TableDefs read;
        TdwCryptor cryptor;
        {
            auto file = DataFile(name);
            ASSERT_EQ(Open(*file, read, cryptor), 0);
            // A non-ASCII name and one of 44 characters, the longest accepted; 45 is refused
            // below.
            file->IndexNames() = {u"Név", u"ByDay", std::u16string(44, u'x')};
            ASSERT_EQ(file->WriteIndexNames(), 0) << S(FServices.LastErrorMsg());
            // The first file object is destroyed at the end of this block, before the file is
            // reopened.
            ASSERT_EQ(file->Flush(), 0);
        }
        auto file = DataFile(name);
        ASSERT_EQ(Open(*file, read, cryptor), 0);
        EXPECT_EQ(file->IndexNames(),
                  (std::vector<std::u16string>{u"Név", u"ByDay", std::u16string(44, u'x')}));
        // Positions are one-based: 1 removes "Név", and with two names left, 3 is not found.
        ASSERT_EQ(file->DeleteIndexName(1), 0);
        EXPECT_EQ(file->DeleteIndexName(3), -kTdbErrIndexNotFound);
        ASSERT_EQ(file->WriteIndexNames(), 0);
        ASSERT_EQ(file->ReadIndexNames(), 0);
        EXPECT_EQ(file->IndexNames(),
                  (std::vector<std::u16string>{u"ByDay", std::u16string(44, u'x')}));

        // Too long a name, too many names.
        file->IndexNames() = {std::u16string(45, u'x')};
        EXPECT_EQ(file->WriteIndexNames(), -kTdbErrInvalidIdentifier);
        // 16 names are too many at levels 2 and 3; 51 are too many at levels 4 to 6.
        file->IndexNames() = std::vector<std::u16string>(level <= 3 ? 16 : 51, u"i");
        EXPECT_EQ(file->WriteIndexNames(), -kTdbErrTooManyIndexes);
        // Refused writes leave the stored list as it was, so reading brings back the two names.
        ASSERT_EQ(file->ReadIndexNames(), 0);
        EXPECT_EQ(file->IndexNames().size(), 2u);
    }
}

TEST_F(TableFileTest, RecordIdsAreHandedOutFromTheHeader) {
    for (int16_t level : {3, 4, 6}) {
        SCOPED_TRACE(level);
        const std::u16string name = TableFileName(u"Ids" + U(std::to_string(level)), level);
        TableDefs defs = SampleDefs(level);
        static_cast<TTdbRecordIdColumnDef&>(defs.Columns[0]).StartValue = 100;
        ASSERT_EQ(Create(name, level, defs), 0);
        TableDefs read;
        TdwCryptor cryptor;
        auto file = DataFile(name);
        ASSERT_EQ(Open(*file, read, cryptor), 0);
        const int64_t position = file->NextRecordIdPosition();
        // Level 6 keeps the next id at fixed byte 15; levels 3 and 4 keep it in the last 4 bytes
        // before the records.
        EXPECT_EQ(position, level == 6 ? 15 : file->RecordsStart() - 4);
        EXPECT_EQ(file->NextRecordId(), 100);

        int32_t id = 0;
        ASSERT_EQ(file->ObtainNewRecordId(id), 0);
        EXPECT_EQ(id, 100);
        ASSERT_EQ(file->ObtainNewRecordId(id), 0);
        EXPECT_EQ(id, 101);
        // Revoking rewinds only the last id handed out, so 100 changes nothing and 101 sets the
        // counter back to 101.
        EXPECT_EQ(file->RevokeRecordId(100), 0);  // not the last one: nothing happens
        EXPECT_EQ(file->RevokeRecordId(101), 0);
        ASSERT_EQ(file->Flush(), 0);
        // Flush writes the counter to its header position.
        EXPECT_EQ(Get32(Bytes(name), static_cast<size_t>(position)), 101u);

        // At the largest int32 no id can be obtained; the failed attempt leaves the counter at
        // that value.
        ASSERT_EQ(file->WriteNextRecordId(2147483647), 0);
        EXPECT_EQ(file->ObtainNewRecordId(id), -kTdbErrValueOutOfRange);
        EXPECT_EQ(file->ReadNextRecordId(id), 0);
        EXPECT_EQ(id, 2147483647);
    }
}

TEST_F(TableFileTest, CompactTableWithoutRecordIdKeepsTheCounterInMemory) {
    TableDefs defs;
    AddColumn(defs, 4, u"Text", kTypeString, 10);
    ASSERT_EQ(Create(u"NoId.dat", 4, defs), 0);
    const std::string before = Bytes(u"NoId.dat");
    auto file = DataFile(u"NoId.dat");
    TdwCryptor cryptor;
    TableDefs read;
    ASSERT_EQ(Open(*file, read, cryptor), 0);
    // Without a record-id column the header has no slot for the counter, reported as -1.
    EXPECT_EQ(file->NextRecordIdPosition(), -1);
    int32_t id = 0;
    ASSERT_EQ(file->ObtainNewRecordId(id), 0);
    ASSERT_EQ(file->ObtainNewRecordId(id), 0);
    // Ids still advance in memory: 1, then 2.
    EXPECT_EQ(id, 2);
    ASSERT_EQ(file->Flush(), 0);
    // Nothing is written for the counter, so Flush leaves the file byte for byte the same.
    EXPECT_EQ(Bytes(u"NoId.dat"), before);
}

TEST_F(TableFileTest, ARecordCountBeyondTheFileIsLoweredAndWrittenBack) {
    TableDefs defs;
    AddColumn(defs, 3, u"Text", kTypeString, 99);  // 100-byte records
    ASSERT_EQ(Create(u"Count.dat", 3, defs), 0);
    std::string bytes = Bytes(u"Count.dat");
    auto file = DataFile(u"Count.dat");
    TdwCryptor cryptor;
    TableDefs read;
    ASSERT_EQ(Open(*file, read, cryptor), 0);
    const int64_t start = file->RecordsStart();
    file->Close();

    // The file ends after 7 whole records and part of an eighth.
    bytes.resize(static_cast<size_t>(start) + 750);
    // Byte 10 holds the level 3 record count; 1000 is more than the file can hold.
    Put32(bytes, 10, 1000);
    SetBytes(u"Count.dat", bytes);
    // The last argument opens read-only, so the count is lowered in memory only.
    ASSERT_EQ(Open(*file, read, cryptor, true), 0);
    EXPECT_EQ(file->RecordCount(), 7);
    EXPECT_EQ(Get32(Bytes(u"Count.dat"), 10), 1000u);  // read-only: not written
    file->Close();
    // A writable open lowers the count and writes 7 back.
    ASSERT_EQ(Open(*file, read, cryptor), 0);
    EXPECT_EQ(file->RecordCount(), 7);
    EXPECT_EQ(Get32(Bytes(u"Count.dat"), 10), 7u);

    // A fitting count stays.
    file->Close();
    bytes = Bytes(u"Count.dat");
    Put32(bytes, 10, 5);
    SetBytes(u"Count.dat", bytes);
    // 5 fits in the bytes of 7 records, so it is kept as stored.
    ASSERT_EQ(Open(*file, read, cryptor), 0);
    EXPECT_EQ(file->RecordCount(), 5);
}

TEST_F(TableFileTest, ALinkToTheTableItselfNamesTheTable) {
    for (const char16_t* fileName : {u"Orders.tdbt", u"Orders.dat", u"Orders.old"}) {
        // Files named .tdbt are created at level 6, the others at level 4.
        const int16_t level = std::u16string(fileName).ends_with(u".tdbt") ? 6 : 4;
        TableDefs defs;
        // "@" links the table to itself; reading replaces it with the file's base name.
        static_cast<TTdbAdlColumnDef&>(AddColumn(defs, level, u"Parent", kTypeLink)).LinkedTable =
            u"@";
        ASSERT_EQ(Create(fileName, level, defs), 0);
        TdwCryptor cryptor;
        TableDefs read;
        auto file = DataFile(fileName);
        ASSERT_EQ(Open(*file, read, cryptor), 0);
        EXPECT_EQ(S(static_cast<TTdbAdlColumnDef&>(read.Columns[0]).LinkedTable),
                  S(TableBaseName(fileName)));
    }
}

TEST_F(TableFileTest, CompactHeadersKeepTheRecordIdIndexAsAVector) {
    struct Case {
        int16_t Level;
        const char16_t* Spec;
        const char16_t* ReadBack;
        bool Unique;
    } const cases[] = {
        {4, u"${Id}", u"${Id}", true}, {4, u"-${Name}:10, ${Id}", u"-${Name}:10, ${Id}", false},
        {3, u"$1", u"${Id}", false},   {3, u" Name ,-Text:5", u"${Name}, -${Text}:5", false},
        {2, u"", u"", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(S(c.Spec));
        TableDefs defs;
        auto& id =
            static_cast<TTdbRecordIdColumnDef&>(AddColumn(defs, c.Level, u"Id", kTypeRecordId));
        id.IndexSpec = c.Spec;
        if (c.Unique) id.Options |= kColumnUniqueIdInfo;
        AddColumn(defs, c.Level, u"Name", kTypeString, 20);
        if (c.Level >= 3) AddColumn(defs, c.Level, u"Text", kTypeWideString, 20);
        const std::u16string name = u"Vector" + U(std::to_string(++n)) + u".dat";
        ASSERT_EQ(Create(name, c.Level, defs), 0) << S(FServices.LastErrorMsg());

        TdwCryptor cryptor;
        TableDefs read;
        auto file = DataFile(name);
        ASSERT_EQ(Open(*file, read, cryptor), 0);
        // Level 3 specs are rewritten on read: "$1" becomes "${Id}", and bare names become ${}
        // references with normal spacing. Level 2 stores an empty spec.
        EXPECT_EQ(S(static_cast<TTdbRecordIdColumnDef&>(read.Columns[0]).IndexSpec), S(c.ReadBack));
        // The vector is followed by the next record id, the last field of the header.
        const std::string vector =
            Bytes(name).substr(static_cast<size_t>(file->RecordsStart()) - 54, 50);
        if (c.Unique) {
            // For a unique id index the vector holds count 1, then 4 at offset 2, the record-id
            // type at 4 and 0xFF at 9.
            EXPECT_EQ(Get16(vector, 0), 1);
            EXPECT_EQ(Get16(vector, 2), 4);
            EXPECT_EQ(vector[4], kTypeRecordId);
            EXPECT_EQ(static_cast<uint8_t>(vector[9]), 0xFF);
        }
    }
}
