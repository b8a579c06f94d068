/*
 * Implements the character and string column types: CHAR(1), and ANSI and wide strings and memos.
 * Each value is an optional null-flag byte, a length prefix of 0, 1, 2 or 4 bytes (PrefixSizeOf),
 * then characters of CharSize() bytes. Decode reads that layout from either a field reference or
 * an owned buffer, and NewString allocates and stamps a new buffer for the setters to fill. ANSI
 * and wide text convert into each other through the collation helpers and the type's locale id.
 * Comparisons return 0 when either side is null, else 2 plus the collation result. Pattern
 * matching returns false on null and otherwise goes through the collation matchers.
 */
#include "engine/core/TdbError.h"
#include "engine/expr/TdbDataBytes.h"
#include "engine/expr/TdbDataTypes.h"

#include <algorithm>
#include <cstring>

namespace {

// Picks the width of the length prefix. Memos use 4 bytes and wide strings 2. An ANSI value of one
// byte stores its single character with no prefix. Other ANSI values use 1 byte up to a value size
// of 256 and 2 bytes above that. Example: valueSize 256 gives prefix 1, which leaves 255
// characters.
int32_t PrefixSizeOf(int16_t columnType, int32_t valueSize) {
    if (columnType == kTypeMemo || columnType == kTypeWideMemo) return 4;
    if (columnType == kTypeWideString) return 2;
    if (valueSize == 1) return 0; // the value is one character
    return valueSize <= 256 ? 1 : 2;
}

// Turns a pattern joker or escape into one ANSI byte. ASCII passes through unchanged. Anything
// else is converted with the locale's collation, and it becomes '\0' when the conversion yields
// nothing.
char AnsiJoker(char16_t joker, uint32_t localeId) {
    if (joker < 0x80) return static_cast<char>(joker);
    const std::string ansi = CollationToAnsi(std::u16string(1, joker), localeId);
    return ansi.empty() ? '\0' : ansi[0];
}

} // namespace

// --- Char ----------------------------------------------------------------------------

TTdbCharType::TTdbCharType(bool nullable, bool hasNullByte, int16_t level)
    : TTdbDataType(kTypeChar, nullable, hasNullByte, level, 1) {}

// Every char type keeps a data size of one byte; only nullability, the null byte and the level
// vary.
std::unique_ptr<TTdbDataType> TTdbCharType::CreateVariant(bool nullable, bool hasNullByte,
                                                          int16_t level) const {
    return std::unique_ptr<TTdbDataType>(new TTdbCharType(nullable, hasNullByte, level));
}

std::u16string TTdbCharType::SqlName() const {
    return FNullable ? u"CHAR(1)" : u"CHAR(1) NOT NULL";
}

// A nullable type at level 4 or above takes null as its minimum; otherwise the minimum is the
// fresh inline value from NewInline.
void TTdbCharType::GetMinimum(TTdbDataValue& value) const {
    if (FNullable && FLevel >= 4) SetNull(value);
    else NewInline(value);
}

void TTdbCharType::GetMaximum(TTdbDataValue& value) const { NewInline(value)[0] = 0xFF; }

// The single byte holds the character itself. An empty string is stored as 0, and GetAnsiString
// maps 0 back to an empty string, so a NUL character cannot be stored. Text longer than one
// character throws kTdbErrInvalidValue.
void TTdbCharType::SetAnsiString(TTdbDataValue& value, std::string_view text) const {
    if (text.size() > 1) throw ETdbEngine::CreateMsg(kTdbErrInvalidValue, u"String too long");
    NewInline(value)[0] = text.empty() ? 0 : static_cast<uint8_t>(text[0]);
}

std::string TTdbCharType::GetAnsiString(const TTdbDataValue& value) const {
    const uint8_t c = ValueBytes(value)[0];
    return c == 0 ? std::string() : std::string(1, static_cast<char>(c));
}

// The length check runs on the UTF-16 text before conversion, which uses the fixed
// kOwnOrderLocaleId rather than a per-column collation; GetWideString converts back with the same
// id.
void TTdbCharType::SetWideString(TTdbDataValue& value, std::u16string_view text) const {
    if (text.size() > 1) throw ETdbEngine::CreateMsg(kTdbErrInvalidValue, u"String too long");
    SetAnsiString(value, CollationToAnsi(text, kOwnOrderLocaleId));
}

std::u16string TTdbCharType::GetWideString(const TTdbDataValue& value) const {
    return CollationToUtf16(GetAnsiString(value), kOwnOrderLocaleId);
}

// Orders by the raw byte values, with no collation applied. otherType is cast to TTdbCharType
// after CanCompareTo accepts it.
int TTdbCharType::CompareTo(const TTdbDataValue& thisValue, const TTdbDataValue& otherValue,
                            const TTdbDataType* otherType, TStrCmpOptions) const {
    if (!CanCompareTo(otherType)) RaiseInternal(u"Cannot compare these types");
    if (IsNull(thisValue) || otherType->IsNull(otherValue)) return 0;
    const auto& otherChar = static_cast<const TTdbCharType&>(*otherType);
    return TdbCompareResult(ValueBytes(thisValue)[0], otherChar.ValueBytes(otherValue)[0]);
}

std::u16string TTdbCharType::ConvertToString(const TTdbDataValue& value) const {
    if (IsNull(value)) return {};
    return GetWideString(value);
}

void TTdbCharType::ConvertFromString(TTdbDataValue& value, std::u16string_view text) const {
    SetWideString(value, text);
}

// --- strings --------------------------------------------------------------------------

TTdbStringType::TTdbStringType(int16_t columnType, bool nullable, bool hasNullByte,
                               int16_t level, std::u16string_view collationName,
                               int32_t maxLength, int32_t valueSize)
    : TTdbDataType(columnType, nullable, hasNullByte, level, valueSize),
      FMaxLength(maxLength),
      FCollationName(collationName),
      FPrefixSize(PrefixSizeOf(columnType, valueSize)),
      FValueSize(valueSize) {
    // The locale id and compare options are resolved from the collation name once, here. Every
    // later conversion, comparison and match uses these cached fields.
    const TTdbCollation collation = RequireCollation(collationName);
    FLocaleId = collation.LocaleId;
    FStrCmpOptions = collation.Options;
}

// Besides the base checks, the variants must share the maximum length and the collation name.
// other is cast unchecked to TTdbStringType.
bool TTdbStringType::SameVariant(const TTdbDataType& other) const {
    const auto& otherString = static_cast<const TTdbStringType&>(other);
    return TTdbDataType::SameVariant(other) && FMaxLength == otherString.FMaxLength &&
           FCollationName == otherString.FCollationName;
}

// Only kTypeString appends a COLLATE clause, and only for a non-empty collation name. Wide strings
// and memos never show their collation.
std::u16string TTdbStringType::SqlName() const {
    std::u16string name = SqlTypeName(FColumnType, FMaxLength);
    if (FColumnType == kTypeString && !FCollationName.empty()) name += u" COLLATE " + FCollationName;
    return name;
}

// Inverts the field size into a character count, taking off the null byte first. Wide: valueSize /
// 2 - 1, so 42 bytes give 20 characters after the 2-byte prefix. ANSI: 1 byte gives 1 character
// with no prefix, up to 256 bytes loses one prefix byte, and larger sizes lose two. Negative
// results clamp to 0.
int32_t TTdbStringType::CalcMaxLength(int16_t columnType, bool hasNullByte, int32_t size) {
    if (columnType == kTypeMemo || columnType == kTypeWideMemo) return kMemoLength;
    const int32_t valueSize = size - (hasNullByte ? 1 : 0);
    if (IsWideStringTypeCode(columnType)) return std::max(0, valueSize / 2 - 1);
    if (valueSize <= 1) return std::max(0, valueSize);
    return valueSize <= 256 ? valueSize - 1 : valueSize - 2;
}

bool TTdbStringType::IsSupportedCollation(std::u16string_view collationName) {
    return ResolveCollationName(collationName).has_value();
}

// Owned memo buffers always carry a flag byte at the front, whatever the field layout. Other types
// follow the field's own flag setting.
bool TTdbStringType::BufferHasFlag() const { return IsMemo() || FHasNullByte; }
bool TTdbStringType::BufferFlagFirst() const { return IsMemo() || FFlagFirst; }

// Decode is the one place that parses a value. The length comes from the prefix, or, with no
// prefix, is 1 when the single byte is non-zero. It is then clamped to FMaxLength and to the bytes
// left after flag and prefix. Example: 12 bytes with a flag and a 1-byte prefix leave 10 bytes, so
// at most 10 ANSI or 5 wide characters.
TTdbStringBytes TTdbStringType::Decode(const TTdbDataValue& value) const {
    const uint8_t* bytes = Bytes(value);
    const int64_t count = ByteCount(value);
    // A reference is a field; an owned value is a buffer.
    const bool hasFlag = value.IsReference() ? FHasNullByte : BufferHasFlag();
    const bool flagFirst = value.IsReference() ? FFlagFirst : BufferFlagFirst();
    TTdbStringBytes result;
    result.Present = !hasFlag || (flagFirst ? bytes[0] : bytes[count - 1]) != 0;
    const uint8_t* start = bytes + (hasFlag && flagFirst ? 1 : 0);
    const int64_t available = count - (hasFlag ? 1 : 0) - FPrefixSize;
    int64_t length = 0;
    if (FPrefixSize == 0) length = start[0] != 0 ? 1 : 0;
    else length = static_cast<int64_t>(tdbdata::ReadUnsigned(start, FPrefixSize));
    // A length read from a damaged field must not run past the field.
    length = std::min({length, int64_t{FMaxLength}, std::max<int64_t>(0, available) / CharSize()});
    result.Chars = start + FPrefixSize;
    result.Length = static_cast<int32_t>(length);
    return result;
}

// Allocates an owned buffer for length characters, marks it present and writes the prefix. It
// returns the start of the character area for the caller to fill. A prefix-less type always gets
// one character byte, even for length 0.
uint8_t* TTdbStringType::NewString(TTdbDataValue& value, int32_t length) const {
    const bool hasFlag = BufferHasFlag();
    const uint32_t charBytes = FPrefixSize == 0 ? 1 : static_cast<uint32_t>(length) * CharSize();
    const uint32_t size = (hasFlag ? 1 : 0) + FPrefixSize + charBytes;
    uint8_t* bytes = NewBuffer(value, size);
    if (hasFlag) bytes[BufferFlagFirst() ? 0 : size - 1] = 1;
    uint8_t* start = bytes + (hasFlag && BufferFlagFirst() ? 1 : 0);
    if (FPrefixSize > 0) tdbdata::WriteUnsigned(start, FPrefixSize, static_cast<uint64_t>(length));
    return start + FPrefixSize;
}

// A type that is not nullable never reports null, even if its flag byte reads 0.
bool TTdbStringType::IsNull(const TTdbDataValue& value) const {
    return FNullable && !Decode(value).Present;
}

// Builds an empty string and then clears its flag, giving a null distinct from the present empty
// string that GetDefault returns.
void TTdbStringType::SetNull(TTdbDataValue& value) const {
    CheckNullable();
    TTdbDataValue fresh;
    NewString(fresh, 0);
    const bool flagFirst = BufferFlagFirst();
    if (BufferHasFlag()) fresh.Buffer.Ptr[flagFirst ? 0 : fresh.Buffer.Size - 1] = 0;
    value = std::move(fresh);
}

void TTdbStringType::GetDefault(TTdbDataValue& value) const {
    TTdbDataValue fresh;
    NewString(fresh, 0);
    value = std::move(fresh);
}

void TTdbStringType::GetMinimum(TTdbDataValue& value) const {
    if (FNullable && FLevel >= 4) SetNull(value);
    else GetDefault(value);
}

// The maximum is a one-character string holding code zero, built through the wide or the ANSI
// setter to match the type.
void TTdbStringType::GetMaximum(TTdbDataValue& value) const {
    if (IsWide()) SetWideString(value, std::u16string_view(u"\0", 1));
    else SetAnsiString(value, std::string_view("\0", 1));
}

// Memos cannot be referenced in place; other strings refer to field bytes through the base class.
void TTdbStringType::SetReference(TTdbDataValue& value, const uint8_t* field) const {
    if (IsMemo()) RaiseInternal(u"A memo field holds a block number, not a text to refer to.");
    TTdbDataType::SetReference(value, field);
}

// Writes an owned value into a zero-filled field image of FDataSize bytes. The flag comes from
// Present, followed by the prefix and characters, and unused bytes stay zero. A prefix-less field
// gets the first character, or 0 when empty. A reference is copied unchanged by the base class.
void TTdbStringType::CopyTo(const TTdbDataValue& value, uint8_t* field) const {
    if (IsMemo()) RaiseInternal(u"A memo field holds a block number, not a text.");
    if (value.IsReference()) return TTdbDataType::CopyTo(value, field);
    const TTdbStringBytes text = Decode(value);
    std::vector<uint8_t> bytes(static_cast<size_t>(FDataSize), 0);
    uint8_t* start = bytes.data() + (FFlagFirst ? 1 : 0);
    if (FHasNullByte) bytes[FFlagFirst ? 0 : bytes.size() - 1] = text.Present ? 1 : 0;
    if (FPrefixSize == 0) {
        start[0] = text.Length > 0 ? text.Chars[0] : 0;
    } else {
        tdbdata::WriteUnsigned(start, FPrefixSize, static_cast<uint64_t>(text.Length));
        std::memcpy(start + FPrefixSize, text.Chars, static_cast<size_t>(text.Length) * CharSize());
    }
    std::memcpy(field, bytes.data(), bytes.size());
}

// Wide types accept any string type code. ANSI types accept only kTypeString and kTypeMemo, so a
// wide operand is compared from the wide side.
bool TTdbStringType::CanCompareTo(const TTdbDataType* other) const {
    const int16_t code = other->ColumnType();
    if (IsWide()) return IsStringTypeCode(code);
    return code == kTypeString || code == kTypeMemo;
}

std::u16string TTdbStringType::ConvertToString(const TTdbDataValue& value) const {
    if (IsNull(value)) return {};
    return GetWideString(value);
}

void TTdbStringType::ConvertFromString(TTdbDataValue& value, std::u16string_view text) const {
    SetWideString(value, text);
}

// Only shortens: a value already at or under length is left alone. Truncation goes through the
// text getters and setters, so the value is rebuilt in a new buffer.
void TTdbStringType::SetLength(TTdbDataValue& value, int32_t length) const {
    if (GetLength(value) <= length) return;
    if (IsWide()) SetWideString(value, GetWideString(value).substr(0, static_cast<size_t>(length)));
    else SetAnsiString(value, GetAnsiString(value).substr(0, static_cast<size_t>(length)));
}

int32_t TTdbStringType::GetLength(const TTdbDataValue& value) const {
    return Decode(value).Length;
}

// Extends a present value that is shorter than FMaxLength by one code-zero character. Null values
// and values already at full length are left as they are.
void TTdbStringType::GetMaximumFill(TTdbDataValue& value) const {
    if (IsNull(value) || GetLength(value) >= FMaxLength) return;
    if (IsWide()) SetWideString(value, GetWideString(value) + u'\0');
    else SetAnsiString(value, GetAnsiString(value) + '\0');
}

// --- ANSI strings ------------------------------------------------------------------------

std::unique_ptr<TTdbDataType> TTdbAnsiStringType::CreateVariant(bool nullable, bool hasNullByte,
                                                                int16_t level) const {
    return std::unique_ptr<TTdbDataType>(new TTdbAnsiStringType(
        FColumnType, nullable, hasNullByte, level, FCollationName, FMaxLength, FValueSize));
}

// Points into the value's own bytes, so the view lasts only as long as that value does.
std::string_view TTdbAnsiStringType::View(const TTdbDataValue& value) const {
    const TTdbStringBytes text = Decode(value);
    return {reinterpret_cast<const char*>(text.Chars), static_cast<size_t>(text.Length)};
}

// Silently truncates to FMaxLength, for example 30 bytes into a 20-character type keeps the first
// 20.
void TTdbAnsiStringType::SetAnsiString(TTdbDataValue& value, std::string_view text) const {
    const int32_t length = static_cast<int32_t>(std::min<size_t>(text.size(), static_cast<size_t>(FMaxLength)));
    TTdbDataValue fresh; // text may lie in value's own buffer
    uint8_t* chars = NewString(fresh, length);
    std::memcpy(chars, text.data(), static_cast<size_t>(length));
    value = std::move(fresh);
}

std::string TTdbAnsiStringType::GetAnsiString(const TTdbDataValue& value) const {
    return std::string(View(value));
}

void TTdbAnsiStringType::SetWideString(TTdbDataValue& value, std::u16string_view text) const {
    SetAnsiString(value, CollationToAnsi(text, FLocaleId));
}

std::u16string TTdbAnsiStringType::GetWideString(const TTdbDataValue& value) const {
    return CollationToUtf16(View(value), FLocaleId);
}

// The type's own compare options are ORed with the caller's, and the collation uses this type's
// locale. otherType is cast to TTdbAnsiStringType, which CanCompareTo allows only for ANSI codes.
int TTdbAnsiStringType::CompareTo(const TTdbDataValue& thisValue, const TTdbDataValue& otherValue,
                                  const TTdbDataType* otherType, TStrCmpOptions options) const {
    if (!CanCompareTo(otherType)) RaiseInternal(u"Cannot compare these types");
    if (IsNull(thisValue) || otherType->IsNull(otherValue)) return 0;
    const auto& otherAnsi = static_cast<const TTdbAnsiStringType&>(*otherType);
    return 2 + CollationCompare(View(thisValue), otherAnsi.View(otherValue),
                                static_cast<TStrCmpOptions>(FStrCmpOptions | options), FLocaleId);
}

// A null value or a null pattern never matches. When the code pages differ, the pattern is
// narrowed by its own type's GetAnsiString, using that type's locale, before matching under this
// type's collation.
bool TTdbAnsiStringType::Matches(const TTdbDataValue& value, const TTdbDataValue& pattern,
                                 const TTdbDataType* patternType, char16_t multiJoker,
                                 char16_t singleJoker, char16_t escape) const {
    if (IsNull(value) || patternType->IsNull(pattern)) return false;
    // A pattern in the same code page is read in place (no copy per match).
    const auto* ansiPattern = dynamic_cast<const TTdbAnsiStringType*>(patternType);
    const bool samePage = ansiPattern && CollationCodePage(ansiPattern->LocaleId()) == CollationCodePage(FLocaleId);
    const std::string converted = samePage ? std::string() : patternType->GetAnsiString(pattern);
    return MatchesText(View(value), samePage ? ansiPattern->View(pattern) : std::string_view(converted), multiJoker,
                       singleJoker, escape);
}

// The jokers and the escape are narrowed to single bytes in this type's locale before the
// collation match.
bool TTdbAnsiStringType::MatchesText(std::string_view text, std::string_view pattern, char16_t multiJoker,
                                     char16_t singleJoker, char16_t escape) const {
    return CollationMatches(text, pattern, AnsiJoker(multiJoker, FLocaleId), AnsiJoker(singleJoker, FLocaleId),
                            AnsiJoker(escape, FLocaleId), FStrCmpOptions, FLocaleId);
}

// Narrows the jokers once and builds a matcher that can be reused across many texts.
TTdbAnsiStringType::TTextMatcher TTdbAnsiStringType::MatcherFor(std::string_view pattern, char16_t multiJoker,
                                                                char16_t singleJoker, char16_t escape) const {
    return TTextMatcher(pattern, AnsiJoker(multiJoker, FLocaleId), AnsiJoker(singleJoker, FLocaleId),
                        AnsiJoker(escape, FLocaleId), FStrCmpOptions, FLocaleId);
}

// The quick pattern is built once and held by shared_ptr, so copies of a matcher share it.
TTdbAnsiStringType::TTextMatcher::TTextMatcher(std::string_view pattern, char multiJoker, char singleJoker,
                                               char escape, TStrCmpOptions options, uint32_t localeId)
    : FPattern(pattern), FMulti(multiJoker), FSingle(singleJoker), FEscape(escape), FOptions(options),
      FLocaleId(localeId),
      FQuick(std::make_shared<TTdbQuickLikePattern<char>>(FPattern, multiJoker, singleJoker, escape, options,
                                                          localeId)) {}

// As CollationMatches answers: quickly where it can, else by the collation.
bool TTdbAnsiStringType::TTextMatcher::Matches(std::string_view text) const {
    // The quick pass returns Yes, No or Unknown. Only Unknown falls through to the full collation
    // match over the stored pattern.
    const TTdbQuickLike quick = FQuick->Match(text);
    if (quick != TTdbQuickLike::Unknown) return quick == TTdbQuickLike::Yes;
    return CollationMatchesExactly(text, FPattern, FMulti, FSingle, FEscape, FOptions, FLocaleId);
}

// --- wide strings ------------------------------------------------------------------------

std::unique_ptr<TTdbDataType> TTdbWideStringType::CreateVariant(bool nullable, bool hasNullByte,
                                                                int16_t level) const {
    // Keeps column type, collation, maximum length and value size; only nullability, the null byte
    // and the level change.
    return std::unique_ptr<TTdbDataType>(new TTdbWideStringType(
        FColumnType, nullable, hasNullByte, level, FCollationName, FMaxLength, FValueSize));
}

// Truncates to FMaxLength UTF-16 units, but never ends on a lone high surrogate. Example:
// FMaxLength 3 with "ab" followed by a surrogate pair gives length 3, text[2] is a high surrogate,
// so only "ab" is stored. Each unit is written with WriteUInt16.
void TTdbWideStringType::SetWideString(TTdbDataValue& value, std::u16string_view text) const {
    size_t length = std::min(text.size(), static_cast<size_t>(FMaxLength));
    const bool splitsPair = length < text.size() && length > 0 && text[length - 1] >= 0xD800 &&
                            text[length - 1] <= 0xDBFF;
    if (splitsPair) --length;
    TTdbDataValue fresh;
    uint8_t* chars = NewString(fresh, static_cast<int32_t>(length));
    for (size_t i = 0; i < length; ++i) tdbdata::WriteUInt16(chars + 2 * i, text[i]);
    value = std::move(fresh);
}

// Reads each unit back with ReadUInt16, so the stored byte order is whatever tdbdata uses rather
// than the host's.
std::u16string TTdbWideStringType::GetWideString(const TTdbDataValue& value) const {
    const TTdbStringBytes text = Decode(value);
    std::u16string result(static_cast<size_t>(text.Length), u'\0');
    for (int32_t i = 0; i < text.Length; ++i) result[i] = tdbdata::ReadUInt16(text.Chars + 2 * i);
    return result;
}

// ANSI text passes through the type's locale in both directions.
void TTdbWideStringType::SetAnsiString(TTdbDataValue& value, std::string_view text) const {
    SetWideString(value, CollationToUtf16(text, FLocaleId));
}

std::string TTdbWideStringType::GetAnsiString(const TTdbDataValue& value) const {
    return CollationToAnsi(GetWideString(value), FLocaleId);
}

// Both sides are compared as UTF-16 under this type's locale, with its options ORed with the
// caller's.
int TTdbWideStringType::CompareTo(const TTdbDataValue& thisValue, const TTdbDataValue& otherValue,
                                  const TTdbDataType* otherType, TStrCmpOptions options) const {
    if (!CanCompareTo(otherType)) RaiseInternal(u"Cannot compare these types");
    if (IsNull(thisValue) || otherType->IsNull(otherValue)) return 0;
    // An ANSI operand comes over in its own type's code page.
    return 2 + CollationCompare(GetWideString(thisValue), otherType->GetWideString(otherValue),
                                static_cast<TStrCmpOptions>(FStrCmpOptions | options), FLocaleId);
}

// A null on either side never matches. The value and the pattern are both read as UTF-16, and the
// jokers are used as given, without narrowing.
bool TTdbWideStringType::Matches(const TTdbDataValue& value, const TTdbDataValue& pattern,
                                 const TTdbDataType* patternType, char16_t multiJoker,
                                 char16_t singleJoker, char16_t escape) const {
    if (IsNull(value) || patternType->IsNull(pattern)) return false;
    return CollationMatches(GetWideString(value), patternType->GetWideString(pattern), multiJoker,
                            singleJoker, escape, FStrCmpOptions, FLocaleId);
}
