/*
 * Runs lexorda-admin locks against lock files that real sessions made through TTdbLockFile, in the
 * test process and in a child process. The tests cover a table with no lock file, the counts and
 * slot lines with a free slot and a dead session, a lock file of foreign content, and a table in
 * exclusive use, each judged by the text and exit code the command gives.
 */
#include <gtest/gtest.h>

#include "AdminProcess.h"
#include "engine/storage/TdbLocks.h"
#include "tests/engine/storage/LockFileChild.h"
#include "tests/platform/os/TempDir.h"

namespace {

using enum TTdbTableLockType;

// Logs a session into the lock file of table Orders with the given station id and name, which the
// report shows on that session's slot line.
std::unique_ptr<TTdbLockFile> LogIn(TdwFileSystem& fs, int64_t id, const std::u16string& name) {
    auto session = std::make_unique<TTdbLockFile>(fs);
    session->SetSessionId(id);
    session->SetSessionName(name);
    session->LogIn(u"Orders", 6, false);
    return session;
}

} // namespace

TEST(LocksCommand, TableThatNobodyHasOpen) {
    TempDir dir;
    const TAdminResult result = RunAdmin({"locks", dir.File("Orders")});
    EXPECT_EQ(result.ExitCode, 0);
    // With no lock file the command names the one it looked for: Orders with no extension or with
    // .tdbt gives Orders.tdbl, and Orders.dat gives Orders.net.
    EXPECT_EQ(result.Out, "nobody has the table open (no lock file " + dir.File("Orders.tdbl") + ")\n");
    EXPECT_EQ(RunAdmin({"locks", dir.File("Orders.dat")}).Out,
              "nobody has the table open (no lock file " + dir.File("Orders.net") + ")\n");
}

TEST(LocksCommand, ShowsCountsAndEverySlotWithDeadSessions) {
    TempDir dir;
    TdwOSFileSystem fs(Utf8ToUtf16(dir.Path()));
    auto anna = LogIn(fs, 7, u"ANNA");
    auto bela = LogIn(fs, 8, u"Béla");
    ASSERT_TRUE(anna->LockTable(tltNone, tltWrite, true));
    ASSERT_TRUE(anna->LockRecord(12));
    // The record mark survives unlocking and relocking the table: the report still shows record 12
    // under a write lock.
    anna->UnlockTable(tltWrite, tltNone);
    ASSERT_TRUE(anna->LockTable(tltNone, tltWrite, true));
    // The child logs in as GONE, signals 'i' and waits until killed, so its slot stays taken after
    // its process is gone and the report marks it dead.
    TChildProcess crashed([&](const TLink& parent) {
        auto session = LogIn(fs, 9, u"GONE");
        parent.Send('i');
        for (;;) ::pause();
        return 0;
    });
    ASSERT_TRUE(crashed.Link().Expect('i'));
    // Béla leaves slot 2 while slot 3 is taken, so the report shows a free slot between two used
    // ones and counts two sessions.
    bela->LogOut(); // while the third session still lives
    crashed.Kill();

    const TAdminResult result = RunAdmin({"locks", dir.File("Orders.tdbt")});
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(result.Out, "lock file: " + dir.File("Orders.tdbl") +
                              "\nsessions: 2\nread locks: 0\nupgrade locks: 0\nwrite locks: 1\n"
                              "waiting: 0\nwaiting for write: 0\nchange count: 1\n"
                              "slot 1: station 7 \"ANNA\", write lock, editing record 12\n"
                              "slot 2: free\n"
                              "slot 3: station 9 \"GONE\", no lock, no record, dead session\n");
}

TEST(LocksCommand, ForeignLockFileIsAnError) {
    TempDir dir;
    dir.Write("Orders.tdbl", std::string(30, 'x'));
    const TAdminResult result = RunAdmin({"locks", dir.File("Orders")});
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_NE(result.Err.find("Orders.tdbl\" is either invalid"), std::string::npos) << result.Err;
    // Without a table path the command is a usage error.
    EXPECT_EQ(RunAdmin({"locks"}).ExitCode, 2);
}

TEST(LocksCommand, GivesUpOnATableInExclusiveUse) {
    TempDir dir;
    TdwOSFileSystem fs(Utf8ToUtf16(dir.Path()));
    auto owner = LogIn(fs, 7, u"ANNA");
    // While ANNA holds the table exclusively, locks refuses with exit code 1; after
    // UnlockExclusive it succeeds.
    ASSERT_TRUE(owner->LockExclusive());
    const TAdminResult result = RunAdmin({"locks", dir.File("Orders")});
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Err, "Table is locked by another session\n");
    owner->UnlockExclusive();
    EXPECT_EQ(RunAdmin({"locks", dir.File("Orders")}).ExitCode, 0);
}
