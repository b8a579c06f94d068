#include "engine/core/TdbError.h"
#include "engine/storage/TdbJournal.h"
#include "engine/storage/TdbPageMan.h"
#include "engine/storage/TdbRedoLog.h"
#include "engine/storage/dwFaultFileSystem.h"
#include "platform/os/Errors.h"
#include "tests/platform/os/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <vector>

namespace os = platform::os;

namespace {

// A table file, an index file with pages of two tiles and a memo file with
// small blocks: one flush changes pages in all three, grows the first and
// shortens the last.
struct TFile {
    const char16_t* Name;
    int32_t PageSize;
    int32_t Pages;
};
constexpr TFile kFiles[] = {{u"T.tdbt", 4096, 6}, {u"T!DEU.tdbi", 16384, 2}, {u"T.tdbm", 512, 40}};

using TContents = std::map<std::string, std::string>;

class JournalTest : public ::testing::Test {
protected:
    JournalTest() {
        TTdbPageManager manager;
        manager.RegisterClient(1, 1024);
        for (const TFile& file : kFiles) {
            TTdbClientStorage storage(manager, FRealFs, 1);
            storage.SetName(file.Name);
            storage.SetPageSize(file.PageSize);
            storage.NewStorage();
            for (int32_t page = 0; page < file.Pages; ++page) Fill(storage, page, 'a' + page % 26);
            storage.Flush();
        }
        FBefore = Contents();
    }

    static void Fill(TTdbClientStorage& storage, int32_t page, char value) {
        const auto site = storage.NewPage(page);
        for (int32_t i = 0; i < storage.PageSize(); i += 4) site->WriteInt8(i, value);
    }

    // Opens the files through FileSystem and changes them in the cache.
    static std::vector<std::unique_ptr<TTdbClientStorage>> Change(TTdbPageManager& manager,
                                                                  TdwFileSystem& fileSystem) {
        std::vector<std::unique_ptr<TTdbClientStorage>> storages;
        for (const TFile& file : kFiles) {
            storages.push_back(std::make_unique<TTdbClientStorage>(manager, fileSystem, 1));
            storages.back()->SetName(file.Name);
            storages.back()->SetPageSize(file.PageSize);
            storages.back()->Open(false, false);
        }
        Fill(*storages[0], 1, 'X');
        Fill(*storages[0], 4, 'Y');
        Fill(*storages[0], 7, 'Z'); // the file grows by two pages
        Fill(*storages[1], 1, 'I');
        storages[2]->SetPageCount(9); // the file loses its last tile
        Fill(*storages[2], 3, 'M');
        return storages;
    }

    TContents Contents() const {
        TContents contents;
        for (const TFile& file : kFiles)
            contents[Utf16ToUtf8(file.Name)] = FDir.Read(Utf16ToUtf8(file.Name));
        return contents;
    }

    void PutBack(const TContents& contents) const {
        for (const auto& [name, bytes] : contents) FDir.Write(name, bytes);
        std::filesystem::remove(FDir.File("T.tdbj"));
    }

    static std::vector<TTdbClientStorage*>
    Pointers(const std::vector<std::unique_ptr<TTdbClientStorage>>& storages) {
        std::vector<TTdbClientStorage*> out;
        for (const auto& storage : storages) out.push_back(storage.get());
        return out;
    }

    // Changes the files and flushes them through a fault file system set up by
    // Faults; the program then ends without another call. True when the flush
    // reported success.
    template <class F>
    bool FlushWith(F&& Faults) {
        TTdbPageManager manager;
        manager.RegisterClient(1, 1024);
        TdwFaultFileSystem fs(Utf8ToUtf16(FDir.Path()));
        auto storages = Change(manager, fs);
        fs.Reset(); // calls are counted from the flush on
        Faults(fs);
        TTdbJournal journal(fs, u"T.tdbj");
        try {
            journal.Flush(Pointers(storages));
            FFlushCalls = fs.Calls();
            FFlushWrites = fs.Calls(TdwFaultOp::Write);
            return true;
        } catch (const ETdbEngine& error) {
            EXPECT_EQ(error.Code(), 3);
        } catch (const ETdbPageManager&) {
        }
        return false;
    }

    // What the next program finds after recovery: before or after, as a whole.
    std::string Outcome(const TContents& after) {
        TTdbJournal::Recover(FRealFs, u"T.tdbj");
        const TContents now = Contents();
        // A finished journal may stay, but nothing in it is put back again:
        // later pages are never overwritten with its older bytes.
        EXPECT_NE(TTdbJournal::Recover(FRealFs, u"T.tdbj"), TTdbJournal::TRecovery::Restored);
        EXPECT_EQ(Contents(), now);
        return now == FBefore ? "before" : now == after ? "after" : "mixed";
    }

    TContents After() {
        EXPECT_TRUE(FlushWith([](TdwFaultFileSystem&) {}));
        const TContents after = Contents();
        EXPECT_NE(after, FBefore);
        PutBack(FBefore);
        return after;
    }

    TempDir FDir;
    TdwOSFileSystem FRealFs{Utf8ToUtf16(FDir.Path())};
    TContents FBefore;
    int64_t FFlushCalls = 0;
    int64_t FFlushWrites = 0;
};

} // namespace

TEST_F(JournalTest, AFlushEndsWithEveryFileChangedAndTheJournalWiped) {
    const TContents after = After();
    EXPECT_EQ(after.at("T.tdbt").size(), 8u * 4096);
    EXPECT_EQ(after.at("T.tdbt").substr(4096, 4), std::string("X\0\0\0", 4));
    EXPECT_EQ(after.at("T.tdbm").size(), 8192u);
    EXPECT_EQ(after.at("T.tdbm")[3 * 512], 'M');
    EXPECT_EQ(after.at("T!DEU.tdbi")[16384], 'I');
    // The wiped journal stays for the next flush; it is nothing to put back.
    EXPECT_TRUE(FlushWith([](TdwFaultFileSystem&) {}));
    EXPECT_TRUE(std::filesystem::exists(FDir.File("T.tdbj")));
    EXPECT_EQ(TTdbJournal::Recover(FRealFs, u"T.tdbj"), TTdbJournal::TRecovery::Discarded);
    EXPECT_EQ(Contents(), after);
    // Nothing changed: nothing to do, not even a journal.
    TTdbPageManager manager;
    manager.RegisterClient(1, 1024);
    TdwFaultFileSystem fs(Utf8ToUtf16(FDir.Path()));
    TTdbClientStorage storage(manager, fs, 1);
    storage.SetName(u"T.tdbt");
    storage.Open(false, false);
    fs.Reset();
    TTdbClientStorage* one[] = {&storage};
    TTdbJournal(fs, u"T.tdbj").Flush(one);
    EXPECT_EQ(fs.Calls(TdwFaultOp::Write), 0);
    EXPECT_EQ(fs.Calls(TdwFaultOp::Sync), 0);
}

// The program is killed at every call of the flush in turn, or in the middle of
// every write it makes; the next program finds every file as before or every
// file as after.
TEST_F(JournalTest, AProgramKilledAnywhereInAFlushLeavesAllFilesBeforeOrAllAfter) {
    const TContents after = After();
    const int64_t calls = FFlushCalls;
    const int64_t writes = FFlushWrites;
    ASSERT_GT(calls, 10);
    std::map<std::string, int> outcomes;
    for (int64_t n = 1; n <= calls; ++n) {
        SCOPED_TRACE("stopped at call " + std::to_string(n));
        EXPECT_FALSE(FlushWith([n](TdwFaultFileSystem& fs) { fs.StopAt(n); }));
        const std::string outcome = Outcome(after);
        EXPECT_NE(outcome, "mixed");
        ++outcomes[outcome];
        PutBack(FBefore);
    }
    for (int64_t n = 1; n <= writes; ++n) {
        for (const int32_t bytes : {1, 4097}) {
            SCOPED_TRACE("write " + std::to_string(n) + " torn after " + std::to_string(bytes));
            // A write no longer than the cut is whole, and may have been the last.
            const bool done = FlushWith([&](TdwFaultFileSystem& fs) { fs.TearWriteAt(n, bytes); });
            const std::string outcome = Outcome(after);
            if (done) {
                EXPECT_EQ(outcome, "after");
            }
            EXPECT_NE(outcome, "mixed");
            ++outcomes[outcome];
            PutBack(FBefore);
        }
    }
    // Killed before the journal was wiped, the flush is undone; after, it stays.
    EXPECT_GT(outcomes["before"], 0);
    EXPECT_GT(outcomes["after"], 0);
}

// Every call of the flush fails in turn while the program goes on: the failure
// is reported, the files are as before or after, and flushing again writes them.
TEST_F(JournalTest, AFailedCallIsReportedAndTheNextFlushWritesEverything) {
    const TContents after = After();
    for (const TdwFaultOp op :
         {TdwFaultOp::Read, TdwFaultOp::Write, TdwFaultOp::Sync, TdwFaultOp::Truncate,
          TdwFaultOp::Create, TdwFaultOp::Open, TdwFaultOp::Delete}) {
        for (int64_t n = 1;; ++n) {
            SCOPED_TRACE("call " + std::to_string(n) + " of kind " +
                         std::to_string(static_cast<int>(op)));
            TTdbPageManager manager;
            manager.RegisterClient(1, 1024);
            TdwFaultFileSystem fs(Utf8ToUtf16(FDir.Path()));
            auto storages = Change(manager, fs);
            fs.Reset();
            fs.FailAt(op, n, os::kErrorDiskFull);
            TTdbJournal journal(fs, u"T.tdbj");
            bool failed = false;
            try {
                journal.Flush(Pointers(storages));
            } catch (const Exception&) {
                failed = true;
                const TContents now = Contents();
                EXPECT_TRUE(now == FBefore || now == after);
            }
            const bool reached = fs.Calls(op) >= n;
            // A failed read, write, sync or cut is always reported; another
            // failure may be got round (a journal that cannot be opened is made).
            if (op == TdwFaultOp::Read || op == TdwFaultOp::Write || op == TdwFaultOp::Sync ||
                op == TdwFaultOp::Truncate) {
                EXPECT_EQ(failed, reached);
            }
            if (!failed) {
                EXPECT_EQ(Outcome(after), "after");
            }
            fs.Reset();
            journal.Flush(Pointers(storages));
            storages.clear();
            EXPECT_EQ(Outcome(after), "after");
            PutBack(FBefore);
            if (!reached) break;
        }
    }
}

TEST_F(JournalTest, TheRedoLogIsDurableBeforeAnyPageIsWritten) {
    TTdbPageManager manager;
    manager.RegisterClient(1, 1024);
    TdwFaultFileSystem fs(Utf8ToUtf16(FDir.Path()));
    auto storages = Change(manager, fs);
    TTdbRedoLog log(fs, u"T.tdbt", 6, false, 8);
    ASSERT_EQ(log.NewFile(), 0);
    log.LogInsert(1);
    fs.Reset();
    fs.FailAt(TdwFaultOp::Sync, 1, os::kErrorDiskFull);
    TTdbJournal journal(fs, u"T.tdbj");
    EXPECT_THROW(journal.Flush(Pointers(storages), &log), ETdbEngine);
    EXPECT_EQ(fs.Calls(TdwFaultOp::Write), 0);
    EXPECT_EQ(Contents(), FBefore);
    journal.Flush(Pointers(storages), &log);
    EXPECT_FALSE(log.HasUnsyncedEntries());
    log.Erase();
}

TEST_F(JournalTest, RecoveryLeavesAJournalItsLivingWriterHoldsAndDiscardsATornOne) {
    EXPECT_EQ(TTdbJournal::Recover(FRealFs, u"T.tdbj"), TTdbJournal::TRecovery::None);
    FDir.Write("T.tdbj", "JRNL\x01");
    const int32_t held = FRealFs.OpenFile(u"T.tdbj", 0x12);
    ASSERT_GE(held, 0);
    EXPECT_EQ(TTdbJournal::Recover(FRealFs, u"T.tdbj"), TTdbJournal::TRecovery::Busy);
    FRealFs.CloseFile(held);
    EXPECT_EQ(TTdbJournal::Recover(FRealFs, u"T.tdbj"), TTdbJournal::TRecovery::Discarded);
    // It stays (a living program may have written a new one since it was read)
    // and is discarded again.
    EXPECT_EQ(TTdbJournal::Recover(FRealFs, u"T.tdbj"), TTdbJournal::TRecovery::Discarded);
    EXPECT_EQ(Contents(), FBefore);
}

// The redo log's held end (which of its entries the files hold) is one more
// file of the flush: stopped at any call, or failing at any call while the
// program goes on (the log then goes back through its own open file), the
// files are as before with the old held end or as after with the new one.
TEST_F(JournalTest, TheRedoLogsHeldEndMovesWithThePages) {
    const TContents after = After();
    const auto heldEnd = [this] {
        const std::string log = FDir.Read("T.tdbr");
        int64_t held = 0;
        for (int i = 3; i >= 0; --i) held = held << 8 | static_cast<uint8_t>(log[4 + static_cast<size_t>(i)]);
        return held;
    };
    for (const char* mode : {"stop", "write", "sync"}) {
        for (int64_t n = 1;; ++n) {
            SCOPED_TRACE(std::string(mode) + " at call " + std::to_string(n));
            int64_t end = 0;
            bool reached = false;
            {
                TTdbPageManager manager;
                manager.RegisterClient(1, 1024);
                TdwFaultFileSystem fs(Utf8ToUtf16(FDir.Path()));
                auto storages = Change(manager, fs);
                TTdbRedoLog log(fs, u"T.tdbt", 6, false, 8);
                ASSERT_EQ(log.NewFile(), 0);
                log.LogInsert(1);
                end = log.Position();
                fs.Reset();
                if (mode[0] == 's' && mode[1] == 't') fs.StopAt(n);
                else fs.FailAt(mode[0] == 'w' ? TdwFaultOp::Write : TdwFaultOp::Sync, n, os::kErrorDiskFull);
                TTdbJournal journal(fs, u"T.tdbj");
                bool failed = false;
                try {
                    journal.Flush(Pointers(storages), &log);
                } catch (const Exception&) {
                    failed = true;
                }
                reached = mode[1] == 't' ? fs.Stopped()
                                         : fs.Calls(mode[0] == 'w' ? TdwFaultOp::Write : TdwFaultOp::Sync) >= n;
                if (failed && mode[1] != 't') {
                    // Put back at once: before, with the old held end.
                    EXPECT_EQ(Contents(), FBefore);
                    EXPECT_EQ(log.HeldEnd(), 8);
                    EXPECT_EQ(heldEnd(), 8);
                }
                log.Close();
                storages.clear();
            }
            const std::string outcome = Outcome(after);
            EXPECT_NE(outcome, "mixed");
            EXPECT_EQ(heldEnd(), outcome == "after" ? end : 8) << outcome;
            PutBack(FBefore);
            std::filesystem::remove(FDir.File("T.tdbr"));
            if (!reached) break;
        }
    }
}

namespace {

// The real file system, but its first write waits until the test lets it go:
// a restore paused with the journal still in its hands.
class TPausedFs : public TdwOSFileSystem {
public:
    using TdwOSFileSystem::TdwOSFileSystem;
    int32_t FileWrite(int32_t Handle, int64_t Pos, const void* Data, int32_t Count) override {
        if (!FPaused.exchange(true)) {
            Reached.set_value();
            Go.get_future().wait();
        }
        return TdwOSFileSystem::FileWrite(Handle, Pos, Data, Count);
    }
    std::promise<void> Reached;
    std::promise<void> Go;

private:
    std::atomic<bool> FPaused{false};
};

} // namespace

// A journal left by a killed flush is put back once; the next opener finds
// nothing to put back and changes no file, the journal included.
TEST_F(JournalTest, AKilledFlushIsPutBackOnceAndTheNextOpenerChangesNothing) {
    After();
    bool left = false;
    for (int64_t n = FFlushCalls; n >= 1 && !left; --n) {
        EXPECT_FALSE(FlushWith([n](TdwFaultFileSystem& fs) { fs.StopAt(n); }));
        const TContents killed = Contents();
        const std::string journal = FDir.Read("T.tdbj");
        if (TTdbJournal::Recover(FRealFs, u"T.tdbj") != TTdbJournal::TRecovery::Restored) {
            PutBack(FBefore);
            continue;
        }
        left = true;
        EXPECT_TRUE(killed != FBefore);
        EXPECT_TRUE(Contents() == FBefore);
        const std::string restoredJournal = FDir.Read("T.tdbj");
        EXPECT_NE(restoredJournal, journal) << "its tag is gone from the disk";
        EXPECT_NE(TTdbJournal::Recover(FRealFs, u"T.tdbj"), TTdbJournal::TRecovery::Restored);
        EXPECT_TRUE(Contents() == FBefore);
        EXPECT_EQ(FDir.Read("T.tdbj"), restoredJournal);
    }
    EXPECT_TRUE(left) << "no stop left a journal to put back";
}

// One program puts back a dead one's flush while another flushes its own
// changes: the flush waits for the journal instead of failing, none of its pages
// is overwritten with the journal's older bytes, and its journal stays.
TEST_F(JournalTest, AFlushWaitsForARestoreInProgressAndKeepsItsPages) {
    const TContents after = After();
    // A journal left by a flush killed before it was wiped.
    bool left = false;
    for (int64_t n = FFlushCalls; n >= 1 && !left; --n) {
        PutBack(FBefore);
        EXPECT_FALSE(FlushWith([n](TdwFaultFileSystem& fs) { fs.StopAt(n); }));
        const TContents killed = Contents();
        const std::string journal = FDir.Read("T.tdbj");
        left = TTdbJournal::Recover(FRealFs, u"T.tdbj") == TTdbJournal::TRecovery::Restored;
        for (const auto& [name, bytes] : killed) FDir.Write(name, bytes);
        FDir.Write("T.tdbj", journal);
    }
    ASSERT_TRUE(left) << "no stop left a journal to put back";
    TPausedFs repairerFs(Utf8ToUtf16(FDir.Path()));
    auto reached = repairerFs.Reached.get_future();
    auto repairer = std::async(std::launch::async, [&] { return TTdbJournal::Recover(repairerFs, u"T.tdbj"); });
    ASSERT_EQ(reached.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // The restore holds the journal; the writer's flush must wait for it.
    auto writer = std::async(std::launch::async, [&] { return FlushWith([](TdwFaultFileSystem&) {}); });
    EXPECT_EQ(writer.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "the flush went on while the journal was being put back";
    repairerFs.Go.set_value();
    EXPECT_EQ(repairer.get(), TTdbJournal::TRecovery::Restored);
    EXPECT_TRUE(writer.get()) << "the flush failed instead of waiting";
    EXPECT_TRUE(Contents() == after) << "the files are not as the writer flushed them";
    EXPECT_TRUE(std::filesystem::exists(FDir.File("T.tdbj")));
    // Nothing of the writer's flush is put back by the next opener.
    EXPECT_NE(TTdbJournal::Recover(FRealFs, u"T.tdbj"), TTdbJournal::TRecovery::Restored);
    EXPECT_TRUE(Contents() == after) << "the files are not as the writer flushed them";
}
