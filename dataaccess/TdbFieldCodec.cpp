/*
 * Converts column values between a record image in the engine's layout and the native buffers the
 * fields use. Locate finds a column's value bytes and optional null-flag byte from BufPosition,
 * BufSize and the table level. ReadFieldValue then decodes by DataTypeTdb and returns false for
 * null. WriteFieldValue sets the flag and encodes the other way, or zeroes the value for types
 * whose null is zero. Dates are packed year/month/day integers, and date-times add milliseconds
 * into the day. Enums are 1-based ordinals into the comma list in def.Spec, and link columns hold
 * an integer record id shown as decimal text.
 */
#include "dataaccess/TdbFieldCodec.h"

#include "engine/storage/dwMemory.h"
#include "platform/dataset/DatabaseError.h"
#include "platform/dataset/FieldClasses.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

using namespace TdbDataSet;

namespace {

// Splits and joins the millisecond doubles of date-time columns.
constexpr int32_t kMsPerDay = 86400000;

// Where the value bytes of a column lie, and its flag byte (-1 for none).
struct TFieldBytes {
    size_t ValueOffset;
    size_t ValueSize;
    // An offset into the whole image, not into the value bytes; -1 means the column has no flag
    // byte.
    int64_t FlagOffset;
};

// With BufPosition 10 and BufSize 5, level 6 gives the flag at 10 and value bytes 11–14, while an
// older level gives value bytes 10–13 and the flag at 14.
TFieldBytes Locate(const TTdbFieldDef& def, int tableLevel) {
    const auto position = static_cast<size_t>(def.BufPosition);
    const auto size = static_cast<size_t>(def.BufSize);
    if (!def.HasNullByte() || size == 0)
        return {position, size, -1};
    // A two-byte string keeps its flag at the end at every table level.
    const bool singleCharacter = def.DataTypeTdb == dtString && size == 2;
    if (tableLevel >= 6 && !singleCharacter)
        return {position + 1, size - 1, static_cast<int64_t>(position)};
    return {position, size - 1, static_cast<int64_t>(position + size - 1)};
}

int32_t PackDate(int32_t dayNumber) {
    int year = 0, month = 0, day = 0;
    DayNumberToDate(dayNumber, year, month, day);
    // Day in the low five bits, month in the next four, year above: year 1, month 2, day 3 packs
    // to 512 + 64 + 3 = 579.
    return year * 512 + month * 32 + day;
}

// 0 when the packed value is no valid date.
int32_t UnpackDate(int32_t packed) {
    // 579 unpacks to year 1, month (579 / 32) % 16 = 2, day 3. A zero packed value has year 0 and
    // gives 0, which readers treat as null.
    const int year = packed / 512, month = (packed / 32) % 16, day = packed % 32;
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1)
        return 0;
    return DateToDayNumber(year, month, day);
}

std::u16string EnumName(const std::u16string& list, int ordinal) {
    size_t start = 0;
    // Ordinals are 1-based over comma-separated items: "red,green,blue" with 2 gives "green"; an
    // ordinal past the end gives an empty name.
    for (int i = 1; start <= list.size(); ++i) {
        size_t end = list.find(u',', start);
        if (end == std::u16string::npos)
            end = list.size();
        if (i == ordinal)
            return list.substr(start, end - start);
        start = end + 1;
    }
    return {};
}

int EnumOrdinal(const std::u16string& list, const std::u16string& name) {
    size_t start = 0;
    for (int i = 1; start <= list.size(); ++i) {
        size_t end = list.find(u',', start);
        if (end == std::u16string::npos)
            end = list.size();
        // Matches names through SameFieldName; 0 means not found, which WriteFieldValue rejects.
        if (SameFieldName(list.substr(start, end - start), name))
            return i;
        start = end + 1;
    }
    return 0;
}

std::string GuidText(const TTdbGuid& guid) {
    char text[39];
    // Braces, 32 hex digits and four dashes make 38 characters, plus the terminator, which fits
    // the 39-byte buffer.
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.D1, guid.D2, guid.D3,
                  guid.D4[0], guid.D4[1], guid.D4[2], guid.D4[3], guid.D4[4], guid.D4[5], guid.D4[6], guid.D4[7]);
    return text;
}

TTdbGuid ParseGuid(const char* text) {
    TTdbGuid guid;
    unsigned d4[8] = {};
    unsigned d2 = 0, d3 = 0;
    // All eleven parts must parse or the text is rejected; the wider temporaries are narrowed only
    // afterward.
    if (std::sscanf(text, "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &guid.D1, &d2, &d3, &d4[0], &d4[1], &d4[2],
                    &d4[3], &d4[4], &d4[5], &d4[6], &d4[7]) != 11)
        DatabaseErrorFmt(u"'%s' is not a valid GUID", std::u16string(text, text + std::strlen(text)));
    guid.D2 = static_cast<uint16_t>(d2);
    guid.D3 = static_cast<uint16_t>(d3);
    for (int i = 0; i < 8; ++i)
        guid.D4[static_cast<size_t>(i)] = static_cast<uint8_t>(d4[i]);
    return guid;
}

void CopyWide(const std::u16string& text, size_t maxChars, void* native) {
    const size_t count = std::min(text.size(), maxChars);
    // Copies raw UTF-16 units, then a terminator, so native must hold maxChars + 1 units.
    std::memcpy(native, text.data(), count * 2);
    std::memset(static_cast<char16_t*>(native) + count, 0, 2);
}

}  // namespace

bool ReadFieldValue(const TTdbFieldDef& def, int tableLevel, std::span<const uint8_t> image, void* native) {
    const TFieldBytes at = Locate(def, tableLevel);
    // A zero flag means null, and no value bytes are read.
    if (at.FlagOffset >= 0 && TdwMemory::ReadUInt8(image, static_cast<size_t>(at.FlagOffset)) == 0)
        return false;
    const std::span<const uint8_t> value = image.subspan(at.ValueOffset, at.ValueSize);
    switch (def.DataTypeTdb) {
    case dtString: {
        std::string text;
        if (value.size() == 1)
            text = value[0] == 0 ? std::string() : std::string(1, static_cast<char>(value[0]));
        else if (value.size() <= 256)
            text = TdwMemory::ReadBPAnsiString(value, 0);
        else
            text = TdwMemory::ReadWPAnsiString(value, 0);
        if (native) {
            // Cut to def.Size characters (at least one) and copied with its terminator, so native
            // needs Size + 1 bytes.
            text.resize(std::min<size_t>(text.size(), static_cast<size_t>(std::max(def.Size, 1))));
            std::memcpy(native, text.c_str(), text.size() + 1);
        }
        return true;
    }
    case dtWideString:
        if (native)
            CopyWide(TdwMemory::ReadWPWideString(value, 0), static_cast<size_t>(def.Size), native);
        return true;
    case dtSmallInt: {
        const int16_t v = TdwMemory::ReadInt16(value, 0);
        if (native) std::memcpy(native, &v, 2);
        return true;
    }
    case dtByte: {
        // The unsigned byte is widened to the two-byte native form that WriteFieldValue reads
        // back.
        const int16_t v = TdwMemory::ReadUInt8(value, 0);
        if (native) std::memcpy(native, &v, 2);
        return true;
    }
    case dtBoolean: {
        const uint16_t v = TdwMemory::ReadUInt8(value, 0) != 0 ? 1 : 0;
        if (native) std::memcpy(native, &v, 2);
        return true;
    }
    case dtInteger:
    case dtAutoInc: {
        const int32_t v = TdwMemory::ReadInt32(value, 0);
        // An auto-increment of 0 reads as null.
        if (def.DataTypeTdb == dtAutoInc && v == 0)
            return false;
        if (native) std::memcpy(native, &v, 4);
        return true;
    }
    case dtLargeInt: {
        const int64_t v = TdwMemory::ReadInt64(value, 0);
        if (native) std::memcpy(native, &v, 8);
        return true;
    }
    case dtFloat: {
        const double v = TdwMemory::ReadDouble(value, 0);
        if (native) std::memcpy(native, &v, 8);
        return true;
    }
    case dtDate: {
        const int32_t day = UnpackDate(TdwMemory::ReadInt32(value, 0));
        if (day == 0)
            return false;
        if (native) std::memcpy(native, &day, 4);
        return true;
    }
    case dtTime: {
        // A two-byte time holds whole minutes: 62 reads back as 3,720,000 ms.
        const int32_t ms = value.size() == 2 ? TdwMemory::ReadInt16(value, 0) * 60000 : TdwMemory::ReadInt32(value, 0);
        if (native) std::memcpy(native, &ms, 4);
        return true;
    }
    case dtDateTime: {
        const int32_t day = UnpackDate(TdwMemory::ReadInt32(value, 0));
        if (day == 0)
            return false;
        // Day 5 with 1000 ms in the second word gives 5 × 86,400,000 + 1000 = 432,001,000.
        const double v = static_cast<double>(day) * kMsPerDay + TdwMemory::ReadInt32(value, 4);
        if (native) std::memcpy(native, &v, 8);
        return true;
    }
    case dtEnum: {
        const int ordinal = TdwMemory::ReadUInt8(value, 0);
        if (ordinal == 0)
            return false;
        // The ordinal is turned into its name, so the native buffer gets text, not a number.
        if (native) CopyWide(EnumName(def.Spec, ordinal), static_cast<size_t>(def.Size), native);
        return true;
    }
    case dtLink: {
        const int32_t id = TdwMemory::ReadInt32(value, 0);
        if (id == 0)
            return false;
        if (native) {
            // A nonzero record id is shown as its decimal digits in UTF-16.
            const std::string digits = std::to_string(id);
            CopyWide(std::u16string(digits.begin(), digits.end()), static_cast<size_t>(def.Size), native);
        }
        return true;
    }
    case dtGuid:
        if (native) {
            const std::string text = GuidText(TdwMemory::ReadGuid(value, 0));
            // GUID text is written as 8-bit characters with a terminator, 39 bytes in all.
            std::memcpy(native, text.c_str(), text.size() + 1);
        }
        return true;
    case dtMemo:
    case dtBlob:
    // Only presence is reported: a nonzero integer in the record means a value exists, and nothing
    // is copied.
    case dtWideMemo: return TdwMemory::ReadInt32(value, 0) != 0;
    case dtRelation:
    case dtUnknown: return false;
    }
    return false;
}

void WriteFieldValue(const TTdbFieldDef& def, int tableLevel, std::span<uint8_t> image, const void* native) {
    const TFieldBytes at = Locate(def, tableLevel);
    std::span<uint8_t> value = image.subspan(at.ValueOffset, at.ValueSize);
    if (at.FlagOffset >= 0)
        TdwMemory::WriteUInt8(image, static_cast<size_t>(at.FlagOffset), native ? 1 : 0);
    if (!native) {
        // Without a flag byte the types whose null is a zero value get it.
        if (at.FlagOffset < 0 && value.size() >= 1 &&
            (def.DataTypeTdb == dtDate || def.DataTypeTdb == dtDateTime || def.DataTypeTdb == dtLink ||
             def.DataTypeTdb == dtEnum || def.DataTypeTdb == dtAutoInc))
            std::fill(value.begin(), value.end(), 0);
        return;
    }
    switch (def.DataTypeTdb) {
    case dtString: {
        // Native is read as terminated 8-bit text; the capacities below leave one or two bytes of
        // the value for the string's header.
        const std::string_view text(static_cast<const char*>(native));
        if (value.size() == 1)
            value[0] = text.empty() ? 0 : static_cast<uint8_t>(text[0]);
        else if (value.size() <= 256)
            TdwMemory::WriteBPAnsiString(value, 0, text, static_cast<int32_t>(value.size() - 1));
        else
            TdwMemory::WriteWPAnsiString(value, 0, text, static_cast<int32_t>(value.size() - 2));
        return;
    }
    case dtWideString: {
        const std::u16string_view text(static_cast<const char16_t*>(native));
        // Room in characters is (size − 2) / 2: a 42-byte value holds up to 20 characters.
        TdwMemory::WriteWPWideString(value, 0, text, static_cast<int32_t>((value.size() - 2) / 2));
        return;
    }
    case dtSmallInt: {
        int16_t v;
        std::memcpy(&v, native, 2);
        TdwMemory::WriteInt16(value, 0, v);
        return;
    }
    case dtByte: {
        int16_t v;
        std::memcpy(&v, native, 2);
        // Native holds a two-byte number, so values outside 0–255 are rejected before narrowing.
        if (v < 0 || v > 255)
            DatabaseErrorFmt(u"%s is not a valid byte value", std::u16string(def.Name));
        TdwMemory::WriteUInt8(value, 0, static_cast<uint8_t>(v));
        return;
    }
    case dtBoolean: {
        uint16_t v;
        std::memcpy(&v, native, 2);
        TdwMemory::WriteUInt8(value, 0, v != 0 ? 1 : 0);
        return;
    }
    case dtInteger:
    case dtAutoInc: {
        int32_t v;
        std::memcpy(&v, native, 4);
        TdwMemory::WriteInt32(value, 0, v);
        return;
    }
    case dtLargeInt: {
        int64_t v;
        std::memcpy(&v, native, 8);
        TdwMemory::WriteInt64(value, 0, v);
        return;
    }
    case dtFloat: {
        double v;
        std::memcpy(&v, native, 8);
        TdwMemory::WriteDouble(value, 0, v);
        return;
    }
    case dtDate: {
        int32_t day;
        std::memcpy(&day, native, 4);
        TdwMemory::WriteInt32(value, 0, PackDate(day));
        return;
    }
    case dtTime: {
        int32_t ms;
        std::memcpy(&ms, native, 4);
        // A two-byte time stores whole minutes, dropping seconds: 3,723,000 ms is stored as 62.
        if (value.size() == 2)
            TdwMemory::WriteInt16(value, 0, static_cast<int16_t>(ms / 60000));
        else
            TdwMemory::WriteInt32(value, 0, ms);
        return;
    }
    case dtDateTime: {
        double v;
        std::memcpy(&v, native, 8);
        // Any fraction of a millisecond is dropped; 432,001,000 splits into day 5 and 1000 ms.
        const auto whole = static_cast<int64_t>(v);
        TdwMemory::WriteInt32(value, 0, PackDate(static_cast<int32_t>(whole / kMsPerDay)));
        TdwMemory::WriteInt32(value, 4, static_cast<int32_t>(whole % kMsPerDay));
        return;
    }
    case dtEnum: {
        // Text that names no item of def.Spec raises an error, so no zero ordinal is ever written.
        const int ordinal = EnumOrdinal(def.Spec, static_cast<const char16_t*>(native));
        if (ordinal == 0)
            DatabaseErrorFmt(u"'%s' is not a value of the enumeration", std::u16string(static_cast<const char16_t*>(native)));
        TdwMemory::WriteUInt8(value, 0, static_cast<uint8_t>(ordinal));
        return;
    }
    case dtLink: {
        const std::u16string text(static_cast<const char16_t*>(native));
        int32_t id = 0;
        try {
            // Text that does not start with an integer raises an error; std::stoi ignores
            // characters after the leading digits.
            id = std::stoi(std::string(text.begin(), text.end()));
        } catch (const std::exception&) {
            DatabaseErrorFmt(u"'%s' is not a valid integer value", text);
        }
        TdwMemory::WriteInt32(value, 0, id);
        return;
    }
    case dtGuid:
        TdwMemory::WriteGuid(value, 0, ParseGuid(static_cast<const char*>(native)));
        return;
    case dtMemo:
    case dtBlob:
    case dtWideMemo:
    case dtRelation:
    // These types get only the flag byte from this routine.
    case dtUnknown: return;
    }
}

int32_t ReadLinkId(const TTdbFieldDef& def, std::span<const uint8_t> image) {
    // Reads at BufPosition directly, without the flag-byte shift that Locate applies.
    return TdwMemory::ReadInt32(image, static_cast<size_t>(def.BufPosition));
}

void WriteLinkId(const TTdbFieldDef& def, std::span<uint8_t> image, int32_t recordId) {
    // Writes the record id at BufPosition directly and leaves any flag byte as it is.
    TdwMemory::WriteInt32(image, static_cast<size_t>(def.BufPosition), recordId);
}
