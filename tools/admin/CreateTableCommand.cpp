// create-table PATH [--level N] --column NAME:TYPE[:LENGTH][:null] ...
//              [--key K --encryption none|protection|classic|fast|blowfish|rijndael]
// Creates an empty table file (no indexes) and prints "created: FILE". PATH
// gets the level's extension when it has none. TYPE is an SQL type name
// (VARCHAR, INTEGER, AUTOINC, ...) or a type code. LENGTH is the maximum
// length of VARCHAR and VARWCHAR, the scale of DOUBLE, the precision of TIME,
// the size of a fixed binary (code 22), the "|"-separated value names of ENUM
// and the linked table of LINK and RELATION. ":null" lets the column accept NULL.
// A table with memo columns gets its memo file, one with blob or wide memo
// columns its blob file (512-byte blocks).
//
// --rows N appends N records of generated values (record r: "Érték r",
// r * 1000, a date moving one day per record, a memo of two lines, a blob of
// r mod 100 + 1 bytes, ids from the table's counter, ...) and prints
// "records: N"; relation columns stay empty.
#include <climits>
#include <ostream>

#include "engine/core/TdbServices.h"
#include "engine/core/dwUtils.h"
#include "engine/expr/TdbDataTypes.h"
#include "engine/expr/TdbTypeCodes.h"
#include "engine/storage/TdbBlobFile.h"
#include "engine/storage/TdbFileNames.h"
#include "engine/storage/TdbHeapDataFile.h"
#include "engine/storage/TdbPageMan.h"
#include "tools/admin/AdminArgs.h"

namespace {

// Split returns one more part than there are separators. For example, "a::b" gives "a", "" and
// "b", and an empty text gives one empty part.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

// Text that parses as an integer is only ever treated as a type code, never looked up as an SQL
// name. It must lie in 0..kTypeBinary and be a known code. Otherwise, the error message lists
// every accepted SQL keyword.
int16_t ParseType(const std::string& text) {
    if (const auto code = ParseInteger(text)) {
        if (*code < 0 || *code > kTypeBinary || !IsKnownTypeCode(static_cast<int16_t>(*code)))
            throw TAdminUsageError{"unknown type code " + text};
        return static_cast<int16_t>(*code);
    }
    if (const auto code = TypeCodeFromSqlName(Utf8ToUtf16(text))) return *code;
    std::string accepted;
    for (std::u16string_view name : SqlTypeKeywords())
        accepted += (accepted.empty() ? "" : ", ") + Utf16ToUtf8(name);
    throw TAdminUsageError{"unknown type " + text + " (accepted: " + accepted +
                           ", or a type code from 0 to " + std::to_string(kTypeBinary) + ")"};
}

int32_t ParseLength(const std::string& text, const std::string& column) {
    const auto value = ParseInteger(text);
    if (!value || *value < 0 || *value > 65535)
        throw TAdminUsageError{"column " + column + ": " + text + " is not a length"};
    return static_cast<int32_t>(*value);
}

// NAME:TYPE[:LENGTH][:null]
std::unique_ptr<TTdbColumnDef> ParseColumn(const std::string& spec, int16_t level) {
    // The ":null" suffix counts only as the last of at least three parts. "Name:VARCHAR:40:null"
    // gives Name, VARCHAR and 40 with NULL allowed. "X:null" is read as column X of the unknown
    // type "null".
    std::vector<std::string> parts = Split(spec, ':');
    const bool nullable = parts.size() >= 3 && parts.back() == "null";
    if (nullable) parts.pop_back();
    if (parts.size() < 2 || parts.size() > 3 || parts[0].empty())
        throw TAdminUsageError{"--column takes NAME:TYPE[:LENGTH][:null], not " + spec};
    const std::string& name = parts[0];
    const int16_t type = ParseType(parts[1]);
    const std::string extra = parts.size() == 3 ? parts[2] : "";
    const bool needsLength = type == kTypeString || type == kTypeWideString || type == kTypeBinary;
    if (needsLength && extra.empty()) throw TAdminUsageError{"column " + name + " needs a length"};

    // TIME defaults to precision 3 and every other type to 0. For ENUM, LINK and RELATION the
    // extra part is a value list or a table name, so it is never parsed as a number.
    int32_t length = type == kTypeTime ? 3 : 0;
    if (!extra.empty() && type != kTypeEnum && type != kTypeLink && type != kTypeRelation)
        length = ParseLength(extra, name);
    auto column = CreateStoredColumn(level, Utf8ToUtf16(name), type, length, nullable);
    // A field size of 0 means the column could not be stored at this level. RELATION columns are
    // exempt, because FillRecord never writes them.
    if (column->Size == 0 && type != kTypeRelation)
        throw TAdminUsageError{"column " + name + ": the field would be too large"};
    // The length of a FLOAT column becomes its scale. Lengths are already at most 65535, and the
    // scale is capped at 255.
    if (type == kTypeFloat)
        static_cast<TTdbNumberColumnDef&>(*column).Scale =
            static_cast<uint8_t>(std::min(length, 255));
    // "a|b|c" gives three value names, while an empty extra part gives one empty name.
    if (type == kTypeEnum)
        for (const std::string& value : Split(extra, '|'))
            static_cast<TTdbEnumColumnDef&>(*column).ValueNames.push_back(Utf8ToUtf16(value));
    if (type == kTypeLink || type == kTypeRelation) {
        if (extra.empty()) throw TAdminUsageError{"column " + name + " needs a linked table"};
        static_cast<TTdbAdlColumnDef&>(*column).LinkedTable = Utf8ToUtf16(extra);
    }
    // A record-id column gets an index spec naming itself. For column Id, that is "${Id}".
    if (type == kTypeRecordId)
        static_cast<TTdbRecordIdColumnDef&>(*column).IndexSpec = u"${" + column->Name + u"}";
    return column;
}


// Each character is widened to a char16_t. This is correct because to_string produces only ASCII
// digits and a minus sign.
std::u16string Number(long long value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

std::u16string TwoDigits(long long value) {
    return (value < 10 ? u"0" : u"") + Number(value);
}

// Record r's value of the types that take it as text; empty for the others.
std::u16string GeneratedText(int16_t type, long long r) {
    // The day runs from 1 to 28, the month advances every 28 records, and the year advances every
    // 336 (28 × 12) records, wrapping after 100 years. For example, r = 29 gives "1.2.2000" and r
    // = 337 gives "1.1.2001".
    const std::u16string date = Number((r - 1) % 28 + 1) + u"." + Number((r - 1) / 28 % 12 + 1) +
                                u"." + Number(2000 + (r - 1) / 336 % 100);
    // The minutes run r × 7 modulo a day, and the seconds run r modulo 60. For example, r = 100
    // gives 700 minutes and so "11:40:40".
    const long long minutes = r * 7 % 1440;
    const std::u16string time =
        TwoDigits(minutes / 60) + u":" + TwoDigits(minutes % 60) + u":" + TwoDigits(r % 60);
    switch (type) {
        case kTypeChar: return std::u16string(1, static_cast<char16_t>(u'a' + (r - 1) % 26));
        case kTypeString: return u"Érték " + Number(r);
        // The result always lies in -32768..32767. For example, r = 1 gives 7919 − 32768 = −24849.
        case kTypeSmallInt: return Number(r * 7919 % 65536 - 32768);
        case kTypeFloat: return Number(r) + u".25";
        case kTypeByte: return Number(r % 256);
        case kTypeBoolean: return r % 2 ? u"True" : u"False";
        case kTypeDate: return date;
        case kTypeLink: return Number(r);
        case kTypeTime: return time;
        case kTypeInteger: return Number(r * 1000 % 2000000000);
        case kTypeTimeStamp: return date + u"_" + time;
        case kTypeWideString: return u"Wert ő " + Number(r);
        // Since r is at most INT32_MAX, r × 1000000007 stays below about 2.2e18, which is within
        // long long.
        case kTypeBigInt: return Number(r * 1000000007);
        default: return {};
    }
}

// The memo and blob files a new table with long-value columns needs; each
// write below returns the value's first block.
class TNewLongValues {
public:
    // The columns are scanned once. A memo file is created only for memo columns, and a blob file
    // only for blob or wide memo columns. A file is created even when no records follow, so --rows
    // 0 still gets it.
    TNewLongValues(TTdbPageManager& manager, TdwFileSystem& fs, const std::u16string& table,
                   int16_t level, TTdbEncryption& cipher, const TTdbColumnDefs& columns)
        : FTableName(TableBaseName(table)),
          FMemoName(MemoFileName(table, level)),
          FBlobName(BlobFileName(table, level)) {
        bool memo = false, blob = false;
        for (size_t i = 0; i < columns.Count(); ++i) {
            memo = memo || columns[i].TypeCode() == kTypeMemo;
            blob = blob || columns[i].TypeCode() == kTypeBlob ||
                   columns[i].TypeCode() == kTypeWideMemo;
        }
        if (memo) FMemo = Create<TTdbMemoFile>(manager, fs, FMemoName, level, cipher);
        if (blob) FBlob = Create<TTdbBlobFile>(manager, fs, FBlobName, level, cipher);
    }

    // Write uses FMemo or FBlob without a null check. It must therefore only be called for a type
    // whose file the constructor created.
    int32_t Write(int16_t type, long long r) {
        if (type == kTypeMemo)
            return Check(FMemo->WriteMemo(0, u"Megjegyzés " + Number(r) + u"\r\nmásodik sor"),
                         FMemoName);
        if (type == kTypeWideMemo) {
            std::string bytes;
            // Wide memo text is stored as UTF-16 code units, each written low byte first.
            for (char16_t c : u"Széles ő " + Number(r)) {
                bytes += static_cast<char>(c & 0xFF);
                bytes += static_cast<char>(c >> 8);
            }
            return Check(FBlob->WriteString(0, bytes), FBlobName);
        }
        // Other long values get r % 100 + 1 bytes, each equal to the low byte of r. For example, r
        // = 250 gives 51 bytes of value 250.
        const std::vector<uint8_t> data(static_cast<size_t>(r % 100 + 1), static_cast<uint8_t>(r));
        return Check(FBlob->WriteData(0, data), FBlobName);
    }

    // Flush must follow the last Write. AppendRows calls it before flushing the data file.
    void Flush() {
        if (FMemo) Check(FMemo->Flush(), FMemoName);
        if (FBlob) Check(FBlob->Flush(), FBlobName);
    }

private:
    template <class File>
    static std::unique_ptr<File> Create(TTdbPageManager& manager, TdwFileSystem& fs,
                                        const std::u16string& name, int16_t level,
                                        TTdbEncryption& cipher) {
        // The storage uses client id 1, the client that RunCreateTableCommand registers with the
        // page manager.
        auto storage = std::make_unique<TTdbClientStorage>(manager, fs, 1);
        storage->SetName(name);
        auto file = std::make_unique<File>(std::move(storage));
        file->SetVersion(level);
        // Only a pointer to the cipher is kept. The TTdbEncryption passed in must outlive the
        // file.
        file->SetEncryption(&cipher);
        if (file->NewFile() < 0) throw ETdbEngine(kTdbErrWriteFile, name);
        return file;
    }

    // Raises the engine error of a negative result: a write error names the
    // file, damage and size the table.
    int32_t Check(int32_t result, const std::u16string& fileName) const {
        // A negative result is a negated engine code. Read and write errors name the memo or blob
        // file, and any other code names the table.
        if (result >= 0) return result;
        const auto code = static_cast<int16_t>(-result);
        throw ETdbEngine(code, code == kTdbErrReadFile || code == kTdbErrWriteFile ? fileName
                                                                                 : FTableName);
    }

    std::u16string FTableName;
    std::u16string FMemoName;
    std::u16string FBlobName;
    std::unique_ptr<TTdbMemoFile> FMemo;
    std::unique_ptr<TTdbBlobFile> FBlob;
};

// Record r of generated values.
void FillRecord(std::vector<uint8_t>& record, long long r, const TTdbColumnDefs& columns,
                const TTdbRecordFields& fields, TTdbHeapDataFile& file, TNewLongValues& longValues,
                TTdbServices& services) {
    // The record arrives zeroed from AppendRows. Columns skipped here, such as relations and enums
    // without names, stay zero.
    for (size_t i = 0; i < columns.Count(); ++i) {
        const int16_t type = columns[i].TypeCode();
        const TTdbDataType* dataType = fields.DataType(i);
        TTdbDataValue value;
        if (IsLongValueType(type)) {
            // The long value is written first, and only its first block number goes into the
            // record.
            fields.SetBlockNumber(record, i, longValues.Write(type, r));
            continue;
        }
        if (type == kTypeRelation) continue;
        if (type == kTypeRecordId) {
            int32_t id = 0;
            // Each id is taken from the data file's counter, so ids follow the insert order.
            if (file.ObtainNewRecordId(id) < 0)
                throw ETdbEngine::CreateMsg(services.LastErrorCode(), services.LastErrorMsg());
            dataType->SetInteger(value, id);
        } else if (type == kTypeEnum) {
            const auto& names = static_cast<const TTdbEnumColumnDef&>(columns[i]).ValueNames;
            if (names.empty()) continue;
            // Enum values are 1-based and cycle through the names. With three names, r = 5 gives
            // (4 % 3) + 1 = 2.
            dataType->SetInteger(value, (r - 1) % static_cast<long long>(names.size()) + 1);
        } else if (type == kTypeGuid) {
            dataType->SetGuid(value, TTdbGuid{static_cast<uint32_t>(r), 0, 0, {}});
        } else if (type == kTypeBinary) {
            // The four low bytes of r are stored, least significant first.
            const uint8_t bytes[4] = {static_cast<uint8_t>(r), static_cast<uint8_t>(r >> 8),
                                      static_cast<uint8_t>(r >> 16), static_cast<uint8_t>(r >> 24)};
            dataType->SetBytes(value, bytes);
        } else {
            // Types that GeneratedText does not list are converted from empty text.
            dataType->ConvertFromString(value, GeneratedText(type, r));
        }
        fields.SetValue(record, i, value, dataType);
    }
}

// Appends count records of generated values; 0 or the exit code of a failure.
int AppendRows(long long count, TTdbHeapDataFile& file, const TTdbColumnDefs& columns,
               TTdbPageManager& manager, TdwFileSystem& fs, TdwCryptor& cryptor,
               TTdbServices& services, std::ostream& err) {
    // Engine exceptions from any step are turned into a stderr message and kAdminFailed.
    try {
        TNewLongValues longValues(manager, fs, file.FileName(), file.Level(), cryptor.Encryption(),
                                  columns);
        const TTdbRecordFields fields(columns, file.Level());
        // One buffer is sized to the file's record and cleared before each record.
        std::vector<uint8_t> record(file.RecordSize());
        for (long long r = 1; r <= count; ++r) {
            std::fill(record.begin(), record.end(), uint8_t{0});
            FillRecord(record, r, columns, fields, file, longValues, services);
            if (file.InsertRecord(record.data()) < 0)
                throw ETdbEngine::CreateMsg(services.LastErrorCode(), services.LastErrorMsg());
        }
        // The long values are flushed before the data file.
        longValues.Flush();
        if (file.Flush() < 0)
            throw ETdbEngine::CreateMsg(services.LastErrorCode(), services.LastErrorMsg());
    } catch (const ETdbEngine& error) {
        err << error.what() << '\n';
        return kAdminFailed;
    }
    return kAdminOk;
}

}  // namespace

int RunCreateTableCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err) {
    if (args.empty() || args[0].starts_with("--")) throw TAdminUsageError{"expected a table file"};
    const auto levelText = OptionValue(args, "--level");
    const auto level = levelText ? ParseInteger(*levelText) : std::optional<long long>(6);
    // The level defaults to 6 and must be 1 to 6. The number of rows defaults to 0 and is capped
    // at INT32_MAX, which keeps GeneratedText's arithmetic within range.
    if (!level || *level < 1 || *level > 6) throw TAdminUsageError{"--level takes 1 to 6"};
    const auto lvl = static_cast<int16_t>(*level);
    const auto rowsText = OptionValue(args, "--rows");
    const auto rows = rowsText ? ParseInteger(*rowsText) : std::optional<long long>(0);
    if (!rows || *rows < 0 || *rows > INT32_MAX)
        throw TAdminUsageError{"--rows takes a number of records"};
    const auto key = OptionValue(args, "--key");
    const auto encryption = OptionValue(args, "--encryption");
    if (key && !encryption) throw TAdminUsageError{"--key needs --encryption"};

    TTdbColumnDefs columns;
    // Columns are added in argument order. The other known options have their value skipped here,
    // because OptionValue has already read them.
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--column") {
            if (i + 1 >= args.size()) throw TAdminUsageError{"--column needs a value"};
            columns.Add(ParseColumn(args[++i], lvl));
        } else if (args[i] == "--level" || args[i] == "--key" || args[i] == "--encryption" ||
                   args[i] == "--rows") {
            ++i;
        } else {
            throw TAdminUsageError{"unexpected argument " + args[i]};
        }
    }
    if (columns.Count() == 0) throw TAdminUsageError{"a table needs at least one --column"};

    TTdbPageManager manager;
    // Client 1 is registered here. The memo and blob storages that TNewLongValues creates use the
    // same id.
    manager.RegisterClient(1, 1024);
    TdwOSFileSystem fs;
    TTdbServices services(1);
    const std::u16string name = TableFileName(Utf8ToUtf16(args[0]), lvl);
    TTdbHeapDataFile file(services, manager, fs, name);
    TdwCryptor cryptor(encryption ? ParseEncryptionMethod(*encryption) : emNone,
                       Utf8ToUtf16(key.value_or("")));
    // The table is created empty with the default capacity. On failure, the engine's last error
    // message is reported.
    if (file.NewFile(lvl, cryptor, kDefaultCapacity, u"", {}, columns, {}, {}, {}) < 0) {
        err << Utf16ToUtf8(services.LastErrorMsg()) << '\n';
        return kAdminFailed;
    }
    // The "created:" line is printed before any records are appended. If appending fails, the
    // table file remains and the exit code is 1.
    out << "created: " << Utf16ToUtf8(name) << '\n';
    if (AppendRows(*rows, file, columns, manager, fs, cryptor, services, err) != kAdminOk)
        return kAdminFailed;
    // The "records:" line appears only when --rows asked for at least one record.
    if (*rows > 0) out << "records: " << *rows << '\n';
    return kAdminOk;
}
