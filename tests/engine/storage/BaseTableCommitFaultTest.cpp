// A commit is final only when the redo log's held end of the header (nothing
// to undo) is written and synced. Should that write or sync fail, the commit
// fails and the log stays, so the caller can roll back; the next opener never
// undoes a transaction that was reported committed.
#include "engine/storage/TdbEarlyRelease.h"
#include "platform/os/Errors.h"
#include "tests/engine/storage/BaseTableFixture.h"

namespace {

class BaseTableCommitFaultTest : public BaseTableTest {
protected:
    // An End that by chance released at once would make the calls of one run
    // differ from the next; each run must meet its fault at the same call.
    void SetUp() override { tdb_early_release::SetEnabled(false); }
    void TearDown() override { tdb_early_release::SetEnabled(true); }

    // Every record in record order ("DEU|HUN|memo"), then the DEU index walk.
    std::vector<std::string> Snapshot(TTdbBaseTable& Table) {
        std::vector<std::string> lines;
        for (int32_t recNo = 1; recNo <= Table.RecordCount(); ++recNo) {
            const auto record = Read(Table, recNo);
            lines.push_back(Text(Table, record, 1) + "|" + Text(Table, record, 2) + "|" + Memo(Table, record));
        }
        for (const std::string& item : IndexWalk(Table, u"DEU", 1)) lines.push_back(item);
        return lines;
    }
    void ExpectClean(TTdbBaseTable& Table) {
        TFindings findings;
        Table.Check(findings, {});
        EXPECT_TRUE(findings.Items.empty()) << testing::PrintToString(findings.Lines());
    }
    // A dictionary with a first transaction committed (Katze added), then a
    // second one open and flushed (Maus added, Apfel deleted). FFirst and
    // FSecond hold the table after each.
    std::unique_ptr<TTdbBaseTable> TwoTransactions() {
        for (const auto& entry : std::filesystem::directory_iterator(FDir.Path()))
            std::filesystem::remove(entry.path());
        auto table = MakeDictionary();
        EXPECT_GT(AddEntry(*table, u"Apfel", u"alma", "gyümölcs"), 0) << LastError();
        EXPECT_GT(AddEntry(*table, u"Baum", u"fa", "növény"), 0) << LastError();
        FServices.FIsolationLevel = TTdbIsolationLevel::tilReadCommited;
        EXPECT_GT(AddEntry(*table, u"Katze", u"macska", "cica"), 0) << LastError();
        EXPECT_EQ(table->CommitModifications(), 0) << LastError();
        FServices.FIsolationLevel = TTdbIsolationLevel::tilNone;
        table->EndWrite();
        FFirst = Snapshot(*table);
        FServices.FIsolationLevel = TTdbIsolationLevel::tilReadCommited;
        EXPECT_GT(AddEntry(*table, u"Maus", u"egér", "állat"), 0) << LastError();
        EXPECT_EQ(table->DeleteRecord(Read(*table, 1).data(), 1), 0) << LastError();
        FSecond = Snapshot(*table);
        // The changes are on disk; the commit has only the log left to settle.
        EXPECT_EQ(table->Flush(false), 0) << LastError();
        EXPECT_TRUE(Exists(u"Deu_Hun.tdbr"));
        return table;
    }
    // Reopened with no fault: the table holds Expected and passes the check.
    void ExpectReopened(std::unique_ptr<TTdbBaseTable> Table, const std::vector<std::string>& Expected) {
        FFs.Reset();
        Table = Reopen(std::move(Table));
        EXPECT_EQ(Snapshot(*Table), Expected);
        EXPECT_FALSE(Exists(u"Deu_Hun.tdbr"));
        ExpectClean(*Table);
    }

    std::vector<std::string> FFirst, FSecond;
};

} // namespace

// Every write and every sync of the commit fails in turn. The last of each is
// the held end's: that one must fail the commit. A failed commit is rolled back
// by the caller and leaves the first transaction; a commit reported done keeps
// the second after a reopen.
TEST_F(BaseTableCommitFaultTest, AFailedWriteOrSyncOfTheHeldEndFailsTheCommit) {
    auto table = TwoTransactions();
    FFs.Reset();
    ASSERT_EQ(table->CommitModifications(), 0) << LastError();
    const int64_t writes = FFs.Calls(TdwFaultOp::Write);
    const int64_t syncs = FFs.Calls(TdwFaultOp::Sync);
    ASSERT_GE(writes, 1);
    EXPECT_GE(syncs, 1) << "the held end is synced";
    FServices.FIsolationLevel = TTdbIsolationLevel::tilNone;
    table->EndWrite();
    ExpectReopened(std::move(table), FSecond);
    for (const auto& [op, count] : {std::pair{TdwFaultOp::Write, writes}, std::pair{TdwFaultOp::Sync, syncs}}) {
        for (int64_t n = 1; n <= count; ++n) {
            SCOPED_TRACE((op == TdwFaultOp::Write ? "write " : "sync ") + std::to_string(n));
            table = TwoTransactions();
            FFs.Reset();
            FFs.FailAt(op, n, platform::os::kErrorDiskFull);
            const int16_t result = table->CommitModifications();
            FFs.Reset();
            if (n == count) {
                EXPECT_EQ(result, -3) << "the held end's failure must fail the commit";
                EXPECT_TRUE(Exists(u"Deu_Hun.tdbr"));
            }
            if (result < 0) {
                EXPECT_EQ(table->UndoModifications(), 0) << LastError();
            }
            FServices.FIsolationLevel = TTdbIsolationLevel::tilNone;
            table->EndWrite();
            EXPECT_EQ(Snapshot(*table), result < 0 ? FFirst : FSecond);
            ExpectReopened(std::move(table), result < 0 ? FFirst : FSecond);
        }
    }
}

// The program stops at every call of the commit and is gone: no rollback by
// it. A commit that reported success (the stop came after the held end's sync)
// keeps the whole second transaction for the next opener; any other stop
// leaves the first or the second, never the first undone.
TEST_F(BaseTableCommitFaultTest, AProgramStoppedInACommitLeavesTheCommittedTransaction) {
    auto table = TwoTransactions();
    FFs.Reset();
    ASSERT_EQ(table->CommitModifications(), 0) << LastError();
    const int64_t calls = FFs.Calls();
    FServices.FIsolationLevel = TTdbIsolationLevel::tilNone;
    table->EndWrite();
    table.reset();
    int successes = 0;
    for (int64_t n = 1; n <= calls; ++n) {
        SCOPED_TRACE("stopped at call " + std::to_string(n));
        table = TwoTransactions();
        FFs.Reset();
        FFs.StopAt(n);
        const int16_t result = table->CommitModifications();
        FServices.FIsolationLevel = TTdbIsolationLevel::tilNone;
        table.reset(); // killed: nothing more reaches the disk
        FFs.Reset();
        table = NewTable(u"Deu_Hun.tdbt");
        ASSERT_EQ(table->Open(false), 0) << LastError();
        ASSERT_EQ(table->Setup(false), 0) << LastError();
        const auto now = Snapshot(*table);
        if (result == 0) {
            ++successes;
            EXPECT_EQ(now, FSecond);
        } else {
            EXPECT_TRUE(now == FFirst || now == FSecond) << testing::PrintToString(now);
        }
        ExpectClean(*table);
        table.reset();
    }
    // The stop right after the held end's sync (in the log's deletion) is among them.
    EXPECT_GE(successes, 1);
}
