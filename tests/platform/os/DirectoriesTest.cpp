/*
 * Checks file-name case matching, wildcard matching, case resolution of paths against a temporary
 * directory, and directory create, list and remove with the last-error codes they set. It also
 * checks the packing of a time value into date and time bits, and the temp and current directory
 * queries.
 */
#include "platform/os/Directories.h"
#include "platform/os/Errors.h"
#include "platform/os/NameMatching.h"
#include "tests/platform/os/TempDir.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace platform::os;

TEST(NameMatchingTest, CaseIsIgnoredForLatinLetters) {
    EXPECT_TRUE(NamesEqualIgnoringCase("ORDERS.TDBT", "orders.tdbt"));
    // Non-ASCII letters with accents and umlauts must match their other case as well.
    EXPECT_TRUE(NamesEqualIgnoringCase("ŐRSÉG_ÄÖÜ.dat", "őrség_äöü.DAT"));
    EXPECT_FALSE(NamesEqualIgnoringCase("orders.tdbt", "orders.tdbi"));
    EXPECT_FALSE(NamesEqualIgnoringCase("ab", "abc"));
}

// "*.*" also matches a name with no dot, and "?" needs exactly one character, so "a.in" fails
// "*.in?".
TEST(NameMatchingTest, Wildcards) {
    struct Case {
        const char* name;
        const char* pattern;
        bool matches;
    } const cases[] = {
        {"Orders.tdbt", "*.*", true},
        {"README", "*.*", true},
        {"Orders.tdbt", "*.TDBT", true},
        {"Orders.tdbi", "*.tdbt", false},
        {"Orders!Name.tdbi", "Orders!*.tdbi", true},
        {"a.in1", "*.in?", true},
        {"a.in", "*.in?", false},
        {"abc", "a*c", true},
        {"abcd", "a*c", false},
        {"x", "*", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesWildcard(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
}

// A path resolves to the single existing entry that matches ignoring case. When Items.dat and
// items.DAT both exist, the path keeps the spelling it was given, and a missing file is returned
// as given. Directory parts are still resolved when the leaf is new, and a trailing slash is kept.
TEST(DirectoriesTest, FindExistingCaseResolvesOnlyAnUnambiguousVariant) {
    TempDir dir;
    dir.Write("orders.tdbt", "");
    dir.Write("Items.dat", "");
    dir.Write("items.DAT", "");
    EXPECT_EQ(FindExistingCase(dir.File("ORDERS.TDBT")), dir.File("orders.tdbt"));
    EXPECT_EQ(FindExistingCase(dir.File("orders.tdbt")), dir.File("orders.tdbt"));
    EXPECT_EQ(FindExistingCase(dir.File("ITEMS.DAT")), dir.File("ITEMS.DAT"));
    EXPECT_EQ(FindExistingCase(dir.File("Items.dat")), dir.File("Items.dat"));
    EXPECT_EQ(FindExistingCase(dir.File("new.tdbt")), dir.File("new.tdbt"));

    std::filesystem::create_directory(dir.File("Data"));
    dir.Write("Data/deu_hun.tdbt", "");
    EXPECT_EQ(FindExistingCase(dir.File("DATA/Deu_Hun.tdbt")), dir.File("Data/deu_hun.tdbt"));
    EXPECT_EQ(FindExistingCase(dir.File("DATA/new.tdbt")), dir.File("Data/new.tdbt"));
    EXPECT_EQ(FindExistingCase(dir.File("data/")), dir.File("Data/"));
}

TEST(DirectoriesTest, CreateListAndRemove) {
    TempDir dir;
    ASSERT_TRUE(CreateDirectory(dir.File("sub")));
    // Creating an existing directory fails and leaves kErrorAlreadyExists as the last error.
    EXPECT_FALSE(CreateDirectory(dir.File("sub")));
    EXPECT_EQ(GetLastError(), kErrorAlreadyExists);
    dir.Write("sub/a.dat", "12345");

    std::vector<DirectoryEntry> entries;
    ASSERT_TRUE(ListDirectory(dir.Path(), entries));
    ASSERT_EQ(entries.size(), 1u); // no "." or ".."
    EXPECT_EQ(entries[0].Name, "sub");
    EXPECT_EQ(entries[0].Attributes & kAttributeDirectory, kAttributeDirectory);

    ASSERT_TRUE(ListDirectory(dir.File("sub"), entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Name, "a.dat");
    EXPECT_EQ(entries[0].Size, 5u);
    EXPECT_EQ(entries[0].Attributes & kAttributeDirectory, 0u);

    // A directory that still holds a.dat cannot be removed.
    EXPECT_FALSE(RemoveDirectory(dir.File("sub")));
    EXPECT_EQ(GetLastError(), kErrorDirectoryNotEmpty);
    EXPECT_FALSE(ListDirectory(dir.File("none"), entries));
    EXPECT_EQ(GetLastError(), kErrorFileNotFound);
}

TEST(DirectoriesTest, PackedDateTime) {
    // 1 January 1980 is the earliest packed date.
    EXPECT_EQ(ToPackedDateTime(0), (1u << 5 | 1u) << 16);
    const uint32_t packed = ToPackedDateTime(1700000000); // November 2023
    // The year, as an offset from 1980, sits from bit 25 up, and the month in the four bits from
    // bit 21.
    EXPECT_EQ(packed >> 25, 2023u - 1980u);
    EXPECT_EQ((packed >> 21) & 0xF, 11u);
}

TEST(DirectoriesTest, TempAndCurrentDirectory) {
    // The temp directory ends with a slash, and the current directory must agree with
    // std::filesystem.
    EXPECT_EQ(GetTempDirectory().back(), '/');
    EXPECT_EQ(GetCurrentDirectory(), std::filesystem::current_path().string());
}
