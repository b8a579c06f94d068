// Number tokens become date, time, timestamp, integer or float literals by
// their characters; string literals and cast types.
#include "engine/expr/TdbSqlLiteral.h"

#include "engine/expr/TdbDataText.h"
#include "engine/expr/TdbDataTypes.h"
#include "engine/expr/TdbDateTime.h"
#include "engine/expr/TdbSqlParser.h"

#include <algorithm>
#include <array>
#include <limits>

namespace {

constexpr int16_t kLiteralLevel = 6;

}  // namespace

std::unique_ptr<TTdbSimpleFactor> MakeSqlLiteral(std::u16string text, const TTdbDataType* type) {
    auto factor = std::make_unique<TTdbSimpleFactor>();
    // The text is kept as written; the type decides how it is converted later.
    factor->FType = sftLiteral;
    factor->FColumnNameOrLiteral = std::move(text);
    factor->FLiteralType = type;
    return factor;
}

const TTdbDataType* SqlStringLiteralType(std::u16string_view text) {
    // Checked per character: "Köln" stays ANSI with length 4, while a text with one character of
    // 256 or above becomes UTF-16 as a whole.
    const bool ansi = std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 256; });
    // An empty literal still gets length 1, and the length is then capped at the type's maximum.
    const auto length = static_cast<int32_t>(std::max<size_t>(
        text.size(), 1));
    const int16_t code = ansi ? kTypeString : kTypeWideString;
    const int32_t limit = ansi ? TTdbStringType::kMaxAnsiLength : TTdbStringType::kMaxWideLength;
    return TTdbDataType::GetApproxStringType(code, true, kLiteralLevel, u"",
                                             std::min(length, limit));
}

const TTdbDataType* SqlCastType(int16_t columnType, int32_t length) {
    switch (columnType) {
    case kTypeString:
    case kTypeWideString: {
        const int32_t limit = columnType == kTypeString ? TTdbStringType::kMaxAnsiLength
                                                        : TTdbStringType::kMaxWideLength;
        // A string cast written without a length gets 255 characters, capped by the ANSI or UTF-16
        // limit.
        return TTdbDataType::GetStringType(columnType, true, kLiteralLevel, u"",
                                           std::min(length > 0 ? length : 255, limit));
    }
    case kTypeMemo:
    case kTypeWideMemo:
        // Memo casts wrap a string type of length 0 in a variable type, so no length written in
        // the cast applies.
        return TTdbDataType::GetVariableType(
            TTdbDataType::GetStringType(columnType, true, kLiteralLevel, u"", 0));
    case kTypeFloat: return TTdbDataType::GetFloatType(true, kLiteralLevel);
    case kTypeBinary:
        return TTdbDataType::GetBinaryType(kTypeBinary, true, kLiteralLevel,
                                           length > 0 ? length : 255);
    case kTypeBlob: return TTdbDataType::GetBinaryType(kTypeBlob, true, kLiteralLevel, 0);
    case kTypeEnum:
    case kTypeRelation:
    // No cast type exists for these; ReadCastType reports nullptr as an unexpected data type.
    case kTypeNull: return nullptr;
    default: return TTdbDataType::GetDataType(columnType, true, kLiteralLevel);
    }
}

bool IsExtractField(std::u16string_view name) {
    static constexpr std::array<std::u16string_view, 10> kFields = {
        u"year", u"month", u"day", u"weekday", u"weekdayname", u"week",
        u"hour", u"minute", u"second", u"millisecond"};
    // Names are compared with SameSqlName, so "YEAR" and "Year" both match.
    return std::any_of(kFields.begin(), kFields.end(),
                       [&](std::u16string_view field) { return SameSqlName(field, name); });
}

std::unique_ptr<TTdbFactor> TSqlParser::NumberLiteral() {
    std::u16string text = FLastTokenString;
    // With local formats, "1,5" and a comma separator become "1.5" before any test, and the factor
    // keeps the changed text.
    if (FAllowLocalFormats && FDecimalSeparator != u'.')
        std::replace(text.begin(), text.end(), FDecimalSeparator, u'.');
    const auto dots = std::count(text.begin(), text.end(), u'.');
    const TTdbDataType* type = nullptr;
    // The error shows the token as it was written, not the replaced text.
    auto fail = [&](int16_t code) { Fail(code, {FLastTokenString}); };
    // An underscore is tested first, so such a text never reaches the date or time tests, whatever
    // dots or colons it holds.
    if (text.find(u'_') != std::u16string::npos) {
        if (!ParseTimeStampText(text)) fail(kTdbErrInvalidTimeStamp);
        type = TTdbDataType::GetDataType(kTypeTimeStamp, true, kLiteralLevel);
    } else if (dots == 2) {
        if (!ParseDateText(text)) fail(kTdbErrInvalidTimeStamp);
        type = TTdbDataType::GetDataType(kTypeDate, true, kLiteralLevel);
    } else if (text.find(u':') != std::u16string::npos) {
        if (!ParseTimeText(text)) fail(kTdbErrInvalidTimeStamp);
        type = TTdbDataType::GetDataType(kTypeTime, true, kLiteralLevel);
    } else if (dots > 2) {
        fail(kTdbErrIncomplete);
    } else if (const auto integer = ParseIntegerText(text);
               integer && *integer >= std::numeric_limits<int64_t>::min() &&
               *integer <= std::numeric_limits<int64_t>::max()) {
        // Integers are tried before floats, so "12" becomes a BigInt and only a text that fails
        // the integer parse falls through to the float parse.
        type = TTdbDataType::GetDataType(kTypeBigInt, true, kLiteralLevel);
    } else if (ParseFloatText(text)) {
        type = TTdbDataType::GetFloatType(true, kLiteralLevel);
    } else {
        fail(kTdbErrInvalidNumber);
    }
    auto factor = MakeSqlLiteral(std::move(text), type);
    // The number token is consumed only after the factor is built from it.
    ReadToken();
    return factor;
}
