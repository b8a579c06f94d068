// Four lexorda-admin stress processes on one table at once: afterwards the
// table check finds nothing and the entries are exactly what the processes
// reported. make test runs 100 operations a process; LEXORDA_STRESS_OPS=2500
// runs the full count and LEXORDA_STRESS_SEED picks another random sequence.
#include <gtest/gtest.h>

#include <cstdlib>

#include "AdminProcess.h"
#include "StressModel.h"
#include "tests/platform/os/TempDir.h"

namespace {

std::string OpsPerProcess() {
    const char* text = std::getenv("LEXORDA_STRESS_OPS");
    // No variable, or text that atoi does not read as positive, gives 100; the count is returned
    // as text for the command line and parsed again for the check.
    return text && std::atoi(text) > 0 ? std::to_string(std::atoi(text)) : "100";
}

std::string Seed() {
    const char* text = std::getenv("LEXORDA_STRESS_SEED");
    // An unset or empty variable gives 7; other text goes through atoi, so non-numeric text
    // becomes seed 0.
    return text && *text ? std::to_string(std::atoi(text)) : "7";
}

void RunFourProcesses(const std::vector<std::string>& options) {
    TempDir dir;
    const auto created = RunAdmin({"create-dictionary", dir.Path()});
    ASSERT_EQ(created.ExitCode, 0) << created.Err;
    const std::string table = dir.File("Deu_Hun");
    std::vector<std::string> args{"stress", table, "--ops", OpsPerProcess(), "--seed", Seed(), "--processes", "4"};
    args.insert(args.end(), options.begin(), options.end());
    const auto stress = RunAdmin(args);
    ASSERT_EQ(stress.ExitCode, 0) << stress.Err;

    const auto check = RunAdmin({"check", table});
    EXPECT_EQ(check.ExitCode, 0) << check.Out << check.Err;
    const auto dump = RunAdmin({"dump", table});
    ASSERT_EQ(dump.ExitCode, 0) << dump.Err;
    std::vector<std::string> problems;
    const TStressEntries found = ParseStressDump(dump.Out, problems);
    const auto logs = ParseStressOutput(stress.Out, problems);
    // The four processes give four logs, one per DEU prefix.
    ASSERT_EQ(logs.size(), 4u);
    TStressEntries expected;
    for (const auto& [process, log] : logs) {
        EXPECT_EQ(log.Announced.size(), static_cast<size_t>(std::stoi(OpsPerProcess()))) << process;
        // After the command ended with exit code 0, every announced operation must also be
        // reported.
        EXPECT_EQ(log.Reported, log.Announced.size()) << process;
        // Replaying all processes into one map works because each DEU carries its process prefix,
        // so no two processes touch the same entry.
        ApplyStressOps(expected, log.Announced, log.Reported);
    }
    // Problems from both parsers fail the test only here, after the log checks.
    for (const auto& problem : problems) ADD_FAILURE() << problem;
    EXPECT_EQ(found.size(), expected.size());
    EXPECT_TRUE(found == expected) << "the entries differ from the reported operations";
}

TEST(StressProcessesTest, FourProcessesFlushingEachOperation) {
    RunFourProcesses({});
}

TEST(StressProcessesTest, FourProcessesInTransactions) {
    RunFourProcesses({"--transactions", "10"});
}

} // namespace
