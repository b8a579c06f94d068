/*
 * Implements the integer, float and enumeration data types on inline byte values. One integer
 * class serves every integer code, with width, signedness and range taken from IntegerLayout.
 * Floats are 8-byte doubles, and their precision and scale matter for matching variants. An enum
 * stores one byte, with 0 as null and item values 1..255; in flags mode a value is the OR of item
 * values. Text parsing ends in the setters, so the range and validity checks apply to it too.
 */
#include "engine/core/TdbError.h"
#include "engine/expr/TdbDataBytes.h"
#include "engine/expr/TdbDataText.h"
#include "engine/expr/TdbDataTypes.h"

#include <cfloat>
#include <limits>

namespace {

// Width in bytes, whether the bytes are read as signed, and the inclusive range that SetInteger
// accepts.
struct TIntegerLayout {
    int Width;
    bool Signed;
    int64_t Minimum;
    int64_t Maximum;
};

// Booleans are one byte limited to 0..1, and record ids and links are 4 signed bytes without
// negatives. Any code not listed gets 8 signed bytes with the full int64 range.
TIntegerLayout IntegerLayout(int16_t code) {
    switch (code) {
    case kTypeSmallInt: return {2, true, -32768, 32767};
    case kTypeByte: return {1, false, 0, 255};
    case kTypeBoolean: return {1, false, 0, 1};
    case kTypeRecordId:
    case kTypeLink: return {4, true, 0, 2147483647};
    case kTypeInteger: return {4, true, -2147483647 - 1, 2147483647};
    default:
        return {8, true, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()};
    }
}

// Folds only ASCII a..z, so "true" equals "TRUE" while other letters must match exactly.
bool SameNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
        if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// Strips only space characters, not tabs or line breaks.
std::u16string_view Trim(std::u16string_view text) {
    while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
    return text;
}

[[noreturn]] void RaiseFormatted(int16_t code, std::u16string_view messageTemplate,
                                 const TTdbMsgArgs& args) {
    // When the template cannot be filled, the bare template becomes the message.
    throw ETdbEngine::CreateMsg(
        code, FormatTdbMessage(messageTemplate, args).value_or(std::u16string(messageTemplate)));
}

} // namespace

// --- integers -----------------------------------------------------------------------

TTdbIntegerType::TTdbIntegerType(int16_t columnType, bool nullable, bool hasNullByte,
                                 int16_t level)
    : TTdbNumericType(columnType, nullable, hasNullByte, level, IntegerLayout(columnType).Width) {}

std::unique_ptr<TTdbDataType> TTdbIntegerType::CreateVariant(bool nullable, bool hasNullByte,
                                                             int16_t level) const {
    return std::unique_ptr<TTdbDataType>(new TTdbIntegerType(FColumnType, nullable, hasNullByte, level));
}

int64_t TTdbIntegerType::Minimum() const { return IntegerLayout(FColumnType).Minimum; }
int64_t TTdbIntegerType::Maximum() const { return IntegerLayout(FColumnType).Maximum; }

// Record ids and links use 0 as null when nullable and carry no null flag; the other codes go by
// NullByFlag.
bool TTdbIntegerType::IsNull(const TTdbDataValue& value) const {
    if (FColumnType == kTypeRecordId || FColumnType == kTypeLink)
        return FNullable && GetInteger(value) == 0;
    return NullByFlag(value);
}

void TTdbIntegerType::GetMinimum(TTdbDataValue& value) const {
    // A nullable type at level 4 or above gives null as its minimum; otherwise it gives the layout
    // minimum.
    if (FNullable && FLevel >= 4) SetNull(value);
    else SetInteger(value, Minimum());
}

void TTdbIntegerType::GetMaximum(TTdbDataValue& value) const {
    SetInteger(value, Maximum());
}

void TTdbIntegerType::SetInteger(TTdbDataValue& value, int64_t number) const {
    const TIntegerLayout layout = IntegerLayout(FColumnType);
    // The range is checked before writing: a small int of 40000 raises out of range -32768..32767,
    // and a boolean 2 raises for 0..1.
    if (number < layout.Minimum || number > layout.Maximum)
        RaiseOutOfRange(IntegerText(number), IntegerText(layout.Minimum), IntegerText(layout.Maximum));
    tdbdata::WriteUnsigned(NewInline(value), layout.Width, static_cast<uint64_t>(number));
}

int64_t TTdbIntegerType::GetInteger(const TTdbDataValue& value) const {
    const TIntegerLayout layout = IntegerLayout(FColumnType);
    const uint8_t* bytes = ValueBytes(value);
    // Any nonzero boolean byte reads as 1.
    if (FColumnType == kTypeBoolean) return bytes[0] != 0 ? 1 : 0;
    // A byte reads unsigned, so 200 stays 200; the signed codes sign-extend.
    if (!layout.Signed) return static_cast<int64_t>(tdbdata::ReadUnsigned(bytes, layout.Width));
    return tdbdata::ReadSigned(bytes, layout.Width);
}

double TTdbIntegerType::GetDouble(const TTdbDataValue& value) const {
    return static_cast<double>(GetInteger(value));
}

bool TTdbIntegerType::CanCompareTo(const TTdbDataType* other) const {
    return IsIntegerTypeCode(other->ColumnType());
}

int TTdbIntegerType::CompareTo(const TTdbDataValue& thisValue, const TTdbDataValue& otherValue,
                               const TTdbDataType* otherType, TStrCmpOptions) const {
    if (!CanCompareTo(otherType)) RaiseInternal(u"Cannot compare these types");
    if (IsNull(thisValue) || otherType->IsNull(otherValue)) return 0;
    return TdbCompareResult(GetInteger(thisValue), otherType->GetInteger(otherValue));
}

std::u16string TTdbIntegerType::ConvertToString(const TTdbDataValue& value) const {
    if (IsNull(value)) return {};
    const int64_t number = GetInteger(value);
    // Booleans show as True or False, which ConvertFromString reads back.
    if (FColumnType == kTypeBoolean) return number != 0 ? u"True" : u"False";
    return IntegerText(number);
}

void TTdbIntegerType::ConvertFromString(TTdbDataValue& value, std::u16string_view text) const {
    if (text.empty()) return SetNull(value);
    const TIntegerLayout layout = IntegerLayout(FColumnType);
    if (FColumnType == kTypeBoolean) {
        // Booleans accept only True or False, trimmed and in any ASCII case; "1" or "yes" raise
        // out of range 0..1.
        if (SameNoCase(Trim(text), u"True")) return SetInteger(value, 1);
        if (SameNoCase(Trim(text), u"False")) return SetInteger(value, 0);
        RaiseOutOfRange(text, u"0", u"1");
    }
    // Parsing into 128 bits means a 20-digit number for a 4-byte column is reported as out of
    // range, not as an invalid number.
    const std::optional<__int128> number = ParseIntegerText(text);
    if (!number)
        throw ETdbEngine(kTdbErrInvalidNumber, TTdbMsgArgs{std::u16string(text)});
    if (*number < layout.Minimum || *number > layout.Maximum)
        RaiseOutOfRange(Trim(text), IntegerText(layout.Minimum), IntegerText(layout.Maximum));
    // The cast is exact once the range check has passed; SetInteger checks the range again.
    SetInteger(value, static_cast<int64_t>(*number));
}

// --- floats -------------------------------------------------------------------------

TTdbFloatType::TTdbFloatType(bool nullable, bool hasNullByte, int16_t level, int16_t precision,
                             int16_t scale)
    : TTdbNumericType(kTypeFloat, nullable, hasNullByte, level, 8),
      FPrecision(precision),
      FScale(scale) {}

std::unique_ptr<TTdbDataType> TTdbFloatType::CreateVariant(bool nullable, bool hasNullByte,
                                                           int16_t level) const {
    return std::unique_ptr<TTdbDataType>(
        new TTdbFloatType(nullable, hasNullByte, level, FPrecision, FScale));
}

// Two float variants match only when their precision and scale match as well.
bool TTdbFloatType::SameVariant(const TTdbDataType& other) const {
    const auto& otherFloat = static_cast<const TTdbFloatType&>(other);
    return TTdbDataType::SameVariant(other) && FPrecision == otherFloat.FPrecision &&
           FScale == otherFloat.FScale;
}

// The default is 0.0 rather than null.
void TTdbFloatType::GetDefault(TTdbDataValue& value) const { SetDouble(value, 0); }

void TTdbFloatType::GetMinimum(TTdbDataValue& value) const {
    // The minimum is -DBL_MAX, the lowest finite double, not minus infinity.
    if (FNullable && FLevel >= 4) SetNull(value);
    else SetDouble(value, -DBL_MAX);
}

void TTdbFloatType::GetMaximum(TTdbDataValue& value) const { SetDouble(value, DBL_MAX); }

// Integers beyond 2^53 may round when widened to double.
void TTdbFloatType::SetInteger(TTdbDataValue& value, int64_t number) const {
    SetDouble(value, static_cast<double>(number));
}

void TTdbFloatType::SetDouble(TTdbDataValue& value, double number) const {
    tdbdata::WriteDouble(NewInline(value), number);
}

double TTdbFloatType::GetDouble(const TTdbDataValue& value) const {
    return tdbdata::ReadDouble(ValueBytes(value));
}

bool TTdbFloatType::CanCompareTo(const TTdbDataType* other) const {
    const int16_t code = other->ColumnType();
    // Unlike the integer type, a float accepts the null column code as a comparison partner.
    return code == kTypeNull || code == kTypeFloat || IsIntegerTypeCode(code);
}

int TTdbFloatType::CompareTo(const TTdbDataValue& thisValue, const TTdbDataValue& otherValue,
                             const TTdbDataType* otherType, TStrCmpOptions) const {
    if (!CanCompareTo(otherType)) RaiseInternal(u"Cannot compare these types");
    if (IsNull(thisValue) || otherType->IsNull(otherValue)) return 0;
    return TdbCompareResult(GetDouble(thisValue), otherType->GetDouble(otherValue));
}

std::u16string TTdbFloatType::ConvertToString(const TTdbDataValue& value) const {
    if (IsNull(value)) return {};
    return FloatText(GetDouble(value));
}

void TTdbFloatType::ConvertFromString(TTdbDataValue& value, std::u16string_view text) const {
    // Empty text means null; a failed parse reports "Invalid double" with the text.
    if (text.empty()) return SetNull(value);
    const std::optional<double> number = ParseFloatText(text);
    if (!number)
        RaiseFormatted(kTdbErrInvalidNumber, u"Invalid double: \"%s\"", {std::u16string(text)});
    SetDouble(value, *number);
}

// Same parse as ConvertFromString, but with the message ConvertInto uses for text from an ANSI
// string column.
void TTdbFloatType::ConvertFromAnsiText(TTdbDataValue& value, std::u16string_view text) const {
    if (text.empty()) return SetNull(value);
    const std::optional<double> number = ParseFloatText(text);
    if (!number)
        RaiseFormatted(kTdbErrInvalidNumber, u"%s is not a valid floating point number",
                       {std::u16string(text)});
    SetDouble(value, *number);
}

// --- enumerations ----------------------------------------------------------------------

TTdbEnumType::TTdbEnumType(std::u16string name, bool flags, std::vector<TTdbEnumItem> items,
                           bool nullable, int16_t level)
    : TTdbDataType(kTypeEnum, nullable, false, level, 1),
      FName(std::move(name)),
      FFlags(flags),
      FEnumItems(std::move(items)) {
    // Item values must fit one byte and leave 0 free for null, so they lie in 1..255.
    for (const TTdbEnumItem& item : FEnumItems)
        if (item.Value < 1 || item.Value > 255)
            RaiseOutOfRange(IntegerText(item.Value), u"1", u"255");
}

// The null-byte argument is ignored; an enum uses value 0 as null instead.
std::unique_ptr<TTdbDataType> TTdbEnumType::CreateVariant(bool nullable, bool,
                                                          int16_t level) const {
    return std::unique_ptr<TTdbDataType>(new TTdbEnumType(FName, FFlags, FEnumItems, nullable, level));
}

bool TTdbEnumType::SameVariant(const TTdbDataType& other) const {
    const auto& otherEnum = static_cast<const TTdbEnumType&>(other);
    // Two enum variants match only when name, flags mode and item list are all equal.
    return TTdbDataType::SameVariant(other) && FName == otherEnum.FName &&
           FFlags == otherEnum.FFlags && FEnumItems == otherEnum.FEnumItems;
}

// OR of all item values: items 1, 2 and 4 give 7.
int32_t TTdbEnumType::AllItemBits() const {
    int32_t bits = 0;
    for (const TTdbEnumItem& item : FEnumItems) bits |= item.Value;
    return bits;
}

bool TTdbEnumType::IsValidValue(int64_t number) const {
    // In flags mode a value is valid when it is positive and made only of item bits: with items 1,
    // 2 and 4, value 5 is valid and 8 is not. Without flags, the value must equal one item's
    // value.
    if (FFlags) return number > 0 && (number & ~int64_t{AllItemBits()}) == 0;
    for (const TTdbEnumItem& item : FEnumItems)
        if (item.Value == number) return true;
    return false;
}

// Byte 0 means null, whether or not the type is nullable.
bool TTdbEnumType::IsNull(const TTdbDataValue& value) const { return GetInteger(value) == 0; }

void TTdbEnumType::SetNull(TTdbDataValue& value) const {
    CheckNullable();
    NewInline(value);
}

void TTdbEnumType::GetDefault(TTdbDataValue& value) const {
    // The first item's value, or 0 (null) when there are no items.
    NewInline(value)[0] = FEnumItems.empty() ? 0 : static_cast<uint8_t>(FEnumItems.front().Value);
}

// Otherwise the minimum is the smallest item value, or 0 when there are no items.
void TTdbEnumType::GetMinimum(TTdbDataValue& value) const {
    if (FNullable && FLevel >= 4) return SetNull(value);
    int32_t smallest = 0;
    for (const TTdbEnumItem& item : FEnumItems)
        if (smallest == 0 || item.Value < smallest) smallest = item.Value;
    NewInline(value)[0] = static_cast<uint8_t>(smallest);
}

void TTdbEnumType::GetMaximum(TTdbDataValue& value) const {
    int32_t largest = 0;
    for (const TTdbEnumItem& item : FEnumItems) largest = std::max(largest, item.Value);
    // In flags mode the maximum has all item bits set: items 1, 2 and 4 give 7, against 4 without
    // flags. An OR of values up to 255 still fits the byte.
    NewInline(value)[0] = static_cast<uint8_t>(FFlags ? AllItemBits() : largest);
}

void TTdbEnumType::SetInteger(TTdbDataValue& value, int64_t number) const {
    // 0 stands for null and goes through SetNull.
    if (number == 0) return SetNull(value);
    if (!IsValidValue(number))
        RaiseFormatted(kTdbErrInvalidValue, u"\"%d\" is not a valid enumeration value for %s.",
                       {number, SqlName()});
    // A valid value never exceeds 255, so the byte cast keeps it whole.
    NewInline(value)[0] = static_cast<uint8_t>(number);
}

int64_t TTdbEnumType::GetInteger(const TTdbDataValue& value) const {
    return ValueBytes(value)[0];
}

bool TTdbEnumType::CanCompareTo(const TTdbDataType* other) const {
    // Enums compare with other enums and with any integer code, by numeric value.
    return other->ColumnType() == kTypeEnum || IsIntegerTypeCode(other->ColumnType());
}

int TTdbEnumType::CompareTo(const TTdbDataValue& thisValue, const TTdbDataValue& otherValue,
                            const TTdbDataType* otherType, TStrCmpOptions) const {
    if (!CanCompareTo(otherType)) RaiseInternal(u"Cannot compare these types");
    if (IsNull(thisValue) || otherType->IsNull(otherValue)) return 0;
    return TdbCompareResult(GetInteger(thisValue), otherType->GetInteger(otherValue));
}

std::u16string TTdbEnumType::ConvertToString(const TTdbDataValue& value) const {
    if (IsNull(value)) return {};
    const int64_t number = GetInteger(value);
    // Names are joined with commas in item order, for each item whose bits are all present: with
    // A=1, B=2 and C=3, value 3 gives "A,B,C".
    if (FFlags && IsValidValue(number)) {
        std::u16string names;
        for (const TTdbEnumItem& item : FEnumItems) {
            if ((number & item.Value) != item.Value) continue;
            if (!names.empty()) names += u",";
            names += item.Name;
        }
        return names;
    }
    for (const TTdbEnumItem& item : FEnumItems)
        if (item.Value == number) return item.Name;
    return IntegerText(number); // a value no item has, read from a damaged field
}

void TTdbEnumType::ConvertFromString(TTdbDataValue& value, std::u16string_view text) const {
    if (text.empty()) return SetNull(value);
    // Looks a name up trimmed and ignoring ASCII case. An unknown name raises with the whole text,
    // and that raise never returns, so no value follows it.
    auto valueOf = [this, text](std::u16string_view name) {
        for (const TTdbEnumItem& item : FEnumItems)
            if (SameNoCase(item.Name, Trim(name))) return item.Value;
        RaiseFormatted(kTdbErrInvalidValue, u"\"%s\" is not a valid enumeration value for %s.",
                       {std::u16string(text), SqlName()});
    };
    // Without flags the whole text is one name, commas included.
    if (!FFlags) return SetInteger(value, valueOf(text));
    int32_t bits = 0;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(u',', start);
        // Each comma-separated name adds its bits: "A, B" with A=1 and B=2 gives 3. An empty
        // piece, as in "A,,B", matches no item and raises. With npos as the length, substr takes
        // the rest of the text.
        bits |= valueOf(text.substr(start, comma == std::u16string_view::npos ? comma : comma - start));
        if (comma == std::u16string_view::npos) break;
        start = comma + 1;
    }
    SetInteger(value, bits);
}
