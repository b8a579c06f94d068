// Definitions of a table as its file stores them: columns, user-defined types,
// candidate keys, check constraints and foreign keys.
//
// Plain data owned by whoever holds the lists; no locking of their own. The
// table file reader fills them, NewFile writes them, the base table keeps them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

class TTdbDataType;
struct TTdbDataValue;

// Column option bits (TTdbColumnDef::Options). Bits not named here are kept as
// they are.
constexpr uint32_t kColumnCalculated = 0x01;
constexpr uint32_t kColumnHasRange = 0x02;     // a 16-byte range entry in compact headers
constexpr uint32_t kColumnHasNullByte = 0x08;  // the field carries a null flag byte
constexpr uint32_t kColumnNullable = 0x20;
constexpr uint32_t kColumnUniqueIdInfo = 0x40;  // RecordId: the id index is unique
constexpr uint32_t kColumnNoLinkIndex = 0x40;   // Link: no automatic link index
constexpr uint32_t kColumnCurrentForm = 0x80;   // level 4 files: options in the current form

constexpr size_t kMaxColumnNameLength = 40;
constexpr int32_t kMaxMemoLength = 2147483647;

class TTdbColumnDef {
public:
    explicit TTdbColumnDef(int16_t typeCode) : FTypeCode(typeCode) {}
    virtual ~TTdbColumnDef() = default;
    TTdbColumnDef& operator=(const TTdbColumnDef&) = delete;
    // A copy of the same class.
    virtual std::unique_ptr<TTdbColumnDef> Clone() const {
        return std::unique_ptr<TTdbColumnDef>(new TTdbColumnDef(*this));
    }

    int16_t TypeCode() const { return FTypeCode; }
    bool Nullable() const { return (Options & kColumnNullable) != 0; }
    bool HasNullByte() const { return (Options & kColumnHasNullByte) != 0; }
    bool IsCalculated() const { return (Options & kColumnCalculated) != 0; }

    // Every field of both definitions is the same (type-specific ones too).
    bool operator==(const TTdbColumnDef& other) const {
        return typeid(*this) == typeid(other) && Equals(other);
    }

    // The formula of a calculated column as stored (a program-language formula
    // begins with "@"); empty for a stored column. The compiled calculation is
    // made from it by the expression layer.
    std::u16string CalculationSource;
    std::u16string Name;
    uint16_t Size = 0;  // byte size of the field in the record
    uint32_t Options = 0;
    int32_t Position = 0;  // byte offset of the field in the record
    int16_t BaseRltnIdx = 0;
    int16_t BaseFieldNo = 0;

protected:
    TTdbColumnDef(const TTdbColumnDef&) = default;  // through Clone only: no slicing
    virtual bool Equals(const TTdbColumnDef& other) const;

private:
    int16_t FTypeCode;
};

// Char, String, Memo, WideString and WideMemo.
class TTdbTextColumnDef : public TTdbColumnDef {
public:
    using TTdbColumnDef::TTdbColumnDef;
    std::unique_ptr<TTdbColumnDef> Clone() const override {
        return std::unique_ptr<TTdbColumnDef>(new TTdbTextColumnDef(*this));
    }
    std::u16string CollationName;
    int32_t MaxLength = 0;  // characters; 1 for Char, kMaxMemoLength for memos

protected:
    bool Equals(const TTdbColumnDef& other) const override;
};

// Float.
class TTdbNumberColumnDef : public TTdbColumnDef {
public:
    using TTdbColumnDef::TTdbColumnDef;
    std::unique_ptr<TTdbColumnDef> Clone() const override {
        return std::unique_ptr<TTdbColumnDef>(new TTdbNumberColumnDef(*this));
    }
    uint8_t Scale = 0;

protected:
    bool Equals(const TTdbColumnDef& other) const override;
};

// Time: precision up to 2 keeps minutes in 16 bits, above that milliseconds in 32.
class TTdbTimeColumnDef : public TTdbColumnDef {
public:
    using TTdbColumnDef::TTdbColumnDef;
    std::unique_ptr<TTdbColumnDef> Clone() const override {
        return std::unique_ptr<TTdbColumnDef>(new TTdbTimeColumnDef(*this));
    }
    uint8_t Precision = 3;

protected:
    bool Equals(const TTdbColumnDef& other) const override;
};

class TTdbEnumColumnDef : public TTdbColumnDef {
public:
    using TTdbColumnDef::TTdbColumnDef;
    std::unique_ptr<TTdbColumnDef> Clone() const override {
        return std::unique_ptr<TTdbColumnDef>(new TTdbEnumColumnDef(*this));
    }
    std::vector<std::u16string> ValueNames;  // ordinal 1 is the first

protected:
    bool Equals(const TTdbColumnDef& other) const override;
};

// Link (1:n by record id) and Relation (n:m) columns.
class TTdbAdlColumnDef : public TTdbColumnDef {
public:
    using TTdbColumnDef::TTdbColumnDef;
    std::unique_ptr<TTdbColumnDef> Clone() const override {
        return std::unique_ptr<TTdbColumnDef>(new TTdbAdlColumnDef(*this));
    }
    std::u16string LinkedTable;  // "@" in a file means the table itself
    int16_t LinkedRltnIdx = 0;
    int16_t RelatedRltnIdx = 0;
    int16_t LinkIndexNo = 0;
    int16_t LinkColumnNo = 0;

protected:
    bool Equals(const TTdbColumnDef& other) const override;
};

class TTdbRecordIdColumnDef : public TTdbColumnDef {
public:
    using TTdbColumnDef::TTdbColumnDef;
    std::unique_ptr<TTdbColumnDef> Clone() const override {
        return std::unique_ptr<TTdbColumnDef>(new TTdbRecordIdColumnDef(*this));
    }
    std::u16string IndexSpec;  // spec of the record-id index
    int32_t StartValue = 1;    // the first id of a new table; not stored in the file

protected:
    bool Equals(const TTdbColumnDef& other) const override;
};

// A column definition of the class that fits the type code.
std::unique_ptr<TTdbColumnDef> CreateColumnDef(int16_t typeCode);

// The columns of a table in order (owning).
class TTdbColumnDefs {
public:
    size_t Count() const { return FItems.size(); }
    TTdbColumnDef& operator[](size_t index) { return *FItems[index]; }
    const TTdbColumnDef& operator[](size_t index) const { return *FItems[index]; }
    TTdbColumnDef& Add(std::unique_ptr<TTdbColumnDef> column);
    void Clear() { FItems.clear(); }
    TTdbColumnDefs Clone() const;

    // Lays the fields out one after the other from 0; returns the record size.
    int32_t AssignPositions();
    // The record size: end of the last field, 0 without columns.
    int32_t RecordSize() const;
    // 0-based index of the column with that name (letter case ignored), or -1.
    int FindColumn(std::u16string_view name) const;
    // The first RecordId column, or null.
    const TTdbRecordIdColumnDef* RecordIdColumn() const;

    bool operator==(const TTdbColumnDefs& other) const;

private:
    std::vector<std::unique_ptr<TTdbColumnDef>> FItems;
};

// A user-defined type of a level 6 table.
struct TTdbTypeDef {
    std::u16string Name;
    int16_t TypeCode = 0;
    int16_t SuperTypeCode = 0;
    bool operator==(const TTdbTypeDef&) const = default;
};
using TTdbTypeDefs = std::vector<TTdbTypeDef>;

struct TTdbCandidateKeyDef {
    std::u16string Name;
    bool IsPrimary = false;
    std::vector<std::u16string> Columns;
    bool operator==(const TTdbCandidateKeyDef&) const = default;
};
using TTdbCandidateKeyDefs = std::vector<TTdbCandidateKeyDef>;

struct TTdbCheckDef {
    std::u16string Name;
    std::u16string Condition;  // search-condition text
    bool operator==(const TTdbCheckDef&) const = default;
};
using TTdbCheckDefs = std::vector<TTdbCheckDef>;

struct TTdbForeignKeyDef {
    std::u16string Name;
    std::vector<std::u16string> Columns;
    std::u16string ParentTable;
    std::vector<std::u16string> ParentColumns;
    uint8_t UpdateAction = 0;
    uint8_t DeleteAction = 0;
    bool operator==(const TTdbForeignKeyDef&) const = default;
};
using TTdbForeignKeyDefs = std::vector<TTdbForeignKeyDef>;

// --- type rules of stored fields ---------------------------------------------

// Whether a nullable column of the type keeps a null flag byte in its field
// (the others store NULL as a zero value).
bool TypeKeepsNullByte(int16_t typeCode);

// Whether a column of the type may accept NULL at the table level.
bool TypeMayBeNullable(int16_t typeCode, int16_t level);

// The field size of a new column: length is the maximum number of characters
// of a string, the time precision of a Time, the byte count of a fixed binary;
// 0 when the size does not fit in 16 bits.
uint16_t FieldSizeOf(int16_t typeCode, int32_t length, bool hasNullByte);

// The smallest field size the column can have; a smaller stored size would make
// field access run past the field.
uint16_t MinimumFieldSize(const TTdbColumnDef& column);

// The maximum number of characters a String or WideString field of that size holds.
int32_t StringMaxLengthOfSize(int16_t typeCode, uint16_t size, bool hasNullByte);

// A new stored column with options and size for the level: NULL is accepted
// only where the level allows it (and always below level 4, whose files cannot
// store NOT NULL), the flag byte goes with nullable columns of the types that
// keep one. length as for FieldSizeOf (ignored by types of fixed size).
std::unique_ptr<TTdbColumnDef> CreateStoredColumn(int16_t level, std::u16string name,
                                                  int16_t typeCode, int32_t length, bool nullable);

// Upper case of the letters a text compares by when names are matched: ASCII
// and the Latin-1 letters.
std::u16string UpperCaseName(std::u16string_view name);

// --- fields of a record ------------------------------------------------------
//
// A record is its fields in column order without padding (TTdbColumnDef
// Position and Size). A field's bytes are those of its column's data type
// (TdbData.h), with the null flag byte where the column has option 0x08: the
// last byte of the field at levels 1 to 5, the first at level 6, always the
// last for Char. A field larger than its type needs keeps the value at its
// start (after a leading flag). Memo, Blob and WideMemo fields hold the 32-bit
// number of the value's first block in the memo or blob file (0: none); a
// Relation field has no bytes.

// The data type of a column's field at the table level; a string's collation
// is the column's, else tableCollation. Raises ETdbEngine: 189 a string field
// too small or too large for any length, 138 a collation that does not
// resolve, 81 an enumeration of more than 255 values.
const TTdbDataType* ColumnDataType(const TTdbColumnDef& column, int16_t level,
                                   std::u16string_view tableCollation = {});

// Memo, Blob and WideMemo: the value lives in the memo or blob file.
bool IsLongValueType(int16_t typeCode);

// Reads and writes the fields of records laid out by a column list. Keeps the
// data types and positions, not the list. Record spans shorter than the
// record size raise std::out_of_range; so does a column index beyond the list.
class TTdbRecordFields {
public:
    // Raises as ColumnDataType.
    TTdbRecordFields(const TTdbColumnDefs& columns, int16_t level,
                     std::u16string_view tableCollation = {});

    size_t Count() const { return FFields.size(); }
    int32_t RecordSize() const { return FRecordSize; }
    const TTdbDataType* DataType(size_t index) const { return FFields.at(index).Type; }

    // Nullable fields with a flag byte: the flag is 0; Date, RecordId, Link,
    // Enum and TimeStamp fields: the value is 0; long values: no first block;
    // a column that does not accept NULL never is.
    bool IsNull(std::span<const uint8_t> record, size_t index) const;
    // The field's value as a value of DataType(index): a reference into the
    // record (a copy for a field whose flag is not where its type expects it).
    // Not for long values and relations.
    void GetValue(std::span<const uint8_t> record, size_t index, TTdbDataValue& value) const;
    // Writes value (of valueType, converted to the column's type; an over-long
    // string is cut) and sets the flag byte; a null value writes NULL. Raises
    // the conversion's ETdbEngine; the record is then unchanged.
    void SetValue(std::span<uint8_t> record, size_t index, const TTdbDataValue& value,
                  const TTdbDataType* valueType) const;
    // A flag byte becomes 0 and the value bytes stay; without a flag Date,
    // RecordId, Link, Enum, TimeStamp and long-value fields become 0 and the
    // other types keep their bytes.
    void SetNull(std::span<uint8_t> record, size_t index) const;

    // The first block of a long value (0: none).
    int32_t GetBlockNumber(std::span<const uint8_t> record, size_t index) const;
    void SetBlockNumber(std::span<uint8_t> record, size_t index, int32_t block) const;

private:
    struct TField {
        int16_t TypeCode;
        int32_t Position;
        int32_t Size;
        int32_t FlagOffset;  // in the field; -1 without a flag byte
        bool Moved;          // the flag is not where the type's bytes keep it
        const TTdbDataType* Type;
    };
    const TField& Field(size_t recordSize, size_t index) const;
    const TField& LongValueField(size_t recordSize, size_t index) const;

    std::vector<TField> FFields;
    int32_t FRecordSize = 0;
};
