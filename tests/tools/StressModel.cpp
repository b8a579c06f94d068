/*
 * Checks a table against lexorda-admin stress output: output lines are grouped by the DEU prefix
 * of their process into announced ("+") and reported ("ok") operations, which ApplyStressOps
 * replays on maps of entries keyed by DEU. ParseStressDump reads entries back from a dump and
 * flags any whose memo differs from StressMemoText. CheckStressRun compares the found entries with
 * those from before a run, process by process, then carries the found entries into Before for the
 * next run.
 */
#include "StressModel.h"

#include <sstream>

namespace {

std::vector<std::string> Words(const std::string& Line) {
    std::istringstream in(Line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// The process part of a DEU text: "s<seed>p<process>n".
std::string ProcessOf(const std::string& Deu) {
    // Everything through the first 'n', e.g. "s7p2n15" gives "s7p2n"; text without an 'n' gives
    // the empty string, so all such lines share one group.
    const size_t n = Deu.find('n');
    return n == std::string::npos ? std::string() : Deu.substr(0, n + 1);
}

TStressEntries OfProcess(const TStressEntries& Entries, const std::string& Process) {
    TStressEntries part;
    for (const auto& [deu, entry] : Entries)
        if (ProcessOf(deu) == Process) part.emplace(deu, entry);
    return part;
}

} // namespace

// Repeats "<Deu>v<Version>." and cuts it to MemoLength: DEU "a", version 3 and length 7 give
// "av3.av3"; a length of 0 or less gives empty text.
std::string StressMemoText(const std::string& Deu, const TStressEntry& Entry) {
    const std::string unit = Deu + 'v' + std::to_string(Entry.Version) + '.';
    std::string text;
    while (static_cast<int>(text.size()) < Entry.MemoLength) text += unit;
    text.resize(static_cast<size_t>(Entry.MemoLength));
    return text;
}

std::map<std::string, TStressProcessLog> ParseStressOutput(const std::string& Output,
                                                           std::vector<std::string>& Problems) {
    std::map<std::string, TStressProcessLog> logs;
    size_t start = 0;
    for (size_t end; (end = Output.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = Output.substr(start, end - start);
        const auto words = Words(line);
        // A line needs a marker, the operation kind and the DEU, which is words[2] and picks the
        // process.
        if (words.size() < 3) {
            Problems.push_back("unexpected line: " + line);
            continue;
        }
        TStressProcessLog& log = logs[ProcessOf(words[2])];
        // op is the text after the first space, so an announced and a reported line match when
        // everything after their markers is equal.
        const std::string op = line.substr(line.find(' ') + 1);
        if (words[0] == "+") {
            log.Announced.push_back(op);
        } else if (words[0] == "ok") {
            // An ok line is compared with the announcement at position Reported; Reported advances
            // even on a mismatch, so later lines keep their positions.
            if (log.Reported >= log.Announced.size() || log.Announced[log.Reported] != op)
                Problems.push_back("reported but not announced next: " + line);
            ++log.Reported;
        } else {
            Problems.push_back("unexpected line: " + line);
        }
    }
    return logs;
}

// An op is "del <DEU>" or another kind with DEU, version and memo length, which sets the entry;
// passing Count = Reported replays only the reported ones.
void ApplyStressOps(TStressEntries& Entries, const std::vector<std::string>& Ops, size_t Count) {
    for (size_t i = 0; i < Count && i < Ops.size(); ++i) {
        const auto words = Words(Ops[i]);
        if (words[0] == "del") Entries.erase(words[1]);
        else Entries[words[1]] = {std::stoi(words[2]), std::stoi(words[3])};
    }
}

TStressEntries ParseStressDump(const std::string& Dump, std::vector<std::string>& Problems) {
    TStressEntries entries;
    std::istringstream in(Dump);
    std::string line;
    std::getline(in, line); // column names
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string deu, hun, memo;
        std::getline(fields, deu, '\t');
        std::getline(fields, hun, '\t');
        std::getline(fields, memo, '\t');
        // HUN must be 'v' and at least one more character, else the version is -1 and the line is
        // flagged; the memo length comes from the memo itself, so the text comparison tests its
        // content.
        const TStressEntry entry{hun.size() > 1 && hun[0] == 'v' ? std::atoi(hun.c_str() + 1) : -1,
                                 static_cast<int>(memo.size())};
        if (entry.Version < 0 || memo != StressMemoText(deu, entry))
            Problems.push_back("entry not written by stress: " + line.substr(0, 200));
        if (!entries.emplace(deu, entry).second) Problems.push_back("duplicated entry " + deu);
    }
    return entries;
}

std::vector<std::string> CheckStressRun(TStressEntries& Before, const std::string& Output,
                                        const TStressEntries& Found) {
    std::vector<std::string> problems;
    const auto logs = ParseStressOutput(Output, problems);
    // untouched starts as all found entries and loses those of each process in the run, leaving
    // the ones that must come from earlier runs.
    TStressEntries untouched = Found;
    for (const auto& [process, log] : logs) {
        TStressEntries reported = OfProcess(Before, process);
        ApplyStressOps(reported, log.Announced, log.Reported);
        TStressEntries all = OfProcess(Before, process);
        ApplyStressOps(all, log.Announced, log.Announced.size());
        const TStressEntries found = OfProcess(Found, process);
        if (found != reported && found != all) {
            std::ostringstream text;
            text << process << ": " << found.size() << " entries found, " << reported.size()
                 << " after the reported operations (" << log.Reported << "), " << all.size()
                 << " after all announced (" << log.Announced.size() << ")";
            for (const auto& [deu, entry] : reported)
                if (!found.contains(deu)) text << "; reported " << deu << " is missing";
            for (const auto& [deu, entry] : found)
                if (!reported.contains(deu) && !all.contains(deu)) text << "; unexpected " << deu;
            problems.push_back(text.str());
        }
        for (const auto& [deu, entry] : found) untouched.erase(deu);
        // Dropping this process's entries from Before leaves the loop below only the entries of
        // processes absent from this run.
        for (const auto& [deu, entry] : OfProcess(Before, process)) Before.erase(deu);
    }
    // Entries of processes not in this run stay as they were.
    for (const auto& [deu, entry] : Before) {
        const auto found = untouched.find(deu);
        if (found == untouched.end()) problems.push_back("lost entry " + deu);
        else if (!(found->second == entry)) problems.push_back("changed entry " + deu);
        else untouched.erase(found);
    }
    // What is left was found but belongs neither to a process of this run nor to Before.
    for (const auto& [deu, entry] : untouched) problems.push_back("entry of no run " + deu);
    // Before takes the found entries even when there are problems, so the next check starts from
    // what the table now holds.
    Before = Found;
    return problems;
}
