// drop-index TABLE NAME [--key K]: removes an index and its file.
#include <algorithm>
#include <ostream>

#include "engine/core/dwUtils.h"
#include "tools/admin/AdminArgs.h"
#include "tools/admin/AdminBaseTable.h"

int RunDropIndexCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err) {
    if (args.size() < 2) throw TAdminUsageError{"expected a table and an index name"};
    CheckOptions(args, 2, {});
    TAdminBaseTable target(args[0], OptionValue(args, "--key").value_or(""), TAdminBaseTable::kChange);
    if (!target.Open(err)) return kAdminFailed;
    // By name: an index whose file is lost can be dropped too.
    TTdbBaseTable& table = *target.Table;
    TTdbIndexNo indexNo = -1;
    for (TTdbIndexNo i = table.FirstIndexNo(); i <= table.LastIndexNo(); ++i)
        if (table.GetIndexFile(i) && table.GetIndexFile(i)->IsSameName(Utf8ToUtf16(args[1]))) indexNo = i;
    if (indexNo < 0) {
        err << "Index \"" << args[1] << "\" was not found or is invalid\n";
        return kAdminFailed;
    }
    if (target.Table->DeleteIndex(indexNo) < 0 ||
        target.Table->Close() < 0)
        return target.Failed(err);
    out << "dropped: " << args[1] << '\n';
    return kAdminOk;
}
