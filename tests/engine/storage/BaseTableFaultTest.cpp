// A fixed run of dictionary work on the stored table, repeated once per file
// call it makes: each time that call fails (or the program stops there). The
// failing operation must report an error, nothing may escape, and the table,
// opened again with the real file system, must pass the table check and hold
// the records as before or as after the operation that met the fault.
//
// The calls are sampled with a stride to keep the run short;
// LEXORDA_FAULT_SWEEP=all tries every one.
#include "platform/os/Errors.h"
#include "tests/engine/storage/BaseTableFixture.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>

namespace {

namespace os = platform::os;

// The import step appends this many entries; every third one (n % 3 == 0) carries a memo, so 100
// of the 300 get one.
constexpr int kImported = 300;
// Sets the sampling stride in Points as ceil(Total / 30): a clean run of 6000 calls gives a stride
// of 200.
constexpr int64_t kSampledPoints = 30; // per sweep when not sweeping all

// What the table holds: DEU -> "HUN|memo", and the index names.
struct TState {
    // Stays false when Reopen finds no table file, so the model before the first step matches a
    // directory where creation never got that far.
    bool Exists = false;
    std::map<std::string, std::string> Entries;
    std::set<std::string> Indexes;
    // Compares all three fields; RunWithFault matches the reopened table against the models with
    // it.
    bool operator==(const TState&) const = default;
};

// Gives only counts and index names for failure messages; a state without a table is "no table"
// whatever its maps hold.
std::string Describe(const TState& State) {
    if (!State.Exists) return "no table";
    std::string text = std::to_string(State.Entries.size()) + " entries, indexes";
    for (const auto& name : State.Indexes) text += " " + name;
    return text;
}

// The objects of one program using the table.
struct TProgram {
    // The fault runs use station 1 and Reopen uses station 2, so the checking program is a
    // different session from the one that met the fault.
    TProgram(TdwFileSystem& FileSystem, uint32_t Station) : Fs(FileSystem) {
        Manager.RegisterClient(1, 4096);
        Services.FStation = Station;
    }
    // Each call makes a fresh table object over the same file, Deu_Hun at level 6; several objects
    // may exist over one file.
    std::unique_ptr<TTdbBaseTable> NewTable(uint16_t Rights = 0x0F) {
        auto table = std::make_unique<TTdbBaseTable>(&Services, Manager, Fs, TableFileName(u"Deu_Hun", 6));
        table->SetRights(Rights);
        return table;
    }
    TdwFileSystem& Fs;
    TTdbPageManager Manager;
    TTdbServices Services{1};
    // Empty until the "create the table" step opens it; a failing step ends the run, so no later
    // step finds it empty.
    std::unique_ptr<TTdbBaseTable> Table;
};

// Field 1 is DEU and field 2 is HUN, both read as UTF-16 and returned as UTF-8.
std::string Text(TTdbBaseTable& Table, const std::vector<uint8_t>& Record, int32_t FieldNo) {
    std::u16string text;
    Table.GetAsStringW(Record.data(), FieldNo, text);
    return Utf16ToUtf8(text);
}

// Reads every record and index name; false when a read fails.
bool ReadState(TTdbBaseTable& Table, TState& State) {
    // Starts from an existing table with no entries or indexes; on a failed read the caller gets a
    // partial state and records a problem besides.
    State = TState{true, {}, {}};
    std::vector<uint8_t> record(static_cast<size_t>(Table.RecordSize()));
    for (int32_t recNo = 1; recNo <= Table.RecordCount(); ++recNo) {
        if (Table.ReadRecord(recNo, record.data()) != 0) return false;
        int32_t block = 0;
        // Field 3 is the LEIR memo; the record holds only its block number, and the text is read
        // from there, so an entry with no memo gives "szó7|".
        Table.GetBlockIdx(record.data(), 3, block);
        std::u16string memo;
        if (Table.ReadMemoString(3, block, -1, false, memo) < 0) return false;
        // Entries are keyed by DEU; the work below never makes two records with one DEU.
        State.Entries[Text(Table, record, 1)] = Text(Table, record, 2) + "|" + Utf16ToUtf8(memo);
    }
    // Index numbers without an index file are left out, so a dropped index no longer shows in the
    // state.
    for (TTdbIndexNo i = Table.FirstIndexNo(); i <= Table.LastIndexNo(); ++i)
        if (Table.GetIndexFile(i)) State.Indexes.insert(Utf16ToUtf8(Table.GetRealIndexName(i)));
    return true;
}

// The record number of the entry with this DEU, or 0.
int32_t Find(TTdbBaseTable& Table, const std::string& Deu) {
    std::vector<uint8_t> record(static_cast<size_t>(Table.RecordSize()));
    // Scans record by record and skips records that fail to read; the first match wins.
    for (int32_t recNo = 1; recNo <= Table.RecordCount(); ++recNo)
        if (Table.ReadRecord(recNo, record.data()) == 0 && Text(Table, record, 1) == Deu) return recNo;
    return 0;
}

// Each returns 0 or a negated code, like the table.
int16_t Append(TTdbBaseTable& Table, const std::string& Deu, const std::string& Hun, const std::string& Leir) {
    std::vector<uint8_t> record(static_cast<size_t>(Table.RecordSize()));
    Table.InitRecord(record.data(), true);
    Table.SetAsStringW(record.data(), 1, Utf8ToUtf16(Deu), false);
    Table.SetAsStringW(record.data(), 2, Utf8ToUtf16(Hun), false);
    TTdbBlobDataList blobs;
    // Memo values travel as Windows-1250 bytes.
    if (!Leir.empty()) blobs.push_back({3, platform::locale::Utf16ToAnsi(Utf8ToUtf16(Leir)), {}});
    // AppendRecord gives the new record number, so 301 becomes 0, -5 stays -5, and 0 becomes -1.
    const int32_t recNo = Table.AppendRecord(record.data(), blobs);
    return recNo > 0 ? 0 : static_cast<int16_t>(recNo < 0 ? recNo : -1);
}

// An unknown DEU gives -1 before the table is touched. Unlike Append, the memo is always passed,
// even an empty one.
int16_t Replace(TTdbBaseTable& Table, const std::string& Deu, const std::string& Hun, const std::string& Leir) {
    const int32_t recNo = Find(Table, Deu);
    if (recNo <= 0) return -1;
    std::vector<uint8_t> record(static_cast<size_t>(Table.RecordSize()));
    if (const int16_t result = Table.ReadRecord(recNo, record.data()); result < 0) return result;
    // ReplaceRecord gets the old image next to the new one; only HUN and the memo change.
    const auto original = record;
    Table.SetAsStringW(record.data(), 2, Utf8ToUtf16(Hun), false);
    return Table.ReplaceRecord(record.data(), original.data(),
                               {{3, platform::locale::Utf16ToAnsi(Utf8ToUtf16(Leir)), {}}}, recNo);
}

// The record is read first because DeleteRecord takes its contents as well as its number.
int16_t Delete(TTdbBaseTable& Table, const std::string& Deu) {
    const int32_t recNo = Find(Table, Deu);
    if (recNo <= 0) return -1;
    std::vector<uint8_t> record(static_cast<size_t>(Table.RecordSize()));
    if (const int16_t result = Table.ReadRecord(recNo, record.data()); result < 0) return result;
    return Table.DeleteRecord(record.data(), recNo);
}

// The imported DEU values run from Wort1000 to Wort1299.
std::string Imported(int n) { return "Wort" + std::to_string(1000 + n); }

// Mirrors the arguments of Append in the import step: n = 6 gives "szó6|leírás 6", and n = 7 gives
// "szó7|".
void ImportOne(TState& State, int n) {
    State.Entries[Imported(n)] = "szó" + std::to_string(n) + "|" + (n % 3 == 0 ? "leírás " + std::to_string(n) : "");
}

// One operation of the run: what it does to the table, and to the model.
struct TStep {
    // Labels the step in failure messages and marks which step failed.
    std::string Name;
    // Returns 0 or a negated code; it must report a fault it meets as a negative value.
    std::function<int16_t(TProgram&)> Run;
    // ModelBefore replays these in step order, so each Apply must match its Run once Run has fully
    // succeeded.
    std::function<void(TState&)> Apply;
    // A step made of several operations may also leave the states between them.
    std::function<std::vector<TState>(TState)> Between = {};
};

// Flushes only after a success. The flush result becomes the step's result, so a failed flush
// makes the step fail.
int16_t Flushed(TTdbBaseTable& Table, int16_t Result) {
    if (Result < 0) return Result;
    return Table.Flush(false);
}

// The changes of a transaction; committed, or rolled back (also when a change fails).
int16_t Transaction(TTdbBaseTable& Table, TTdbServices& Services, bool Commit,
                    const std::function<int16_t()>& Changes) {
    // The changes run at read-committed isolation; it is set back to none at the end whatever
    // happened.
    Services.FIsolationLevel = TTdbIsolationLevel::tilReadCommited;
    int16_t result = Changes();
    // Commits only when every change succeeded and commit was asked for.
    if (result >= 0 && Commit) result = Table.CommitModifications();
    // Undoes on failure or on a requested rollback. A failed change's code outlives the undo's:
    // changes -3 and undo -7 give -3, while a rollback with undo -7 gives -7.
    if (result < 0 || !Commit)
        if (const int16_t undone = Table.UndoModifications(); result >= 0) result = undone;
    Services.FIsolationLevel = TTdbIsolationLevel::tilNone;
    // Called on every path, after a failure as well.
    Table.EndWrite();
    return result;
}

// The order here is the order Run executes and ModelBefore replays, so both stay in step.
std::vector<TStep> DictionaryWork() {
    std::vector<TStep> steps;
    steps.push_back({"create the table",
                     [](TProgram& p) -> int16_t {
                         // The defining object only writes the new file; it is dropped before
                         // another object opens that file as the program's table.
                         auto table = p.NewTable();
                         table->SetLevel(6);
                         for (const char16_t* name : {u"DEU", u"HUN"})
                             if (const int16_t r = table->AddColumn(name, kTypeString, 40, kColumnNullable, u"", u"");
                                 r < 0)
                                 return r;
                         if (const int16_t r = table->AddColumn(u"LEIR", kTypeMemo, 0, kColumnNullable, u"", u"");
                             r < 0)
                             return r;
                         if (const int16_t r = table->NewFile({}, {}, {}); r < 0) return r;
                         table.reset();
                         p.Table = p.NewTable();
                         if (const int16_t r = p.Table->Open(false); r < 0) return r;
                         return p.Table->Setup(false);
                     },
                     [](TState& s) { s.Exists = true; }});
    for (const char* index : {"DEU", "HUN"})
        steps.push_back({std::string("create index ") + index,
                         [index](TProgram& p) {
                             const std::u16string name = Utf8ToUtf16(index);
                             const int16_t r = p.Table->CreateUserIndex(name, name, false, 0, {});
                             // Any nonnegative result of CreateUserIndex counts as success, and
                             // the flush decides the step's result.
                             return Flushed(*p.Table, r < 0 ? r : int16_t{0});
                         },
                         [index](TState& s) { s.Indexes.insert(index); }});
    steps.push_back({"import",
                     [](TProgram& p) {
                         for (int n = 0; n < kImported; ++n)
                             if (const int16_t r = Append(*p.Table, Imported(n), "szó" + std::to_string(n),
                                                          n % 3 == 0 ? "leírás " + std::to_string(n) : "");
                                 r < 0)
                                 return r;
                         // The only explicit flush comes after all 300 appends, but the table may
                         // write earlier, so Between allows each partial import.
                         return p.Table->Flush(false);
                     },
                     [](TState& s) {
                         for (int n = 0; n < kImported; ++n) ImportOne(s, n);
                     },
                     [](TState s) {
                         // Each entry is appended on its own; a flush may come between two.
                         std::vector<TState> states;
                         // Holds the state after 1, 2, … 300 appended entries, each one a valid
                         // stopping point.
                         for (int n = 0; n < kImported; ++n) {
                             ImportOne(s, n);
                             states.push_back(s);
                         }
                         return states;
                     }});
    // No memo is passed, so the model's value ends in an empty memo: "alma|".
    steps.push_back({"append", [](TProgram& p) { return Flushed(*p.Table, Append(*p.Table, "Apfel", "alma", "")); },
                     [](TState& s) { s.Entries["Apfel"] = "alma|"; }});
    steps.push_back({"replace with memo",
                     [](TProgram& p) {
                         // Imported(7) had no memo (7 % 3 != 0), so the replace adds a memo where
                         // none was.
                         return Flushed(*p.Table, Replace(*p.Table, Imported(7), "fácska", "kis fa, hosszú leírással"));
                     },
                     [](TState& s) { s.Entries[Imported(7)] = "fácska|kis fa, hosszú leírással"; }});
    steps.push_back({"delete (the last record moves into its place)",
                     [](TProgram& p) { return Flushed(*p.Table, Delete(*p.Table, Imported(0))); },
                     [](TState& s) { s.Entries.erase(Imported(0)); }});
    steps.push_back({"create index NEMET",
                     [](TProgram& p) {
                         const int16_t r = p.Table->CreateUserIndex(u"NEMET", u"DEU", false, 0, {});
                         return Flushed(*p.Table, r < 0 ? r : int16_t{0});
                     },
                     [](TState& s) { s.Indexes.insert("NEMET"); }});
    steps.push_back({"drop index NEMET",
                     [](TProgram& p) {
                         // A negative index number is a lookup error and becomes the step's
                         // result.
                         const int16_t indexNo = p.Table->GetIndexNo(u"NEMET");
                         if (indexNo < 0) return indexNo;
                         return Flushed(*p.Table, p.Table->DeleteIndex(static_cast<TTdbIndexNo>(indexNo)));
                     },
                     [](TState& s) { s.Indexes.erase("NEMET"); }});
    // The committed and the rolled-back transactions touch different entries (10 and 2 against 11
    // and 3, Katze against Maus), so the second cannot undo the first's work.
    for (const bool commit : {true, false}) {
        const std::string tag = commit ? "Katze" : "Maus";
        steps.push_back({commit ? "transaction committed" : "transaction rolled back",
                         [commit, tag](TProgram& p) {
                             TTdbBaseTable& t = *p.Table;
                             return Transaction(t, p.Services, commit, [&]() -> int16_t {
                                 if (const int16_t r = Append(t, tag, "macska", "háziállat"); r < 0) return r;
                                 if (const int16_t r = Replace(t, Imported(commit ? 10 : 11), "új", "új leírás");
                                     r < 0)
                                     return r;
                                 return Delete(t, Imported(commit ? 2 : 3));
                             });
                         },
                         [commit](TState& s) {
                             // A rollback leaves the model unchanged; its only allowed outcome is
                             // the state before.
                             if (!commit) return;
                             s.Entries["Katze"] = "macska|háziállat";
                             s.Entries[Imported(10)] = "új|új leírás";
                             s.Entries.erase(Imported(2));
                         }});
    }
    return steps;
}

// The kinds FailSweep fails in turn, with their names for the run labels; a kind with no calls in
// the clean run is skipped.
constexpr std::pair<TdwFaultOp, const char*> kKinds[] = {
    {TdwFaultOp::Read, "read"},         {TdwFaultOp::Write, "write"},   {TdwFaultOp::Sync, "sync"},
    {TdwFaultOp::Truncate, "truncate"}, {TdwFaultOp::Rename, "rename"}, {TdwFaultOp::Create, "create"},
    {TdwFaultOp::Open, "open"},         {TdwFaultOp::Delete, "delete"},
};

// The calls of a clean run: all of them and by kind.
struct TCounts {
    // Calls of every kind together; StopSweep samples over it and it sets the stride for every
    // kind.
    int64_t Total = 0;
    // Indexed by the numeric value of TdwFaultOp.
    std::array<int64_t, TdwFaultFileSystem::kOpCount> Of{};
};

// How one run went.
struct TOutcome {
    // The size of the step list means that every step succeeded.
    size_t Failed = 0;      // the first step that reported an error (steps.size(): none)
    size_t Fired = 0;       // the step during which the fault happened (steps.size(): never)
    std::string Escaped;    // what escaped from a step
};

class BaseTableFaultTest : public ::testing::Test {
protected:
    // Runs the steps on Fs until one fails, then ends the program's use of the table.
    TOutcome RunSteps(TdwFaultFileSystem& Fs, const std::function<bool()>& Fired) {
        // Both indexes start at the "none" value and are set at most once.
        TOutcome outcome{FSteps.size(), FSteps.size(), {}};
        TProgram program(Fs, 1);
        for (size_t i = 0; i < FSteps.size(); ++i) {
            int16_t result = 0;
            try {
                // Exceptions are caught so an escape is reported with its step instead of ending
                // the test.
                result = FSteps[i].Run(program);
            } catch (const std::exception& error) {
                outcome.Escaped = FSteps[i].Name + ": " + error.what();
            } catch (...) {
                outcome.Escaped = FSteps[i].Name + ": an unknown exception";
            }
            // Records the first step after which the fault had happened; the check runs only while
            // Fired is unset, so later steps cannot overwrite it.
            if (outcome.Fired == FSteps.size() && Fired()) outcome.Fired = i;
            // Stops at the first failure or escape, because the models cover only one step that
            // may be incomplete.
            if (result < 0 || !outcome.Escaped.empty()) {
                outcome.Failed = i;
                break;
            }
        }
        try {
            // Closing may still touch files and so meet the fault; an exception there is reported,
            // not thrown on.
            program.Table.reset();
        } catch (...) {
            outcome.Escaped += " closing the table";
        }
        return outcome;
    }

    // The model before step Count.
    TState ModelBefore(size_t Count) const {
        // Replays Apply from an empty model; a Count past the end gives the model of the whole
        // run.
        TState state;
        for (size_t i = 0; i < Count && i < FSteps.size(); ++i) FSteps[i].Apply(state);
        return state;
    }

    // Opens the table with the real file system; the check must find nothing.
    TState Reopen(const std::string& Dir, std::vector<std::string>& Problems) {
        // A plain file system on the same directory, so the check sees what reached the disk,
        // without faults.
        TdwOSFileSystem real(Utf8ToUtf16(Dir));
        TProgram program(real, 2);
        // No table file gives the default state, which equals the model before the create step.
        if (!real.FileExists(TableFileName(u"Deu_Hun", 6))) return {};
        program.Table = program.NewTable();
        if (program.Table->Open(false) < 0 || program.Table->Setup(false) < 0) {
            Problems.push_back("does not open: " + Utf16ToUtf8(program.Services.LastErrorMsg()));
            return {};
        }
        TFindings findings;
        // Every finding of the table check counts as a problem.
        program.Table->Check(findings, {});
        for (const auto& line : findings.Lines()) Problems.push_back("check: " + line);
        TState state;
        if (!ReadState(*program.Table, state)) Problems.push_back("a record does not read");
        return state;
    }

    // One run with a fault; Arm sets the fault on the fresh file system.
    void RunWithFault(const std::string& Label, const std::function<void(TdwFaultFileSystem&)>& Arm,
                      const std::function<bool(const TdwFaultFileSystem&)>& Fired) {
        TempDir dir;
        TdwFaultFileSystem fs(Utf8ToUtf16(dir.Path()));
        // The fault is set before any step runs, so it counts calls from the start of the run.
        Arm(fs);
        const TOutcome outcome = RunSteps(fs, [&] { return Fired(fs); });
        // The fault file system is reset before Reopen reads the same directory.
        fs.Reset();
        std::vector<std::string> problems;
        if (!outcome.Escaped.empty()) problems.push_back("escaped: " + outcome.Escaped);
        // A step that failed before the step in which the fault happened reported an error with no
        // cause; with no fault at all, Fired is the list size and every failure counts.
        if (outcome.Failed < outcome.Fired)
            problems.push_back("step \"" + FSteps[outcome.Failed].Name + "\" failed before any fault");
        const TState now = Reopen(dir.Path(), problems);
        // After a reported error the step's work is there whole or not at all;
        // without one, everything is there.
        const size_t last = std::min(outcome.Failed, FSteps.size());
        const TState after = ModelBefore(last + 1);
        const TState before = ModelBefore(last);
        bool allowed = now == after || (outcome.Failed < FSteps.size() && now == before);
        // Only steps that define Between add states: a fault during the import flush may leave,
        // say, 120 entries imported.
        if (!allowed && outcome.Failed < FSteps.size() && FSteps[last].Between)
            for (const TState& between : FSteps[last].Between(before)) allowed = allowed || now == between;
        if (!allowed)
            problems.push_back("holds " + Describe(now) + ", expected " + Describe(before) + " or " +
                               Describe(after) + (now.Entries == after.Entries || now.Entries == before.Entries
                                                      ? ""
                                                      : " (the entries differ)"));
        if (!problems.empty()) {
            const std::string step = outcome.Failed < FSteps.size() ? FSteps[outcome.Failed].Name : "none";
            ADD_FAILURE() << Label << ", failing step: " << step << "\n  " << testing::PrintToString(problems);
        }
    }

    // Every Nth point of 1 .. Count with a stride, or all of them when asked.
    static std::vector<int64_t> Points(int64_t Count, int64_t Total) {
        const char* sweep = std::getenv("LEXORDA_FAULT_SWEEP");
        const bool all = sweep && std::string(sweep) == "all";
        // The stride comes from Total, not Count, so each kind's points are spaced alike.
        const int64_t stride = all ? 1 : std::max<int64_t>(1, (Total + kSampledPoints - 1) / kSampledPoints);
        std::vector<int64_t> points;
        for (int64_t n = 1; n <= Count; n += stride) points.push_back(n);
        // The last call is always tried: Count 6000 with stride 200 gives 1, 201, … 5801, then
        // 6000. Count 50 gives 1 and 50.
        if (points.back() != Count) points.push_back(Count);
        return points;
    }

    // The calls of a clean run, by kind.
    TCounts CleanRun() {
        TempDir dir;
        TdwFaultFileSystem fs(Utf8ToUtf16(dir.Path()));
        // A run with no fault. It must finish every step and leave the full model, and its call
        // counts set the sweep limits.
        const TOutcome outcome = RunSteps(fs, [] { return false; });
        EXPECT_EQ(outcome.Failed, FSteps.size()) << outcome.Escaped;
        std::vector<std::string> problems;
        EXPECT_EQ(Reopen(dir.Path(), problems), ModelBefore(FSteps.size()));
        EXPECT_TRUE(problems.empty()) << testing::PrintToString(problems);
        TCounts counts{fs.Calls(), {}};
        for (size_t op = 0; op < TdwFaultFileSystem::kOpCount; ++op)
            counts.Of[op] = fs.Calls(static_cast<TdwFaultOp>(op));
        return counts;
    }

    // Every kind of call fails in turn at each sampled point.
    void FailSweep() {
        const auto counts = CleanRun();
        const auto start = std::chrono::steady_clock::now();
        int64_t runs = 0;
        for (const auto& [op, name] : kKinds) {
            const int64_t calls = counts.Of[static_cast<size_t>(op)];
            if (calls == 0) continue;
            // A failing write reports a full disk; every other kind reports access denied.
            const uint32_t error = op == TdwFaultOp::Write ? os::kErrorDiskFull : os::kErrorAccessDenied;
            for (const int64_t n : Points(calls, counts.Total)) {
                ++runs;
                // The nth call of this kind fails; the fault counts as having happened once that
                // many calls of the kind were made.
                RunWithFault(std::string(name) + " call " + std::to_string(n) + " of " + std::to_string(calls) +
                                 " fails",
                             [&](TdwFaultFileSystem& fs) { fs.FailAt(op, n, error); },
                             [&](const TdwFaultFileSystem& fs) { return fs.Calls(op) >= n; });
            }
        }
        Summary("failing calls", runs, counts.Total, start);
    }

    // The program stops at each sampled call.
    void StopSweep() {
        const auto counts = CleanRun();
        const auto start = std::chrono::steady_clock::now();
        int64_t runs = 0;
        // The program stops at the nth call of any kind; Stopped tells when it happened.
        for (const int64_t n : Points(counts.Total, counts.Total)) {
            ++runs;
            RunWithFault("stopped at call " + std::to_string(n) + " of " + std::to_string(counts.Total),
                         [&](TdwFaultFileSystem& fs) { fs.StopAt(n); },
                         [](const TdwFaultFileSystem& fs) { return fs.Stopped(); });
        }
        Summary("stops", runs, counts.Total, start);
    }

    void Summary(const char* What, int64_t Runs, int64_t Total,
                 std::chrono::steady_clock::time_point Start) const {
        const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
        // Prints the runs tried, the length of the clean run in calls, and the time taken.
        std::printf("%s: %lld points of a run of %lld calls in %.1f s\n", What, static_cast<long long>(Runs),
                    static_cast<long long>(Total), seconds);
    }

    // Built once for each test object, so both tests use the same steps.
    const std::vector<TStep> FSteps = DictionaryWork();
};

} // namespace

TEST_F(BaseTableFaultTest, EveryFailingFileCallIsReportedAndLeavesTheTableBeforeOrAfterTheOperation) {
    FailSweep();
}

TEST_F(BaseTableFaultTest, AProgramStoppedAtAnyFileCallLeavesTheTableBeforeOrAfterTheOperation) {
    StopSweep();
}
