// rename-table TABLE NEWNAME [--key K]: renames the table with every file of it.
#include <ostream>

#include "engine/core/dwUtils.h"
#include "tools/admin/AdminArgs.h"
#include "tools/admin/AdminBaseTable.h"

int RunRenameTableCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err) {
    if (args.size() < 2 || args[0].starts_with("--") || args[1].starts_with("--"))
        throw TAdminUsageError{"expected a table and its new name"};
    for (size_t i = 2; i < args.size(); i += 2)
        if (args[i] != "--key") throw TAdminUsageError{"unexpected argument " + args[i]};
    if (args[1].find('/') != std::string::npos) throw TAdminUsageError{"the new name is a name, not a path"};
    TAdminBaseTable target(args[0], OptionValue(args, "--key").value_or(""), TAdminBaseTable::kChange);
    if (!target.Open(err)) return kAdminFailed;
    if (target.Table->Rename(Utf8ToUtf16(args[1])) < 0) return target.Failed(err);
    out << "renamed: " << Utf16ToUtf8(target.Table->FileName()) << '\n';
    return target.Table->Close() < 0 ? target.Failed(err) : kAdminOk;
}
