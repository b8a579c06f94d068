/*
 * Covers the stream wrapper that raises exceptions over the OS file system. Failed opens and
 * creates map to separate exception classes whose messages quote the expanded path and the
 * system's text. Reads, seeks, truncation and range locks go through the same wrapper. MessageOf
 * runs an action and returns the message of an exception of type E, or a marker text when nothing
 * is thrown. An exception of another type passes through MessageOf and fails the test.
 */
#include "engine/storage/dwFileSystem.h"
#include "tests/platform/os/TempDir.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

class FileSystemStreamTest : public ::testing::Test {
protected:
    // Expands a name against the temporary directory, the same way the exception messages quote
    // it.
    std::u16string Full(const std::string& name) { return Utf8ToUtf16(FDir.File(name)); }

    TempDir FDir;
    TdwOSFileSystem FFs{Utf8ToUtf16(FDir.Path())};
};

template <typename E> std::u16string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const E& e) {
        return e.Message();
    }
    return u"(nothing raised)";
}

} // namespace

TEST_F(FileSystemStreamTest, OpenAndCreateFailuresRaiseTheirExceptions) {
    // An absent file in an existing directory raises the file-not-found class.
    EXPECT_EQ(MessageOf<EdwFileNotFoundError>([&] { TdwFileSystemStream(u"x.tdbl", 0x42, FFs); }),
              u"Cannot open file \"" + Full("x.tdbl") +
                  u"\". The system cannot find the file specified.");
    // A missing directory is not a missing file.
    const std::u16string message =
        MessageOf<EFileOpenError>([&] { TdwFileSystemStream(u"no/x.tdbl", 0x42, FFs); });
    EXPECT_EQ(message, u"Cannot open file \"" + Full("no/x.tdbl") +
                           u"\". The system cannot find the path specified.");
    EXPECT_EQ(
        MessageOf<EFileCreateError>([&] { TdwFileSystemStream(u"no/x.tdbl", kModeCreate, FFs); }),
        u"Cannot create file \"" + Full("no/x.tdbl") +
            u"\". The system cannot find the path specified.");

    // While holder keeps the file it created, opening the same file again fails with the sharing
    // message instead of the not-found message.
    TdwFileSystemStream holder(u"x.tdbl", kModeCreate, FFs);
    EXPECT_EQ(
        MessageOf<EFileOpenError>([&] { TdwFileSystemStream(u"x.tdbl", 0x42, FFs); }),
        u"Cannot open file \"" + Full("x.tdbl") +
            u"\". The process cannot access the file because it is being used by another process.");
}

TEST_F(FileSystemStreamTest, ReadWriteSeekAndSize) {
    TdwFileSystemStream stream(u"s.dat", kModeCreate, FFs);
    stream.WriteBuffer("hello world", 11);
    EXPECT_EQ(stream.Position(), 11);
    EXPECT_EQ(stream.Size(), 11);
    // Origin 2 counts from the end and origin 1 from the current position: 11 - 5 gives 6, and
    // after reading five bytes 11 - 6 gives 5.
    EXPECT_EQ(stream.Seek(-5, 2), 6);
    char buffer[8] = {};
    stream.ReadBuffer(buffer, 5);
    EXPECT_EQ(std::string(buffer, 5), "world");
    EXPECT_EQ(stream.Seek(-6, 1), 5);
    // Read returns the count it actually got (6 of the 8 asked for), whereas ReadBuffer raises
    // EStreamError when it gets fewer bytes than requested.
    EXPECT_EQ(stream.Read(buffer, 8), 6);
    EXPECT_EQ(stream.Position(), 11);
    EXPECT_EQ(MessageOf<EStreamError>([&] { stream.ReadBuffer(buffer, 1); }), u"Stream read error");
    stream.SetSize(5);
    EXPECT_EQ(stream.Size(), 5);
}

TEST_F(FileSystemStreamTest, RangeLocksBetweenTwoStreams) {
    FDir.Write("t.tdbl", std::string(100, '\0'));
    TdwFileSystemStream first(u"t.tdbl", 0x42, FFs);
    TdwFileSystemStream second(u"t.tdbl", 0x42, FFs);
    EXPECT_FALSE(second.IsRangeLocked(0, 4));
    EXPECT_TRUE(first.LockRange(0, 4, true)); // the trial lock was given back
    EXPECT_TRUE(second.IsRangeLocked(2, 1));
    EXPECT_FALSE(second.LockRange(3, 1, true));
    EXPECT_TRUE(first.IsRangeLocked(0, 4)); // its own lock counts as well
    first.UnlockRange(0, 4, true);
    EXPECT_FALSE(second.IsRangeLocked(0, 4));

    // A stream built on handle -1 reports the file system's -6 lock result as an EStreamError with
    // an empty name.
    TdwFileSystemStream adopted(-1, FFs);
    EXPECT_EQ(MessageOf<EStreamError>([&] { adopted.LockRange(0, 1, true); }),
              u"Cannot lock storage \"\"; error code = -6");
}
