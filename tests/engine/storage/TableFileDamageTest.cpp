// Damaged table files are refused with the engine's error, leave nothing open
// or locked, and the B+ organised placement of the header is read.
#include "tests/engine/storage/TableFileFixture.h"

#include "engine/storage/TdbFileNames.h"
#include "platform/locale/CodePages.h"

namespace {

// Three plain columns: a level 6 definition block then starts with signature
// (82 bytes), password (82), empty collation (2), capacity (4), reserved (4),
// record size.
TableDefs SmallDefs(int16_t level) {
    TableDefs defs;
    AddColumn(defs, level, u"Id", kTypeRecordId);
    static_cast<TTdbRecordIdColumnDef&>(defs.Columns[0]).IndexSpec = u"${Id}";
    AddColumn(defs, level, u"Name", kTypeString, 20);
    AddColumn(defs, level, u"Price", kTypeFloat);
    // Positions are laid out only after every column is in, and Describe prints them, so
    // TheBPlusPlacementOfTheHeaderIsRead can compare a header read back against a second
    // SmallDefs(6).
    defs.Columns.AssignPositions();
    return defs;
}

// Despite the name, this is a byte offset: a level 6 definition block starts at 4529, so the
// record-size field sits at 4529 + 82 + 82 + 2 + 4 + 4 = 4703. Level 5 uses the same offset.
constexpr size_t kLevel6RecordSize = 4529 + 82 + 82 + 2 + 4 + 4;

// One damaged file: its label, the level it is created at, the edit made to its bytes, and the
// error whose negation Open must return.
struct Damage {
    const char* What;
    int16_t Level;
    void (*Change)(std::string&);
    int16_t Code;
};

// Offsets depend on the level. At level 6 the level is the 16-bit value at 4, the method byte is
// at 6, the record count at 7, the index-name count at 23 and the definition length at 4525. Level
// 4 and below have a compact layout instead. A file too short to hold the magic ("three bytes") is
// reported like a bad magic, as an old version. Once the magic is there ("magic only", 5 bytes),
// any further damage is a corrupt header.
const Damage kDamages[] = {
    {"bad magic", 6, [](std::string& b) { b[0] ^= 1; }, kTdbErrOldTableVersion},
    {"empty file", 6, [](std::string& b) { b.clear(); }, kTdbErrOldTableVersion},
    {"three bytes", 4, [](std::string& b) { b.resize(3); }, kTdbErrOldTableVersion},
    {"magic only", 4, [](std::string& b) { b.resize(5); }, kTdbErrCorruptHeader},
    {"level 7", 6, [](std::string& b) { Put16(b, 4, 7); }, kTdbErrCorruptHeader},
    {"level 7 compact", 4, [](std::string& b) { Put16(b, 4, 7); }, kTdbErrCorruptHeader},
    {"level 0", 6, [](std::string& b) { Put16(b, 4, 0); }, kTdbErrCorruptHeader},
    {"level 1", 3, [](std::string& b) { Put16(b, 4, 1); }, kTdbErrCorruptHeader},
    {"negative level", 6, [](std::string& b) { Put16(b, 4, 0xFFFF); }, kTdbErrCorruptHeader},
    {"unknown method", 6, [](std::string& b) { b[6] = 9; }, kTdbErrCorruptHeader},
    {"sizes do not add up, level 6", 6,
     [](std::string& b) { Put16(b, kLevel6RecordSize, Get16(b, kLevel6RecordSize) + 1); },
     kTdbErrCorruptHeader},
    {"sizes do not add up, level 5", 5,
     [](std::string& b) { Put16(b, kLevel6RecordSize, Get16(b, kLevel6RecordSize) - 1); },
     kTdbErrCorruptHeader},
    {"sizes do not add up, level 4", 4, [](std::string& b) { Put16(b, 14, Get16(b, 14) + 1); },
     kTdbErrCorruptHeader},
    {"sizes do not add up, level 3", 3, [](std::string& b) { Put16(b, 14, Get16(b, 14) - 1); },
     kTdbErrCorruptHeader},
    {"sizes do not add up, level 2", 2, [](std::string& b) { Put16(b, 10, Get16(b, 10) + 8); },
     kTdbErrCorruptHeader},
    {"record size 0", 4, [](std::string& b) { Put16(b, 14, 0); }, kTdbErrCorruptHeader},
    {"no columns", 4, [](std::string& b) { Put16(b, 16, 0); }, kTdbErrCorruptHeader},
    {"1001 columns", 3, [](std::string& b) { Put16(b, 16, 1001); }, kTdbErrCorruptHeader},
    {"capacity 0", 4, [](std::string& b) { Put32(b, 18, 0); }, kTdbErrCorruptHeader},
    {"negative record count", 6, [](std::string& b) { Put32(b, 7, 0x80000000u); },
     kTdbErrCorruptHeader},
    {"51 index names", 6, [](std::string& b) { Put16(b, 23, 51); }, kTdbErrCorruptHeader},
    {"16 index names", 2, [](std::string& b) { Put16(b, 14, 16); }, kTdbErrCorruptHeader},
    {"index name of 45 characters", 6,
     [](std::string& b) {
         // The header claims one index name, and that name's length field then says 45 characters.
         Put16(b, 23, 1);
         Put16(b, 25, 45);
     },
     kTdbErrCorruptHeader},
    {"definition longer than the file", 6, [](std::string& b) { Put32(b, 4525, 0x7FFFFFFF); },
     kTdbErrCorruptHeader},
    {"definition cut short", 6, [](std::string& b) { b.resize(4529 + 100); }, kTdbErrCorruptHeader},
    {"compact header cut short", 4, [](std::string& b) { b.resize(2300); }, kTdbErrCorruptHeader},
    {"unknown column type", 4, [](std::string& b) { b[2274 + 2 + 2 + 2] = 23; },
     kTdbErrCorruptHeader},
    {"RecordId field of 3 bytes", 6,
     [](std::string& b) {
         // After the record size: reserved 2, id index "${Id}" 12 and its unique
         // byte, no user types 2, column count 2; then type 1 and name "Id" 6 of
         // the first column, its options 4 and its size. The record size follows.
         const size_t firstColumn = kLevel6RecordSize + 2 + 2 + 12 + 1 + 2 + 2;
         // Skip the first column's type byte, its 6-byte name and its 4 bytes of options to reach
         // its size field.
         Put16(b, firstColumn + 1 + 6 + 4, 3);
         // The record size drops by one along with the narrowed field, so the sums still agree and
         // the refusal has to come from the field size itself.
         Put16(b, kLevel6RecordSize, Get16(b, kLevel6RecordSize) - 1);
     },
     kTdbErrCorruptHeader},
};

}  // namespace

TEST_F(TableFileTest, DamagedHeadersAreRefusedAndLeaveTheFileFree) {
    int n = 0;
    for (const Damage& d : kDamages) {
        SCOPED_TRACE(d.What);
        // Each case is numbered and gets a file of its own, so nothing an earlier case left behind
        // affects the next one.
        const std::u16string name = TableFileName(u"Damaged" + U(std::to_string(++n)), d.Level);
        TableDefs defs = SmallDefs(d.Level);
        ASSERT_EQ(Create(name, d.Level, defs), 0) << S(FServices.LastErrorMsg());
        std::string bytes = Bytes(name);
        d.Change(bytes);
        SetBytes(name, bytes);

        TableDefs read;
        TdwCryptor cryptor;
        auto file = DataFile(name);
        // A refused Open must also leave no handle open and no page-manager storage on the file.
        // It must not write to the file either, which the unchanged bytes confirm.
        EXPECT_EQ(Open(*file, read, cryptor), -d.Code) << S(FServices.LastErrorMsg());
        EXPECT_FALSE(file->IsOpen());
        EXPECT_TRUE(FileIsFree(name));
        EXPECT_EQ(Bytes(name), bytes);
    }
}

TEST_F(TableFileTest, DamageMessagesAreTheEngines) {
    SetBytes(u"Text.tdbt", "This is not a table at all.");
    TableDefs read;
    TdwCryptor cryptor;
    auto file = DataFile(u"Text.tdbt");
    // Text with no table magic is reported as an old version, not as a corrupt header.
    EXPECT_EQ(Open(*file, read, cryptor), -kTdbErrOldTableVersion);
    EXPECT_TRUE(S(FServices.LastErrorMsg()).starts_with("Old version of table file."))
        << S(FServices.LastErrorMsg());

    TableDefs defs = SmallDefs(6);
    ASSERT_EQ(Create(u"Seven.tdbt", 6, defs), 0);
    std::string bytes = Bytes(u"Seven.tdbt");
    // A valid magic followed by level 7 at offset 4 goes down the corrupt-header path, which has
    // its own message.
    Put16(bytes, 4, 7);
    SetBytes(u"Seven.tdbt", bytes);
    auto seven = DataFile(u"Seven.tdbt");
    EXPECT_EQ(Open(*seven, read, cryptor), -kTdbErrCorruptHeader);
    EXPECT_EQ(S(FServices.LastErrorMsg()),
              "Table is of an unknown version (level > 6) or table file header is corrupt");

    auto missing = DataFile(u"Missing.tdbt");
    EXPECT_EQ(Open(*missing, read, cryptor), -kTdbErrFileNotFound);
    // A missing file gets the not-found message, with the name quoted as it was passed in.
    EXPECT_EQ(S(FServices.LastErrorMsg()), "File not found or access denied: \"Missing.tdbt\"");
}

TEST_F(TableFileTest, OldColumnDescriptionsAreCleanedAndNamed) {
    // A level 3 header written by hand: names with junk, an obsolete column, a
    // nameless column, a repeated name, a link with its table in parentheses.
    struct Column {
        std::string Name;
        uint16_t Size;
        uint8_t Type, Options, Extra;
    } const columns[] = {
        {"Préis_ ok", 9, kTypeFloat, 0x08, 0xF3},  // -> "Pr", scale 3, flag byte
        {"Old", 4, 14, 0, 0},                      // dropped, its bytes stay
        {"", 2, kTypeSmallInt, 0, 0},              // -> "Column2"
        {"pr", 3, kTypeTime, 0x08, 5},             // -> "pr_2", 16-bit time + flag
        {"Kunde(Kunden)", 4, kTypeLink, 0x08, 0},  // no link index
        {"Straße", 11, kTypeString, 0, 0},
    };
    // The magic, then level 3 as the 16-bit value at offset 4, the same place the damage table
    // edits it.
    std::string b("\x64\xAA\x57\xFF\x03\x00", 6);
    b += std::string("\x00\x00\x00\x00", 4);  // no collation
    b += std::string(4, '\0');                // record count
    uint16_t recordSize = 0;
    // The record size is the sum of every column's size, including the dropped "Old": 9 + 4 + 2 +
    // 3 + 4 + 11 = 33.
    for (const Column& c : columns) recordSize = static_cast<uint16_t>(recordSize + c.Size);
    b += static_cast<char>(recordSize);
    b += static_cast<char>(recordSize >> 8);
    // The column count is stored as 16 bits; with six columns the high byte is zero.
    b += static_cast<char>(std::size(columns));
    b += '\0';
    b += std::string(677, '\0');  // no index names
    // Each column description is 54 bytes: name length at 2, name text from 3, size minus one at
    // 43, the extra byte at 45, the type at 47 and the options at 48.
    for (const Column& c : columns) {
        std::string record(54, '\0');
        // Names are stored as ANSI text, and the length byte counts the converted bytes.
        const std::string ansi = platform::locale::Utf16ToAnsi(U(c.Name));
        record[2] = static_cast<char>(ansi.size());
        record.replace(3, ansi.size(), ansi);
        Put16(record, 43, static_cast<uint16_t>(c.Size - 1));
        record[45] = static_cast<char>(c.Extra);
        record[47] = static_cast<char>(c.Type);
        record[48] = static_cast<char>(c.Options);
        b += record;
    }
    b += std::string(11, '\0');  // no password
    SetBytes(u"Hand.dat", b);

    TableDefs read;
    TdwCryptor cryptor;
    auto file = DataFile(u"Hand.dat");
    ASSERT_EQ(Open(*file, read, cryptor), 0) << S(FServices.LastErrorMsg());
    // Records start right after the 11 password bytes, at the end of the header built here.
    EXPECT_EQ(file->RecordsStart(), static_cast<int64_t>(b.size()));
    // "Old" is dropped, but its 4 bytes still occupy 9 to 12. That is why Column2 sits at 13
    // rather than 9, and why the later columns follow at 15, 18 and 22.
    EXPECT_EQ(Describe(read.Columns),
              "Pr type 3 size 9 options 28 at 0 calc '' scale 3\n"
              "Column2 type 2 size 2 options 20 at 13 calc ''\n"
              "pr_2 type 13 size 3 options 28 at 15 calc '' precision 2\n"
              "Kunde type 10 size 4 options 60 at 18 calc '' linked 'Kunden'\n"
              "Straße type 1 size 11 options 0 at 22 calc '' collation '' max 10\n");
}

TEST_F(TableFileTest, TheBPlusPlacementOfTheHeaderIsRead) {
    TableDefs defs = SmallDefs(6);
    // The start value goes into the header as the next record id (42 below) but is not read back
    // into the column definition.
    static_cast<TTdbRecordIdColumnDef&>(defs.Columns[0]).StartValue = 42;
    auto heapFile = DataFile(u"Heap.tdbt");
    heapFile->IndexNames() = {u"ByName"};
    TdwCryptor writer(emBlowfish, u"fa");
    ASSERT_EQ(heapFile->NewFile(6, writer, defs.Capacity, defs.Collation, defs.Types, defs.Columns,
                                defs.Checks, defs.Keys, defs.ForeignKeys),
              0);
    heapFile->Close();
    const std::string heap = Bytes(u"Heap.tdbt");

    // The B+ header is assembled from the heap file's bytes: the magic, the level (heap bytes 4
    // and 5), the next record id (heap 15 to 18) and the method (heap 6). Then comes a 22-byte
    // tree header whose item count sits at 18, and then everything in the heap file from byte 23
    // on.
    std::string b;
    b.resize(4);
    Put32(b, 0, kBPlusDataFileMagic);
    b += heap.substr(4, 2);   // level
    b += heap.substr(15, 4);  // next record id
    b += heap.substr(6, 1);   // method
    std::string tree(22, '\0');
    Put32(tree, 18, 17);  // item count
    b += tree;
    b += heap.substr(23);  // index names, definition length and block
    const std::span<const uint8_t> span(reinterpret_cast<const uint8_t*>(b.data()), b.size());
    // Reading from memory tests the header parser on its own, with no data file involved.
    TTdbMemoryHeaderSource source(span);
    TdwCryptor reader(emNone, u"fa");
    const TTdbTableHeader header = ReadTableHeader(source, reader, u"Tree");
    EXPECT_EQ(header.Kind, TTdbDataFileKind::BPlus);
    EXPECT_EQ(header.Level, 6);
    EXPECT_EQ(header.NextRecordId, 42);
    EXPECT_EQ(header.RecordCount, 17);
    EXPECT_EQ(header.IndexNames, std::vector<std::u16string>{u"ByName"});
    EXPECT_EQ(header.TreeHeader[18], 17);
    EXPECT_EQ(reader.EncryptionMethod(), emBlowfish);
    EXPECT_EQ(Describe(header.Columns),
              Describe(SmallDefs(6).Columns));  // the start value is not stored
    const TTdbHeaderPositions positions = HeaderPositions(TTdbDataFileKind::BPlus, 6, 0, true);
    // These positions match the bytes built above: the index names start at 4 + 2 + 4 + 1 + 22 =
    // 33, and the next record id at 4 + 2 = 6.
    EXPECT_EQ(positions.IndexNames, 33);
    EXPECT_EQ(positions.NextRecordId, 6);

    // A heap data file does not take it.
    SetBytes(u"Tree.tdbt", b);
    TableDefs read;
    TdwCryptor cryptor(emNone, u"fa");
    auto file = DataFile(u"Tree.tdbt");
    // A heap data file treats the B+ magic like any unknown magic and reports an old version.
    EXPECT_EQ(Open(*file, read, cryptor), -kTdbErrOldTableVersion);
}
