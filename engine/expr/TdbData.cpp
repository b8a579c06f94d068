/*
 * Implements the value record's move and release, the type-family tests, and a process-wide cache
 * that interns every TTdbDataType variant. Each factory builds a candidate type object and hands
 * it to Intern. Under a mutex, Intern returns an equal cached type or keeps the candidate, so
 * callers share one pointer per variant that lives until the process ends. The base type's value
 * methods lay out field bytes in a TTdbDataValue in one of three forms: inline, as a reference to
 * a record field, or as an owned heap buffer. The null flag byte goes first or last as FFlagFirst
 * says. The base typed getters and setters raise internal errors, so each derived type overrides
 * only those it holds.
 */
#include "engine/expr/TdbData.h"

#include "engine/core/TdbError.h"
#include "engine/expr/TdbDataTypes.h"
#include "engine/storage/TdbDefinitions.h"

#include <cstring>
#include <mutex>
#include <typeinfo>

// --- TTdbDataValue ------------------------------------------------------------

TTdbDataValue::TTdbDataValue(TTdbDataValue&& other) noexcept {
    *this = std::move(other);
}

// The union is copied bytewise, so an owned buffer or a reference pointer passes to this record as
// it is. The source is then zeroed, so its destructor frees nothing. The move constructor reaches
// this with ColumnType 0, so its Release does nothing.
TTdbDataValue& TTdbDataValue::operator=(TTdbDataValue&& other) noexcept {
    // Without this check, Release would zero the record and the memcpy would then copy those zeros
    // back, losing the value.
    if (this == &other) return *this;
    Release();
    ColumnType = other.ColumnType;
    std::memcpy(Data, other.Data, sizeof Data);
    other.ColumnType = 0;
    std::memset(other.Data, 0, sizeof other.Data);
    return *this;
}

// The flag bits are masked off. The null type is stored as the full mask 0x1FFF, which does not
// fit the 13-bit field of a positive code, and is mapped back to kTypeNull here.
int16_t TTdbDataValue::TypeCode() const {
    const uint16_t code = ColumnType & kTdbValueCodeMask;
    return code == kTdbValueCodeMask ? kTypeNull : static_cast<int16_t>(code);
}

void TTdbDataValue::Release() {
    // Only a record with the owns bit is freed; a reference's DataPtr points into someone else's
    // record buffer.
    if (ColumnType & kTdbValueOwnsBuffer) delete[] Buffer.Ptr;
    ColumnType = 0;
    // After zeroing, ColumnType is 0, so IsEmpty reports the record as empty.
    std::memset(Data, 0, sizeof Data);
}

// --- type families --------------------------------------------------------------

bool IsIntegerTypeCode(int16_t code) {
    // Boolean, RecordId and Link count as integers here, alongside the sized integer codes.
    switch (code) {
    case kTypeSmallInt:
    case kTypeByte:
    case kTypeBoolean:
    case kTypeRecordId:
    case kTypeLink:
    case kTypeInteger:
    case kTypeBigInt: return true;
    default: return false;
    }
}

bool IsStringTypeCode(int16_t code) {
    // The memo codes and both wide codes count as strings.
    return code == kTypeString || code == kTypeMemo || IsWideStringTypeCode(code);
}

bool IsWideStringTypeCode(int16_t code) {
    return code == kTypeWideString || code == kTypeWideMemo;
}

// --- the type cache ---------------------------------------------------------------

namespace {

// Guards every read and append of the cache vector in Intern.
std::mutex gTypeCacheLock;

// Types live until the process ends, so the list is never destroyed: a
// thread still running at exit may use any type.
std::vector<std::unique_ptr<TTdbDataType>>& TypeCache() {
    // A function-local static is initialized once, even when first reached from several threads at
    // the same time.
    static auto* cache = new std::vector<std::unique_ptr<TTdbDataType>>;
    return *cache;
}

uint16_t ValueTypeWord(int16_t code) {
    // The filled bit is always set. Char has code 0, so without this bit a Char value would look
    // like an empty record. For example, code 0 gives 0x4000.
    return kTdbValueFilled | (static_cast<uint16_t>(code) & kTdbValueCodeMask);
}

constexpr int16_t kMinLevel = 1;
constexpr int16_t kMaxLevel = 6;
// Used as the length of every blob type; it is the largest int32_t.
constexpr int32_t kMaxBlobLength = 2147483647;

bool KeepsNullByte(int16_t code, bool nullable) {
    // Only nullable columns of codes that keep a flag byte get one; a non-nullable column never
    // does.
    return nullable && TypeKeepsNullByte(code);
}

} // namespace

// The scan is linear under the lock. A match needs the same dynamic class and SameVariant, which
// is called on the cached type, so overrides can compare their own parameters. When a match is
// found, the candidate is destroyed on return. Returned pointers stay valid because the vector
// holds unique_ptrs: growing the vector moves the pointers, not the types.
const TTdbDataType* TTdbDataType::Intern(std::unique_ptr<TTdbDataType> candidate) {
    std::lock_guard<std::mutex> lock(gTypeCacheLock);
    auto& cache = TypeCache();
    for (const auto& type : cache)
        if (typeid(*type) == typeid(*candidate) && type->SameVariant(*candidate)) return type.get();
    cache.push_back(std::move(candidate));
    return cache.back().get();
}

bool TTdbDataType::SameVariant(const TTdbDataType& other) const {
    // Compares only the base fields. A derived type's own parameters, such as a string's length or
    // collation, take part only through an override of this method.
    return FColumnType == other.FColumnType && FLevel == other.FLevel &&
           FNullable == other.FNullable && FHasNullByte == other.FHasNullByte &&
           FDataSize == other.FDataSize;
}

// FDataSize counts the flag byte. For example, an Integer with valueSize 4 and a flag byte gives
// 5. The flag leads the field only at level 6 and never for Char.
TTdbDataType::TTdbDataType(int16_t columnType, bool nullable, bool hasNullByte, int16_t level,
                           int32_t valueSize)
    : FLevel(level),
      FColumnType(columnType),
      FNullable(nullable),
      FHasNullByte(hasNullByte),
      FFlagFirst(hasNullByte && level >= 6 && columnType != kTypeChar),
      FDataSize(valueSize + (hasNullByte ? 1 : 0)) {
    // A bad level raises before the candidate reaches Intern, so no such type is ever cached.
    if (level < kMinLevel || level > kMaxLevel)
        RaiseInternal(u"A data type needs a table level from 1 to 6.");
}

const TTdbDataType* TTdbDataType::GetNullableType(bool nullable) const {
    // Returning this keeps identity: asking for the same nullability yields the very same object.
    if (nullable == FNullable) return this;
    // Turning nullable keeps an existing flag byte or adds one where the code keeps it. Turning
    // non-nullable always drops it, which shrinks FDataSize by one.
    bool hasNullByte = nullable && (TypeKeepsNullByte(FColumnType) || FHasNullByte);
    return Intern(CreateVariant(nullable, hasNullByte, FLevel));
}

const TTdbDataType* TTdbDataType::GetLevelType(int16_t level) const {
    if (level == FLevel) return this;
    // Date and TimeStamp fields of old files may carry a flag byte; level 6
    // fields of these types never do.
    bool hasNullByte = FHasNullByte;
    if (level >= kMaxLevel && (FColumnType == kTypeDate || FColumnType == kTypeTimeStamp))
        hasNullByte = false;
    // The constructor recomputes FFlagFirst from the new level, so moving between level 5 and
    // level 6 also moves the flag byte between the end and the start of the field.
    return Intern(CreateVariant(FNullable, hasNullByte, level));
}

// --- the factories ----------------------------------------------------------------

const TTdbDataType* TTdbDataType::GetNullType(int16_t level) {
    // The null type takes no nullability, so it varies only by level.
    return Intern(std::unique_ptr<TTdbDataType>(new TTdbNullType(level)));
}

const TTdbDataType* TTdbDataType::GetDataType(int16_t columnType, bool nullable, int16_t level) {
    // Computed once for the codes built directly here; the float, date, memo and blob paths pass
    // their own flag settings instead.
    const bool hasNullByte = KeepsNullByte(columnType, nullable);
    switch (columnType) {
    // The null and relation types ignore nullable.
    case kTypeNull: return GetNullType(level);
    case kTypeChar: return Intern(std::unique_ptr<TTdbDataType>(new TTdbCharType(nullable, hasNullByte, level)));
    case kTypeSmallInt:
    case kTypeByte:
    case kTypeBoolean:
    case kTypeRecordId:
    case kTypeLink:
    case kTypeInteger:
    case kTypeBigInt:
        return Intern(std::unique_ptr<TTdbDataType>(
            new TTdbIntegerType(columnType, nullable, hasNullByte, level)));
    case kTypeFloat: return GetFloatType(nullable, level);
    case kTypeDate:
    case kTypeTime:
    // Always precision 4, with the flag byte derived from nullable.
    case kTypeTimeStamp: return GetDateTimeType(columnType, nullable, level, 4, hasNullByte);
    case kTypeMemo:
    // The memos take no collation here, and the length 0 is ignored by GetStringType.
    case kTypeWideMemo: return GetStringType(columnType, nullable, level, u"", 0);
    case kTypeBlob: return GetBinaryType(kTypeBlob, nullable, level, kMaxBlobLength);
    case kTypeRelation: return Intern(std::unique_ptr<TTdbDataType>(new TTdbRelationType(level)));
    case kTypeGuid: return Intern(std::unique_ptr<TTdbDataType>(new TTdbGuidType(nullable, hasNullByte, level)));
    default: return nullptr; // String, Enum, WideString and fixed binary need more
    }
}

// size is the whole field, flag byte included. Whether a flag byte exists follows only from
// nullable and the code.
const TTdbDataType* TTdbDataType::GetDataType(int16_t columnType, bool nullable, int32_t size,
                                              int16_t level) {
    return GetColumnType(columnType, nullable, KeepsNullByte(columnType, nullable), size, level);
}

const TTdbDataType* TTdbDataType::GetColumnType(int16_t columnType, bool nullable,
                                                bool hasNullByte, int32_t size, int16_t level,
                                                std::u16string_view collationName) {
    // The value bytes without the flag byte. For example, a nullable 5-byte field with a flag
    // gives 4.
    const int32_t valueSize = size - (hasNullByte ? 1 : 0);
    switch (columnType) {
    case kTypeString:
    case kTypeWideString: {
        const int32_t maxLength = TTdbStringType::CalcMaxLength(columnType, hasNullByte, size);
        const int32_t limit = columnType == kTypeString ? TTdbStringType::kMaxAnsiLength
                                                        : TTdbStringType::kMaxWideLength;
        // Raises 189 with the computed length and the bounds 1 and limit.
        if (maxLength < 1 || maxLength > limit)
            throw ETdbEngine(kTdbErrStringLength, TTdbMsgArgs{int64_t{maxLength}, int64_t{1}, int64_t{limit}});
        if (columnType == kTypeString)
            return static_cast<const TTdbStringType*>(Intern(std::unique_ptr<TTdbDataType>(
                new TTdbAnsiStringType(columnType, nullable, hasNullByte, level, collationName,
                                       maxLength, valueSize))));
        return static_cast<const TTdbStringType*>(Intern(std::unique_ptr<TTdbDataType>(
            new TTdbWideStringType(columnType, nullable, hasNullByte, level, collationName,
                                   maxLength, valueSize))));
    }
    case kTypeMemo:
    case kTypeWideMemo: return GetStringType(columnType, nullable, level, collationName, 0);
    case kTypeBinary:
        // Four of the value bytes are not counted in the binary's length. For example, a 14-byte
        // field with a flag byte gives valueSize 13 and passes 9.
        if (valueSize < 4) RaiseInternal(u"A fixed binary field needs at least 4 bytes.");
        return Intern(std::unique_ptr<TTdbDataType>(
            new TTdbBinaryType(kTypeBinary, nullable, hasNullByte, level, valueSize - 4)));
    case kTypeTime:
        // Two value bytes give precision 2, which is 16-bit minutes; anything larger gives
        // precision 4. For example, a 3-byte field with a flag byte has valueSize 2, so it gets
        // precision 2.
        return GetDateTimeType(kTypeTime, nullable, level, valueSize <= 2 ? 2 : 4, hasNullByte);
    case kTypeDate:
    // The caller's hasNullByte passes through, so a Date or TimeStamp from an old file keeps its
    // flag byte.
    case kTypeTimeStamp: return GetDateTimeType(columnType, nullable, level, 4, hasNullByte);
    case kTypeChar:
        return Intern(std::unique_ptr<TTdbDataType>(new TTdbCharType(nullable, hasNullByte, level)));
    // RecordId and Link are not listed here. They reach the default branch, where the flag byte is
    // derived from nullable instead of taken from hasNullByte.
    case kTypeSmallInt:
    case kTypeByte:
    case kTypeBoolean:
    case kTypeInteger:
    case kTypeBigInt:
        return Intern(std::unique_ptr<TTdbDataType>(
            new TTdbIntegerType(columnType, nullable, hasNullByte, level)));
    case kTypeFloat:
        // Float takes the caller's flag byte, with precision and scale 0.
        return Intern(std::unique_ptr<TTdbDataType>(new TTdbFloatType(nullable, hasNullByte, level, 0, 0)));
    case kTypeGuid:
        return Intern(std::unique_ptr<TTdbDataType>(new TTdbGuidType(nullable, hasNullByte, level)));
    // Size, flag byte and collation are dropped here. Codes that the level-only factory does not
    // build, such as Enum, yield nullptr.
    default: return GetDataType(columnType, nullable, level);
    }
}

const TTdbDataType* TTdbDataType::GetVariableType(const TTdbDataType* dataType) {
    const int16_t code = dataType->ColumnType();
    // Returning the same pointer keeps identity for every code other than the two memos.
    if (code != kTypeMemo && code != kTypeWideMemo) return dataType;
    // The cast relies on memo types being built only as string types, as GetStringType does.
    const auto* memo = static_cast<const TTdbStringType*>(dataType);
    if (code == kTypeMemo)
        return GetStringType(kTypeString, memo->Nullable(), memo->Level(), memo->CollationName(),
                             TTdbStringType::kMaxAnsiLength);
    return GetStringType(kTypeWideString, memo->Nullable(), memo->Level(), memo->CollationName(),
                         TTdbStringType::kMaxWideLength);
}

// Every result is at level 6. All except Enum are nullable. The four integer codes widen to
// BigInt. Both string codes get the wide length limit, even ANSI String. Enum maps to a
// non-nullable Byte.
const TTdbDataType* TTdbDataType::GetDerozUVDataType(int16_t columnType) {
    constexpr int16_t kLevel = 6;
    switch (columnType) {
    case kTypeString:
    case kTypeWideString:
        return GetStringType(columnType, true, kLevel, u"", TTdbStringType::kMaxWideLength);
    case kTypeSmallInt:
    case kTypeByte:
    case kTypeInteger:
    case kTypeBigInt: return GetDataType(kTypeBigInt, true, kLevel);
    case kTypeFloat:
    case kTypeBoolean:
    case kTypeDate:
    case kTypeBlob:
    case kTypeTime:
    case kTypeTimeStamp: return GetDataType(columnType, true, kLevel);
    case kTypeEnum: return GetDataType(kTypeByte, false, kLevel);
    default: return nullptr;
    }
}

const TTdbFloatType* TTdbDataType::GetFloatType(bool nullable, int16_t level, int16_t precision,
                                                int16_t scale) {
    return static_cast<const TTdbFloatType*>(Intern(std::unique_ptr<TTdbDataType>(
        new TTdbFloatType(nullable, nullable, level, precision, scale))));
}

// The item list moves into the type. Whether two enum types with equal items share one object
// depends on the enum type's SameVariant.
const TTdbEnumType* TTdbDataType::GetEnumType(std::u16string_view name, bool flags,
                                              std::vector<TTdbEnumItem> items, bool nullable,
                                              int16_t level) {
    return static_cast<const TTdbEnumType*>(Intern(std::unique_ptr<TTdbDataType>(
        new TTdbEnumType(std::u16string(name), flags, std::move(items), nullable, level))));
}

const TTdbEnumType* TTdbDataType::GetEnumType(std::u16string_view name, bool flags,
                                              std::u16string_view names, char16_t separator,
                                              char16_t quote, bool nullable, int16_t level) {
    std::vector<TTdbEnumItem> items;
    std::u16string current;
    bool quoted = false;
    // Trailing spaces are trimmed, even those inside quotes. An empty name becomes Enum followed
    // by its 1-based position. Values are the position, or with flags 1 shifted by position minus
    // 1 up to position 31 and 0 beyond. For example, the third item gets 3, or 4 with flags.
    auto finishItem = [&]() {
        while (!current.empty() && current.back() == u' ') current.pop_back();
        const int32_t position = static_cast<int32_t>(items.size()) + 1;
        if (current.empty()) {
            const std::string generated = "Enum" + std::to_string(position);
            current.assign(generated.begin(), generated.end());
        }
        const int32_t value = flags ? (position <= 31 ? int32_t{1} << (position - 1) : 0) : position;
        items.push_back({current, value});
        current.clear();
    };
    // Leading spaces are skipped while the current name is empty and unquoted. Inside quotes,
    // separators and spaces are kept and a doubled quote adds one quote. A quote outside quotes
    // starts quoting even in the middle of a name.
    for (size_t i = 0; i < names.size(); ++i) {
        const char16_t c = names[i];
        if (quoted) {
            if (c != quote) current += c;
            else if (i + 1 < names.size() && names[i + 1] == quote) current += c, ++i;
            else quoted = false;
        } else if (c == quote) {
            quoted = true;
        } else if (c == separator) {
            finishItem();
        } else if (c != u' ' || !current.empty()) {
            current += c;
        }
    }
    // The last name is appended only for non-empty input. For example, "a,b," gives three items,
    // the third named Enum3, while empty input gives no items.
    if (!names.empty()) finishItem();
    return GetEnumType(name, flags, std::move(items), nullable, level);
}

const TTdbDateTimeType* TTdbDataType::GetDateTimeType(int16_t columnType, bool nullable,
                                                      int16_t level, int16_t precision,
                                                      bool hasNullByte) {
    // Only Date, Time and TimeStamp are accepted; the precision passes through unchecked.
    if (columnType != kTypeDate && columnType != kTypeTime && columnType != kTypeTimeStamp)
        RaiseInternal(u"Not a date or time type.");
    return static_cast<const TTdbDateTimeType*>(Intern(std::unique_ptr<TTdbDataType>(
        new TTdbDateTimeType(columnType, nullable, hasNullByte, level, precision))));
}

const TTdbStringType* TTdbDataType::GetStringType(int16_t columnType, bool nullable,
                                                  int16_t level,
                                                  std::u16string_view collationName,
                                                  int32_t maxLength) {
    if (!IsStringTypeCode(columnType)) RaiseInternal(u"Not a string type.");
    const bool hasNullByte = KeepsNullByte(columnType, nullable);
    std::unique_ptr<TTdbDataType> candidate;
    // Memos ignore maxLength and never get a flag byte, whatever KeepsNullByte said. Their value
    // size is a 4-byte block number.
    if (columnType == kTypeMemo || columnType == kTypeWideMemo) {
        constexpr int32_t kBlockNumberSize = 4;
        if (columnType == kTypeMemo)
            candidate.reset(new TTdbAnsiStringType(columnType, nullable, false, level, collationName,
                                                   TTdbStringType::kMemoLength, kBlockNumberSize));
        else
            candidate.reset(new TTdbWideStringType(columnType, nullable, false, level, collationName,
                                                   TTdbStringType::kMemoLength, kBlockNumberSize));
        return static_cast<const TTdbStringType*>(Intern(std::move(candidate)));
    }
    const int32_t limit =
        columnType == kTypeString ? TTdbStringType::kMaxAnsiLength : TTdbStringType::kMaxWideLength;
    // Raises 189 before any type is built.
    if (maxLength < 1 || maxLength > limit)
        throw ETdbEngine(kTdbErrStringLength,
                         TTdbMsgArgs{int64_t{maxLength}, int64_t{1}, int64_t{limit}});
    // An ANSI string takes a 1-byte length prefix below 256 characters and 2 bytes from 256 on; a
    // wide string takes 2 plus 2 bytes per character. For example, String 100 gives 101, String
    // 300 gives 302 and WideString 10 gives 22.
    const int32_t valueSize = columnType == kTypeString
                                  ? (maxLength < 256 ? maxLength + 1 : maxLength + 2)
                                  : 2 + 2 * maxLength;
    // The flag byte is added here and stripped again in GetColumnType, which derives the maximum
    // length back from this size. The two formulas must therefore agree.
    return static_cast<const TTdbStringType*>(
        GetColumnType(columnType, nullable, hasNullByte, valueSize + (hasNullByte ? 1 : 0), level,
                      collationName));
}

const TTdbStringType* TTdbDataType::GetApproxStringType(int16_t columnType, bool nullable,
                                                        int16_t level,
                                                        std::u16string_view collationName,
                                                        int32_t length) {
    if (columnType == kTypeMemo || columnType == kTypeWideMemo)
        return GetStringType(columnType, nullable, level, collationName, 0);
    const int32_t limit =
        columnType == kTypeString ? TTdbStringType::kMaxAnsiLength : TTdbStringType::kMaxWideLength;
    // Integer ceiling to a multiple of step. For example, length 45 with step 10 gives 50.
    auto roundUp = [length](int32_t step) { return (length + step - 1) / step * step; };
    int32_t rounded = limit;
    // Zero and negative lengths also give 10. For example, 101 gives 200, 2500 gives 3000, and
    // anything above 10000 gives the limit.
    if (length <= 10) rounded = 10;
    else if (length <= 100) rounded = roundUp(10);
    else if (length <= 1000) rounded = roundUp(100);
    else if (length <= 10000) rounded = roundUp(1000);
    // The min keeps a rounded length within the limit of the string's code.
    return GetStringType(columnType, nullable, level, collationName, std::min(rounded, limit));
}

const TTdbBinaryType* TTdbDataType::GetBinaryType(int16_t columnType, bool nullable,
                                                  int16_t level, int32_t maxLength) {
    if (columnType != kTypeBlob && columnType != kTypeBinary) RaiseInternal(u"Not a binary type.");
    // Checked for blobs as well, even though a blob's length is then replaced by kMaxBlobLength.
    if (maxLength < 0) RaiseInternal(u"A binary type needs a length of at least 0.");
    const bool hasNullByte = KeepsNullByte(columnType, nullable);
    return static_cast<const TTdbBinaryType*>(Intern(std::unique_ptr<TTdbDataType>(
        new TTdbBinaryType(columnType, nullable, hasNullByte, level,
                           columnType == kTypeBlob ? kMaxBlobLength : maxLength))));
}

// --- names ------------------------------------------------------------------------

std::u16string TTdbDataType::SqlName() const {
    // The name comes from the column code alone; derived types may override it to add their
    // parameters.
    return SqlTypeName(FColumnType);
}

std::u16string TTdbDataType::TplName() const {
    switch (FColumnType) {
    case kTypeNull: return u"<null type>";
    case kTypeChar:
    case kTypeString:
    case kTypeMemo:
    case kTypeWideString:
    case kTypeWideMemo: return u"String";
    case kTypeFloat: return u"Real";
    case kTypeDate: return u"Date";
    case kTypeTime: return u"Time";
    case kTypeTimeStamp: return u"DateTime";
    case kTypeEnum: return u"<enumeration>";
    case kTypeBlob:
    case kTypeBinary: return u"Blob";
    case kTypeRelation: return u"Relation";
    case kTypeGuid: return u"Guid";
    // Every code not listed, the integer family among them, is called Integer.
    default: return u"Integer";
    }
}

// --- value bytes ------------------------------------------------------------------

bool TTdbDataType::IsOfType(const TTdbDataValue& value) const {
    // Only the type code is compared, so a value of one String variant also passes for another
    // String variant. An empty record never passes.
    return !value.IsEmpty() && value.TypeCode() == FColumnType;
}

const uint8_t* TTdbDataType::Bytes(const TTdbDataValue& value) const {
    // Raises for an empty record or another code, before any byte is read.
    if (!IsOfType(value)) RaiseInternal(u"The value does not belong to the type " + SqlName() + u".");
    // The reference bit is tested first, because a reference record has no owned buffer to read.
    if (value.IsReference()) return value.DataPtr;
    if (value.ColumnType & kTdbValueOwnsBuffer) return value.Buffer.Ptr;
    return value.Data;
}

uint32_t TTdbDataType::ByteCount(const TTdbDataValue& value) const {
    // An owned buffer reports its own size; inline and reference values report the type's field
    // size.
    if ((value.ColumnType & kTdbValueOwnsBuffer) && !value.IsReference()) return value.Buffer.Size;
    return static_cast<uint32_t>(FDataSize);
}

bool TTdbDataType::FlagPresent(const TTdbDataValue& value) const {
    // Bytes runs first, so a mismatched value raises even for a type without a flag byte.
    const uint8_t* bytes = Bytes(value);
    if (!FHasNullByte) return true;
    // A trailing flag is read at ByteCount minus 1, so for an owned buffer it is the buffer's last
    // byte.
    return (FFlagFirst ? bytes[0] : bytes[ByteCount(value) - 1]) != 0;
}

bool TTdbDataType::NullByFlag(const TTdbDataValue& value) const {
    // Only nullable types with a flag byte can be null here; the base IsNull knows no other
    // marker.
    return FNullable && FHasNullByte && !FlagPresent(value);
}

// The type word must be set before SetFlag, which reads the owns and reference bits and ByteCount.
// For example, a level-6 Integer with a flag byte sets Data[0] to 1 and returns Data plus 1, while
// at level 5 it sets Data[4] and returns Data.
uint8_t* TTdbDataType::NewInline(TTdbDataValue& value) const {
    value.Release();
    value.ColumnType = ValueTypeWord(FColumnType);
    SetFlag(value, true);
    return value.Data + (FFlagFirst ? 1 : 0);
}

uint8_t* TTdbDataType::NewBuffer(TTdbDataValue& value, uint32_t size) const {
    // Allocating before Release leaves the value unchanged if new throws. A size of 0 still
    // allocates one zeroed byte. No flag byte is written here.
    uint8_t* buffer = new uint8_t[size == 0 ? 1 : size]();
    value.Release();
    value.ColumnType = ValueTypeWord(FColumnType) | kTdbValueOwnsBuffer;
    value.Buffer.Ptr = buffer;
    value.Buffer.Size = size;
    return buffer;
}

void TTdbDataType::SetFlag(TTdbDataValue& value, bool present) const {
    // References are left untouched, since they view a record buffer through a const pointer.
    if (!FHasNullByte || value.IsReference()) return;
    uint8_t* bytes = (value.ColumnType & kTdbValueOwnsBuffer) ? value.Buffer.Ptr : value.Data;
    const uint32_t count = ByteCount(value);
    bytes[FFlagFirst ? 0 : count - 1] = present ? 1 : 0;
}

void TTdbDataType::CheckNullable() const {
    // Raises 47 with the type's SQL name.
    if (!FNullable) throw ETdbEngine(kTdbErrNotNullable, TTdbMsgArgs{SqlName()});
}

void TTdbDataType::RaiseInternal(std::u16string_view text) {
    // Raises the internal error with the given text. Every base getter relies on this not
    // returning.
    throw ETdbEngine::CreateMsg(kTdbErrInternal, std::u16string(text));
}

void TTdbDataType::RaiseOutOfRange(std::u16string_view value, std::u16string_view minimum,
                                   std::u16string_view maximum) const {
    throw ETdbEngine(kTdbErrOutOfRange,
                     TTdbMsgArgs{std::u16string(value), SqlName(), std::u16string(minimum),
                                 std::u16string(maximum)});
}

// --- value operations every type shares ------------------------------------------------

void TTdbDataType::SetReference(TTdbDataValue& value, const uint8_t* field) const {
    // The field is not owned or copied, so it must outlive the value.
    value.Release();
    value.ColumnType = ValueTypeWord(FColumnType) | kTdbValueReference;
    value.DataPtr = field;
}

void TTdbDataType::CopyTo(const TTdbDataValue& value, uint8_t* field) const {
    // memmove allows the field to overlap the value's own bytes, as when a reference points at
    // that very field.
    std::memmove(field, Bytes(value), static_cast<size_t>(FDataSize));
}

void TTdbDataType::Assign(TTdbDataValue& value, const TTdbDataValue& other,
                          const TTdbDataType* otherType) const {
    // This type is the target. Convert leaves value unchanged when the conversion fails.
    Convert(other, otherType, value, this);
}

bool TTdbDataType::IsNull(const TTdbDataValue& value) const {
    return NullByFlag(value);
}

void TTdbDataType::SetNull(TTdbDataValue& value) const {
    // A non-nullable type raises before value is touched.
    CheckNullable();
    NewInline(value);
    // The result is inline zero bytes with the flag cleared. A type without a flag byte gets all
    // zero bytes, since SetFlag then does nothing.
    SetFlag(value, false);
}

void TTdbDataType::SetNullOrDefault(TTdbDataValue& value) const {
    // Nullable types get null; others get their default.
    if (FNullable) SetNull(value);
    else GetDefault(value);
}

void TTdbDataType::GetDefault(TTdbDataValue& value) const {
    // The base default is zero value bytes with the flag set to present, for example 0 for an
    // Integer.
    NewInline(value);
}

void TTdbDataType::GetMinimum(TTdbDataValue&) const {
    // Types that have an order override this method and GetMaximum.
    RaiseInternal(u"Cannot compare these types");
}

void TTdbDataType::GetMaximum(TTdbDataValue&) const {
    RaiseInternal(u"Cannot compare these types");
}

// The typed getters and setters of types that do not hold such values.

void TTdbDataType::SetInteger(TTdbDataValue&, int64_t) const { RaiseInternal(u"Cannot assign integer."); }
// RaiseInternal is [[noreturn]], so these getters need no return statement.
int64_t TTdbDataType::GetInteger(const TTdbDataValue&) const { RaiseInternal(u"Is not an integer."); }
void TTdbDataType::SetDouble(TTdbDataValue&, double) const { RaiseInternal(u"Cannot assign double."); }
double TTdbDataType::GetDouble(const TTdbDataValue&) const { RaiseInternal(u"Is not a number."); }
void TTdbDataType::SetGuid(TTdbDataValue&, const TTdbGuid&) const { RaiseInternal(u"Cannot assign GUID."); }
TTdbGuid TTdbDataType::GetGuid(const TTdbDataValue&) const { RaiseInternal(u"Is not a GUID."); }
void TTdbDataType::SetTime(TTdbDataValue&, int64_t) const { RaiseInternal(u"Cannot assign time."); }
int64_t TTdbDataType::GetTime(const TTdbDataValue&) const { RaiseInternal(u"Is not a time."); }
void TTdbDataType::SetDate(TTdbDataValue&, int32_t) const { RaiseInternal(u"Cannot assign date."); }
int32_t TTdbDataType::GetDate(const TTdbDataValue&) const { RaiseInternal(u"Is not a date."); }
void TTdbDataType::SetTimeStamp(TTdbDataValue&, const TTdbTimeStamp&) const {
    RaiseInternal(u"Cannot assign time stamp.");
}
TTdbTimeStamp TTdbDataType::GetTimeStamp(const TTdbDataValue&) const { RaiseInternal(u"Is not a date."); }
void TTdbDataType::SetAnsiString(TTdbDataValue&, std::string_view) const {
    RaiseInternal(u"Cannot assign ANSI string.");
}
std::string TTdbDataType::GetAnsiString(const TTdbDataValue&) const {
    RaiseInternal(u"Is not an ANSI string.");
}
void TTdbDataType::SetWideString(TTdbDataValue&, std::u16string_view) const {
    RaiseInternal(u"Cannot assign Unicode string.");
}
std::u16string TTdbDataType::GetWideString(const TTdbDataValue&) const {
    RaiseInternal(u"Is not a wide string.");
}
void TTdbDataType::SetBytes(TTdbDataValue&, std::span<const uint8_t>, std::span<const uint8_t>) const {
    RaiseInternal(u"Cannot assign bytes.");
}
std::vector<uint8_t> TTdbDataType::GetBytes(const TTdbDataValue&) const {
    RaiseInternal(u"Is not a binary.");
}

std::u16string TTdbDataType::ConvertToString(const TTdbDataValue&) const {
    RaiseInternal(u"Cannot convert to string");
}

void TTdbDataType::ConvertFromString(TTdbDataValue&, std::u16string_view) const {
    RaiseInternal(u"Cannot convert to string");
}

// --- comparison -------------------------------------------------------------------------

bool TTdbDataType::CanCompareTo(const TTdbDataType* other) const {
    // The base type can compare only to a type with the same code.
    return other->FColumnType == FColumnType;
}

int TTdbDataType::CompareTo(const TTdbDataValue&, const TTdbDataValue&, const TTdbDataType*,
                            TStrCmpOptions) const {
    RaiseInternal(u"Cannot compare these types");
}

bool TTdbDataType::CanCompare(const TTdbDataType* type1, const TTdbDataType* type2) {
    // Symmetric: true when either side can compare to the other.
    return type1->CanCompareTo(type2) || type2->CanCompareTo(type1);
}

int TTdbDataType::Compare(const TTdbDataValue& value1, const TTdbDataValue& value2,
                          const TTdbDataType* type1, const TTdbDataType* type2,
                          TStrCmpOptions options) {
    // A null on either side yields 0 before any CompareTo runs.
    if (type1->IsNull(value1) || type2->IsNull(value2)) return 0;
    if (type1->CanCompareTo(type2)) return type1->CompareTo(value1, value2, type2, options);
    const int mirrored = type2->CompareTo(value2, value1, type1, options);
    // Subtracting from 4 swaps 1 and 3 and keeps 2. For example, if type2 finds value2 less than
    // value1 (1), the result is 3.
    return mirrored == 0 ? 0 : 4 - mirrored;
}
