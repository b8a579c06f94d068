/*
 * Derives the names of a table's files from its table file name and level, working only on the
 * part after the last "/" and comparing extensions with ASCII case folding. TableBaseName and
 * TableDirectory split a table file name, and the builders join those parts with fixed extensions,
 * a "<table>!" prefix or a new extension in place of the old one. Level 6 and above use the
 * ".tdb*" extensions, and level 4 and above give a table's own indexes "sys_" names and prefix
 * index files. Below level 4, index names come from the first 40 characters of the base name. No
 * function touches the disk.
 */
#include "engine/storage/TdbFileNames.h"

namespace {

// IsLevel6 treats this level and any higher one alike.
constexpr int16_t kLevelWithTdbFiles = 6;
// From this level on, index files get the "<table>!" prefix and a table's own indexes get fixed
// "sys_" names.
constexpr int16_t kLevelWithTableIndexNames = 4;
// OldIndexBase keeps at most this many characters of the base name.
constexpr size_t kOldIndexBaseLength = 40;

bool IsLevel6(int16_t level) { return level >= kLevelWithTdbFiles; }

// Folds only 'A' to 'Z' (adding 32 gives 'a' to 'z'); every other code unit must match exactly.
char16_t LowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? c + 32 : c; }

bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

// Index just past the last '/', or 0 if there is none; a backslash does not split the name.
size_t NameStart(const std::u16string& path) {
    const auto slash = path.rfind(u'/');
    return slash == std::u16string::npos ? 0 : slash + 1;
}

// The extension with its dot, or empty; a dot in a directory name does not count.
std::u16string Extension(const std::u16string& path) {
    const auto dot = path.rfind(u'.');
    // For "dir.x/table" the last dot lies before NameStart, so the result is empty; "t.DAT" gives
    // ".DAT".
    return dot == std::u16string::npos || dot < NameStart(path) ? u"" : path.substr(dot);
}

std::u16string ChangeExtension(const std::u16string& path, const std::u16string& extension) {
    // Drops whatever extension is present and appends the new one: "db/T.dat" with ".mmo" gives
    // "db/T.mmo", and "db/T" gives "db/T.mmo".
    return path.substr(0, path.size() - Extension(path).size()) + extension;
}

bool HasTableExtension(const std::u16string& name) {
    const std::u16string ext = Extension(name);
    return EqualsIgnoringCase(ext, u".dat") || EqualsIgnoringCase(ext, u".tdbt");
}

std::u16string TableNamePrefix(const std::u16string& tableFileName) {
    // For "db/Orders.tdbt" this gives "db/Orders!".
    return TableDirectory(tableFileName) + TableBaseName(tableFileName) + u"!";
}

std::u16string OldIndexBase(const std::u16string& tableFileName) {
    return TableBaseName(tableFileName).substr(0, kOldIndexBaseLength);
}

// Widens the ASCII digits of std::to_string one unit at a time; a negative number keeps its '-'.
std::u16string Digits(int number) {
    std::u16string out;
    for (char c : std::to_string(number)) out += static_cast<char16_t>(c);
    return out;
}

} // namespace

std::u16string TableFileName(const std::u16string& TableName, int16_t Level) {
    // A name that already has a table extension is returned as it is, even when that extension
    // belongs to the other level family.
    if (HasTableExtension(TableName)) return TableName;
    return TableName + (IsLevel6(Level) ? u".tdbt" : u".dat");
}

std::u16string TableBaseName(const std::u16string& TableFileName) {
    const std::u16string name = TableFileName.substr(NameStart(TableFileName));
    // Strips only ".dat" or ".tdbt", so "T.bak" stays "T.bak".
    return HasTableExtension(name) ? name.substr(0, name.size() - Extension(name).size()) : name;
}

std::u16string TableDirectory(const std::u16string& TableFileName) {
    return TableFileName.substr(0, NameStart(TableFileName));
}

std::u16string LinkTableFileName(const std::u16string& TableFileName,
                                 const std::u16string& ColumnName, int16_t Level) {
    // At level 6 the name joins table and column ("db/T!rel_C.tdbt"); below that only the column
    // name and the table's directory make it up ("db/C.rel").
    if (IsLevel6(Level)) return TableNamePrefix(TableFileName) + u"rel_" + ColumnName + u".tdbt";
    return TableDirectory(TableFileName) + ColumnName + u".rel";
}

bool IsLinkTableFileName(const std::u16string& TableFileName) {
    // Accepts either form LinkTableFileName produces: a ".rel" extension, or "!rel_" in the file
    // name part with case ignored (the directory is not searched).
    if (EqualsIgnoringCase(Extension(TableFileName), u".rel")) return true;
    std::u16string lower = TableFileName.substr(NameStart(TableFileName));
    for (auto& c : lower) c = LowerAscii(c);
    return lower.find(u"!rel_") != std::u16string::npos;
}

std::u16string IndexFileName(const std::u16string& TableFileName, const std::u16string& IndexName,
                             int16_t Level) {
    if (IsLevel6(Level)) return TableNamePrefix(TableFileName) + IndexName + u".tdbi";
    if (Level >= kLevelWithTableIndexNames)
        return TableNamePrefix(TableFileName) + IndexName + u".ind";
    // At levels 1 to 3 an index name that has its own extension is used unchanged in the table's
    // directory.
    if (!Extension(IndexName).empty()) return TableDirectory(TableFileName) + IndexName;
    // For "db/~T.dat" and index "X" this gives "db/X.$$i"; for "db/T.dat" it gives "db/X.ind".
    const bool temporary = TableBaseName(TableFileName).starts_with(u'~');
    return TableDirectory(TableFileName) + IndexName + (temporary ? u".$$i" : u".ind");
}

std::u16string FullTextIndexFileName(const std::u16string& TableFileName,
                                     const std::u16string& IndexName, int16_t Level) {
    // Full text index files carry the "<table>!" prefix at every level.
    return TableNamePrefix(TableFileName) + IndexName + (IsLevel6(Level) ? u".tdbf" : u".ift");
}

std::u16string MemoFileName(const std::u16string& TableFileName, int16_t Level) {
    return ChangeExtension(TableFileName, IsLevel6(Level) ? u".tdbm" : u".mmo");
}

std::u16string BlobFileName(const std::u16string& TableFileName, int16_t Level) {
    return ChangeExtension(TableFileName, IsLevel6(Level) ? u".tdbb" : u".blb");
}

std::u16string LockFileName(const std::u16string& TableFileName, int16_t Level, bool IsLinkTable) {
    // Level 6 uses one extension for link and ordinary tables; lower levels tell them apart by
    // IsLinkTable.
    if (IsLevel6(Level)) return ChangeExtension(TableFileName, u".tdbl");
    return ChangeExtension(TableFileName, IsLinkTable ? u".rnt" : u".net");
}

std::u16string MoveFileName(const std::u16string& TableFileName, int16_t Level, bool IsLinkTable) {
    if (IsLevel6(Level)) return ChangeExtension(TableFileName, u".tdbv");
    return ChangeExtension(TableFileName, IsLinkTable ? u".rmv" : u".mov");
}

std::u16string RedoLogFileName(const std::u16string& TableFileName, int16_t Level,
                               bool IsLinkTable) {
    if (IsLevel6(Level)) return ChangeExtension(TableFileName, u".tdbr");
    return ChangeExtension(TableFileName, IsLinkTable ? u".rtr" : u".tra");
}

std::u16string JournalFileName(const std::u16string& TableFileName, int16_t Level,
                               bool IsLinkTable) {
    if (IsLevel6(Level)) return ChangeExtension(TableFileName, u".tdbj");
    return ChangeExtension(TableFileName, IsLinkTable ? u".rjn" : u".jrn");
}

std::u16string LinkIndexName(const std::u16string& TableFileName, int Number, int16_t Level) {
    // From level 4 the name does not depend on the table, e.g. Number 3 gives "sys_In3"; at level
    // 3, "db/T.dat" gives "T.in3".
    if (Level >= kLevelWithTableIndexNames) return u"sys_In" + Digits(Number);
    return OldIndexBase(TableFileName) + u".in" + Digits(Number);
}

std::u16string PrimaryKeyIndexName() { return u"sys_Primary"; }

std::u16string IdIndexName(const std::u16string& TableFileName, int16_t Level) {
    if (Level >= kLevelWithTableIndexNames) return u"sys_Id";
    // A 45-character base name loses its last 5 characters before ".id" is appended.
    return OldIndexBase(TableFileName) + u".id";
}

std::u16string InrIndexName(const std::u16string& TableFileName, int16_t Level) {
    if (Level >= kLevelWithTableIndexNames) return u"sys_Inr";
    return OldIndexBase(TableFileName) + u".inr";
}
