// Packed dates, day numbers, and the text forms of dates, times and time
// stamps.
//
// A packed date is year shl 9 or month shl 5 or day, year 1 to 9999; 0 is the
// zero (null) date. Dates read as day.month.year when the text contains ".",
// else month/day/year when it contains "/", else year-month-day; a year of at
// most two digits is 2000+y below 30 and 1900+y otherwise. Times read as
// h[:m[:s[.n]]] where n counts milliseconds as written (".5" is 5 ms), or in
// the 12-hour form with " AM" or " PM" at the end. All functions are pure.
#pragma once

#include "engine/expr/TdbData.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct TTdbCivilDate {
    int64_t Year = 0;
    int32_t Month = 0;
    int32_t Day = 0;
};

constexpr int32_t PackDate(int32_t year, int32_t month, int32_t day) {
    return (year << 9) | (month << 5) | day;
}
TTdbCivilDate UnpackDate(int32_t packed);
bool IsValidDate(int64_t year, int32_t month, int32_t day);
bool IsValidPackedDate(int32_t packed);

// Days since 1.1.0001 (day 0) in the Gregorian calendar, and back. The civil
// date of a day number outside years 1..9999 is still computed (for messages);
// DateOfDayNumber gives nothing for it.
int64_t DayNumber(int32_t packed);
TTdbCivilDate CivilOfDayNumber(int64_t dayNumber);
std::optional<int32_t> DateOfDayNumber(int64_t dayNumber);

std::optional<int32_t> ParseDateText(std::u16string_view text);
// Milliseconds since midnight, 0 to 24:00:00.000.
std::optional<int32_t> ParseTimeText(std::u16string_view text);
// Date and time divided by "_" or a blank; a date alone is at midnight, a
// time alone is on 1.1.0001.
std::optional<TTdbTimeStamp> ParseTimeStampText(std::u16string_view text);

// "dd.mm.yyyy"; the empty text for the zero date.
std::u16string DateText(int32_t packed);
std::u16string CivilDateText(const TTdbCivilDate& date);
// "hh", "hh:nn", "hh:nn:ss" or "hh:nn:ss.zzz" for precision 1, 2, 3, 4 and more.
std::u16string TimeText(int32_t milliseconds, int precision);
// The date, "_", and the time with milliseconds.
std::u16string TimeStampText(const TTdbTimeStamp& timeStamp);
