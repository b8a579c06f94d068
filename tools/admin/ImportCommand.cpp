// import TABLE TSV [--key K]: appends the rows of a UTF-8 TSV file whose first
// line names columns of the table, with the escapes of dump (\t, \n, \\); an
// empty field is NULL. Every line is checked before anything is written: a bad
// file is refused whole, with the line number and the reason of each bad line
// (field count, unknown column, text too long for its column, a character the
// column's code page cannot hold, a value that does not convert). The records
// are appended through the handle API as a client appends them, under one
// write lock of the table opened for exclusive use. Into an empty table they
// are loaded in bulk (TdbRltnBeginBulkLoad): the indexes are built from the
// sorted records afterwards and everything reaches the disk at once; into a
// filled one every record keeps the indexes current. Progress goes to stderr.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <ostream>

#include "engine/core/TdbEng.h"
#include "engine/core/TdbServices.h"
#include "engine/core/dwUtils.h"
#include "engine/expr/TdbTypeCodes.h"
#include "platform/locale/CodePages.h"
#include "tools/admin/AdminApiRecord.h"
#include "tools/admin/AdminApiTable.h"
#include "tools/admin/AdminArgs.h"
#include "tools/admin/AdminBaseTable.h"
#include "tools/admin/TsvText.h"

namespace {

constexpr int16_t kWriteLock = 2;
constexpr int32_t kLockTimeoutMs = 20000;

struct TImportBlob {
    int16_t FieldNo;
    std::string Bytes; // a memo's 8-bit text, a wide memo's UTF-16LE
};

struct TImportRow {
    std::vector<std::pair<int16_t, std::u16string>> Values;
    std::vector<TImportBlob> Blobs;
    std::vector<uint8_t> Record; // the values in a blank record, as checked
};

std::string WideBytes(const std::u16string& text) {
    std::string bytes;
    for (const char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

// What is wrong with one value, or empty when it fits its column; keeps the
// value for the row on the way (Record is the scratch buffer it is tried in).
std::string CheckValue(TAdminApiRecord& record, int16_t fieldNo, const std::u16string& value, TImportRow& row) {
    const TTdbColumnDef& column = record.Column(fieldNo);
    const std::string name = Utf16ToUtf8(column.Name);
    switch (column.TypeCode()) {
    case kTypeMemo: {
        const std::string ansi = platform::locale::Utf16ToAnsi(value);
        if (platform::locale::AnsiToUtf16(ansi) != value)
            return "column " + name + ": a character the table's code page cannot hold";
        row.Blobs.push_back({fieldNo, ansi});
        return {};
    }
    case kTypeWideMemo: row.Blobs.push_back({fieldNo, WideBytes(value)}); return {};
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
    try {
        record.SetText(fieldNo, value);
    } catch (const ETdbEngine& error) {
        // Text columns refuse a character their code page lacks with 55.
        return isText && error.Code() == 55 ? codePageFault
                                                 : "column " + name + ": " + Utf16ToUtf8(error.Message());
    }
    std::u16string stored;
    record.ValueText(fieldNo, stored);
    if (isText && stored != value) return codePageFault;
    row.Values.emplace_back(fieldNo, value);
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
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    TAdminApiTable target(args[0], OptionValue(args, "--key").value_or(""), TAdminApiTable::kChange);
    if (!target.Open(err)) return kAdminFailed;
    const int16_t cursor = target.TableHdl();
    TAdminApiRecord record(cursor, target.RltnHdl());

    // Check every line first.
    std::vector<int16_t> fieldNos;
    std::vector<TImportRow> rows;
    std::vector<std::string> problems;
    // The lines are read in place: the file is held once.
    size_t next = 0;
    for (int64_t lineNo = 1; next < content.size(); ++lineNo) {
        const size_t end = std::min(content.find('\n', next), content.size());
        std::string_view line(content.data() + next, end - next);
        next = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::u16string text = Utf8ToUtf16(line);
        const std::vector<std::u16string_view> fields = SplitTsvLine(text);
        if (lineNo == 1) {
            for (const auto field : fields) {
                const int16_t fieldNo = record.FindColumn(field);
                if (fieldNo == 0) problems.push_back("line 1: unknown column " + Utf16ToUtf8(field));
                fieldNos.push_back(fieldNo);
            }
            continue;
        }
        if (line.empty() && next >= content.size()) break;
        const std::string where = "line " + std::to_string(lineNo) + ": ";
        if (fields.size() != fieldNos.size()) {
            problems.push_back(where + std::to_string(fields.size()) + " fields where the first line names " +
                               std::to_string(fieldNos.size()));
            continue;
        }
        TImportRow row;
        record.Clear();
        for (size_t i = 0; i < fields.size(); ++i) {
            if (fieldNos[i] == 0 || fields[i].empty()) continue;
            const auto value = UnescapeTsv(fields[i]);
            std::string problem = value ? CheckValue(record, fieldNos[i], *value, row)
                                        : "column " + Utf16ToUtf8(record.ColumnName(fieldNos[i])) +
                                              ": a backslash that is not \\t, \\n or \\\\";
            if (!problem.empty()) problems.push_back(where + problem);
        }
        row.Record.assign(record.Buffer(), record.Buffer() + record.Size());
        rows.push_back(std::move(row));
    }
    // The rows hold what the load needs; the file's text goes before the
    // table's pages fill the cache.
    std::string().swap(content);
    if (fieldNos.empty()) problems.push_back("line 1: the file is empty");
    if (!problems.empty()) {
        for (const auto& problem : problems) err << problem << '\n';
        err << "nothing imported\n";
        return kAdminFailed;
    }

    // One write lock over every append: no lock-file round trip per record.
    if (TdbTableLock(cursor, kWriteLock, kLockTimeoutMs) < 0) return target.Failed(err);
    // An empty table is loaded in bulk unless it has records to check one by one.
    const bool bulk = TdbRltnRecordCount(target.RltnHdl()) == 0 && !rows.empty() &&
                      TdbRltnBeginBulkLoad(target.RltnHdl()) == 0;
    TAdminProgress progress(err, "import");
    const auto count = static_cast<int32_t>(rows.size());
    for (int32_t i = 0; i < count; ++i) {
        const TImportRow& row = rows[static_cast<size_t>(i)];
        // The new record as the table starts it (its record id reserved), then
        // the row's values; a blank one takes the record checked above whole,
        // without converting the texts again.
        if (TdbTableAppend(cursor) < 0 || !record.Read()) return target.Failed(err);
        const uint8_t* buffer = row.Record.data();
        if (!std::all_of(record.Buffer(), record.Buffer() + record.Size(), [](uint8_t b) { return b == 0; })) {
            for (const auto& [fieldNo, value] : row.Values) record.SetText(fieldNo, value);
            buffer = record.Buffer();
        }
        if (TdbTableSetRecord(cursor, buffer, record.Size()) < 0) return target.Failed(err);
        for (const TImportBlob& blob : row.Blobs)
            if (TdbTableSetBlob(cursor, blob.FieldNo, reinterpret_cast<const uint8_t*>(blob.Bytes.data()),
                                static_cast<int32_t>(blob.Bytes.size())) < 0)
                return target.Failed(err);
        if (TdbTableAppendConfirm(cursor) < 0) return target.Failed(err);
        progress(i + 1, count);
    }
    if (bulk) {
        TAdminProgress indexProgress(err, "indexes");
        if (TdbRltnEndBulkLoad(target.RltnHdl(), [&](int32_t done, int32_t all) {
                indexProgress(done, all);
                return 0;
            }) < 0)
            return target.Failed(err);
    }
    TdbTableUnlock(cursor, kWriteLock);
    if (!target.Close(err)) return kAdminFailed;
    out << "imported: " << count << '\n';
    return kAdminOk;
}
