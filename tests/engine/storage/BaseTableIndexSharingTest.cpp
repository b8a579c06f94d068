// A new index is shared at once: another table object or another process that
// opens the table (or follows it at its next lock) opens the index file too,
// while the table that made it is still open.
#include "tests/engine/storage/BaseTableFixture.h"
#include "tests/engine/storage/LockFileChild.h"
#include "tests/engine/storage/OtherTable.h"

TEST_F(BaseTableTest, AnIndexJustMadeOpensInASecondTableObject) {
    auto table = MakeDictionary();
    TUnlockThread unlock(*table);
    AddEntry(*table, u"Haus", u"ház", "das Haus");
    ASSERT_GE(table->CreateUserIndex(u"BOTH", u"DEU, HUN", false, 0, {}), 0) << LastError();

    TOtherTable other(FDir.Path(), 4712);
    ASSERT_TRUE(other.Open()) << Utf16ToUtf8(other.Services.LastErrorMsg());
    for (const char16_t* name : {u"DEU", u"HUN", u"BOTH"}) EXPECT_TRUE(other.IndexOpen(name)) << Utf16ToUtf8(name);
    EXPECT_TRUE(other.Findings().empty()) << testing::PrintToString(other.Findings());
    // Both keep writing through the shared index files.
    EXPECT_EQ(AddEntry(*other.Table, u"Apfel", u"alma"), 2) << Utf16ToUtf8(other.Services.LastErrorMsg());
    EXPECT_EQ(AddEntry(*table, u"Baum", u"fa"), 3) << LastError();
    EXPECT_EQ(IndexWalk(*table, u"DEU", 1), (std::vector<std::string>{"2:Apfel", "3:Baum", "1:Haus"}));
}

TEST_F(BaseTableTest, AnotherProcessOpensAndFollowsAnIndexMadeWhileTheTableIsOpen) {
    auto table = MakeDictionary();
    TUnlockThread unlock(*table);
    AddEntry(*table, u"Haus", u"ház");
    // 'a': the child had the table open before the index came; 'b' after.
    TChildProcess child([dir = FDir.Path()](const TLink& Parent) {
        TOtherTable before(dir, 21);
        if (!before.Open()) return 1;
        Parent.Send('o');
        if (!Parent.Expect('i')) return 2;
        // The next read lock follows the change and opens the new index.
        if (before.Table->RecordCount() != 1) return 3;
        std::vector<uint8_t> record(static_cast<size_t>(before.Table->RecordSize()));
        if (before.Table->ReadRecord(1, record.data()) != 0) return 4;
        if (!before.IndexOpen(u"HUN_DEU")) return 5;
        if (!before.Findings().empty()) return 6;
        TOtherTable after(dir, 22);
        if (!after.Open() || !after.IndexOpen(u"HUN_DEU")) return 7;
        if (!after.Findings().empty()) return 8;
        return 0;
    });
    ASSERT_TRUE(child.Link().Expect('o'));
    ASSERT_GE(table->CreateUserIndex(u"HUN_DEU", u"HUN, DEU", false, 0, {}), 0) << LastError();
    child.Link().Send('i');
    EXPECT_EQ(child.Wait(20000), 0);
    TFindings findings;
    table->Check(findings, {});
    EXPECT_TRUE(findings.Items.empty()) << testing::PrintToString(findings.Lines());
}
