// TTdbTable: Locate and Lookup. Both turn the key fields and values into a
// search condition of the filter language and let the cursor find the first
// record it shows that fulfils it, in the order of the index that best serves
// the condition.
#include "dataaccess/TdbTable.h"

#include "dataaccess/ZererAZError.h"
#include "engine/core/TdbEng.h"
#include "platform/dataset/DatabaseError.h"
#include "platform/dataset/Field.h"

#include <chrono>
#include <cmath>
#include <cstdio>

using namespace TdbDataSet;

namespace {

// Search mode: the cursor goes to the record found.
constexpr int16_t kLocateGoto = 5;
// Option bits that LocateMode ORs into the engine's search mode. LocateRecord then adds
// kLocateGoto for a direct search, or 1 for the filter of the match cursor.
constexpr int16_t kModeCaseInsensitive = 0x10;
constexpr int16_t kModePartialKey = 0x20;

// Widens each byte to one char16_t, which is right only for ASCII text such as the output of
// snprintf and to_string here.
std::u16string Ascii(const std::string& text) { return {text.begin(), text.end()}; }

// Wraps the text in single quotes and doubles every quote inside it, so O'Neil becomes 'O''Neil'.
std::u16string Quoted(const std::u16string& text) {
    std::u16string quoted = u"'";
    for (char16_t c : text) {
        quoted.push_back(c);
        if (c == u'\'')
            quoted.push_back(u'\'');
    }
    quoted.push_back(u'\'');
    return quoted;
}

// A date-time value (days from 30 December 1899, the time as the fraction)
// as "dd.mm.yyyy", "hh:nn:ss.zzz" or both joined by "_".
std::u16string DateText(double value) {
    using namespace std::chrono;
    // floor rounds toward minus infinity, so a negative value such as -0.5 lands on the day before
    // the base day rather than on the base day itself.
    const auto day = sys_days{year{1899} / December / 30} + days{static_cast<int>(std::floor(value))};
    const year_month_day date{day};
    char text[16];
    // "dd.mm.yyyy" needs 10 characters plus the terminator, which fits the 16-byte buffer.
    std::snprintf(text, sizeof text, "%02u.%02u.%04d", static_cast<unsigned>(date.day()),
                  static_cast<unsigned>(date.month()), static_cast<int>(date.year()));
    return Ascii(text);
}

std::u16string TimeText(double value) {
    const double fraction = value - std::floor(value);
    // The day's fraction is taken in milliseconds, rounded: 0.5 gives 43200000, which prints as
    // "12:00:00.000".
    auto ms = static_cast<int64_t>(std::llround(fraction * 86400000.0));
    // A fraction so close to 1 that it rounds to a whole day would print "24:00:00.000"; it is
    // held at the last millisecond of the day instead.
    if (ms >= 86400000)
        ms = 86399999;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", static_cast<int>(ms / 3600000),
                  static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000));
    return Ascii(text);
}

// A time shortened to the column's precision (0 minutes, 1 seconds, 2 and
// more milliseconds).
std::u16string ShortenedTime(const std::u16string& time, int32_t precision) {
    // "12:34:56.789" becomes "12:34" at precision 0 or below, "12:34:56" at precision 1, and stays
    // whole from 2 up.
    if (precision <= 0)
        return time.substr(0, 5);
    if (precision == 1)
        return time.substr(0, 8);
    return time;
}

std::u16string DefaultText(const TKeyValue& value) {
    if (const auto* text = std::get_if<std::u16string>(&value))
        return *text;
    if (const auto* whole = std::get_if<int64_t>(&value))
        return Ascii(std::to_string(*whole));
    if (const auto* real = std::get_if<double>(&value)) {
        char text[32];
        std::snprintf(text, sizeof text, "%.15g", *real);
        return Ascii(text);
    }
    return std::get<bool>(value) ? u"true" : u"false";
}

// The value as a literal of the column's type.
std::u16string Literal(const TTdbFieldDef& def, const TKeyValue& value) {
    // An integer is widened to double. number stays 0 for text and booleans, and it is read only
    // when real or whole is set.
    const auto* real = std::get_if<double>(&value);
    const auto* whole = std::get_if<int64_t>(&value);
    const double number = real ? *real : whole ? static_cast<double>(*whole) : 0;
    // String-like columns always get a quoted literal. A date, time or date-time column given text
    // or a boolean falls through to DefaultText unchanged.
    switch (def.DataTypeTdb) {
    case dtString:
    case dtMemo:
    case dtWideString:
    case dtWideMemo:
    case dtGuid: return Quoted(DefaultText(value));
    case dtDate:
        if (real || whole)
            return DateText(number);
        break;
    case dtTime:
        if (real || whole)
            return ShortenedTime(TimeText(number), def.Precision);
        break;
    case dtDateTime:
        if (real || whole)
            return DateText(number) + u"_" + TimeText(number);
        break;
    default: break;
    }
    return DefaultText(value);
}

// Integer types map to int64_t, the float, currency and BCD types to double, the date and time
// types to AsDateTime, and every other type to its string. A null field maps to std::monostate.
TKeyValue FieldValue(const TField& field) {
    if (field.IsNull())
        return std::monostate{};
    switch (field.DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint: return field.AsLargeInt();
    case ftFloat:
    case ftCurrency:
    case ftBCD: return field.AsFloat();
    case ftDate:
    case ftTime:
    case ftDateTime: return field.AsDateTime();
    case ftBoolean: return field.AsBoolean();
    default: return field.AsString();
    }
}

// Splits only at ';'. Leading and trailing blanks of each name are dropped, but inner ones are
// kept, and empty entries are skipped. The appended ';' flushes the last name. For example, "
// First Name ; ;City" gives {"First Name", "City"}.
std::vector<std::u16string> FieldList(const std::u16string& names) {
    std::vector<std::u16string> list;
    std::u16string name;
    for (char16_t c : names + u";") {
        if (c == u';') {
            while (!name.empty() && name.back() == u' ')
                name.pop_back();
            if (!name.empty())
                list.push_back(name);
            name.clear();
        } else if (c != u' ' || !name.empty()) {
            name.push_back(c);
        }
    }
    return list;
}

}  // namespace

// FieldNo is 1-based, hence the -1 into FieldDefsTdb. Example: fields "Name;Age" with values
// {"Sm", 40} and loPartialKey give "$Name like 'Sm%' and $Age=40". A null value gives " Name is
// null", without the '$'. An enum column compares its text in quotes without doubling any quote.
// loPartialKey turns only string and wide-string columns into like patterns.
std::u16string TTdbTable::LocateCondition(const std::u16string& keyFields, const TKeyValues& values,
                                          TLocateOptions options) {
    const std::vector<std::u16string> fields = FieldList(keyFields);
    if (fields.size() != values.size())
        DatabaseError(u"Locate needs one value for each key field");
    std::u16string condition;
    for (size_t i = 0; i < fields.size(); ++i) {
        const TField& field = FieldByName(fields[i]);
        const TTdbFieldDef& def = FieldDefsTdb()[field.FieldNo() - 1];
        if (i > 0)
            condition += u" and ";
        const TKeyValue& value = values[i];
        if (IsNullValue(value))
            condition += u" " + def.Name + u" is null";
        else if (def.DataTypeTdb == dtEnum)
            condition += u" " + def.Name + u" = '" + DefaultText(value) + u"'";
        else if ((options & loPartialKey) && (def.DataTypeTdb == dtString || def.DataTypeTdb == dtWideString))
            condition += u"$" + def.Name + u" like " + Quoted(DefaultText(value) + u"%");
        else
            condition += u"$" + def.Name + u"=" + Literal(def, value);
    }
    return condition;
}

// loPartialKey sets 0x20 and loCaseInsensitive sets 0x10, so both together give 0x30. No options
// gives 0.
int16_t TTdbTable::LocateMode(TLocateOptions options) {
    int16_t mode = 0;
    if (options & loPartialKey)
        mode |= kModePartialKey;
    if (options & loCaseInsensitive)
        mode |= kModeCaseInsensitive;
    return mode;
}

// The bookmark is the 4 bytes of the handle's current record number, and the buffer is flagged
// bfCurrent. Check raises when the record cannot be fetched.
void TTdbTable::ReadCursorRecord(int16_t tableHdl, TRecordBuffer buffer) {
    Check(TdbTableGetRecord(tableHdl, buffer, TdbTableGetRecordSize(tableHdl)), u"Fetching records");
    const int32_t recNo = TdbTableGetRecNo(tableHdl);
    SetBookmarkData(buffer, TBookmark(reinterpret_cast<const uint8_t*>(&recNo),
                                      reinterpret_cast<const uint8_t*>(&recNo) + 4));
    SetBookmarkFlag(buffer, bfCurrent);
}

// Without a filter event, the engine searches and moves FTableHdl itself: 0 means no match, and a
// positive result means the cursor stands on the match.
bool TTdbTable::LocateRecord(const std::u16string& condition, TLocateOptions options, TRecordBuffer buffer) {
    UpdateCursorPos();
    // The cursor leaves the active record; it goes back there on its next use.
    CursorPosChanged();
    if (!HasFilterEvent()) {
        const int16_t result = TdbTableLocateRec3(FTableHdl, condition.c_str(), kLocateGoto | LocateMode(options));
        if (result < 0)
            RaiseError(result, FormatMessage(u"Locating in dataset %s", Name));
        if (result == 0)
            return false;
        FOutOfTableState = ootNone;
        ReadCursorRecord(FTableHdl, buffer);
        return true;
    }
    // A filter event decides as well: the matches, in this dataset's order,
    // come from a cursor of their own with the condition as its filter, and
    // the first one that this cursor shows and the event accepts is taken.
    // This cursor's own filter and range stay as they are.
    const int16_t matches = TdbTableCreate(FRltnHdl, u"VCLTable_Locate");
    if (matches < 1)
        RaiseError(matches, FormatMessage(u"Locating in dataset %s", Name));
    bool found = false;
    try {
        if (!FIndexName.empty() || !FIndexFieldNames.empty())
            TdbTableSetIndex(matches, SearchIndexName().c_str(), false);
        const int16_t filtered = TdbTableSetSQLFilter(matches, condition.c_str(), 1 | LocateMode(options), false);
        if (filtered < 0)
            RaiseError(filtered, FormatMessage(u"Locating in dataset %s", Name));
        // Each match's record number moves this cursor. When SetRecNo does not land on that same
        // number, the record is skipped. The loop stops at the first record that
        // RecordPassesFilter accepts. When no record is accepted, found stays false and the cursor
        // stays on the last record tried.
        for (int32_t moved = TdbTableFirst(matches); moved >= 0 && !found; moved = TdbTableMoveBy(matches, 1)) {
            const int32_t recNo = TdbTableGetRecNo(matches);
            if (recNo < 1 || TdbTableSetRecNo(FTableHdl, recNo) != recNo)
                continue;
            FOutOfTableState = ootNone;
            ReadCursorRecord(FTableHdl, buffer);
            found = RecordPassesFilter(buffer);
        }
    } catch (...) {
        // The match cursor is deleted whether the loop ends normally or by an exception.
        TdbTableDelete(matches);
        throw;
    }
    TdbTableDelete(matches);
    return found;
}

// The condition is built before DoBeforeScroll, so a bad field list or a wrong value count raises
// before any scroll event. Resync rebuilds the window around the cursor position that LocateRecord
// left. When nothing is found, the method returns false without DoAfterScroll.
bool TTdbTable::Locate(const std::u16string& keyFields, const TKeyValues& values, TLocateOptions options) {
    CheckActive();
    CheckBrowseMode();
    const std::u16string condition = LocateCondition(keyFields, values, options);
    DoBeforeScroll();
    TRecordBuffer buffer = AllocRecordBuffer();
    bool found = false;
    try {
        found = LocateRecord(condition, options, buffer);
    } catch (...) {
        FreeRecordBuffer(buffer);
        throw;
    }
    FreeRecordBuffer(buffer);
    if (!found)
        return false;
    Resync(rmExact | rmCenter);
    DoAfterScroll();
    return true;
}

// Options are 0, so this is an exact, case-sensitive search. Lookup fires no scroll events and
// does no Resync. It returns nullopt when nothing matches, otherwise the values of resultFields in
// their listed order.
std::optional<TKeyValues> TTdbTable::Lookup(const std::u16string& keyFields, const TKeyValues& values,
                                            const std::u16string& resultFields) {
    CheckActive();
    CheckBrowseMode();
    const std::u16string condition = LocateCondition(keyFields, values, 0);
    const std::vector<std::u16string> results = FieldList(resultFields);
    // Each result name passes through FieldByName before the search starts.
    for (const std::u16string& name : results)
        FieldByName(name);
    // The found record is read into a buffer of its own, so the window keeps its records.
    TRecordBuffer buffer = AllocRecordBuffer();
    std::optional<TKeyValues> found;
    try {
        if (LocateRecord(condition, 0, buffer)) {
            found.emplace();
            WithRecordBuffer(buffer, [&] {
                for (const std::u16string& name : results)
                    found->push_back(FieldValue(FieldByName(name)));
            });
        }
    } catch (...) {
        FreeRecordBuffer(buffer);
        throw;
    }
    FreeRecordBuffer(buffer);
    return found;
}
