// lexorda-admin: the engine's capabilities from a shell. Each subcommand is a
// function in a file of its own, listed once in the command table of main.cpp.
// A command reads its arguments (after the subcommand's name), writes its
// result to out and its complaints to err, and returns the process exit code.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

using TAdminArgs = std::vector<std::string>;

struct TAdminCommand {
    const char* Name;
    const char* Usage;    // arguments, e.g. "TABLE --level N"
    const char* Summary;  // one line for the help text
    int (*Run)(const TAdminArgs& args, std::ostream& out, std::ostream& err);
};

// Exit codes shared by every command.
constexpr int kAdminOk = 0;
constexpr int kAdminFailed = 1;    // the engine refused or the file is bad
constexpr int kAdminBadUsage = 2;  // the command line is wrong

int RunErrorMessageCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err);
int RunFileNamesCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err);
int RunLocksCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err);
int RunInfoCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err);
int RunCreateTableCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err);
int RunDumpCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err);
int RunFindCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err);
int RunCheckIndexCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err);
int RunEvalCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err);
int RunCreateDictionaryCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err);
int RunImportCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err);
int RunCheckTableCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err);
int RunCreateIndexCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err);
int RunDropIndexCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err);
int RunRebuildIndexesCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err);
int RunRenameTableCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err);
int RunStressCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err);
int RunSampleWordsCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err);
int RunFilterCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err);
