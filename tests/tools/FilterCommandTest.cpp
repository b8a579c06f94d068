// lexorda-admin filter as a process on the dictionary word list: the entries
// in the index's order, their count, the index and range on stderr, and a
// bad condition refused with the parser's message.
#include <gtest/gtest.h>

#include "AdminProcess.h"
#include "tests/platform/os/TempDir.h"

#include <sstream>

namespace {

// The same word list the dictionary tests import.
const std::string kWordList = std::string(LEXORDA_SOURCE_DIR) + "/data/deu_hun.tsv";

std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> lines;
    std::istringstream in(Text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// SetUp builds a fresh dictionary and imports the word list before each test, so every test starts
// from the same full table.
class FilterCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto created = RunAdmin({"create-dictionary", FDir.File("d"), "--collation", "DEU:German",
                                       "--collation", "HUN:Hungarian"});
        ASSERT_EQ(created.ExitCode, 0) << created.Err;
        const auto imported = RunAdmin({"import", Table(), kWordList});
        ASSERT_EQ(imported.ExitCode, 0) << imported.Err;
    }
    std::string Table() const { return FDir.File("d") + "/Deu_Hun"; }
    TempDir FDir;
};

TEST_F(FilterCommandTest, StaticAndIncrementalFiltersPrintTheSameEntriesInTheIndexOrder) {
    const auto all = RunAdmin({"dump", Table(), "--index", "HUN"});
    ASSERT_EQ(all.ExitCode, 0) << all.Err;
    std::vector<std::string> expected;
    // The dump's entries whose HUN begins with h (the collation ignores case).
    const std::vector<std::string> dumped = Lines(all.Out);
    // Builds the expected lines from the HUN-ordered dump: the lines whose second field starts
    // with h or H, kept in their dump order.
    for (size_t i = 1; i < dumped.size(); ++i) {
        const std::string& line = dumped[i];
        const size_t tab = line.find('\t');
        if (tab != std::string::npos && (line[tab + 1] == 'h' || line[tab + 1] == 'H')) expected.push_back(line);
    }
    ASSERT_FALSE(expected.empty());

    // With --index HUN the matching entries print in that index's order. stderr names the index
    // and the key range it scans.
    const auto filtered = RunAdmin({"filter", Table(), "HUN LIKE 'h%'", "--index", "HUN"});
    ASSERT_EQ(filtered.ExitCode, 0) << filtered.Err;
    std::vector<std::string> lines = Lines(filtered.Out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "DEU\tHUN\tLEIR");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), expected);
    EXPECT_EQ(filtered.Err, "index: HUN\nrange: h .. h\\0\n");

    // --incremental must print exactly the same lines as the static filter.
    const auto incremental = RunAdmin({"filter", Table(), "HUN LIKE 'h%'", "--index", "HUN", "--incremental"});
    ASSERT_EQ(incremental.ExitCode, 0) << incremental.Err;
    EXPECT_EQ(incremental.Out, filtered.Out);

    // --count prints only the number of matching entries.
    const auto counted = RunAdmin({"filter", Table(), "HUN LIKE 'h%'", "--count"});
    ASSERT_EQ(counted.ExitCode, 0) << counted.Err;
    EXPECT_EQ(counted.Out, std::to_string(expected.size()) + "\n");
}

TEST_F(FilterCommandTest, AConditionNoIndexHelpsIsSaidSoAndABadOneIsRefused) {
    // No index covers LEIR, so stderr says every record is tested, and the command still succeeds.
    const auto scanned = RunAdmin({"filter", Table(), "LEIR LIKE '%Haus%'", "--count"});
    ASSERT_EQ(scanned.ExitCode, 0) << scanned.Err;
    EXPECT_EQ(scanned.Err, "index: none, every record is tested\n");
    // An incomplete condition gives exit 1 and the parser's "Syntax error in expression" message.
    const auto bad = RunAdmin({"filter", Table(), "HUN >="});
    EXPECT_EQ(bad.ExitCode, 1);
    EXPECT_EQ(bad.Err.rfind("Syntax error in expression \"", 0), 0u) << bad.Err;
    // A missing condition gives exit 2.
    EXPECT_EQ(RunAdmin({"filter", Table()}).ExitCode, 2);
}

} // namespace
