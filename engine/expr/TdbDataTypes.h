// The subclasses of TTdbDataType, one per family of column types.
//
// String and binary values own a heap buffer laid out like their field
// (F = flag byte, where the type has one: first at level 6, else last):
//   String (1)      [F] length prefix, characters [F]   prefix: none when the
//                   field's value part is 1 byte (one character, 0 = empty),
//                   1 byte when it is 2..256 bytes, else 2 bytes
//   WideString (18) [F] 16-bit length, UTF-16LE characters [F]
//   Memo (7)        F, 32-bit length, characters (the field itself holds the
//   WideMemo (19)   F, 32-bit length, UTF-16LE       memo's block number)
//   fixed binary    [F] 32-bit length, bytes [F]
//   (22)
//   Blob (11)       32-bit length, bytes (the field holds the block number)
// In a buffer the characters run only to the value's length; a field holds
// the maximum length, the characters beyond the length carrying no meaning.
#pragma once

#include "engine/expr/TdbData.h"
#include "engine/expr/TdbLikeQuick.h"

// The comparison result of two ordered numbers: 1 less, 2 equal, 3 greater.
template <typename T>
int TdbCompareResult(const T& a, const T& b) {
    return a < b ? 1 : (b < a ? 3 : 2);
}

class TTdbNullType : public TTdbDataType {
public:
    bool IsNull(const TTdbDataValue& value) const override;
    void SetNull(TTdbDataValue& value) const override;
    void GetDefault(TTdbDataValue& value) const override { SetNull(value); }
    void GetMinimum(TTdbDataValue& value) const override { SetNull(value); }
    void GetMaximum(TTdbDataValue& value) const override { SetNull(value); }
    void SetReference(TTdbDataValue& value, const uint8_t* field) const override;
    int CompareTo(const TTdbDataValue& thisValue, const TTdbDataValue& otherValue,
                  const TTdbDataType* otherType, TStrCmpOptions options) const override;
    std::u16string ConvertToString(const TTdbDataValue& value) const override;
    void ConvertFromString(TTdbDataValue& value, std::u16string_view text) const override;

protected:
    friend class TTdbDataType;
    explicit TTdbNullType(int16_t level);
    std::unique_ptr<TTdbDataType> CreateVariant(bool nullable, bool hasNullByte,
                                                int16_t level) const override;
};

class TTdbNumericType : public TTdbDataType {
protected:
    using TTdbDataType::TTdbDataType;
};

// SmallInt, Byte, Boolean, RecordId, Link, Integer and BigInt.
class TTdbIntegerType : public TTdbNumericType {
public:
    int64_t Minimum() const;
    int64_t Maximum() const;

    bool IsNull(const TTdbDataValue& value) const override;
    void GetMinimum(TTdbDataValue& value) const override;
    void GetMaximum(TTdbDataValue& value) const override;
    // Raises 81 when number is outside the type's range; the value is then
    // unchanged.
    void SetInteger(TTdbDataValue& value, int64_t number) const override;
    int64_t GetInteger(const TTdbDataValue& value) const override;
    double GetDouble(const TTdbDataValue& value) const override;
    bool CanCompareTo(const TTdbDataType* other) const override;
    int CompareTo(const TTdbDataValue& thisValue, const TTdbDataValue& otherValue,
                  const TTdbDataType* otherType, TStrCmpOptions options) const override;
    std::u16string ConvertToString(const TTdbDataValue& value) const override;
    void ConvertFromString(TTdbDataValue& value, std::u16string_view text) const override;

protected:
    friend class TTdbDataType;
    TTdbIntegerType(int16_t columnType, bool nullable, bool hasNullByte, int16_t level);
    std::unique_ptr<TTdbDataType> CreateVariant(bool nullable, bool hasNullByte,
                                                int16_t level) const override;
};

class TTdbFloatType : public TTdbNumericType {
public:
    int16_t Precision() const { return FPrecision; }
    int16_t Scale() const { return FScale; }

    void GetDefault(TTdbDataValue& value) const override;
    void GetMinimum(TTdbDataValue& value) const override;
    void GetMaximum(TTdbDataValue& value) const override;
    void SetInteger(TTdbDataValue& value, int64_t number) const override;
    void SetDouble(TTdbDataValue& value, double number) const override;
    double GetDouble(const TTdbDataValue& value) const override;
    bool CanCompareTo(const TTdbDataType* other) const override;
    int CompareTo(const TTdbDataValue& thisValue, const TTdbDataValue& otherValue,
                  const TTdbDataType* otherType, TStrCmpOptions options) const override;
    std::u16string ConvertToString(const TTdbDataValue& value) const override;
    void ConvertFromString(TTdbDataValue& value, std::u16string_view text) const override;
    // The same for text that came as ANSI: its failure names the text as "%s
    // is not a valid floating point number".
    void ConvertFromAnsiText(TTdbDataValue& value, std::u16string_view text) const;

protected:
    friend class TTdbDataType;
    TTdbFloatType(bool nullable, bool hasNullByte, int16_t level, int16_t precision,
                  int16_t scale);
    std::unique_ptr<TTdbDataType> CreateVariant(bool nullable, bool hasNullByte,
                                                int16_t level) const override;
    bool SameVariant(const TTdbDataType& other) const override;

    int16_t FPrecision;
    int16_t FScale;
};

class TTdbEnumType : public TTdbDataType {
public:
    const std::u16string& Name() const { return FName; }
    bool Flags() const { return FFlags; }
    const std::vector<TTdbEnumItem>& EnumItems() const { return FEnumItems; }

    bool IsNull(const TTdbDataValue& value) const override;
    void SetNull(TTdbDataValue& value) const override;
    // The first item.
    void GetDefault(TTdbDataValue& value) const override;
    void GetMinimum(TTdbDataValue& value) const override;
    // The largest item value, or every item value combined for flags.
    void GetMaximum(TTdbDataValue& value) const override;
    // number must be an item value (or with flags a combination of them), or 0
    // for null; raises "\"%d\" is not a valid enumeration value for %s."
    void SetInteger(TTdbDataValue& value, int64_t number) const override;
    int64_t GetInteger(const TTdbDataValue& value) const override;
    bool CanCompareTo(const TTdbDataType* other) const override;
    int CompareTo(const TTdbDataValue& thisValue, const TTdbDataValue& otherValue,
                  const TTdbDataType* otherType, TStrCmpOptions options) const override;
    // The item name; for flags the names of the items set, joined by ",".
    std::u16string ConvertToString(const TTdbDataValue& value) const override;
    void ConvertFromString(TTdbDataValue& value, std::u16string_view text) const override;

protected:
    friend class TTdbDataType;
    TTdbEnumType(std::u16string name, bool flags, std::vector<TTdbEnumItem> items,
                 bool nullable, int16_t level);
    std::unique_ptr<TTdbDataType> CreateVariant(bool nullable, bool hasNullByte,
                                                int16_t level) const override;
    bool SameVariant(const TTdbDataType& other) const override;
    bool IsValidValue(int64_t number) const;
    int32_t AllItemBits() const;

    std::u16string FName;
    bool FFlags;
    std::vector<TTdbEnumItem> FEnumItems;
};

class TTdbGuidType : public TTdbDataType {
public:
    void GetMinimum(TTdbDataValue& value) const override;
    void GetMaximum(TTdbDataValue& value) const override;
    void SetGuid(TTdbDataValue& value, const TTdbGuid& guid) const override;
    TTdbGuid GetGuid(const TTdbDataValue& value) const override;
    int CompareTo(const TTdbDataValue& thisValue, const TTdbDataValue& otherValue,
                  const TTdbDataType* otherType, TStrCmpOptions options) const override;
    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
    std::u16string ConvertToString(const TTdbDataValue& value) const override;
    void ConvertFromString(TTdbDataValue& value, std::u16string_view text) const override;

protected:
    friend class TTdbDataType;
    TTdbGuidType(bool nullable, bool hasNullByte, int16_t level);
    std::unique_ptr<TTdbDataType> CreateVariant(bool nullable, bool hasNullByte,
                                                int16_t level) const override;
};

// Date (6), Time (13) and TimeStamp (17).
class TTdbDateTimeType : public TTdbDataType {
public:
    // A time of precision up to 2 keeps minutes, else milliseconds; it prints
    // as hh, hh:nn, hh:nn:ss or hh:nn:ss.zzz for precision 1, 2, 3, 4 and more.
    int16_t Precision() const { return FPrecision; }

    bool IsNull(const TTdbDataValue& value) const override;
    void GetMinimum(TTdbDataValue& value) const override;
    void GetMaximum(TTdbDataValue& value) const override;
    // Time and TimeStamp: raises 81 outside 0 .. 24:00:00.000.
    void SetTime(TTdbDataValue& value, int64_t time) const override;
    int64_t GetTime(const TTdbDataValue& value) const override;
    // Date and TimeStamp: raises 137 for a packed date that is no date (0 is
    // the zero date).
    void SetDate(TTdbDataValue& value, int32_t date) const override;
    int32_t GetDate(const TTdbDataValue& value) const override;
    void SetTimeStamp(TTdbDataValue& value, const TTdbTimeStamp& timeStamp) const override;
    TTdbTimeStamp GetTimeStamp(const TTdbDataValue& value) const override;
    bool CanCompareTo(const TTdbDataType* other) const override;
    int CompareTo(const TTdbDataValue& thisValue, const TTdbDataValue& otherValue,
                  const TTdbDataType* otherType, TStrCmpOptions options) const override;
    std::u16string ConvertToString(const TTdbDataValue& value) const override;
    void ConvertFromString(TTdbDataValue& value, std::u16string_view text) const override;

protected:
    friend class TTdbDataType;
    TTdbDateTimeType(int16_t columnType, bool nullable, bool hasNullByte, int16_t level,
                     int16_t precision);
    std::unique_ptr<TTdbDataType> CreateVariant(bool nullable, bool hasNullByte,
                                                int16_t level) const override;
    bool SameVariant(const TTdbDataType& other) const override;
    bool KeepsMinutes() const { return FColumnType == kTypeTime && FPrecision <= 2; }

    int16_t FPrecision;
};

class TTdbCharType : public TTdbDataType {
public:
    std::u16string SqlName() const override;
    void GetMinimum(TTdbDataValue& value) const override;
    void GetMaximum(TTdbDataValue& value) const override;
    // At most one character, else "String too long"; the empty text is the
    // empty character.
    void SetAnsiString(TTdbDataValue& value, std::string_view text) const override;
    std::string GetAnsiString(const TTdbDataValue& value) const override;
    void SetWideString(TTdbDataValue& value, std::u16string_view text) const override;
    std::u16string GetWideString(const TTdbDataValue& value) const override;
    int CompareTo(const TTdbDataValue& thisValue, const TTdbDataValue& otherValue,
                  const TTdbDataType* otherType, TStrCmpOptions options) const override;
    std::u16string ConvertToString(const TTdbDataValue& value) const override;
    void ConvertFromString(TTdbDataValue& value, std::u16string_view text) const override;

protected:
    friend class TTdbDataType;
    TTdbCharType(bool nullable, bool hasNullByte, int16_t level);
    std::unique_ptr<TTdbDataType> CreateVariant(bool nullable, bool hasNullByte,
                                                int16_t level) const override;
};

// What the bytes of a string value say.
struct TTdbStringBytes {
    const uint8_t* Chars = nullptr;
    int32_t Length = 0; // characters
    bool Present = false;
};

class TTdbStringType : public TTdbDataType {
public:
    static constexpr int32_t kMaxAnsiLength = 32764;
    static constexpr int32_t kMaxWideLength = 16382;
    static constexpr int32_t kMemoLength = 2147483647;

    int32_t MaxLength() const { return FMaxLength; }
    const std::u16string& CollationName() const { return FCollationName; }
    uint32_t LocaleId() const { return FLocaleId; }
    TStrCmpOptions StrCmpOptions() const { return FStrCmpOptions; }
    bool IsMemo() const { return FColumnType == kTypeMemo || FColumnType == kTypeWideMemo; }
    bool IsWide() const { return IsWideStringTypeCode(FColumnType); }

    std::u16string SqlName() const override;
    bool IsNull(const TTdbDataValue& value) const override;
    void SetNull(TTdbDataValue& value) const override;
    // The empty string.
    void GetDefault(TTdbDataValue& value) const override;
    void GetMinimum(TTdbDataValue& value) const override;
    // The empty string followed by one NUL: a prefix key after every string.
    void GetMaximum(TTdbDataValue& value) const override;
    void SetReference(TTdbDataValue& value, const uint8_t* field) const override;
    void CopyTo(const TTdbDataValue& value, uint8_t* field) const override;
    bool CanCompareTo(const TTdbDataType* other) const override;
    std::u16string ConvertToString(const TTdbDataValue& value) const override;
    void ConvertFromString(TTdbDataValue& value, std::u16string_view text) const override;

    // The value cut to length characters (when it is longer).
    void SetLength(TTdbDataValue& value, int32_t length) const;
    int32_t GetLength(const TTdbDataValue& value) const;
    // Appends a NUL to a value shorter than the maximum length: the prefix
    // key after every string that begins with the value.
    void GetMaximumFill(TTdbDataValue& value) const;
    // LIKE matching by this type's collation.
    virtual bool Matches(const TTdbDataValue& value, const TTdbDataValue& pattern,
                         const TTdbDataType* patternType, char16_t multiJoker,
                         char16_t singleJoker, char16_t escape) const = 0;

    static bool IsSupportedCollation(std::u16string_view collationName);
    // The number of characters a field of that size holds.
    static int32_t CalcMaxLength(int16_t columnType, bool hasNullByte, int32_t size);

    // The characters of a value of this type, read in place.
    TTdbStringBytes Decode(const TTdbDataValue& value) const;

protected:
    // valueSize: the field's size without the flag byte (0 for memos).
    TTdbStringType(int16_t columnType, bool nullable, bool hasNullByte, int16_t level,
                   std::u16string_view collationName, int32_t maxLength, int32_t valueSize);
    bool SameVariant(const TTdbDataType& other) const override;
    int32_t CharSize() const { return IsWide() ? 2 : 1; }
    // Owned buffers of memos always carry a leading flag byte; those of the
    // bounded strings have it where their field has it.
    bool BufferHasFlag() const;
    bool BufferFlagFirst() const;
    // value becomes an owned string of length characters, returning where
    // they go.
    uint8_t* NewString(TTdbDataValue& value, int32_t length) const;

    int32_t FMaxLength;
    std::u16string FCollationName;
    uint32_t FLocaleId;
    TStrCmpOptions FStrCmpOptions;
    int32_t FPrefixSize; // bytes of the length prefix
    int32_t FValueSize;  // field bytes without the flag byte
};

class TTdbAnsiStringType : public TTdbStringType {
public:
    // Cut silently at the maximum length.
    void SetAnsiString(TTdbDataValue& value, std::string_view text) const override;
    std::string GetAnsiString(const TTdbDataValue& value) const override;
    void SetWideString(TTdbDataValue& value, std::u16string_view text) const override;
    std::u16string GetWideString(const TTdbDataValue& value) const override;
    int CompareTo(const TTdbDataValue& thisValue, const TTdbDataValue& otherValue,
                  const TTdbDataType* otherType, TStrCmpOptions options) const override;
    bool Matches(const TTdbDataValue& value, const TTdbDataValue& pattern,
                 const TTdbDataType* patternType, char16_t multiJoker, char16_t singleJoker,
                 char16_t escape) const override;
    // Matches for a text and a pattern in this type's code page that are not
    // held in values (a memo read as stored).
    bool MatchesText(std::string_view text, std::string_view pattern, char16_t multiJoker, char16_t singleJoker,
                     char16_t escape) const;
    // MatchesText for many texts against one pattern, made ready once.
    class TTextMatcher {
    public:
        bool Matches(std::string_view text) const;

    private:
        friend class TTdbAnsiStringType;
        TTextMatcher(std::string_view pattern, char multiJoker, char singleJoker, char escape, TStrCmpOptions options,
                     uint32_t localeId);
        std::string FPattern;
        char FMulti, FSingle, FEscape;
        TStrCmpOptions FOptions;
        uint32_t FLocaleId;
        std::shared_ptr<const TTdbQuickLikePattern<char>> FQuick;
    };
    TTextMatcher MatcherFor(std::string_view pattern, char16_t multiJoker, char16_t singleJoker,
                            char16_t escape) const;

    std::string_view View(const TTdbDataValue& value) const;

protected:
    friend class TTdbDataType;
    using TTdbStringType::TTdbStringType;
    std::unique_ptr<TTdbDataType> CreateVariant(bool nullable, bool hasNullByte,
                                                int16_t level) const override;
};

class TTdbWideStringType : public TTdbStringType {
public:
    // Cut silently at the maximum length (never inside a surrogate pair).
    void SetWideString(TTdbDataValue& value, std::u16string_view text) const override;
    std::u16string GetWideString(const TTdbDataValue& value) const override;
    void SetAnsiString(TTdbDataValue& value, std::string_view text) const override;
    std::string GetAnsiString(const TTdbDataValue& value) const override;
    int CompareTo(const TTdbDataValue& thisValue, const TTdbDataValue& otherValue,
                  const TTdbDataType* otherType, TStrCmpOptions options) const override;
    bool Matches(const TTdbDataValue& value, const TTdbDataValue& pattern,
                 const TTdbDataType* patternType, char16_t multiJoker, char16_t singleJoker,
                 char16_t escape) const override;

protected:
    friend class TTdbDataType;
    using TTdbStringType::TTdbStringType;
    std::unique_ptr<TTdbDataType> CreateVariant(bool nullable, bool hasNullByte,
                                                int16_t level) const override;
};

// Blob (11) and fixed binary (22).
class TTdbBinaryType : public TTdbDataType {
public:
    int32_t MaxLength() const { return FMaxLength; }

    bool IsNull(const TTdbDataValue& value) const override;
    void SetNull(TTdbDataValue& value) const override;
    void GetDefault(TTdbDataValue& value) const override;
    void GetMinimum(TTdbDataValue& value) const override;
    // Fixed binary: the maximum number of 0xFF bytes.
    void GetMaximum(TTdbDataValue& value) const override;
    void SetReference(TTdbDataValue& value, const uint8_t* field) const override;
    void CopyTo(const TTdbDataValue& value, uint8_t* field) const override;
    // Cut silently at the maximum length.
    void SetBytes(TTdbDataValue& value, std::span<const uint8_t> value1,
                  std::span<const uint8_t> value2 = {}) const override;
    std::vector<uint8_t> GetBytes(const TTdbDataValue& value) const override;
    int CompareTo(const TTdbDataValue& thisValue, const TTdbDataValue& otherValue,
                  const TTdbDataType* otherType, TStrCmpOptions options) const override;

protected:
    friend class TTdbDataType;
    TTdbBinaryType(int16_t columnType, bool nullable, bool hasNullByte, int16_t level,
                   int32_t maxLength);
    std::unique_ptr<TTdbDataType> CreateVariant(bool nullable, bool hasNullByte,
                                                int16_t level) const override;
    bool SameVariant(const TTdbDataType& other) const override;
    std::span<const uint8_t> View(const TTdbDataValue& value) const;

    int32_t FMaxLength;
};

// A relation column has no bytes; its links live in the link table.
class TTdbRelationType : public TTdbDataType {
public:
    bool IsNull(const TTdbDataValue&) const override { return false; }
    void SetNull(TTdbDataValue& value) const override;
    void GetDefault(TTdbDataValue& value) const override;
    int CompareTo(const TTdbDataValue& thisValue, const TTdbDataValue& otherValue,
                  const TTdbDataType* otherType, TStrCmpOptions options) const override;

protected:
    friend class TTdbDataType;
    explicit TTdbRelationType(int16_t level);
    std::unique_ptr<TTdbDataType> CreateVariant(bool nullable, bool hasNullByte,
                                                int16_t level) const override;
};
