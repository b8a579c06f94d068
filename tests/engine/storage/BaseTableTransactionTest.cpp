// Lazy lock release, write errors, transactions with the redo log, and crash
// recovery of the stored table: a program killed in a transaction or in the
// middle of a flush leaves a table the next program opens whole.
#include "engine/storage/TdbEarlyRelease.h"
#include "engine/storage/TdbJournal.h"
#include "platform/os/Clock.h"
#include "platform/os/Errors.h"
#include "tests/engine/storage/BaseTableFixture.h"
#include "tests/engine/storage/LockFileChild.h"
#include "tests/engine/storage/OtherTable.h"

#include <map>

namespace {

using enum TTdbTableLockType;

class BaseTableTransactionTest : public BaseTableTest {
protected:
    // Every record in record order ("DEU|HUN|memo"), then the DEU index walk.
    std::vector<std::string> Snapshot(TTdbBaseTable& Table) {
        std::vector<std::string> lines;
        for (int32_t recNo = 1; recNo <= Table.RecordCount(); ++recNo) {
            const auto record = Read(Table, recNo);
            lines.push_back(Text(Table, record, 1) + "|" + Text(Table, record, 2) + "|" +
                            Memo(Table, record));
        }
        for (const std::string& item : IndexWalk(Table, u"DEU", 1)) lines.push_back(item);
        return lines;
    }
    std::unique_ptr<TTdbBaseTable> Dictionary() {
        auto table = MakeDictionary();
        AddEntry(*table, u"Apfel", u"alma", "gyümölcs");
        AddEntry(*table, u"Baum", u"fa", "növény");
        AddEntry(*table, u"Haus", u"ház", "");
        AddEntry(*table, u"Hund", u"kutya", "állat");
        return table;
    }
    // Inserts, replaces with a memo and deletes a record whose place the last one takes.
    void ChangeEverything(TTdbBaseTable& Table) {
        ASSERT_GT(AddEntry(Table, u"Katze", u"macska", "cica"), 0) << LastError();
        auto record = Read(Table, 2);
        const auto original = record;
        Table.SetAsStringW(record.data(), 2, u"fácska", false);
        ASSERT_EQ(Table.ReplaceRecord(record.data(), original.data(), {{3, "kis fa", {}}}, 2), 0)
            << LastError();
        ASSERT_EQ(Table.DeleteRecord(Read(Table, 1).data(), 1), 0) << LastError();
    }
    // Changes of a transaction on the disk, then a rollback that fails (its
    // flush cannot sync); the transaction is over.
    void FailARollback(TTdbBaseTable& Table) {
        FServices.FIsolationLevel = TTdbIsolationLevel::tilReadCommited;
        ChangeEverything(Table);
        ASSERT_EQ(Table.Flush(false), 0) << LastError();
        FFs.Reset();
        FFs.FailAt(TdwFaultOp::Sync, 1, platform::os::kErrorDiskFull);
        EXPECT_LT(Table.UndoModifications(), 0);
        FServices.FIsolationLevel = TTdbIsolationLevel::tilNone;
    }
    void ExpectClean(TTdbBaseTable& Table) {
        TFindings findings;
        Table.Check(findings, {});
        EXPECT_TRUE(findings.Items.empty()) << testing::PrintToString(findings.Lines());
    }
    // The dictionary opened and set up as the next program opens it.
    void OpenAgain(std::unique_ptr<TTdbBaseTable>& Table) {
        Table = NewTable(u"Deu_Hun.tdbt");
        ASSERT_EQ(Table->Open(false), 0) << LastError();
        ASSERT_EQ(Table->Setup(false), 0) << LastError();
    }
    // After a program killed in a transaction: the next opener rolls it back,
    // its redo log gone, the table as before and clean.
    void ExpectRolledBackByTheNextOpener(const std::vector<std::string>& Before) {
        std::unique_ptr<TTdbBaseTable> table;
        ASSERT_NO_FATAL_FAILURE(OpenAgain(table));
        EXPECT_FALSE(Exists(u"Deu_Hun.tdbr"));
        EXPECT_EQ(Snapshot(*table), Before);
        ExpectClean(*table);
    }
};

} // namespace

TEST_F(BaseTableTransactionTest, LocksAreKeptAfterTheLastEndAndGivenBackByTheUnlockThread) {
    auto table = Dictionary();
    table.reset();
    ASSERT_NO_FATAL_FAILURE(OpenAgain(table));
    ASSERT_EQ(table->BeginRead(true), 0);
    ASSERT_EQ(table->EndRead(), 0);
    EXPECT_EQ(table->HeldLock(), tltRead);
    // A read count never becomes a write: refused at once, not after a wait.
    ASSERT_EQ(table->BeginRead(true), 0);
    EXPECT_EQ(table->BeginWrite(true), -104);
    EXPECT_EQ(table->BeginUpgrade(true), -104);
    table->EndRead();
    // Within 10 ms of the last End the lock stays, after it goes.
    const uint32_t now = platform::os::GetTickCount();
    table->CheckUnlock(now - 1);
    EXPECT_EQ(table->HeldLock(), tltRead);
    platform::os::Sleep(12);
    table->CheckUnlock(platform::os::GetTickCount());
    EXPECT_EQ(table->HeldLock(), tltNone);
    // A write lock goes only after its pages are on disk.
    ASSERT_GT(AddEntry(*table, u"Maus", u"egér"), 0);
    EXPECT_EQ(table->HeldLock(), tltWrite);
    platform::os::Sleep(12);
    table->CheckUnlock(platform::os::GetTickCount());
    EXPECT_EQ(table->HeldLock(), tltNone);
    FServices.FStation = 4712; // the services are shared: the first table's station changes too
    std::unique_ptr<TTdbBaseTable> other;
    ASSERT_NO_FATAL_FAILURE(OpenAgain(other));
    EXPECT_EQ(other->RecordCount(), 5);
}

TEST_F(BaseTableTransactionTest, AFailedFlushFailsTheNextBeginWriteOnce) {
    // An End that released at once by chance would write the new entry
    // before the fault is set, and the flush below would have nothing to write.
    tdb_early_release::SetEnabled(false);
    struct TRestore {
        ~TRestore() { tdb_early_release::SetEnabled(true); }
    } restore;
    auto table = Dictionary();
    ASSERT_GT(AddEntry(*table, u"Maus", u"egér"), 0);
    FFs.Reset();
    FFs.FailAt(TdwFaultOp::Write, 1, platform::os::kErrorDiskFull);
    EXPECT_EQ(table->Flush(false), -3);
    EXPECT_EQ(table->BeginWrite(true), -3);
    ASSERT_EQ(table->BeginWrite(true), 0);
    table->EndWrite();
    // Nothing was lost: the next flush writes it all.
    ASSERT_EQ(table->Flush(false), 0);
    table = Reopen(std::move(table));
    EXPECT_EQ(table->RecordCount(), 5);
    ExpectClean(*table);
}

TEST_F(BaseTableTransactionTest, UndoRestoresTheTableAndCommitKeepsTheChanges) {
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "commit" : "undo");
        auto table = Dictionary();
        const auto before = Snapshot(*table);
        FServices.FIsolationLevel = TTdbIsolationLevel::tilReadCommited;
        ChangeEverything(*table);
        // The write lock stays until the transaction ends; the log holds the changes.
        EXPECT_EQ(table->CountWriteLocks(), 1);
        ASSERT_NE(table->RedoLog(), nullptr);
        EXPECT_TRUE(Exists(u"Deu_Hun.tdbr"));
        const auto changed = Snapshot(*table);
        ASSERT_NE(changed, before);
        EXPECT_EQ(commit ? table->CommitModifications() : table->UndoModifications(), 0)
            << LastError();
        FServices.FIsolationLevel = TTdbIsolationLevel::tilNone;
        table->EndWrite();
        EXPECT_EQ(table->CountWriteLocks(), 0);
        EXPECT_FALSE(Exists(u"Deu_Hun.tdbr"));
        EXPECT_EQ(Snapshot(*table), commit ? changed : before);
        table = Reopen(std::move(table));
        EXPECT_EQ(Snapshot(*table), commit ? changed : before);
        ExpectClean(*table);
        table.reset();
        for (const char* name :
             {"Deu_Hun.tdbt", "Deu_Hun.tdbm", "Deu_Hun!DEU.tdbi", "Deu_Hun!HUN.tdbi"})
            std::filesystem::remove(FDir.File(name));
    }
}

TEST_F(BaseTableTransactionTest, AtDirtyReadTheLastEndWriteLeavesAReadLock) {
    auto table = Dictionary();
    FServices.FIsolationLevel = TTdbIsolationLevel::tilDirtyRead;
    ASSERT_GT(AddEntry(*table, u"Maus", u"egér"), 0);
    EXPECT_EQ(table->CountWriteLocks(), 0);
    EXPECT_EQ(table->CountReadLocks(), 1);
    EXPECT_EQ(table->UndoModifications(), 0) << LastError();
    FServices.FIsolationLevel = TTdbIsolationLevel::tilNone;
    table->EndRead();
    EXPECT_EQ(table->RecordCount(), 4);
}

// A program killed inside a transaction after its changes reached the disk:
// the next program to open the table rolls them back.
TEST_F(BaseTableTransactionTest, AKilledTransactionIsRolledBackByTheNextOpener) {
    const auto before = Snapshot(*Dictionary());
    TChildProcess child([this](const TLink& Parent) {
        TOtherTable other(FDir.Path(), 31);
        if (!other.Open(false)) return 1;
        other.Services.FIsolationLevel = TTdbIsolationLevel::tilReadCommited;
        std::vector<uint8_t> record(static_cast<size_t>(other.Table->RecordSize()));
        other.Table->InitRecord(record.data(), false);
        other.Table->SetAsStringW(record.data(), 1, u"Katze", false);
        if (other.Table->AppendRecord(record.data(), {{3, "cica", {}}}) <= 0) return 2;
        if (other.Table->ReadRecord(1, record.data()) != 0) return 3;
        if (other.Table->DeleteRecord(record.data(), 1) != 0) return 4;
        if (other.Table->Flush(false) != 0) return 5;
        Parent.Send('f');
        Parent.Expect('x', 20000); // killed meanwhile
        return 0;
    });
    ASSERT_TRUE(child.Link().Expect('f', 20000));
    EXPECT_TRUE(Exists(u"Deu_Hun.tdbr"));
    child.Kill();
    ExpectRolledBackByTheNextOpener(before);
}

// A program killed at every call of a flush that writes the table, both indexes
// and the memo file: the next opener finds the table as before or as after it.
TEST_F(BaseTableTransactionTest, AProgramKilledInAFlushLeavesATableThatOpensWhole) {
    Dictionary().reset();
    const std::string dir = FDir.Path();
    const std::vector<std::string> names = {"Deu_Hun.tdbt", "Deu_Hun.tdbm", "Deu_Hun!DEU.tdbi",
                                            "Deu_Hun!HUN.tdbi"};
    std::map<std::string, std::string> start;
    for (const auto& name : names) start[name] = FDir.Read(name);
    // The child changes the table and flushes it, stopped at call Stop (0: not).
    const auto run = [&](int64_t Stop) {
        TChildProcess child([&](const TLink& Parent) {
            // An End that by chance flushed at once would write the changes
            // before the counted flush, which would then have next to nothing
            // to write (this is the child: the switch goes with it).
            tdb_early_release::SetEnabled(false);
            TOtherTable other(dir, 41);
            if (!other.Open(false)) return 1;
            std::vector<uint8_t> record(static_cast<size_t>(other.Table->RecordSize()));
            other.Table->InitRecord(record.data(), false);
            other.Table->SetAsStringW(record.data(), 1, u"Katze", false);
            other.Table->SetAsStringW(record.data(), 2, u"macska", false);
            if (other.Table->AppendRecord(record.data(), {{3, "cica", {}}}) <= 0) return 2;
            if (other.Table->ReadRecord(1, record.data()) != 0) return 3;
            if (other.Table->DeleteRecord(record.data(), 1) != 0) return 4;
            other.Fs.Reset();
            other.Fs.StopAt(Stop);
            other.Table->Flush(false);
            Parent.SendNumber(other.Fs.Calls());
            Parent.Expect('x', 20000); // killed meanwhile
            return 0;
        });
        int64_t calls = 0;
        EXPECT_TRUE(child.Link().ReceiveNumber(calls, 20000));
        child.Kill();
        return calls;
    };
    const int64_t calls = run(0);
    ASSERT_GT(calls, 5);
    std::unique_ptr<TTdbBaseTable> table;
    ASSERT_NO_FATAL_FAILURE(OpenAgain(table));
    const auto after = Snapshot(*table);
    table.reset();
    for (int64_t n = 1; n <= calls; ++n) {
        SCOPED_TRACE("stopped at call " + std::to_string(n));
        for (const auto& [name, bytes] : start) FDir.Write(name, bytes);
        run(n);
        ASSERT_NO_FATAL_FAILURE(OpenAgain(table));
        const auto now = Snapshot(*table);
        EXPECT_TRUE(now.size() == 4 + 4 || now == after) << testing::PrintToString(now);
        ExpectClean(*table);
        table.reset();
        // The journal may stay, finished: nothing in it is put back again.
        EXPECT_NE(TTdbJournal::Recover(FFs, u"Deu_Hun.tdbj"), TTdbJournal::TRecovery::Restored);
    }
}

TEST_F(BaseTableTransactionTest, AnEditLockOfAnotherProcessRefusesTheRecordUntilItEnds) {
    Dictionary().reset();
    TChildProcess child([this](const TLink& Parent) {
        TOtherTable other(FDir.Path(), 51);
        if (!other.Open(false)) return 1;
        other.Table->ActivateEditLocks(true);
        if (other.Table->CheckEdit(2, nullptr) != 0) return 2;
        Parent.Send('e');
        if (!Parent.Expect('n')) return 3;
        other.Table->EndEdit(2);
        Parent.Send('n');
        Parent.Expect('x', 20000);
        return 0;
    });
    std::unique_ptr<TTdbBaseTable> table;
    ASSERT_NO_FATAL_FAILURE(OpenAgain(table));
    table->ActivateEditLocks(true);
    ASSERT_TRUE(child.Link().Expect('e'));
    EXPECT_EQ(table->CheckEdit(2, nullptr), -105);
    EXPECT_EQ(table->CheckEdit(3, nullptr), 0);
    table->EndEdit(3);
    child.Link().Send('n');
    ASSERT_TRUE(child.Link().Expect('n'));
    EXPECT_EQ(table->CheckEdit(2, nullptr), 0);
    table->EndEdit(2);
}

// A lock-file read that fails while a lock is granted or given back leaves the
// table's idea of its lock as the lock file has it: the next change works.
TEST_F(BaseTableTransactionTest, AFailedLockFileReadLeavesTheTableUsable) {
    auto table = Reopen(Dictionary());
    int32_t expected = table->RecordCount();
    for (const TdwFaultOp op : {TdwFaultOp::Read}) {
        for (int64_t n = 1; n <= 12; ++n) {
            SCOPED_TRACE("read " + std::to_string(n));
            FFs.Reset();
            FFs.FailAt(op, n, platform::os::kErrorAccessDenied);
            try {
                if (AddEntry(*table, u"Maus", u"egér") > 0) ++expected;
                platform::os::Sleep(12);
                table->CheckUnlock(platform::os::GetTickCount());
                FFs.Reset();
                // A failed flush fails the next change once.
                if (AddEntry(*table, u"Katze", u"macska") < 0) {
                    ASSERT_GT(AddEntry(*table, u"Katze", u"macska"), 0) << LastError();
                }
                ++expected;
                platform::os::Sleep(12);
                table->CheckUnlock(platform::os::GetTickCount());
            } catch (const std::exception& error) {
                FAIL() << error.what();
            }
        }
    }
    FFs.Reset();
    table = Reopen(std::move(table));
    EXPECT_EQ(table->RecordCount(), expected);
    ExpectClean(*table);
}

// Stopped at any call of dropping an index, the program leaves a table that
// opens whole, with the index or without it, never with an index whose file is gone.
TEST_F(BaseTableTransactionTest, AProgramStoppedWhileDroppingAnIndexLeavesATableThatOpensWhole) {
    auto table = Dictionary();
    ASSERT_GE(table->CreateUserIndex(u"NEMET", u"DEU", false, 0, {}), 0) << LastError();
    table.reset();
    std::map<std::string, std::string> start;
    for (const char* name :
         {"Deu_Hun.tdbt", "Deu_Hun.tdbm", "Deu_Hun!DEU.tdbi", "Deu_Hun!HUN.tdbi", "Deu_Hun!NEMET.tdbi"})
        start[name] = FDir.Read(name);
    bool stopped = true;
    for (int64_t n = 1; stopped; ++n) {
        SCOPED_TRACE("stopped at call " + std::to_string(n));
        for (const auto& [name, bytes] : start) FDir.Write(name, bytes);
        std::filesystem::remove(FDir.File("Deu_Hun.tdbj"));
        FFs.Reset();
        ASSERT_NO_FATAL_FAILURE(OpenAgain(table));
        FFs.StopAt(n);
        table->DeleteIndex(static_cast<TTdbIndexNo>(table->GetIndexNo(u"NEMET")));
        stopped = FFs.Stopped();
        table.reset();
        FFs.Reset();
        ASSERT_NO_FATAL_FAILURE(OpenAgain(table));
        EXPECT_GE(table->IndexCount(), 2);
        ExpectClean(*table);
        table.reset();
    }
}

// A transaction killed after one flush and with more changes in the cache only:
// the redo log holds entries for changes the files never got (an insert, and a
// delete whose place the last record took). The next opener undoes exactly the
// flushed ones: no record duplicated, none deleted in error.
TEST_F(BaseTableTransactionTest, AKilledTransactionUndoesOnlyTheChangesTheFilesHold) {
    const auto before = Snapshot(*Dictionary());
    TChildProcess child([this](const TLink& Parent) {
        TOtherTable other(FDir.Path(), 32);
        if (!other.Open(false)) return 1;
        other.Services.FIsolationLevel = TTdbIsolationLevel::tilReadCommited;
        std::vector<uint8_t> record(static_cast<size_t>(other.Table->RecordSize()));
        other.Table->InitRecord(record.data(), false);
        other.Table->SetAsStringW(record.data(), 1, u"Katze", false);
        if (other.Table->AppendRecord(record.data(), {{3, "cica", {}}}) <= 0) return 2;
        if (other.Table->Flush(false) != 0) return 3;
        other.Table->InitRecord(record.data(), false);
        other.Table->SetAsStringW(record.data(), 1, u"Maus", false);
        if (other.Table->AppendRecord(record.data(), {}) <= 0) return 4;
        if (other.Table->ReadRecord(1, record.data()) != 0) return 5;
        if (other.Table->DeleteRecord(record.data(), 1) != 0) return 6;
        Parent.Send('c');
        Parent.Expect('x', 20000); // killed meanwhile
        return 0;
    });
    ASSERT_TRUE(child.Link().Expect('c', 20000));
    child.Kill();
    ExpectRolledBackByTheNextOpener(before);
}

// A rollback that fails halfway keeps the log (the files and its held end still
// agree) and is tried again before the table is used; it is never half done.
TEST_F(BaseTableTransactionTest, AFailedRollbackKeepsTheLogAndIsTriedAgain) {
    auto table = Dictionary();
    const auto before = Snapshot(*table);
    ASSERT_NO_FATAL_FAILURE(FailARollback(*table));
    EXPECT_TRUE(Exists(u"Deu_Hun.tdbr"));
    // The next Begin rolls back again, before anything is read.
    EXPECT_EQ(Snapshot(*table), before);
    EXPECT_FALSE(Exists(u"Deu_Hun.tdbr"));
    table->EndWrite();
    table = Reopen(std::move(table));
    EXPECT_EQ(Snapshot(*table), before);
    ExpectClean(*table);
}

// A rollback that fails keeps the write lock, so no other program writes over
// the changes it has still to undo; a table closed while it still fails leaves
// its session as a dead one's, and the next program to open the table rolls the
// changes back before anyone writes.
TEST_F(BaseTableTransactionTest, AFailedRollbackKeepsTheWriteLockUntilTheChangesAreUndone) {
    auto table = Dictionary();
    const auto before = Snapshot(*table);
    table->CheckUnlock(platform::os::GetTickCount() + 1000);
    std::unique_ptr<TTdbBaseTable> other;
    ASSERT_NO_FATAL_FAILURE(OpenAgain(other));
    other->CheckUnlock(platform::os::GetTickCount() + 1000);
    ASSERT_NO_FATAL_FAILURE(FailARollback(*table));
    table->EndWrite();
    table->CheckUnlock(platform::os::GetTickCount() + 1000);
    EXPECT_EQ(table->HeldLock(), tltWrite);
    EXPECT_LT(other->BeginWrite(false), 0);
    FFs.Reset();
    FFs.FailAt(TdwFaultOp::Sync, 1, platform::os::kErrorDiskFull);
    table.reset(); // the retry at closing fails too
    FFs.Reset();
    EXPECT_TRUE(Exists(u"Deu_Hun.tdbr"));
    EXPECT_LT(other->BeginWrite(false), 0);
    std::unique_ptr<TTdbBaseTable> next;
    ASSERT_NO_FATAL_FAILURE(OpenAgain(next));
    EXPECT_EQ(Snapshot(*next), before);
    EXPECT_FALSE(Exists(u"Deu_Hun.tdbr"));
    next.reset();
    EXPECT_EQ(Snapshot(*other), before);
    ExpectClean(*other);
}

// A table that holds no write lock has nothing to flush, and its view of the
// files' sizes may be old: closing it must not cut the files another program
// has grown meanwhile.
TEST_F(BaseTableTransactionTest, ClosingWithoutTheWriteLockLeavesFilesOthersGrewWhole) {
    auto table = Dictionary();
    table->CheckUnlock(platform::os::GetTickCount() + 1000);
    TChildProcess child([this](const TLink& Parent) {
        TOtherTable other(FDir.Path(), 33);
        if (!other.Open(false)) return 1;
        const std::string memo(20000, 'm');
        for (int i = 0; i < 20; ++i)
            if (AddEntry(*other.Table, (u"Wort" + Utf8ToUtf16(std::to_string(i))).c_str(), u"szó", memo) <= 0)
                return 2;
        if (other.Table->Flush(false) != 0) return 3;
        other.Table.reset();
        Parent.Send('g');
        return 0;
    });
    ASSERT_TRUE(child.Link().Expect('g', 20000));
    EXPECT_EQ(child.Wait(), 0);
    const auto memoSize = std::filesystem::file_size(FDir.File("Deu_Hun.tdbm"));
    table.reset(); // closes with its view from before the other's changes
    EXPECT_EQ(std::filesystem::file_size(FDir.File("Deu_Hun.tdbm")), memoSize);
    auto reopened = NewTable(u"Deu_Hun.tdbt");
    ASSERT_EQ(reopened->Open(false), 0) << LastError();
    ASSERT_EQ(reopened->Setup(false), 0) << LastError();
    EXPECT_EQ(reopened->RecordCount(), 24);
    ExpectClean(*reopened);
}

// A program that only reads cannot roll back a dead program's transaction: it
// refuses the table with a message saying why, until a writer has rolled it back.
TEST_F(BaseTableTransactionTest, AReaderRefusesAnUnfinishedTransactionUntilAWriterRollsItBack) {
    const auto before = Snapshot(*Dictionary());
    TChildProcess child([this](const TLink& Parent) {
        TOtherTable other(FDir.Path(), 33);
        if (!other.Open(false)) return 1;
        other.Services.FIsolationLevel = TTdbIsolationLevel::tilReadCommited;
        std::vector<uint8_t> record(static_cast<size_t>(other.Table->RecordSize()));
        if (other.Table->ReadRecord(2, record.data()) != 0) return 2;
        if (other.Table->DeleteRecord(record.data(), 2) != 0) return 3;
        if (other.Table->Flush(false) != 0) return 4;
        Parent.Send('f');
        Parent.Expect('x', 20000); // killed meanwhile
        return 0;
    });
    ASSERT_TRUE(child.Link().Expect('f', 20000));
    child.Kill();
    auto reader = NewTable(u"Deu_Hun.tdbt", 0);
    reader->SetReadOnly(true);
    const bool opened = reader->Open(false) == 0 && reader->Setup(false) == 0;
    EXPECT_FALSE(opened);
    EXPECT_EQ(FServices.LastErrorCode(), 135);
    EXPECT_NE(LastError().find("open it for writing once"), std::string::npos) << LastError();
    reader.reset();
    std::unique_ptr<TTdbBaseTable> writer;
    ASSERT_NO_FATAL_FAILURE(OpenAgain(writer));
    writer.reset();
    reader = NewTable(u"Deu_Hun.tdbt", 0);
    reader->SetReadOnly(true);
    ASSERT_EQ(reader->Open(false), 0) << LastError();
    ASSERT_EQ(reader->Setup(false), 0) << LastError();
    EXPECT_EQ(Snapshot(*reader), before);
}

// A writer that never pauses 10 ms (so the unlock thread never gives its lock
// back) lets a waiting reader in: it looks for waiters in the lock file.
TEST_F(BaseTableTransactionTest, AWriterThatNeverIdlesGivesWayToAWaitingReader) {
    Dictionary().reset();
    const std::string stop = FDir.File("stop");
    TChildProcess child([this, stop](const TLink& Parent) {
        TOtherTable other(FDir.Path(), 34);
        if (!other.Open(false)) return 1;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        bool told = false;
        std::vector<uint8_t> record(static_cast<size_t>(other.Table->RecordSize()));
        while (!std::filesystem::exists(stop) && std::chrono::steady_clock::now() < end) {
            other.Table->InitRecord(record.data(), false);
            other.Table->SetAsStringW(record.data(), 1, u"Wort", false);
            const int32_t recNo = other.Table->AppendRecord(record.data(), {});
            if (recNo <= 0) return 2;
            if (other.Table->DeleteRecord(record.data(), recNo) != 0) return 3;
            if (!told) Parent.Send('w');
            told = true;
        }
        return std::filesystem::exists(stop) ? 0 : 4;
    });
    ASSERT_TRUE(child.Link().Expect('w', 20000));
    auto table = NewTable(u"Deu_Hun.tdbt");
    FServices.FStation = 4713;
    const int16_t opened = table->Open(false);
    EXPECT_EQ(opened, 0) << LastError();
    if (opened == 0) {
        EXPECT_EQ(table->Setup(false), 0) << LastError();
        // Between two of the writer's operations: its entry is there or gone.
        EXPECT_GE(table->RecordCount(), 4);
        EXPECT_LE(table->RecordCount(), 5);
    }
    table.reset(); // gives the read lock back (no unlock thread here)
    FDir.Write("stop", "");
    EXPECT_EQ(child.Wait(), 0);
}
