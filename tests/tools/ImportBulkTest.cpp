// import into an empty dictionary as a bulk load, as processes: the same
// table as an import record by record, progress lines for import, create-index
// and rebuild-indexes, and a load killed at random moments leaving a table
// that opens, passes the check and holds none or all of the entries.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <sstream>
#include <thread>

#include "AdminProcess.h"
#include "tests/platform/os/TempDir.h"

namespace {

using TClock = std::chrono::steady_clock;

// Counts newline characters, so a dump of a header line and N entries gives N + 1; a last line
// without a newline is not counted.
size_t LineCount(const std::string& Text) { return static_cast<size_t>(std::count(Text.begin(), Text.end(), '\n')); }

class ImportBulkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixed seed gives the same word list on every run, so the counts and dumps compared
        // below stay the same.
        const auto words = RunAdmin({"sample-words", "3000", "--seed", "5"});
        ASSERT_EQ(words.ExitCode, 0);
        FWords = words.Out;
        FDir.Write("words.tsv", FWords);
    }
    std::string Table(const std::string& Dir) const { return FDir.File(Dir) + "/Deu_Hun"; }
    void Create(const std::string& Dir) {
        // Removing the directory first lets the same dictionary be created again, as the kill test
        // does before every trial.
        std::filesystem::remove_all(FDir.File(Dir));
        const auto created = RunAdmin({"create-dictionary", FDir.File(Dir), "--collation", "DEU:German",
                                       "--collation", "HUN:Hungarian"});
        ASSERT_EQ(created.ExitCode, 0) << created.Err;
    }

    TempDir FDir;
    std::string FWords;
};

TEST_F(ImportBulkTest, ABulkLoadGivesTheTableAnImportRecordByRecordGives) {
    Create("bulk");
    const auto bulk = RunAdmin({"import", Table("bulk"), FDir.File("words.tsv")});
    ASSERT_EQ(bulk.ExitCode, 0) << bulk.Err;
    // 6000 is twice the record count; after the next test adds one index, rebuild-indexes reports
    // 9000, three times it.
    EXPECT_EQ(bulk.Out, "imported: 3000\n");
    EXPECT_NE(bulk.Err.find("import: 3000 of 3000\n"), std::string::npos) << bulk.Err;
    EXPECT_NE(bulk.Err.find("indexes: 6000 of 6000\n"), std::string::npos) << bulk.Err;

    // The first entry alone, then the others into the filled table: every
    // record keeps the indexes current as it goes in.
    Create("single");
    // second is the offset just past the second newline, the end of the first entry: for
    // "H\nA\nB\n" it is 4, so first.tsv gets "H\nA\n" and rest.tsv gets "H\nB\n".
    const size_t second = FWords.find('\n', FWords.find('\n') + 1) + 1;
    const std::string header = FWords.substr(0, FWords.find('\n') + 1);
    FDir.Write("first.tsv", FWords.substr(0, second));
    FDir.Write("rest.tsv", header + FWords.substr(second));
    ASSERT_EQ(RunAdmin({"import", Table("single"), FDir.File("first.tsv")}).ExitCode, 0);
    const auto rest = RunAdmin({"import", Table("single"), FDir.File("rest.tsv")});
    ASSERT_EQ(rest.ExitCode, 0) << rest.Err;
    // The missing index progress line shows that importing into a table that already holds records
    // does no separate index build.
    EXPECT_EQ(rest.Err.find("indexes:"), std::string::npos) << rest.Err;

    for (const std::string dir : {"bulk", "single"}) {
        const auto check = RunAdmin({"check", Table(dir)});
        EXPECT_EQ(check.ExitCode, 0) << dir << ": " << check.Out << check.Err;
    }
    // An empty option list dumps in record order, the others by each index; order[1] names the
    // index in a failure message.
    for (const std::vector<std::string> order : {std::vector<std::string>{}, {"--index", "DEU"}, {"--index", "HUN"}}) {
        std::vector<std::string> bulkArgs{"dump", Table("bulk")}, singleArgs{"dump", Table("single")};
        bulkArgs.insert(bulkArgs.end(), order.begin(), order.end());
        singleArgs.insert(singleArgs.end(), order.begin(), order.end());
        const auto fromBulk = RunAdmin(bulkArgs);
        ASSERT_EQ(fromBulk.ExitCode, 0) << fromBulk.Err;
        // 3001 lines are the header and all 3000 entries.
        EXPECT_EQ(LineCount(fromBulk.Out), 3001u);
        EXPECT_EQ(fromBulk.Out, RunAdmin(singleArgs).Out) << (order.empty() ? "record order" : order[1]);
    }
}

TEST_F(ImportBulkTest, IndexBuildsReportProgress) {
    Create("a");
    ASSERT_EQ(RunAdmin({"import", Table("a"), FDir.File("words.tsv")}).ExitCode, 0);
    // Adds one index, BOTH, over HUN and DEU; its progress counts each of the 3000 records once.
    const auto created = RunAdmin({"create-index", Table("a"), "BOTH", "HUN, DEU"});
    ASSERT_EQ(created.ExitCode, 0) << created.Err;
    EXPECT_EQ(created.Err, "index BOTH: 3000 of 3000\n");
    const auto rebuilt = RunAdmin({"rebuild-indexes", Table("a")});
    ASSERT_EQ(rebuilt.ExitCode, 0) << rebuilt.Err;
    EXPECT_EQ(rebuilt.Err, "indexes: 9000 of 9000\n");
    EXPECT_EQ(RunAdmin({"check", Table("a")}).ExitCode, 0);
}

// lexorda-admin import in a process group of its own, killed after Delay
// unless it ended; true when it was killed.
bool ImportKilledAfter(const std::string& Table, const std::string& Tsv, std::chrono::microseconds Delay) {
    const pid_t pid = fork();
    // In the child, its own process group lets the parent's kill reach the import and anything it
    // starts, and its output goes to /dev/null. _exit(127) runs only if execl fails and skips the
    // parent's stdio buffers and exit handlers.
    if (pid == 0) {
        setpgid(0, 0);
        const std::string program = std::string(LEXORDA_BIN_DIR) + "/lexorda-admin";
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        execl(program.c_str(), program.c_str(), "import", Table.c_str(), Tsv.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Polls every 200 microseconds until the deadline; an import that ends sooner is reaped here
    // and counts as not killed.
    const auto until = TClock::now() + Delay;
    int status = 0;
    while (TClock::now() < until) {
        if (waitpid(pid, &status, WNOHANG) == pid) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // A negative pid sends SIGKILL to the whole group; the import may have exited just before, so
    // WIFSIGNALED on the reaped status decides what is returned.
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status);
}

TEST_F(ImportBulkTest, ALoadKilledAtAnyMomentLeavesNoneOrAllOfTheEntries) {
    Create("k");
    const auto start = TClock::now();
    ASSERT_EQ(RunAdmin({"import", Table("k"), FDir.File("words.tsv")}).ExitCode, 0);
    // The time of one whole import bounds the random delays, so kills fall between the start and
    // about the end of a load.
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(TClock::now() - start);
    std::mt19937 random(99);
    int killed = 0;
    for (int trial = 1; trial <= 8; ++trial) {
        Create("k");
        // A delay in thousandths of the whole time: with whole 2000000 us and a draw of 250 it is
        // 500000 us; multiplying before dividing keeps the thousandths.
        const auto delay = whole * static_cast<int64_t>(random() % 1000) / 1000;
        killed += ImportKilledAfter(Table("k"), FDir.File("words.tsv"), delay);
        const std::string trialText = "trial " + std::to_string(trial) + " after " + std::to_string(delay.count()) + " us";
        // A writing program opens it (putting an unfinished flush back), then the check.
        const auto reopened = RunAdmin({"stress", Table("k"), "--ops", "0", "--seed", "0"});
        EXPECT_EQ(reopened.ExitCode, 0) << trialText << ": " << reopened.Err;
        const auto check = RunAdmin({"check", Table("k")});
        EXPECT_EQ(check.ExitCode, 0) << trialText << ": " << check.Out << check.Err;
        const auto dump = RunAdmin({"dump", Table("k"), "--index", "HUN"});
        ASSERT_EQ(dump.ExitCode, 0) << trialText << ": " << dump.Err;
        // Minus one for the header line; the count comes from the HUN index, so it holds the
        // entries reachable through that index.
        const size_t entries = LineCount(dump.Out) - 1;
        EXPECT_TRUE(entries == 0 || entries == 3000) << trialText << ": " << entries << " entries";
    }
    // killed is only printed, not checked, since an import may end before its delay runs out.
    std::cout << "import: 8 trials, " << killed << " killed during the load\n";
}

} // namespace
