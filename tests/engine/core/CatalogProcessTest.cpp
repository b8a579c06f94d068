// The catalog with other programs: real processes share Deu_Hun, see each
// other's changes, find a table held exclusively, and see the lock-file locks
// a session holds. The child is forked before this process opens any table,
// so that it inherits no open file.
#include "tests/engine/core/SessionFixture.h"
#include "tests/engine/storage/LockFileChild.h"

#include "engine/storage/TdbLocks.h"

#include <chrono>
#include <thread>

namespace {

// The read locks held in Deu_Hun's lock file; -1 when nobody has it open.
int32_t ReadLocksHeld(const std::u16string& Dir) {
    TdwOSFileSystem fs(Dir);
    TTdbLockFile lockFile(fs);
    if (!lockFile.OpenToInspect(Dir + u"/Deu_Hun", 6, false)) return -1;
    TTdbTableUsage usage;
    lockFile.GetLockInfo(usage);
    return usage.ReadCount;
}

// The child's side: a session on Dir with Deu_Hun open; 0 when it worked.
struct TChildSession {
    explicit TChildSession(const std::u16string& Dir, bool Exclusive = false) {
        Handle = CreateSession(Dir);
        if (Handle <= 0) return;
        Session = LocalSession(Handle);
        Session->Catalog()->FExclusive = Exclusive;
        if (Session->OpenDb() < 0) return;
        const TTdbRltnIdx index = Session->Catalog()->TryOpenTable(u"Deu_Hun", {}, kTdbRightsAll, false, false);
        if (index > 0) Table = Session->Catalog()->GetBaseTable(index);
    }
    ~TChildSession() {
        if (Handle > 0) TSessionList::Instance().DeleteSession(Handle);
    }
    int16_t Handle = 0;
    TTdbLocalSession* Session = nullptr;
    TTdbBaseTable* Table = nullptr;
};

} // namespace

class CatalogProcessTest : public SessionTest {
protected:
    // Makes Deu_Hun and the second table, then closes every file again.
    void SetUp() override {
        TTdbLocalSession& session = OpenSession();
        MakeDictionary(session);
        MakeDictionary(session, u"Second");
        DeleteSession(session);
    }
};

TEST_F(CatalogProcessTest, TwoProcessesSeeEachOthersChangesAfterTheirNextLock) {
    const std::u16string dir = Dir();
    TChildProcess child([dir](const TLink& parent) {
        TChildSession mine(dir);
        if (!mine.Table) return 1;
        parent.Send('o');
        if (!parent.Expect('g')) return 2;
        parent.SendNumber(CountAfterLock(*mine.Table));
        if (AddEntry(*mine.Table, u"Baum", u"fa") != 2) return 3;
        parent.Send('a');
        return parent.Expect('q') ? 0 : 4;
    });
    ASSERT_TRUE(child.Link().Expect('o'));
    TTdbLocalSession& session = OpenSession();
    TTdbBaseTable& table = *session.Catalog()->GetBaseTable(Open(session));
    EXPECT_EQ(table.NetUsers(), 2);
    EXPECT_EQ(AddEntry(table, u"Haus", u"ház"), 1) << Error(session);
    child.Link().Send('g');
    int64_t seen = 0;
    ASSERT_TRUE(child.Link().ReceiveNumber(seen));
    EXPECT_EQ(seen, 1);
    ASSERT_TRUE(child.Link().Expect('a'));
    EXPECT_EQ(Entries(table), (std::vector<std::string>{"Haus/ház", "Baum/fa"}));
    child.Link().Send('q');
    EXPECT_EQ(child.Wait(), 0);
}

TEST_F(CatalogProcessTest, ATableHeldExclusivelyByAnotherProgramIsRefused) {
    const std::u16string dir = Dir();
    TChildProcess child([dir](const TLink& parent) {
        TChildSession mine(dir, true);
        if (!mine.Table) return 1;
        parent.Send('o');
        return parent.Expect('q') ? 0 : 2;
    });
    ASSERT_TRUE(child.Link().Expect('o'));
    TTdbLocalSession& session = OpenSession();
    EXPECT_EQ(session.Catalog()->TryOpenTable(u"Deu_Hun", {}, kTdbRightsAll, false, false), -103);
    EXPECT_EQ(Error(session), "Table \"Deu_Hun\" is still in use by this or another application");
    EXPECT_EQ(session.Catalog()->GetFreeRltnIdx(), 1);
    child.Link().Send('q');
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_GT(Open(session), 0) << Error(session);
}

TEST_F(CatalogProcessTest, ALockIsGivenBackShortlyAfterTheLastUse) {
    const std::u16string dir = Dir();
    TChildProcess child([dir](const TLink& parent) {
        TChildSession mine(dir);
        if (!mine.Table || mine.Table->BeginRead(true) < 0) return 1;
        parent.Send('r'); // holding a read lock
        if (!parent.Expect('e')) return 2;
        mine.Table->EndRead();
        parent.Send('i'); // idle, the table still open
        return parent.Expect('q') ? 0 : 3;
    });
    ASSERT_TRUE(child.Link().Expect('r'));
    EXPECT_EQ(ReadLocksHeld(dir), 1);
    child.Link().Send('e');
    ASSERT_TRUE(child.Link().Expect('i'));
    int32_t held = 1;
    for (int i = 0; i < 200 && held != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        held = ReadLocksHeld(dir);
    }
    EXPECT_EQ(held, 0);
    child.Link().Send('q');
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(ReadLocksHeld(dir), -1);
}

TEST_F(CatalogProcessTest, ALockStaysWhileARunOfOperationsGoesOn) {
    const std::u16string dir = Dir();
    TChildProcess child([dir](const TLink& parent) {
        TChildSession mine(dir);
        if (!mine.Table) return 1;
        parent.Send('s');
        // One operation a millisecond: a run, not a flood (one end of a lock in
        // 3000 gives the lock back at once).
        while (!parent.HasData()) {
            if (CountAfterLock(*mine.Table) < 0) return 2;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!parent.Expect('e')) return 4;
        parent.Send('i');
        return parent.Expect('q') ? 0 : 3;
    });
    ASSERT_TRUE(child.Link().Expect('s'));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Given back after each use, the lock would be seen almost never; a busy
    // machine may stall the child past the release now and then.
    int held = 0;
    for (int i = 0; i < 20; ++i) {
        held += ReadLocksHeld(dir) == 1 ? 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(7));
    }
    EXPECT_GE(held, 15);
    child.Link().Send('e');
    ASSERT_TRUE(child.Link().Expect('i'));
    child.Link().Send('q');
    EXPECT_EQ(child.Wait(), 0);
}

TEST_F(CatalogProcessTest, ATransactionOfAKilledProgramLeavesNeitherTableChanged) {
    const std::u16string dir = Dir();
    TChildProcess child([dir](const TLink& parent) {
        TChildSession mine(dir);
        if (!mine.Table) return 1;
        TTdbCatalog& catalog = *mine.Session->Catalog();
        TTdbBaseTable& second = *catalog.GetBaseTable(catalog.TryOpenTable(u"Second", {}, kTdbRightsAll, false, false));
        if (catalog.BeginTransaction() < 0) return 2;
        if (AddEntry(*mine.Table, u"Haus", u"ház") != 1 || AddEntry(second, u"Baum", u"fa") != 1) return 3;
        parent.Send('w');
        parent.Expect('q', 60000);
        return 0;
    });
    ASSERT_TRUE(child.Link().Expect('w'));
    child.Kill();
    TTdbLocalSession& session = OpenSession();
    EXPECT_EQ(Entries(*session.Catalog()->GetBaseTable(Open(session))), std::vector<std::string>{});
    EXPECT_EQ(Entries(*session.Catalog()->GetBaseTable(Open(session, u"Second"))), std::vector<std::string>{});
}
