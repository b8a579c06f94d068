/*
 * Tests the OS file system layer against a temporary directory. It covers name expansion against
 * the base directory, lookup of names that differ only in letter case, SetFileSize that only
 * shrinks, copies of files and directory trees, pattern search, share modes with the physically
 * exclusive switch, and byte-range locks. Handles are int32 values that are negative on failure,
 * with the cause read afterwards from GetLastError. Some calls raise exceptions instead of
 * returning a failure. Each fixture roots a fresh TdwOSFileSystem in its own TempDir, so relative
 * names land there.
 */
#include "engine/storage/dwFileSystem.h"
#include "platform/os/Errors.h"
#include "tests/platform/os/TempDir.h"

#include <gtest/gtest.h>
#include <map>

namespace {

std::u16string U(const std::string& s) { return Utf8ToUtf16(s); }

class OSFileSystemTest : public ::testing::Test {
protected:
    TempDir FDir;
    TdwOSFileSystem FFs{U(FDir.Path())};
};

} // namespace

TEST(ExpandFileNameTest, ResolvesAgainstTheBaseDirectory) {
    // Case rows: relative names resolve against the base and ".." climbs one level, while absolute
    // names pass through unchanged. A base with or without a trailing slash behaves the same. An
    // empty name yields the base with a trailing slash, and an empty base leaves a relative name
    // as it is.
    struct Case {
        const char16_t* base;
        const char16_t* name;
        const char16_t* expected;
    } const cases[] = {
        {u"/a/b", u"../x.tdbt", u"/a/x.tdbt"},  {u"/a/b", u"../../x.tdbt", u"/x.tdbt"},
        {u"/a/b", u"./x.tdbt", u"/a/b/x.tdbt"}, {u"/a/b", u"x.tdbt", u"/a/b/x.tdbt"},
        {u"/a/b/", u"x.tdbt", u"/a/b/x.tdbt"},  {u"/a/b", u"sub/x.tdbt", u"/a/b/sub/x.tdbt"},
        {u"/a/b", u"/y.tdbt", u"/y.tdbt"},      {u"/a/b", u"", u"/a/b/"},
        {u"", u"../x.tdbt", u"../x.tdbt"},      {u"", u"", u""},
    };
    for (const auto& c : cases) {
        TdwOSFileSystem fs(c.base);
        EXPECT_EQ(Utf16ToUtf8(fs.ExpandFileName(c.name)), Utf16ToUtf8(c.expected))
            << Utf16ToUtf8(c.base) << " + " << Utf16ToUtf8(c.name);
    }
}

TEST_F(OSFileSystemTest, NamesAreFoundWithoutRegardToLetterCase) {
    // The file on disk is lower case, and lookups in any letter case still find it.
    FDir.Write("orders.tdbt", "data");
    EXPECT_TRUE(FFs.FileExists(u"ORDERS.TDBT"));
    const int32_t handle = FFs.OpenFile(u"Orders.Tdbt", kModeRead | kModeShareDenyNone);
    ASSERT_GE(handle, 0);
    char buffer[4];
    EXPECT_EQ(FFs.FileRead(handle, 0, buffer, 4), 4);
    FFs.CloseFile(handle);

    // A new file takes the given name unless a case variant exists already.
    FFs.CloseFile(FFs.CreateFile(u"New.tdbi"));
    // Creating "ORDERS.tdbt" reuses the existing "orders.tdbt" under its old spelling and
    // truncates it to empty.
    FFs.CloseFile(FFs.CreateFile(u"ORDERS.tdbt"));
    EXPECT_TRUE(std::filesystem::exists(FDir.File("New.tdbi")));
    EXPECT_FALSE(std::filesystem::exists(FDir.File("ORDERS.tdbt")));
    EXPECT_EQ(FDir.Read("orders.tdbt"), ""); // created over the existing file

    // A rename that only changes letter case succeeds, but renaming onto a case variant of another
    // existing file fails and sets GetLastError.
    EXPECT_TRUE(FFs.RenameFile(u"ORDERS.TDBT", u"Orders.tdbt")); // a change of case only
    EXPECT_TRUE(std::filesystem::exists(FDir.File("Orders.tdbt")));
    EXPECT_FALSE(FFs.RenameFile(u"new.TDBI", u"orders.TDBT")); // would make a twin
    EXPECT_EQ(FFs.GetLastError(), 183);
    EXPECT_TRUE(FFs.DeleteFile(u"NEW.TDBI"));
    EXPECT_FALSE(std::filesystem::exists(FDir.File("New.tdbi")));
}

TEST_F(OSFileSystemTest, SetFileSizeOnlyTruncates) {
    FDir.Write("t.dat", "0123456789");
    const int32_t handle = FFs.OpenFile(u"t.dat", kModeReadWrite | kModeShareExclusive);
    // Asking for 100 bytes leaves the file at 10 bytes. EndOfFile becomes true at the offset equal
    // to the size.
    FFs.SetFileSize(handle, 100);
    EXPECT_EQ(FFs.GetFileSize(handle), 10);
    EXPECT_FALSE(FFs.EndOfFile(handle, 9));
    EXPECT_TRUE(FFs.EndOfFile(handle, 10));
    FFs.SetFileSize(handle, 4);
    EXPECT_EQ(FFs.GetFileSize(handle), 4);
    FFs.CloseFile(handle);

    const int32_t reader = FFs.OpenFile(u"t.dat", kModeRead | kModeShareDenyNone);
    try {
        // Truncating through a read-only handle raises EInOutError, and asking the size of a
        // closed handle raises the base Exception carrying the system code.
        FFs.SetFileSize(reader, 2);
        ADD_FAILURE() << "a read-only handle cannot truncate";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Message(), u"Cannot set end of of file");
    }
    FFs.CloseFile(reader);
    try {
        FFs.GetFileSize(reader);
        ADD_FAILURE() << "a closed handle has no size";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Windows cannot determine file size (6).");
    }
}

TEST_F(OSFileSystemTest, CopyFileCopiesWholeChunksAndIntoDirectories) {
    // Each byte is i * 7 truncated to a byte, so a chunk copied to the wrong place would change
    // the content.
    std::string content(8192, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    FDir.Write("src.tdbt", content);
    EXPECT_TRUE(FFs.CopyFile(u"src.tdbt", u"dst.tdbt"));
    EXPECT_EQ(FDir.Read("dst.tdbt"), content);

    ASSERT_TRUE(FFs.CreateDir(u"backup"));
    FDir.Write("small.dat", "abc");
    // When the destination is a directory, the file is copied into it under its source name.
    EXPECT_TRUE(FFs.CopyFile(u"small.dat", u"backup"));
    EXPECT_EQ(FDir.Read("backup/small.dat"), "abc");

    // A missing source or a missing target directory makes CopyFile return false instead of
    // raising.
    EXPECT_FALSE(FFs.CopyFile(u"missing.dat", u"x.dat"));
    EXPECT_FALSE(FFs.CopyFile(u"small.dat", u"nodir/x.dat"));
}

TEST_F(OSFileSystemTest, CopyFileReportsAReadFailureInsteadOfATruncatedCopy) {
    FDir.Write("src.dat", std::string(10000, 'x'));
    const int32_t locker = FFs.OpenFile(u"src.dat", kModeReadWrite | kModeShareDenyNone);
    // Another handle locks byte 5000 in the middle of the file, so a read partway through the copy
    // fails and CopyFile reports false.
    ASSERT_EQ(FFs.LockFile(locker, 5000, 5001, true), 1);
    EXPECT_FALSE(FFs.CopyFile(u"src.dat", u"dst.dat"));
    FFs.CloseFile(locker);
}

TEST_F(OSFileSystemTest, CopyFromCopiesATree) {
    std::filesystem::create_directories(FDir.File("src/sub"));
    const std::string big(70000, 'b');
    FDir.Write("src/a.dat", "a");
    FDir.Write("src/sub/big.dat", big);
    ASSERT_TRUE(FFs.CreateDir(u"dst"));
    // CopyFrom recreates each subdirectory of the source and copies the files, including the
    // 70000-byte one, into the matching place under dst.
    FFs.CopyFrom(FFs, u"src", u"dst");
    EXPECT_EQ(FDir.Read("dst/a.dat"), "a");
    EXPECT_EQ(FDir.Read("dst/sub/big.dat"), big);

    try {
        // Directories are created and not merged, so copying the tree again raises EInOutError
        // naming the relative path.
        FFs.CopyFrom(FFs, u"src", u"dst"); // "dst/sub" exists now
        ADD_FAILURE() << "an existing directory cannot be created";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Message(), u"Cannot create directory \"dst/sub\".");
    }
    try {
        FFs.CopyFrom(FFs, u"src/sub", u"nodir");
        ADD_FAILURE() << "a missing destination cannot take files";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Message(), u"Cannot create file \"nodir/big.dat\".");
    }
}

TEST_F(OSFileSystemTest, FindListsEntriesByPatternAndAttributes) {
    FDir.Write("a.tdbt", "12345");
    FDir.Write("a!x.tdbi", "");
    std::filesystem::create_directory(FDir.File("sub.tdbt"));

    // Collects each found name with its size, using -1 for directories. FindFileClose runs after
    // the loop ends.
    auto find = [&](const std::u16string& path, int32_t attr) {
        std::map<std::string, int64_t> found;
        TdwFindFileRec rec;
        for (bool ok = FFs.FindFirstFile(path, attr, rec); ok; ok = FFs.FindNextFile(rec))
            found[Utf16ToUtf8(rec.Name)] = (rec.Attr & kFileAttrDirectory) ? -1 : rec.Size;
        FFs.FindFileClose(rec);
        return found;
    };
    using Found = std::map<std::string, int64_t>;
    // With attribute 0 only files match, and kFileAttrAnyFile adds directories. Patterns match
    // without regard to letter case.
    EXPECT_EQ(find(u"*.*", 0), (Found{{"a.tdbt", 5}, {"a!x.tdbi", 0}}));
    EXPECT_EQ(find(u"*.TDBT", kFileAttrAnyFile), (Found{{"a.tdbt", 5}, {"sub.tdbt", -1}}));
    EXPECT_EQ(find(u"A.TDBT", 0), (Found{{"a.tdbt", 5}}));
    EXPECT_EQ(find(u"*.tdbb", kFileAttrAnyFile), Found{});

    // A trailing slash is accepted, files and directories are told apart, and an absolute path
    // also works.
    EXPECT_TRUE(FFs.DirectoryExists(u"sub.tdbt/"));
    EXPECT_FALSE(FFs.FileExists(u"sub.tdbt"));
    EXPECT_FALSE(FFs.DirectoryExists(u"a.tdbt"));
    EXPECT_TRUE(FFs.DirectoryExists(U(FDir.Path())));
}

TEST_F(OSFileSystemTest, OpenModesAndPhysicallyExclusive) {
    FDir.Write("t.net", "x");
    const int32_t shared = FFs.OpenFile(u"t.net", kModeReadWrite | kModeShareDenyNone);
    ASSERT_GE(shared, 0);
    const int32_t second = FFs.OpenFile(u"t.net", kModeRead | kModeShareDenyNone);
    EXPECT_GE(second, 0);
    EXPECT_LT(FFs.OpenFile(u"t.net", kModeRead | kModeShareExclusive), 0);
    EXPECT_EQ(FFs.GetLastError(), 32);
    // An access value outside the defined modes fails and sets its own error code.
    EXPECT_LT(FFs.OpenFile(u"t.net", 0x03), 0); // no such access
    EXPECT_EQ(FFs.GetLastError(), 87);
    FFs.CloseFile(second);

    // While the switch is on, each open is exclusive: it fails while the shared handle is open and
    // succeeds once that handle closes. A handle opened that way keeps blocking others after the
    // switch is turned off.
    FFs.SetPhysicallyExclusive(true);
    EXPECT_LT(FFs.OpenFile(u"t.net", kModeRead | kModeShareDenyNone), 0);
    FFs.CloseFile(shared);
    const int32_t exclusive = FFs.OpenFile(u"t.net", kModeRead | kModeShareDenyNone);
    ASSERT_GE(exclusive, 0);
    FFs.SetPhysicallyExclusive(false);
    EXPECT_LT(FFs.OpenFile(u"t.net", kModeRead | kModeShareDenyNone), 0);
    FFs.CloseFile(exclusive);
}

TEST_F(OSFileSystemTest, LockFileUsesTheLowWordsAndReportsHolders) {
    FDir.Write("t.net", std::string(64, '\0'));
    const int32_t a = FFs.OpenFile(u"t.net", kModeReadWrite | kModeShareDenyNone);
    const int32_t b = FFs.OpenFile(u"t.net", kModeReadWrite | kModeShareDenyNone);
    const int64_t high = int64_t{1} << 32;
    // Only the low 32 bits of the offsets are used, so adding high does not move the range.
    EXPECT_EQ(FFs.LockFile(a, high + 10, high + 14, true), 1); // bytes 10 to 13
    // b cannot lock byte 13, which a holds, but byte 14 is free.
    EXPECT_EQ(FFs.LockFile(b, 13, 14, false), 0);
    EXPECT_EQ(FFs.LockFile(b, 14, 15, false), 1);
    char c;
    // A read through b that touches a's locked bytes returns 0 bytes and sets GetLastError.
    EXPECT_EQ(FFs.FileRead(b, 12, &c, 1), 0);
    EXPECT_EQ(FFs.GetLastError(), 33);
    FFs.UnlockFile(a, 10, 14, true);
    EXPECT_EQ(FFs.LockFile(b, 13, 14, false), 1);
    // An invalid handle makes LockFile return -6 instead of 0 or 1.
    EXPECT_EQ(FFs.LockFile(-1, 0, 1, false), -6);
    FFs.CloseFile(a);
    FFs.CloseFile(b);
}

TEST(FileSystemTest, ErrorMessages) {
    TdwOSFileSystem fs;
    EXPECT_EQ(fs.GetErrorMessage(2), u"The system cannot find the file specified.");
    // Codes 1000 and 1001 have their own texts, apart from the system messages.
    EXPECT_EQ(fs.GetErrorMessage(1000), u"No locking support");
    EXPECT_EQ(fs.GetErrorMessage(1001), u"Unknown reason");
    // Handle 0 counts as valid and -1 does not, matching the rule that failed opens return
    // negative values.
    EXPECT_TRUE(TdwFileSystem::IsValidHandle(0));
    EXPECT_FALSE(TdwFileSystem::IsValidHandle(-1));
}

TEST_F(OSFileSystemTest, ForcePathCreatesMissingDirectories) {
    // Creates every missing level of the path, and calling it again on an existing path with a
    // trailing slash still reports true.
    EXPECT_TRUE(FFs.ForcePath(u"x/y/z"));
    EXPECT_TRUE(FFs.DirectoryExists(u"x/y/z"));
    EXPECT_TRUE(FFs.ForcePath(u"x/y/z/"));
}
