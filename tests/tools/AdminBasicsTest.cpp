/*
 * Checks the command-line contract of lexorda-admin by running it as a process through RunAdmin.
 * Bad command lines end with exit code 2 and text on standard error. error-message prints the
 * message for a code, or exits with 1 and prints nothing when the code has none. file-names prints
 * a table's file names for the default level or for the one given with --level.
 */
#include <gtest/gtest.h>

#include "AdminProcess.h"

TEST(AdminTool, UnknownSubcommandAndMissingArgumentsAreUsageErrors) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {}, {"no-such-command"}, {"error-message"}, {"error-message", "x"}, {"file-names"},
             {"file-names", "Orders", "--level", "7"}, {"file-names", "Orders", "--level"}}) {
        const TAdminResult result = RunAdmin(args);
        // The first argument labels a failing case; the empty command line has none, so it is
        // shown as (none).
        EXPECT_EQ(result.ExitCode, 2) << (args.empty() ? "(none)" : args[0]);
        EXPECT_FALSE(result.Err.empty());
    }
}

TEST(AdminTool, ErrorMessagePrintsEngineAndApiTexts) {
    struct Case {
        std::string Code;
        int Exit;
        std::string Out;
    } cases[] = {
        {"94", 0, "Cannot open more than 255 tables per session\n"},
        {"190", 0, "Ungültige Relationstabelle\n"},
        {"-100", 0, "Error in ZererAZ Engine\n"},
        {"-5000", 0, "Unknown error\n"},
        {"15", 1, ""},   // a code without a message
        {"191", 1, ""},
    };
    for (const auto& c : cases) {
        const TAdminResult result = RunAdmin({"error-message", c.Code});
        EXPECT_EQ(result.ExitCode, c.Exit) << c.Code;
        EXPECT_EQ(result.Out, c.Out) << c.Code;
    }
}

TEST(AdminTool, FileNamesFollowTheLevel) {
    const TAdminResult level6 = RunAdmin({"file-names", "Orders", "--index", "Name"});
    EXPECT_EQ(level6.ExitCode, 0);
    EXPECT_EQ(level6.Out,
              "table: Orders.tdbt\nmemo: Orders.tdbm\nblob: Orders.tdbb\nlock: Orders.tdbl\n"
              "move: Orders.tdbv\nredo log: Orders.tdbr\nrecord id index: Orders!sys_Inr.tdbi\n"
              "index: Orders!Name.tdbi\n");
    // At level 3 the record id index is named after the table and the named index after the index
    // alone, so only these two lines are looked for.
    const TAdminResult level3 = RunAdmin({"file-names", "Orders", "--level", "3", "--index", "Name"});
    EXPECT_EQ(level3.ExitCode, 0);
    EXPECT_NE(level3.Out.find("record id index: Orders.inr\n"), std::string::npos) << level3.Out;
    EXPECT_NE(level3.Out.find("index: Name.ind\n"), std::string::npos) << level3.Out;
}
