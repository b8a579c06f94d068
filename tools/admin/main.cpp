// lexorda-admin SUBCOMMAND [ARGS]: the table engine from a shell.
#include <cstring>
#include <iostream>

#include "tools/admin/AdminArgs.h"
#include "tools/admin/AdminCommand.h"

namespace {

// The subcommands, in the order that help lists them. main finds a command by an exact,
// case-sensitive comparison with Name and takes the first match, so each name reaches only one
// entry. A command's Run gets the arguments after the subcommand name, with std::cout and
// std::cerr, and its return value becomes the process exit code.
const TAdminCommand kCommands[] = {
    {"error-message", "CODE", "the message of an engine error code or API result code",
     RunErrorMessageCommand},
    {"file-names", "TABLE [--level N] [--index NAME]...",
     "the names of a table's files at a table level (default 6)", RunFileNamesCommand},
    {"locks", "TABLE [--level N]",
     "who has a table open and which locks they hold (level 6 unless TABLE ends in .dat or .rel)",
     RunLocksCommand},
    {"info", "FILE [--key K]",
     "what a table file's header holds: level, encryption, counts, index names, columns", RunInfoCommand},
    {"create-table",
     "FILE [--level N] --column NAME:TYPE[:LENGTH][:null]... [--key K --encryption "
     "none|protection|classic|fast|blowfish|rijndael] [--rows N]",
     "creates a table file (no indexes), empty or with N records of generated values; FILE gets "
     "the level's extension when it has none",
     RunCreateTableCommand},
    {"dump", "FILE [--key K] [--limit N] [--index NAME]",
     "a table's records as TSV: column names, then every value in its text form; in record order or "
     "in an index's order",
     RunDumpCommand},
    {"check-index", "FILE [--table TABLE] [--key K]",
     "walks an index file: kind, level, sizes, counts, definition, items counted, unordered pairs",
     RunCheckIndexCommand},
    {"eval", "EXPRESSION [--tpl]",
     "computes a constant expression or condition of the filter language (--tpl: of the program "
     "language): its value and type, TRUE, FALSE or UNKNOWN, or the error with its position",
     RunEvalCommand},
    {"create-dictionary", "DIR [--level N] [--collation COLUMN:NAME]... [--key K --encryption M]",
     "creates the dictionary table Deu_Hun in DIR (DEU, HUN String(40) NULL, LEIR Memo; indexes DEU "
     "and HUN), level 6 unless told",
     RunCreateDictionaryCommand},
    {"import", "TABLE TSV [--key K]",
     "appends the rows of a TSV whose first line names columns; a bad file is refused whole",
     RunImportCommand},
    {"check", "TABLE [--key K]",
     "the table check: one TSV line per finding (table, object type, object, severity, description); "
     "exit 1 with any",
     RunCheckTableCommand},
    {"create-index", "TABLE NAME SPEC [--unique] [--key K]", "creates an index from the records",
     RunCreateIndexCommand},
    {"drop-index", "TABLE NAME [--key K]", "removes an index and its file", RunDropIndexCommand},
    {"rebuild-indexes", "TABLE [--key K]", "builds every index of a table anew from its records",
     RunRebuildIndexesCommand},
    {"rename-table", "TABLE NEWNAME [--key K]", "renames a table with all its files", RunRenameTableCommand},
    {"find", "TABLE --index NAME TEXT [--count K] [--key K]",
     "what a search window shows for TEXT: the entry at or after it in the index's order (else the last "
     "entry) and the K-1 entries after it, as TSV",
     RunFindCommand},
    {"sample-words", "N [--seed S]", "N generated dictionary entries as TSV, the same for the same seed",
     RunSampleWordsCommand},
    {"filter", "TABLE CONDITION [--index NAME] [--static|--incremental] [--count]",
     "the entries for which an SQL search condition holds, in an index's order, as TSV (or their "
     "count); on stderr the index and key range the condition chose",
     RunFilterCommand},
    {"stress", "TABLE --ops N --seed S [--transactions K] [--processes P] [--key K]",
     "random inserts, updates and deletes with memo texts on a dictionary table beside other programs; "
     "\"+ OP\" before each operation, \"ok OP\" once it is on the disk (flushed, or its transaction of K "
     "committed); P processes doing N each",
     RunStressCommand},
};

// Prints each command's name and usage on one line, with its summary indented on the next.
void PrintUsage(std::ostream& out) {
    out << "usage: lexorda-admin SUBCOMMAND [ARGS]\n\nsubcommands:\n";
    for (const auto& command : kCommands)
        out << "  " << command.Name << ' ' << command.Usage << "\n      " << command.Summary << '\n';
}

} // namespace

int main(int argc, char** argv) {
    // With no subcommand, the usage goes to stderr and the result is kAdminBadUsage. An explicit
    // "help" or "--help" prints it to stdout and returns kAdminOk.
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "help") == 0) {
        PrintUsage(argc < 2 ? std::cerr : std::cout);
        return argc < 2 ? kAdminBadUsage : kAdminOk;
    }
    for (const auto& command : kCommands) {
        if (std::strcmp(argv[1], command.Name) != 0) continue;
        // The program name and the subcommand are left out of args, so args[0] is the first
        // argument of the command. For "lexorda-admin dump T.dat --limit 5", args holds T.dat,
        // --limit and 5.
        const TAdminArgs args(argv + 2, argv + argc);
        try {
            return command.Run(args, std::cout, std::cerr);
        } catch (const TAdminUsageError& usage) {
            std::cerr << "lexorda-admin " << command.Name << ": " << usage.Text << "\nusage: lexorda-admin "
                      << command.Name << ' ' << command.Usage << '\n';
            return kAdminBadUsage;
        } catch (const std::exception& error) {
            std::cerr << "lexorda-admin " << command.Name << ": " << error.what() << '\n';
            return kAdminFailed;
        }
    }
    // Reached only when no entry matched the name; the full list of commands follows on stderr.
    std::cerr << "lexorda-admin: unknown subcommand \"" << argv[1] << "\"\n";
    PrintUsage(std::cerr);
    return kAdminBadUsage;
}
