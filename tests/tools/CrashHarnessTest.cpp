// The crash harness: real lexorda-admin stress processes (and index builds)
// killed with SIGKILL at random moments; after each kill the table is opened
// by a writing program, must pass the table check, and must hold exactly the
// entries the killed run reported on the disk, or those plus its one
// unfinished operation or transaction whole; nothing duplicated, nothing lost.
//
// make test runs a few trials of each kind; LEXORDA_CRASH_TRIALS=1000 runs
// that many of each.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <thread>

#include "AdminProcess.h"
#include "StressModel.h"
#include "tests/platform/os/TempDir.h"

namespace {

using TClock = std::chrono::steady_clock;

int TrialCount() {
    const char* text = std::getenv("LEXORDA_CRASH_TRIALS");
    return text && std::atoi(text) > 0 ? std::atoi(text) : 6;
}

// lexorda-admin in a process group of its own, its output going to files.
class TAdminRun {
public:
    TAdminRun(const std::vector<std::string>& args, const std::string& outFile, const std::string& errFile) {
        FPid = fork();
        if (FPid != 0) return;
        setpgid(0, 0);
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        const std::string program = std::string(LEXORDA_BIN_DIR) + "/lexorda-admin";
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }

    // Kills the whole group unless it ended by then; true when it was killed.
    // Every process of the group is reaped before this returns (the test
    // process adopts the orphans).
    bool KillAfter(std::chrono::microseconds delay) {
        const auto until = TClock::now() + delay;
        int status = 0;
        while (TClock::now() < until) {
            if (waitpid(FPid, &status, WNOHANG) == FPid) return Reap(false);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        kill(-FPid, SIGKILL);
        waitpid(FPid, &status, 0);
        return Reap(true);
    }

    // The exit code of a run left to end.
    int Wait() {
        int status = 0;
        waitpid(FPid, &status, 0);
        Reap(false);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    bool Reap(bool killed) {
        if (killed) kill(-FPid, SIGKILL);
        while (waitpid(-FPid, nullptr, 0) > 0) {}
        return killed;
    }

    pid_t FPid;
};

class CrashHarnessTest : public ::testing::Test {
protected:
    void SetUp() override {
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        const auto created = RunAdmin({"create-dictionary", FDir.Path()});
        ASSERT_EQ(created.ExitCode, 0) << created.Err;
    }

    std::string Table() const { return FDir.File("Deu_Hun"); }

    // Runs stress to its end; the time it took. Its report must match the table.
    TClock::duration RunToEnd(const std::vector<std::string>& stressArgs) {
        const auto start = TClock::now();
        TAdminRun run(StressCommand(stressArgs), FDir.File("out.txt"), FDir.File("err.txt"));
        EXPECT_EQ(run.Wait(), 0) << FDir.Read("err.txt");
        const auto took = TClock::now() - start;
        CheckTable("run to its end", FDir.Read("out.txt"));
        return took;
    }

    std::vector<std::string> StressCommand(const std::vector<std::string>& stressArgs) const {
        std::vector<std::string> args{"stress", Table()};
        args.insert(args.end(), stressArgs.begin(), stressArgs.end());
        return args;
    }

    // Reopens the table as a writing program does, checks it, and compares
    // its entries with what Output reported; false after a failure.
    bool CheckTable(const std::string& trial, const std::string& output) {
        // The files as the kill left them, kept when the trial fails.
        const std::filesystem::path left = FDir.File("left");
        std::filesystem::remove_all(left);
        std::filesystem::create_directory(left);
        for (const auto& file : std::filesystem::directory_iterator(FDir.Path()))
            if (file.is_regular_file()) std::filesystem::copy_file(file.path(), left / file.path().filename());
        const bool passed = ReopenAndCheck(trial, output);
        if (!passed) {
            const std::string kept = std::filesystem::temp_directory_path() / ("lexorda-crash-" + std::to_string(getpid()));
            std::filesystem::remove_all(kept);
            std::filesystem::rename(left, kept);
            ADD_FAILURE() << trial << ": the files as the kill left them, and the run's output, are in " << kept;
        }
        return passed;
    }

    bool ReopenAndCheck(const std::string& trial, const std::string& output) {
        const auto reopened = RunAdmin({"stress", Table(), "--ops", "0", "--seed", "0"});
        EXPECT_EQ(reopened.ExitCode, 0) << trial << ": " << reopened.Err;
        const auto check = RunAdmin({"check", Table()});
        EXPECT_EQ(check.ExitCode, 0) << trial << ": " << check.Out << check.Err;
        const auto dump = RunAdmin({"dump", Table()});
        EXPECT_EQ(dump.ExitCode, 0) << trial << ": " << dump.Err;
        std::vector<std::string> problems;
        const TStressEntries found = ParseStressDump(dump.Out, problems);
        for (const auto& problem : CheckStressRun(FEntries, output, found)) problems.push_back(problem);
        for (const auto& problem : problems) ADD_FAILURE() << trial << ": " << problem;
        return reopened.ExitCode == 0 && check.ExitCode == 0 && dump.ExitCode == 0 && problems.empty();
    }

    // Trials of a stress run (ops and options in StressArgs) killed at a moment
    // within 70 % of the time a whole run took (the first run is the slowest).
    void KillTrials(const std::string& kind, std::vector<std::string> stressArgs) {
        std::vector<std::string> args = stressArgs;
        args.insert(args.end(), {"--seed", "1"});
        const auto whole = RunToEnd(args);
        std::mt19937 random(12345);
        int killed = 0;
        const int trials = TrialCount();
        for (int trial = 1; trial <= trials; ++trial) {
            const std::string seed = std::to_string(trial + 1);
            args = stressArgs;
            args.insert(args.end(), {"--seed", seed});
            TAdminRun run(StressCommand(args), FDir.File("out.txt"), FDir.File("err.txt"));
            const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(whole) * (random() % 700) / 1000;
            if (run.KillAfter(delay)) ++killed;
            if (!CheckTable(kind + " trial " + std::to_string(trial) + " (seed " + seed + ")", FDir.Read("out.txt")))
                return;
        }
        std::cout << kind << ": " << trials << " trials, " << killed << " killed during the run, no failure\n";
    }

    TempDir FDir;
    TStressEntries FEntries;
};

TEST_F(CrashHarnessTest, KilledOutsideTransactions) {
    KillTrials("outside transactions", {"--ops", "60"});
}

TEST_F(CrashHarnessTest, KilledWithTwoProcesses) {
    KillTrials("two processes", {"--ops", "40", "--processes", "2"});
}

// After a kill the redo log may hold changes the table never got (the pages
// reach the disk at the next flush); the rollback undoes only those the files
// hold.
TEST_F(CrashHarnessTest, KilledInsideTransactions) {
    KillTrials("inside transactions", {"--ops", "60", "--transactions", "5"});
}

TEST_F(CrashHarnessTest, KilledWithTwoProcessesInTransactions) {
    KillTrials("two processes in transactions", {"--ops", "40", "--transactions", "3", "--processes", "2"});
}

// An index build killed at any moment leaves the entries as they were and a
// table that passes the check (the writing opener puts an unfinished flush back).
// The new index is built in a file of its own and renamed over the old one.
TEST_F(CrashHarnessTest, KilledDuringIndexBuild) {
    RunToEnd({"--ops", "1500", "--seed", "1", "--transactions", "100"});
    const auto start = TClock::now();
    EXPECT_EQ(RunAdmin({"rebuild-indexes", Table()}).ExitCode, 0);
    const auto whole = TClock::now() - start;
    std::mt19937 random(54321);
    int killed = 0;
    const int trials = TrialCount();
    for (int trial = 1; trial <= trials; ++trial) {
        TAdminRun run({"rebuild-indexes", Table()}, FDir.File("out.txt"), FDir.File("err.txt"));
        const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(whole) * (random() % 700) / 1000;
        if (run.KillAfter(delay)) ++killed;
        if (!CheckTable("index build trial " + std::to_string(trial), "")) return;
    }
    std::cout << "index builds: " << trials << " trials, " << killed << " killed during the build, no failure\n";
}

} // namespace
