// create-dictionary DIR [--level N] [--collation COLUMN:NAME]... [--key K --encryption M]:
// the dictionary table Deu_Hun in DIR: DEU and HUN String(40) accepting NULL,
// LEIR Memo, and the indexes DEU and HUN. Without --collation a column orders
// by the engine's own ordering; collations need level 6. Made through the
// handle API: the table from its field specs, then its two indexes.
#include <filesystem>
#include <map>
#include <ostream>

#include "engine/core/TdbEng.h"
#include "engine/core/dwUtils.h"
#include "engine/expr/TdbTypeCodes.h"
#include "engine/storage/TdbDefinitions.h"
#include "engine/storage/TdbFileNames.h"
#include "tools/admin/AdminArgs.h"
#include "tools/admin/AdminApiTable.h"

namespace {

TTdbFieldSpec ColumnSpec(const std::u16string& name, int16_t type, int32_t length, uint8_t options,
                         const std::u16string& collation) {
    TTdbFieldSpec spec{};
    std::copy(name.begin(), name.end(), spec.Name);
    spec.FldType = type;
    spec.Param = length;
    spec.Options = options;
    std::copy(collation.begin(), collation.begin() + std::min<size_t>(collation.size(), 2000), spec.SelectOrLink);
    return spec;
}

} // namespace

int RunCreateDictionaryCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err) {
    // Every argument after the directory is read as an option and its value, two at a time. Only
    // --collation is handled inside this loop, so it may repeat; the other options are read later
    // through OptionValue.
    if (args.empty() || args[0].starts_with("--")) throw TAdminUsageError{"expected a directory"};
    std::map<std::string, std::u16string> collations;
    for (size_t i = 1; i < args.size(); i += 2) {
        if (args[i] != "--level" && args[i] != "--collation" && args[i] != "--key" && args[i] != "--encryption")
            throw TAdminUsageError{"unexpected argument " + args[i]};
        if (i + 1 >= args.size()) throw TAdminUsageError{args[i] + " needs a value"};
        if (args[i] != "--collation") continue;
        // Without a colon, substr(0, npos) yields the whole argument, but the npos test rejects
        // it. With "HUN:X", the column is HUN and the collation name is X. A second --collation
        // for the same column replaces the first in the map.
        const size_t colon = args[i + 1].find(':');
        const std::string column = args[i + 1].substr(0, colon);
        if (colon == std::string::npos || (column != "DEU" && column != "HUN" && column != "LEIR"))
            throw TAdminUsageError{"--collation takes DEU, HUN or LEIR, a colon and a collation name"};
        collations[column] = Utf8ToUtf16(args[i + 1].substr(colon + 1));
    }
    const auto levelText = OptionValue(args, "--level");
    // The level defaults to 6. Text that is not a number gives an empty optional and fails the
    // range check like an out-of-range level.
    const auto level = levelText ? ParseInteger(*levelText) : std::optional<long long>(6);
    if (!level || *level < 2 || *level > 6) throw TAdminUsageError{"--level takes 2 to 6"};
    const auto key = OptionValue(args, "--key");
    const auto encryption = OptionValue(args, "--encryption");
    // A key without an encryption method is refused, but --encryption alone is accepted and the
    // table is created with an empty key.
    if (key && !encryption) throw TAdminUsageError{"--key needs --encryption"};

    const std::string directory = args[0];
    std::error_code ignored;
    // A failure here is ignored on purpose. If the directory cannot be made, the failure surfaces
    // when OpenDatabase or the create call below fails.
    std::filesystem::create_directories(directory, ignored);
    TAdminApiTable dictionary(directory + "/Deu_Hun", key.value_or(""), TAdminApiTable::kChange);
    if (!dictionary.OpenDatabase(err)) return kAdminFailed;
    const std::u16string name = TableDirectory(dictionary.FileName()) + u"Deu_Hun";
    // An existing Deu_Hun ends the command here, before any file is written.
    if (TdbSessExistsTable(dictionary.SessHdl(), name.c_str()) > 0) {
        err << "\"" << Utf16ToUtf8(dictionary.FileName()) << "\" already exists\n";
        return kAdminFailed;
    }
    // NULL is allowed only at level 4 and above. At levels 2 and 3 the columns get no options.
    const uint8_t nullable = *level >= 4 ? kColumnNullable : 0;
    // collations[...] inserts an empty name for each column that got no --collation. ColumnSpec
    // then copies nothing, and that column keeps the engine's own ordering.
    const TTdbFieldSpec columns[] = {ColumnSpec(u"DEU", kTypeString, 40, nullable, collations["DEU"]),
                                     ColumnSpec(u"HUN", kTypeString, 40, nullable, collations["HUN"]),
                                     ColumnSpec(u"LEIR", kTypeMemo, 0, nullable, collations["LEIR"])};
    // Method 0 is used when --encryption is absent. Otherwise the method comes from the parsed
    // name.
    const int16_t method = encryption ? static_cast<int16_t>(ParseEncryptionMethod(*encryption)) : int16_t{0};
    if (TdbSessCreateTable(dictionary.SessHdl(), name.c_str(), static_cast<int16_t>(*level), method,
                           Utf8ToUtf16(key.value_or("")).c_str(), columns, 3) < 0)
        return dictionary.Failed(err);
    // The new table is opened so its relation handle exists. Each index takes its column's name as
    // both its name and its spec, and neither is unique.
    if (!dictionary.Open(err)) return kAdminFailed;
    for (const char16_t* index : {u"DEU", u"HUN"})
        if (TdbRltnCreateIndex(dictionary.RltnHdl(), index, index, false) < 0) return dictionary.Failed(err);
    // Close is checked because the indexes built above are only finished when it succeeds. The
    // printed name has the level's extension added by TableFileName.
    if (!dictionary.Close(err)) return kAdminFailed;
    out << "created: " << Utf16ToUtf8(TableFileName(name, static_cast<int16_t>(*level))) << '\n';
    return kAdminOk;
}
