/*
 * Implements the named functions that expressions call. A fixed table gives each function its
 * parameter column types, its fewest arguments and its result type, and FindDataFunc looks names
 * up in it. DataFuncAcceptsArgument and DataFuncResultType describe a call from the table entry.
 * CalculateDataFunc then reads each argument through its own type and writes the result through
 * the result type's setters. The date helpers that turn packed dates into ISO weeks, weekdays and
 * text are exported for other standard functions.
 */
#include "engine/expr/TdbDataFuncs.h"

#include "engine/core/TdbError.h"
#include "engine/expr/TdbDataText.h"
#include "engine/expr/TdbDataTypes.h"
#include "engine/expr/TdbDateTime.h"
#include "engine/expr/TdbEvalContext.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace {

// Level given to every result type.
constexpr int16_t kLevel = 6;
// Parameter type lists, shared by the entries of the same shape.
constexpr int16_t kF[] = {kTypeFloat};
constexpr int16_t kS[] = {kTypeWideString};
constexpr int16_t kSS[] = {kTypeWideString, kTypeWideString};
constexpr int16_t kSI[] = {kTypeWideString, kTypeInteger};
constexpr int16_t kSSI[] = {kTypeWideString, kTypeWideString, kTypeInteger};
constexpr int16_t kBI[] = {kTypeBigInt, kTypeInteger};
constexpr int16_t kTS[] = {kTypeTimeStamp};
constexpr int16_t kT[] = {kTypeTime};
constexpr int16_t kDT[] = {kTypeDate, kTypeTime};
constexpr int16_t kTI[] = {kTypeTime, kTypeInteger};
constexpr int16_t kTSI[] = {kTypeTimeStamp, kTypeInteger};
constexpr int16_t kI4[] = {kTypeInteger, kTypeInteger, kTypeInteger, kTypeInteger};
constexpr int16_t kI7[] = {kTypeInteger, kTypeInteger, kTypeInteger, kTypeInteger,
                           kTypeInteger, kTypeInteger, kTypeInteger};
constexpr int16_t kD[] = {kTypeDate};

// An ANSI string of 255 characters as a result.
constexpr int16_t kAnsiResult = kTypeString;

// Each entry's span sets the most arguments and FMinParameters the fewest. MakeDate reuses the
// first three of kI4, MakeTime takes 2 to 4 integers and MakeDateTime 5 to 7.
const std::array<TTdbDataFunc, 28> kDataFuncs = {{
    {dfSin, u"Math", u"Sin", kF, 1, kTypeFloat},
    {dfCos, u"Math", u"Cos", kF, 1, kTypeFloat},
    {dfArcTan, u"Math", u"ArcTan", kF, 1, kTypeFloat},
    {dfAscii, u"String", u"Ascii", kS, 1, kTypeInteger},
    {dfPos, u"String", u"Pos", kSS, 2, kTypeInteger},
    {dfScan, u"String", u"Scan", kSS, 2, kTypeInteger},
    {dfLeftStr, u"String", u"LeftStr", kSI, 2, kTypeWideString},
    {dfRightStr, u"String", u"RightStr", kSI, 2, kTypeWideString},
    {dfFillStr, u"String", u"FillStr", kSSI, 3, kTypeWideString},
    {dfHexStr, u"String", u"HexStr", kBI, 1, kTypeWideString},
    {dfYear, u"DateTime", u"Year", kTS, 1, kTypeSmallInt},
    {dfMonth, u"DateTime", u"Month", kTS, 1, kTypeByte},
    {dfWeek, u"DateTime", u"Week", kTS, 1, kTypeByte},
    {dfDay, u"DateTime", u"Day", kTS, 1, kTypeByte},
    {dfWeekDayNo, u"DateTime", u"WeekDayNo", kTS, 1, kTypeByte},
    {dfDayOfWeek, u"DateTime", u"DayOfWeek", kTS, 1, kAnsiResult},
    {dfHour, u"DateTime", u"Hour", kT, 1, kTypeByte},
    {dfMinute, u"DateTime", u"Minute", kT, 1, kTypeByte},
    {dfSecond, u"DateTime", u"Second", kT, 1, kTypeByte},
    {dfMillisecond, u"DateTime", u"Millisecond", kT, 1, kTypeSmallInt},
    {dfCombineDateTime, u"DateTime", u"CombineDateTime", kDT, 2, kTypeTimeStamp},
    {dfMakeTime, u"DateTime", u"MakeTime", kI4, 2, kTypeTime},
    {dfMakeDate, u"DateTime", u"MakeDate", std::span(kI4, 3), 3, kTypeDate},
    {dfMakeDateTime, u"DateTime", u"MakeDateTime", kI7, 5, kTypeTimeStamp},
    {dfTimeStr, u"DateTime", u"TimeStr", kTI, 1, kAnsiResult},
    {dfDateStr, u"DateTime", u"DateStr", kD, 1, kAnsiResult},
    {dfDateTimeStr, u"DateTime", u"DateTimeStr", kTSI, 1, kAnsiResult},
    {dfNewGuid, u"DateTime", u"NewGuid", {}, 0, kTypeGuid},
}};

// Pads one leading zero below 10: 7 gives "07", and 12 stays "12".
std::u16string TwoDigits(int64_t n) {
    std::u16string text = IntegerText(n);
    return n < 10 ? u"0" + text : text;
}

// The date part and time part (milliseconds) of a date, time or timestamp.
int32_t DateOf(const TTdbDataValue& value, const TTdbDataType* type) {
    // A time has no date part and gives 0, which the date functions treat as null.
    return type->ColumnType() == kTypeTime ? 0 : type->GetDate(value);
}
int32_t MillisecondsOf(const TTdbDataValue& value, const TTdbDataType* type) {
    // A date has no time part and gives midnight; other types have their time units cut to whole
    // milliseconds.
    return type->ColumnType() == kTypeDate ? 0
                                           : static_cast<int32_t>(type->GetTime(value) / kTdbTimeUnitsPerMs);
}

// 0 or a missing argument means seconds (3). Any other value is clamped to 2..4, so 1 gives 2 and
// 9 gives 4.
int TimePrecision(int64_t argument) {
    if (argument == 0) return 3;
    return static_cast<int>(std::clamp<int64_t>(argument, 2, 4));
}

std::optional<int32_t> MakeMilliseconds(int64_t h, int64_t m, int64_t s, int64_t ms) {
    // 24 hours is allowed only as exactly 24:00:00.000, the end of day that the time setters also
    // accept.
    if (h < 0 || h > 24 || m < 0 || m > 59 || s < 0 || s > 59 || ms < 0 || ms > 999) return std::nullopt;
    if (h == 24 && (m != 0 || s != 0 || ms != 0)) return std::nullopt;
    // Example: 1:02:03.004 gives ((1*60+2)*60+3)*1000+4 = 3723004.
    return static_cast<int32_t>(((h * 60 + m) * 60 + s) * 1000 + ms);
}

// The message shows the parts unpadded, e.g. 25:0:0.0.
[[noreturn]] void RaiseBadTime(int64_t h, int64_t m, int64_t s, int64_t ms) {
    throw ETdbEngine(kTdbErrInvalidTime, IntegerText(h) + u":" + IntegerText(m) + u":" +
                                             IntegerText(s) + u"." + IntegerText(ms));
}

int32_t MakePackedDate(int64_t y, int64_t m, int64_t d) {
    // Month and day are range-checked before they are narrowed to int32_t.
    if (m < 1 || m > 12 || d < 1 || d > 31 || !IsValidDate(y, static_cast<int32_t>(m), static_cast<int32_t>(d)))
        throw ETdbEngine(kTdbErrInvalidDate, IntegerText(y) + u"-" + IntegerText(m) + u"-" + IntegerText(d));
    return PackDate(static_cast<int32_t>(y), static_cast<int32_t>(m), static_cast<int32_t>(d));
}

}  // namespace

// Day number modulo 7, plus one: day 6 gives 7 and day 7 gives 1 again.
int WeekDayOfDate(int32_t packedDate) {
    // Day 0, 1.1.0001, was a Monday.
    return static_cast<int>(DayNumber(packedDate) % 7) + 1;
}

// An ISO week belongs to the year of its Thursday. The code moves to the Thursday of this
// Monday-based week, then counts whole weeks from 1 January of that Thursday's year. A Thursday on
// 1 January gives week 1, and one on 8 January gives week 2, so late-December days can fall in
// week 1 of the next year.
int IsoWeekOfDate(int32_t packedDate) {
    const int64_t day = DayNumber(packedDate);
    const int64_t thursday = day + 4 - WeekDayOfDate(packedDate);
    const TTdbCivilDate civil = CivilOfDayNumber(thursday);
    const int64_t firstOfYear = DayNumber(PackDate(static_cast<int32_t>(civil.Year), 1, 1));
    return static_cast<int>((thursday - firstOfYear) / 7 + 1);
}

std::u16string WeekDayName(int weekDay) {
    static constexpr std::array<std::u16string_view, 7> kNames = {
        u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday", u"Sunday"};
    // Out-of-range weekdays are clamped, so 0 reads as Monday and 9 as Sunday.
    return std::u16string(kNames[static_cast<size_t>(std::clamp(weekDay, 1, 7) - 1)]);
}

// Hours are neither padded nor wrapped: 3723004 ms gives "1:02:03.004" at precision 4 and "1:02"
// at precision 2.
std::u16string PlainTimeText(int32_t milliseconds, int precision) {
    const int32_t hours = milliseconds / 3600000;
    std::u16string text = IntegerText(hours) + u":" + TwoDigits(milliseconds / 60000 % 60);
    if (precision >= 3) text += u":" + TwoDigits(milliseconds / 1000 % 60);
    if (precision >= 4) {
        const int32_t ms = milliseconds % 1000;
        text += u"." + std::u16string(ms < 100 ? (ms < 10 ? u"00" : u"0") : u"") + IntegerText(ms);
    }
    return text;
}

std::u16string IsoDateText(int32_t packedDate) {
    if (packedDate == 0) return u"";
    const TTdbCivilDate date = UnpackDate(packedDate);
    std::u16string year = IntegerText(date.Year);
    while (year.size() < 4) year.insert(0, 1, u'0');
    return year + u"-" + TwoDigits(date.Month) + u"-" + TwoDigits(date.Day);
}

const TTdbDataFunc* FindDataFunc(std::u16string_view name) {
    // Linear search in table order; the first match wins.
    for (const TTdbDataFunc& func : kDataFuncs)
        if (SameSqlName(func.FName, name)) return &func;
    return nullptr;
}

const TTdbDataType* DataFuncResultType(const TTdbDataFunc& func) {
    // Both string results are 255 characters, ANSI for kTypeString and wide for kTypeWideString;
    // every result is nullable at kLevel.
    switch (func.FResultColumnType) {
    case kTypeWideString:
        return TTdbDataType::GetStringType(kTypeWideString, true, kLevel, u"", 255);
    case kTypeString: return TTdbDataType::GetStringType(kTypeString, true, kLevel, u"", 255);
    case kTypeFloat: return TTdbDataType::GetFloatType(true, kLevel);
    default: return TTdbDataType::GetDataType(func.FResultColumnType, true, kLevel);
    }
}

bool DataFuncAcceptsArgument(const TTdbDataFunc& func, size_t i, const TTdbDataType* type) {
    const int16_t parameter = func.FParameterColumnTypes[i];
    const int16_t code = type->ColumnType();
    // A null argument fits any parameter.
    if (code == kTypeNull) return true;
    if (parameter == kTypeWideString) return IsStringTypeCode(code) || code == kTypeChar;
    if (parameter == kTypeDate || parameter == kTypeTimeStamp)
        return code == kTypeDate || code == kTypeTimeStamp;
    if (parameter == kTypeTime) return code == kTypeTime || code == kTypeTimeStamp;
    // Any integer code fits an integer or float parameter, so Sin accepts an integer; a float fits
    // only a float parameter.
    return IsIntegerTypeCode(code) || (parameter == kTypeFloat && code == kTypeFloat);
}

void CalculateDataFunc(const TTdbDataFunc& func, std::span<const TTdbDataValue* const> args,
                       std::span<const TTdbDataType* const> types, TTdbDataValue& result) {
    const TTdbDataType* resultType = DataFuncResultType(func);
    // Indexes past the given arguments read as absent, 0 by default, which supplies the optional
    // parameters. The text lambda has no such fallback and needs its argument present.
    auto number = [&](size_t i, int64_t absent = 0) {
        return i < args.size() ? types[i]->GetInteger(*args[i]) : absent;
    };
    auto text = [&](size_t i) { return types[i]->GetWideString(*args[i]); };
    switch (func.FId) {
    case dfSin: return resultType->SetDouble(result, std::sin(types[0]->GetDouble(*args[0])));
    case dfCos: return resultType->SetDouble(result, std::cos(types[0]->GetDouble(*args[0])));
    case dfArcTan: return resultType->SetDouble(result, std::atan(types[0]->GetDouble(*args[0])));
    case dfAscii: {
        const std::u16string s = text(0);
        if (s.empty()) return resultType->SetNull(result);
        return resultType->SetInteger(result, s[0]);
    }
    case dfPos: {
        // Pos(sub, s) is 1-based: Pos("b", "abc") gives 2, no match gives 0, and an empty sub
        // gives 1 because find matches it at 0.
        const size_t at = text(1).find(text(0));
        return resultType->SetInteger(result, at == std::u16string::npos ? 0 : static_cast<int64_t>(at) + 1);
    }
    case dfScan: {
        const std::u16string part = text(0);
        const std::u16string whole = text(1);
        int64_t count = 0;
        // Searching again from one past each hit counts overlapping matches: "aa" in "aaaa" gives
        // 3. An empty part counts 0.
        if (!part.empty())
            for (size_t at = whole.find(part); at != std::u16string::npos; at = whole.find(part, at + 1))
                ++count;
        return resultType->SetInteger(result, count);
    }
    case dfLeftStr:
    case dfRightStr: {
        const std::u16string s = text(0);
        // The count is clamped to the string length. LeftStr("abcdef", 3) is "abc" and RightStr
        // gives "def"; a negative count gives "" and 99 gives the whole string.
        const auto n = static_cast<size_t>(std::clamp<int64_t>(number(1), 0, static_cast<int64_t>(s.size())));
        return resultType->SetWideString(result, func.FId == dfLeftStr ? s.substr(0, n) : s.substr(s.size() - n));
    }
    case dfFillStr: {
        std::u16string s = text(0);
        const std::u16string fill = text(1);
        // The target length is capped at the longest wide string. A string already that long, or
        // an empty fill, is returned unchanged and never cut.
        const int64_t length = std::min<int64_t>(number(2), TTdbStringType::kMaxWideLength);
        // Fill characters cycle from the start: "ab" filled with "xy" to length 5 gives "abxyx".
        for (size_t i = 0; !fill.empty() && static_cast<int64_t>(s.size()) < length; ++i)
            s += fill[i % fill.size()];
        return resultType->SetWideString(result, s);
    }
    case dfHexStr: {
        // Negative numbers are read as their 64-bit two's complement, so -1 gives 16 F digits.
        const auto value = static_cast<uint64_t>(number(0));
        // The digit count only pads and never truncates: 255 with 4 gives "00FF", with 1 still
        // "FF"; zero gives "0".
        const int digits = static_cast<int>(std::clamp<int64_t>(number(1), 0, 16));
        std::u16string hex;
        for (uint64_t v = value; v != 0; v >>= 4) hex.insert(0, 1, u"0123456789ABCDEF"[v & 15]);
        if (hex.empty()) hex = u"0";
        while (static_cast<int>(hex.size()) < digits) hex.insert(0, 1, u'0');
        return resultType->SetWideString(result, hex);
    }
    case dfYear:
    case dfMonth:
    case dfDay:
    case dfWeek:
    case dfWeekDayNo:
    case dfDayOfWeek: {
        const int32_t date = DateOf(*args[0], types[0]);
        // A zero date, as from a time argument, gives a null result.
        if (date == 0) return resultType->SetNull(result);
        const TTdbCivilDate civil = UnpackDate(date);
        switch (func.FId) {
        case dfYear: return resultType->SetInteger(result, civil.Year);
        case dfMonth: return resultType->SetInteger(result, civil.Month);
        case dfDay: return resultType->SetInteger(result, civil.Day);
        case dfWeek: return resultType->SetInteger(result, IsoWeekOfDate(date));
        case dfWeekDayNo: return resultType->SetInteger(result, WeekDayOfDate(date));
        default: return resultType->SetWideString(result, WeekDayName(WeekDayOfDate(date)));
        }
    }
    // A date argument has no time and gives 0 for every part.
    case dfHour: return resultType->SetInteger(result, MillisecondsOf(*args[0], types[0]) / 3600000);
    case dfMinute: return resultType->SetInteger(result, MillisecondsOf(*args[0], types[0]) / 60000 % 60);
    case dfSecond: return resultType->SetInteger(result, MillisecondsOf(*args[0], types[0]) / 1000 % 60);
    case dfMillisecond: return resultType->SetInteger(result, MillisecondsOf(*args[0], types[0]) % 1000);
    case dfCombineDateTime:
        return resultType->SetTimeStamp(
            result, TTdbTimeStamp{DateOf(*args[0], types[0]), MillisecondsOf(*args[1], types[1])});
    case dfMakeTime: {
        const int64_t h = number(0), m = number(1), s = number(2), ms = number(3);
        const auto time = MakeMilliseconds(h, m, s, ms);
        if (!time) RaiseBadTime(h, m, s, ms);
        return resultType->SetTime(result, int64_t{*time} * kTdbTimeUnitsPerMs);
    }
    case dfMakeDate: return resultType->SetDate(result, MakePackedDate(number(0), number(1), number(2)));
    case dfMakeDateTime: {
        const int32_t date = MakePackedDate(number(0), number(1), number(2));
        const int64_t h = number(3), m = number(4), s = number(5), ms = number(6);
        const auto time = MakeMilliseconds(h, m, s, ms);
        if (!time) RaiseBadTime(h, m, s, ms);
        // The date is validated first, so a bad date raises before the time parts are checked.
        return resultType->SetTimeStamp(result, TTdbTimeStamp{date, *time});
    }
    case dfTimeStr:
        return resultType->SetWideString(
            result, PlainTimeText(MillisecondsOf(*args[0], types[0]), TimePrecision(number(1))));
    case dfDateStr: return resultType->SetWideString(result, IsoDateText(DateOf(*args[0], types[0])));
    case dfDateTimeStr: {
        const int32_t date = DateOf(*args[0], types[0]);
        // A zero date gives an empty string rather than a lone time.
        if (date == 0) return resultType->SetWideString(result, u"");
        return resultType->SetWideString(
            result, IsoDateText(date) + u" " +
                        PlainTimeText(MillisecondsOf(*args[0], types[0]), TimePrecision(number(1))));
    }
    case dfNewGuid: {
        // One generator per thread, seeded once from random_device, so threads share no generator
        // state.
        thread_local std::mt19937_64 generator{std::random_device{}()};
        TTdbGuid guid;
        const uint64_t high = generator();
        const uint64_t low = generator();
        guid.D1 = static_cast<uint32_t>(high >> 32);
        guid.D2 = static_cast<uint16_t>(high >> 16);
        // The top nibble of D3 set to 4 and the bits 10 at the top of D4[0] mark a version 4,
        // random GUID. D1 and D2 take the upper 48 bits of high, and D3 takes its low 12.
        guid.D3 = static_cast<uint16_t>((high & 0x0FFF) | 0x4000);
        for (int i = 0; i < 8; ++i) guid.D4[i] = static_cast<uint8_t>(low >> (8 * i));
        guid.D4[0] = static_cast<uint8_t>((guid.D4[0] & 0x3F) | 0x80);
        return resultType->SetGuid(result, guid);
    }
    }
}
