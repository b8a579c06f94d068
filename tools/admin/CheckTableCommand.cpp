// check TABLE [--key K]: the table check, one TSV line per row of the result
// table CheckResults (TableName, ObjectType, ObjectName, Severity,
// Description); exit 0 without findings, 1 with any.
#include <ostream>

#include "engine/core/TdbEng.h"
#include "engine/core/dwUtils.h"
#include "tools/admin/AdminApiRecord.h"
#include "tools/admin/AdminApiTable.h"
#include "tools/admin/AdminArgs.h"
#include "tools/admin/TsvText.h"

namespace {

constexpr int16_t kNoRecord = -11;
constexpr int16_t kResultColumns = 5;

} // namespace

int RunCheckTableCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err) {
    if (args.empty() || args[0].starts_with("--")) throw TAdminUsageError{"expected a table"};
    for (size_t i = 1; i < args.size(); i += 2)
        if (args[i] != "--key") throw TAdminUsageError{"unexpected argument " + args[i]};
    TAdminApiTable target(args[0], OptionValue(args, "--key").value_or(""), TAdminApiTable::kInspect);
    if (!target.Open(err)) return kAdminFailed;
    // The engine checks into its result table, as it does for a client.
    char16_t resultName[256] = {};
    const int16_t results = TdbSessCheckTable(target.SessHdl(), target.FileName().c_str(), resultName, 255, {});
    if (results < 0) return target.Failed(err);
    const int16_t rows = TdbTableCreate(results, u"check");
    if (rows < 0) return target.Failed(err);
    TAdminApiRecord row(rows, results);
    int count = 0;
    int32_t step = TdbTableFirst(rows);
    for (; step >= 0; step = TdbTableMoveBy(rows, 1), ++count) {
        if (!row.Read()) return target.Failed(err);
        for (int16_t column = 1; column <= kResultColumns; ++column) {
            std::u16string text;
            row.ValueText(column, text);
            out << (column > 1 ? "\t" : "") << EscapeTsv(text);
        }
        out << '\n';
    }
    TdbTableDelete(rows);
    if (step != kNoRecord) return target.Failed(err);
    return count == 0 ? kAdminOk : kAdminFailed;
}
