// find TABLE --index NAME TEXT [--count K] [--key K]: what a search window
// shows for TEXT — the first entry at or after TEXT in the index's order (the
// last entry when none is), and the K - 1 entries after it (K is 1 unless
// told). TEXT is the whole first key part, as typed; an empty TEXT finds the
// first entry. Output: a line of column names, then one TSV line per entry
// with the values in the forms dump writes.
#include <ostream>

#include "engine/core/TdbAccessor.h"
#include "engine/core/dwUtils.h"
#include "engine/expr/TdbTypeCodes.h"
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

// One value as dump writes it; false when it cannot be read.
bool ValueText(TTdbAccessor& accessor, int32_t fieldNo, std::u16string& text) {
    TTdbRelation& table = *accessor.Relation();
    const uint8_t* record = accessor.RecordPtr();
    text.clear();
    if (!record) return false;
    const int16_t type = table.GetDataType(fieldNo);
    if (type == kTypeRelation) return true;
    if (IsLongValueType(type)) {
        int32_t block = 0;
        if (!table.GetBlockIdx(record, fieldNo, block)) return true; // NULL
        if (type == kTypeMemo) return accessor.GetMemo(fieldNo, text) >= 0;
        if (type == kTypeWideMemo) return accessor.GetWideMemo(fieldNo, text) >= 0;
        const int64_t size = accessor.GetBlobSize(fieldNo);
        text = Utf8ToUtf16(std::to_string(size));
        return size >= 0;
    }
    std::u16string plain;
    if (table.GetAsStringW(record, fieldNo, plain) == 0) return true; // NULL
    const TTdbDataType* dataType = table.GetColumnType(fieldNo);
    TTdbDataValue value;
    table.GetValue(record, fieldNo, value, dataType);
    text = type == kTypeBinary ? Utf8ToUtf16(HexDigits(dataType->GetBytes(value))) : dataType->ConvertToString(value);
    return true;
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

    TAdminBaseTable table(positional[0], OptionValue(args, "--key").value_or(""), TAdminBaseTable::kInspect);
    if (!table.Open(err)) return kAdminFailed;
    TTdbBaseTable& relation = *table.Table;
    const int16_t indexNo = relation.GetIndexNo(Utf8ToUtf16(*indexName));
    if (indexNo < 0 || relation.CheckIndexOpen(static_cast<TTdbIndexNo>(indexNo)) < 0) return table.Failed(err);
    const auto index = static_cast<TTdbIndexNo>(indexNo);

    TTdbAccessor accessor(&relation, u"find");
    try {
        accessor.SetAccess(index, false);
    } catch (const ETdbEngine& error) {
        err << Utf16ToUtf8(error.Message()) << '\n';
        return kAdminFailed;
    }
    // The typed text is the first key part; the parts after it are open.
    std::vector<uint8_t> key(kTdbMaxIndexItemSize);
    const std::u16string text = Utf8ToUtf16(positional[1]);
    const int16_t built = text.empty() ? relation.CompleteIndexInfo(key, index, 0, false)
                                       : relation.StringToIndex(index, text, 0, u'\0', key);
    if (built < 0) return table.Failed(err);
    bool exact = false;
    const int32_t found = accessor.LocateRecord2(index, key, 1, exact);
    if (found < 0) return table.Failed(err);
    int16_t step = found > 0 ? 0 : accessor.Last();

    for (int32_t fieldNo = 1; fieldNo <= relation.ColumnCount(); ++fieldNo)
        out << (fieldNo > 1 ? "\t" : "") << Utf16ToUtf8(relation.GetFieldName(fieldNo));
    out << '\n';
    int exitCode = kAdminOk;
    for (long long shown = 0; step == 0 && shown < count; ++shown) {
        for (int32_t fieldNo = 1; fieldNo <= relation.ColumnCount(); ++fieldNo) {
            std::u16string value;
            if (!ValueText(accessor, fieldNo, value)) {
                err << "record " << accessor.RecordNo() << ", " << Utf16ToUtf8(relation.GetFieldName(fieldNo))
                    << ": " << table.LastError() << '\n';
                exitCode = kAdminFailed;
            }
            out << (fieldNo > 1 ? "\t" : "") << EscapeTsv(value);
        }
        out << '\n';
        step = accessor.Next();
    }
    return exitCode;
}
