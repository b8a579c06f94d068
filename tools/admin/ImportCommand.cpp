// import TABLE TSV [--key K]: appends the rows of a UTF-8 TSV file whose first
// line names columns of the table, with the escapes of dump (\t, \n, \\); an
// empty field is NULL. Every line is checked before anything is written: a bad
// file is refused whole, with the line number and the reason of each bad line
// (field count, unknown column, text too long for its column, a character the
// column's code page cannot hold, a value that does not convert). Into an empty
// table the indexes are built afterwards from the sorted records; into a filled
// one every record keeps the indexes current. Progress goes to stderr.
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>

#include "engine/core/dwUtils.h"
#include "engine/expr/TdbTypeCodes.h"
#include "platform/locale/CodePages.h"
#include "tools/admin/AdminArgs.h"
#include "tools/admin/AdminBaseTable.h"
#include "tools/admin/TsvText.h"

namespace {

struct TImportRow {
    std::vector<uint8_t> Record;
    TTdbBlobDataList Blobs;
};

// What is wrong with one value, or empty when it fits its column; fills the
// record field (or the long value) on the way.
std::string CheckValue(TTdbBaseTable& table, int32_t fieldNo, const std::u16string& value, TImportRow& row) {
    const TTdbColumnDef& column = table.GetColumnDef(fieldNo);
    const std::string name = Utf16ToUtf8(column.Name);
    switch (column.TypeCode()) {
    case kTypeMemo: {
        const std::string ansi = platform::locale::Utf16ToAnsi(value);
        if (platform::locale::AnsiToUtf16(ansi) != value)
            return "column " + name + ": a character the table's code page cannot hold";
        row.Blobs.push_back({fieldNo, ansi, {}});
        return {};
    }
    case kTypeWideMemo: row.Blobs.push_back({fieldNo, {}, value}); return {};
    case kTypeBlob:
    case kTypeRelation: return "column " + name + ": values of this column cannot be imported";
    default: break;
    }
    if (const auto* text = dynamic_cast<const TTdbTextColumnDef*>(&column);
        text && text->MaxLength > 0 && static_cast<int32_t>(value.size()) > text->MaxLength)
        return "column " + name + ": text too long (" + std::to_string(value.size()) + " characters, at most " +
               std::to_string(text->MaxLength) + ")";
    const bool isText = column.TypeCode() == kTypeString || column.TypeCode() == kTypeChar;
    const std::string codePageFault = "column " + name + ": a character the column's code page cannot hold";
    // Text columns refuse a character their code page lacks with 55.
    if (const int16_t result = table.SetAsStringW(row.Record.data(), fieldNo, value, false); result < 0)
        return isText && result == -55 ? codePageFault
                                       : "column " + name + ": " + Utf16ToUtf8(table.Services()->LastErrorMsg());
    std::u16string stored;
    table.GetAsStringW(row.Record.data(), fieldNo, stored);
    if (isText && stored != value) return codePageFault;
    return {};
}

} // namespace

int RunImportCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err) {
    if (args.size() < 2 || args[0].starts_with("--") || args[1].starts_with("--"))
        throw TAdminUsageError{"expected a table and a TSV file"};
    for (size_t i = 2; i < args.size(); i += 2)
        if (args[i] != "--key") throw TAdminUsageError{"unexpected argument " + args[i]};
    std::ifstream in(args[1], std::ios::binary);
    if (!in) {
        err << "cannot read \"" << args[1] << "\"\n";
        return kAdminFailed;
    }
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    TAdminBaseTable target(args[0], OptionValue(args, "--key").value_or(""), TAdminBaseTable::kChange);
    if (!target.Open(err)) return kAdminFailed;
    TTdbBaseTable& table = *target.Table;

    // Check every line first.
    std::vector<int32_t> fieldNos;
    std::vector<TImportRow> rows;
    std::vector<std::string> problems;
    std::istringstream lines(content);
    std::string line;
    bool setsRecordId = false;
    for (int64_t lineNo = 1; std::getline(lines, line); ++lineNo) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::u16string text = Utf8ToUtf16(line);
        const std::vector<std::u16string_view> fields = SplitTsvLine(text);
        if (lineNo == 1) {
            for (const auto field : fields) {
                const int32_t fieldNo = table.FindColumn(field, false);
                if (fieldNo == 0) problems.push_back("line 1: unknown column " + Utf16ToUtf8(field));
                if (fieldNo == table.RecordIdFieldNo()) setsRecordId = true;
                fieldNos.push_back(fieldNo);
            }
            continue;
        }
        if (line.empty() && lines.peek() == EOF) break;
        const std::string where = "line " + std::to_string(lineNo) + ": ";
        if (fields.size() != fieldNos.size()) {
            problems.push_back(where + std::to_string(fields.size()) + " fields where the first line names " +
                               std::to_string(fieldNos.size()));
            continue;
        }
        TImportRow row;
        row.Record.assign(static_cast<size_t>(table.RecordSize()), 0);
        table.InitRecord(row.Record.data(), false);
        for (size_t i = 0; i < fields.size(); ++i) {
            if (fieldNos[i] == 0 || fields[i].empty()) continue;
            const auto value = UnescapeTsv(fields[i]);
            std::string problem = value ? CheckValue(table, fieldNos[i], *value, row)
                                        : "column " + Utf16ToUtf8(table.GetFieldName(fieldNos[i])) +
                                              ": a backslash that is not \\t, \\n or \\\\";
            if (!problem.empty()) problems.push_back(where + problem);
        }
        rows.push_back(std::move(row));
    }
    if (fieldNos.empty()) problems.push_back("line 1: the file is empty");
    if (!problems.empty()) {
        for (const auto& problem : problems) err << problem << '\n';
        err << "nothing imported\n";
        return kAdminFailed;
    }

    const bool bulk = table.RecordCount() == 0;
    if (bulk && table.BeginBulkLoad() < 0) return target.Failed(err);
    TAdminProgress progress(err, "import");
    const auto count = static_cast<int32_t>(rows.size());
    for (int32_t i = 0; i < count; ++i) {
        TImportRow& row = rows[static_cast<size_t>(i)];
        if (!setsRecordId && table.HasRecordId() && table.SetAutoNum(row.Record.data()) < 0)
            return target.Failed(err);
        if (table.AppendRecord(row.Record.data(), row.Blobs) < 0) return target.Failed(err);
        progress(i + 1, count);
    }
    if (bulk) {
        TAdminProgress indexProgress(err, "indexes");
        if (table.EndBulkLoad([&](int32_t done, int32_t all) { indexProgress(done, all); }) < 0)
            return target.Failed(err);
    }
    if (table.Flush(true) < 0 || table.Close() < 0) return target.Failed(err);
    out << "imported: " << count << '\n';
    return kAdminOk;
}
