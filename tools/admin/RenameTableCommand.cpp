// rename-table TABLE NEWNAME [--key K]: renames the table with every file of it.
#include <ostream>

#include "engine/core/TdbEng.h"
#include "engine/core/dwUtils.h"
#include "engine/storage/TdbFileNames.h"
#include "tools/admin/AdminApiTable.h"
#include "tools/admin/AdminArgs.h"

int RunRenameTableCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err) {
    // Both positional arguments must come before any option. The arguments after them are checked
    // in pairs, so only "--key" followed by its value is accepted.
    if (args.size() < 2 || args[0].starts_with("--") || args[1].starts_with("--"))
        throw TAdminUsageError{"expected a table and its new name"};
    for (size_t i = 2; i < args.size(); i += 2)
        if (args[i] != "--key") throw TAdminUsageError{"unexpected argument " + args[i]};
    // A '/' anywhere in the new name is refused, because the new name is joined to the old table's
    // directory.
    if (args[1].find('/') != std::string::npos) throw TAdminUsageError{"the new name is a name, not a path"};
    // The session renames a table nobody uses: it is not opened here.
    TAdminApiTable target(args[0], OptionValue(args, "--key").value_or(""), TAdminApiTable::kChange);
    if (!target.OpenDatabase(err)) return kAdminFailed;
    const std::u16string newName = Utf8ToUtf16(args[1]);
    // A negative result from the session rename is reported through target.Failed.
    if (TdbSessRenameTable(target.SessHdl(), target.FileName().c_str(), newName.c_str()) < 0) return target.Failed(err);
    const std::u16string& oldFile = target.FileName();
    // The printed path keeps the old file's extension. The old file T.dat renamed to Neu prints
    // the directory of T.dat followed by Neu.dat; an old name without a dot adds no extension.
    const size_t dot = oldFile.rfind(u'.');
    const std::u16string extension = dot == std::u16string::npos ? std::u16string() : oldFile.substr(dot);
    out << "renamed: " << Utf16ToUtf8(TableDirectory(oldFile) + newName + extension) << '\n';
    return kAdminOk;
}
