#include "platform/os/Errors.h"
#include "platform/os/Files.h"
#include "tests/platform/os/HoldingChild.h"
#include "tests/platform/os/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform::os;

namespace {

class LocksTest : public ::testing::Test {
protected:
    void SetUp() override {
        FPath = FDir.File("t.net");
        FDir.Write("t.net", std::string(200, 'x'));
    }
    int32_t OpenShared() { return OpenFile(FPath, FileAccess::ReadWrite, FileSharing::Shared); }

    TempDir FDir;
    std::string FPath;
};

} // namespace

TEST_F(LocksTest, LockOfAnotherProcessIsMandatoryAndDiesWithIt) {
    HoldingChild child([&] {
        const int32_t handle = OpenShared();
        return handle >= 0 && LockRange(handle, 100, 10);
    });
    ASSERT_TRUE(child.Ready());

    const int32_t handle = OpenShared();
    ASSERT_GE(handle, 0);
    char buffer[20];
    EXPECT_FALSE(LockRange(handle, 105, 1));
    EXPECT_EQ(GetLastError(), kErrorLockViolation);
    EXPECT_EQ(ReadFile(handle, 95, buffer, 10), -1);
    EXPECT_EQ(GetLastError(), kErrorLockViolation);
    EXPECT_EQ(WriteFile(handle, 109, "y", 1), -1);
    EXPECT_EQ(GetLastError(), kErrorLockViolation);
    EXPECT_EQ(ReadFile(handle, 90, buffer, 10), 10); // ends just before the range
    EXPECT_EQ(WriteFile(handle, 110, "y", 1), 1);    // starts just after it

    child.Kill();
    EXPECT_TRUE(LockRange(handle, 100, 10));
    EXPECT_EQ(ReadFile(handle, 95, buffer, 10), 10); // own locks do not stand in the way
    CloseFile(handle);
}

TEST_F(LocksTest, TwoHandlesOfOneProcessExcludeEachOther) {
    const int32_t first = OpenShared();
    const int32_t second = OpenShared();
    ASSERT_TRUE(LockRange(first, 0, 4));
    EXPECT_FALSE(LockRange(second, 3, 2));
    char c;
    EXPECT_EQ(ReadFile(second, 2, &c, 1), -1);
    EXPECT_EQ(GetLastError(), kErrorLockViolation);

    // Closing a handle drops its locks.
    CloseFile(first);
    EXPECT_TRUE(LockRange(second, 3, 2));
    CloseFile(second);
}

TEST_F(LocksTest, OwnLocksDoNotStackAndUnlockMustMatchExactly) {
    const int32_t handle = OpenShared();
    const int32_t other = OpenShared();
    ASSERT_TRUE(LockRange(handle, 10, 5));
    EXPECT_FALSE(LockRange(handle, 14, 1)); // overlaps its own lock
    EXPECT_EQ(GetLastError(), kErrorLockViolation);
    EXPECT_TRUE(LockRange(handle, 15, 1)); // adjacent is fine

    EXPECT_FALSE(UnlockRange(handle, 10, 6)); // not a range that was locked
    EXPECT_EQ(GetLastError(), kErrorNotLocked);
    EXPECT_FALSE(LockRange(other, 12, 1)); // still locked
    EXPECT_TRUE(UnlockRange(handle, 10, 5));
    EXPECT_TRUE(LockRange(other, 12, 1));
    EXPECT_FALSE(LockRange(other, 15, 1)); // the second lock is untouched
    EXPECT_TRUE(LockRange(handle, 0, 0));  // zero bytes lock nothing
    EXPECT_TRUE(LockRange(other, 0, 1));
    CloseFile(handle);
    CloseFile(other);
}

// A file the process may only read is opened with a read-only descriptor, which
// can hold only shared kernel locks; its byte-range locks must still exclude.
TEST_F(LocksTest, LocksOfAHandleOnAnUnwritableFileExcludeToo) {
    ::chmod(FDir.Path().c_str(), 0755);
    ::chmod(FPath.c_str(), 0444);
    HoldingChild child([&] {
        if (::geteuid() == 0 && ::setresuid(65534, 65534, 65534) != 0) return false;
        const int32_t first = OpenFile(FPath, FileAccess::Read, FileSharing::Shared);
        const int32_t second = OpenFile(FPath, FileAccess::Read, FileSharing::Shared);
        return first >= 0 && second >= 0 &&
               OpenFile(FPath, FileAccess::ReadWrite, FileSharing::Shared) < 0 &&
               LockRange(first, 50, 1) && !LockRange(second, 50, 1) &&
               GetLastError() == kErrorLockViolation;
    });
    ASSERT_TRUE(child.Ready());
    const int32_t handle = OpenFile(FPath, FileAccess::Read, FileSharing::Shared);
    char c;
    EXPECT_FALSE(LockRange(handle, 50, 1));
    EXPECT_EQ(ReadFile(handle, 50, &c, 1), -1);
    EXPECT_EQ(GetLastError(), kErrorLockViolation);
    child.Kill();
    EXPECT_TRUE(LockRange(handle, 50, 1));
    CloseFile(handle);
}
