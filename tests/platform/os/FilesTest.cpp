/*
 * Checks the file layer through its handle functions against a fresh temporary directory. It
 * covers the sharing matrix of a second open, exclusive opens racing across threads and sharing
 * held by another process, positional reads and writes, truncation, access enforced per handle,
 * and rename and delete refusals. Each refusal must leave its code for GetLastError, which keeps a
 * separate value per thread.
 */
#include "platform/os/Errors.h"
#include "platform/os/Files.h"
#include "tests/platform/os/HoldingChild.h"
#include "tests/platform/os/TempDir.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace platform::os;

namespace {

// One open mode: a label for failure messages, the access asked for and what other openers may do.
struct Mode {
    const char* name;
    FileAccess access;
    FileSharing sharing;
};

// The open modes of the engine and a few more, as (access, what others may do).
const Mode kModes[] = {
    {"R/shared", FileAccess::Read, FileSharing::Shared},
    {"RW/shared", FileAccess::ReadWrite, FileSharing::Shared},
    {"R/denywrite", FileAccess::Read, FileSharing::DenyWrite},
    {"RW/denywrite", FileAccess::ReadWrite, FileSharing::DenyWrite},
    {"R/exclusive", FileAccess::Read, FileSharing::Exclusive},
    {"RW/exclusive", FileAccess::ReadWrite, FileSharing::Exclusive},
    {"W/shared", FileAccess::Write, FileSharing::Shared},
    {"R/denyread", FileAccess::Read, FileSharing::DenyRead},
};

// kAllowed[existing][new]: whether a second open succeeds while the first is open.
const char* const kAllowed[] = {
    // new: R/s RW/s R/dw RW/dw R/x RW/x W/s R/dr
    "11110010", // R/shared
    "11000010", // RW/shared
    "10100000", // R/denywrite
    "10000000", // RW/denywrite
    "00000000", // R/exclusive
    "00000000", // RW/exclusive
    "11000011", // W/shared
    "00000010", // R/denyread
};

// Each test gets its own TempDir, so files never carry from one test to the next.
class FilesTest : public ::testing::Test {
protected:
    TempDir FDir;
};

} // namespace

// Tries every ordered pair of modes on one file. The first open must always succeed, the second
// must succeed exactly where kAllowed has '1', and a refusal must report a sharing violation. Both
// handles are closed before the next pair, so nothing stays open into it.
TEST_F(FilesTest, SecondOpenFollowsTheSharingRules) {
    const std::string path = FDir.File("t.dat");
    FDir.Write("t.dat", "x");
    for (size_t i = 0; i < std::size(kModes); ++i) {
        for (size_t j = 0; j < std::size(kModes); ++j) {
            const int32_t first = OpenFile(path, kModes[i].access, kModes[i].sharing);
            ASSERT_GE(first, 0);
            const int32_t second = OpenFile(path, kModes[j].access, kModes[j].sharing);
            const bool allowed = kAllowed[i][j] == '1';
            EXPECT_EQ(second >= 0, allowed) << kModes[i].name << " then " << kModes[j].name;
            if (second >= 0)
                CloseFile(second);
            else
                EXPECT_EQ(GetLastError(), kErrorSharingViolation);
            CloseFile(first);
        }
    }
}

// Opens that race each other may both be refused now and then, but two exclusive
// holders at the same time must never happen.
TEST_F(FilesTest, RacingExclusiveOpensNeverBothSucceed) {
    const std::string path = FDir.File("t.dat");
    FDir.Write("t.dat", "x");
    // holders counts the threads holding the file right now. The pre-increment returns the new
    // count, so a value above 1 means two exclusive holders at once.
    std::atomic<int> holders{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> successes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                const int32_t handle =
                    OpenFile(path, FileAccess::ReadWrite, FileSharing::Exclusive);
                if (handle < 0) continue;
                if (++holders > 1) ++overlaps;
                ++successes;
                // Yielding while holding widens the window in which an overlap could show.
                std::this_thread::yield();
                --holders;
                CloseFile(handle);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(overlaps, 0);
    // Requires at least one success, so the test cannot pass by every open failing.
    EXPECT_GT(successes, 0);
}

TEST_F(FilesTest, SharingHoldsAcrossProcessesUntilTheHolderDies) {
    const std::string path = FDir.File("t.dat");
    FDir.Write("t.dat", "keep");
    // The lambda returns whether its exclusive open succeeded, and the test goes on only once
    // Ready is true.
    HoldingChild child(
        [&] { return OpenFile(path, FileAccess::ReadWrite, FileSharing::Exclusive) >= 0; });
    ASSERT_TRUE(child.Ready());
    EXPECT_EQ(OpenFile(path, FileAccess::Read, FileSharing::Shared), kInvalidHandle);
    EXPECT_EQ(GetLastError(), kErrorSharingViolation);
    // A create refused by the sharing rules must fail before truncating, so the content is still
    // "keep".
    EXPECT_EQ(CreateFile(path), kInvalidHandle);
    EXPECT_EQ(FDir.Read("t.dat"), "keep"); // a refused create truncates nothing
    EXPECT_FALSE(DeleteFile(path));
    EXPECT_EQ(GetLastError(), kErrorSharingViolation);
    // Once the holding process is killed, its lock is gone and a shared open succeeds.
    child.Kill();
    const int32_t handle = OpenFile(path, FileAccess::Read, FileSharing::Shared);
    EXPECT_GE(handle, 0);
    CloseFile(handle);
}

TEST_F(FilesTest, CreateTruncatesAndPositionalTransfersWork) {
    const std::string path = FDir.File("t.dat");
    FDir.Write("t.dat", "old content");
    const int32_t handle = CreateFile(path);
    ASSERT_GE(handle, 0);
    uint64_t size = 99;
    ASSERT_TRUE(GetFileSize(handle, size));
    EXPECT_EQ(size, 0u);

    // Writing 3 bytes at offset 5 of the empty file makes it 8 bytes long, and the gap reads as
    // zero. A 16-byte read at offset 4 therefore returns 4 bytes, "\0abc", and a read past the end
    // returns 0.
    EXPECT_EQ(WriteFile(handle, 5, "abc", 3), 3);
    ASSERT_TRUE(GetFileSize(handle, size));
    EXPECT_EQ(size, 8u);
    char buffer[16] = {};
    EXPECT_EQ(ReadFile(handle, 4, buffer, sizeof buffer), 4); // short at the end
    EXPECT_EQ(std::string(buffer, 4), std::string("\0abc", 4));
    EXPECT_EQ(ReadFile(handle, 100, buffer, 4), 0);

    EXPECT_TRUE(TruncateFile(handle, 6));
    EXPECT_TRUE(FlushFile(handle));
    ASSERT_TRUE(GetFileSize(handle, size));
    EXPECT_EQ(size, 6u);
    EXPECT_TRUE(CloseFile(handle));
    // A second close of the same handle fails with kErrorInvalidHandle.
    EXPECT_FALSE(CloseFile(handle));
    EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
}

TEST_F(FilesTest, AccessIsEnforcedPerHandle) {
    FDir.Write("t.dat", "data");
    const int32_t reader = OpenFile(FDir.File("t.dat"), FileAccess::Read, FileSharing::Shared);
    const int32_t writer = OpenFile(FDir.File("t.dat"), FileAccess::Write, FileSharing::Shared);
    char c;
    // A handle opened for reading refuses writes, and one opened for writing refuses reads; both
    // return -1 with access denied. A write through the writer is seen by the reader.
    EXPECT_EQ(WriteFile(reader, 0, "x", 1), -1);
    EXPECT_EQ(GetLastError(), kErrorAccessDenied);
    EXPECT_EQ(ReadFile(writer, 0, &c, 1), -1);
    EXPECT_EQ(GetLastError(), kErrorAccessDenied);
    EXPECT_EQ(WriteFile(writer, 0, "D", 1), 1);
    EXPECT_EQ(ReadFile(reader, 0, &c, 1), 1);
    EXPECT_EQ(c, 'D');
    CloseFile(reader);
    CloseFile(writer);
}

// A missing file gives file-not-found, a missing directory in the path gives path-not-found for
// open and create alike, and opening a directory gives access denied.
TEST_F(FilesTest, OpenFileErrorsTellFileFromPath) {
    EXPECT_EQ(OpenFile(FDir.File("none.dat"), FileAccess::Read, FileSharing::Shared),
              kInvalidHandle);
    EXPECT_EQ(GetLastError(), kErrorFileNotFound);
    EXPECT_EQ(OpenFile(FDir.File("nodir/x.dat"), FileAccess::Read, FileSharing::Shared),
              kInvalidHandle);
    EXPECT_EQ(GetLastError(), kErrorPathNotFound);
    EXPECT_EQ(CreateFile(FDir.File("nodir/x.dat")), kInvalidHandle);
    EXPECT_EQ(GetLastError(), kErrorPathNotFound);
    EXPECT_EQ(OpenFile(FDir.Path(), FileAccess::Read, FileSharing::Shared), kInvalidHandle);
    EXPECT_EQ(GetLastError(), kErrorAccessDenied);
}

TEST_F(FilesTest, DeleteAndRenameRefuseOpenFilesAndExistingTargets) {
    FDir.Write("a.dat", "a");
    FDir.Write("b.dat", "b");
    const int32_t handle = OpenFile(FDir.File("a.dat"), FileAccess::Read, FileSharing::Shared);
    // Renaming an open file fails with a sharing violation, and renaming onto an existing file
    // fails with already-exists, leaving the target's content as it was.
    EXPECT_FALSE(RenameFile(FDir.File("a.dat"), FDir.File("c.dat")));
    EXPECT_EQ(GetLastError(), kErrorSharingViolation);
    CloseFile(handle);

    EXPECT_FALSE(RenameFile(FDir.File("a.dat"), FDir.File("b.dat")));
    EXPECT_EQ(GetLastError(), kErrorAlreadyExists);
    EXPECT_EQ(FDir.Read("b.dat"), "b");
    EXPECT_TRUE(RenameFile(FDir.File("a.dat"), FDir.File("c.dat")));
    EXPECT_EQ(FDir.Read("c.dat"), "a");

    EXPECT_TRUE(DeleteFile(FDir.File("c.dat")));
    EXPECT_FALSE(DeleteFile(FDir.File("c.dat")));
    EXPECT_EQ(GetLastError(), kErrorFileNotFound);
    // Deleting a directory through DeleteFile fails with access denied.
    EXPECT_FALSE(DeleteFile(FDir.Path()));
    EXPECT_EQ(GetLastError(), kErrorAccessDenied);
}

TEST(ErrorsTest, MessagesAndLastErrorPerThread) {
    EXPECT_EQ(GetErrorMessage(kErrorFileNotFound), "The system cannot find the file specified.");
    EXPECT_EQ(GetErrorMessage(kErrorLockViolation),
              "The process cannot access the file because another process has locked a portion "
              "of the file.");
    // A code with no known text gets a generic message built from its number.
    EXPECT_EQ(GetErrorMessage(999), "System error 999.");
    SetLastError(kErrorSharingViolation);
    uint32_t seenByOtherThread = 1;
    // A new thread sees kErrorSuccess, while this thread keeps the value it set.
    std::thread([&] { seenByOtherThread = GetLastError(); }).join();
    EXPECT_EQ(seenByOtherThread, kErrorSuccess);
    EXPECT_EQ(GetLastError(), kErrorSharingViolation);
}
