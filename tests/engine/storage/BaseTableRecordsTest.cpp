// Records of a stored table with their index items and memo values.
#include "tests/engine/storage/BaseTableFixture.h"

#include <set>

namespace {

// Appended in this order, the pairs get record numbers 1 to 10, so Haus is 1 and Brot is 10.
const char16_t* const kWords[][2] = {{u"Haus", u"ház"},   {u"Baum", u"fa"},      {u"Zug", u"vonat"},
                                     {u"Apfel", u"alma"}, {u"Öl", u"olaj"},      {u"Straße", u"utca"},
                                     {u"Kind", u"gyerek"}, {u"Hund", u"kutya"},  {u"Tisch", u"asztal"},
                                     {u"Brot", u"kenyér"}};

} // namespace

TEST_F(BaseTableTest, AppendedEntriesReadBackWithTheirMemosAndIndexesAfterReopening) {
    auto table = MakeDictionary();
    for (const auto& word : kWords)
        EXPECT_GT(AddEntry(*table, word[0], word[1], "Leírás: " + Utf16ToUtf8(word[0]) + "\r\nmásodik sor"), 0)
            << LastError();
    // With no DEU word, record 11 has an empty key and comes first in the DEU walk as "11:".
    EXPECT_GT(AddEntry(*table, nullptr, u"semmi"), 0);
    table = Reopen(std::move(table));
    ASSERT_EQ(table->RecordCount(), 11);
    // Record 6 is the sixth pair appended, Straße and utca.
    const auto record = Read(*table, 6);
    EXPECT_EQ(Text(*table, record, 1), "Straße");
    EXPECT_EQ(Text(*table, record, 2), "utca");
    EXPECT_EQ(Memo(*table, record), "Leírás: Straße\r\nmásodik sor");
    // Each walk entry is "record number:key". The walk must list all 11 records in key order,
    // memos having no effect on it.
    EXPECT_EQ(IndexWalk(*table, u"DEU", 1),
              (std::vector<std::string>{"11:", "4:Apfel", "2:Baum", "10:Brot", "1:Haus", "8:Hund", "7:Kind", "5:Öl",
                                        "6:Straße", "9:Tisch", "3:Zug"}));
    // The HUN walk reads field 2, and alma of record 4 comes first.
    EXPECT_EQ(IndexWalk(*table, u"HUN", 2).front(), "4:alma");
    TFindings findings;
    EXPECT_EQ(table->Check(findings, {}), 0);
    EXPECT_TRUE(findings.Items.empty()) << testing::PrintToString(findings.Lines());
}

TEST_F(BaseTableTest, DeletingMovesTheLastRecordIntoTheGapAndPublishesTheMove) {
    auto table = MakeDictionary();
    for (const auto& word : kWords) AddEntry(*table, word[0], word[1], "memo of " + Utf16ToUtf8(word[0]));
    struct TMoves : IRelationListener {
        std::u16string ListenerTag() const override { return u"test"; }
        void RecordDeleted(int32_t Deleted, int32_t Moved) override { Seen.emplace_back(Deleted, Moved); }
        void RecordChanged(int32_t) override {}
        void RelationChanged() override {}
        void RelationEmptied() override {}
        void IndexInUse(TTdbIndexNo, bool&) override {}
        void IndexRemoved(TTdbIndexNo) override {}
        bool IsEditingRecord(int32_t) override { return false; }
        std::vector<std::pair<int32_t, int32_t>> Seen;
    } listener;
    table->AddAccessor(&listener);
    // Record 10 is the last and moves into slot 3, published as (3, 10). Eight records then remain
    // after the second delete.
    ASSERT_EQ(table->DeleteRecord(Read(*table, 3).data(), 3), 0) << LastError();
    // After the first delete, record 9 is the last one, so nothing moves and the listener sees (9,
    // 0).
    ASSERT_EQ(table->DeleteRecord(Read(*table, 9).data(), 9), 0) << LastError();
    table->RemoveAccessor(&listener);
    EXPECT_EQ(listener.Seen, (std::vector<std::pair<int32_t, int32_t>>{{3, 10}, {9, 0}}));
    ASSERT_EQ(table->RecordCount(), 8);
    const auto moved = Read(*table, 3);
    EXPECT_EQ(Text(*table, moved, 1), "Brot");
    EXPECT_EQ(Memo(*table, moved), "memo of Brot");
    EXPECT_EQ(IndexWalk(*table, u"DEU", 1),
              (std::vector<std::string>{"4:Apfel", "2:Baum", "3:Brot", "1:Haus", "8:Hund", "7:Kind", "5:Öl",
                                        "6:Straße"}));
    EXPECT_EQ(IndexWalk(*table, u"HUN", 2).size(), 8u);
    // The move file holds each move as the new number, then the old one; the
    // last record's delete moves nothing and is published as (9, 9).
    const std::string moves = FileBytes(u"Deu_Hun.tdbv");
    // 16 bytes hold the two moves, each as two 4-byte numbers.
    ASSERT_EQ(moves.size(), 16u);
    // Only the two low bytes of each 4-byte number are read, low byte first, which is enough for
    // numbers below 65536.
    const auto number = [&](size_t at) {
        return static_cast<int32_t>(static_cast<uint8_t>(moves[at]) | static_cast<uint8_t>(moves[at + 1]) << 8);
    };
    // Bytes 0 to 3 give 3 and bytes 4 to 7 give 10 for the first move. Bytes 8 to 15 give 9 twice
    // for the second.
    EXPECT_EQ(number(0), 3);
    EXPECT_EQ(number(4), 10);
    EXPECT_EQ(number(8), 9);
    EXPECT_EQ(number(12), 9);
    TFindings findings;
    table->Check(findings, {});
    EXPECT_TRUE(findings.Items.empty()) << testing::PrintToString(findings.Lines());
    // Only 8 records remain, so record number 9 no longer exists, whatever buffer is passed.
    EXPECT_EQ(table->DeleteRecord(Read(*table, 1).data(), 9), -kTdbErrRecordNotFound);
}

TEST_F(BaseTableTest, ReplaceTouchesOnlyTheIndexesWhoseKeysChanged) {
    auto table = MakeDictionary();
    for (const auto& word : kWords) AddEntry(*table, word[0], word[1]);
    // Flushing first puts every change on disk, so the byte snapshots show the files as they
    // stand.
    ASSERT_EQ(table->Flush(true), 0);
    const std::string hunBefore = FileBytes(u"Deu_Hun!HUN.tdbi");
    const std::string deuBefore = FileBytes(u"Deu_Hun!DEU.tdbi");
    const auto original = Read(*table, 2);
    auto changed = original;
    // Only field 1 (DEU) of record 2 changes, Baum to Aaa, so only the DEU index file may differ
    // afterwards.
    table->SetAsStringW(changed.data(), 1, u"Aaa", false);
    ASSERT_EQ(table->ReplaceRecord(changed.data(), original.data(), {{3, "neu", {}}}, 2), 0) << LastError();
    ASSERT_EQ(table->Flush(true), 0);
    EXPECT_EQ(FileBytes(u"Deu_Hun!HUN.tdbi"), hunBefore);
    EXPECT_NE(FileBytes(u"Deu_Hun!DEU.tdbi"), deuBefore);
    EXPECT_EQ(IndexWalk(*table, u"DEU", 1).front(), "2:Aaa");
    EXPECT_EQ(Memo(*table, Read(*table, 2)), "neu");
}

TEST_F(BaseTableTest, AUniqueIndexRefusesADuplicateBeforeAnythingIsWritten) {
    auto table = MakeDictionary();
    // The unique index is on the HUN field.
    ASSERT_GE(table->CreateUserIndex(u"UHUN", u"HUN", true, 0, {}), 0) << LastError();
    AddEntry(*table, u"Haus", u"ház");
    ASSERT_EQ(table->Flush(true), 0);
    const std::string memoBefore = FileBytes(u"Deu_Hun.tdbm");
    // The second ház breaks uniqueness. The memo file's bytes must stay the same, which shows the
    // memo "memo" was not written before the refusal.
    EXPECT_EQ(AddEntry(*table, u"Gebäude", u"ház", "memo"), -kTdbErrNotUnique);
    EXPECT_EQ(LastError(), "Records must be unique with respect to \"HUN\"");
    EXPECT_EQ(table->RecordCount(), 1);
    ASSERT_EQ(table->Flush(true), 0);
    EXPECT_EQ(FileBytes(u"Deu_Hun.tdbm"), memoBefore);
    EXPECT_EQ(IndexWalk(*table, u"DEU", 1).size(), 1u);
}

TEST_F(BaseTableTest, AMissingMemoFileFailsTheOpenUnlessForced) {
    MakeDictionary().reset();
    // Only the memo file is removed, and the table and index files stay.
    std::filesystem::remove(FDir.File("Deu_Hun.tdbm"));
    auto table = NewTable(u"Deu_Hun.tdbt");
    EXPECT_EQ(table->Open(false), -kTdbErrMemoOpen);
    EXPECT_EQ(LastError(), "Cannot open memo file \"Deu_Hun.tdbm\"");
    // A forced open succeeds without the memo file and does not create it again.
    EXPECT_EQ(table->Open(true), 0) << LastError();
    EXPECT_FALSE(Exists(u"Deu_Hun.tdbm"));
    auto missing = NewTable(u"Nope.tdbt");
    EXPECT_EQ(missing->Open(false), -kTdbErrFileNotFound);
}

TEST_F(BaseTableTest, ASessionWithoutStationNumberCannotOpenShared) {
    MakeDictionary().reset();
    FServices.FStation = 0;
    // With station 0 the shared open fails. The same file opens when 0x10F is passed to NewTable.
    EXPECT_EQ(NewTable(u"Deu_Hun.tdbt")->Open(false), -kTdbErrNoStation);
    EXPECT_EQ(NewTable(u"Deu_Hun.tdbt", 0x10F)->Open(false), 0) << LastError();
}
