// locks TABLE [--level N]: who has a table open and which locks they hold, as
// the table's lock file shows it. Only reads the lock file: a session that
// died keeps its slot until a session of the table scans, and is shown as dead.
#include <cctype>
#include <optional>
#include <ostream>

#include "engine/core/TdbError.h"
#include "engine/core/dwUtils.h"
#include "engine/storage/TdbFileNames.h"
#include "engine/storage/TdbLocks.h"
#include "tools/admin/AdminArgs.h"

namespace {

// Maps the lock code in a slot to text; a write lock is -1, not 3.
const char* LockName(int32_t lock) {
    switch (lock) {
    case 0: return "no lock";
    case 1: return "read lock";
    case 2: return "upgrade lock";
    case -1: return "write lock";
    default: return "unknown lock";
    }
}

// Compares only the text after the last dot, ignoring case: "orders.DAT" gives true, and "orders"
// with no dot gives false.
bool HasOldExtension(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = name.substr(dot);
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".dat" || ext == ".rel";
}

void PrintUsage(const TTdbTableUsage& usage, std::ostream& out) {
    out << "sessions: " << usage.UserCount << "\nread locks: " << usage.ReadCount
        << "\nupgrade locks: " << usage.UpgradeCount << "\nwrite locks: " << usage.WriteCount
        << "\nwaiting: " << usage.WaitCount << "\nwaiting for write: " << usage.WaitWriteCount
        << "\nchange count: " << static_cast<uint32_t>(usage.UpdateCount) << '\n';
    // Slots are numbered from 1 and listed in order, free ones included, so a slot's number stays
    // the same between runs.
    for (size_t i = 0; i < usage.UserInfo.size(); ++i) {
        const TTdbUserInfo& user = usage.UserInfo[i];
        out << "slot " << i + 1 << ": ";
        if (!user.InUse) {
            out << "free\n";
            continue;
        }
        out << "station " << static_cast<uint32_t>(user.Id) << " \"" << Utf16ToUtf8(user.Name)
            << "\", " << LockName(user.Lock) << ", ";
        // An EditRecNo of 0 means the session is editing no record.
        if (user.EditRecNo != 0)
            out << "editing record " << user.EditRecNo;
        else
            out << "no record";
        out << (user.Alive ? "" : ", dead session") << '\n';
    }
}

} // namespace

int RunLocksCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err) {
    if (args.empty() || args[0].starts_with("--")) throw TAdminUsageError{"expected a table"};
    const auto levelText = OptionValue(args, "--level");
    // Without --level, a name ending in .dat or .rel defaults to level 5 and any other name to 6.
    const auto level = levelText ? ParseInteger(*levelText)
                                 : std::optional<long long>(HasOldExtension(args[0]) ? 5 : 6);
    if (!level || *level < 1 || *level > 6) throw TAdminUsageError{"--level takes 1 to 6"};
    const auto lvl = static_cast<int16_t>(*level);

    const std::u16string table = TableFileName(Utf8ToUtf16(args[0]), lvl);
    const bool link = IsLinkTableFileName(table);
    TdwOSFileSystem fileSystem; // names as given, relative to the working directory
    TTdbLockFile lockFile(fileSystem);
    TTdbTableUsage usage;
    try {
        // A false result means no lock file exists, which is reported as a successful run rather
        // than a failure. An engine error while opening or reading the lock file prints its
        // message and fails the command.
        if (!lockFile.OpenToInspect(TableDirectory(table) + TableBaseName(table), lvl, link)) {
            out << "nobody has the table open (no lock file "
                << Utf16ToUtf8(lockFile.LockFileName()) << ")\n";
            return kAdminOk;
        }
        lockFile.GetLockInfo(usage);
    } catch (const ETdbEngine& error) {
        err << Utf16ToUtf8(error.Message()) << '\n';
        return kAdminFailed;
    }
    out << "lock file: " << Utf16ToUtf8(lockFile.LockFileName()) << '\n';
    PrintUsage(usage, out);
    return kAdminOk;
}
