/*
 * Exercises the file-backed table stream in a real temporary directory. It covers opening and
 * creating through Reset and Rewrite, reopening on demand after Close or after a failed read, the
 * optional cipher applied per read or write call, negative return codes paired with a positive
 * Error(), and the nesting counter behind Lock and Unlock. The fixture declares the TempDir, then
 * the file system rooted in it, then the stream on that file system, so each member is built after
 * the one it uses. FirstByteIsFree opens a second handle to see whether the stream still holds its
 * whole-file lock.
 */
#include "engine/storage/TdbStream.h"
#include "tests/platform/os/TempDir.h"

#include <gtest/gtest.h>

namespace {

// Adds 1 to every byte on the way out and takes it off on the way in, so a
// cipher call in the wrong direction shows.
class ShiftCipher : public TTdbEncryption {
public:
    // Each method changes every byte by one in opposite directions, so a cipher call in the wrong
    // direction leaves a visible one-off difference.
    void EncryptBlock(uint8_t* Data, size_t Size) override {
        for (size_t i = 0; i < Size; ++i) ++Data[i];
    }
    void DecryptBlock(uint8_t* Data, size_t Size) override {
        for (size_t i = 0; i < Size; ++i) --Data[i];
    }
};

// Read-write with sharing allowed, so a second handle can open the same file to probe or take
// locks.
constexpr uint16_t kShared = kModeReadWrite | kModeShareDenyNone;

class TdbStreamTest : public ::testing::Test {
protected:
    // Whether byte 0 is free for a handle other than the stream's.
    bool FirstByteIsFree() {
        // The probe lock is never unlocked explicitly; closing the probe handle is relied on to
        // drop it, and the test at 205 shows the stream can lock byte 0 again afterwards.
        const int32_t other = FFs.OpenFile(u"t.tdbv", kShared);
        const bool free = FFs.LockFile(other, 0, 1, true) == 1;
        FFs.CloseFile(other);
        return free;
    }

    TempDir FDir;
    TdwOSFileSystem FFs{Utf8ToUtf16(FDir.Path())};
    TdwFileSystemTdbStream FStream{FFs};
};

} // namespace

TEST_F(TdbStreamTest, OpenCreateAndErase) {
    // Reset on a file that does not exist returns -1, with Error() holding the positive code 1 and
    // Size reporting -1 while nothing is open. Rewrite into a missing directory gives -3.
    EXPECT_EQ(FStream.Reset(u"t.tdbv", kShared), -1);
    EXPECT_EQ(FStream.Error(), 1);
    EXPECT_EQ(FStream.Size(), -1);
    EXPECT_EQ(FStream.Rewrite(u"no/t.tdbv", kShared, 0), -3);

    FDir.Write("t.tdbv", "old");
    // Rewrite truncates an existing file, so the three bytes "old" leave a size of 0.
    ASSERT_EQ(FStream.Rewrite(u"t.tdbv", kShared, 0), 0);
    EXPECT_TRUE(FStream.IsOpen());
    EXPECT_EQ(FStream.Size(), 0);
    EXPECT_EQ(FStream.WriteNBytes(0, 6, "abcdef", false), 0);
    // Cut truncates the six written bytes to the first four.
    EXPECT_EQ(FStream.Cut(4), 0);
    EXPECT_EQ(FStream.Size(), 4);

    FStream.Close();
    char buffer[4];
    EXPECT_EQ(FStream.ReadNBytes(0, 4, buffer, false), 0); // reopened on demand
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    EXPECT_EQ(FStream.Erase(), 0);
    EXPECT_FALSE(std::filesystem::exists(FDir.File("t.tdbv")));
    // A second Erase finds no file and returns -3, the same code as creating in a missing
    // directory.
    EXPECT_EQ(FStream.Erase(), -3);
}

TEST_F(TdbStreamTest, EnciphersOnWriteAndDeciphersOnRead) {
    ShiftCipher cipher;
    FStream.SetEncryption(&cipher);
    ASSERT_EQ(FStream.Rewrite(u"t.tdbv", kShared, 0), 0);
    char plain[] = "ABC";
    // With the flag set, the stream enciphers a copy, so the caller's buffer keeps "ABC" while the
    // file receives "BCD".
    EXPECT_EQ(FStream.WriteNBytes(0, 3, plain, true), 0);
    EXPECT_STREQ(plain, "ABC"); // the caller's buffer stays plain
    EXPECT_EQ(FStream.WriteNBytes(3, 3, "DEF", false), 0);
    // TestNBytes stores its bytes as given, which is why "GHI" appears unshifted in the file.
    EXPECT_EQ(FStream.TestNBytes(6, 3, "GHI"), 0);
    FStream.Close();
    EXPECT_EQ(FDir.Read("t.tdbv"), "BCDDEFGHI");

    char buffer[3];
    // The same bytes read back as "ABC" when deciphered and as the raw "BCD" when not.
    EXPECT_EQ(FStream.ReadNBytes(0, 3, buffer, true), 0);
    EXPECT_EQ(std::string(buffer, 3), "ABC");
    EXPECT_EQ(FStream.ReadNBytes(0, 3, buffer, false), 0);
    EXPECT_EQ(std::string(buffer, 3), "BCD");
}

TEST_F(TdbStreamTest, ShortReadClosesButALockViolationKeepsTheFileOpen) {
    FDir.Write("t.tdbv", std::string(16, 'x'));
    ASSERT_EQ(FStream.Reset(u"t.tdbv", kShared), 0);
    char buffer[8];
    // Asking for 8 bytes at offset 12 of a 16-byte file is a short read: it returns -2 and closes
    // the file.
    EXPECT_EQ(FStream.ReadNBytes(12, 8, buffer, false), -2);
    EXPECT_EQ(FStream.Error(), 2);
    EXPECT_FALSE(FStream.IsOpen());

    const int32_t other = FFs.OpenFile(u"t.tdbv", kShared);
    ASSERT_EQ(FFs.LockFile(other, 4, 8, true), 1);
    // The other handle holds bytes 4 to 7, so a read of bytes 0 to 7 overlaps them and returns -9
    // but leaves the file open. A read of bytes 8 to 15 then succeeds and resets Error() to 0.
    EXPECT_EQ(FStream.ReadNBytes(0, 8, buffer, false), -9);
    EXPECT_EQ(FStream.Error(), 9);
    EXPECT_TRUE(FStream.IsOpen());
    EXPECT_EQ(FStream.WriteNBytes(6, 1, "y", false), -9);
    EXPECT_TRUE(FStream.IsOpen());
    EXPECT_EQ(FStream.ReadNBytes(8, 8, buffer, false), 0);
    EXPECT_EQ(FStream.Error(), 0);
    FFs.CloseFile(other);
}

TEST_F(TdbStreamTest, NestedLocksTakeAndReleaseTheFirstByteOnce) {
    FDir.Write("t.tdbv", std::string(8, 'x'));
    ASSERT_EQ(FStream.Reset(u"t.tdbv", kShared), 0);
    // Each Lock returns 1, but only the first call takes byte 0 and only the matching last Unlock
    // releases it.
    EXPECT_EQ(FStream.Lock(), 1);
    EXPECT_EQ(FStream.Lock(), 1);
    EXPECT_EQ(FStream.Lock(), 1);
    EXPECT_FALSE(FirstByteIsFree());
    FStream.Unlock();
    FStream.Unlock();
    EXPECT_FALSE(FirstByteIsFree());
    FStream.Unlock();
    EXPECT_TRUE(FirstByteIsFree());
    // An extra Unlock does not push the count below zero, so the next Lock takes the byte again.
    FStream.Unlock(); // one too many changes nothing
    EXPECT_EQ(FStream.Lock(), 1);
    EXPECT_FALSE(FirstByteIsFree());
    FStream.Unlock();
}

TEST_F(TdbStreamTest, ReopeningAfterAFailedReadTakesTheWholeFileLockAgain) {
    FDir.Write("t.tdbv", std::string(8, 'x'));
    ASSERT_EQ(FStream.Reset(u"t.tdbv", kShared), 0);
    ASSERT_EQ(FStream.Lock(), 1);
    char buffer[16];
    EXPECT_EQ(FStream.ReadNBytes(0, 16, buffer, false), -2); // closes the file
    // Size reopens the file that the short read closed, and the reopen retakes the whole-file lock
    // because the lock count is still 1.
    EXPECT_EQ(FStream.Size(), 8);                            // reopens it
    EXPECT_FALSE(FirstByteIsFree());
    FStream.Unlock();
    EXPECT_TRUE(FirstByteIsFree());
}

TEST_F(TdbStreamTest, RangeLocks) {
    FDir.Write("t.tdbv", std::string(8, 'x'));
    ASSERT_EQ(FStream.Reset(u"t.tdbv", kShared), 0);
    const int32_t other = FFs.OpenFile(u"t.tdbv", kShared);
    // Stream range calls take an offset and a length, while the file system calls take a start and
    // an exclusive end. Other's lock covers byte 3, so the stream's range 2 to 3 overlaps it and
    // range 4 to 5 is free.
    EXPECT_FALSE(FStream.IsRangeLocked(2, 2));
    ASSERT_EQ(FFs.LockFile(other, 3, 4, true), 1);
    EXPECT_TRUE(FStream.IsRangeLocked(2, 2));
    EXPECT_FALSE(FStream.LockRange(3, 1, true));
    EXPECT_TRUE(FStream.LockRange(4, 2, true));
    // While the stream holds bytes 4 and 5, other cannot lock byte 5; after UnlockRange it can.
    EXPECT_EQ(FFs.LockFile(other, 5, 6, true), 0);
    FStream.UnlockRange(4, 2, true);
    EXPECT_EQ(FFs.LockFile(other, 5, 6, true), 1);
    FFs.CloseFile(other);
}
