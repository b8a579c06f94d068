// rebuild-indexes TABLE [--key K]: builds every index of the table anew from
// its records, one after the other, with progress on stderr.
#include <algorithm>
#include <ostream>

#include "engine/core/dwUtils.h"
#include "tools/admin/AdminArgs.h"
#include "tools/admin/AdminBaseTable.h"

int RunRebuildIndexesCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) throw TAdminUsageError{"expected a table"};
    CheckOptions(args, 1, {});
    TAdminBaseTable target(args[0], OptionValue(args, "--key").value_or(""), TAdminBaseTable::kChange);
    if (!target.Open(err)) return kAdminFailed;
    TTdbBaseTable& table = *target.Table;
    // One index at a time, so that the one that cannot be rebuilt is named.
    for (TTdbIndexNo i = table.FirstIndexNo(); i <= table.LastIndexNo(); ++i) {
        TTdbIndexFile* index = table.GetIndexFile(i);
        if (!index) continue;
        const std::string name = Utf16ToUtf8(index->Name());
        TAdminProgress progress(err, "index " + name);
        if (table.ErzeugeIndexFile(i, 0, [&](int32_t done, int32_t count) { progress(done, count); }, true) < 0) {
            err << "index " << name << ": " << target.LastError()
                << " (an index whose file is lost cannot be rebuilt: drop it and create it again)\n";
            return kAdminFailed;
        }
        out << "rebuilt: " << name << '\n';
    }
    if (table.Close() < 0) return target.Failed(err);
    return kAdminOk;
}
