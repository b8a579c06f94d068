// What a dictionary table must hold after runs of lexorda-admin stress: the
// entries each run's output reports, read back from a dump of the table.
#pragma once

#include <map>
#include <string>
#include <vector>

// One entry of the stress command: HUN "v<Version>", a memo of MemoLength characters.
struct TStressEntry {
    int Version = 0;
    int MemoLength = 0;
    bool operator==(const TStressEntry&) const = default;
};

using TStressEntries = std::map<std::string, TStressEntry>; // by DEU

// The operations one stress process announced ("+ ...") and how many of them
// it reported on the disk ("ok ...").
struct TStressProcessLog {
    std::vector<std::string> Announced;
    size_t Reported = 0;
};

// The output of a stress run by process (the DEU prefix "s<seed>p<process>n"),
// whole lines only; an "ok" line that is not the next announced operation is a
// problem in Problems.
std::map<std::string, TStressProcessLog> ParseStressOutput(const std::string& Output,
                                                           std::vector<std::string>& Problems);

// Operations applied to entries.
void ApplyStressOps(TStressEntries& Entries, const std::vector<std::string>& Ops, size_t Count);

// The entries of a dump of the table; a duplicated DEU, a HUN or memo that is
// not the stress command's is a problem.
TStressEntries ParseStressDump(const std::string& Dump, std::vector<std::string>& Problems);

// Checks the entries found after a run against those before it: each process's
// entries are those of its reported operations, or (when it was stopped) those
// of all it announced; all else is unchanged. Returns the problems; Before
// becomes what was found.
std::vector<std::string> CheckStressRun(TStressEntries& Before, const std::string& Output,
                                        const TStressEntries& Found);

// The memo text of an entry, as the stress command writes it.
std::string StressMemoText(const std::string& Deu, const TStressEntry& Entry);
