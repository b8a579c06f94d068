// drop-index TABLE NAME [--key K]: removes an index and its file, through the
// handle API on the table opened exclusively. By name: an index whose file is
// lost can be dropped too.
#include <ostream>

#include "engine/core/TdbEng.h"
#include "engine/core/dwUtils.h"
#include "tools/admin/AdminApiTable.h"
#include "tools/admin/AdminArgs.h"

namespace {

constexpr int16_t kIndexNotFound = -16;

} // namespace

int RunDropIndexCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err) {
    if (args.size() < 2) throw TAdminUsageError{"expected a table and an index name"};
    CheckOptions(args, 2, {});
    TAdminApiTable target(args[0], OptionValue(args, "--key").value_or(""), TAdminApiTable::kChange);
    if (!target.Open(err)) return kAdminFailed;
    const std::u16string name = Utf8ToUtf16(args[1]);
    const int16_t dropped = TdbRltnDeleteIndex(target.RltnHdl(), name.c_str());
    if (dropped == kIndexNotFound) {
        err << "Index \"" << args[1] << "\" was not found or is invalid\n";
        return kAdminFailed;
    }
    if (dropped < 0) return target.Failed(err);
    if (!target.Close(err)) return kAdminFailed;
    out << "dropped: " << args[1] << '\n';
    return kAdminOk;
}
