// Conversion of a value from one type to another.
#include "engine/core/TdbError.h"
#include "engine/expr/TdbDataFamily.h"
#include "engine/expr/TdbDataText.h"
#include "engine/expr/TdbDataTypes.h"

#include <cmath>

namespace {

using F = TTdbTypeFamily;

// A float rounded to the nearest integer (halves away from zero), for target.
int64_t RoundedForInteger(double number, const TTdbDataType* target) {
    // std::round sends halves away from zero, so 2.5 gives 3 and -2.5 gives -3. The negated test
    // also rejects NaN, since every comparison with it is false. Only the 64-bit range is checked
    // here; the target's narrower limits are left to its SetInteger.
    const double rounded = std::round(number);
    // 2^63: the first double beyond the 64-bit range.
    if (!(std::fabs(rounded) < 9223372036854775808.0))
        throw ETdbEngine(kTdbErrOutOfRange, TTdbMsgArgs{FloatText(number), target->SqlName(),
                                                        std::u16string(u"-9223372036854775808"),
                                                        std::u16string(u"9223372036854775807")});
    // Past the check, |rounded| is below 2^63, so the cast keeps the value exactly.
    return static_cast<int64_t>(rounded);
}

// Only the string and memo codes count. The wide codes of the same family hold UTF-16 and never
// take the byte-copy path.
bool IsAnsiString(const TTdbDataType* type) {
    return type->ColumnType() == kTypeString || type->ColumnType() == kTypeMemo;
}

// Both arguments must be string types, since each is cast to TTdbStringType; ConvertInto calls
// this only after IsAnsiString has held for both.
bool SameCodePage(const TTdbDataType* a, const TTdbDataType* b) {
    return CollationCodePage(static_cast<const TTdbStringType*>(a)->LocaleId()) ==
           CollationCodePage(static_cast<const TTdbStringType*>(b)->LocaleId());
}

// Cases are tried in order: null source, string target, char target, text source, and then one
// switch on the target family. Any pair left over ends in a type mismatch that names both SQL
// types.
void ConvertInto(const TTdbDataValue& source, const TTdbDataType* sourceType,
                 TTdbDataValue& result, const TTdbDataType* targetType) {
    if (sourceType->IsNull(source)) return targetType->SetNullOrDefault(result);
    const F from = FamilyOf(sourceType);
    const F to = FamilyOf(targetType);

    if (to == F::String) {
        // ANSI to ANSI within one code page copies the bytes as they are, with no round trip
        // through UTF-16.
        if (IsAnsiString(sourceType) && IsAnsiString(targetType) && SameCodePage(sourceType, targetType))
            return targetType->SetAnsiString(result, sourceType->GetAnsiString(source));
        if (IsTextFamily(from)) return targetType->SetWideString(result, sourceType->GetWideString(source));
        // A non-text source is written in its text form, so the integer 42 becomes "42".
        return targetType->SetWideString(result, sourceType->ConvertToString(source));
    }
    if (to == F::Char)
        return targetType->ConvertFromString(result, IsTextFamily(from)
                                                         ? sourceType->GetWideString(source)
                                                         : sourceType->ConvertToString(source));
    // The target parses a text source. An ANSI source going to a float uses ConvertFromAnsiText,
    // which reports a failed parse with its own message.
    if (IsTextFamily(from)) {
        const std::u16string text = sourceType->GetWideString(source);
        if (to == F::Float && IsAnsiString(sourceType))
            return static_cast<const TTdbFloatType*>(targetType)->ConvertFromAnsiText(result, text);
        return targetType->ConvertFromString(result, text);
    }

    switch (to) {
    case F::Integer:
    case F::Enum:
        if (from == F::Integer || from == F::Enum)
            return targetType->SetInteger(result, sourceType->GetInteger(source));
        if (from == F::Float) {
            const int64_t rounded = RoundedForInteger(sourceType->GetDouble(source), targetType);
            // A boolean target takes any nonzero rounded value as 1: 0.4 rounds to 0 and gives 0,
            // while -3.2 rounds to -3 and gives 1.
            const bool boolean = targetType->ColumnType() == kTypeBoolean;
            return targetType->SetInteger(result, boolean ? (rounded != 0 ? 1 : 0) : rounded);
        }
        break;
    case F::Float:
        if (from == F::Integer || from == F::Enum)
            return targetType->SetInteger(result, sourceType->GetInteger(source));
        if (from == F::Float) return targetType->SetDouble(result, sourceType->GetDouble(source));
        break;
    case F::Date:
        // A timestamp going to a date keeps only its date, and a date going to a timestamp gets
        // time 0.
        if (from == F::Date || from == F::TimeStamp)
            return targetType->SetDate(result, sourceType->GetDate(source));
        break;
    case F::TimeStamp:
        if (from == F::Date || from == F::TimeStamp)
            return targetType->SetTimeStamp(result, sourceType->GetTimeStamp(source));
        break;
    case F::Time:
        if (from == F::Time || from == F::TimeStamp)
            return targetType->SetTime(result, sourceType->GetTime(source));
        break;
    case F::Guid:
        if (from == F::Guid) return targetType->SetGuid(result, sourceType->GetGuid(source));
        break;
    case F::Binary:
        if (from == F::Binary) return targetType->SetBytes(result, sourceType->GetBytes(source));
        break;
    case F::Relation:
        // No value carries across; the target gets its own default.
        if (from == F::Relation) return targetType->GetDefault(result);
        break;
    default: break;
    }
    throw ETdbEngine(kTdbErrTypeMismatch, sourceType->SqlName() + u" to " + targetType->SqlName());
}

} // namespace

// Decides which conversions are allowed, some implicitly and some only when explicitly is true.
// Null sources, same-family pairs and text-to-text pairs are always allowed.
bool TTdbDataType::CanConvert(const TTdbDataType* from, const TTdbDataType* to, bool explicitly) {
    const F source = FamilyOf(from);
    const F target = FamilyOf(to);
    if (source == F::Null || source == target) return true;
    if (IsTextFamily(source) && IsTextFamily(target)) return true;
    // Text converts to every type with a text form (literals of any type are
    // written as text); the other way round only when asked for.
    if (IsTextFamily(source)) return HasTextForm(target);
    if (IsTextFamily(target)) return explicitly && HasTextForm(source);
    switch (target) {
    // Implicit pairs: enum and integer either way, integer or enum to float, and date to
    // timestamp. Float to integer, and timestamp to date or time, drop a fraction or a part, so
    // they need explicitly.
    case F::Integer: return source == F::Enum || (explicitly && source == F::Float);
    case F::Float: return source == F::Integer || source == F::Enum;
    case F::Enum: return source == F::Integer;
    case F::Date: return explicitly && source == F::TimeStamp;
    case F::TimeStamp: return source == F::Date;
    case F::Time: return explicitly && source == F::TimeStamp;
    default: return false;
    }
}

// Converting into a local first leaves target untouched when ConvertInto throws, and lets source
// and target be the same object.
void TTdbDataType::Convert(const TTdbDataValue& source, const TTdbDataType* sourceType,
                           TTdbDataValue& target, const TTdbDataType* targetType) {
    TTdbDataValue result;
    ConvertInto(source, sourceType, result, targetType);
    target = std::move(result);
}
