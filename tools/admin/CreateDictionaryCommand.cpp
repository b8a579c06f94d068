// create-dictionary DIR [--level N] [--collation COLUMN:NAME]... [--key K --encryption M]:
// the dictionary table Deu_Hun in DIR: DEU and HUN String(40) accepting NULL,
// LEIR Memo, and the indexes DEU and HUN. Without --collation a column orders
// by the engine's own ordering; collations need level 6.
#include <map>
#include <ostream>

#include "engine/core/dwUtils.h"
#include "engine/expr/TdbTypeCodes.h"
#include "engine/storage/TdbFileNames.h"
#include "tools/admin/AdminArgs.h"
#include "tools/admin/AdminBaseTable.h"

int RunCreateDictionaryCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err) {
    if (args.empty() || args[0].starts_with("--")) throw TAdminUsageError{"expected a directory"};
    std::map<std::string, std::u16string> collations;
    for (size_t i = 1; i < args.size(); i += 2) {
        if (args[i] != "--level" && args[i] != "--collation" && args[i] != "--key" && args[i] != "--encryption")
            throw TAdminUsageError{"unexpected argument " + args[i]};
        if (i + 1 >= args.size()) throw TAdminUsageError{args[i] + " needs a value"};
        if (args[i] != "--collation") continue;
        const size_t colon = args[i + 1].find(':');
        const std::string column = args[i + 1].substr(0, colon);
        if (colon == std::string::npos || (column != "DEU" && column != "HUN" && column != "LEIR"))
            throw TAdminUsageError{"--collation takes DEU, HUN or LEIR, a colon and a collation name"};
        collations[column] = Utf8ToUtf16(args[i + 1].substr(colon + 1));
    }
    const auto levelText = OptionValue(args, "--level");
    const auto level = levelText ? ParseInteger(*levelText) : std::optional<long long>(6);
    if (!level || *level < 2 || *level > 6) throw TAdminUsageError{"--level takes 2 to 6"};
    const auto key = OptionValue(args, "--key");
    const auto encryption = OptionValue(args, "--encryption");
    if (key && !encryption) throw TAdminUsageError{"--key needs --encryption"};

    const std::string directory = args[0];
    TAdminBaseTable dictionary(directory + "/Deu_Hun", key.value_or(""), TAdminBaseTable::kChange);
    if (dictionary.FileSystem.FileExists(dictionary.FileName())) {
        err << "\"" << Utf16ToUtf8(dictionary.FileName()) << "\" already exists\n";
        return kAdminFailed;
    }
    dictionary.FileSystem.ForcePath(Utf8ToUtf16(directory));
    TTdbBaseTable* table = dictionary.NewTable(err);
    if (!table) return kAdminFailed;
    table->SetLevel(static_cast<int16_t>(*level));
    if (encryption) table->SetEncryptionMethod(ParseEncryptionMethod(*encryption));
    const uint32_t nullable = *level >= 4 ? kColumnNullable : 0;
    if (table->AddColumn(u"DEU", kTypeString, 40, nullable, collations["DEU"], u"") < 0 ||
        table->AddColumn(u"HUN", kTypeString, 40, nullable, collations["HUN"], u"") < 0 ||
        table->AddColumn(u"LEIR", kTypeMemo, 0, nullable, collations["LEIR"], u"") < 0 ||
        table->NewFile({}, {}, {}) < 0)
        return dictionary.Failed(err);
    if (!dictionary.Open(err)) return kAdminFailed;
    table = dictionary.Table;
    for (const char16_t* index : {u"DEU", u"HUN"})
        if (table->CreateUserIndex(index, index, false, 0, {}) < 0) return dictionary.Failed(err);
    if (table->Close() < 0) return dictionary.Failed(err);
    out << "created: " << Utf16ToUtf8(dictionary.FileName()) << '\n';
    return kAdminOk;
}
