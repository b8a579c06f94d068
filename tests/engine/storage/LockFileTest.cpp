// The lock file within one process: every TTdbLockFile has its own handles, so
// several of them behave like sessions of different processes.
#include "engine/core/TdbError.h"
#include "engine/storage/TdbLocks.h"
#include "tests/platform/os/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace {

using enum TTdbTableLockType;

uint64_t Number(const std::string& bytes, size_t pos, int size) {
    uint64_t value = 0;
    for (int i = 0; i < size; ++i) value |= uint64_t{static_cast<uint8_t>(bytes[pos + i])} << (8 * i);
    return value;
}

std::string Bytes(uint64_t value, int size) {
    std::string out;
    for (int i = 0; i < size; ++i) out += static_cast<char>(value >> (8 * i));
    return out;
}

// A header with the given slot count, session count and read locks.
std::string Header(int16_t itemCount, int16_t sessions, int16_t reads = 0, int16_t version = 7) {
    return Bytes(0x834BCF55, 4) + Bytes(static_cast<uint16_t>(version), 2) + Bytes(0, 8) +
           Bytes(0, 2) + Bytes(static_cast<uint16_t>(reads), 2) + Bytes(0, 8) +
           Bytes(static_cast<uint16_t>(itemCount), 2) + Bytes(static_cast<uint16_t>(sessions), 2);
}

// A slot of a session holding a lock, VitalSign 255.
std::string Slot(int64_t id, const std::string& name, uint8_t lock, int32_t editRecNo = 0) {
    std::string slot = Bytes(static_cast<uint64_t>(id), 8) + static_cast<char>(name.size()) + name;
    slot.resize(49, '\0');
    slot += static_cast<char>(lock);
    slot += '\0';
    slot += Bytes(static_cast<uint32_t>(editRecNo), 4);
    slot += '\xFF';
    return slot;
}

class LockFileTest : public ::testing::Test {
protected:
    std::unique_ptr<TTdbLockFile> LogIn(int64_t id, const std::u16string& name = u"PC") {
        auto session = std::make_unique<TTdbLockFile>(FFs);
        session->SetSessionId(id);
        session->SetSessionName(name);
        session->LogIn(u"Orders", 6, false);
        return session;
    }
    std::string LockFile() const { return FDir.Read("Orders.tdbl"); }
    int16_t HeaderField(size_t pos) const {
        return static_cast<int16_t>(Number(LockFile(), pos, 2));
    }
    // Overwrites bytes of the lock file behind the engine's back.
    void Poke(size_t pos, const std::string& bytes) const {
        std::fstream file(FDir.File("Orders.tdbl"), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(pos));
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    int16_t ErrorOfLogIn() {
        try {
            LogIn(99);
        } catch (const ETdbEngine& error) {
            FLastMessage = error.Message();
            return error.Code();
        }
        return 0;
    }

    TempDir FDir;
    TdwOSFileSystem FFs{Utf8ToUtf16(FDir.Path())};
    std::u16string FLastMessage;
};

} // namespace

TEST_F(LockFileTest, FirstLoginWritesHeaderAndSlot) {
    // 41 characters with a Hungarian one: stored in the ANSI code page, cut to 40.
    auto session = LogIn(0x1234, u"Gépterem-" + std::u16string(32, u'x'));
    const std::string file = LockFile();
    ASSERT_EQ(file.size(), 30u + 56u);
    EXPECT_EQ(file.substr(0, 6), std::string("\x55\xCF\x4B\x83\x07\x00", 6));
    EXPECT_EQ(Number(file, 6, 8), 0u); // change count
    EXPECT_EQ(Number(file, 26, 2), 1u); // slots
    EXPECT_EQ(Number(file, 28, 2), 1u); // sessions
    EXPECT_EQ(Number(file, 30, 8), 0x1234u);
    EXPECT_EQ(static_cast<uint8_t>(file[38]), 40);
    EXPECT_EQ(file.substr(39, 40), "G\xE9pterem-" + std::string(31, 'x'));
    EXPECT_EQ(file.substr(79, 6), std::string(6, '\0')); // no lock, not waiting, no record
    EXPECT_EQ(static_cast<uint8_t>(file[85]), 255);
    EXPECT_EQ(FDir.Read("Orders.tdbv"), "");
    EXPECT_EQ(session->SessionCount(), 1);

    TTdbLockFile withoutStation(FFs); // its slot would look free
    EXPECT_THROW(withoutStation.LogIn(u"Orders", 6, false), std::invalid_argument);
}

TEST_F(LockFileTest, FileNamesFollowLevelAndLinkTables) {
    struct Case {
        int16_t Level;
        bool Link;
        const char* Lock;
        const char* Move;
    } cases[] = {{6, false, "T.tdbl", "T.tdbv"}, {2, false, "T.net", "T.mov"},
                 {2, true, "T.rnt", "T.rmv"}};
    for (const Case& c : cases) {
        TTdbLockFile session(FFs);
        session.SetSessionId(1);
        session.LogIn(u"sub/T", c.Level, c.Link); // the directory is created
        EXPECT_TRUE(std::filesystem::exists(FDir.File(std::string("sub/") + c.Lock))) << c.Lock;
        EXPECT_TRUE(std::filesystem::exists(FDir.File(std::string("sub/") + c.Move))) << c.Move;
        session.LogOut();
        EXPECT_FALSE(std::filesystem::exists(FDir.File(std::string("sub/") + c.Lock))) << c.Lock;
        EXPECT_FALSE(std::filesystem::exists(FDir.File(std::string("sub/") + c.Move))) << c.Move;
    }
}

TEST_F(LockFileTest, ForeignOrDamagedLockFileIsRefusedAndLeftAlone) {
    for (const std::string& content :
         {Header(0, 0, 0, 6), "\x55\xCF\x4B\x84" + Header(0, 0).substr(4), std::string("short")}) {
        FDir.Write("Orders.tdbl", content);
        EXPECT_EQ(ErrorOfLogIn(), 185);
        EXPECT_NE(FLastMessage.find(u"Orders.tdbl\" is either invalid"), std::u16string::npos);
        EXPECT_EQ(LockFile(), content);
    }
}

// A program killed between creating the lock file and writing its header
// leaves it empty; the next program takes it over.
TEST_F(LockFileTest, EmptyLockFileLeftByAKilledCreatorGetsItsHeader) {
    FDir.Write("Orders.tdbl", "");
    auto session = LogIn(7);
    const std::string file = LockFile();
    ASSERT_EQ(file.size(), 30u + 56u);
    EXPECT_EQ(file.substr(0, 6), std::string("\x55\xCF\x4B\x83\x07\x00", 6));
    EXPECT_EQ(Number(file, 30, 8), 7u);
    EXPECT_EQ(session->SessionCount(), 1);
}

TEST_F(LockFileTest, LockFileThatCannotBeCreatedFailsWith115) {
    FDir.Write("blocker", "a file where a directory should be");
    TTdbLockFile session(FFs);
    session.SetSessionId(1);
    try {
        session.LogIn(u"blocker/Orders", 6, false);
        FAIL() << "login succeeded";
    } catch (const ETdbEngine& error) {
        EXPECT_EQ(error.Code(), 115);
        EXPECT_EQ(error.Message(),
                  u"No write access to file \"" + Utf8ToUtf16(FDir.File("blocker/Orders.tdbl")) + u"\"");
    }
    EXPECT_FALSE(session.LoggedIn());
}

TEST_F(LockFileTest, FreedSlotsAreReusedAndTheLastLogoutDeletesTheFiles) {
    auto a = LogIn(1);
    auto b = LogIn(2);
    auto c = LogIn(3);
    b->LogOut();
    EXPECT_EQ(Number(LockFile(), 30 + 56, 8), 0u); // slot 2 free
    EXPECT_EQ(HeaderField(28), 2);
    auto d = LogIn(4);
    EXPECT_EQ(Number(LockFile(), 30 + 56, 8), 4u);
    EXPECT_EQ(HeaderField(26), 3); // no slot appended
    a->LogOut();
    c->LogOut();
    EXPECT_TRUE(std::filesystem::exists(FDir.File("Orders.tdbl")));
    d.reset(); // logs out
    EXPECT_FALSE(std::filesystem::exists(FDir.File("Orders.tdbl")));
    EXPECT_FALSE(std::filesystem::exists(FDir.File("Orders.tdbv")));
}

TEST_F(LockFileTest, TableLockGrantRules) {
    auto a = LogIn(1);
    auto b = LogIn(2);
    auto c = LogIn(3);
    struct Step {
        TTdbLockFile* Session;
        TTdbTableLockType From, To;
        bool Granted;
    } steps[] = {
        {a.get(), tltNone, tltRead, true},
        {b.get(), tltNone, tltUpgrade, true},     // upgrade besides readers
        {c.get(), tltNone, tltUpgrade, false},    // only one upgrade
        {c.get(), tltNone, tltWrite, false},      // write needs every other lock gone
        {b.get(), tltUpgrade, tltWrite, false},   // a reader is left
        {c.get(), tltNone, tltRead, true},
        {a.get(), tltRead, tltUpgrade, false},    // upgrade taken
        {b.get(), tltUpgrade, tltNone, true},     // (release)
        {a.get(), tltRead, tltUpgrade, true},     // read becomes upgrade
        {c.get(), tltRead, tltNone, true},        // (release)
        {a.get(), tltUpgrade, tltWrite, true},    // only the own lock left
        {b.get(), tltNone, tltRead, false},       // no reader besides a writer
        {c.get(), tltNone, tltUpgrade, false},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        if (s.To == tltNone) {
            s.Session->UnlockTable(s.From, s.To);
            continue;
        }
        EXPECT_EQ(s.Session->LockTable(s.From, s.To, true), s.Granted) << "step " << i;
        EXPECT_EQ(s.Session->TableLock(), s.Granted ? s.To : s.From) << "step " << i;
    }
    EXPECT_EQ(HeaderField(16), 0); // read locks
    EXPECT_EQ(HeaderField(18), 0); // upgrade locks
    EXPECT_EQ(HeaderField(20), 1); // write locks
    EXPECT_EQ(LockFile()[30 + 49], 3);
    EXPECT_EQ(Number(LockFile(), 6, 8), 2u); // b's upgrade and a's upgrade were released
}

TEST_F(LockFileTest, ReleasingAWriteLockIsAChangeForTheOthersOnly) {
    auto a = LogIn(1);
    auto b = LogIn(2);
    ASSERT_TRUE(a->LockTable(tltNone, tltWrite, true));
    EXPECT_FALSE(b->CheckUpdate());
    a->UnlockTable(tltWrite, tltRead); // to read without checks
    EXPECT_EQ(HeaderField(16), 1);
    EXPECT_TRUE(b->CheckUpdate());
    EXPECT_FALSE(a->CheckUpdate());
    b->SetSessionChangeCount(b->TableChangeCount());
    EXPECT_FALSE(b->CheckUpdate());

    EXPECT_FALSE(a->UnlockTableIfRequired(tltRead, tltNone)); // nobody waits
    EXPECT_EQ(a->TableLock(), tltRead);
}

TEST_F(LockFileTest, RecordEditLocks) {
    auto a = LogIn(1);
    auto b = LogIn(2);
    EXPECT_TRUE(a->LockRecord(5));
    EXPECT_FALSE(b->LockRecord(5));
    EXPECT_TRUE(b->LockRecord(6));
    ASSERT_TRUE(a->LockTable(tltNone, tltWrite, true));
    EXPECT_FALSE(b->LockRecord(7)); // another session holds the write lock
    EXPECT_TRUE(a->LockRecord(7));  // the writer may; its edit lock moves to 7
    EXPECT_EQ(a->GetLockedRecord(), 7);
    a->UnlockTable(tltWrite, tltNone);
    EXPECT_TRUE(b->LockRecord(5));

    // A delete moved record 9 into 7: whoever edits 7 now edits 9's new place.
    b->SwitchRecordLock(7, 3);
    EXPECT_EQ(a->GetLockedRecord(), 3);
    EXPECT_EQ(b->GetLockedRecord(), 5);
    a->UnlockRecord(3);
    EXPECT_EQ(a->GetLockedRecord(), 0);
    EXPECT_TRUE(b->LockRecord(3));
}

TEST_F(LockFileTest, ExclusiveUseNeedsTheOnlySessionAndKeepsTheMutex) {
    auto a = LogIn(1);
    auto b = LogIn(2);
    EXPECT_FALSE(a->LockExclusive());
    b->LogOut();
    ASSERT_TRUE(a->LockExclusive());
    const int32_t other = FFs.OpenFile(u"Orders.tdbl", 0x42);
    EXPECT_EQ(FFs.LockFile(other, 0, 4, true), 0); // the mutex stays taken
    EXPECT_TRUE(a->LockTable(tltNone, tltWrite, true));
    a->UnlockTable(tltWrite, tltNone);
    a->UnlockExclusive();
    EXPECT_EQ(FFs.LockFile(other, 0, 4, true), 1);
    FFs.CloseFile(other);
}

TEST_F(LockFileTest, MovesReachTheSessionsLoggedInBeforeThem) {
    auto a = LogIn(1);
    auto b = LogIn(2);
    a->AddRecordMove(10, 3); // record 3 of 10 deleted: 10 moved to 3
    a->AddRecordMove(9, 9);  // the last record of 9 deleted
    EXPECT_EQ(FDir.Read("Orders.tdbv"), Bytes(3, 4) + Bytes(10, 4) + Bytes(9, 4) + Bytes(9, 4));
    auto c = LogIn(3);

    int32_t from = 0, to = 0;
    EXPECT_FALSE(a->ReadRecordMove(from, to)); // its own moves
    EXPECT_FALSE(c->ReadRecordMove(from, to)); // moves before its login
    ASSERT_TRUE(b->ReadRecordMove(from, to));
    EXPECT_EQ(from, 10);
    EXPECT_EQ(to, 3);
    ASSERT_TRUE(b->ReadRecordMove(from, to));
    EXPECT_EQ(from, 9);
    EXPECT_EQ(to, 9);
    EXPECT_FALSE(b->ReadRecordMove(from, to));
    c->AddRecordMove(5, 4);
    ASSERT_TRUE(a->ReadRecordMove(from, to));
    EXPECT_EQ(from, 5);
    EXPECT_EQ(to, 4);
}

TEST_F(LockFileTest, ScanRepairsASlotCountBeyondTheFileAndClearsDeadSlots) {
    // Slot 1 of a dead session with a read lock and an edit lock; the header
    // claims three slots, the file holds one and a bit.
    FDir.Write("Orders.tdbl", Header(3, 2, 1) + Slot(77, "GONE", 1, 12) + std::string(10, 'x'));
    int hijacks = 0;
    TTdbLockFile session(FFs);
    session.SetSessionId(5);
    session.SetOnHijack([&] { ++hijacks; });
    session.LogIn(u"Orders", 6, false);
    EXPECT_EQ(hijacks, 1);
    const std::string file = LockFile();
    ASSERT_EQ(file.size(), 30u + 56u);
    EXPECT_EQ(Number(file, 30, 8), 5u); // the cleared slot was taken
    EXPECT_EQ(HeaderField(16), 0);      // read locks
    EXPECT_EQ(HeaderField(26), 1);
    EXPECT_EQ(HeaderField(28), 1);
    EXPECT_TRUE(session.LockRecord(12));
}

TEST_F(LockFileTest, InconsistentLocksFailTheScanWith109) {
    struct Case {
        TTdbTableLockType First;
        uint8_t Forged;
        const char16_t* Text;
    } cases[] = {{tltRead, 3, u"read and write locks"},
                 {tltWrite, 1, u"read and write locks"},
                 {tltUpgrade, 2, u"upgrade and write locks"}};
    for (const Case& c : cases) {
        auto a = LogIn(1);
        auto b = LogIn(2);
        ASSERT_TRUE(a->LockTable(tltNone, c.First, true));
        Poke(30 + 56 + 49, std::string(1, static_cast<char>(c.Forged))); // b's table lock
        EXPECT_EQ(ErrorOfLogIn(), 109);
        EXPECT_NE(FLastMessage.find(c.Text), std::u16string::npos) << Utf16ToUtf8(FLastMessage);
        Poke(30 + 56 + 49, std::string(1, '\0'));
    }
}

TEST_F(LockFileTest, LockInfoShowsCountsAndSlots) {
    TTdbLockFile inspector(FFs);
    EXPECT_FALSE(inspector.OpenToInspect(u"Orders", 6, false)); // nobody has it open

    auto a = LogIn(0x100000007, u"ANNA");
    auto b = LogIn(8, u"Béla");
    ASSERT_TRUE(a->LockTable(tltNone, tltWrite, true));
    ASSERT_TRUE(a->LockRecord(12));
    a->UnlockTable(tltWrite, tltNone);
    ASSERT_TRUE(a->LockTable(tltNone, tltWrite, true));
    b->LogOut();

    ASSERT_TRUE(inspector.OpenToInspect(u"Orders", 6, false));
    TTdbTableUsage usage;
    inspector.GetLockInfo(usage);
    EXPECT_EQ(usage.ItemCount, 2);
    EXPECT_EQ(usage.UserCount, 1);
    EXPECT_EQ(usage.WriteCount, 1);
    EXPECT_EQ(usage.ReadCount + usage.UpgradeCount + usage.WaitCount + usage.WaitWriteCount, 0);
    EXPECT_EQ(usage.UpdateCount, 1);
    ASSERT_EQ(usage.UserInfo.size(), 2u);
    const TTdbUserInfo& anna = usage.UserInfo[0];
    EXPECT_EQ(anna.Name, u"ANNA");
    EXPECT_EQ(anna.Id, 7); // the low 32 bits
    EXPECT_TRUE(anna.InUse);
    EXPECT_TRUE(anna.Alive);
    EXPECT_EQ(anna.Lock, -1);
    EXPECT_EQ(anna.EditRecNo, 12);
    EXPECT_FALSE(usage.UserInfo[1].InUse);

    a->WriteIndexCount(3);
    EXPECT_FALSE(a->CheckUpdate());
    EXPECT_EQ(a->TableIndexCount(), 3);
}
