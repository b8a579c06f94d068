// dump PATH [--key K] [--limit N] [--index NAME]: the records of a table in
// record-number order (record-id order for a table organised by its record id)
// or in the order of one of its indexes, as UTF-8 TSV: a line of column names,
// then one line per record with every value in its text form. NULL is an empty field; memo and wide memo
// columns show their text, blob columns the value's size in bytes, fixed
// binary columns their bytes as hex digits, relation columns nothing. Inside
// a value a tab is written \t, a line break (CR LF, CR or LF) \n and a
// backslash \\, so a dump reads back like the sample word list.
//
// The table is opened read-only through a session, as a client opens it. A value that cannot be read (a
// damaged memo chain) is left empty and named on stderr; the dump goes on and
// exits 1.
#include <algorithm>
#include <climits>
#include <optional>
#include <ostream>
#include <span>
#include <vector>

#include "engine/core/TdbServices.h"
#include "engine/core/dwUtils.h"
#include "engine/expr/TdbDataTypes.h"
#include "tools/admin/AdminArgs.h"
#include "tools/admin/AdminBaseTable.h"
#include "tools/admin/TsvText.h"

namespace {

std::string HexDigits(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// The text of a value; a long value that cannot be read raises the table's error.
std::u16string FieldText(TTdbBaseTable& table, const TTdbRecordFields& fields, size_t index, int16_t type,
                         std::span<const uint8_t> record) {
    if (type == kTypeRelation || fields.IsNull(record, index)) return {};
    if (IsLongValueType(type)) {
        // Block 0 is the empty value of a column that does not accept NULL.
        const int32_t block = fields.GetBlockNumber(record, index);
        const auto fieldNo = static_cast<int32_t>(index) + 1;
        const auto check = [&](int32_t result) {
            if (result < 0) throw ETdbEngine::CreateMsg(static_cast<int16_t>(-result), table.Services()->LastErrorMsg());
        };
        std::u16string text;
        if (type == kTypeMemo) check(table.ReadMemoString(fieldNo, block, -1, false, text));
        else if (type == kTypeWideMemo) check(table.ReadBlobDataWide(fieldNo, block, text));
        else {
            const int32_t size = block == 0 ? 0 : table.GetBlobLength(fieldNo, block);
            check(size);
            const std::string digits = std::to_string(size);
            text.assign(digits.begin(), digits.end());
        }
        return text;
    }
    TTdbDataValue value;
    fields.GetValue(record, index, value);
    if (type == kTypeBinary) {
        const std::string hex = HexDigits(fields.DataType(index)->GetBytes(value));
        return std::u16string(hex.begin(), hex.end());
    }
    return fields.DataType(index)->ConvertToString(value);
}

// The record numbers of an index's items in its order; nothing after writing
// the reason to err.
std::optional<std::vector<int32_t>> IndexOrder(TAdminBaseTable& source, const std::u16string& indexName,
                                               std::ostream& err) {
    TTdbBaseTable& table = *source.Table;
    const int16_t indexNo = table.GetIndexNo(indexName);
    if (indexNo < 0 || table.CheckIndexOpen(static_cast<TTdbIndexNo>(indexNo)) < 0) {
        source.Failed(err);
        return std::nullopt;
    }
    TTdbIndexFile& index = *table.GetIndexFile(static_cast<TTdbIndexNo>(indexNo));
    std::vector<uint8_t> item = index.CreateLongIndexInfo();
    std::vector<int32_t> order;
    table.BeginRead(true);
    int16_t step = index.Erster_Index(item);
    for (; step == 0; step = index.Naechster_Index(item))
        order.push_back(static_cast<int32_t>(item[0] | item[1] << 8 | item[2] << 16 | uint32_t{item[3]} << 24));
    table.EndRead();
    if (step < 0) {
        source.Failed(err);
        return std::nullopt;
    }
    return order;
}

}  // namespace

int RunDumpCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err) {
    if (args.empty() || args[0].starts_with("--")) throw TAdminUsageError{"expected a table file"};
    for (size_t i = 1; i < args.size(); i += 2)
        if (args[i] != "--key" && args[i] != "--limit" && args[i] != "--index")
            throw TAdminUsageError{"unexpected argument " + args[i]};
    const std::u16string key = Utf8ToUtf16(OptionValue(args, "--key").value_or(""));
    std::optional<long long> limit;
    if (const auto text = OptionValue(args, "--limit")) {
        limit = ParseInteger(*text);
        if (!limit || *limit < 0) throw TAdminUsageError{"--limit takes a number of records"};
    }

    TAdminBaseTable source(args[0], Utf16ToUtf8(key), TAdminBaseTable::kInspect);
    if (!source.Open(err)) return kAdminFailed;
    TTdbBaseTable& table = *source.Table;
    // In an index's order: the record numbers of its items, read first.
    std::optional<std::vector<int32_t>> order;
    if (const auto index = OptionValue(args, "--index")) {
        order = IndexOrder(source, Utf8ToUtf16(*index), err);
        if (!order) return kAdminFailed;
    }
    const TTdbColumnDefs& columns = table.ColumnDefs();
    std::unique_ptr<TTdbRecordFields> fields;
    try {
        fields = std::make_unique<TTdbRecordFields>(columns, table.Level(), table.CollationName());
    } catch (const ETdbEngine& error) {
        err << error.what() << '\n';
        return kAdminFailed;
    }

    for (size_t i = 0; i < columns.Count(); ++i)
        out << (i ? "\t" : "") << EscapeTsv(columns[i].Name);
    out << '\n';
    int result = kAdminOk;
    const int64_t count = limit.value_or(INT64_MAX);
    std::vector<uint8_t> record(static_cast<size_t>(table.RecordSize()));
    size_t position = 0;
    const auto next = [&](int32_t current) -> int32_t {
        if (!order) return current == 0 ? table.GetFirstRecordNo() : table.GetNextRecordNo(current);
        return position < order->size() ? (*order)[position++] : -kTdbErrRecordNotFound;
    };
    // One read lock over the whole walk: no other program changes the table under it.
    if (table.BeginRead(true) < 0) return source.Failed(err);
    int32_t recNo = count > 0 ? next(0) : -kTdbErrRecordNotFound;
    for (int64_t dumped = 0; recNo > 0 && dumped < count; ++dumped, recNo = dumped < count ? next(recNo) : 0) {
        if (table.ReadRecord(recNo, record.data()) < 0) {
            table.EndRead();
            return source.Failed(err);
        }
        for (size_t i = 0; i < columns.Count(); ++i) {
            std::u16string text;
            try {
                text = FieldText(table, *fields, i, columns[i].TypeCode(), record);
            } catch (const Exception& error) {
                err << "record " << recNo << ", column " << Utf16ToUtf8(columns[i].Name) << ": "
                    << Utf16ToUtf8(error.Message()) << '\n';
                result = kAdminFailed;
            }
            out << (i ? "\t" : "") << EscapeTsv(text);
        }
        out << '\n';
    }
    table.EndRead();
    if (recNo < 0 && recNo != -kTdbErrRecordNotFound) return source.Failed(err);
    return result;
}
