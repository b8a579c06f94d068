// The standard functions of expressions (ABS, SUBSTRING, CAST, ...) and the
// data-function calls.
#include "engine/core/TdbError.h"
#include "engine/expr/TdbDataText.h"
#include "engine/expr/TdbDataTypes.h"
#include "engine/expr/TdbDateTime.h"
#include "engine/expr/TdbExpression.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <random>

namespace {

constexpr int16_t kLevel = 6;
constexpr int16_t kTdbErrSyntax = 25;

constexpr std::array<TSqlStdFunctionInfo, 41> kStdFunctions = {{
    {sfAbs, u"ABS", 1, 1}, {sfCeiling, u"CEILING", 1, 1}, {sfFloor, u"FLOOR", 1, 1},
    {sfInt, u"INT", 1, 1}, {sfFrac, u"FRAC", 1, 1}, {sfExp, u"EXP", 1, 1},
    {sfLog, u"LOG", 1, 1}, {sfSqrt, u"SQRT", 1, 1}, {sfRound, u"ROUND", 2, 2},
    {sfRandom, u"RANDOM", 1, 1}, {sfRealVal, u"REALVAL", 1, 1}, {sfChr, u"CHR", 1, 1},
    {sfCharLength, u"CHAR_LENGTH", 1, 1}, {sfLen, u"LEN", 1, 1}, {sfLength, u"LENGTH", 1, 1},
    {sfUpper, u"UPPER", 1, 1}, {sfLower, u"LOWER", 1, 1}, {sfSubstring, u"SUBSTRING", 2, 3},
    {sfTrim, u"TRIM", 1, 2}, {sfLTrim, u"LTRIM", 1, 2}, {sfRTrim, u"RTRIM", 1, 1},
    {sfExchange, u"EXCHANGE", 3, 3}, {sfFillStr, u"FILLSTR", 3, 3}, {sfNTimes, u"NTIMES", 2, 2},
    {sfDigitStr, u"DIGITSTR", 1, 1}, {sfStr, u"STR", 1, 6}, {sfCurrentDate, u"CURRENT_DATE", 0, 0},
    {sfToday, u"TODAY", 0, 0}, {sfCurrentTime, u"CURRENT_TIME", 0, 0}, {sfNow, u"NOW", 0, 0},
    {sfCurrentTimeStamp, u"CURRENT_TIMESTAMP", 0, 0}, {sfExtract, u"EXTRACT", 1, 1},
    {sfCast, u"CAST", 1, 1}, {sfCurrentRecordId, u"CURRENTRECORDID", 1, 1},
    {sfAvg, u"AVG", 1, 1}, {sfCount, u"COUNT", 1, 1}, {sfFirst, u"FIRST", 1, 1},
    {sfLast, u"LAST", 1, 1}, {sfMax, u"MAX", 1, 1}, {sfMin, u"MIN", 1, 1}, {sfSum, u"SUM", 1, 1},
}};

// The NULL type counts as a number, so a NULL literal passes every numeric argument check.
bool IsNumber(const TTdbDataType* type) {
    const int16_t code = type->ColumnType();
    return IsIntegerTypeCode(code) || code == kTypeFloat || code == kTypeNull;
}
// As with IsNumber, a NULL literal is accepted wherever text is required.
bool IsText(const TTdbDataType* type) {
    const int16_t code = type->ColumnType();
    return IsStringTypeCode(code) || code == kTypeNull;
}

// The message argument is the argument's SQL type name, an arrow and the wanted type, such as
// "Boolean->FLOAT".
[[noreturn]] void RaiseArgumentType(const TTdbDataType* type, std::u16string_view wanted) {
    throw ETdbEngine(kTdbErrTypeMismatch, type->SqlName() + u"->" + std::u16string(wanted));
}

// The string type of a result that is "the same as s": s's own type, but
// nullable; a NULL literal argument gives a wide string.
const TTdbDataType* SameAs(const TTdbDataType* type) {
    if (type->ColumnType() == kTypeNull)
        return TTdbDataType::GetStringType(kTypeWideString, true, kLevel, u"", 255);
    // Any other argument type keeps its own string type and length, made nullable so a NULL input
    // can give a NULL result.
    return type->GetNullableType(true);
}

// With c 'x', "xxabxx" gives "abxx" for stmLeading, "xxab" for stmTrailing and "ab" for any other
// mode. Text made only of c gives the empty string, because begin and end meet.
std::u16string Trimmed(std::u16string_view text, char16_t c, TSqlTrimMode mode) {
    size_t begin = 0;
    size_t end = text.size();
    if (mode != stmTrailing)
        while (begin < end && text[begin] == c) ++begin;
    if (mode != stmLeading)
        while (end > begin && text[end - 1] == c) --end;
    return std::u16string(text.substr(begin, end - begin));
}

// STR's fixed-point text with min(digits, 11) decimals.
std::u16string FixedText(double value, int digits) {
    char buffer[400];
    // "%.*f" rounds to the given number of decimals, so 3.14159 with 2 gives "3.14". With 0 it
    // gives no point at all, which RunStr detects.
    std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
    return AsciiToUtf16(buffer);
}

// Separators every three digits to the left of the point, only between two
// digits (not after a sign).
std::u16string WithThousands(std::u16string integral, char16_t separator) {
    // Insertions go from right to left, so the earlier indexes stay valid. "-1234567" inserts at 5
    // and then at 2, giving "-1,234,567". For "-123" the only candidate position follows the '-',
    // so nothing is inserted.
    for (size_t i = integral.size(); i > 3; i -= 3) {
        const size_t at = i - 3;
        if (integral[at - 1] >= u'0' && integral[at - 1] <= u'9') integral.insert(at, 1, separator);
    }
    return integral;
}

// Date is the PackDate form of the local calendar day, and Milliseconds counts from local
// midnight.
struct TLocalNow {
    int32_t Date;
    int32_t Milliseconds;
};

TLocalNow LocalNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    // to_time_t keeps only whole seconds, so the millisecond part is taken separately from the
    // same clock reading.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    return {PackDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
            ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 + static_cast<int32_t>(ms)};
}

}  // namespace

// Returns a pointer into the static table, which stays valid for the program's lifetime, or
// nullptr for an unknown name. The first entry whose name SameSqlName matches wins.
const TSqlStdFunctionInfo* FindStdFunction(std::u16string_view name) {
    for (const TSqlStdFunctionInfo& info : kStdFunctions)
        if (SameSqlName(info.Name, name)) return &info;
    return nullptr;
}

std::unique_ptr<TTdbFunction> TSqlStdFunction::Clone() const {
    auto copy = std::make_unique<TSqlStdFunction>(*FInfo);
    // Each argument expression is cloned, so the copy owns its own argument tree. The fields below
    // carry what the parser recorded for CAST, EXTRACT, TRIM, COUNT(*) and CURRENTRECORDID.
    for (const auto& argument : FArgumentList) copy->AddArgument(argument->Clone());
    copy->FCastType = FCastType;
    copy->FCastTypeText = FCastTypeText;
    copy->FExtractField = FExtractField;
    copy->FTrimMode = FTrimMode;
    copy->FTrimKeyword = FTrimKeyword;
    copy->FTrimCharacter = FTrimCharacter;
    copy->FCountAll = FCountAll;
    copy->FTableArgument = FTableArgument;
    return copy;
}

std::u16string TSqlStdFunction::GetSqlText() const {
    const std::u16string name(FInfo->Name);
    switch (FInfo->Id) {
    case sfCast: return name + u"(" + FArgumentList[0]->GetSqlText() + u" AS " + FCastTypeText + u")";
    case sfExtract: return name + u"(" + FExtractField + u" FROM " + FArgumentList[0]->GetSqlText() + u")";
    case sfSubstring: {
        std::u16string text = name + u"(" + FArgumentList[0]->GetSqlText() + u" FROM " +
                              FArgumentList[1]->GetSqlText();
        if (FArgumentList.size() > 2) text += u" FOR " + FArgumentList[2]->GetSqlText();
        return text + u")";
    }
    case sfTrim: {
        std::u16string text = name + u"(";
        // With the keyword form, TRIM(LEADING 'x' FROM name) is rebuilt. The optional trim
        // character is argument 0, and the source is always the last argument.
        if (FTrimKeyword) {
            text += FTrimMode == stmLeading ? u"LEADING " : FTrimMode == stmTrailing ? u"TRAILING " : u"BOTH ";
            if (FTrimCharacter) text += FArgumentList[0]->GetSqlText() + u" ";
            text += u"FROM ";
        }
        return text + FArgumentList.back()->GetSqlText() + u")";
    }
    case sfCurrentRecordId: return name + u"(" + FTableArgument + u")";
    default: break;
    }
    // COUNT(*) prints a star, and zero-argument functions such as CURRENT_DATE print their bare
    // name without parentheses.
    if (FCountAll) return name + u"(*)";
    if (FInfo->MaxArgs == 0) return name;
    return name + u"(" + ArgumentsText() + u")";
}

// Checks the argument types for the function and returns the result type that Run writes into
// FValue. A mismatch raises the type error before any evaluation.
const TTdbDataType* TSqlStdFunction::PrepareResultType(TTdbPrepareState&) {
    const auto floatType = TTdbDataType::GetFloatType(true, kLevel);
    auto requireNumbers = [&] {
        for (size_t i = 0; i < FArgumentList.size(); ++i)
            if (!IsNumber(ArgType(i))) RaiseArgumentType(ArgType(i), u"FLOAT");
    };
    auto requireText = [&](size_t i) {
        if (!IsText(ArgType(i))) RaiseArgumentType(ArgType(i), u"VARCHAR");
    };
    // Most numeric functions return nullable FLOAT whatever the numeric input type. The date and
    // time functions return non-nullable types because they always produce a value.
    switch (FInfo->Id) {
    case sfAbs: case sfCeiling: case sfFloor: case sfInt: case sfFrac: case sfExp: case sfLog:
    case sfSqrt: case sfRound:
        requireNumbers();
        return floatType;
    case sfRandom:
        requireNumbers();
        return TTdbDataType::GetDataType(kTypeBigInt, true, kLevel);
    case sfRealVal:
        requireText(0);
        return floatType;
    case sfChr:
        requireNumbers();
        return TTdbDataType::GetStringType(kTypeWideString, true, kLevel, u"", 1);
    case sfCharLength: case sfLen: case sfLength:
        requireText(0);
        return TTdbDataType::GetDataType(kTypeInteger, true, kLevel);
    case sfUpper: case sfLower: case sfRTrim:
        requireText(0);
        return SameAs(ArgType(0));
    case sfSubstring:
        requireText(0);
        for (size_t i = 1; i < FArgumentList.size(); ++i)
            if (!IsNumber(ArgType(i))) RaiseArgumentType(ArgType(i), u"INTEGER");
        return SameAs(ArgType(0));
    // TRIM's source is its last argument, after the optional trim character. LTRIM's source is
    // first, with the character second. The result takes the source's type.
    case sfTrim: case sfLTrim:
        for (size_t i = 0; i < FArgumentList.size(); ++i) requireText(i);
        return SameAs(ArgType(FInfo->Id == sfTrim ? FArgumentList.size() - 1 : 0));
    case sfExchange:
        for (size_t i = 0; i < 3; ++i) requireText(i);
        return SameAs(ArgType(0));
    case sfFillStr:
        requireText(0);
        requireText(1);
        if (!IsNumber(ArgType(2))) RaiseArgumentType(ArgType(2), u"INTEGER");
        return SameAs(ArgType(0));
    case sfNTimes:
        requireText(0);
        if (!IsNumber(ArgType(1))) RaiseArgumentType(ArgType(1), u"INTEGER");
        return TTdbDataType::GetDataType(kTypeString, true, 255, kLevel);
    case sfDigitStr:
        requireNumbers();
        return TTdbDataType::GetDataType(kTypeString, true, 255, kLevel);
    case sfStr:
        // An enumeration argument is turned to its name by RunStr, so its other arguments are not
        // checked here.
        if (ArgType(0)->ColumnType() == kTypeEnum)
            return TTdbDataType::GetStringType(kTypeWideString, true, kLevel, u"", 40);
        if (!IsNumber(ArgType(0))) RaiseArgumentType(ArgType(0), u"FLOAT");
        // Arguments 1 and 2 are the width and the decimal count. Arguments 3 to 5 are the
        // thousands separator, the fill character and the decimal separator.
        for (size_t i = 1; i < FArgumentList.size(); ++i)
            if (i < 3 ? !IsNumber(ArgType(i)) : !IsText(ArgType(i)))
                RaiseArgumentType(ArgType(i), i < 3 ? u"INTEGER" : u"VARCHAR");
        return TTdbDataType::GetStringType(kTypeString, true, kLevel, u"", 40);
    case sfCurrentDate: case sfToday: return TTdbDataType::GetDataType(kTypeDate, false, kLevel);
    case sfCurrentTime: case sfNow: return TTdbDataType::GetDataType(kTypeTime, false, kLevel);
    case sfCurrentTimeStamp: return TTdbDataType::GetDataType(kTypeTimeStamp, false, kLevel);
    case sfExtract: {
        const int16_t code = ArgType(0)->ColumnType();
        const bool timeField = SameSqlName(FExtractField, u"hour") || SameSqlName(FExtractField, u"minute") ||
                               SameSqlName(FExtractField, u"second") ||
                               SameSqlName(FExtractField, u"millisecond");
        // Hour, minute, second and millisecond need a TIME or TIMESTAMP. Every other field needs a
        // DATE or TIMESTAMP. A NULL literal fits either.
        const bool fits = code == kTypeNull || code == kTypeTimeStamp ||
                          (timeField ? code == kTypeTime : code == kTypeDate);
        if (!fits) RaiseArgumentType(ArgType(0), timeField ? u"TIME" : u"DATE");
        if (SameSqlName(FExtractField, u"weekdayname"))
            return TTdbDataType::GetStringType(kTypeWideString, true, kLevel, u"English", 20);
        return TTdbDataType::GetDataType(kTypeInteger, true, kLevel);
    }
    case sfCast: return FCastType;
    case sfCurrentRecordId:
        // FTableArgument is set only when the parser saw a table name literal; an empty one means
        // something else was written.
        if (FTableArgument.empty())
            throw ETdbEngine::CreateMsg(kTdbErrSyntax, u"Argument to CurrentRecordId must be a table name literal");
        return TTdbDataType::GetDataType(kTypeInteger, false, kLevel);
    default:
        // Aggregates belong to queries; a condition on one record has none.
        throw ETdbEngine(42, std::u16string(FInfo->Name));
    }
}

// Computes the function from already evaluated argument values into FValue, using the result type
// chosen by PrepareResultType.
void TSqlStdFunction::Run(TTdbEvalState& state, const std::vector<const TTdbDataValue*>& args) {
    const TTdbDataType* result = FResultType;
    // Each lambda reads argument i through that argument's own type, converting it to double,
    // integer or wide text.
    auto real = [&](size_t i) { return ArgType(i)->GetDouble(*args[i]); };
    auto integer = [&](size_t i) { return IntegerArgument(i, args); };
    auto text = [&](size_t i) { return ArgType(i)->GetWideString(*args[i]); };
    switch (FInfo->Id) {
    case sfAbs: return result->SetDouble(FValue, std::fabs(real(0)));
    case sfCeiling:
    case sfFloor: {
        const double x = real(0);
        // The negated test also sends NaN to NULL, as does any value outside the 32-bit integer
        // range.
        if (!(x >= -2147483648.0 && x <= 2147483647.0)) return result->SetNull(FValue);
        return result->SetDouble(FValue, FInfo->Id == sfCeiling ? std::ceil(x) : std::floor(x));
    }
    case sfInt: {
        const double x = real(0);
        // The upper bound is strict because 9223372036854775807 is not representable as a double
        // and rounds to 2^63. NaN fails this test too and raises the error.
        if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0))
            throw ETdbEngine(kTdbErrOutOfRange, TTdbMsgArgs{FloatText(x), u"BIGINT",
                                                            u"-9223372036854775808", u"9223372036854775807"});
        return result->SetDouble(FValue, std::trunc(x));
    }
    // The fraction keeps the sign of the input, so -2.75 gives -0.75.
    case sfFrac: return result->SetDouble(FValue, real(0) - std::trunc(real(0)));
    case sfExp: return result->SetDouble(FValue, std::exp(real(0)));
    case sfLog:
        // Zero, negative numbers and NaN give NULL instead of a domain error.
        if (!(real(0) > 0)) return result->SetNull(FValue);
        return result->SetDouble(FValue, std::log(real(0)));
    case sfSqrt:
        // Negative inputs and NaN give NULL.
        if (!(real(0) >= 0)) return result->SetNull(FValue);
        return result->SetDouble(FValue, std::sqrt(real(0)));
    case sfRound: {
        const int64_t n = integer(1);
        if (n < -20 || n > 20) throw ETdbEngine(kTdbErrInvalidValue, IntegerText(n));
        // ROUND(3.14159, 2) scales to 314.159, rounds to 314 and gives 3.14. ROUND(1250, -2)
        // divides to 12.5, rounds to 12 and gives 1200.
        const double scale = std::pow(10.0, static_cast<double>(std::llabs(n)));
        const double x = real(0);
        // nearbyint rounds a halfway value to the even neighbour.
        return result->SetDouble(FValue, n >= 0 ? std::nearbyint(x * scale) / scale
                                                : std::nearbyint(x / scale) * scale);
    }
    case sfRandom: {
        // There is one generator per thread, seeded once from random_device, so threads never
        // share its state.
        thread_local std::mt19937_64 generator{std::random_device{}()};
        const int64_t n = integer(0);
        // RANDOM(6) yields 0 to 5, while an argument of 1 or less always yields 0.
        if (n <= 1) return result->SetInteger(FValue, 0);
        return result->SetInteger(FValue, static_cast<int64_t>(generator() % static_cast<uint64_t>(n)));
    }
    case sfRealVal: {
        const std::u16string s = text(0);
        // ParseFloatText signals failure with an empty optional, which becomes the invalid-number
        // error quoting the text.
        const auto number = ParseFloatText(s);
        if (!number) throw ETdbEngine::CreateMsg(kTdbErrInvalidNumber, u"Invalid double: \"" + s + u"\"");
        return result->SetDouble(FValue, *number);
    }
    case sfChr: {
        const int64_t code = integer(0);
        // The code must fit in one UTF-16 unit, so values from 0 to 0xFFFF give a single-character
        // string.
        if (code < 0 || code > 0xFFFF) throw ETdbEngine(kTdbErrInvalidValue, IntegerText(code));
        return result->SetWideString(FValue, std::u16string(1, static_cast<char16_t>(code)));
    }
    case sfCharLength: case sfLen: case sfLength:
        // The length comes from the argument's string type, which knows how the value is stored.
        return result->SetInteger(FValue, static_cast<const TTdbStringType*>(ArgType(0))->GetLength(*args[0]));
    case sfUpper:
    case sfLower:
        return TTdbDataType::Calculate(FInfo->Id == sfUpper ? duoStringUpper : duoStringLower, *args[0],
                                       ArgType(0), FValue, result);
    case sfSubstring: {
        const std::u16string s = text(0);
        const int64_t from = integer(1);
        // The start position is 1-based. A start of 0, a negative start or one past the end gives
        // the empty string.
        if (from < 1 || from > static_cast<int64_t>(s.size())) return result->SetWideString(FValue, u"");
        // A missing or negative length means the rest of the text. substr clamps any count that
        // runs past the end. SUBSTRING('abcdef' FROM 3 FOR 2) gives "cd".
        int64_t count = args.size() > 2 ? integer(2) : -1;
        if (count < 0) count = static_cast<int64_t>(s.size());
        return result->SetWideString(FValue, s.substr(static_cast<size_t>(from - 1),
                                                      static_cast<size_t>(std::min<int64_t>(count, s.size()))));
    }
    case sfTrim:
    case sfLTrim:
    case sfRTrim: {
        const bool trim = FInfo->Id == sfTrim;
        const std::u16string s = text(trim ? args.size() - 1 : 0);
        std::u16string c;
        // Only the first character of the trim text is used, and an absent or empty one means a
        // space. LTRIM('xxab', 'x') gives "ab".
        if (trim && FTrimCharacter) c = text(0);
        if (FInfo->Id == sfLTrim && args.size() > 1) c = text(1);
        // LTRIM always trims leading characters, and RTRIM always trims trailing spaces.
        const TSqlTrimMode mode = trim ? FTrimMode : FInfo->Id == sfLTrim ? stmLeading : stmTrailing;
        return result->SetWideString(FValue, Trimmed(s, c.empty() ? u' ' : c[0], mode));
    }
    case sfExchange: {
        const std::u16string s = text(0);
        const std::u16string old = text(1);
        const std::u16string replacement = text(2);
        // An empty search text returns the input unchanged. Otherwise find would match at every
        // position and the loop would not end.
        if (old.empty()) return result->SetWideString(FValue, s);
        std::u16string out;
        size_t at = 0;
        // Matches do not overlap, because the next search starts after the replaced text.
        // EXCHANGE('aXbX', 'X', 'yz') gives "ayzbyz".
        for (size_t hit = s.find(old); hit != std::u16string::npos; hit = s.find(old, at)) {
            out.append(s, at, hit - at);
            out += replacement;
            at = hit + old.size();
            // Once the output passes kMaxAnsiLength, replacement stops and the rest of the input
            // is copied unchanged.
            if (out.size() > TTdbStringType::kMaxAnsiLength) break;
        }
        out.append(s, std::min(at, s.size()));
        return result->SetWideString(FValue, out);
    }
    case sfFillStr: {
        std::u16string s = text(0);
        const std::u16string fill = text(1);
        // The target length is capped at kMaxAnsiLength. Text already at or over the length, or an
        // empty fill, stays as it is.
        const int64_t length = std::min<int64_t>(integer(2), TTdbStringType::kMaxAnsiLength);
        // The fill repeats from its first character, so FILLSTR('ab', 'xy', 5) gives "abxyx".
        for (size_t i = 0; !fill.empty() && static_cast<int64_t>(s.size()) < length; ++i)
            s += fill[i % fill.size()];
        return result->SetWideString(FValue, s);
    }
    case sfNTimes: {
        const std::u16string s = text(0);
        // Copies stop once the result's maximum length is reached, so the last copy may run past
        // it by less than one copy.
        const int64_t limit = static_cast<const TTdbStringType*>(result)->MaxLength();
        std::u16string out;
        // The count is read on every pass. A count of zero or less gives the empty string, and
        // NTIMES('ab', 3) gives "ababab".
        for (int64_t i = 0; i < integer(1) && !s.empty() && static_cast<int64_t>(out.size()) < limit; ++i)
            out += s;
        return result->SetWideString(FValue, out);
    }
    case sfDigitStr: {
        static constexpr std::array<std::u16string_view, 10> kWords = {
            u"zero", u"one", u"two", u"three", u"four", u"five", u"six", u"seven", u"eight", u"nine"};
        const double x = std::trunc(real(0));
        // The clamp range is symmetric so that negating n below cannot overflow. NaN becomes 0.
        const auto n = static_cast<int64_t>(std::clamp(std::isnan(x) ? 0.0 : x, -2147483647.0, 2147483647.0));
        // The sign is dropped. DIGITSTR(-120.7) truncates to -120 and gives "one*two*zero".
        const std::u16string digits = IntegerText(n < 0 ? -n : n);
        std::u16string out;
        for (char16_t d : digits) {
            if (!out.empty()) out += u'*';
            out += kWords[static_cast<size_t>(d - u'0')];
        }
        return result->SetWideString(FValue, out);
    }
    case sfStr: return RunStr(args);
    case sfCurrentDate: case sfToday: return result->SetDate(FValue, LocalNow().Date);
    case sfCurrentTime: case sfNow:
        // The time value is milliseconds since midnight converted to time units.
        return result->SetTime(FValue, int64_t{LocalNow().Milliseconds} * kTdbTimeUnitsPerMs);
    case sfCurrentTimeStamp: {
        // The clock is read once, so the date and the time of the timestamp belong to the same
        // moment.
        const TLocalNow now = LocalNow();
        return result->SetTimeStamp(FValue, TTdbTimeStamp{now.Date, now.Milliseconds});
    }
    case sfExtract: return RunExtract(*args[0]);
    case sfCast:
        try {
            // Any conversion failure gives NULL or the type's default instead of an error.
            result->Assign(FValue, *args[0], ArgType(0));
        } catch (const Exception&) {
            result->SetNullOrDefault(FValue);
        }
        return;
    case sfCurrentRecordId: {
        const auto id = state.Context.CurrentRecordId(FTableArgument);
        if (!id) throw ETdbEngine(88, FTableArgument);
        // A missing current record raises an error, and a negative id is reported as 0.
        return result->SetInteger(FValue, std::max<int64_t>(*id, 0));
    }
    default: throw ETdbEngine(42, std::u16string(FInfo->Name));
    }
}

int64_t TSqlStdFunction::IntegerArgument(size_t i, const std::vector<const TTdbDataValue*>& args) const {
    // A fraction counts as the nearest integer.
    if (ArgType(i)->ColumnType() != kTypeFloat) return ArgType(i)->GetInteger(*args[i]);
    const double d = std::round(ArgType(i)->GetDouble(*args[i]));
    if (std::isnan(d)) return 0;
    // NaN gives 0, and values past ±9.2e18 saturate, keeping the cast below 2^63 from overflowing.
    return d >= 9.2e18 ? INT64_MAX : d <= -9.2e18 ? INT64_MIN : static_cast<int64_t>(d);
}

void TSqlStdFunction::RunStr(const std::vector<const TTdbDataValue*>& args) {
    if (ArgType(0)->ColumnType() == kTypeEnum)
        return FResultType->SetWideString(FValue, ArgType(0)->ConvertToString(*args[0]));
    // Absent arguments give width 0, 0 decimals and character 0 for the thousands separator and
    // the fill.
    auto integer = [&](size_t i) { return i < args.size() ? IntegerArgument(i, args) : 0; };
    auto first = [&](size_t i) -> char16_t {
        if (i >= args.size()) return 0;
        const std::u16string s = ArgType(i)->GetWideString(*args[i]);
        return s.empty() ? 0 : s[0];
    };
    const int64_t width = std::clamp<int64_t>(integer(1), 0, 80);
    const int digits = static_cast<int>(std::clamp<int64_t>(integer(2), 0, 11));
    const char16_t thousands = first(3);
    const char16_t fill = first(4);
    // A missing decimal argument means '.'. A given but empty one yields character 0, so the
    // decimals follow the digits with no separator.
    const char16_t decimal = args.size() > 5 ? first(5) : u'.';
    const std::u16string fixed = FixedText(ArgType(0)->GetDouble(*args[0]), digits);
    // find returns npos when there are no decimals, and min turns that into the text length.
    const size_t point = std::min(fixed.find(u'.'), fixed.size());
    std::u16string text = fixed.substr(0, point);
    if (thousands != 0) text = WithThousands(std::move(text), thousands);
    if (point < fixed.size()) text += (decimal != 0 ? std::u16string(1, decimal) : u"") + fixed.substr(point + 1);
    // STR(1234567.891, 14, 2, ',', '*') gives "1234567.89", then "1,234,567.89", and is padded on
    // the left to "**1,234,567.89".
    if (static_cast<int64_t>(text.size()) < width) text.insert(0, static_cast<size_t>(width) - text.size(), fill);
    FResultType->SetWideString(FValue, text);
}

void TSqlStdFunction::RunExtract(const TTdbDataValue& value) {
    const TTdbDataType* type = ArgType(0);
    const int16_t code = type->ColumnType();
    // A TIME value has no date, so date is 0. A DATE value has no time, so ms is 0. A TIMESTAMP
    // supplies both.
    const int32_t date = code == kTypeTime ? 0 : type->GetDate(value);
    const auto ms = code == kTypeDate ? 0 : static_cast<int32_t>(type->GetTime(value) / kTdbTimeUnitsPerMs);
    const TTdbCivilDate civil = UnpackDate(date);
    const std::u16string& field = FExtractField;
    int64_t number = 0;
    if (SameSqlName(field, u"weekdayname"))
        return FResultType->SetWideString(FValue, date == 0 ? u"" : WeekDayName(WeekDayOfDate(date)));
    if (SameSqlName(field, u"year")) number = civil.Year;
    else if (SameSqlName(field, u"month")) number = civil.Month;
    else if (SameSqlName(field, u"day")) number = civil.Day;
    else if (SameSqlName(field, u"weekday")) number = date == 0 ? 0 : WeekDayOfDate(date);
    else if (SameSqlName(field, u"week")) number = date == 0 ? 0 : IsoWeekOfDate(date);
    else if (SameSqlName(field, u"hour")) number = ms / 3600000;
    else if (SameSqlName(field, u"minute")) number = ms / 60000 % 60;
    else if (SameSqlName(field, u"second")) number = ms / 1000 % 60;
    else number = ms % 1000;
    FResultType->SetInteger(FValue, number);
}

// --- data functions --------------------------------------------------------------------

std::unique_ptr<TTdbFunction> TDerozUvFunction::Clone() const {
    // The copy is built from the same data function, and each argument is cloned.
    auto copy = std::make_unique<TDerozUvFunction>(*FDataFunc);
    for (const auto& argument : FArgumentList) copy->AddArgument(argument->Clone());
    return copy;
}

std::u16string TDerozUvFunction::GetSqlText() const {
    const std::u16string name(FDataFunc->FName);
    // A data function whose minimum parameter count is 0 is printed as its bare name.
    if (FDataFunc->FMinParameters == 0) return name;
    return name + u"(" + ArgumentsText() + u")";
}

// Each argument is checked against the data function's parameter column types. The error names the
// wanted type through SqlTypeName with length 1.
const TTdbDataType* TDerozUvFunction::PrepareResultType(TTdbPrepareState&) {
    for (size_t i = 0; i < FArgumentList.size(); ++i)
        if (!DataFuncAcceptsArgument(*FDataFunc, i, ArgType(i)))
            RaiseArgumentType(ArgType(i), SqlTypeName(FDataFunc->FParameterColumnTypes[i], 1));
    FArgTypes.clear();
    // The argument types are cached for Run, so PrepareResultType must run before the first Run.
    for (size_t i = 0; i < FArgumentList.size(); ++i) FArgTypes.push_back(ArgType(i));
    return DataFuncResultType(*FDataFunc);
}

void TDerozUvFunction::Run(TTdbEvalState&, const std::vector<const TTdbDataValue*>& args) {
    // The values are passed with the types cached in FArgTypes, and the result goes into FValue.
    CalculateDataFunc(*FDataFunc, args, FArgTypes, FValue);
}
