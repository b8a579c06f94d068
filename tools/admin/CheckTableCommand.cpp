// check TABLE [--key K]: the table check, one TSV line per finding (TableName,
// ObjectType, ObjectName, Severity, Description); exit 0 without findings, 1
// with any.
#include <ostream>

#include "engine/core/dwUtils.h"
#include "tools/admin/AdminArgs.h"
#include "tools/admin/AdminBaseTable.h"
#include "tools/admin/TsvText.h"

namespace {

class TTsvReport : public ITdbCheckReport {
public:
    explicit TTsvReport(std::ostream& out) : FOut(out) {}
    void AddFinding(const TTdbCheckFinding& finding) override {
        FOut << EscapeTsv(finding.TableName) << '\t' << EscapeTsv(finding.ObjectType) << '\t'
             << EscapeTsv(finding.ObjectName) << '\t' << static_cast<int>(finding.Severity) << '\t'
             << EscapeTsv(finding.Description) << '\n';
        ++Count;
    }
    int Count = 0;

private:
    std::ostream& FOut;
};

} // namespace

int RunCheckTableCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err) {
    if (args.empty() || args[0].starts_with("--")) throw TAdminUsageError{"expected a table"};
    for (size_t i = 1; i < args.size(); i += 2)
        if (args[i] != "--key") throw TAdminUsageError{"unexpected argument " + args[i]};
    TAdminBaseTable target(args[0], OptionValue(args, "--key").value_or(""), TAdminBaseTable::kInspect);
    if (!target.Open(err)) return kAdminFailed;
    TTsvReport report(out);
    if (target.Table->Check(report, {}) < 0) return target.Failed(err);
    return report.Count == 0 ? kAdminOk : kAdminFailed;
}
