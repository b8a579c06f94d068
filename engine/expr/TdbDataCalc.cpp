// Result types of operators and the arithmetic on values.
//
// Integers are computed in 128 bits and then checked against the range of
// the result type, so no operation wraps silently. Dates count in days (Date
// minus Date is a whole number, any other date difference a fraction of
// days), times in minutes, wrapped into one day.
#include "engine/core/TdbError.h"
#include "engine/expr/TdbDataFamily.h"
#include "engine/expr/TdbDataText.h"
#include "engine/expr/TdbDataTypes.h"
#include "engine/expr/TdbDateTime.h"

#include <algorithm>
#include <cmath>

namespace {

using F = TTdbTypeFamily;
using Int = __int128;

// Boolean < Byte < SmallInt < RecordId, Link, Integer < BigInt.
int IntegerRank(int16_t code) {
    // Any code not listed ranks 3. That puts RecordId, Link and Integer between SmallInt and
    // BigInt.
    switch (code) {
    case kTypeBoolean: return 0;
    case kTypeByte: return 1;
    case kTypeSmallInt: return 2;
    case kTypeBigInt: return 4;
    default: return 3;
    }
}

// The result code of two integer operands whose larger type is code; 0 for none.
int16_t IntegerResultCode(TTdbDataBinaryOperator op, int16_t code) {
    // Plus and minus widen one step: Byte+Byte gives SmallInt and SmallInt gives Integer, while
    // rank 3 or 4 gives BigInt. Multiply gives Integer up to SmallInt and BigInt above. Divide
    // always gives Float. Div, mod, and and or keep the larger type, except that rank 3 becomes
    // Integer, so RecordId or Link operands yield Integer.
    const int rank = IntegerRank(code);
    switch (op) {
    case dboPlus:
    case dboMinus:
        // Rank 0 means both operands are Boolean; returning 0 makes ResultAskedOf give nullptr, so
        // there is no result type.
        if (rank == 0) return 0;
        return rank == 1 ? kTypeSmallInt : rank == 2 ? kTypeInteger : kTypeBigInt;
    case dboMultiply:
        if (rank == 0) return 0;
        return rank <= 2 ? kTypeInteger : kTypeBigInt;
    case dboDivide: return kTypeFloat;
    default: return rank == 3 ? kTypeInteger : code;
    }
}

bool IsPlusOrMinus(TTdbDataBinaryOperator op) { return op == dboPlus || op == dboMinus; }

bool IsDateLike(F family) { return family == F::Date || family == F::TimeStamp; }

// The answer of type asked (one of the operands) for op on type1 and type2.
const TTdbDataType* ResultAskedOf(const TTdbDataType* asked, TTdbDataBinaryOperator op,
                                  const TTdbDataType* type1, const TTdbDataType* type2) {
    // The result is nullable if either operand is. Its level always comes from type1.
    const F f1 = FamilyOf(type1), f2 = FamilyOf(type2);
    const bool nullable = type1->Nullable() || type2->Nullable();
    const int16_t level = type1->Level();
    auto typeOf = [&](int16_t code) { return TTdbDataType::GetDataType(code, nullable, level); };

    // Only the family of the asked operand picks the branch. GetResultDataType asks with type1
    // first and with type2 only when this returns nullptr.
    switch (FamilyOf(asked)) {
    // A Null-family operand makes the result the null type, whatever the operator and the other
    // operand.
    case F::Null: return TTdbDataType::GetNullType(level);
    case F::Integer:
        if (f1 == F::Integer && f2 == F::Integer) {
            const int16_t larger = IntegerRank(type1->ColumnType()) >= IntegerRank(type2->ColumnType())
                                       ? type1->ColumnType()
                                       : type2->ColumnType();
            const int16_t code = IntegerResultCode(op, larger);
            return code == 0 ? nullptr : typeOf(code);
        }
        // An Integer meeting a non-integer operand falls to the Float rule, so Integer*Float gives
        // Float.
        [[fallthrough]];
    case F::Float:
        // Relies on the declaration order of TTdbDataBinaryOperator: only operators declared no
        // later than dboDivide give a Float result.
        if (IsNumberFamily(f1) && IsNumberFamily(f2) && op <= dboDivide) return typeOf(kTypeFloat);
        return nullptr;
    case F::Date:
    case F::TimeStamp: {
        // Days are added to a date on either side of a plus, subtracted only
        // from the right.
        const bool dateLeft = IsDateLike(f1) && IsNumberFamily(f2) && IsPlusOrMinus(op);
        // Number plus date is allowed, but number minus date is not.
        const bool dateRight = IsNumberFamily(f1) && IsDateLike(f2) && op == dboPlus;
        if (dateLeft || dateRight) {
            const F dateFamily = dateLeft ? f1 : f2;
            const F numberFamily = dateLeft ? f2 : f1;
            // A whole count of days keeps a Date a Date, while a Float count (for example Date +
            // 1.5) or a TimeStamp side gives TimeStamp, which can hold the part of a day.
            if (dateFamily == F::Date && numberFamily == F::Integer) return typeOf(kTypeDate);
            return typeOf(kTypeTimeStamp);
        }
        // Date−Date is an exact Integer count of days; any difference involving a TimeStamp is
        // Float days.
        if (IsDateLike(f1) && IsDateLike(f2) && op == dboMinus)
            return typeOf(f1 == F::Date && f2 == F::Date ? kTypeInteger : kTypeFloat);
        return nullptr;
    }
    case F::Time: {
        const bool timeLeft = f1 == F::Time && IsNumberFamily(f2) && IsPlusOrMinus(op);
        const bool timeRight = IsNumberFamily(f1) && f2 == F::Time && op == dboPlus;
        // Time plus or minus a number keeps the time operand's own type, with only its nullability
        // adjusted.
        if (timeLeft || timeRight) return (timeLeft ? type1 : type2)->GetNullableType(nullable);
        if (f1 == F::Time && f2 == F::Time && op == dboMinus) return typeOf(kTypeFloat);
        return nullptr;
    }
    case F::Char:
    case F::String: {
        if (op != dboPlus || !IsTextFamily(f1) || !IsTextFamily(f2)) return nullptr;
        auto lengthOf = [](const TTdbDataType* type) -> int64_t {
            // Char counts as one character; every other text type is read as a TTdbStringType
            // through its MaxLength.
            if (type->ColumnType() == kTypeChar) return 1;
            return static_cast<const TTdbStringType*>(type)->MaxLength();
        };
        // The collation comes from the first String operand, preferring type1; two Chars give an
        // empty collation name.
        const TTdbDataType* collated = f1 == F::String ? type1 : f2 == F::String ? type2 : nullptr;
        const std::u16string collation =
            collated ? static_cast<const TTdbStringType*>(collated)->CollationName() : u"";
        // One wide operand makes the whole result wide, and the limit follows from that, for
        // example String(30) plus Char gives length 31.
        const bool wide = IsWideStringTypeCode(type1->ColumnType()) || IsWideStringTypeCode(type2->ColumnType());
        const int64_t limit = wide ? TTdbStringType::kMaxWideLength : TTdbStringType::kMaxAnsiLength;
        const int64_t length = lengthOf(type1) + lengthOf(type2);
        // Too long for a bounded string: the result is a memo, so nothing is cut.
        if (length > limit)
            return TTdbDataType::GetStringType(wide ? kTypeWideMemo : kTypeMemo, nullable, level,
                                               collation, 0);
        return TTdbDataType::GetStringType(wide ? kTypeWideString : kTypeString, nullable, level,
                                           collation, static_cast<int32_t>(length));
    }
    default: return nullptr;
    }
}

const TTdbIntegerType& AsInteger(const TTdbDataType* type) {
    return static_cast<const TTdbIntegerType&>(*type);
}

[[noreturn]] void RaiseDivisionByZero() {
    throw ETdbEngine(kTdbErrDivisionByZero, TTdbMsgArgs{});
}

// Narrows the 128-bit value only after checking it against the bounds of the result type, so a sum
// that would wrap in 64 bits raises kTdbErrOutOfRange with the value and both bounds.
void SetCheckedInteger(TTdbDataValue& result, const TTdbDataType* resultType, Int number) {
    const TTdbIntegerType& integer = AsInteger(resultType);
    if (number < integer.Minimum() || number > integer.Maximum())
        throw ETdbEngine(kTdbErrOutOfRange,
                         TTdbMsgArgs{IntegerText(number), resultType->SqlName(),
                                     IntegerText(integer.Minimum()), IntegerText(integer.Maximum())});
    resultType->SetInteger(result, static_cast<int64_t>(number));
}

// The operands come from 64-bit integers, so in 128 bits neither a sum nor a product can overflow;
// for example, INT64_MIN / -1 is exact here and is then rejected by SetCheckedInteger.
Int IntegerOperation(TTdbDataBinaryOperator op, Int a, Int b) {
    switch (op) {
    case dboPlus: return a + b;
    case dboMinus: return a - b;
    case dboMultiply: return a * b;
    // Division truncates toward zero, and the remainder takes the sign of the dividend: -7 div 2
    // is -3, and -7 mod 2 is -1.
    case dboDiv:
        if (b == 0) RaiseDivisionByZero();
        return a / b;
    case dboMod:
        if (b == 0) RaiseDivisionByZero();
        return a % b;
    case dboAnd: return a & b;
    case dboOr: return a | b;
    default:
        throw ETdbEngine::CreateMsg(kTdbErrInternal,
                                    u"Cannot perform this operation on these data types.");
    }
}

// Any operator other than plus, minus and multiply is treated as division. A zero divisor,
// including -0.0, raises an error instead of yielding an infinity.
double FloatOperation(TTdbDataBinaryOperator op, double a, double b) {
    switch (op) {
    case dboPlus: return a + b;
    case dboMinus: return a - b;
    case dboMultiply: return a * b;
    default:
        if (b == 0) RaiseDivisionByZero();
        return a / b;
    }
}

// Milliseconds since 1.1.0001 of a date or time stamp.
Int MillisecondsOf(const TTdbDataValue& value, const TTdbDataType* type) {
    const TTdbTimeStamp timeStamp = type->GetTimeStamp(value);
    // Joins day and time into one count, so sums and differences carry across midnight.
    return static_cast<Int>(DayNumber(timeStamp.Date)) * kTdbMsPerDay + timeStamp.Time;
}

// A count of units of a number operand: whole numbers exactly, fractions
// rounded to the nearest unit.
Int UnitsOf(const TTdbDataValue& value, const TTdbDataType* type, int64_t unitsPerOne,
            const TTdbDataType* resultType) {
    // Whole numbers scale exactly, for example 2 with kTdbMsPerDay gives two full days of
    // milliseconds.
    if (FamilyOf(type) == F::Integer) return static_cast<Int>(type->GetInteger(value)) * unitsPerOne;
    // std::round rounds halves away from zero.
    const double units = std::round(type->GetDouble(value) * static_cast<double>(unitsPerOne));
    // The negated comparison also catches NaN. The 1e30 bound keeps the value well inside the
    // range of a 128-bit integer before the cast.
    if (!(std::fabs(units) < 1e30))
        throw ETdbEngine(kTdbErrOutOfRange,
                         TTdbMsgArgs{FloatText(type->GetDouble(value)), resultType->SqlName(),
                                     std::u16string(u"01.01.0001"), std::u16string(u"31.12.9999")});
    return static_cast<Int>(units);
}

[[noreturn]] void RaiseDateOutOfRange(Int dayNumber, const TTdbDataType* resultType) {
    // Only day numbers within ±10^8 are shown as a calendar date in the message; any other day
    // number is shown as a plain integer.
    const bool printable = dayNumber > -100000000 && dayNumber < 100000000;
    const std::u16string shown = printable ? CivilDateText(CivilOfDayNumber(static_cast<int64_t>(dayNumber)))
                                           : IntegerText(dayNumber);
    throw ETdbEngine(kTdbErrOutOfRange, TTdbMsgArgs{shown, resultType->SqlName(),
                                                    std::u16string(u"01.01.0001"),
                                                    std::u16string(u"31.12.9999")});
}

int32_t PackedOfDay(Int dayNumber, const TTdbDataType* resultType) {
    // The valid days run from 0 through the day number of 31.12.9999.
    if (dayNumber < 0 || dayNumber > DayNumber(PackDate(9999, 12, 31)))
        RaiseDateOutOfRange(dayNumber, resultType);
    return *DateOfDayNumber(static_cast<int64_t>(dayNumber));
}

// Rounds toward minus infinity where C++ truncates: -7/2 gives -3, the remainder -1 is nonzero and
// the signs differ, so the result is -4. This keeps total - day*kTdbMsPerDay in [0, kTdbMsPerDay).
Int FloorDiv(Int a, Int b) {
    Int quotient = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --quotient;
    return quotient;
}

void CalculateDates(TTdbDataBinaryOperator op, const TTdbDataValue& value1, const TTdbDataType* type1,
                    const TTdbDataValue& value2, const TTdbDataType* type2, TTdbDataValue& result,
                    const TTdbDataType* resultType) {
    const F f1 = FamilyOf(type1), f2 = FamilyOf(type2);
    const int16_t resultCode = resultType->ColumnType();
    // The result type that ResultAskedOf chose decides the arithmetic: Integer only when both
    // operands are Date.
    if (IsDateLike(f1) && IsDateLike(f2)) {
        if (resultCode == kTypeInteger)
            return SetCheckedInteger(result, resultType,
                                     DayNumber(type1->GetDate(value1)) - DayNumber(type2->GetDate(value2)));
        // Takes the full millisecond difference in days; for example, stamps 36 hours apart give
        // 1.5.
        const Int difference = MillisecondsOf(value1, type1) - MillisecondsOf(value2, type2);
        return resultType->SetDouble(result, static_cast<double>(difference) / kTdbMsPerDay);
    }
    const bool dateLeft = IsDateLike(f1);
    const TTdbDataValue& dateValue = dateLeft ? value1 : value2;
    const TTdbDataType* dateType = dateLeft ? type1 : type2;
    const TTdbDataValue& numberValue = dateLeft ? value2 : value1;
    const TTdbDataType* numberType = dateLeft ? type2 : type1;
    // ResultAskedOf allows minus only with the date on the left, so a negative sign always
    // subtracts the number from the date.
    const int sign = op == dboMinus ? -1 : 1;
    if (resultCode == kTypeDate) {
        // The Date path adds a whole count of days to the day number; the unary increment reaches
        // it with an Integer 1.
        const Int days = DayNumber(dateType->GetDate(dateValue)) + sign * static_cast<Int>(numberType->GetInteger(numberValue));
        return resultType->SetDate(result, PackedOfDay(days, resultType));
    }
    // The TimeStamp path works in milliseconds: the number is scaled by kTdbMsPerDay, so +0.25
    // moves the time six hours.
    const Int total = MillisecondsOf(dateValue, dateType) + sign * UnitsOf(numberValue, numberType, kTdbMsPerDay, resultType);
    // FloorDiv splits the total into a day and a time of day that is never negative. A total of -1
    // ms gives day -1, which PackedOfDay rejects.
    const Int day = FloorDiv(total, kTdbMsPerDay);
    resultType->SetTimeStamp(result, {PackedOfDay(day, resultType), static_cast<int32_t>(total - day * kTdbMsPerDay)});
}

void CalculateTimes(TTdbDataBinaryOperator op, const TTdbDataValue& value1, const TTdbDataType* type1,
                    const TTdbDataValue& value2, const TTdbDataType* type2, TTdbDataValue& result,
                    const TTdbDataType* resultType) {
    const F f1 = FamilyOf(type1), f2 = FamilyOf(type2);
    if (f1 == F::Time && f2 == F::Time) {
        // Time minus Time is a signed count of minutes and is not wrapped, so it can be negative.
        const double difference = static_cast<double>(type1->GetTime(value1) - type2->GetTime(value2));
        return resultType->SetDouble(result, difference / kTdbTimeUnitsPerMinute);
    }
    const bool timeLeft = f1 == F::Time;
    const Int time = (timeLeft ? type1 : type2)->GetTime(timeLeft ? value1 : value2);
    const Int moved = UnitsOf(timeLeft ? value2 : value1, timeLeft ? type2 : type1,
                              kTdbTimeUnitsPerMinute, resultType);
    // C++ % keeps the sign of the dividend, so a negative remainder is moved up by one day. For
    // example, 0 minus one unit gives -1, which becomes the last unit of the day.
    Int wrapped = (time + (op == dboMinus ? -moved : moved)) % kTdbTimeUnitsPerDay;
    if (wrapped < 0) wrapped += kTdbTimeUnitsPerDay;
    resultType->SetTime(result, static_cast<int64_t>(wrapped));
}

void Concatenate(const TTdbDataValue& value1, const TTdbDataType* type1, const TTdbDataValue& value2,
                 const TTdbDataType* type2, TTdbDataValue& result, const TTdbDataType* resultType) {
    const auto* target = static_cast<const TTdbStringType*>(resultType);
    auto codePageOf = [](const TTdbDataType* type) {
        // Char has no locale of its own, so it uses the code page of kOwnOrderLocaleId.
        if (type->ColumnType() == kTypeChar) return CollationCodePage(kOwnOrderLocaleId);
        return CollationCodePage(static_cast<const TTdbStringType*>(type)->LocaleId());
    };
    const uint32_t codePage = codePageOf(resultType);
    // Bytes are joined directly only when the result is narrow and all three code pages agree.
    // Otherwise both sides are read as wide strings and SetWideString stores them in the target
    // type.
    if (!target->IsWide() && codePageOf(type1) == codePage && codePageOf(type2) == codePage)
        return target->SetAnsiString(result, type1->GetAnsiString(value1) + type2->GetAnsiString(value2));
    target->SetWideString(result, type1->GetWideString(value1) + type2->GetWideString(value2));
}

} // namespace

// nullptr means the combination is not supported; Calculate raises an internal error when it is
// handed that.
const TTdbDataType* TTdbDataType::GetResultDataType(TTdbDataBinaryOperator op,
                                                    const TTdbDataType* type1,
                                                    const TTdbDataType* type2) {
    if (const TTdbDataType* result = ResultAskedOf(type1, op, type1, type2)) return result;
    return ResultAskedOf(type2, op, type1, type2);
}

const TTdbDataType* TTdbDataType::GetResultDataType(TTdbDataUnaryOperator op,
                                                    const TTdbDataType* type) {
    const F family = FamilyOf(type);
    const int16_t code = type->ColumnType();
    switch (op) {
    // Boolean cannot be negated. Byte widens to SmallInt, since its NOT below treats it as 0..255
    // and its negation can fall below zero. Other integers fall through to the NOT rules, where
    // RecordId and Link become Integer.
    case duoMinus:
        if (family == F::Float) return type;
        if (family != F::Integer || code == kTypeBoolean) return nullptr;
        if (code == kTypeByte) return GetDataType(kTypeSmallInt, type->Nullable(), type->Level());
        [[fallthrough]];
    case duoNot:
        if (family != F::Integer) return nullptr;
        if (code == kTypeRecordId || code == kTypeLink)
            return GetDataType(kTypeInteger, type->Nullable(), type->Level());
        return type;
    case duoInc:
        // Increment keeps the operand's type; for integers, Calculate checks the new value against
        // that type's range.
        return IsNumberFamily(family) || IsDateLike(family) || family == F::Time ? type : nullptr;
    case duoStringUpper:
    case duoStringLower: return IsTextFamily(family) ? type : nullptr;
    }
    return nullptr;
}

void TTdbDataType::Calculate(TTdbDataBinaryOperator op, const TTdbDataValue& value1,
                             const TTdbDataType* type1, const TTdbDataValue& value2,
                             const TTdbDataType* type2, TTdbDataValue& result,
                             const TTdbDataType* resultType) {
    if (resultType == nullptr)
        RaiseInternal(u"Cannot perform this operation on these data types.");
    // The result is built in a local and moved at the end, so result may be the same object as an
    // operand. It also stays unchanged when an error is thrown.
    TTdbDataValue out;
    // Nulls are decided before any arithmetic, so a null operand never reaches a division-by-zero
    // check.
    if (type1->IsNull(value1) || type2->IsNull(value2)) {
        resultType->SetNull(out);
    } else {
        const F f1 = FamilyOf(type1), f2 = FamilyOf(type2);
        // Dates come before times and times before text. Testing only f1 for text is enough,
        // because ResultAskedOf allows text only when both sides are text.
        if (IsDateLike(f1) || IsDateLike(f2)) {
            CalculateDates(op, value1, type1, value2, type2, out, resultType);
        } else if (f1 == F::Time || f2 == F::Time) {
            CalculateTimes(op, value1, type1, value2, type2, out, resultType);
        } else if (IsTextFamily(f1)) {
            Concatenate(value1, type1, value2, type2, out, resultType);
        } else if (FamilyOf(resultType) == F::Integer) {
            SetCheckedInteger(out, resultType,
                              IntegerOperation(op, type1->GetInteger(value1), type2->GetInteger(value2)));
        } else {
            resultType->SetDouble(out, FloatOperation(op, type1->GetDouble(value1), type2->GetDouble(value2)));
        }
    }
    result = std::move(out);
}

void TTdbDataType::Calculate(TTdbDataUnaryOperator op, const TTdbDataValue& value,
                             const TTdbDataType* type, TTdbDataValue& result,
                             const TTdbDataType* resultType) {
    if (resultType == nullptr)
        RaiseInternal(u"Cannot perform the operation on this data type.");
    TTdbDataValue out;
    const F family = FamilyOf(type);
    const int16_t code = type->ColumnType();
    if (type->IsNull(value)) {
        resultType->SetNull(out);
    } else if (op == duoStringUpper || op == duoStringLower) {
        const bool upper = op == duoStringUpper;
        // Char again uses kOwnOrderLocaleId, and the operand's own code chooses wide or narrow
        // casing.
        const uint32_t localeId =
            family == F::Char ? kOwnOrderLocaleId : static_cast<const TTdbStringType*>(type)->LocaleId();
        if (IsWideStringTypeCode(code)) {
            const std::u16string text = type->GetWideString(value);
            resultType->SetWideString(out, upper ? CollationUpperCase(text, localeId)
                                                 : CollationLowerCase(text, localeId));
        } else {
            const std::string text = type->GetAnsiString(value);
            resultType->SetAnsiString(out, upper ? CollationUpperCase(text, localeId)
                                                 : CollationLowerCase(text, localeId));
        }
    } else if (op == duoInc && family != F::Integer) {
        // One more: a day for dates, a minute for times.
        const TTdbDataType* one = GetDataType(kTypeInteger, false, type->Level());
        // Builds a non-nullable Integer one and reuses the binary paths, so a Date or TimeStamp
        // gains a day and a Time gains a minute, wrapping at midnight. A Float operand simply
        // gains 1.
        TTdbDataValue oneValue;
        one->SetInteger(oneValue, 1);
        if (family == F::Time) CalculateTimes(dboPlus, value, type, oneValue, one, out, resultType);
        else if (IsDateLike(family)) CalculateDates(dboPlus, value, type, oneValue, one, out, resultType);
        else resultType->SetDouble(out, type->GetDouble(value) + 1);
    } else if (family == F::Float) {
        // A Float operand reaching this branch is negated.
        resultType->SetDouble(out, -type->GetDouble(value));
    } else {
        // Computed in 128 bits, so negating INT64_MIN does not wrap. The value starts as number+1
        // for increment. NOT gives 1-n for Boolean and 255-n for Byte (NOT 5 is 250), and ~n
        // otherwise (~5 is -6).
        const Int number = type->GetInteger(value);
        Int computed = number + 1;
        if (op == duoMinus) computed = -number;
        else if (op == duoNot) computed = code == kTypeBoolean ? 1 - number : code == kTypeByte ? 255 - number : ~number;
        // SetCheckedInteger rejects any value outside the result type's range, for example an
        // increment past its maximum.
        SetCheckedInteger(out, resultType, computed);
    }
    result = std::move(out);
}
