// Two processes on one stored table, through the lock file.
#include "tests/engine/storage/BaseTableFixture.h"
#include "tests/engine/storage/LockFileChild.h"
#include "tests/engine/storage/OtherTable.h"

namespace {

// The listener records every RecordDeleted call as a (deleted, moved) pair and ignores all other
// notifications.
struct TMoveListener : IRelationListener {
    std::u16string ListenerTag() const override { return u"child"; }
    void RecordDeleted(int32_t Deleted, int32_t Moved) override { Seen.emplace_back(Deleted, Moved); }
    void RecordChanged(int32_t) override {}
    void RelationChanged() override {}
    void RelationEmptied() override {}
    void IndexInUse(TTdbIndexNo, bool&) override {}
    void IndexRemoved(TTdbIndexNo) override {}
    bool IsEditingRecord(int32_t) override { return false; }
    std::vector<std::pair<int32_t, int32_t>> Seen;
};

} // namespace

TEST_F(BaseTableTest, TwoProcessesAppendingAtOnceLoseNothing) {
    // Creates the dictionary's files and closes them, so only the two children have the table
    // open.
    MakeDictionary().reset();
    auto appender = [this](uint32_t Station) {
        return [this, Station](const TLink& Parent) {
            TOtherTable child(FDir.Path(), Station);
            if (!child.Open()) return 1;
            Parent.Send('o');
            if (!Parent.Expect('g')) return 2;
            std::vector<uint8_t> record(static_cast<size_t>(child.Table->RecordSize()));
            for (int i = 0; i < 60; ++i) {
                child.Table->InitRecord(record.data(), false);
                // Station and loop counter make the words distinct: station 11 at i = 5 writes
                // "W11005" and station 12 writes "W12005". No word is written twice, and the DEU
                // walk must count 120 entries.
                const std::u16string word = u"W" + Utf8ToUtf16(std::to_string(Station * 1000 + i));
                child.Table->SetAsStringW(record.data(), 1, word, false);
                child.Table->SetAsStringW(record.data(), 2, word, false);
                if (child.Table->AppendRecord(record.data(), {{3, "memo", {}}}) <= 0) return 3;
            }
            return 0;
        };
    };
    TChildProcess first(appender(11)), second(appender(12));
    // Each child reports 'o' once open and waits for 'g', so both have the table open before
    // either appends.
    ASSERT_TRUE(first.Link().Expect('o'));
    ASSERT_TRUE(second.Link().Expect('o'));
    first.Link().Send('g');
    second.Link().Send('g');
    EXPECT_EQ(first.Wait(20000), 0);
    EXPECT_EQ(second.Wait(20000), 0);
    auto table = NewTable(u"Deu_Hun.tdbt");
    ASSERT_EQ(table->Open(false), 0) << LastError();
    ASSERT_EQ(table->Setup(false), 0) << LastError();
    EXPECT_EQ(table->RecordCount(), 120);
    EXPECT_EQ(IndexWalk(*table, u"DEU", 1).size(), 120u);
    TFindings findings;
    table->Check(findings, {});
    EXPECT_TRUE(findings.Items.empty()) << testing::PrintToString(findings.Lines());
}

TEST_F(BaseTableTest, AnotherProcessFollowsARecordMoveAtItsNextLock) {
    {
        // The block scope closes the table, so the child opens files that already hold D1 to D10.
        auto table = MakeDictionary();
        for (int i = 1; i <= 10; ++i) AddEntry(*table, (u"D" + Utf8ToUtf16(std::to_string(i))).c_str(), u"h");
    }
    TChildProcess child([this](const TLink& Parent) {
        TOtherTable other(FDir.Path(), 22);
        if (!other.Open()) return 1;
        TMoveListener listener;
        other.Table->AddAccessor(&listener);
        Parent.Send('o');
        if (!Parent.Expect('d')) return 2;
        std::vector<uint8_t> record(static_cast<size_t>(other.Table->RecordSize()));
        // Reading takes a lock, and at that lock the child learns of the delete. Record 3 then
        // holds the former record 10.
        if (other.Table->ReadRecord(3, record.data()) != 0) return 3;
        std::u16string deu;
        other.Table->GetAsStringW(record.data(), 1, deu);
        other.Table->RemoveAccessor(&listener);
        if (listener.Seen != std::vector<std::pair<int32_t, int32_t>>{{3, 10}}) return 4;
        return deu == u"D10" ? 0 : 5;
    });
    ASSERT_TRUE(child.Link().Expect('o'));
    auto table = NewTable(u"Deu_Hun.tdbt");
    ASSERT_EQ(table->Open(false), 0) << LastError();
    ASSERT_EQ(table->Setup(false), 0) << LastError();
    // The unlock thread gives the parent's lock back, so the child's read is not kept waiting.
    TUnlockThread unlock(*table);
    // Deleting record 3 of 10 moves record 10 into the gap, which the child must see as the pair
    // (3, 10).
    ASSERT_EQ(table->DeleteRecord(Read(*table, 3).data(), 3), 0) << LastError();
    child.Link().Send('d');
    EXPECT_EQ(child.Wait(10000), 0);
}
