// dump PATH [--key K] [--limit N] [--index NAME]: the records of a table in
// record-number order (record-id order for a table organised by its record id)
// or in the order of one of its indexes, as UTF-8 TSV: a line of column names,
// then one line per record with every value in its text form. NULL is an empty field; memo and wide memo
// columns show their text, blob columns the value's size in bytes, fixed
// binary columns their bytes as hex digits, relation columns nothing. Inside
// a value a tab is written \t, a line break (CR LF, CR or LF) \n and a
// backslash \\, so a dump reads back like the sample word list.
//
// The table is opened read-only through the handle API, as a client opens it,
// and walked by a cursor under one read lock. A value that cannot be read (a
// damaged memo chain) is left empty and named on stderr; the dump goes on and
// exits 1.
#include <climits>
#include <optional>
#include <ostream>

#include "engine/core/TdbEng.h"
#include "engine/core/TdbError.h"
#include "engine/core/dwUtils.h"
#include "tools/admin/AdminApiRecord.h"
#include "tools/admin/AdminApiTable.h"
#include "tools/admin/AdminArgs.h"
#include "tools/admin/TsvText.h"

namespace {

constexpr int16_t kNoRecord = -11;
constexpr int16_t kReadLock = 1;

} // namespace

int RunDumpCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err) {
    if (args.empty() || args[0].starts_with("--")) throw TAdminUsageError{"expected a table file"};
    for (size_t i = 1; i < args.size(); i += 2)
        if (args[i] != "--key" && args[i] != "--limit" && args[i] != "--index")
            throw TAdminUsageError{"unexpected argument " + args[i]};
    std::optional<long long> limit;
    if (const auto text = OptionValue(args, "--limit")) {
        limit = ParseInteger(*text);
        if (!limit || *limit < 0) throw TAdminUsageError{"--limit takes a number of records"};
    }

    TAdminApiTable source(args[0], OptionValue(args, "--key").value_or(""), TAdminApiTable::kInspect);
    if (!source.Open(err)) return kAdminFailed;
    const int16_t cursor = source.TableHdl();
    if (const auto index = OptionValue(args, "--index")) {
        const std::u16string name = Utf8ToUtf16(*index);
        if (TdbTableSetIndex(cursor, name.c_str(), false) < 0) return source.Failed(err);
    }
    std::optional<TAdminApiRecord> record;
    try {
        record.emplace(cursor, source.RltnHdl());
    } catch (const ETdbEngine& error) {
        err << error.what() << '\n';
        return kAdminFailed;
    }

    for (int16_t fieldNo = 1; fieldNo <= record->ColumnCount(); ++fieldNo)
        out << (fieldNo > 1 ? "\t" : "") << EscapeTsv(record->ColumnName(fieldNo));
    out << '\n';
    int result = kAdminOk;
    const long long count = limit.value_or(LLONG_MAX);
    // One read lock over the whole walk: no other program changes the table under it.
    if (TdbTableLock(cursor, kReadLock, 1) < 0) return source.Failed(err);
    int32_t step = count > 0 ? TdbTableFirst(cursor) : kNoRecord;
    if (step > 0) step = 0;
    for (long long dumped = 0; step == 0 && dumped < count; ++dumped) {
        if (!record->Read()) {
            TdbTableUnlock(cursor, kReadLock);
            return source.Failed(err);
        }
        if (!record->WriteTsvLine(out, err, "column ", [&source] { return source.LastError(); }))
            result = kAdminFailed;
        if (dumped + 1 < count) step = TdbTableMoveBy(cursor, 1);
    }
    TdbTableUnlock(cursor, kReadLock);
    if (step < 0 && step != kNoRecord) return source.Failed(err);
    return result;
}
