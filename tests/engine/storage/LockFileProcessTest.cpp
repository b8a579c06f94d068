// The lock file between real processes. A child logs in after fork with handles
// of its own; the handles it inherits from the parent belong to the parent's
// sessions and are never used by it.
#include "engine/storage/TdbLocks.h"
#include "platform/os/Random.h"
#include "tests/engine/storage/LockFileChild.h"
#include "tests/platform/os/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

using enum TTdbTableLockType;

class LockFileProcessTest : public ::testing::Test {
protected:
    std::unique_ptr<TTdbLockFile> LogIn(int64_t id) {
        auto session = std::make_unique<TTdbLockFile>(FFs);
        session->SetSessionId(id);
        session->SetSessionName(u"PC" + Utf8ToUtf16(std::to_string(id)));
        session->LogIn(u"Orders", 6, false);
        return session;
    }

    // A child that logs in, takes Lock at once, reports '1' or '0', and gives
    // the lock back and logs out when told 'q'.
    std::unique_ptr<TChildProcess> Holder(int64_t id, TTdbTableLockType lock) {
        return std::make_unique<TChildProcess>([this, id, lock](const TLink& parent) {
            auto session = LogIn(id);
            const bool granted = session->LockTable(tltNone, lock, true);
            parent.Send(granted ? '1' : '0');
            if (!parent.Expect('q')) return 1;
            if (granted) session->UnlockTable(lock, tltNone);
            session->LogOut();
            return 0;
        });
    }

    TTdbTableUsage Usage(TTdbLockFile& session) {
        TTdbTableUsage usage;
        session.GetLockInfo(usage);
        return usage;
    }

    TempDir FDir;
    TdwOSFileSystem FFs{Utf8ToUtf16(FDir.Path())};
};

} // namespace

TEST_F(LockFileProcessTest, ReadLocksCoexistWithOneUpgradeLock) {
    auto readerA = Holder(11, tltRead);
    ASSERT_TRUE(readerA->Link().Expect('1'));
    auto readerB = Holder(12, tltRead);
    ASSERT_TRUE(readerB->Link().Expect('1'));
    auto upgrader = Holder(13, tltUpgrade);
    ASSERT_TRUE(upgrader->Link().Expect('1'));
    auto secondUpgrader = Holder(14, tltUpgrade);
    EXPECT_TRUE(secondUpgrader->Link().Expect('0'));

    auto own = LogIn(1);
    EXPECT_FALSE(own->LockTable(tltNone, tltWrite, true));
    EXPECT_TRUE(own->LockTable(tltNone, tltRead, true));
    const TTdbTableUsage usage = Usage(*own);
    EXPECT_EQ(usage.ReadCount, 3);
    EXPECT_EQ(usage.UpgradeCount, 1);
    EXPECT_EQ(usage.UserCount, 5);
    own->UnlockTable(tltRead, tltNone);

    for (auto* child : {readerA.get(), readerB.get(), upgrader.get(), secondUpgrader.get()}) {
        child->Link().Send('q');
        EXPECT_EQ(child->Wait(), 0);
    }
    EXPECT_EQ(Usage(*own).UpgradeCount, 0);
    EXPECT_EQ(own->TableChangeCount(), 1); // the upgrade lock was given back
}

TEST_F(LockFileProcessTest, WriteLockWaitsForReadersAndKeepsNewReadersOut) {
    auto reader = Holder(11, tltRead);
    ASSERT_TRUE(reader->Link().Expect('1'));
    TChildProcess writer([this](const TLink& parent) {
        auto session = LogIn(12);
        parent.Send('w');
        const bool granted = session->LockTable(tltNone, tltWrite, false);
        parent.Send(granted ? '1' : '0');
        if (!parent.Expect('q')) return 1;
        session->UnlockTable(tltWrite, tltNone);
        return 0;
    });
    ASSERT_TRUE(writer.Link().Expect('w'));

    auto own = LogIn(1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Usage(*own).WaitWriteCount == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const TTdbTableUsage waiting = Usage(*own);
    EXPECT_EQ(waiting.WaitWriteCount, 1);
    EXPECT_EQ(waiting.WaitCount, 1);
    EXPECT_EQ(waiting.ReadCount, 1);
    EXPECT_FALSE(own->LockTable(tltNone, tltRead, true)); // a writer waits
    EXPECT_FALSE(writer.Link().HasData());                 // and still waits

    reader->Link().Send('q');
    EXPECT_EQ(reader->Wait(), 0);
    ASSERT_TRUE(writer.Link().Expect('1'));
    const TTdbTableUsage writing = Usage(*own);
    EXPECT_EQ(writing.WriteCount, 1);
    EXPECT_EQ(writing.ReadCount, 0);
    EXPECT_EQ(writing.WaitCount, 0);
    EXPECT_EQ(writing.WaitWriteCount, 0);
    writer.Link().Send('q');
    EXPECT_EQ(writer.Wait(), 0);
    EXPECT_TRUE(own->LockTable(tltNone, tltRead, true));
}

TEST_F(LockFileProcessTest, KilledWriterIsFoundDeadByTheNextScan) {
    int hijacks = 0;
    auto own = LogIn(1);
    own->SetOnHijack([&] { ++hijacks; });
    TChildProcess victim([this](const TLink& parent) {
        auto session = LogIn(2);
        const bool locked = session->LockTable(tltNone, tltWrite, true) && session->LockRecord(7);
        parent.Send(locked ? '1' : '0');
        for (;;) ::pause();
        return 0;
    });
    ASSERT_TRUE(victim.Link().Expect('1'));
    EXPECT_FALSE(own->LockRecord(7)); // the writer is alive: its scan clears nothing
    EXPECT_EQ(hijacks, 0);

    victim.Kill();
    EXPECT_TRUE(own->LockRecord(7)); // refused, scanned, dead session cleared, granted
    EXPECT_EQ(hijacks, 1);
    const TTdbTableUsage usage = Usage(*own);
    EXPECT_EQ(usage.WriteCount, 0);
    EXPECT_EQ(usage.UserCount, 1);
    ASSERT_EQ(usage.UserInfo.size(), 2u);
    EXPECT_FALSE(usage.UserInfo[1].InUse);
    EXPECT_EQ(usage.UserInfo[1].EditRecNo, 0);
    EXPECT_TRUE(own->LockTable(tltNone, tltWrite, true));
}

TEST_F(LockFileProcessTest, TheLastLogoutDeletesLockAndMoveFiles) {
    // The child comes first, so it holds no handle of the parent's files.
    TChildProcess other([this](const TLink& parent) {
        auto session = LogIn(2);
        parent.Send('i');
        if (!parent.Expect('q')) return 1;
        session->LogOut();
        return 0;
    });
    ASSERT_TRUE(other.Link().Expect('i'));
    auto own = LogIn(1);
    other.Link().Send('q');
    ASSERT_EQ(other.Wait(), 0);
    EXPECT_TRUE(std::filesystem::exists(FDir.File("Orders.tdbl")));
    EXPECT_TRUE(std::filesystem::exists(FDir.File("Orders.tdbv")));
    EXPECT_EQ(Usage(*own).UserCount, 1);
    own->LogOut();
    EXPECT_FALSE(std::filesystem::exists(FDir.File("Orders.tdbl")));
    EXPECT_FALSE(std::filesystem::exists(FDir.File("Orders.tdbv")));
}

TEST_F(LockFileProcessTest, HammeringOneTableNeverBreaksTheCounters) {
    auto own = LogIn(1);
    FDir.Write("counter", "0");
    // Each child takes random locks for about two seconds. While it holds the
    // upgrade or write lock, which exclude each other, it adds one to a plain
    // counter file: a lost addition would show a broken exclusion. It reports
    // how often it gave back an upgrade or write lock and how often it added.
    const auto hammer = [this](int64_t id) {
        return [this, id](const TLink& parent) {
            auto session = LogIn(id);
            int64_t changes = 0;
            int64_t additions = 0;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (std::chrono::steady_clock::now() < end) {
                const uint32_t kind = platform::os::Random(4);
                const TTdbTableLockType first =
                    kind == 0 ? tltRead : kind == 3 ? tltWrite : tltUpgrade;
                if (!session->LockTable(tltNone, first, false)) return 2;
                TTdbTableLockType held = first;
                if (kind == 2) {
                    if (!session->LockTable(tltUpgrade, tltWrite, false)) return 3;
                    held = tltWrite;
                    ++changes; // giving up the upgrade lock counts
                }
                if (held != tltRead) {
                    std::fstream counter(FDir.File("counter"));
                    long long value = 0;
                    counter >> value;
                    counter.clear(); // the end of the number is the end of the file
                    counter.seekp(0);
                    counter << value + 1;
                    ++additions;
                    ++changes;
                }
                session->UnlockTable(held, tltNone);
            }
            parent.SendNumber(changes);
            parent.SendNumber(additions);
            session->LogOut();
            return 0;
        };
    };
    TChildProcess first(hammer(2));
    TChildProcess second(hammer(3));
    int64_t changes[2] = {-1, -1};
    int64_t additions[2] = {-1, -1};
    ASSERT_TRUE(first.Link().ReceiveNumber(changes[0], 30000));
    ASSERT_TRUE(first.Link().ReceiveNumber(additions[0]));
    ASSERT_TRUE(second.Link().ReceiveNumber(changes[1], 30000));
    ASSERT_TRUE(second.Link().ReceiveNumber(additions[1]));
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(second.Wait(), 0);

    const TTdbTableUsage usage = Usage(*own);
    EXPECT_EQ(usage.UserCount, 1);
    EXPECT_EQ(usage.ReadCount, 0);
    EXPECT_EQ(usage.UpgradeCount, 0);
    EXPECT_EQ(usage.WriteCount, 0);
    EXPECT_EQ(usage.WaitCount, 0);
    EXPECT_EQ(usage.WaitWriteCount, 0);
    EXPECT_LE(usage.ItemCount, 3);
    EXPECT_GT(additions[0], 0);
    EXPECT_GT(additions[1], 0);
    EXPECT_EQ(own->TableChangeCount(), changes[0] + changes[1]);
    std::ifstream counter(FDir.File("counter"));
    long long value = 0;
    counter >> value;
    EXPECT_EQ(value, additions[0] + additions[1]);
}
