/*
 * Turns index specification text into sort definitions and sorts index file names into kinds. A
 * column specification is split at its top-level commas. Each item has its descending mark, size
 * suffix, `$` and braces taken off, and is then resolved by column number or by name into one
 * level of a `TTdbSortDef`. Every item is checked before the last error found is thrown. A
 * calculated specification is told apart by its enclosing parentheses. Index names are classified
 * by file-name prefix at table level 4 and up, and by extension below it.
 */
#include "engine/core/TdbIndexSpec.h"

#include "engine/core/TdbError.h"
#include "engine/core/TdbIndexKeys.h"
#include "engine/expr/TdbTypeCodes.h"
#include "engine/expr/dwStrUtils.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Only the four characters of `IsBlank` are trimmed; any other whitespace stays part of the text.
std::u16string_view Trimmed(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool IsDigits(std::u16string_view text) {
    if (text.empty()) return false;
    for (char16_t c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

// The value of a run of digits, saturated far above any column count.
int64_t DigitsValue(std::u16string_view digits) {
    int64_t value = 0;
    for (char16_t c : digits) {
        value = value * 10 + (c - u'0');
        // The cap stops growth before `int64_t` could overflow on a long run of digits; leading
        // zeros do no harm, so "007" is 7.
        if (value > 1000000) return 1000000;
    }
    return value;
}

char16_t LowerAsciiLetter(char16_t c) { return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c; }

// Equal but for the case of the letters A..Z: "SYS_" is "sys_", "sýs_" is not.
bool SameLetters(std::u16string_view a, std::u16string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char16_t x, char16_t y) { return LowerAsciiLetter(x) == LowerAsciiLetter(y); });
}

bool StartsWithLetters(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && SameLetters(text.substr(0, prefix.size()), prefix);
}

// Widens each byte unchanged, which suits the ASCII text `snprintf` writes below.
std::u16string Ascii(const char* text) {
    std::u16string result;
    while (*text) result += static_cast<char16_t>(*text++);
    return result;
}

struct TSpecItem {
    bool Descending = false;
    std::u16string_view Reference;
};

// Takes "-", ":n", "$" and the braces off an item; nothing when it is
// malformed (empty reference, or a size that is no number).
std::optional<TSpecItem> ReadItem(std::u16string_view item) {
    TSpecItem result;
    if (!item.empty() && item.front() == u'-') {
        result.Descending = true;
        item = Trimmed(item.substr(1));
    }
    const size_t braceEnd = item.rfind(u'}');
    const size_t colon = item.rfind(u':');
    // A colon is a size suffix only when it follows the last '}', so "-{a:b}:10" gives a
    // descending item with reference a:b. The size number is checked but dropped.
    if (colon != std::u16string_view::npos && (braceEnd == std::u16string_view::npos || colon > braceEnd)) {
        if (!IsDigits(Trimmed(item.substr(colon + 1)))) return std::nullopt;
        item = Trimmed(item.substr(0, colon));
    }
    if (!item.empty() && item.front() == u'$') item = Trimmed(item.substr(1));
    // Braces come off only as an enclosing pair and only after `$`, so "${x}" gives x.
    if (item.size() >= 2 && item.front() == u'{' && item.back() == u'}')
        item = Trimmed(item.substr(1, item.size() - 2));
    if (item.empty()) return std::nullopt;
    result.Reference = item;
    return result;
}

} // namespace

int32_t MaxIndexLevels(int16_t tableLevel) {
    return tableLevel >= 4 ? static_cast<int32_t>(kTdbMaxSortLevels) : static_cast<int32_t>(kTdbSortVectorLevels);
}

std::vector<std::u16string> SplitIndexSpecification(std::u16string_view spec) {
    std::vector<std::u16string> items;
    std::u16string closers; // the closing brackets still expected, innermost last
    char16_t quote = 0;
    size_t start = 0;
    for (size_t i = 0; i < spec.size(); ++i) {
        const char16_t c = spec[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u'(') {
            closers += u')';
        } else if (c == u'[') {
            closers += u']';
        } else if (c == u'{') {
            closers += u'}';
        } else if (!closers.empty() && c == closers.back()) {
            closers.pop_back();
        } else if (c == u',' && closers.empty()) {
            items.emplace_back(Trimmed(spec.substr(start, i - start)));
            start = i + 1;
        }
    }
    // The last item is always added, so an empty spec or a trailing comma yields an empty item,
    // which `ReadItem` rejects.
    items.emplace_back(Trimmed(spec.substr(start)));
    return items;
}

TTdbSortDef ParseColumnSpecification(std::u16string_view spec,
                                     const std::vector<TTdbSpecColumn>& columns,
                                     const TTdbColumnResolver& resolve, int16_t tableLevel,
                                     bool unique) {
    TTdbSortDef def;
    std::optional<ETdbEngine> lastError;
    const std::u16string whole(spec);
    const int32_t maxLevels = MaxIndexLevels(tableLevel);
    int32_t itemSize = kTdbKeyRecordNoSize;
    int32_t position = 0;
    for (const std::u16string& text : SplitIndexSpecification(spec)) {
        // Errors are recorded and the loop goes on, so every item is checked; `lastError` keeps
        // only the latest one, which is thrown after the loop.
        if (position++ >= maxLevels) {
            lastError.emplace(kTdbErrTooManyLevels, TTdbMsgArgs{});
            continue;
        }
        const std::optional<TSpecItem> item = ReadItem(text);
        int32_t columnNo = 0;
        if (item) {
            // A number is a column position only within `columns.size()`; a larger number, and
            // "0", go to `resolve` as a name.
            if (IsDigits(item->Reference) && DigitsValue(item->Reference) <= static_cast<int64_t>(columns.size()))
                columnNo = static_cast<int32_t>(DigitsValue(item->Reference));
            if (columnNo == 0) columnNo = resolve(item->Reference);
        }
        // Any `resolve` result outside 1 to the column count counts as an invalid specification.
        if (columnNo < 1 || columnNo > static_cast<int32_t>(columns.size())) {
            lastError.emplace(kTdbErrInvalidIndexSpec, whole);
            continue;
        }
        const TTdbSpecColumn& column = columns[columnNo - 1];
        // `itemSize` is not taken back on overflow, so every later item also fails. For example, 4
        // for the record number plus two 20000-byte columns is 40004, which exceeds 32772.
        itemSize += column.Size;
        if (itemSize > kTdbMaxIndexItemSize) {
            lastError.emplace(kTdbErrIndexDataTooLarge, whole);
            continue;
        }
        TTdbSortItem& level = def.Items[def.LevelCount++];
        level.FieldNo = static_cast<int16_t>(columnNo);
        level.TypeCode = static_cast<uint8_t>(column.TypeCode);
        level.Size = static_cast<int16_t>(column.Size);
        level.Descending = item->Descending;
        if (tableLevel >= 6 && (column.TypeCode == kTypeString || column.TypeCode == kTypeWideString))
            def.IsVarSize = true;
    }
    if (lastError) throw *lastError;
    def.FSource = whole;
    def.IsUnique = unique;
    def.CalcSize();
    return def;
}

bool IsCalculatedSpecification(std::u16string_view spec) {
    spec = Trimmed(spec);
    if (spec.empty() || spec.front() != u'(') return false;
    // Text that opens with '(' but does not close with ')' is an error, not a column
    // specification.
    if (spec.back() != u')')
        throw ETdbEngine(kTdbErrInvalidIndexSpec, std::u16string(spec));
    return true;
}

std::u16string_view CalculatedSpecificationText(std::u16string_view spec) {
    spec = Trimmed(spec);
    // Requires `IsCalculatedSpecification` to have returned true, which guarantees at least two
    // characters; "( a+b )" gives a+b.
    return Trimmed(spec.substr(1, spec.size() - 2));
}

TTdbIndexKind IndexKindOfName(std::u16string_view indexName, int16_t tableLevel) {
    // Only '/' separates directories, and the dot is searched for in the file name alone.
    const size_t slash = indexName.rfind(u'/');
    const std::u16string_view fileName =
        slash == std::u16string_view::npos ? indexName : indexName.substr(slash + 1);
    const size_t dot = fileName.rfind(u'.');
    if (tableLevel >= 4) {
        if (dot != std::u16string_view::npos) return tikUser;
        // "sys_Id", "sys_Inr" and "sys_In3" are ADL indexes, while "sys_In0" and a bare "sys_In"
        // fall to constraint.
        if (StartsWithLetters(fileName, u"sys_")) {
            const std::u16string_view rest = fileName.substr(4);
            if (SameLetters(rest, u"Id") || SameLetters(rest, u"Inr")) return tikAdl;
            if (StartsWithLetters(rest, u"In") && IsDigits(rest.substr(2)) && DigitsValue(rest.substr(2)) > 0)
                return tikAdl;
            return tikConstraint;
        }
        // The "tmp" prefix is matched case-sensitively, unlike "sys_".
        if (fileName.substr(0, 3) == u"tmp") return tikTemporary;
        return tikUser;
    }
    if (dot == std::u16string_view::npos) return tikUser;
    const std::u16string_view extension = fileName.substr(dot + 1);
    if (SameLetters(extension, u"ind") || SameLetters(extension, u"$$i")) return tikUser;
    // This check comes after "ind" and "$$i", so "$$i" stays a user index while "$07" is
    // temporary.
    if (extension.size() == 3 && extension[0] == u'$') return tikTemporary;
    if (SameLetters(extension, u"inr") || SameLetters(extension, u"id")) return tikAdl;
    if (extension.size() == 3 && StartsWithLetters(extension, u"in") && extension[2] >= u'1' &&
        extension[2] <= u'9')
        return tikAdl;
    return tikUnknown;
}

std::u16string TemporaryIndexName(std::u16string_view stdName, int32_t number, int16_t tableLevel) {
    char digits[16];
    if (tableLevel >= 4) {
        // Number 7 gives "tmp007", which `IndexKindOfName` reads as temporary by its prefix.
        std::snprintf(digits, sizeof digits, "tmp%.3d", static_cast<int>(number));
        return Ascii(digits);
    }
    // "Orders" and 7 give "Orders.$07". For numbers 0 to 99 the extension has three characters,
    // which `IndexKindOfName` reads as temporary.
    std::snprintf(digits, sizeof digits, ".$%.2d", static_cast<int>(number));
    return std::u16string(stdName) + Ascii(digits);
}
