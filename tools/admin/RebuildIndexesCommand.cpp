// rebuild-indexes TABLE [--key K]: builds every index of the table anew from
// its records and names each one rebuilt, with progress on stderr.
#include <ostream>

#include "engine/core/TdbEng.h"
#include "engine/core/dwUtils.h"
#include "tools/admin/AdminApiTable.h"
#include "tools/admin/AdminArgs.h"
#include "tools/admin/AdminBaseTable.h"

// Returns kAdminFailed when the table does not open, the refresh fails or the close fails. The
// index names are written to out only after a successful close, so a failed close prints no
// "rebuilt" lines.
int RunRebuildIndexesCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) throw TAdminUsageError{"expected a table"};
    CheckOptions(args, 1, {});
    TAdminApiTable target(args[0], OptionValue(args, "--key").value_or(""), TAdminApiTable::kChange);
    if (!target.Open(err)) return kAdminFailed;
    TAdminProgress progress(err, "indexes");
    // The callback passes each step to the progress display on stderr and always returns 0. A
    // negative result from the refresh ends the command with the table's last error and a hint
    // about lost index files.
    if (TdbRltnRefreshIndex(target.RltnHdl(), [&](int32_t done, int32_t count) {
            progress(done, count);
            return 0;
        }) < 0) {
        err << target.LastError()
            << " (an index whose file is lost cannot be rebuilt: drop it and create it again)\n";
        return kAdminFailed;
    }
    // The names are read in two calls: the first passes no buffer and its result sizes the second;
    // a negative result counts as an empty list.
    const int32_t length = TdbRltnGetIndexNames(target.RltnHdl(), nullptr, 0);
    std::u16string names(static_cast<size_t>(std::max(length, 0)) + 1, u'\0');
    TdbRltnGetIndexNames(target.RltnHdl(), names.data(), length);
    // The buffer had one extra slot for a terminator; trimming it leaves only the names for the
    // split below.
    names.resize(static_cast<size_t>(std::max(length, 0)));
    if (!target.Close(err)) return kAdminFailed;
    // Names are separated by ';'. When no ';' is left, find gives npos and min clamps it to the
    // end. For "A;B", A is taken from 0 to 1, B from 2 to 3, then start becomes 4 and the loop
    // stops. An empty list prints nothing.
    for (size_t start = 0; start < names.size();) {
        const size_t end = std::min(names.find(u';', start), names.size());
        out << "rebuilt: " << Utf16ToUtf8(names.substr(start, end - start)) << '\n';
        start = end + 1;
    }
    return kAdminOk;
}
