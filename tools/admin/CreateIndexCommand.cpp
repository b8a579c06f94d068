// create-index TABLE NAME SPEC [--unique] [--key K]: a new index built from the
// records of a table opened for exclusive use, with progress on stderr.
#include <algorithm>
#include <ostream>

#include "engine/core/TdbEng.h"
#include "engine/core/dwUtils.h"
#include "tools/admin/AdminApiTable.h"
#include "tools/admin/AdminArgs.h"
#include "tools/admin/AdminBaseTable.h"

int RunCreateIndexCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err) {
    if (args.size() < 3) throw TAdminUsageError{"expected a table, an index name and an index spec"};
    CheckOptions(args, 3, {"--unique"});
    const bool unique = std::find(args.begin() + 3, args.end(), "--unique") != args.end();
    TAdminApiTable target(args[0], OptionValue(args, "--key").value_or(""), TAdminApiTable::kChange);
    if (!target.Open(err)) return kAdminFailed;
    TAdminProgress progress(err, "index " + args[1]);
    if (TdbRltnCreateIndex(target.RltnHdl(), Utf8ToUtf16(args[1]).c_str(), Utf8ToUtf16(args[2]).c_str(), unique,
                           [&](int32_t done, int32_t count) {
                               progress(done, count);
                               return 0;
                           }) < 0)
        return target.Failed(err);
    if (!target.Close(err)) return kAdminFailed;
    out << "created: " << args[1] << '\n';
    return kAdminOk;
}
