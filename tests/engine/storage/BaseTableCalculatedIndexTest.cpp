// A calculated index keeps computing its keys after the table was closed and
// opened again from its files.
#include "tests/engine/storage/BaseTableFixture.h"

TEST_F(BaseTableTest, ACalculatedIndexComputesItsKeysAfterTheTableIsOpenedAgain) {
    auto table = MakeDictionary();
    AddEntry(*table, u"Haus", u"ház");
    AddEntry(*table, u"Apfelbaum", u"almafa");
    ASSERT_GE(table->CreateUserIndex(u"LEN", u"(CHAR_LENGTH(DEU))", false, 0, {}), 0) << LastError();
    // Written while the index is still the one just made.
    ASSERT_EQ(AddEntry(*table, u"Ei", u"tojás"), 3) << LastError();
    EXPECT_EQ(IndexWalk(*table, u"LEN", 1), (std::vector<std::string>{"3:Ei", "1:Haus", "2:Apfelbaum"}));

    table = Reopen(std::move(table));
    const int16_t indexNo = table->GetIndexNo(u"LEN");
    ASSERT_GE(indexNo, 0) << LastError();
    EXPECT_TRUE(table->GetIndexFile(static_cast<TTdbIndexNo>(indexNo))->IndexDef().FCalculation);
    ASSERT_EQ(AddEntry(*table, u"Fenster", u"ablak"), 4) << LastError();
    EXPECT_EQ(IndexWalk(*table, u"LEN", 1), (std::vector<std::string>{"3:Ei", "1:Haus", "4:Fenster", "2:Apfelbaum"}));
    // Replacing and deleting re-key the calculated index too.
    std::vector<uint8_t> record = Read(*table, 3);
    const std::vector<uint8_t> original = record;
    table->SetAsStringW(record.data(), 1, u"Eierkuchenteig", false);
    ASSERT_EQ(table->ReplaceRecord(record.data(), original.data(), {}, 3), 0) << LastError();
    ASSERT_EQ(table->DeleteRecord(Read(*table, 1).data(), 1), 0) << LastError();
    const std::vector<std::string> expected{"1:Fenster", "2:Apfelbaum", "3:Eierkuchenteig"};
    EXPECT_EQ(IndexWalk(*table, u"LEN", 1), expected);

    table = Reopen(std::move(table));
    EXPECT_EQ(IndexWalk(*table, u"LEN", 1), expected);
    TFindings findings;
    table->Check(findings, {});
    EXPECT_TRUE(findings.Items.empty()) << testing::PrintToString(findings.Lines());
    // A rebuild computes the same keys.
    ASSERT_EQ(table->RegenIndex({}), 0) << LastError();
    EXPECT_EQ(IndexWalk(*table, u"LEN", 1), expected);
}
