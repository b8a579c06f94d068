// Data types and typed values.
//
// Every column, literal and intermediate result has a data type: one shared,
// immutable TTdbDataType object per variant (type code, table level,
// nullability, flag byte and the variant's own parameters such as a string's
// maximum length and collation). Types are interned in one process-wide list
// and never freed, so callers compare them by identity. Interning is guarded
// by a mutex; an interned type may be used from any thread.
//
// A value travels in a TTdbDataValue record. A value of a fixed-size type
// holds its field bytes inline, exactly as a record stores them (null flag
// byte included); a reference value points at the field inside a record
// buffer and owns nothing; a string or binary value owns a heap buffer. The
// record does not know its type: every operation is a method of the type the
// value belongs to. A value record is owned by one thread.
//
// Field bytes of the fixed-size types, integers little-endian (F = the null
// flag byte, 1 = present, 0 = NULL; at table levels 1 to 5 it is the last
// byte of the field, at level 6 the first, for Char always the last):
//   Char           1 character, 0 = empty                 1 (+F)
//   SmallInt       16-bit signed                          2 (+F)
//   Float          IEEE 754 double                        8 (+F)
//   Byte, Boolean  8-bit unsigned                         1 (+F)
//   Date           year * 512 + month * 32 + day          4 (+F only in old files)
//   Enum           the item value, 0 = NULL               1
//   RecordId, Link 32-bit record id, 0 = NULL             4
//   Time           16-bit minutes (precision <= 2) or     2 or 4 (+F)
//                  32-bit milliseconds since midnight
//   Integer        32-bit signed                          4 (+F)
//   TimeStamp      packed date, then 32-bit milliseconds  8 (+F only in old files)
//   BigInt         64-bit signed                          8 (+F)
//   Guid           32-bit, 16-bit, 16-bit, 8 bytes        16 (+F)
// Strings, binaries, memos and blobs: see TdbDataTypes.h.
#pragma once

#include "engine/expr/TdbCollation.h"
#include "engine/expr/TdbTypeCodes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TTdbFloatType;
class TTdbEnumType;
class TTdbDateTimeType;
class TTdbStringType;
class TTdbBinaryType;

// Engine error codes the types raise.
constexpr int16_t kTdbErrTypeMismatch = 44;
constexpr int16_t kTdbErrInvalidNumber = 46;
constexpr int16_t kTdbErrNotNullable = 47;
constexpr int16_t kTdbErrInvalidValue = 43;
constexpr int16_t kTdbErrInternal = 52;
constexpr int16_t kTdbErrOutOfRange = 81;
constexpr int16_t kTdbErrInvalidDate = 137;
constexpr int16_t kTdbErrInvalidTime = 140;
constexpr int16_t kTdbErrInvalidTimeStamp = 158;
constexpr int16_t kTdbErrDivisionByZero = 178;
constexpr int16_t kTdbErrStringLength = 189;

// Time of day as SetTime/GetTime exchange it: 100-nanosecond units.
constexpr int64_t kTdbTimeUnitsPerMs = 10000;
constexpr int64_t kTdbTimeUnitsPerMinute = 60000 * kTdbTimeUnitsPerMs;
constexpr int32_t kTdbMsPerDay = 86400000;
constexpr int64_t kTdbTimeUnitsPerDay = kTdbMsPerDay * kTdbTimeUnitsPerMs;

// A packed date (year shl 9 or month shl 5 or day) and milliseconds since
// midnight.
struct TTdbTimeStamp {
    int32_t Date = 0;
    int32_t Time = 0;
    bool operator==(const TTdbTimeStamp&) const = default;
};

struct TTdbGuid {
    uint32_t D1 = 0;
    uint16_t D2 = 0;
    uint16_t D3 = 0;
    std::array<uint8_t, 8> D4{};
    bool operator==(const TTdbGuid&) const = default;
};

// One item of an enumeration type.
struct TTdbEnumItem {
    std::u16string Name;
    int32_t Value = 0;
    bool operator==(const TTdbEnumItem&) const = default;
};

enum TTdbDataBinaryOperator { dboPlus, dboMinus, dboMultiply, dboDivide, dboDiv, dboMod, dboAnd, dboOr };
enum TTdbDataUnaryOperator { duoMinus, duoNot, duoInc, duoStringUpper, duoStringLower };

// The longest inline field: a Guid with its flag byte.
constexpr size_t kTdbValueInlineSize = 17;

// Bits of TTdbDataValue::ColumnType. A filled record always has kTdbValueFilled,
// so that a Char value (type code 0) is not taken for an empty record.
constexpr uint16_t kTdbValueReference = 0x8000;
constexpr uint16_t kTdbValueFilled = 0x4000;
constexpr uint16_t kTdbValueOwnsBuffer = 0x2000;
constexpr uint16_t kTdbValueCodeMask = 0x1FFF; // the type code; the null type is 0x1FFF

// The value record. Moving hands an owned buffer over; copies are made through
// a type's Assign. Destruction frees an owned buffer.
struct TTdbDataValue {
    TTdbDataValue() = default;
    ~TTdbDataValue() { Release(); }
    TTdbDataValue(TTdbDataValue&& other) noexcept;
    TTdbDataValue& operator=(TTdbDataValue&& other) noexcept;
    TTdbDataValue(const TTdbDataValue&) = delete;
    TTdbDataValue& operator=(const TTdbDataValue&) = delete;

    bool IsEmpty() const { return ColumnType == 0; }
    bool IsReference() const { return (ColumnType & kTdbValueReference) != 0; }
    // The type code of a filled record.
    int16_t TypeCode() const;
    // Frees an owned buffer and zero-fills the record.
    void Release();

    uint16_t ColumnType = 0;
    union {
        uint8_t Data[kTdbValueInlineSize] = {};
        const uint8_t* DataPtr; // reference: the field inside a record buffer
        struct {
            uint8_t* Ptr;
            uint32_t Size;
        } Buffer; // owned: the value's bytes in their field layout
    };
};

class TTdbDataType {
public:
    virtual ~TTdbDataType() = default;
    TTdbDataType(const TTdbDataType&) = delete;
    TTdbDataType& operator=(const TTdbDataType&) = delete;

    // --- the interned types ---------------------------------------------------
    static const TTdbDataType* GetNullType(int16_t level);
    // Nothing for String, Enum, WideString and fixed binary, which need a
    // length or items. Date and time types get precision 4.
    static const TTdbDataType* GetDataType(int16_t columnType, bool nullable, int16_t level);
    // The type of a field of that size: the maximum length of a String or
    // WideString and the size of a fixed binary follow from it, the flag byte
    // goes with nullable types that keep one.
    static const TTdbDataType* GetDataType(int16_t columnType, bool nullable, int32_t size,
                                           int16_t level);
    // The type of a stored column with the flag byte as its options say.
    static const TTdbDataType* GetColumnType(int16_t columnType, bool nullable, bool hasNullByte,
                                             int32_t size, int16_t level,
                                             std::u16string_view collationName = {});
    // Memo becomes a string and wide memo a wide string of the largest bounded
    // length with the same collation; others are returned unchanged.
    static const TTdbDataType* GetVariableType(const TTdbDataType* dataType);
    // The type of program-language values of a column type; nothing for the
    // codes that have none.
    static const TTdbDataType* GetDerozUVDataType(int16_t columnType);
    static const TTdbFloatType* GetFloatType(bool nullable, int16_t level, int16_t precision = 0,
                                             int16_t scale = 0);
    // Item values 1..255; with flags the values combine as bit sets. Raises 81
    // for an item value outside that range.
    static const TTdbEnumType* GetEnumType(std::u16string_view name, bool flags,
                                           std::vector<TTdbEnumItem> items, bool nullable,
                                           int16_t level);
    // Items from a list of names divided by separator, each optionally enclosed
    // in quote (a doubled quote inside stands for one); values 1, 2, 3, ... or
    // with flags 1, 2, 4, ...; an empty name becomes "Enum%d" by position.
    static const TTdbEnumType* GetEnumType(std::u16string_view name, bool flags,
                                           std::u16string_view names, char16_t separator,
                                           char16_t quote, bool nullable, int16_t level);
    static const TTdbDateTimeType* GetDateTimeType(int16_t columnType, bool nullable,
                                                   int16_t level, int16_t precision,
                                                   bool hasNullByte);
    // Codes 1, 7, 18 and 19; maxLength is ignored for the memos. Raises 189 for
    // a bounded length outside 1..32764 (ANSI) or 1..16382 (wide) and 138 for
    // a collation name that does not resolve.
    static const TTdbStringType* GetStringType(int16_t columnType, bool nullable, int16_t level,
                                               std::u16string_view collationName,
                                               int32_t maxLength);
    // A string type of a rounded-up length: 10, the next multiple of 10, 100
    // or 1000 up to 100, 1000 and 10000, else the largest bounded length.
    static const TTdbStringType* GetApproxStringType(int16_t columnType, bool nullable,
                                                     int16_t level,
                                                     std::u16string_view collationName,
                                                     int32_t length);
    // Code 22 (maxLength bytes) or 11 (a blob of any length).
    static const TTdbBinaryType* GetBinaryType(int16_t columnType, bool nullable, int16_t level,
                                               int32_t maxLength);

    // --- values, comparison, conversion, arithmetic ---------------------------
    static void InitValue(TTdbDataValue& value) { value.Release(); }
    static bool IsEmpty(const TTdbDataValue& value) { return value.IsEmpty(); }

    // Whether either type can compare to the other.
    static bool CanCompare(const TTdbDataType* type1, const TTdbDataType* type2);
    // 0 when either value is null, else 1 (less), 2 (equal) or 3 (greater).
    // type1 decides when it can compare to type2; else type2 compares with
    // the values swapped and the result mirrored.
    static int Compare(const TTdbDataValue& value1, const TTdbDataValue& value2,
                       const TTdbDataType* type1, const TTdbDataType* type2,
                       TStrCmpOptions options = 0);

    static bool CanConvert(const TTdbDataType* from, const TTdbDataType* to, bool explicitly);
    // target becomes source converted to targetType; target is unchanged when
    // the conversion fails. source and target may be the same record.
    static void Convert(const TTdbDataValue& source, const TTdbDataType* sourceType,
                        TTdbDataValue& target, const TTdbDataType* targetType);

    // The result type of an operation, asked of the left operand's type and
    // then of the right's; nothing for a type mismatch.
    static const TTdbDataType* GetResultDataType(TTdbDataBinaryOperator op,
                                                 const TTdbDataType* type1,
                                                 const TTdbDataType* type2);
    static const TTdbDataType* GetResultDataType(TTdbDataUnaryOperator op,
                                                 const TTdbDataType* type);
    // result (of resultType, from GetResultDataType) = value1 op value2; null
    // when either operand is null.
    static void Calculate(TTdbDataBinaryOperator op, const TTdbDataValue& value1,
                          const TTdbDataType* type1, const TTdbDataValue& value2,
                          const TTdbDataType* type2, TTdbDataValue& result,
                          const TTdbDataType* resultType);
    static void Calculate(TTdbDataUnaryOperator op, const TTdbDataValue& value,
                          const TTdbDataType* type, TTdbDataValue& result,
                          const TTdbDataType* resultType);

    // --- the type itself --------------------------------------------------------
    int16_t ColumnType() const { return FColumnType; }
    int16_t Level() const { return FLevel; }
    bool Nullable() const { return FNullable; }
    // Whether the field carries the null flag byte.
    bool HasNullByte() const { return FHasNullByte; }
    // The size of the field in a record.
    int32_t DataSize() const { return FDataSize; }
    virtual std::u16string SqlName() const;
    std::u16string TplName() const;

    // The same type with another nullability or table level.
    const TTdbDataType* GetNullableType(bool nullable) const;
    const TTdbDataType* GetLevelType(int16_t level) const;

    // --- values of this type --------------------------------------------------
    // Whether the record holds a value of this type's code.
    bool IsOfType(const TTdbDataValue& value) const;
    void DoneValue(TTdbDataValue& value) const { value.Release(); }
    // value becomes a view of the field bytes at field.
    virtual void SetReference(TTdbDataValue& value, const uint8_t* field) const;
    // Writes the value's field bytes (DataSize of them) to field.
    virtual void CopyTo(const TTdbDataValue& value, uint8_t* field) const;
    // value becomes other converted to this type.
    void Assign(TTdbDataValue& value, const TTdbDataValue& other,
                const TTdbDataType* otherType) const;

    virtual bool IsNull(const TTdbDataValue& value) const;
    // Raises 47 when the type is not nullable.
    virtual void SetNull(TTdbDataValue& value) const;
    void SetNullOrDefault(TTdbDataValue& value) const;
    virtual void GetDefault(TTdbDataValue& value) const;
    virtual void GetMinimum(TTdbDataValue& value) const;
    virtual void GetMaximum(TTdbDataValue& value) const;

    virtual void SetInteger(TTdbDataValue& value, int64_t number) const;
    virtual int64_t GetInteger(const TTdbDataValue& value) const;
    virtual void SetDouble(TTdbDataValue& value, double number) const;
    virtual double GetDouble(const TTdbDataValue& value) const;
    virtual void SetGuid(TTdbDataValue& value, const TTdbGuid& guid) const;
    virtual TTdbGuid GetGuid(const TTdbDataValue& value) const;
    // 100-nanosecond units since midnight.
    virtual void SetTime(TTdbDataValue& value, int64_t time) const;
    virtual int64_t GetTime(const TTdbDataValue& value) const;
    // A packed date.
    virtual void SetDate(TTdbDataValue& value, int32_t date) const;
    virtual int32_t GetDate(const TTdbDataValue& value) const;
    virtual void SetTimeStamp(TTdbDataValue& value, const TTdbTimeStamp& timeStamp) const;
    virtual TTdbTimeStamp GetTimeStamp(const TTdbDataValue& value) const;
    // ANSI text: bytes in the code page of the type's collation.
    virtual void SetAnsiString(TTdbDataValue& value, std::string_view text) const;
    virtual std::string GetAnsiString(const TTdbDataValue& value) const;
    virtual void SetWideString(TTdbDataValue& value, std::u16string_view text) const;
    virtual std::u16string GetWideString(const TTdbDataValue& value) const;
    // The bytes of value1 followed by those of value2.
    virtual void SetBytes(TTdbDataValue& value, std::span<const uint8_t> value1,
                          std::span<const uint8_t> value2 = {}) const;
    virtual std::vector<uint8_t> GetBytes(const TTdbDataValue& value) const;

    virtual bool CanCompareTo(const TTdbDataType* other) const;
    // 0 (a null is involved), 1, 2 or 3.
    virtual int CompareTo(const TTdbDataValue& thisValue, const TTdbDataValue& otherValue,
                          const TTdbDataType* otherType, TStrCmpOptions options) const;

    // The text form; a null value gives the empty text.
    virtual std::u16string ConvertToString(const TTdbDataValue& value) const;
    // The empty text gives null (the empty string for string types).
    virtual void ConvertFromString(TTdbDataValue& value, std::u16string_view text) const;

protected:
    TTdbDataType(int16_t columnType, bool nullable, bool hasNullByte, int16_t level,
                 int32_t valueSize);
    // A copy of this variant, nullability, flag byte and level changed.
    virtual std::unique_ptr<TTdbDataType> CreateVariant(bool nullable, bool hasNullByte,
                                                        int16_t level) const = 0;
    // Whether other is the same variant (the interning key).
    virtual bool SameVariant(const TTdbDataType& other) const;
    // Returns the interned type equal to candidate, adding candidate if none is.
    static const TTdbDataType* Intern(std::unique_ptr<TTdbDataType> candidate);

    // The field bytes of a value of this type (raises when the value belongs
    // to another type code) and their count.
    const uint8_t* Bytes(const TTdbDataValue& value) const;
    uint32_t ByteCount(const TTdbDataValue& value) const;
    // The value bytes behind a leading flag byte.
    const uint8_t* ValueBytes(const TTdbDataValue& value) const {
        return Bytes(value) + (FFlagFirst ? 1 : 0);
    }
    // Whether the flag byte says present (true for a field without one).
    bool FlagPresent(const TTdbDataValue& value) const;
    // value becomes an inline value of this type, zero bytes, the flag byte set
    // to present; returns the value bytes to fill.
    uint8_t* NewInline(TTdbDataValue& value) const;
    // value becomes an owned zero-filled buffer of size bytes.
    uint8_t* NewBuffer(TTdbDataValue& value, uint32_t size) const;
    void SetFlag(TTdbDataValue& value, bool present) const;
    void CheckNullable() const;
    // Whether the value counts as null by its flag byte (types that keep one).
    bool NullByFlag(const TTdbDataValue& value) const;

    [[noreturn]] static void RaiseInternal(std::u16string_view text);
    [[noreturn]] void RaiseOutOfRange(std::u16string_view value, std::u16string_view minimum,
                                      std::u16string_view maximum) const;

    int16_t FLevel;
    int16_t FColumnType;
    bool FNullable;
    bool FHasNullByte;
    bool FFlagFirst; // the flag byte leads the field (level 6, not Char)
    int32_t FDataSize;
};

// Types of the numeric families, by code.
bool IsIntegerTypeCode(int16_t code);
bool IsStringTypeCode(int16_t code); // 1, 7, 18, 19
bool IsWideStringTypeCode(int16_t code); // 18, 19
