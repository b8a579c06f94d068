/*
 * Converts between column type codes and SQL type names. One constant table maps upper-case
 * keywords to codes; TypeCodeFromSqlName searches it after upper-casing its input, and
 * SqlTypeKeywords lists it in table order. Several keywords share a code, such as DOUBLE, FLOAT,
 * REAL and DECIMAL, or AUTOINC and RECORDID. SqlTypeName goes the other way through a switch, so
 * the name it returns need not be a keyword of the table.
 */
#include "engine/expr/TdbTypeCodes.h"

#include <algorithm>
#include <iterator>

namespace {

struct TSqlKeyword {
    std::u16string_view Name;  // upper case
    int16_t Code;
};

// The keywords of the SQL grammar, then the types' own names where they differ.
constexpr TSqlKeyword kKeywords[] = {
    {u"INTEGER", kTypeInteger},
    {u"SMALLINT", kTypeSmallInt},
    {u"BYTE", kTypeByte},
    {u"DOUBLE", kTypeFloat},
    {u"FLOAT", kTypeFloat},
    {u"REAL", kTypeFloat},
    {u"DECIMAL", kTypeFloat},
    {u"CHAR", kTypeString},
    {u"VARCHAR", kTypeString},
    {u"TIME", kTypeTime},
    {u"DATE", kTypeDate},
    {u"TIMESTAMP", kTypeTimeStamp},
    {u"BOOLEAN", kTypeBoolean},
    {u"AUTOINC", kTypeRecordId},
    {u"LONGVARCHAR", kTypeMemo},
    {u"LONGVARBINARY", kTypeBlob},
    {u"WCHAR", kTypeWideString},
    {u"VARWCHAR", kTypeWideString},
    {u"LONGVARWCHAR", kTypeWideMemo},
    {u"BIGINT", kTypeBigInt},
    {u"LINK", kTypeLink},
    {u"RELATION", kTypeRelation},
    {u"ENUM", kTypeEnum},
    {u"GUID", kTypeGuid},
    {u"RECORDID", kTypeRecordId},
};

// Only ASCII letters are upper-cased, so case is ignored only for ASCII letters.
std::u16string UpperAscii(std::u16string_view text) {
    std::u16string result(text);
    for (char16_t& c : result)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return result;
}

}  // namespace

bool IsKnownTypeCode(int16_t code) {
    // The range runs from kTypeNull (-1) to kTypeBinary (22) and leaves out the two obsolete
    // codes.
    return code >= kTypeNull && code <= kTypeBinary && code != kTypeObsolete14 &&
           code != kTypeObsolete15;
}

std::u16string SqlTypeName(int16_t code, int32_t maxLength) {
    // For kTypeString with maxLength 30 this gives "VARCHAR(30)"; with the default of 0 it gives
    // "VARCHAR(0)".
    auto withLength = [maxLength](std::u16string name) {
        const std::string digits = std::to_string(maxLength);
        return name + std::u16string(digits.begin(), digits.end()) + u")";
    };
    switch (code) {
        case kTypeNull: return u"<null type>";
        case kTypeChar: return u"CHAR(1)";
        case kTypeString: return withLength(u"VARCHAR(");
        case kTypeSmallInt: return u"SmallInt";
        case kTypeFloat: return u"DOUBLE";
        case kTypeByte: return u"Byte";
        case kTypeBoolean: return u"Boolean";
        case kTypeDate: return u"Date";
        case kTypeMemo: return u"LONGVARCHAR";
        case kTypeEnum: return u"<enumeration>";
        case kTypeRecordId: return u"RecordId";
        case kTypeLink: return u"Link";
        case kTypeBlob: return u"LONGVARBINARY";
        case kTypeRelation: return u"Relation";
        case kTypeTime: return u"Time";
        case kTypeInteger: return u"Integer";
        case kTypeTimeStamp: return u"TimeStamp";
        case kTypeWideString: return withLength(u"VARWCHAR(");
        case kTypeWideMemo: return u"LONGVARWCHAR";
        case kTypeBigInt: return u"BigInt";
        case kTypeGuid: return u"Guid";
        case kTypeBinary: return u"LONGVARBINARY";
        default: return {};
    }
}

std::optional<int16_t> TypeCodeFromSqlName(std::u16string_view name) {
    const std::u16string upper = UpperAscii(name);
    // The comparison is exact against the upper-case entries, and the first match in table order
    // is returned.
    const auto found = std::find_if(std::begin(kKeywords), std::end(kKeywords),
                                    [&upper](const TSqlKeyword& k) { return k.Name == upper; });
    if (found == std::end(kKeywords)) return std::nullopt;
    return found->Code;
}

std::vector<std::u16string_view> SqlTypeKeywords() {
    std::vector<std::u16string_view> names;
    // The names are views of the static table, so they stay valid for the program's lifetime.
    for (const TSqlKeyword& keyword : kKeywords) names.push_back(keyword.Name);
    return names;
}
