// create-table PATH [--level N] --column NAME:TYPE[:LENGTH][:null] ...
//              [--key K --encryption none|protection|classic|fast|blowfish|rijndael]
// Creates an empty table file (no indexes) and prints "created: FILE". PATH
// gets the level's extension when it has none. TYPE is an SQL type name
// (VARCHAR, INTEGER, AUTOINC, ...) or a type code. LENGTH is the maximum
// length of VARCHAR and VARWCHAR, the scale of DOUBLE, the precision of TIME,
// the size of a fixed binary (code 22), the "|"-separated value names of ENUM
// and the linked table of LINK and RELATION. ":null" lets the column accept NULL.
#include <ostream>

#include "engine/core/TdbServices.h"
#include "engine/core/dwUtils.h"
#include "engine/expr/TdbTypeCodes.h"
#include "engine/storage/TdbFileNames.h"
#include "engine/storage/TdbHeapDataFile.h"
#include "engine/storage/TdbPageMan.h"
#include "tools/admin/AdminArgs.h"

namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

int16_t ParseType(const std::string& text) {
    if (const auto code = ParseInteger(text)) {
        if (*code < 0 || *code > kTypeBinary || !IsKnownTypeCode(static_cast<int16_t>(*code)))
            throw TAdminUsageError{"unknown type code " + text};
        return static_cast<int16_t>(*code);
    }
    if (const auto code = TypeCodeFromSqlName(Utf8ToUtf16(text))) return *code;
    throw TAdminUsageError{"unknown type " + text};
}

int32_t ParseLength(const std::string& text, const std::string& column) {
    const auto value = ParseInteger(text);
    if (!value || *value < 0 || *value > 65535)
        throw TAdminUsageError{"column " + column + ": " + text + " is not a length"};
    return static_cast<int32_t>(*value);
}

// NAME:TYPE[:LENGTH][:null]
std::unique_ptr<TTdbColumnDef> ParseColumn(const std::string& spec, int16_t level) {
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

    int32_t length = type == kTypeTime ? 3 : 0;
    if (!extra.empty() && type != kTypeEnum && type != kTypeLink && type != kTypeRelation)
        length = ParseLength(extra, name);
    auto column = CreateStoredColumn(level, Utf8ToUtf16(name), type, length, nullable);
    if (column->Size == 0 && type != kTypeRelation)
        throw TAdminUsageError{"column " + name + ": the field would be too large"};
    if (type == kTypeFloat)
        static_cast<TTdbNumberColumnDef&>(*column).Scale =
            static_cast<uint8_t>(std::min(length, 255));
    if (type == kTypeEnum)
        for (const std::string& value : Split(extra, '|'))
            static_cast<TTdbEnumColumnDef&>(*column).ValueNames.push_back(Utf8ToUtf16(value));
    if (type == kTypeLink || type == kTypeRelation) {
        if (extra.empty()) throw TAdminUsageError{"column " + name + " needs a linked table"};
        static_cast<TTdbAdlColumnDef&>(*column).LinkedTable = Utf8ToUtf16(extra);
    }
    if (type == kTypeRecordId)
        static_cast<TTdbRecordIdColumnDef&>(*column).IndexSpec = u"${" + column->Name + u"}";
    return column;
}

TdwEncryptionMethod ParseMethod(const std::string& text) {
    if (text == "none") return emNone;
    if (text == "protection") return emProtection;
    if (text == "classic") return emClassic1;
    if (text == "fast") return emFast;
    if (text == "blowfish") return emBlowfish;
    if (text == "rijndael") return emRijndael;
    throw TAdminUsageError{"unknown encryption " + text};
}

}  // namespace

int RunCreateTableCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err) {
    if (args.empty() || args[0].starts_with("--")) throw TAdminUsageError{"expected a table file"};
    const auto levelText = OptionValue(args, "--level");
    const auto level = levelText ? ParseInteger(*levelText) : std::optional<long long>(6);
    if (!level || *level < 1 || *level > 6) throw TAdminUsageError{"--level takes 1 to 6"};
    const auto lvl = static_cast<int16_t>(*level);
    const auto key = OptionValue(args, "--key");
    const auto encryption = OptionValue(args, "--encryption");
    if (key && !encryption) throw TAdminUsageError{"--key needs --encryption"};

    TTdbColumnDefs columns;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--column") {
            if (i + 1 >= args.size()) throw TAdminUsageError{"--column needs a value"};
            columns.Add(ParseColumn(args[++i], lvl));
        } else if (args[i] == "--level" || args[i] == "--key" || args[i] == "--encryption") {
            ++i;
        } else {
            throw TAdminUsageError{"unexpected argument " + args[i]};
        }
    }
    if (columns.Count() == 0) throw TAdminUsageError{"a table needs at least one --column"};

    TTdbPageManager manager;
    manager.RegisterClient(1, 1024);
    TdwOSFileSystem fs;
    TTdbServices services(1);
    const std::u16string name = TableFileName(Utf8ToUtf16(args[0]), lvl);
    TTdbHeapDataFile file(services, manager, fs, name);
    TdwCryptor cryptor(encryption ? ParseMethod(*encryption) : emNone,
                       Utf8ToUtf16(key.value_or("")));
    if (file.NewFile(lvl, cryptor, kDefaultCapacity, u"", {}, columns, {}, {}, {}) < 0) {
        err << Utf16ToUtf8(services.LastErrorMsg()) << '\n';
        return kAdminFailed;
    }
    file.Close();
    out << "created: " << Utf16ToUtf8(name) << '\n';
    return kAdminOk;
}
