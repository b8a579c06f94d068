/*
 * Converts dates and times between packed ints, day numbers, civil year/month/day triples and
 * UTF-16 text. Parsers read digit runs with ReadNumber, check the fields with IsValidDate and pack
 * them with PackDate. Day arithmetic goes through DaysFromCivil and CivilOfDayNumber, both shifted
 * by kDayNumberOrigin so that 1.1.0001 is day 0. Formatters print ASCII with snprintf and widen it
 * byte by byte.
 */
#include "engine/expr/TdbDateTime.h"

#include <cstdio>

namespace {

constexpr int32_t kMaxYear = 9999;
constexpr int32_t kMsPerHour = 3600000;
constexpr int32_t kMsPerMinute = 60000;

bool IsLeapYear(int64_t year) {
    // Centuries are leap years only when divisible by 400: 1900 is not a leap year, 2000 is.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int32_t DaysInMonth(int64_t year, int32_t month) {
    static constexpr int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must already be 1..12 because it indexes kDays directly; IsValidDate checks that
    // before calling here.
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 1.1.1970 of a proleptic Gregorian date.
constexpr int64_t DaysFromCivil(int64_t year, int32_t month, int32_t day) {
    // Counts Jan and Feb as months 10 and 11 of the previous year, so the leap day falls at the
    // end of the shifted year.
    year -= month <= 2;
    // Floor division into 400-year eras of 146097 days; subtracting 399 rounds negative years down
    // instead of toward zero.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    // Day offset from 1 March: March gives (0+2)/5 = 0, and January gives (153*10+2)/5 = 306.
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// DayNumber subtracts this, so DayNumber(PackDate(1, 1, 1)) is 0.
constexpr int64_t kDayNumberOrigin = DaysFromCivil(1, 1, 1);

// Reads a run of decimal digits; the count of digits read goes to digits.
// Values beyond any valid field stop growing, so long runs cannot overflow.
std::optional<int64_t> ReadNumber(std::u16string_view text, size_t& pos, int& digits) {
    int64_t value = 0;
    digits = 0;
    while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9') {
        // Digits are still counted after the cap, so "0005" reads 5 with 4 digits; ParseDateText
        // then keeps year 5 instead of turning it into 2005.
        if (value < 1000000) value = value * 10 + (text[pos] - u'0');
        ++pos;
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    return value;
}

bool EndsWithNoCase(std::u16string_view text, std::u16string_view suffix) {
    if (text.size() < suffix.size()) return false;
    const std::u16string_view end = text.substr(text.size() - suffix.size());
    for (size_t i = 0; i < suffix.size(); ++i) {
        char16_t c = end[i];
        // Only the text is uppercased, so the suffix must be passed in uppercase.
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        if (c != suffix[i]) return false;
    }
    return true;
}

std::u16string Widen(const char* text) {
    std::u16string result;
    // Each byte becomes one char16_t; the snprintf output here is ASCII.
    for (; *text; ++text) result += static_cast<char16_t>(static_cast<unsigned char>(*text));
    return result;
}

} // namespace

TTdbCivilDate UnpackDate(int32_t packed) {
    // Example: 1036399 gives year 1036399 >> 9 = 2024, month (1036399 >> 5) & 15 = 3 and day
    // 1036399 & 31 = 15.
    return {packed >> 9, (packed >> 5) & 15, packed & 31};
}

bool IsValidDate(int64_t year, int32_t month, int32_t day) {
    // The range checks come first, so DaysInMonth never sees a month outside 1..12.
    return year >= 1 && year <= kMaxYear && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(year, month);
}

bool IsValidPackedDate(int32_t packed) {
    const TTdbCivilDate date = UnpackDate(packed);
    return packed == PackDate(static_cast<int32_t>(date.Year), date.Month, date.Day) &&
           IsValidDate(date.Year, date.Month, date.Day);
}

int64_t DayNumber(int32_t packed) {
    const TTdbCivilDate date = UnpackDate(packed);
    return DaysFromCivil(date.Year, date.Month, date.Day) - kDayNumberOrigin;
}

TTdbCivilDate CivilOfDayNumber(int64_t dayNumber) {
    // Moves the day number back to days since 1970, then to the March-based epoch that
    // DaysFromCivil subtracts 719468 from.
    const int64_t z = dayNumber + kDayNumberOrigin + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t dayOfEra = z - era * 146097;
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const int32_t day = static_cast<int32_t>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    const int32_t month = static_cast<int32_t>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    // The year is counted from March, so January and February belong to the next civil year.
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

std::optional<int32_t> DateOfDayNumber(int64_t dayNumber) {
    const TTdbCivilDate date = CivilOfDayNumber(dayNumber);
    // Dates outside years 1..9999 are still computed by CivilOfDayNumber but are not packed.
    if (!IsValidDate(date.Year, date.Month, date.Day)) return std::nullopt;
    return PackDate(static_cast<int32_t>(date.Year), date.Month, date.Day);
}

std::optional<int32_t> ParseDateText(std::u16string_view text) {
    char16_t separator = u'-';
    // A '.' anywhere wins over '/', and with neither the separator is '-'.
    if (text.find(u'.') != std::u16string_view::npos) separator = u'.';
    else if (text.find(u'/') != std::u16string_view::npos) separator = u'/';

    int64_t numbers[3];
    int digits[3];
    size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            // Every field must be followed by the same separator; mixed forms such as "1.2/2020"
            // fail.
            if (pos >= text.size() || text[pos] != separator) return std::nullopt;
            ++pos;
        }
        const std::optional<int64_t> number = ReadNumber(text, pos, digits[i]);
        if (!number) return std::nullopt;
        numbers[i] = *number;
    }
    // Trailing characters, including a fourth field, reject the text.
    if (pos != text.size()) return std::nullopt;

    // '.' gives day.month.year, '/' gives month/day/year and '-' gives year-month-day.
    int yearIndex = 2, monthIndex = 1, dayIndex = 0;
    if (separator == u'/') monthIndex = 0, dayIndex = 1;
    else if (separator == u'-') yearIndex = 0, monthIndex = 1, dayIndex = 2;

    int64_t year = numbers[yearIndex];
    // Checked before the century is added, while the value can still be up to the ReadNumber cap.
    if (year > kMaxYear) return std::nullopt;
    // "29" becomes 2029 and "30" becomes 1930; a year written with three or more digits is kept as
    // is.
    if (digits[yearIndex] <= 2) year += year < 30 ? 2000 : 1900;
    const int64_t month = numbers[monthIndex];
    const int64_t day = numbers[dayIndex];
    // Rejects large values before they are cast to int32_t for IsValidDate.
    if (month > 12 || day > 31) return std::nullopt;
    if (!IsValidDate(year, static_cast<int32_t>(month), static_cast<int32_t>(day)))
        return std::nullopt;
    return PackDate(static_cast<int32_t>(year), static_cast<int32_t>(month),
                    static_cast<int32_t>(day));
}

std::optional<int32_t> ParseTimeText(std::u16string_view text) {
    const bool am = EndsWithNoCase(text, u" AM");
    const bool pm = EndsWithNoCase(text, u" PM");
    // Drops the " AM" or " PM" suffix so that the digits end the text.
    if (am || pm) text.remove_suffix(3);

    int64_t parts[4] = {0, 0, 0, 0}; // hours, minutes, seconds, milliseconds
    size_t pos = 0;
    int digits = 0;
    static constexpr char16_t kSeparators[] = {u':', u':', u'.'};
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            // The text may end after the hours, minutes or seconds; missing parts stay 0.
            if (pos == text.size()) break;
            if (text[pos] != kSeparators[i - 1]) return std::nullopt;
            ++pos;
        }
        const std::optional<int64_t> number = ReadNumber(text, pos, digits);
        if (!number) return std::nullopt;
        parts[i] = *number;
    }
    if (pos != text.size()) return std::nullopt;

    int64_t hours = parts[0];
    const int64_t minutes = parts[1], seconds = parts[2], milliseconds = parts[3];
    if (minutes > 59 || seconds > 59 || milliseconds > 999) return std::nullopt;
    if (am || pm) {
        if (hours < 1 || hours > 12) return std::nullopt;
        // 12 AM becomes hour 0 and 12 PM becomes hour 12; 1 PM becomes 13.
        if (hours == 12) hours = 0;
        if (pm) hours += 12;
    } else if (hours > 23) {
        // Outside the 12-hour form, hour 24 is accepted only as exactly 24:00:00.000.
        const bool endOfDay = hours == 24 && minutes == 0 && seconds == 0 && milliseconds == 0;
        if (!endOfDay) return std::nullopt;
    }
    // Example: "2:30 PM" gives hours 14 and minutes 30, so (14*60+30)*60*1000 = 52200000.
    return static_cast<int32_t>(((hours * 60 + minutes) * 60 + seconds) * 1000 + milliseconds);
}

std::optional<TTdbTimeStamp> ParseTimeStampText(std::u16string_view text) {
    const size_t separator = text.find_first_of(u"_ ");
    // A colon before the first blank or '_' means there is no date. In "2:30 PM" the blank before
    // PM is found first, its prefix "2:30" holds a colon, and the whole text is read as a time.
    const bool timeAlone = text.substr(0, separator).find(u':') != std::u16string_view::npos;
    if (timeAlone) {
        const std::optional<int32_t> time = ParseTimeText(text);
        if (!time) return std::nullopt;
        return TTdbTimeStamp{PackDate(1, 1, 1), *time};
    }
    const std::optional<int32_t> date = ParseDateText(text.substr(0, separator));
    if (!date) return std::nullopt;
    // With no separator, substr took the whole text as the date, and the time is midnight.
    if (separator == std::u16string_view::npos) return TTdbTimeStamp{*date, 0};
    const std::optional<int32_t> time = ParseTimeText(text.substr(separator + 1));
    if (!time) return std::nullopt;
    return TTdbTimeStamp{*date, *time};
}

std::u16string DateText(int32_t packed) {
    // The zero (null) date prints as empty text.
    if (packed == 0) return {};
    return CivilDateText(UnpackDate(packed));
}

std::u16string CivilDateText(const TTdbCivilDate& date) {
    // Room for years of any size that CivilOfDayNumber can give, not just four digits.
    char text[48];
    std::snprintf(text, sizeof text, "%02d.%02d.%04lld", date.Day, date.Month,
                  static_cast<long long>(date.Year));
    return Widen(text);
}

std::u16string TimeText(int32_t milliseconds, int precision) {
    const int hours = milliseconds / kMsPerHour;
    // Hours are not wrapped at 24, so 86400000 prints as "24:00:00.000".
    const int minutes = milliseconds / kMsPerMinute % 60;
    const int seconds = milliseconds / 1000 % 60;
    const int fraction = milliseconds % 1000;
    char text[32];
    // Precision 0 or less prints hours only; 4 and above add milliseconds.
    if (precision <= 1) std::snprintf(text, sizeof text, "%02d", hours);
    else if (precision == 2) std::snprintf(text, sizeof text, "%02d:%02d", hours, minutes);
    else if (precision == 3)
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", hours, minutes, seconds);
    else
        std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", hours, minutes, seconds, fraction);
    return Widen(text);
}

std::u16string TimeStampText(const TTdbTimeStamp& timeStamp) {
    // A zero date gives text that begins with "_".
    return DateText(timeStamp.Date) + u"_" + TimeText(timeStamp.Time, 4);
}
