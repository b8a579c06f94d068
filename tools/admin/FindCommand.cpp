// find TABLE --index NAME TEXT [--count K] [--key K]: what a search window
// shows for TEXT — the first entry at or after TEXT in the index's order (the
// last entry when none is), and the K - 1 entries after it (K is 1 unless
// told). TEXT is the whole first key part, as typed; an empty TEXT finds the
// first entry. Output: a line of column names, then one TSV line per entry
// with the values in the forms dump writes.
//
// Through the handle API, as the search window's FindNearest goes: the key
// text in the index's first column of a record buffer, TdbTableLocateRec2,
// then the records after it in the index's order.
#include <ostream>

#include "engine/core/TdbEng.h"
#include "engine/core/dwUtils.h"
#include "tools/admin/AdminApiRecord.h"
#include "tools/admin/AdminApiTable.h"
#include "tools/admin/AdminArgs.h"

namespace {

constexpr int16_t kNoRecord = -11;

// The column number of the index's first column, 0 when there is none.
int16_t FirstKeyColumn(const TAdminApiTable& table, const std::u16string& indexName) {
    char16_t spec[1024] = {};
    if (TdbRltnGetIndexDesc(table.RltnHdl(), indexName.c_str(), spec, 1023, true, 0) < 0) return 0;
    // The readable form: column names joined with ",", "-" before a descending one.
    std::u16string first(spec);
    first = first.substr(0, first.find(u','));
    if (first.starts_with(u'-')) first.erase(0, 1);
    return TdbTableGetFieldNo(table.TableHdl(), first.c_str());
}

} // namespace

int RunFindCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err) {
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--index" || args[i] == "--count" || args[i] == "--key") {
            ++i;
            continue;
        }
        positional.push_back(args[i]);
    }
    if (positional.size() != 2) throw TAdminUsageError{"expected a table and a search text"};
    const auto indexName = OptionValue(args, "--index");
    if (!indexName) throw TAdminUsageError{"--index names the index to search"};
    long long count = 1;
    if (const auto text = OptionValue(args, "--count")) {
        const auto parsed = ParseInteger(*text);
        if (!parsed || *parsed < 1) throw TAdminUsageError{"--count takes a number of entries"};
        count = *parsed;
    }

    TAdminApiTable table(positional[0], OptionValue(args, "--key").value_or(""), TAdminApiTable::kInspect);
    if (!table.Open(err)) return kAdminFailed;
    const int16_t cursor = table.TableHdl();
    const std::u16string index = Utf8ToUtf16(*indexName);
    if (TdbTableSetIndex(cursor, index.c_str(), false) < 0) return table.Failed(err);
    TAdminApiRecord record(cursor, table.RltnHdl());

    // The typed text is the first key part; the parts after it are open.
    const std::u16string text = Utf8ToUtf16(positional[1]);
    int32_t found = 0;
    if (text.empty()) {
        found = TdbTableFirst(cursor);
    } else {
        const int16_t keyColumn = FirstKeyColumn(table, index);
        if (keyColumn <= 0) return table.Failed(err);
        record.Clear();
        record.SetText(keyColumn, text);
        bool exact = false;
        found = TdbTableLocateRec2(cursor, index.c_str(), record.Buffer(), 1, exact);
        if (found < 0) return table.Failed(err);
    }
    int32_t step = found > 0 ? 0 : TdbTableLast(cursor);
    if (step > 0) step = 0;

    for (int16_t fieldNo = 1; fieldNo <= record.ColumnCount(); ++fieldNo)
        out << (fieldNo > 1 ? "\t" : "") << Utf16ToUtf8(record.ColumnName(fieldNo));
    out << '\n';
    int exitCode = kAdminOk;
    for (long long shown = 0; step == 0 && shown < count; ++shown) {
        if (!record.Read()) return table.Failed(err);
        if (!record.WriteTsvLine(out, err, "", [&table] { return table.LastError(); })) exitCode = kAdminFailed;
        step = TdbTableMoveBy(cursor, 1);
    }
    if (step < 0 && step != kNoRecord) return table.Failed(err);
    return exitCode;
}
