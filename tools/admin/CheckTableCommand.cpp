// check TABLE [--key K]: the table check, one TSV line per row of the result
// table CheckResults (TableName, ObjectType, ObjectName, Severity,
// Description); exit 0 without findings, 1 with any.
#include <ostream>

#include "engine/core/dwUtils.h"
#include "tools/admin/AdminArgs.h"
#include "tools/admin/AdminBaseTable.h"
#include "tools/admin/TsvText.h"

int RunCheckTableCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err) {
    if (args.empty() || args[0].starts_with("--")) throw TAdminUsageError{"expected a table"};
    for (size_t i = 1; i < args.size(); i += 2)
        if (args[i] != "--key") throw TAdminUsageError{"unexpected argument " + args[i]};
    TAdminBaseTable target(args[0], OptionValue(args, "--key").value_or(""), TAdminBaseTable::kInspect);
    if (!target.Open(err)) return kAdminFailed;
    // The catalog checks into its result table, as it does for a client.
    TTdbCatalog& catalog = target.Catalog();
    const TTdbRltnIdx results = catalog.CheckTable(target.Table->RltnIdx(), {});
    if (results < 0) return target.Failed(err);
    TTdbAccessor& rows = *catalog.GetAccessor(results);
    int count = 0;
    int16_t step = rows.First();
    for (; step == 0; step = rows.Next(), ++count) {
        for (int32_t column = 1; column <= 5; ++column) {
            std::u16string text;
            rows.GetAsString(column, text);
            out << (column > 1 ? "\t" : "") << EscapeTsv(text);
        }
        out << '\n';
    }
    if (step < 0 && step != -kTdbRecordNotFound) return target.Failed(err);
    return count == 0 ? kAdminOk : kAdminFailed;
}
