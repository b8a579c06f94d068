// Defining tables and indexes, renaming, and tables organised by record id.
#include "tests/engine/storage/BaseTableFixture.h"

namespace {

// One AddColumn attempt: the table level, the column's arguments, the expected code (0 when
// accepted) and, when not null, the exact error message.
struct TColumnCase {
    int16_t Level;
    const char16_t* Name;
    int16_t Type;
    int32_t Size;
    uint32_t Options;
    const char16_t* ColumnSpec;
    const char16_t* Default;
    int16_t Code;
    const char* Message;
};

// Each case runs on a fresh table at its level that already holds a 10-character string column
// DEU. For example, "deu" fails with 71 like "DEU", so names clash regardless of case. A blank in
// a name is refused at level 3 but accepted at level 6. A memo with a default fails with 117 even
// at level 6.
const TColumnCase kColumnCases[] = {
    {6, u"", kTypeString, 10, 0, u"", u"", 173, nullptr},
    {6, u"A\x01", kTypeString, 10, 0, u"", u"", 173, nullptr},
    {3, u"1abc", kTypeString, 10, 0, u"", u"", 173, nullptr},
    {3, u"a b", kTypeString, 10, 0, u"", u"", 173, nullptr},
    {3, u"Äpfel_1-x@", kTypeString, 10, 0, u"", u"", 0, nullptr},
    {6, u"Mit Blank", kTypeString, 10, 0, u"", u"", 0, nullptr},
    {6, u"N", kTypeBoolean, 0, kColumnNullable, u"", u"", 0, nullptr},
    {5, u"C", kTypeString, 10, 0, u"German", u"", 117,
     "\"C\" uses a feature that is not supported by tables of this level: Collation"},
    {6, u"C", kTypeString, 10, 0, u"Klingon", u"", 138, "Collation \"Klingon\" does not exist"},
    {6, u"C", kTypeString, 10, 0, u"Hungarian", u"", 0, nullptr},
    {2, u"I", kTypeInteger, 0, 0, u"", u"", 117,
     "\"I\" uses a feature that is not supported by tables of this level: Data type"},
    {6, u"DEU", kTypeString, 10, 0, u"", u"", 71, "Duplicate identifier \"DEU\""},
    {6, u"deu", kTypeString, 10, 0, u"", u"", 71, nullptr},
    {3, u"D", kTypeString, 10, 0, u"", u"x", 117,
     "\"D\" uses a feature that is not supported by tables of this level: Default value"},
    {6, u"M", kTypeMemo, 0, 0, u"", u"x", 117, nullptr},
    {6, u"S", kTypeString, 0, 0, u"", u"", 143, "Field size of field \"S\" is zero"},
    {3, u"S", kTypeString, 256, 0, u"", u"", 117,
     "\"S\" uses a feature that is not supported by tables of this level: String length"},
    {6, u"S", kTypeString, 32765, 0, u"", u"", 117, nullptr},
    {6, u"W", kTypeWideString, 0, 0, u"", u"", 143, nullptr},
    {6, u"W", kTypeWideString, 16383, 0, u"", u"", 117, nullptr},
    {5, u"E", kTypeEnum, 0, 0, u"a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl\nm\nn\no\np", u"", 117,
     "\"E\" uses a feature that is not supported by tables of this level: Enum value count"},
    {5, u"E", kTypeEnum, 0, 0, u"abcdefghijklmnopqrstu", u"", 117,
     "\"E\" uses a feature that is not supported by tables of this level: Enum value length"},
    {6, u"E", kTypeEnum, 0, 0, u"rot\ngrün\nblau", u"", 0, nullptr},
    {6, u"R", kTypeRecordId, 0, 0, u"", u"", 117,
     "\"R\" uses a feature that is not supported by tables of this level: Start value"},
    {6, u"L", kTypeLink, 0, 0, u"", u"", 65, "Table not found for L(NAME) or R(NAME)"},
    {3, u"T", kTypeTime, 3, 0, u"", u"", 117,
     "\"T\" uses a feature that is not supported by tables of this level: Time precision"},
    {3, u"T", kTypeTime, 0, 0, u"", u"", 0, nullptr},
};

} // namespace

TEST_F(BaseTableTest, ColumnDefinitionErrorsGiveTheirCodes) {
    for (const TColumnCase& c : kColumnCases) {
        auto table = NewTable(u"T.tdbt");
        // The level must be set before any column is added, because AddColumn checks each feature
        // against it.
        table->SetLevel(c.Level);
        ASSERT_EQ(table->AddColumn(u"DEU", kTypeString, 10, 0, u"", u""), 0);
        const int16_t result = table->AddColumn(c.Name, c.Type, c.Size, c.Options, c.ColumnSpec, c.Default);
        // Codes are kept positive in the table, and AddColumn returns them negated.
        EXPECT_EQ(result, -c.Code) << Utf16ToUtf8(c.Name) << " at level " << c.Level << ": " << LastError();
        if (c.Message) {
            EXPECT_EQ(LastError(), c.Message);
        }
    }
}

// Byte columns cost nothing toward the size limit here. 1000 of them are accepted, and the 1001st
// fails on the column count.
TEST_F(BaseTableTest, ColumnCountAndRecordSizeLimits) {
    auto table = NewTable(u"T.tdbt");
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(table->AddColumn(u"C" + Utf8ToUtf16(std::to_string(i)), kTypeByte, 0, 0, u"", u""), 0);
    EXPECT_EQ(table->AddColumn(u"More", kTypeByte, 0, 0, u"", u""), -kTdbErrColumnCount);
    auto wide = NewTable(u"W.tdbt");
    ASSERT_EQ(wide->AddColumn(u"A", kTypeString, 32000, 0, u"", u""), 0);
    // 32002 + 764 bytes would reach 32768.
    EXPECT_EQ(wide->AddColumn(u"B", kTypeString, 764, 0, u"", u""), -kTdbErrColumnCount);
    // 32000 plus 763 characters still fits.
    EXPECT_EQ(wide->AddColumn(u"B", kTypeString, 763, 0, u"", u""), 0);
    auto links = NewTable(u"L.tdbt");
    // Nine link columns are accepted, and the tenth fails with kTdbErrTooManyLinks.
    for (int i = 1; i <= 9; ++i)
        ASSERT_EQ(links->AddColumn(u"L" + Utf8ToUtf16(std::to_string(i)), kTypeLink, 0, 0, u"Other", u""), 0);
    EXPECT_EQ(links->AddColumn(u"L10", kTypeLink, 0, 0, u"Other", u""), -kTdbErrTooManyLinks);
}

TEST_F(BaseTableTest, IndexDefinitionErrorsGiveTheirCodes) {
    auto table = MakeDictionary();
    EXPECT_EQ(table->CreateUserIndex(u"DEU", u"HUN", false, 0, {}), -kTdbErrIndexAlreadyOpen);
    EXPECT_EQ(LastError(), "Index \"DEU\" already open");
    // The stray file has the name the index X would get, table!index.tdbi. Creating the index
    // fails rather than overwriting the file.
    FDir.Write("Deu_Hun!X.tdbi", "stray");
    EXPECT_EQ(table->CreateUserIndex(u"X", u"HUN", false, 0, {}), -kTdbErrIndexFileExists);
    EXPECT_EQ(LastError(), "Index file \"Deu_Hun!X.tdbi\" already exists");
    // An unknown column in the expression gives -98.
    EXPECT_EQ(table->CreateUserIndex(u"Y", u"NOPE", false, 0, {}), -98);
    auto noRight = Reopen(std::move(table), 0x07);
    EXPECT_EQ(noRight->CreateUserIndex(u"Z", u"HUN", false, 0, {}), -kTdbErrNoIndexRight);
    EXPECT_EQ(LastError(), "Permission denied to create an index");
    // With rights set by SetRights, the loop creates I2 to I49, 48 indexes on top of DEU and HUN,
    // making 50. The next one is refused with kTdbErrTooManyIndexes.
    for (int i = 2; i < 50; ++i) {
        auto& t = *noRight;
        t.SetRights(0x0F);
        ASSERT_GE(t.CreateUserIndex(u"I" + Utf8ToUtf16(std::to_string(i)), u"DEU", false, 0, {}), 0) << LastError();
    }
    EXPECT_EQ(noRight->CreateUserIndex(u"Last", u"DEU", false, 0, {}), -kTdbErrTooManyIndexes);
}

TEST_F(BaseTableTest, DroppedIndexGoesWithItsFileAndTheOthersMoveDown) {
    auto table = MakeDictionary();
    AddEntry(*table, u"Haus", u"ház");
    // Deleting index 0 removes DEU and its file. HUN moves down to number 0 at once, and stays
    // there after the reopen.
    ASSERT_EQ(table->DeleteIndex(0), 0) << LastError();
    EXPECT_FALSE(Exists(u"Deu_Hun!DEU.tdbi"));
    EXPECT_EQ(table->GetIndexNo(u"HUN"), 0);
    table = Reopen(std::move(table));
    EXPECT_EQ(table->IndexCount(), 1);
    EXPECT_EQ(IndexWalk(*table, u"HUN", 2), (std::vector<std::string>{"1:ház"}));
}

TEST_F(BaseTableTest, RenameTakesEveryFileAlongAndTheTableOpensUnderItsNewName) {
    auto table = MakeDictionary();
    AddEntry(*table, u"Haus", u"ház", "Gebäude");
    // Rename moves the table, the memo and every index file to the new name, with index files
    // named NewName!Index.tdbi.
    ASSERT_EQ(table->Rename(u"Szotar"), 0) << LastError();
    EXPECT_EQ(Utf16ToUtf8(table->FileName()), "Szotar.tdbt");
    for (const char16_t* gone : {u"Deu_Hun.tdbt", u"Deu_Hun.tdbm", u"Deu_Hun!DEU.tdbi", u"Deu_Hun!HUN.tdbi"})
        EXPECT_FALSE(Exists(gone)) << Utf16ToUtf8(gone);
    for (const char16_t* there : {u"Szotar.tdbt", u"Szotar.tdbm", u"Szotar!DEU.tdbi", u"Szotar!HUN.tdbi"})
        EXPECT_TRUE(Exists(there)) << Utf16ToUtf8(there);
    table.reset();
    auto reopened = NewTable(u"Szotar.tdbt");
    ASSERT_EQ(reopened->Open(false), 0) << LastError();
    ASSERT_EQ(reopened->Setup(false), 0) << LastError();
    EXPECT_EQ(Memo(*reopened, Read(*reopened, 1)), "Gebäude");
    EXPECT_EQ(IndexWalk(*reopened, u"HUN", 2), (std::vector<std::string>{"1:ház"}));
    // RenameIndex renames the index file too, and the index is then looked up under its new name.
    ASSERT_EQ(reopened->RenameIndex(0, u"Nemet"), 0) << LastError();
    EXPECT_TRUE(Exists(u"Szotar!Nemet.tdbi"));
    EXPECT_EQ(IndexWalk(*reopened, u"Nemet", 1), (std::vector<std::string>{"1:Haus"}));
}

// A table organised by its record id numbers its records by their ids: index
// items carry the id, a delete moves nothing, and the record-id index made by
// the setup maps each id to itself.
TEST_F(BaseTableTest, RecordNumbersOfATableOrganisedByRecordIdAreTheIds) {
    {
        auto table = NewTable(u"Ids.tdbt");
        // The record id column's size, 100, is where numbering starts: the first record appended
        // gets id 100.
        ASSERT_EQ(table->AddColumn(u"_XXX", kTypeRecordId, 100, 0, u"", u""), 0);
        ASSERT_EQ(table->AddColumn(u"DEU", kTypeString, 40, kColumnNullable, u"", u""), 0);
        ASSERT_EQ(table->NewFile({}, {}, {}), 0) << LastError();
    }
    auto table = NewTable(u"Ids.tdbt");
    ASSERT_EQ(table->Open(false), 0) << LastError();
    ASSERT_EQ(table->Setup(false), 0) << LastError();
    ASSERT_TRUE(table->IsOrganisedById());
    ASSERT_GE(table->InrIndexNo(), 0);
    ASSERT_GE(table->CreateUserIndex(u"DEU", u"DEU", false, 0, {}), 0) << LastError();
    std::vector<uint8_t> record(static_cast<size_t>(table->RecordSize()));
    for (const char16_t* word : {u"Zug", u"Apfel", u"Haus"}) {
        // InitRecord runs before each append, so no id or text is carried over from the record
        // before.
        table->InitRecord(record.data(), true);
        table->SetAsStringW(record.data(), 2, word, false);
        EXPECT_GE(table->AppendRecord(record.data(), {}), 100) << LastError();
    }
    // The walk goes in DEU order, while each item shows its id: Apfel was appended second, so it
    // is 101.
    EXPECT_EQ(IndexWalk(*table, u"DEU", 2), (std::vector<std::string>{"101:Apfel", "102:Haus", "100:Zug"}));
    // Deleting record 100 renumbers nothing: 101 and 102 keep their numbers, and FindRecordId(102)
    // gives 102.
    ASSERT_EQ(table->DeleteRecord(Read(*table, 100).data(), 100), 0) << LastError();
    EXPECT_EQ(IndexWalk(*table, u"DEU", 2), (std::vector<std::string>{"101:Apfel", "102:Haus"}));
    EXPECT_EQ(table->FindRecordId(102), 102);
    // A record without an id gets the next one; a replace keeps its number.
    std::fill(record.begin(), record.end(), 0);
    table->SetAsStringW(record.data(), 2, u"Baum", false);
    // The highest id so far is 102, so the record gets 103.
    EXPECT_EQ(table->AppendRecord(record.data(), {}), 103) << LastError();
    auto changed = Read(*table, 101);
    table->SetAsStringW(changed.data(), 2, u"Birne", false);
    ASSERT_EQ(table->ReplaceRecord(changed.data(), Read(*table, 101).data(), {}, 101), 0) << LastError();
    // After the reopen, the walk shows the replaced text under the same number, and the check
    // finds nothing.
    table = Reopen(std::move(table));
    EXPECT_EQ(IndexWalk(*table, u"DEU", 2), (std::vector<std::string>{"103:Baum", "101:Birne", "102:Haus"}));
    TFindings findings;
    table->Check(findings, {});
    EXPECT_TRUE(findings.Items.empty()) << testing::PrintToString(findings.Lines());
}
