// The data functions that expressions may call by name (Sin, Pos, Year,
// MakeDate, ...): one process-wide, constant list of descriptors, and the
// computation of each.
#pragma once

#include "engine/expr/TdbData.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

enum TTdbDataFuncId : uint8_t {
    dfSin, dfCos, dfArcTan, dfAscii, dfPos, dfScan, dfLeftStr, dfRightStr, dfFillStr, dfHexStr,
    dfYear, dfMonth, dfWeek, dfDay, dfWeekDayNo, dfDayOfWeek, dfHour, dfMinute, dfSecond,
    dfMillisecond, dfCombineDateTime, dfMakeTime, dfMakeDate, dfMakeDateTime, dfTimeStr,
    dfDateStr, dfDateTimeStr, dfNewGuid,
};

struct TTdbDataFunc {
    TTdbDataFuncId FId;
    std::u16string_view FClassName;  // "Math", "String" or "DateTime"
    std::u16string_view FName;
    // One column type code per parameter; the count is the maximum.
    std::span<const int16_t> FParameterColumnTypes;
    int FMinParameters;
    int16_t FResultColumnType;
};

// The descriptor of a name, matched without regard to case; none when unknown.
const TTdbDataFunc* FindDataFunc(std::u16string_view name);

// The result type of a call.
const TTdbDataType* DataFuncResultType(const TTdbDataFunc& func);
// Whether an argument of that type suits parameter i: a number for a number,
// a string for a string, a date, time or timestamp for those.
bool DataFuncAcceptsArgument(const TTdbDataFunc& func, size_t i, const TTdbDataType* type);
// result = func(args), each argument read by its own type; arguments not
// given count as 0.
void CalculateDataFunc(const TTdbDataFunc& func, std::span<const TTdbDataValue* const> args,
                       std::span<const TTdbDataType* const> types, TTdbDataValue& result);

// Shared by the standard functions: the ISO 8601 week of a packed date, its
// weekday (1 Monday .. 7 Sunday) and the long name of a weekday.
int IsoWeekOfDate(int32_t packedDate);
int WeekDayOfDate(int32_t packedDate);
std::u16string WeekDayName(int weekDay);
// "h:nn", "h:nn:ss" or "h:nn:ss.zzz" for precision 2, 3, 4.
std::u16string PlainTimeText(int32_t milliseconds, int precision);
// "yyyy-mm-dd", empty for the zero date.
std::u16string IsoDateText(int32_t packedDate);
