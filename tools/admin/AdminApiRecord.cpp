/*
 * Holds one record of an open table in the engine's record layout and converts its fields to and
 * from text through the table API. The constructor turns each field spec into a column definition,
 * builds TTdbRecordFields over them and sizes the byte buffer. Read fills that buffer with the
 * current record, after which ValueText and WriteTsvLine give its fields as text, while Clear and
 * SetText build a record from text. Field numbers count from 1 for the API and from 0 for the
 * columns.
 */
#include "tools/admin/AdminApiRecord.h"

#include <algorithm>
#include <ostream>

#include "engine/core/TdbEng.h"
#include "engine/core/dwUtils.h"
#include "engine/expr/TdbDataTypes.h"
#include "engine/expr/TdbTypeCodes.h"
#include "engine/storage/TdbWideBytes.h"
#include "platform/locale/CodePages.h"
#include "tools/admin/TsvText.h"

namespace {

// Two uppercase digits per byte, high half first: bytes 0x0A and 0xFF give "0AFF".
std::string HexDigits(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// Splits at every comma without trimming: empty text gives no names, and "a,,b" gives "a", "" and
// "b".
std::vector<std::u16string> SplitNames(const std::u16string& text) {
    std::vector<std::u16string> names;
    if (text.empty()) return names;
    size_t start = 0;
    for (size_t comma; (comma = text.find(u',', start)) != std::u16string::npos; start = comma + 1)
        names.push_back(text.substr(start, comma - start));
    names.push_back(text.substr(start));
    return names;
}

// A column as the API describes it, in the engine's definition form.
std::unique_ptr<TTdbColumnDef> ColumnOfSpec(const TTdbFieldSpec& spec, int16_t typeCode) {
    std::unique_ptr<TTdbColumnDef> column = CreateColumnDef(typeCode);
    column->Name = spec.Name;
    column->Options = spec.Options;
    column->Position = spec.InternalPosition;
    column->Size = static_cast<uint16_t>(spec.InternalSize);
    // Which spec fields apply depends on the definition class: text columns take the collation
    // from SelectOrLink and a maximum length only for the char and string types, number and time
    // columns take Param as scale or precision, and enumerations split SelectOrLink into value
    // names.
    if (auto* text = dynamic_cast<TTdbTextColumnDef*>(column.get())) {
        text->CollationName = spec.SelectOrLink;
        if (typeCode == kTypeChar || typeCode == kTypeString || typeCode == kTypeWideString)
            text->MaxLength = spec.Param;
    } else if (auto* number = dynamic_cast<TTdbNumberColumnDef*>(column.get())) {
        number->Scale = static_cast<uint8_t>(spec.Param);
    } else if (auto* time = dynamic_cast<TTdbTimeColumnDef*>(column.get())) {
        time->Precision = static_cast<uint8_t>(spec.Param);
    } else if (auto* enumeration = dynamic_cast<TTdbEnumColumnDef*>(column.get())) {
        enumeration->ValueNames = SplitNames(spec.SelectOrLink);
    }
    return column;
}

} // namespace

TAdminApiRecord::TAdminApiRecord(int16_t tableHdl, int16_t rltnHdl) : FTableHdl(tableHdl) {
    const int16_t count = TdbTableGetNumFields(FTableHdl);
    for (int16_t fieldNo = 1; fieldNo <= count; ++fieldNo) {
        TTdbFieldSpec spec{};
        TdbTableGetFieldSpec(FTableHdl, fieldNo, spec);
        FColumns.Add(ColumnOfSpec(spec, TdbTableGetDataType(FTableHdl, fieldNo)));
    }
    TTdbTableInfo info{};
    TdbRltnGetTableInfo(rltnHdl, info);
    // rltnHdl serves only to get the language for the field access.
    FFields = std::make_unique<TTdbRecordFields>(FColumns, TdbTableGetRltnVersion(FTableHdl), info.Language);
    // The buffer gets the larger of the table's record size and the columns' own, so both the
    // record read and the field access fit in it.
    FRecord.resize(static_cast<size_t>(std::max(TdbTableGetRecordSize(FTableHdl), FColumns.RecordSize())));
}

bool TAdminApiRecord::Read() {
    return TdbTableGetRecord(FTableHdl, FRecord.data(), static_cast<int32_t>(FRecord.size())) >= 0;
}

bool TAdminApiRecord::ValueText(int16_t fieldNo, std::u16string& text) const {
    const auto index = static_cast<size_t>(fieldNo - 1);
    const int16_t type = FColumns[index].TypeCode();
    text.clear();
    // Relation columns and null fields give empty text and success, so a null and an empty string
    // print alike.
    if (type == kTypeRelation || FFields->IsNull(FRecord, index)) return true;
    if (IsLongValueType(type)) {
        int32_t blobType = 0;
        const int32_t size = TdbTableInitGetBlob(FTableHdl, fieldNo, 0, blobType);
        if (size < 0) return false;
        std::vector<uint8_t> bytes(static_cast<size_t>(size) + 1);
        if (TdbTablePerformGetBlob(FTableHdl, bytes.data(), size) < 0) return false;
        bytes.resize(static_cast<size_t>(size));
        // Memo bytes are ANSI and wide memo bytes go through TdbWideText; other long types print
        // only their size, e.g. "120" for 120 bytes.
        if (type == kTypeMemo) {
            text = platform::locale::AnsiToUtf16(std::string(bytes.begin(), bytes.end()));
        } else if (type == kTypeWideMemo) {
            text = TdbWideText({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
        } else {
            text = Utf8ToUtf16(std::to_string(size));
        }
        return true;
    }
    TTdbDataValue value;
    FFields->GetValue(FRecord, index, value);
    const TTdbDataType* dataType = FFields->DataType(index);
    // Binary fields print as hex digits, all others through their data type's text conversion.
    text = type == kTypeBinary ? Utf8ToUtf16(HexDigits(dataType->GetBytes(value))) : dataType->ConvertToString(value);
    return true;
}

bool TAdminApiRecord::WriteTsvLine(std::ostream& out, std::ostream& err, const std::string& what,
                                   const std::function<std::string()>& LastError) const {
    bool ok = true;
    for (int16_t fieldNo = 1; fieldNo <= ColumnCount(); ++fieldNo) {
        std::u16string text;
        // A field that cannot be read still writes its empty text, so the line keeps every column;
        // the message names the record, what and the column, and the line as a whole returns
        // false.
        if (!ValueText(fieldNo, text)) {
            err << "record " << TdbTableGetRecNo(FTableHdl) << ", " << what << Utf16ToUtf8(ColumnName(fieldNo))
                << ": " << LastError() << '\n';
            ok = false;
        }
        out << (fieldNo > 1 ? "\t" : "") << EscapeTsv(text);
    }
    out << '\n';
    return ok;
}

// Zeroes the whole buffer, so fields not set by SetText afterwards hold zero bytes.
void TAdminApiRecord::Clear() { std::fill(FRecord.begin(), FRecord.end(), uint8_t{0}); }

// fieldNo counts from 1; the text is parsed by the column's data type and stored into the buffer.
void TAdminApiRecord::SetText(int16_t fieldNo, std::u16string_view text) {
    const auto index = static_cast<size_t>(fieldNo - 1);
    const TTdbDataType* dataType = FFields->DataType(index);
    TTdbDataValue value;
    dataType->ConvertFromString(value, text);
    FFields->SetValue(FRecord, index, value, dataType);
}
