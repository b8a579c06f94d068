/*
 * Tests for a file-system wrapper that injects faults into calls it passes on to the
 * operating-system file system rooted at the same directory. FailAt makes the Nth call of one kind
 * fail with a chosen error. CutWriteAt lets a chosen write store only its first bytes. StopAt
 * simulates the program dying: from that call on nothing reaches the disk, yet CloseFile still
 * releases handles. Calls counts calls of one kind or of all kinds, and Reset returns the wrapper
 * to normal operation.
 */
#include "engine/storage/dwFaultFileSystem.h"
#include "platform/os/Errors.h"
#include "tests/platform/os/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace os = platform::os;

namespace {

class FaultFileSystemTest : public ::testing::Test {
protected:
    TempDir FDir;
    TdwFaultFileSystem FFs{Utf8ToUtf16(FDir.Path())};
};

} // namespace

TEST_F(FaultFileSystemTest, TheNthCallOfAKindFailsWithTheChosenErrorAndOnlyThatOne) {
    FDir.Write("a.bin", "0123456789");
    FDir.Write("b.bin", "x");
    // The handle comes from the plain file system and is then used through the wrapper; the test
    // relies on the wrapper accepting it, and closes it the same way at the end.
    const int32_t handle = TdwOSFileSystem(Utf8ToUtf16(FDir.Path())).OpenFile(u"a.bin", 0x42);
    ASSERT_GE(handle, 0);
    char buffer[4];
    // Each call returns true when it succeeded.
    struct Case {
        TdwFaultOp Op;
        std::function<bool()> Call;
    } cases[] = {
        {TdwFaultOp::Read, [&] { return FFs.FileRead(handle, 0, buffer, 4) == 4; }},
        {TdwFaultOp::Write, [&] { return FFs.FileWrite(handle, 0, "0123", 4) == 4; }},
        {TdwFaultOp::Sync, [&] { return FFs.FlushFile(handle); }},
        {TdwFaultOp::Truncate,
         [&] {
             try {
                 FFs.SetFileSize(handle, 10);
                 return true;
             } catch (const EInOutError&) {
                 return false;
             }
         }},
        {TdwFaultOp::Rename,
         [&] { return FFs.RenameFile(u"b.bin", u"c.bin") && FFs.RenameFile(u"c.bin", u"b.bin"); }},
        {TdwFaultOp::Create,
         [&] {
             const int32_t h = FFs.CreateFile(u"new.bin");
             FFs.CloseFile(h);
             return h >= 0;
         }},
        {TdwFaultOp::Open,
         [&] {
             const int32_t h = FFs.OpenFile(u"b.bin", 0x40);
             FFs.CloseFile(h);
             return h >= 0;
         }},
        {TdwFaultOp::Delete,
         [&] {
             // d.bin is written straight into the directory each round, so every delete has a file
             // to remove, even after a round whose delete failed.
             FDir.Write("d.bin", "x");
             return FFs.DeleteFile(u"d.bin");
         }},
    };
    for (const Case& c : cases) {
        FFs.Reset();
        // Only the third call of this kind fails; the calls before and after it must go through.
        FFs.FailAt(c.Op, 3, os::kErrorAccessDenied);
        std::vector<bool> results;
        for (int i = 0; i < 4; ++i) {
            // Clearing the last error first shows that a failed call sets the error itself rather
            // than leaving an earlier value.
            os::SetLastError(0);
            results.push_back(c.Call());
            if (!results.back()) {
                EXPECT_EQ(FFs.GetLastError(), static_cast<int32_t>(os::kErrorAccessDenied));
            }
        }
        const int64_t calls = FFs.Calls(c.Op);
        // Rename makes two calls a round; every other kind one.
        const std::vector<bool> expected = c.Op == TdwFaultOp::Rename
                                               ? std::vector<bool>{true, false, true, true}
                                               : std::vector<bool>{true, true, false, true};
        EXPECT_EQ(results, expected) << static_cast<int>(c.Op);
        // At least four calls were made: one per round, or up to seven for Rename.
        EXPECT_GE(calls, 4) << static_cast<int>(c.Op);
    }
    // The write puts back the first four bytes unchanged and the truncate keeps the length at 10,
    // so a.bin must read exactly as first written.
    EXPECT_EQ(FDir.Read("a.bin"), "0123456789");
    TdwOSFileSystem(Utf8ToUtf16(FDir.Path())).CloseFile(handle);
}

TEST_F(FaultFileSystemTest, ACutWriteLeavesItsFirstBytesAndReportsTheShortCount) {
    const int32_t handle = FFs.CreateFile(u"cut.bin");
    ASSERT_GE(handle, 0);
    // The second write is cut to 3 bytes: it stores ghi, returns 3 and sets the disk-full error.
    // The third write, at offset 9, goes through in full, giving abcdefghijk.
    FFs.CutWriteAt(2, 3, os::kErrorDiskFull);
    EXPECT_EQ(FFs.FileWrite(handle, 0, "abcdef", 6), 6);
    EXPECT_EQ(FFs.FileWrite(handle, 6, "ghijkl", 6), 3);
    EXPECT_EQ(FFs.GetLastError(), static_cast<int32_t>(os::kErrorDiskFull));
    EXPECT_EQ(FFs.FileWrite(handle, 9, "jk", 2), 2);
    FFs.CloseFile(handle);
    EXPECT_EQ(FDir.Read("cut.bin"), "abcdefghijk");
}

TEST_F(FaultFileSystemTest, AStoppedFileSystemChangesNothingMoreButReleasesItsHandles) {
    const int32_t handle = FFs.CreateFile(u"t.bin"); // call 1
    ASSERT_GE(handle, 0);
    ASSERT_EQ(FFs.FileWrite(handle, 0, "before", 6), 6); // call 2
    // StopAt counts calls of every kind together. With two calls made, the third still succeeds
    // and the fourth is where the stop happens.
    FFs.StopAt(4);
    EXPECT_EQ(FFs.FileWrite(handle, 6, "+", 1), 1); // call 3
    EXPECT_FALSE(FFs.Stopped());
    EXPECT_EQ(FFs.FileWrite(handle, 7, "after", 5),
              0); // call 4: the program dies here
    EXPECT_TRUE(FFs.Stopped());
    char buffer[6];
    EXPECT_EQ(FFs.FileRead(handle, 0, buffer, 6), 0);
    EXPECT_FALSE(FFs.FlushFile(handle));
    EXPECT_THROW(FFs.SetFileSize(handle, 0), EInOutError);
    EXPECT_FALSE(FFs.DeleteFile(u"t.bin"));
    EXPECT_FALSE(FFs.RenameFile(u"t.bin", u"u.bin"));
    EXPECT_LT(FFs.CreateFile(u"v.bin"), 0);
    EXPECT_LT(FFs.OpenFile(u"t.bin", 0x40), 0);
    // Eleven: the four calls before the stop plus the seven refused after it.
    EXPECT_EQ(FFs.Calls(), 11);
    FFs.CloseFile(handle);

    // Only data written before the stop reached the disk, and the refused create left no v.bin.
    EXPECT_EQ(FDir.Read("t.bin"), "before+");
    EXPECT_FALSE(std::filesystem::exists(FDir.File("v.bin")));
    // The handle was exclusive; closed, it no longer holds the file.
    TdwOSFileSystem real(Utf8ToUtf16(FDir.Path()));
    // Opening again through the plain file system succeeds because CloseFile released the handle
    // despite the stop.
    const int32_t again = real.OpenFile(u"t.bin", 0x12);
    EXPECT_GE(again, 0);
    real.CloseFile(again);

    // After Reset the wrapper works again, and the file it kept can be deleted.
    FFs.Reset();
    EXPECT_FALSE(FFs.Stopped());
    EXPECT_TRUE(FFs.DeleteFile(u"t.bin"));
}
