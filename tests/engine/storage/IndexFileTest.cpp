// Index files on real files: the three file kinds and their bytes, the stored
// definition, item counts, the index operations, opening errors, encryption at
// level 6 and bulk inserts.
#include "tests/engine/storage/BTreeModel.h"
#include "tests/engine/storage/PageManFixture.h"

#include "engine/expr/TdbTypeCodes.h"
#include "engine/storage/TdbBPlusTree.h"
#include "engine/storage/TdbBTree.h"
#include "engine/storage/TdbIndexFile.h"

namespace {

// Items go in the given order, and LevelCount ends equal to their number. CalcSize runs last so it
// sees all items and both flags.
TTdbSortDef Definition(std::initializer_list<TTdbSortItem> Items, bool Unique = false, bool VarSize = false) {
    TTdbSortDef def;
    for (const TTdbSortItem& item : Items) def.Items[def.LevelCount++] = item;
    def.IsUnique = Unique;
    def.IsVarSize = VarSize;
    def.CalcSize();
    return def;
}

// An Integer column 1.
TTdbSortDef IntegerDefinition() { return Definition({{kTypeInteger, 1, 4, false}}); }
// A String column 2 of up to 12 characters.
TTdbSortDef StringDefinition(bool VarSize) {
    // Callers pass VarSize for level 6 only; the wide-string test shows level 5 drops the flag
    // anyway.
    return Definition({{kTypeString, 2, 13, false}}, false, VarSize);
}

// A calculation known only by its text.
class TextCalculation : public TTdbSortCalculation {
public:
    TextCalculation(std::u16string Source, bool Program) : FSource(std::move(Source)), FProgram(Program) {}
    const std::u16string& Source() const override { return FSource; }
    bool IsProgramLanguage() const override { return FProgram; }
    // Only the source text is compared; the program flag plays no part.
    bool IsSame(const TTdbSortCalculation& other) const override { return other.Source() == FSource; }

private:
    std::u16string FSource;
    bool FProgram;
};

std::unique_ptr<TTdbSortCalculation> ReadCalculation(std::u16string_view text, int16_t) {
    // A leading @ marks program language and is stripped: @UPPER(DEU) gives the source UPPER(DEU)
    // with the flag set. The level argument is unused.
    const bool program = !text.empty() && text[0] == u'@';
    return std::make_unique<TextCalculation>(std::u16string(text.substr(program ? 1 : 0)), program);
}

class IndexFileTest : public PageManTest {
public:
    // Every index made here records its errors in FErrors and FErrorArgs, and rebuilds stored
    // calculations through ReadCalculation when opened.
    std::unique_ptr<TTdbIndexFile> MakeIndex(const std::u16string& FileName, int16_t Level,
                                             const TdwCryptor* Cryptor = nullptr) {
        auto index = std::make_unique<TTdbIndexFile>(&FServices, Level, Client(FileName, 0, Cryptor));
        index->SetName(u"ByKey");
        index->SetOnError([this](int16_t code, const TTdbMsgArgs& args) {
            FErrors.push_back(code);
            FErrorArgs = args;
        });
        index->SetCalculationFactory(ReadCalculation);
        return index;
    }
    std::unique_ptr<TTdbIndexFile> NewIndex(const std::u16string& FileName, int16_t Level, TTdbSortDef Def,
                                            TTdbItemLess Less, const TdwCryptor* Cryptor = nullptr) {
        auto index = MakeIndex(FileName, Level, Cryptor);
        index->SetIndexDefinition(std::move(Def));
        index->SetCompareFunction(std::move(Less));
        // The page size is chosen for a capacity of ten million items. At level 2 with 46-byte
        // keys this grows the page to 16384, while level 6 stays at 4096.
        EXPECT_EQ(index->NewStorage(index->CalcPageSizeForCapacity(10000000)), 0);
        return index;
    }
    std::unique_ptr<TTdbIndexFile> OpenIndex(const std::u16string& FileName, int16_t Level, TTdbItemLess Less,
                                             const TdwCryptor* Cryptor = nullptr) {
        auto index = MakeIndex(FileName, Level, Cryptor);
        index->SetCompareFunction(std::move(Less));
        // Unlike NewIndex, no definition is set here; it must come back from the file.
        EXPECT_EQ(index->Open(), 0);
        return index;
    }
    std::string ErrorText() const {
        // The first error argument as UTF-8, or empty when no error has been reported.
        return FErrorArgs.empty() ? "" : Utf16ToUtf8(std::get<std::u16string>(FErrorArgs[0]));
    }

    TTdbServices FServices{1};
    std::vector<int16_t> FErrors;
    TTdbMsgArgs FErrorArgs;
};

TEST_F(IndexFileTest, AWideStringIndexIsABPlusTreeAtLevel6AndABTreeBelow) {
    // Width 42 is 2 plus 2 bytes for each of 20 characters. With the 4-byte record number the key
    // is 46 bytes, as IndSize shows on reopening.
    const TTdbSortItem wide{kTypeWideString, 3, 2 + 2 * 20, false};
    auto plus = NewIndex(u"T!Wide.tdbi", 6, Definition({wide}, false, true), StringItemLess);
    EXPECT_EQ(plus->FileKind(), TTdbIndexFileKind::BPlusTree);
    EXPECT_EQ(plus->BTree()->PageSize(), 4096);
    EXPECT_EQ(plus->CalcPageSizeForCapacity(1), 4096);
    auto btree = NewIndex(u"T!Wide.ind", 5, Definition({wide}, false, true), StringItemLess);
    EXPECT_EQ(btree->FileKind(), TTdbIndexFileKind::BTree);
    // Level 5 makes a plain B-tree and drops the variable-size flag it was given.
    EXPECT_FALSE(btree->IndexDef().IsVarSize);
    auto narrow = NewIndex(u"Wide.ind", 2, Definition({wide}), StringItemLess);
    ASSERT_EQ(plus->Close(true), 0);
    ASSERT_EQ(btree->Close(true), 0);
    ASSERT_EQ(narrow->Close(true), 0);

    const std::string plusBytes = FileBytes(u"T!Wide.tdbi");
    EXPECT_EQ(plusBytes.substr(0, 6), std::string("\xC9\x78\x66\xA6\x06\x00", 6));
    EXPECT_EQ(LittleEndian32(plusBytes, 6 + 14), 4096u); // page size in the B+ tree header
    EXPECT_EQ(LittleEndian32(plusBytes, 28), 0u);        // item count
    const std::string btreeBytes = FileBytes(u"T!Wide.ind");
    EXPECT_EQ(btreeBytes.substr(0, 6), std::string("\xAF\x37\xE5\x00\x05\x00", 6));
    EXPECT_EQ(LittleEndian32(btreeBytes, 10) & 0xFFFF, 46u); // key size: record number and part
    EXPECT_EQ(btreeBytes.substr(35, 11), std::string("\0\0\x01\x00\x03\x00\x2A\x00\x12\x2E\x00", 11));
    const std::string narrowBytes = FileBytes(u"Wide.ind");
    EXPECT_EQ(LittleEndian32(narrowBytes, 0) & 0xFFFF, 16384u); // grown for the capacity
    EXPECT_EQ(narrowBytes.substr(14, 6), std::string("\x03\x00\x2A\x00\x12\x00", 6));
    EXPECT_EQ(LittleEndian32(narrowBytes, 69), 46u);

    // Reopening without a definition must recover kind, flag, item and key size from each file
    // alone.
    for (auto [name, level, kind] : {std::tuple{u"T!Wide.tdbi", 6, TTdbIndexFileKind::BPlusTree},
                                     std::tuple{u"T!Wide.ind", 5, TTdbIndexFileKind::BTree},
                                     std::tuple{u"Wide.ind", 2, TTdbIndexFileKind::BTree}}) {
        auto index = OpenIndex(name, static_cast<int16_t>(level), StringItemLess);
        EXPECT_EQ(index->FileKind(), kind);
        EXPECT_EQ(index->IndexDef().IsVarSize, kind == TTdbIndexFileKind::BPlusTree);
        EXPECT_EQ(index->IndexDef().LevelCount, 1);
        EXPECT_EQ(index->IndexDef().Items[0], wide);
        EXPECT_EQ(index->IndSize(), 46);
    }
}

TEST_F(IndexFileTest, TheDefinitionSurvivesReopeningAtEveryLayout) {
    TTdbSortDef calculated;
    calculated.IsCalculated = true;
    calculated.LevelCount = 1;
    // A calculated key of 41 bytes on column 0; with the record number the key is 45 bytes, as
    // IndSize checks below.
    calculated.Items[0] = {kTypeString, 0, 41, false};
    calculated.FCalculation = std::make_unique<TextCalculation>(u"UPPER(DEU)", true);
    calculated.CalcSize();
    struct Case {
        const char16_t* File;
        int16_t Level;
        std::u16string Text;
    };
    const Case cases[] = {
        {u"a.tdbi", 6, u"(@UPPER(DEU))"}, {u"b.ind", 4, u"(UPPER(DEU))"}, {u"c.ind", 3, u"(UPPER(DEU))"}};
    for (const Case& c : cases) {
        TTdbSortDef def;
        def.IsCalculated = true;
        def.LevelCount = 1;
        def.Items[0] = calculated.Items[0];
        // The program flag is set from level 4 up. Yet only level 6 writes it back as @ in the
        // specification, and only there does the definition equal calculated, whose flag is set.
        def.FCalculation = std::make_unique<TextCalculation>(u"UPPER(DEU)", c.Level >= 4);
        def.CalcSize();
        // Created and closed at once; only the reopened definition is checked.
        NewIndex(c.File, c.Level, std::move(def), StringItemLess)->Close(true);
        auto index = OpenIndex(c.File, c.Level, StringItemLess);
        // Equals reports through reverse; its value is not checked in this loop.
        bool reverse = false;
        EXPECT_TRUE(index->Calculated());
        EXPECT_EQ(index->IndexDef().CalcSpecification({}, c.Level, true, false, 0, false), c.Text);
        EXPECT_EQ(index->IndSize(), 45);
        EXPECT_EQ(index->IndexDef().Equals(calculated, reverse), c.Level == 6);
    }

    const TTdbSortDef columns =
        Definition({{kTypeString, 2, 41, false}, {kTypeInteger, 5, 5, true}, {kTypeDate, 3, 4, false}}, true);
    // Names are looked up by column number counting from 1: column 2 is DEU, 5 is Count and 3 is
    // Day. The descending flag on the second item adds the minus, giving DEU, -Count, Day.
    const TTdbSortColumn names[] = {{u"Id", 4}, {u"DEU", 41}, {u"Day", 4}, {u"X", 1}, {u"Count", 5}};
    for (int16_t level : {2, 5, 6}) {
        const std::u16string file = u"cols" + Utf8ToUtf16(std::to_string(level)) + u".idx";
        // A separate copy is built because NewIndex consumes its definition, while columns must
        // stay intact for the comparison.
        TTdbSortDef copy = Definition({columns.Items[0], columns.Items[1], columns.Items[2]}, true);
        NewIndex(file, level, std::move(copy), StringItemLess)->Close(true);
        auto index = OpenIndex(file, level, StringItemLess);
        // Starts true so the check proves Equals sets it back to false for a definition in the
        // same order.
        bool reverse = true;
        EXPECT_TRUE(index->IndexDef().Equals(columns, reverse)) << level;
        EXPECT_FALSE(reverse);
        EXPECT_TRUE(index->Unique());
        EXPECT_EQ(index->IndexDef().CalcSpecification(names, level, true, false, 0, false),
                  u"DEU, -Count, Day");
        // Clearing uniqueness is stored in the file: the next open sees it at every level.
        ASSERT_EQ(index->SetUnique(false), 0);
        index->Close(true);
        EXPECT_FALSE(OpenIndex(file, level, StringItemLess)->Unique()) << level;
    }
}

TEST_F(IndexFileTest, ItemCountFollowsTheItemsAndSurvivesReopening) {
    for (int16_t level : {3, 6}) {
        const std::u16string file = u"count" + Utf8ToUtf16(std::to_string(level));
        auto index = NewIndex(file, level, IntegerDefinition(), IntItemLess);
        for (int32_t recordNo = 1; recordNo <= 500; ++recordNo)
            ASSERT_EQ(index->Add_Index(IntItem(recordNo % 50, recordNo)), 0);
        ASSERT_EQ(index->Add_Index(IntItem(7, 7)), 0); // there already: stays once
        EXPECT_EQ(index->ItemCount(), 500);
        for (int32_t recordNo = 1; recordNo <= 100; ++recordNo)
            ASSERT_EQ(index->Loesche_Index(IntItem(recordNo % 50, recordNo)), 0);
        EXPECT_EQ(index->ItemCount(), 400);
        FErrors.clear();
        // Record 1 is already gone: the call returns -5, reports code 5 once with the index name,
        // and leaves the count unchanged.
        EXPECT_EQ(index->Loesche_Index(IntItem(1, 1)), -5);
        EXPECT_EQ(FErrors, std::vector<int16_t>{5});
        EXPECT_EQ(ErrorText(), "ByKey");
        EXPECT_EQ(index->ItemCount(), 400);
        ASSERT_EQ(index->Close(true), 0);

        index = OpenIndex(file, level, IntItemLess);
        EXPECT_EQ(index->ItemCount(), 400);
        const TTdbTreeCheck check = index->Check();
        EXPECT_EQ(check.ItemCount, 400);
        EXPECT_EQ(check.WrongSortCount, 0);
        // Clear_Index empties the reopened file to zero items.
        ASSERT_EQ(index->Clear_Index(), 0);
        EXPECT_EQ(index->ItemCount(), 0);
    }
}

TEST_F(IndexFileTest, TheSearchOperationsWalkTheIndexInOrder) {
    auto index = NewIndex(u"walk.tdbi", 6, StringDefinition(true), StringItemLess);
    for (const char* word : {"Katze", "Haus", "hund", "Hund", "Apfel"})
        for (int32_t recordNo : {3, 1, 2}) ASSERT_EQ(index->Add_Index(StringItem(word, recordNo)), 0);
    // 15 items, "hund" and "Hund" being one key: Apfel 1-3, Haus 1-3, hund 1-3, Katze 1-3.
    EXPECT_EQ(index->ItemCount(), 12);
    // The work buffer is 17 bytes: the 13-byte string and the 4-byte record number.
    std::span<uint8_t> key = index->GetWorkInfo(0);
    ASSERT_EQ(key.size(), 17u);
    const TItem search = StringItem("HUND", 0, 13);
    std::copy(search.begin(), search.end(), key.begin());
    // Searching HUND with record number 0 lands on hund record 1, the first item of that key.
    ASSERT_EQ(index->Suche_Index(key), 0);
    EXPECT_TRUE(TTreeModel::Same(StringItem("hund", 1), TItem(key.begin(), key.end())));
    // Sequence numbers count from 1 in index order: Apfel takes 1 to 3 and Haus 4 to 6, so hund 1
    // is 7.
    EXPECT_EQ(index->CalcItemSequenceNo(key), 7);
    ASSERT_EQ(index->Naechster_Index(key), 0);
    EXPECT_EQ(RecordNoOf(key), 2);
    ASSERT_EQ(index->Vorheriger_Index(key), 0);
    // Two steps back from hund 2 pass hund 1 and reach Haus 3.
    ASSERT_EQ(index->Vorheriger_Index(key), 0);
    EXPECT_TRUE(TTreeModel::Same(StringItem("Haus", 3), TItem(key.begin(), key.end())));

    ASSERT_EQ(index->Letzter_Index(key), 0);
    EXPECT_TRUE(TTreeModel::Same(StringItem("Katze", 3), TItem(key.begin(), key.end())));
    // Stepping past either end returns 1.
    EXPECT_EQ(index->Naechster_Index(key), 1);
    ASSERT_EQ(index->Erster_Index(key), 0);
    EXPECT_EQ(index->Vorheriger_Index(key), 1);
    // Nothing at or after the key: the key buffer gets the last item.
    const TItem beyond = StringItem("Zebra", 0, 13);
    std::copy(beyond.begin(), beyond.end(), key.begin());
    EXPECT_EQ(index->Suche_Index(key), 1);
    EXPECT_TRUE(TTreeModel::Same(StringItem("Katze", 3), TItem(key.begin(), key.end())));
    // An item that is not in the index has no neighbours.
    const TItem missing = StringItem("Maus", 1, 13);
    std::copy(missing.begin(), missing.end(), key.begin());
    EXPECT_EQ(index->Naechster_Index(key), -1);
    // The long index info has the same 17-byte size as a key.
    EXPECT_EQ(index->CreateLongIndexInfo().size(), 17u);
}

TEST_F(IndexFileTest, AMissingFileIsLostWithError37AndADamagedOneWithError28) {
    auto index = MakeIndex(u"none.tdbi", 6);
    index->SetCompareFunction(IntItemLess);
    // A missing file returns -37, marks the index lost and reports code 37 with the file name as
    // its argument.
    EXPECT_EQ(index->Open(), -37);
    EXPECT_TRUE(index->IsLost());
    EXPECT_EQ(FErrors, std::vector<int16_t>{37});
    EXPECT_EQ(ErrorText(), "none.tdbi");

    FDir.Write("junk.tdbi", std::string(100, 'x'));
    FDir.Write("empty.tdbi", "");
    for (const char16_t* name : {u"junk.tdbi", u"empty.tdbi"}) {
        FErrors.clear();
        auto damaged = MakeIndex(name, 6);
        damaged->SetCompareFunction(IntItemLess);
        // Junk bytes and an empty file both return -28 with the index name; the index counts as
        // lost and stays closed.
        EXPECT_EQ(damaged->Open(), -28);
        EXPECT_TRUE(damaged->IsLost());
        EXPECT_FALSE(damaged->IsOpen());
        EXPECT_EQ(FErrors, std::vector<int16_t>{28});
        EXPECT_EQ(ErrorText(), "ByKey");
    }
    // Without a callback the error becomes the session's last error.
    TTdbIndexFile quiet(&FServices, 6, Client(u"none.tdbi"));
    quiet.SetCompareFunction(IntItemLess);
    EXPECT_EQ(quiet.Open(), -37);
    EXPECT_EQ(FServices.LastErrorCode(), 37);
}

// A file another program holds exclusively is there: error 28 with the
// reason, and the index stays usable once the other program lets go.
TEST_F(IndexFileTest, AFileHeldExclusivelyElsewhereIsError28AndNotLost) {
    ASSERT_EQ(NewIndex(u"held.tdbi", 6, IntegerDefinition(), IntItemLess)->Close(true), 0);
    TTdbPageManager otherProgram;
    otherProgram.RegisterClient(1, 1024);
    auto holder = Client(u"held.tdbi", 0, nullptr, &otherProgram);
    // holder keeps the file open through a separate page manager, which stands for the other
    // program.
    holder->Open(false, true);

    auto index = MakeIndex(u"held.tdbi", 6);
    index->SetCompareFunction(IntItemLess);
    EXPECT_EQ(index->Open(), -28);
    // Unlike a missing or damaged file, a held file is not marked lost.
    EXPECT_FALSE(index->IsLost());
    EXPECT_FALSE(index->IsOpen());
    EXPECT_EQ(FErrors, std::vector<int16_t>{28});
    EXPECT_EQ(ErrorText(), "ByKey");
    ASSERT_EQ(FErrorArgs.size(), 2u);
    EXPECT_NE(Utf16ToUtf8(std::get<std::u16string>(FErrorArgs[1])).find("held.tdbi"), std::string::npos);

    TTdbIndexFile quiet(&FServices, 6, Client(u"held.tdbi"));
    quiet.SetName(u"ByKey");
    quiet.SetCompareFunction(IntItemLess);
    EXPECT_EQ(quiet.Open(), -28);
    EXPECT_EQ(FServices.LastErrorCode(), 28);
    const std::string message = Utf16ToUtf8(FServices.LastErrorMsg());
    // Without a callback the same error lands in the session, and its message starts with the
    // index name.
    EXPECT_EQ(message.rfind("Inconsistent definition for index \"ByKey\". Cannot open storage", 0), 0u)
        << message;

    holder->Close();
    // Once the holder closes, the same index object opens; a failed open leaves it reusable.
    EXPECT_EQ(index->Open(), 0);
}

TEST_F(IndexFileTest, Level6IndexPagesAreEncipheredWithTheTablesCipher) {
    TdwCryptor cryptor(emBlowfish, u"geheim");
    ASSERT_TRUE(cryptor.CreateEncryption());
    auto index = NewIndex(u"secret.tdbi", 6, StringDefinition(true), StringItemLess, &cryptor);
    for (int32_t recordNo = 1; recordNo <= 2000; ++recordNo)
        ASSERT_EQ(index->Add_Index(StringItem("Wort" + std::to_string(recordNo % 97), recordNo)), 0);
    ASSERT_EQ(index->Close(true), 0);
    const std::string bytes = FileBytes(u"secret.tdbi");
    // Enciphered pages hide both the plain level-6 header and the stored words.
    EXPECT_NE(bytes.substr(0, 4), std::string("\xC9\x78\x66\xA6", 4));
    EXPECT_EQ(bytes.find("Wort"), std::string::npos);

    auto reopened = OpenIndex(u"secret.tdbi", 6, StringItemLess, &cryptor);
    // Words repeat every 97 record numbers, but each of the 2000 items has its own record number,
    // so all are counted.
    EXPECT_EQ(reopened->ItemCount(), 2000);
    EXPECT_EQ(reopened->Check().ItemCount, 2000);
    reopened->Close(false);

    TdwCryptor wrong(emBlowfish, u"falsch");
    ASSERT_TRUE(wrong.CreateEncryption());
    auto refused = MakeIndex(u"secret.tdbi", 6, &wrong);
    refused->SetCompareFunction(StringItemLess);
    // A different key text fails the way a damaged file does, with -28.
    EXPECT_EQ(refused->Open(), -28);
}

TEST_F(IndexFileTest, BulkInsertReportsProgressAtTheStartEveryThousandAndTheEnd) {
    auto index = NewIndex(u"bulk.ind", 5, IntegerDefinition(), IntItemLess);
    int32_t next = 0;
    std::vector<std::pair<int32_t, int32_t>> progress;
    // The producer returns each item's size, and 0 once 2500 items are made. Each item has key
    // next and record number next + 1.
    const int16_t result = index->BulkInsert(
        2500,
        [&](std::span<uint8_t> item) {
            if (next == 2500) return 0;
            const TItem made = IntItem(next, next + 1);
            ++next;
            std::copy(made.begin(), made.end(), item.begin());
            return static_cast<int32_t>(made.size());
        },
        [&](int32_t done, int32_t count) { progress.emplace_back(done, count); });
    ASSERT_EQ(result, 0);
    // Progress is reported before the first item, after each full thousand and at the end.
    EXPECT_EQ(progress, (std::vector<std::pair<int32_t, int32_t>>{
                            {0, 2500}, {1000, 2500}, {2000, 2500}, {2500, 2500}}));
    EXPECT_EQ(index->ItemCount(), 2500);
    EXPECT_EQ(index->Check().ItemCount, 2500);
}

TEST_F(IndexFileTest, UndoDropsUnflushedChangesAndUpdateSeesAnotherWritersFlush) {
    for (int16_t level : {5, 6}) {
        const std::u16string file = u"shared" + Utf8ToUtf16(std::to_string(level));
        // The file is created empty and closed, then opened twice: one writer and one reader on
        // the same file.
        ASSERT_EQ(NewIndex(file, level, StringDefinition(level == 6), StringItemLess)->Close(true), 0);
        auto writer = OpenIndex(file, level, StringItemLess);
        auto reader = OpenIndex(file, level, StringItemLess);
        for (int32_t recordNo = 1; recordNo <= 1000; ++recordNo)
            ASSERT_EQ(writer->Add_Index(
                          StringItem("w" + std::to_string(recordNo % 300), recordNo, level == 6 ? 0 : 13)),
                      0);
        ASSERT_EQ(writer->Flush(), 0);
        // The reader sees the writer's flushed items only after Update.
        ASSERT_EQ(reader->Update(), 0);
        EXPECT_EQ(reader->ItemCount(), 1000);
        EXPECT_EQ(reader->Check().ItemCount, 1000);

        for (int32_t recordNo = 1001; recordNo <= 1500; ++recordNo)
            ASSERT_EQ(writer->Add_Index(StringItem("x", recordNo, level == 6 ? 0 : 13)), 0);
        ASSERT_EQ(writer->Loesche_Index(StringItem("w1", 1, level == 6 ? 0 : 13)), 0);
        // Undo drops the 500 added items and the deletion, none of them flushed, and returns the
        // writer to the 1000 flushed items.
        ASSERT_EQ(writer->Undo(), 0);
        EXPECT_EQ(writer->ItemCount(), 1000);
        const TTdbTreeCheck check = writer->Check();
        EXPECT_EQ(check.Fault, u"");
        EXPECT_EQ(check.ItemCount, 1000);
        std::span<uint8_t> key = writer->GetWorkInfo(1);
        const TItem first = StringItem("w1", 0, 13);
        std::copy(first.begin(), first.end(), key.begin());
        // w1 is held by records 1, 301, 601 and 901. The search with record 0 finds record 1
        // again, the one whose deletion was undone.
        ASSERT_EQ(writer->Suche_Index(key), 0);
        EXPECT_EQ(RecordNoOf(key), 1);
    }
}

TEST_F(IndexFileTest, IndexesAgreeWithModelAcrossCloseAndOpen) {
    struct Case {
        const char16_t* File;
        int16_t Level;
        bool Strings;
    };
    for (const Case& c : {Case{u"m.tdbi", 6, true}, Case{u"m.ind", 5, false}, Case{u"m2.ind", 2, true}}) {
        const TTdbItemLess less = c.Strings ? TTdbItemLess(StringItemLess) : TTdbItemLess(IntItemLess);
        const TTdbSortDef def = c.Strings ? StringDefinition(c.Level == 6) : IntegerDefinition();
        // The definition is built twice because NewIndex consumes it; this first one only supplies
        // the key size for Verify.
        const size_t size = static_cast<size_t>(def.FSize);
        auto index =
            NewIndex(c.File, c.Level, c.Strings ? StringDefinition(c.Level == 6) : IntegerDefinition(), less);
        // Seeded by level, so each case replays the same operations.
        std::mt19937 random(c.Level);
        TTreeModel model(less);
        for (int round = 0; round < 4; ++round) {
            for (int step = 0; step < 1500; ++step) {
                const int32_t recordNo = std::uniform_int_distribution<int32_t>(1, 40)(random);
                TItem item = c.Strings
                                 ? StringItem(RandomWord(random, 6), recordNo, c.Level == 6 ? 0 : 13)
                                 : IntItem(std::uniform_int_distribution<int32_t>(0, 99)(random), recordNo);
                // A random item is removed if present and added otherwise, keeping the model and
                // the index in step.
                if (model.Contains(item)) {
                    ASSERT_EQ(index->Loesche_Index(item), 0);
                    model.Erase(item);
                } else {
                    ASSERT_EQ(index->Add_Index(item), 0);
                    model.Insert(item);
                }
            }
            // Every 1500 steps the file is closed and reopened, so the comparison runs against
            // what was stored on disk.
            ASSERT_EQ(index->Close(true), 0);
            index = OpenIndex(c.File, c.Level, less);
            EXPECT_EQ(index->ItemCount(), static_cast<int32_t>(model.Size()));
            ASSERT_NO_FATAL_FAILURE(model.Verify(*index->BTree(), size, random, 20));
        }
    }
}

} // namespace
