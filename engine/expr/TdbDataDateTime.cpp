/*
 * Stores and reads date, time and timestamp values in one type class that picks its layout by
 * column type: a date is 4 bytes of packed date, a timestamp 8 bytes (packed date, then
 * milliseconds), and a time 2 or 4 bytes by precision, holding minutes or milliseconds as
 * KeepsMinutes decides. Setters validate and then write fresh inline bytes. Getters read the same
 * bytes, and a timestamp can also be read as a date or a time. Text is parsed by the shared
 * helpers and then passed through the setters, so the range and date checks apply there too.
 */
#include "engine/core/TdbError.h"
#include "engine/expr/TdbDataBytes.h"
#include "engine/expr/TdbDataText.h"
#include "engine/expr/TdbDataTypes.h"
#include "engine/expr/TdbDateTime.h"

namespace {

// Precision 2 or less gives a 2-byte time, and a time of precision 3 takes 4 bytes; a timestamp
// takes 8 whatever its precision.
int32_t ValueSizeOf(int16_t columnType, int16_t precision) {
    if (columnType == kTypeTimeStamp) return 8;
    if (columnType == kTypeTime && precision <= 2) return 2;
    return 4;
}

// Ends of the valid range, returned as the minimum and maximum values.
constexpr int32_t kFirstDate = PackDate(1, 1, 1);
constexpr int32_t kLastDate = PackDate(9999, 12, 31);

} // namespace

TTdbDateTimeType::TTdbDateTimeType(int16_t columnType, bool nullable, bool hasNullByte,
                                   int16_t level, int16_t precision)
    : TTdbDataType(columnType, nullable, hasNullByte, level, ValueSizeOf(columnType, precision)),
      FPrecision(precision) {}

std::unique_ptr<TTdbDataType> TTdbDateTimeType::CreateVariant(bool nullable, bool hasNullByte,
                                                              int16_t level) const {
    return std::unique_ptr<TTdbDataType>(
        new TTdbDateTimeType(FColumnType, nullable, hasNullByte, level, FPrecision));
}

// Through the &&, the cast runs only once the base check has passed, and it assumes other is a
// date-time type.
bool TTdbDateTimeType::SameVariant(const TTdbDataType& other) const {
    return TTdbDataType::SameVariant(other) &&
           FPrecision == static_cast<const TTdbDateTimeType&>(other).FPrecision;
}

// A non-nullable value is never null. Dates use a zero date as null and timestamps a default
// timestamp; times have no such marker and are null only when the null-byte flag is absent.
bool TTdbDateTimeType::IsNull(const TTdbDataValue& value) const {
    if (!FNullable) return false;
    if (FHasNullByte) return !FlagPresent(value) || (FColumnType == kTypeDate && GetDate(value) == 0);
    if (FColumnType == kTypeDate) return GetDate(value) == 0;
    if (FColumnType == kTypeTimeStamp) return GetTimeStamp(value) == TTdbTimeStamp{};
    return false;
}

// A nullable type at level 4 or above reports null as its minimum; otherwise the minimum is
// midnight or 1 January of year 1.
void TTdbDateTimeType::GetMinimum(TTdbDataValue& value) const {
    if (FNullable && FLevel >= 4) return SetNull(value);
    if (FColumnType == kTypeTime) return SetTime(value, 0);
    if (FColumnType == kTypeDate) return SetDate(value, kFirstDate);
    SetTimeStamp(value, {kFirstDate, 0});
}

void TTdbDateTimeType::GetMaximum(TTdbDataValue& value) const {
    // The time maximum is a whole day, 24:00, not the last unit before it; a timestamp's maximum
    // uses the same end of day.
    if (FColumnType == kTypeTime) return SetTime(value, kTdbTimeUnitsPerDay);
    if (FColumnType == kTypeDate) return SetDate(value, kLastDate);
    SetTimeStamp(value, {kLastDate, kTdbMsPerDay});
}

void TTdbDateTimeType::SetTime(TTdbDataValue& value, int64_t time) const {
    if (FColumnType == kTypeDate) TTdbDataType::SetTime(value, time);
    // Accepts 0 up to a whole day inclusive, in time units. A timestamp stores the time on the
    // first date, cut to whole milliseconds by integer division.
    if (time < 0 || time > kTdbTimeUnitsPerDay)
        RaiseOutOfRange(IntegerText(time), u"00:00:00.000", u"24:00:00.000");
    if (FColumnType == kTypeTimeStamp)
        return SetTimeStamp(value, {kFirstDate, static_cast<int32_t>(time / kTdbTimeUnitsPerMs)});
    uint8_t* bytes = NewInline(value);
    if (KeepsMinutes()) tdbdata::WriteUInt16(bytes, static_cast<uint16_t>(time / kTdbTimeUnitsPerMinute));
    else tdbdata::WriteUInt32(bytes, static_cast<uint32_t>(time / kTdbTimeUnitsPerMs));
}

int64_t TTdbDateTimeType::GetTime(const TTdbDataValue& value) const {
    if (FColumnType == kTypeDate) return TTdbDataType::GetTime(value);
    if (FColumnType == kTypeTimeStamp) return GetTimeStamp(value).Time * kTdbTimeUnitsPerMs;
    const uint8_t* bytes = ValueBytes(value);
    // The stored minutes or milliseconds are scaled back to time units, so a stored 90 minutes
    // reads as 90 * kTdbTimeUnitsPerMinute.
    if (KeepsMinutes()) return tdbdata::ReadUInt16(bytes) * kTdbTimeUnitsPerMinute;
    return tdbdata::ReadUInt32(bytes) * kTdbTimeUnitsPerMs;
}

void TTdbDateTimeType::SetDate(TTdbDataValue& value, int32_t date) const {
    if (FColumnType == kTypeTime) TTdbDataType::SetDate(value, date);
    if (FColumnType == kTypeTimeStamp) return SetTimeStamp(value, {date, 0});
    // Date 0 skips the validity check because it is the null marker of a nullable date.
    if (date != 0 && !IsValidPackedDate(date))
        throw ETdbEngine(kTdbErrInvalidDate, TTdbMsgArgs{CivilDateText(UnpackDate(date))});
    tdbdata::WriteUInt32(NewInline(value), static_cast<uint32_t>(date));
}

int32_t TTdbDateTimeType::GetDate(const TTdbDataValue& value) const {
    if (FColumnType == kTypeTime) return TTdbDataType::GetDate(value);
    // For a timestamp this reads the first 4 bytes, which hold its date part.
    return tdbdata::ReadInt32(ValueBytes(value));
}

void TTdbDateTimeType::SetTimeStamp(TTdbDataValue& value, const TTdbTimeStamp& timeStamp) const {
    if (FColumnType != kTypeTimeStamp) TTdbDataType::SetTimeStamp(value, timeStamp);
    // A zero date passes as the null marker; the time must lie within 0..kTdbMsPerDay
    // milliseconds.
    if (timeStamp.Date != 0 && !IsValidPackedDate(timeStamp.Date))
        throw ETdbEngine(kTdbErrInvalidDate, TTdbMsgArgs{CivilDateText(UnpackDate(timeStamp.Date))});
    if (timeStamp.Time < 0 || timeStamp.Time > kTdbMsPerDay)
        RaiseOutOfRange(IntegerText(timeStamp.Time), u"00:00:00.000", u"24:00:00.000");
    uint8_t* bytes = NewInline(value);
    tdbdata::WriteUInt32(bytes, static_cast<uint32_t>(timeStamp.Date));
    tdbdata::WriteUInt32(bytes + 4, static_cast<uint32_t>(timeStamp.Time));
}

TTdbTimeStamp TTdbDateTimeType::GetTimeStamp(const TTdbDataValue& value) const {
    if (FColumnType == kTypeTime) return TTdbDataType::GetTimeStamp(value);
    const uint8_t* bytes = ValueBytes(value);
    // A date reads as that date at time 0.
    if (FColumnType == kTypeDate) return {tdbdata::ReadInt32(bytes), 0};
    return {tdbdata::ReadInt32(bytes), tdbdata::ReadInt32(bytes + 4)};
}

bool TTdbDateTimeType::CanCompareTo(const TTdbDataType* other) const {
    const int16_t code = other->ColumnType();
    // Times compare only with times; dates and timestamps compare with each other.
    if (FColumnType == kTypeTime) return code == kTypeTime;
    return code == kTypeDate || code == kTypeTimeStamp;
}

int TTdbDateTimeType::CompareTo(const TTdbDataValue& thisValue, const TTdbDataValue& otherValue,
                                const TTdbDataType* otherType, TStrCmpOptions) const {
    if (!CanCompareTo(otherType)) RaiseInternal(u"Cannot compare these types");
    // A null on either side compares as equal.
    if (IsNull(thisValue) || otherType->IsNull(otherValue)) return 0;
    if (FColumnType == kTypeTime)
        return TdbCompareResult(GetTime(thisValue), otherType->GetTime(otherValue));
    // A date reads as time 0, so date D sorts before D at 10:00 and equals D at 00:00.
    const TTdbTimeStamp a = GetTimeStamp(thisValue);
    const TTdbTimeStamp b = otherType->GetTimeStamp(otherValue);
    return a.Date != b.Date ? TdbCompareResult(a.Date, b.Date) : TdbCompareResult(a.Time, b.Time);
}

std::u16string TTdbDateTimeType::ConvertToString(const TTdbDataValue& value) const {
    if (IsNull(value)) return {};
    if (FColumnType == kTypeDate) return DateText(GetDate(value));
    if (FColumnType == kTypeTimeStamp) return TimeStampText(GetTimeStamp(value));
    // Time units are cut to milliseconds, then formatted with the column precision.
    return TimeText(static_cast<int32_t>(GetTime(value) / kTdbTimeUnitsPerMs), FPrecision);
}

void TTdbDateTimeType::ConvertFromString(TTdbDataValue& value, std::u16string_view text) const {
    // Empty text means null. Otherwise each kind parses the text and then goes through its setter
    // for the range checks.
    if (text.empty()) return SetNull(value);
    const std::u16string shown(text);
    if (FColumnType == kTypeDate) {
        const std::optional<int32_t> date = ParseDateText(text);
        if (!date) throw ETdbEngine(kTdbErrInvalidDate, TTdbMsgArgs{shown});
        return SetDate(value, *date);
    }
    if (FColumnType == kTypeTime) {
        const std::optional<int32_t> time = ParseTimeText(text);
        if (!time) throw ETdbEngine(kTdbErrInvalidTime, TTdbMsgArgs{shown});
        // ParseTimeText yields milliseconds, which are scaled here to time units.
        return SetTime(value, *time * kTdbTimeUnitsPerMs);
    }
    const std::optional<TTdbTimeStamp> timeStamp = ParseTimeStampText(text);
    if (!timeStamp)
        throw ETdbEngine::CreateMsg(kTdbErrInvalidTimeStamp, u"\"" + shown + u"\" is not a valid time stamp");
    SetTimeStamp(value, *timeStamp);
}
