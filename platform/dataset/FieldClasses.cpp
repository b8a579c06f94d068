/*
 * Implements the concrete field classes. Each converts between its native buffer layout and
 * strings, numbers, Booleans and date-times, reading and writing through GetData/SetData or, for
 * memo and blob fields, a blob stream. Helpers in the anonymous namespace parse and format text
 * the same way across the classes, so a value written as text reads back alike. A proleptic
 * Gregorian day numbering links dates to the stored day counts. CreateDefaultField picks the class
 * for a field definition's type.
 */
#include "platform/dataset/FieldClasses.h"

#include "platform/dataset/DataSet.h"
#include "platform/dataset/DatabaseError.h"
#include "platform/dataset/Stream.h"
#include "platform/locale/CodePages.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace dataset_messages;
using platform::locale::AnsiToUtf16;
using platform::locale::Utf16ToAnsi;

namespace {

constexpr double kMsPerDay = 86400000.0;

// Copies each byte to one UTF-16 unit, which keeps ASCII text unchanged.
std::u16string FromAscii(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// The text without surrounding blanks, as ASCII; false when it holds other characters.
bool TrimmedAscii(const std::u16string& text, std::string& ascii) {
    // Only spaces are trimmed. Any character above 0x7F makes the whole text fail, so the parsers
    // see plain ASCII only.
    size_t begin = 0, end = text.size();
    while (begin < end && text[begin] == u' ') ++begin;
    while (end > begin && text[end - 1] == u' ') --end;
    ascii.clear();
    for (size_t i = begin; i < end; ++i) {
        if (text[i] > 0x7F)
            return false;
        ascii += static_cast<char>(text[i]);
    }
    return true;
}

bool ParseInteger(const std::u16string& text, int64_t& value) {
    std::string ascii;
    if (!TrimmedAscii(text, ascii) || ascii.empty())
        return false;
    // from_chars does not accept a leading '+', so it is skipped. The whole text must be consumed:
    // "12a" fails, and an out-of-range number fails through the error code.
    const char* first = ascii.data() + (ascii[0] == '+' ? 1 : 0);
    const auto [end, error] = std::from_chars(first, ascii.data() + ascii.size(), value);
    return error == std::errc() && end == ascii.data() + ascii.size();
}

bool ParseFloat(const std::u16string& text, double& value) {
    std::string ascii;
    if (!TrimmedAscii(text, ascii) || ascii.empty())
        return false;
    // A comma is read as a decimal point, so "1,5" parses as 1.5. "1,000.5" becomes "1.000.5" and
    // fails because the text is not fully consumed.
    for (char& c : ascii)
        if (c == ',') c = '.';
    const char* first = ascii.data() + (ascii[0] == '+' ? 1 : 0);
    const auto [end, error] = std::from_chars(first, ascii.data() + ascii.size(), value);
    // Infinite and NaN results are refused, so such text never reaches a float field.
    return error == std::errc() && end == ascii.data() + ascii.size() && std::isfinite(value);
}

std::u16string FloatText(double value) {
    char text[32];
    // to_chars writes the shortest text that reads back as the same double, which fits in 32
    // characters.
    const auto result = std::to_chars(text, text + sizeof text, value);
    return FromAscii(std::string(text, result.ptr));
}

bool ParseBoolean(const std::u16string& text, bool& value) {
    std::string ascii;
    if (!TrimmedAscii(text, ascii))
        return false;
    for (char& c : ascii)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Case-insensitive after trimming. "True"/"False", as written by the string and Boolean
    // fields, read back. Empty text fails.
    if (ascii == "true" || ascii == "1") { value = true; return true; }
    if (ascii == "false" || ascii == "0") { value = false; return true; }
    return false;
}

// Days since 1 March of year 0 shifted to the civil calendar (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int m, int d) {
    // January and February count as months of the previous year, so the leap day comes last in the
    // counting year.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The civil day just before the first day of year 1, so DateToDayNumber gives that day 1 and the
// following day 2.
const int64_t kCivilDayOfDayNumberZero = DaysFromCivil(1, 1, 1) - 1;

std::string TwoDigits(int value) {
    // Only the last two digits are written: 7 gives "07" and 123 gives "23".
    return std::string{static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

bool ValidDate(int y, int m, int d) {
    // Years 1 to 9999 with the Gregorian leap rule: a century year is a leap year only when
    // divisible by 400.
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1)
        return false;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

// Reads "yyyy.mm.dd[.]" and/or "hh:mm[:ss]"; the parts present are reported.
bool ParseDateTime(const std::u16string& text, bool& hasDate, int32_t& dayNumber, bool& hasTime, int32_t& ms) {
    std::string ascii;
    if (!TrimmedAscii(text, ascii))
        return false;
    std::vector<int> numbers;
    std::vector<char> separators;
    // Splits the text into runs of digits and single other characters. A run stops after 5 digits,
    // so "123456" yields 12345 and 6.
    for (size_t i = 0; i < ascii.size();) {
        if (std::isdigit(static_cast<unsigned char>(ascii[i]))) {
            int value = 0;
            size_t digits = 0;
            for (; i < ascii.size() && std::isdigit(static_cast<unsigned char>(ascii[i])) && digits < 5; ++i, ++digits)
                value = value * 10 + (ascii[i] - '0');
            numbers.push_back(value);
        } else {
            separators.push_back(ascii[i]);
            ++i;
        }
    }
    // A '.' or '-' anywhere means a date is present, and a ':' means a time, whatever their
    // positions.
    hasDate = ascii.find('.') != std::string::npos || ascii.find('-') != std::string::npos;
    hasTime = ascii.find(':') != std::string::npos;
    size_t at = 0;
    dayNumber = 0;
    ms = 0;
    if (hasDate) {
        // The date needs its first three numbers to form a valid year, month and day.
        if (numbers.size() < 3 || !ValidDate(numbers[0], numbers[1], numbers[2]))
            return false;
        dayNumber = DateToDayNumber(numbers[0], numbers[1], numbers[2]);
        at = 3;
    }
    if (hasTime) {
        // The time takes the numbers after the date: 2 or 3 of them, with seconds defaulting to 0.
        // Example: "12:05" gives 12 and 5, so ms = (12*60 + 5)*60*1000 = 43,500,000.
        const size_t parts = numbers.size() - at;
        if (parts < 2 || parts > 3)
            return false;
        const int h = numbers[at], m = numbers[at + 1], s = parts == 3 ? numbers[at + 2] : 0;
        if (h > 23 || m > 59 || s > 59)
            return false;
        ms = ((h * 60 + m) * 60 + s) * 1000;
    } else if (numbers.size() != at) {
        return false;
    }
    return hasDate || hasTime;
}

std::u16string DateText(int32_t dayNumber) {
    int y, m, d;
    DayNumberToDate(dayNumber, y, m, d);
    std::string year = std::to_string(y);
    // The year is padded to four digits, so year 5 is written "0005". The trailing '.' matches
    // what ParseDateTime accepts.
    year.insert(0, 4 - std::min<size_t>(4, year.size()), '0');
    return FromAscii(year + "." + TwoDigits(m) + "." + TwoDigits(d) + ".");
}

std::u16string TimeText(int32_t ms) {
    // Milliseconds are dropped: 43,500,000 gives 43,500 seconds, which is written "12:05:00".
    const int seconds = ms / 1000;
    return FromAscii(TwoDigits(seconds / 3600) + ":" + TwoDigits(seconds / 60 % 60) + ":" + TwoDigits(seconds % 60));
}

}  // namespace

int32_t DateToDayNumber(int year, int month, int day) {
    // Subtracting the same base day that DayNumberToDate adds back makes the two functions inverse
    // for valid dates.
    return static_cast<int32_t>(DaysFromCivil(year, month, day) - kCivilDayOfDayNumberZero);
}

void DayNumberToDate(int32_t dayNumber, int& year, int& month, int& day) {
    const int64_t z = dayNumber + kCivilDayOfDayNumberZero + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// String fields.

std::u16string TStringField::AsString() const {
    // The buffer is DataSize bytes and starts zeroed. strnlen stops at the buffer's end even if no
    // terminator was stored.
    std::vector<char> buffer(static_cast<size_t>(DataSize()), 0);
    if (!GetData(buffer.data()))
        return {};
    return AnsiToUtf16(std::string(buffer.data(), strnlen(buffer.data(), buffer.size())));
}

void TStringField::SetAsString(const std::u16string& text) {
    std::string ansi = Utf16ToAnsi(text);
    // The ANSI text is cut to Size bytes and then padded with zeros to DataSize. Example: Size 5
    // and "abcdefg" store "abcde" followed by one zero byte.
    if (ansi.size() > static_cast<size_t>(Size()))
        ansi.resize(static_cast<size_t>(Size()));
    ansi.resize(static_cast<size_t>(DataSize()), '\0');
    SetData(ansi.data());
}

int32_t TStringField::AsInteger() const {
    int64_t value = 0;
    // A null or empty string parses as nothing and is refused, as is a value outside int32.
    if (!ParseInteger(AsString(), value) || value < INT32_MIN || value > INT32_MAX)
        DatabaseErrorFmt(kInvalidInteger, AsString());
    return static_cast<int32_t>(value);
}

void TStringField::SetAsInteger(int32_t value) { SetAsString(FromAscii(std::to_string(value))); }

double TStringField::AsFloat() const {
    double value = 0;
    if (!ParseFloat(AsString(), value))
        DatabaseErrorFmt(kInvalidFloat, AsString());
    return value;
}

void TStringField::SetAsFloat(double value) { SetAsString(FloatText(value)); }

bool TStringField::AsBoolean() const {
    bool value = false;
    if (!ParseBoolean(AsString(), value))
        DatabaseErrorFmt(kInvalidBoolean, AsString());
    return value;
}

void TStringField::SetAsBoolean(bool value) { SetAsString(value ? u"True" : u"False"); }

std::u16string TWideStringField::AsString() const {
    // Size + 1 zeroed units. The text is cut at its first zero, so a shorter stored value has no
    // trailing padding.
    std::vector<char16_t> buffer(static_cast<size_t>(Size() + 1), 0);
    if (!GetData(buffer.data()))
        return {};
    std::u16string text(buffer.data(), static_cast<size_t>(Size()));
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return text;
}

void TWideStringField::SetAsString(const std::u16string& text) {
    // Cut to Size units and padded with zeros to Size + 1, the field's full buffer.
    std::u16string value = text.substr(0, static_cast<size_t>(Size()));
    value.resize(static_cast<size_t>(Size() + 1), u'\0');
    SetData(value.data());
}

// Whole numbers.

TIntegerFieldBase::TIntegerFieldBase(TFieldType dataType, int bytes, bool isUnsigned)
    : TField(dataType, 0), FBytes(bytes), FUnsigned(isUnsigned) {}

int64_t TIntegerFieldBase::AsLargeInt() const {
    // Eight zeroed bytes fit every width. A null value reads as 0, and the bytes are taken in
    // native order.
    uint8_t buffer[8] = {};
    if (!GetData(buffer))
        return 0;
    switch (FBytes) {
    case 2: {
        if (FUnsigned) { uint16_t v; std::memcpy(&v, buffer, 2); return v; }
        int16_t v; std::memcpy(&v, buffer, 2); return v;
    }
    case 4: { int32_t v; std::memcpy(&v, buffer, 4); return v; }
    default: { int64_t v; std::memcpy(&v, buffer, 8); return v; }
    }
}

int32_t TIntegerFieldBase::AsInteger() const {
    const int64_t value = AsLargeInt();
    if (value < INT32_MIN || value > INT32_MAX)
        DatabaseErrorFmt(kInvalidInteger, AsString());
    return static_cast<int32_t>(value);
}

void TIntegerFieldBase::SetAsLargeInt(int64_t value) {
    int64_t low = INT64_MIN, high = INT64_MAX;
    // Four-byte fields use the int32 range whether or not they are unsigned, and only two-byte
    // fields have an unsigned range.
    if (FBytes == 2) { low = FUnsigned ? 0 : INT16_MIN; high = FUnsigned ? UINT16_MAX : INT16_MAX; }
    if (FBytes == 4) { low = INT32_MIN; high = INT32_MAX; }
    if (value < low || value > high)
        DatabaseErrorFmt(kInvalidInteger, FromAscii(std::to_string(value)));
    uint8_t buffer[8] = {};
    if (FBytes == 2) {
        // The cast to uint16_t keeps the bit pattern. A signed -1 is stored as bytes 0xFF 0xFF and
        // reads back through int16_t as -1.
        const uint16_t v = static_cast<uint16_t>(value);
        std::memcpy(buffer, &v, 2);
    } else if (FBytes == 4) {
        const int32_t v = static_cast<int32_t>(value);
        std::memcpy(buffer, &v, 4);
    } else {
        std::memcpy(buffer, &value, 8);
    }
    SetData(buffer);
}

std::u16string TIntegerFieldBase::AsString() const {
    return IsNull() ? std::u16string() : FromAscii(std::to_string(AsLargeInt()));
}

void TIntegerFieldBase::SetAsString(const std::u16string& text) {
    std::string ascii;
    // Blank text makes the field null instead of failing to parse. ParseInteger trims the original
    // text itself.
    if (TrimmedAscii(text, ascii) && ascii.empty()) {
        Clear();
        return;
    }
    int64_t value = 0;
    if (!ParseInteger(text, value))
        DatabaseErrorFmt(kInvalidInteger, text);
    SetAsLargeInt(value);
}

void TIntegerFieldBase::SetAsFloat(double value) {
    // The bounds lie inside the int64 range, so llround cannot overflow, and a NaN fails both
    // comparisons. llround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    // SetAsLargeInt then checks the field's own width.
    if (!(value >= -9.2e18 && value <= 9.2e18))
        DatabaseErrorFmt(kInvalidInteger, FloatText(value));
    SetAsLargeInt(std::llround(value));
}

// Floating point.

double TFloatField::AsFloat() const {
    double value = 0;
    return GetData(&value) ? value : 0;
}

void TFloatField::SetAsFloat(double value) {
    if (!std::isfinite(value))
        DatabaseErrorFmt(kInvalidFloat, FloatText(value));
    SetData(&value);
}

int32_t TFloatField::AsInteger() const {
    // std::round rounds halves away from zero, so 2.5 reads as 3.
    const double value = std::round(AsFloat());
    if (value < INT32_MIN || value > INT32_MAX)
        DatabaseErrorFmt(kInvalidInteger, AsString());
    return static_cast<int32_t>(value);
}

std::u16string TFloatField::AsString() const {
    return IsNull() ? std::u16string() : FloatText(AsFloat());
}

void TFloatField::SetAsString(const std::u16string& text) {
    std::string ascii;
    if (TrimmedAscii(text, ascii) && ascii.empty()) {
        Clear();
        return;
    }
    double value = 0;
    if (!ParseFloat(text, value))
        DatabaseErrorFmt(kInvalidFloat, text);
    SetAsFloat(value);
}

// Boolean.

bool TBooleanField::AsBoolean() const {
    uint16_t value = 0;
    return GetData(&value) && value != 0;
}

void TBooleanField::SetAsBoolean(bool value) {
    const uint16_t stored = value ? 1 : 0;
    SetData(&stored);
}

std::u16string TBooleanField::AsString() const {
    if (IsNull())
        return {};
    return AsBoolean() ? u"True" : u"False";
}

void TBooleanField::SetAsString(const std::u16string& text) {
    std::string ascii;
    if (TrimmedAscii(text, ascii) && ascii.empty()) {
        Clear();
        return;
    }
    bool value = false;
    if (!ParseBoolean(text, value))
        DatabaseErrorFmt(kInvalidBoolean, text);
    SetAsBoolean(value);
}

// Date and time.

double TDateTimeField::AsDateTime() const {
    // Date-time fields store milliseconds on the day-number scale. Dividing by a day's
    // milliseconds gives a day number, and subtracting kDayNumberOfDateTimeZero moves it to the
    // API's day count. A null value reads as 0.
    if (DataType() == ftDateTime) {
        double ms = 0;
        if (!GetData(&ms))
            return 0;
        return ms / kMsPerDay - kDayNumberOfDateTimeZero;
    }
    int32_t value = 0;
    if (!GetData(&value))
        return 0;
    if (DataType() == ftDate)
        return static_cast<double>(value) - kDayNumberOfDateTimeZero;
    // A time field stores only the time of day, so the result is a fraction below 1 with no date
    // part.
    return value / kMsPerDay;
}

void TDateTimeField::SetAsDateTime(double value) {
    // The API value is moved onto the day-number scale and rounded to whole milliseconds. The
    // check accepts the first day of year 1 through the end of the last day of year 9999, and a
    // NaN fails it.
    const double ms = std::round((value + kDayNumberOfDateTimeZero) * kMsPerDay);
    if (!(ms >= kMsPerDay && ms < (DateToDayNumber(9999, 12, 31) + 1) * kMsPerDay))
        DatabaseErrorFmt(kInvalidDateTime, FloatText(value));
    if (DataType() == ftDateTime) {
        SetData(&ms);
        return;
    }
    const int64_t whole = static_cast<int64_t>(ms);
    // ms is positive here, so the division gives the day and the remainder gives the time of day.
    // Example: a value ending in .5 keeps 43,200,000 as the time, which is noon.
    const int32_t stored = DataType() == ftDate ? static_cast<int32_t>(whole / 86400000)
                                                : static_cast<int32_t>(whole % 86400000);
    SetData(&stored);
}

std::u16string TDateTimeField::AsString() const {
    if (IsNull())
        return {};
    // Rebuilds whole milliseconds on the day-number scale so the date and time parts are split the
    // same way SetAsDateTime splits them.
    const int64_t ms = std::llround((AsDateTime() + kDayNumberOfDateTimeZero) * kMsPerDay);
    const int32_t day = static_cast<int32_t>(ms / 86400000), time = static_cast<int32_t>(ms % 86400000);
    switch (DataType()) {
    case ftDate: return DateText(day);
    case ftTime: return TimeText(time);
    default: return DateText(day) + u" " + TimeText(time);
    }
}

void TDateTimeField::SetAsString(const std::u16string& text) {
    std::string ascii;
    if (TrimmedAscii(text, ascii) && ascii.empty()) {
        Clear();
        return;
    }
    bool hasDate = false, hasTime = false;
    int32_t day = 0, ms = 0;
    // A date field refuses a time, and a time field refuses a date. A date-time field needs a
    // date, and a missing time means midnight.
    if (!ParseDateTime(text, hasDate, day, hasTime, ms) || (DataType() == ftDate && hasTime) ||
        (DataType() == ftTime && hasDate) || (DataType() == ftDateTime && !hasDate))
        DatabaseErrorFmt(kInvalidDateTime, text);
    // With day set to kDayNumberOfDateTimeZero, the API value becomes just the day fraction that
    // SetAsDateTime splits back into a time.
    if (DataType() == ftTime)
        day = kDayNumberOfDateTimeZero;
    SetAsDateTime(static_cast<double>(day) - kDayNumberOfDateTimeZero + ms / kMsPerDay);
}

// Memo and blob.

std::string TBlobField::AsBytes() const {
    // The stream is read whole and released when the function returns.
    const std::unique_ptr<TStream> stream = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
    return stream->ReadAll();
}

void TBlobField::SetAsBytes(const std::string& bytes) {
    // Writing no bytes counts as setting null, so a required blob cannot be emptied outside
    // dsSetKey.
    CheckWrite(bytes.empty());
    const std::unique_ptr<TStream> stream = DataSet()->CreateBlobStream(this, bmWrite);
    stream->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
}

bool TBlobField::IsNull() const {
    // No buffer is passed, so only the dataset's null answer counts.
    return !DataSet()->GetFieldData(const_cast<TBlobField*>(this), nullptr);
}

void TBlobField::SetData(const void* buffer) {
    // A blob has no buffer value: clearing empties its content.
    if (buffer)
        AccessError();
    SetAsBytes({});
}

// The blob's bytes are taken as ANSI text, the same conversion SetAsString uses in reverse.
std::u16string TBlobField::AsString() const { return AnsiToUtf16(AsBytes()); }

void TBlobField::SetAsString(const std::u16string& text) { SetAsBytes(Utf16ToAnsi(text)); }

std::u16string TBlobField::DisplayText() const {
    std::u16string marker = Marker();
    // Adding 32 turns upper-case ASCII letters into lower case, so a null blob shows its marker in
    // lower case.
    if (IsNull())
        for (char16_t& c : marker)
            c = static_cast<char16_t>(c + 32);
    return u"(" + marker + u")";
}

std::u16string TWideMemoField::AsString() const {
    const std::string bytes = AsBytes();
    // Each pair of bytes forms one unit, low byte first. An odd trailing byte is ignored.
    std::u16string text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    return text;
}

void TWideMemoField::SetAsString(const std::u16string& text) {
    std::string bytes;
    bytes.reserve(text.size() * 2);
    // Writes each unit low byte first, the order AsString reads.
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    SetAsBytes(bytes);
}

std::unique_ptr<TField> CreateDefaultField(const TFieldDef& def) {
    // Several types share a class: fixed char with string, currency and BCD with float, and the
    // binary types with blob. The class is given the definition's type where it takes one.
    switch (def.DataType) {
    case ftString:
    case ftFixedChar: return std::make_unique<TStringField>(def.Size, def.DataType);
    case ftGuid: return std::make_unique<TGuidField>();
    case ftWideString:
    case ftFixedWideChar: return std::make_unique<TWideStringField>(def.Size);
    case ftSmallint: return std::make_unique<TSmallintField>();
    case ftWord: return std::make_unique<TWordField>();
    case ftInteger: return std::make_unique<TIntegerField>();
    case ftAutoInc: return std::make_unique<TAutoIncField>();
    case ftLargeint: return std::make_unique<TLargeintField>();
    case ftFloat:
    case ftCurrency:
    case ftBCD: return std::make_unique<TFloatField>(def.DataType);
    case ftBoolean: return std::make_unique<TBooleanField>();
    case ftDate: return std::make_unique<TDateField>();
    case ftTime: return std::make_unique<TTimeField>();
    case ftDateTime: return std::make_unique<TDateTimeField>();
    case ftMemo:
    case ftFmtMemo: return std::make_unique<TMemoField>();
    case ftWideMemo: return std::make_unique<TWideMemoField>();
    case ftBlob:
    case ftGraphic:
    case ftTypedBinary:
    case ftBytes:
    case ftVarBytes: return std::make_unique<TBlobField>(def.DataType);
    case ftUnknown: break;
    }
    // Reached for ftUnknown and for any type the switch does not name.
    DatabaseErrorFmt(u"Field '%s' is of an unknown type", def.Name);
}
