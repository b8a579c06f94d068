// stress TABLE --ops N --seed S [--transactions K] [--processes P]: random
// inserts, updates and deletes on a dictionary table (DEU, HUN, LEIR memo, index
// DEU) opened beside other programs, for a harness that kills it and then checks
// what must be on the table.
//
// Every entry a run inserts has a DEU text of its own, "s<seed>p<process>n<number>";
// HUN holds its version "v<version>" and LEIR a memo of a given length made of
// "<deu>v<version>." repeated. A run changes and deletes only its own entries.
// Output, one line each, written at once:
//   "+ ins|upd KEY VERSION LENGTH" or "+ del KEY"  before the operation starts;
//   "ok ..." (the same fields)                      once it is on the disk: after
//                                                  the flush that follows it, or
//                                                  inside a transaction of K
//                                                  operations after the commit
//                                                  (each is flushed too: a kill
//                                                  leaves uncommitted changes on
//                                                  the disk to be rolled back).
// The ops counted are each process's. With P > 1 the processes are forked
// before anything is opened and the command waits for them all.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <sstream>
#include <thread>

#include "engine/core/TdbAccessor.h"
#include "engine/core/dwUtils.h"
#include "engine/storage/TdbBaseTable.h"
#include "tools/admin/AdminArgs.h"
#include "tools/admin/AdminBaseTable.h"

namespace {

constexpr int kMaxMemoLength = 3000;           // a few memo blocks
constexpr int kLockedRetries = 600;            // a locked table is tried again for about a minute
constexpr auto kLockedPause = std::chrono::milliseconds(100);

struct TStressOp {
    char Kind; // 'i', 'u' or 'd'
    std::string Key;
    int Version = 0;
    int MemoLength = 0;

    std::string Text() const {
        if (Kind == 'd') return "del " + Key;
        return std::string(Kind == 'i' ? "ins " : "upd ") + Key + ' ' + std::to_string(Version) + ' ' +
               std::to_string(MemoLength);
    }
};

std::string MemoText(const TStressOp& op) {
    const std::string unit = op.Key + 'v' + std::to_string(op.Version) + '.';
    std::string text;
    while (static_cast<int>(text.size()) < op.MemoLength) text += unit;
    text.resize(static_cast<size_t>(op.MemoLength));
    return text;
}

// Lines go out in one write each, so that a kill never leaves half a line
// before a whole one.
void Emit(std::ostream& out, const std::string& lines) {
    out << lines;
    out.flush();
}

class TStressWorker {
public:
    TStressWorker(TAdminBaseTable& target, std::ostream& out, std::ostream& err, long long seed, int process)
        : FTarget(target), FTable(*target.Table), FOut(out), FErr(err),
          FRandom(static_cast<uint32_t>(seed * 1000 + process)),
          FKeyPrefix("s" + std::to_string(seed) + "p" + std::to_string(process) + "n") {}

    bool Prepare() {
        FDeu = FTable.FindColumn(u"DEU", false);
        FHun = FTable.FindColumn(u"HUN", false);
        FLeir = FTable.FindColumn(u"LEIR", false);
        const int16_t index = FTable.GetIndexNo(u"DEU");
        if (FDeu == 0 || FHun == 0 || FLeir == 0 || index < 0) {
            FErr << "not a dictionary table: DEU, HUN, LEIR and the index DEU are needed\n";
            return false;
        }
        FDeuIndex = static_cast<TTdbIndexNo>(index);
        FAccessor = std::make_unique<TTdbAccessor>(&FTable, u"stress");
        return true;
    }

    // Operations in groups of GroupSize (transactions when InTransactions).
    bool Run(long long ops, long long groupSize, bool inTransactions) {
        for (long long done = 0; done < ops;) {
            const long long count = std::min(groupSize, ops - done);
            if (!RunGroup(count, inTransactions)) return false;
            done += count;
        }
        return true;
    }

private:
    TStressOp NextOp() {
        const int roll = static_cast<int>(FRandom() % 100);
        TStressOp op;
        if (FLive.empty() || roll < 40) {
            op.Kind = 'i';
            op.Key = FKeyPrefix + std::to_string(FNextNumber++);
            op.Version = 0;
        } else {
            const size_t which = FRandom() % FLive.size();
            op.Key = FLive[which].first;
            if (roll < 75) {
                op.Kind = 'u';
                op.Version = FLive[which].second + 1;
                FLive[which].second = op.Version;
            } else {
                op.Kind = 'd';
                FLive.erase(FLive.begin() + static_cast<std::ptrdiff_t>(which));
                return op;
            }
        }
        op.MemoLength = static_cast<int>(FRandom() % (kMaxMemoLength + 1));
        if (op.Kind == 'i') FLive.emplace_back(op.Key, 0);
        return op;
    }

    bool RunGroup(long long count, bool inTransaction) {
        if (inTransaction && FTarget.Catalog().BeginTransaction() < 0) return FailRun();
        std::string done;
        for (long long i = 0; i < count; ++i) {
            const TStressOp op = NextOp();
            Emit(FOut, "+ " + op.Text() + '\n');
            if (!Apply(op)) {
                if (inTransaction) FTarget.Catalog().EndTransaction(false);
                return FailRun();
            }
            if (inTransaction) done += "ok " + op.Text() + '\n';
            else Emit(FOut, "ok " + op.Text() + '\n');
        }
        if (inTransaction) {
            if (FTarget.Catalog().EndTransaction(true) < 0) return FailRun();
            Emit(FOut, done);
        }
        return true;
    }

    // One operation under the table's write lock, flushed before the lock goes:
    // inside a transaction too, so that a kill leaves changes on the disk that
    // the next opener must roll back.
    bool Apply(const TStressOp& op) {
        int16_t locked = FTable.BeginWrite(true);
        for (int retry = 0; locked == -kTdbErrTableLocked && retry < kLockedRetries; ++retry) {
            std::this_thread::sleep_for(kLockedPause);
            locked = FTable.BeginWrite(true);
        }
        if (locked < 0) return false;
        bool ok = Change(op);
        if (ok) ok = FTable.Flush(false) >= 0;
        FTable.EndWrite();
        return ok;
    }

    bool Change(const TStressOp& op) {
        const auto size = static_cast<size_t>(FTable.RecordSize());
        std::vector<uint8_t> record(size), original(size);
        int32_t recNo = 0;
        if (op.Kind != 'i') {
            const int16_t found = FAccessor->LocateRecord(FDeuIndex, Utf8ToUtf16(op.Key), u'\0');
            if (found <= 0) {
                if (found == 0) FErr << op.Key << " is missing\n";
                return false;
            }
            recNo = FAccessor->RecordNo();
            if (FTable.ReadRecord(recNo, original.data()) < 0) return false;
        }
        if (op.Kind == 'd') return FTable.DeleteRecord(original.data(), recNo) >= 0;
        TTdbBlobDataList blobs{{FLeir, MemoText(op), {}}};
        if (op.Kind == 'u') {
            record = original;
            if (FTable.SetAsStringW(record.data(), FHun, Utf8ToUtf16("v" + std::to_string(op.Version)), false) < 0)
                return false;
            return FTable.ReplaceRecord(record.data(), original.data(), blobs, recNo) >= 0;
        }
        FTable.InitRecord(record.data(), false);
        if (FTable.SetAsStringW(record.data(), FDeu, Utf8ToUtf16(op.Key), false) < 0 ||
            FTable.SetAsStringW(record.data(), FHun, u"v0", false) < 0)
            return false;
        return FTable.AppendRecord(record.data(), blobs) >= 0;
    }

    bool FailRun() {
        FErr << FTarget.LastError() << '\n';
        return false;
    }

    TAdminBaseTable& FTarget;
    TTdbBaseTable& FTable;
    std::ostream& FOut;
    std::ostream& FErr;
    std::mt19937 FRandom;
    std::string FKeyPrefix;
    long long FNextNumber = 1;
    std::vector<std::pair<std::string, int>> FLive; // this run's entries and their versions
    int32_t FDeu = 0, FHun = 0, FLeir = 0;
    TTdbIndexNo FDeuIndex = 0;
    std::unique_ptr<TTdbAccessor> FAccessor;
};

int RunProcess(const std::string& table, const std::string& key, long long ops, long long seed, long long groupSize,
               bool inTransactions, int process, std::ostream& out, std::ostream& err) {
    TAdminBaseTable target(table, key, TAdminBaseTable::kShare);
    // Another process that keeps writing keeps the table locked for a while.
    std::ostringstream openError;
    bool opened = target.Open(openError);
    for (int retry = 0; !opened && target.LastErrorCode() == kTdbErrTableLocked && retry < kLockedRetries; ++retry) {
        std::this_thread::sleep_for(kLockedPause);
        openError.str({});
        opened = target.Open(openError);
    }
    if (!opened) {
        err << openError.str();
        return kAdminFailed;
    }
    TStressWorker worker(target, out, err, seed, process);
    bool ok = worker.Prepare() && worker.Run(ops, groupSize, inTransactions);
    if (target.Table->Close() < 0) ok = ok && target.Failed(err) == kAdminOk;
    return ok ? kAdminOk : kAdminFailed;
}

long long PositiveOption(const TAdminArgs& args, const std::string& option, long long absent, long long least) {
    const auto text = OptionValue(args, option);
    if (!text) return absent;
    const auto value = ParseInteger(*text);
    if (!value || *value < least) throw TAdminUsageError{option + " takes a number from " + std::to_string(least)};
    return *value;
}

} // namespace

int RunStressCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err) {
    if (args.empty() || args[0].starts_with("--")) throw TAdminUsageError{"expected a table"};
    for (size_t i = 1; i < args.size(); i += 2)
        if (args[i] != "--ops" && args[i] != "--seed" && args[i] != "--transactions" && args[i] != "--processes" &&
            args[i] != "--key")
            throw TAdminUsageError{"unexpected argument " + args[i]};
    if (!OptionValue(args, "--ops") || !OptionValue(args, "--seed"))
        throw TAdminUsageError{"--ops and --seed are needed"};
    const long long ops = PositiveOption(args, "--ops", 0, 0);
    const long long seed = PositiveOption(args, "--seed", 0, 0);
    const long long transactions = PositiveOption(args, "--transactions", 0, 1);
    const long long processes = PositiveOption(args, "--processes", 1, 1);
    const std::string key = OptionValue(args, "--key").value_or("");
    const long long groupSize = transactions > 0 ? transactions : 1;

    if (processes == 1) return RunProcess(args[0], key, ops, seed, groupSize, transactions > 0, 0, out, err);
    out.flush();
    err.flush();
    std::vector<pid_t> children;
    for (int process = 0; process < processes; ++process) {
        const pid_t pid = fork();
        if (pid < 0) {
            err << "cannot start process " << process << '\n';
            break;
        }
        if (pid == 0) {
            const int code = RunProcess(args[0], key, ops, seed, groupSize, transactions > 0, process, out, err);
            out.flush();
            err.flush();
            _exit(code);
        }
        children.push_back(pid);
    }
    int result = static_cast<long long>(children.size()) == processes ? kAdminOk : kAdminFailed;
    for (const pid_t child : children) {
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            result = kAdminFailed;
    }
    return result;
}
