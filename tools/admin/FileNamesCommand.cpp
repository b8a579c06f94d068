// file-names TABLE --level N [--index NAME]...: the names of every file that
// belongs to a table of that level, one "kind: name" per line.
#include <ostream>

#include "engine/core/dwUtils.h"
#include "engine/storage/TdbFileNames.h"
#include "tools/admin/AdminArgs.h"

int RunFileNamesCommand(const TAdminArgs& args, std::ostream& out, std::ostream& /*err*/) {
    if (args.empty() || args[0].starts_with("--")) throw TAdminUsageError{"expected a table name"};
    const auto levelText = OptionValue(args, "--level");
    // Without --level the level is 6; text that ParseInteger rejects yields an empty optional and
    // a usage error.
    const auto level = levelText ? ParseInteger(*levelText) : std::optional<long long>(6);
    if (!level || *level < 1 || *level > 6) throw TAdminUsageError{"--level takes 1 to 6"};
    const auto lvl = static_cast<int16_t>(*level);

    // Every other name is derived from this normalized table file name. The link flag changes only
    // the lock, move and redo-log names.
    const std::u16string table = TableFileName(Utf8ToUtf16(args[0]), lvl);
    const bool link = IsLinkTableFileName(table);
    auto line = [&out](const char* kind, const std::u16string& name) {
        out << kind << ": " << Utf16ToUtf8(name) << '\n';
    };
    line("table", table);
    line("memo", MemoFileName(table, lvl));
    line("blob", BlobFileName(table, lvl));
    line("lock", LockFileName(table, lvl, link));
    line("move", MoveFileName(table, lvl, link));
    line("redo log", RedoLogFileName(table, lvl, link));
    line("record id index", IndexFileName(table, InrIndexName(table, lvl), lvl));
    // Scans all arguments after the table. Each --index followed by a value prints one index line
    // and skips that value; a final --index with no name after it is ignored, and so is any other
    // argument.
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--index" && i + 1 < args.size()) {
            line("index", IndexFileName(table, Utf8ToUtf16(args[i + 1]), lvl));
            ++i;
        }
    }
    return kAdminOk;
}
