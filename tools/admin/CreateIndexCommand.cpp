// create-index TABLE NAME SPEC [--unique] [--key K]: a new index built from the
// records of a table opened for exclusive use, with progress on stderr.
#include <algorithm>
#include <ostream>

#include "engine/core/dwUtils.h"
#include "tools/admin/AdminArgs.h"
#include "tools/admin/AdminBaseTable.h"

int RunCreateIndexCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err) {
    if (args.size() < 3) throw TAdminUsageError{"expected a table, an index name and an index spec"};
    CheckOptions(args, 3, {"--unique"});
    const bool unique = std::find(args.begin() + 3, args.end(), "--unique") != args.end();
    TAdminBaseTable target(args[0], OptionValue(args, "--key").value_or(""), TAdminBaseTable::kChange);
    if (!target.Open(err)) return kAdminFailed;
    TAdminProgress progress(err, "index " + args[1]);
    const int16_t indexNo = target.Table->CreateUserIndex(
        Utf8ToUtf16(args[1]), Utf8ToUtf16(args[2]), unique, 0,
        [&](int32_t done, int32_t count) { progress(done, count); });
    if (indexNo < 0 || target.Table->Close() < 0) return target.Failed(err);
    out << "created: " << args[1] << '\n';
    return kAdminOk;
}
