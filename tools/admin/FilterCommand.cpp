// filter TABLE "CONDITION" [--index NAME] [--static|--incremental] [--count]:
// the entries of a table for which an SQL search condition holds, in the
// order of index NAME (record-number order without one), as UTF-8 TSV like
// dump writes it (a line of column names, then one line per entry), or with
// --count only their number. On stderr: the index and key range the
// condition chose to narrow the scan (static filters, the default), or that
// an incremental filter tests every record it passes.
//
// The table is opened shared through a session on its directory; TABLE is
// the table file's path with or without its extension.
#include <filesystem>
#include <memory>
#include <ostream>

#include "engine/core/TdbCursor.h"
#include "engine/core/TdbLocSess.h"
#include "engine/core/dwUtils.h"
#include "tools/admin/AdminArgs.h"
#include "tools/admin/AdminCommand.h"
#include "tools/admin/TsvText.h"

namespace {

struct TFilterOptions {
    std::string Table;
    std::u16string Condition;
    std::u16string IndexName;
    bool Incremental = false;
    bool CountOnly = false;
};

TFilterOptions ReadOptions(const TAdminArgs& args) {
    if (args.size() < 2 || args[0].starts_with("--") || args[1].starts_with("--"))
        throw TAdminUsageError{"expected a table and a condition"};
    TFilterOptions options;
    options.Table = args[0];
    options.Condition = Utf8ToUtf16(args[1]);
    for (size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--index" && i + 1 < args.size()) options.IndexName = Utf8ToUtf16(args[++i]);
        else if (args[i] == "--static") options.Incremental = false;
        else if (args[i] == "--incremental") options.Incremental = true;
        else if (args[i] == "--count") options.CountOnly = true;
        else throw TAdminUsageError{"unexpected argument " + args[i]};
    }
    return options;
}

// A key bound as the text of its index's columns; the prefix key's closing
// NUL shows as \0.
std::string BoundText(TTdbRelation& Relation, TTdbIndexNo IndexNo, const std::vector<uint8_t>& Key) {
    std::vector<uint8_t> record(static_cast<size_t>(Relation.RecordSize()));
    if (Relation.WriteIndexInfo(IndexNo, Key, record.data()) < 0) return "?";
    std::string text;
    const TTdbSortDef& def = Relation.GetIndexFile(IndexNo)->IndexDef();
    for (int16_t level = 0; level < def.LevelCount; ++level) {
        std::u16string part;
        if (level > 0) text += ", ";
        if (!Relation.GetWideString(record.data(), def.Items[static_cast<size_t>(level)].FieldNo, part)) {
            text += "NULL";
            continue;
        }
        for (const char16_t c : part) text += c == 0 ? std::string("\\0") : Utf16ToUtf8(std::u16string(1, c));
        if (part.empty()) text += "''";
    }
    return text;
}

// Ends the session however the command ends.
struct TSessionGuard {
    int16_t Handle;
    ~TSessionGuard() {
        if (Handle > 0) TSessionList::Instance().DeleteSession(Handle);
    }
};

} // namespace

int RunFilterCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err) {
    const TFilterOptions options = ReadOptions(args);
    const std::filesystem::path path(options.Table);
    const std::filesystem::path directory = path.has_parent_path() ? path.parent_path() : ".";
    const std::u16string tableName = Utf8ToUtf16(path.filename().replace_extension().string());

    TSessionGuard guard{CreateSession(Utf8ToUtf16(directory.string()))};
    TTdbLocalSession* session = guard.Handle > 0 ? LocalSession(guard.Handle) : nullptr;
    if (!session) {
        err << "no session for " << directory.string() << '\n';
        return kAdminFailed;
    }
    auto failed = [&] {
        err << Utf16ToUtf8(session->Services()->LastErrorMsg()) << '\n';
        return kAdminFailed;
    };
    session->Catalog()->FLocation = Utf8ToUtf16(directory.string());
    if (session->OpenDb() < 0) return failed();
    const TTdbRltnIdx rltnIdx = session->Catalog()->TryOpenTable(tableName, {}, 0, false, false);
    if (rltnIdx <= 0) return failed();

    TTdbCursor cursor(1, *session, rltnIdx, u"filter");
    if (cursor.Open() < 0) return failed();
    if (cursor.SetIndex(options.IndexName, false) < 0) {
        err << "no index " << Utf16ToUtf8(options.IndexName) << '\n';
        return kAdminFailed;
    }
    const int16_t mode = static_cast<int16_t>(kTdbFilterLocalFormats | kTdbFilterJokers |
                                              (options.Incremental ? kTdbFilterIncremental : kTdbFilterStatic));
    if (cursor.SetUserSqlFilter(options.Condition, TTdbExpressionSyntax::tesZozirEZU, mode, false) < 0)
        return failed();

    TTdbRelation& relation = cursor.Relation();
    if (options.Incremental) {
        err << "incremental filter: every record in the order is tested\n";
    } else if (cursor.LastScanIndexNo() < 0) {
        err << "index: none, every record is tested\n";
    } else {
        const TTdbIndexNo indexNo = cursor.LastScanIndexNo();
        err << "index: " << Utf16ToUtf8(relation.GetIndexFile(indexNo)->IndexDef().FName) << '\n'
            << "range: " << BoundText(relation, indexNo, cursor.LastScanLower()) << " .. "
            << BoundText(relation, indexNo, cursor.LastScanUpper()) << '\n';
    }

    int32_t count = 0;
    if (!options.CountOnly) {
        for (int32_t fieldNo = 1; fieldNo <= relation.ColumnCount(); ++fieldNo)
            out << (fieldNo > 1 ? "\t" : "") << EscapeTsv(relation.GetFieldName(fieldNo));
        out << '\n';
    }
    int16_t result = cursor.First();
    for (; result >= 0; result = cursor.Next()) {
        ++count;
        if (options.CountOnly) continue;
        for (int32_t fieldNo = 1; fieldNo <= relation.ColumnCount(); ++fieldNo) {
            std::u16string value;
            if (cursor.Accessor().GetAsString(fieldNo, value) < 0) return failed();
            out << (fieldNo > 1 ? "\t" : "") << EscapeTsv(value);
        }
        out << '\n';
    }
    if (result != kTdbApiNoRecord) return failed();
    if (options.CountOnly) out << count << '\n';
    return kAdminOk;
}
