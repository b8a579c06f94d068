/*
 * Builds column definitions, compares and clones them, derives field sizes and null options for a
 * file level, and reads and writes field values inside record byte buffers. A definition comes
 * from CreateColumnDef or CreateStoredColumn and is then owned by a TTdbColumnDefs list.
 * AssignPositions lays the list out, and TTdbRecordFields turns it into per-field descriptors:
 * data type, position, size and null flag offset. GetValue, SetValue, SetNull and the block-number
 * calls then work on a record span through those descriptors. Each record access first checks that
 * the span covers the whole record.
 */
#include "engine/storage/TdbDefinitions.h"

#include "engine/expr/TdbDataTypes.h"
#include "engine/expr/TdbTypeCodes.h"
#include "engine/storage/dwMemory.h"

#include <algorithm>
#include <array>
#include <stdexcept>

// Compares only the fields common to all classes. The base operator== has already matched typeid,
// so the derived overrides can static_cast other to their own class.
bool TTdbColumnDef::Equals(const TTdbColumnDef& other) const {
    return FTypeCode == other.FTypeCode && CalculationSource == other.CalculationSource &&
           Name == other.Name && Size == other.Size && Options == other.Options &&
           Position == other.Position && BaseRltnIdx == other.BaseRltnIdx &&
           BaseFieldNo == other.BaseFieldNo;
}

// The cast is valid because this is reached only through operator==, after the typeid check, or
// from a further derived Equals.
bool TTdbTextColumnDef::Equals(const TTdbColumnDef& other) const {
    const auto& o = static_cast<const TTdbTextColumnDef&>(other);
    return TTdbColumnDef::Equals(other) && CollationName == o.CollationName &&
           MaxLength == o.MaxLength;
}

bool TTdbNumberColumnDef::Equals(const TTdbColumnDef& other) const {
    return TTdbColumnDef::Equals(other) &&
           Scale == static_cast<const TTdbNumberColumnDef&>(other).Scale;
}

bool TTdbTimeColumnDef::Equals(const TTdbColumnDef& other) const {
    return TTdbColumnDef::Equals(other) &&
           Precision == static_cast<const TTdbTimeColumnDef&>(other).Precision;
}

bool TTdbEnumColumnDef::Equals(const TTdbColumnDef& other) const {
    return TTdbColumnDef::Equals(other) &&
           ValueNames == static_cast<const TTdbEnumColumnDef&>(other).ValueNames;
}

bool TTdbAdlColumnDef::Equals(const TTdbColumnDef& other) const {
    const auto& o = static_cast<const TTdbAdlColumnDef&>(other);
    return TTdbColumnDef::Equals(other) && LinkedTable == o.LinkedTable &&
           LinkedRltnIdx == o.LinkedRltnIdx && RelatedRltnIdx == o.RelatedRltnIdx &&
           LinkIndexNo == o.LinkIndexNo && LinkColumnNo == o.LinkColumnNo;
}

bool TTdbRecordIdColumnDef::Equals(const TTdbColumnDef& other) const {
    const auto& o = static_cast<const TTdbRecordIdColumnDef&>(other);
    return TTdbColumnDef::Equals(other) && IndexSpec == o.IndexSpec && StartValue == o.StartValue;
}

// Picks the definition class from the type code; any code not listed gets a plain TTdbColumnDef.
// Char gets MaxLength 1 and memos kMaxMemoLength. String and WideString keep MaxLength 0 until a
// caller such as CreateStoredColumn sets it.
std::unique_ptr<TTdbColumnDef> CreateColumnDef(int16_t typeCode) {
    switch (typeCode) {
        case kTypeChar:
        case kTypeString:
        case kTypeMemo:
        case kTypeWideString:
        case kTypeWideMemo: {
            auto column = std::make_unique<TTdbTextColumnDef>(typeCode);
            if (typeCode == kTypeChar) column->MaxLength = 1;
            if (typeCode == kTypeMemo || typeCode == kTypeWideMemo)
                column->MaxLength = kMaxMemoLength;
            return column;
        }
        case kTypeFloat: return std::make_unique<TTdbNumberColumnDef>(typeCode);
        case kTypeTime: return std::make_unique<TTdbTimeColumnDef>(typeCode);
        case kTypeEnum: return std::make_unique<TTdbEnumColumnDef>(typeCode);
        case kTypeLink:
        case kTypeRelation: return std::make_unique<TTdbAdlColumnDef>(typeCode);
        case kTypeRecordId: return std::make_unique<TTdbRecordIdColumnDef>(typeCode);
        default: return std::make_unique<TTdbColumnDef>(typeCode);
    }
}

// --- column list -------------------------------------------------------------

TTdbColumnDef& TTdbColumnDefs::Add(std::unique_ptr<TTdbColumnDef> column) {
    // Each column is its own heap object, so the returned reference stays valid when the vector
    // later reallocates.
    FItems.push_back(std::move(column));
    return *FItems.back();
}

TTdbColumnDefs TTdbColumnDefs::Clone() const {
    TTdbColumnDefs copy;
    // The virtual Clone keeps each column's derived class and its type-specific fields.
    for (const auto& column : FItems) copy.Add(column->Clone());
    return copy;
}

// Overwrites any stored positions. For example, sizes 5, 4 and 9 give positions 0, 5 and 9 and
// return 18.
int32_t TTdbColumnDefs::AssignPositions() {
    int32_t position = 0;
    for (auto& column : FItems) {
        column->Position = position;
        position += column->Size;
    }
    return position;
}

int32_t TTdbColumnDefs::RecordSize() const {
    // Takes the end of the last column as the record end. That holds after AssignPositions, where
    // positions rise in list order.
    return FItems.empty() ? 0 : FItems.back()->Position + FItems.back()->Size;
}

// Both sides go through UpperCaseName, so matching ignores case only for the letters that function
// maps. With duplicate names the first index wins.
int TTdbColumnDefs::FindColumn(std::u16string_view name) const {
    const std::u16string wanted = UpperCaseName(name);
    for (size_t i = 0; i < FItems.size(); ++i)
        if (UpperCaseName(FItems[i]->Name) == wanted) return static_cast<int>(i);
    return -1;
}

const TTdbRecordIdColumnDef* TTdbColumnDefs::RecordIdColumn() const {
    for (const auto& column : FItems)
        if (column->TypeCode() == kTypeRecordId)
            return static_cast<const TTdbRecordIdColumnDef*>(column.get());
    return nullptr;
}

bool TTdbColumnDefs::operator==(const TTdbColumnDefs& other) const {
    // The four-iterator std::equal returns false when the counts differ. Columns are compared with
    // TTdbColumnDef::operator==, so a column of another class never matches.
    return std::equal(FItems.begin(), FItems.end(), other.FItems.begin(), other.FItems.end(),
                      [](const auto& a, const auto& b) { return *a == *b; });
}

// --- type rules --------------------------------------------------------------

bool TypeKeepsNullByte(int16_t typeCode) {
    // The types not listed here have no flag byte even when nullable; SetNull stores NULL in some
    // of them as a zero value.
    switch (typeCode) {
        case kTypeChar:
        case kTypeString:
        case kTypeWideString:
        case kTypeGuid:
        case kTypeBinary:
        case kTypeTime:
        case kTypeSmallInt:
        case kTypeByte:
        case kTypeBoolean:
        case kTypeInteger:
        case kTypeBigInt:
        case kTypeFloat: return true;
        default: return false;
    }
}

// Levels up to 3 refuse NULL for Char, String, WideString and RecordId, level 4 only for RecordId,
// and higher levels for no type.
bool TypeMayBeNullable(int16_t typeCode, int16_t level) {
    const bool text =
        typeCode == kTypeChar || typeCode == kTypeString || typeCode == kTypeWideString;
    if (level <= 3) return !text && typeCode != kTypeRecordId;
    if (level == 4) return typeCode != kTypeRecordId;
    return true;
}

namespace {

// Bytes of the value itself, without a flag byte; -1 for types sized by a length.
int32_t FixedValueSize(int16_t typeCode) {
    switch (typeCode) {
        case kTypeChar:
        case kTypeByte:
        case kTypeBoolean:
        case kTypeEnum: return 1;
        case kTypeSmallInt: return 2;
        case kTypeDate:
        case kTypeMemo:
        case kTypeRecordId:
        case kTypeLink:
        case kTypeBlob:
        case kTypeInteger:
        case kTypeWideMemo: return 4;
        case kTypeFloat:
        case kTypeTimeStamp:
        case kTypeBigInt: return 8;
        case kTypeGuid: return 16;
        case kTypeRelation: return 0;
        default: return -1;
    }
}

}  // namespace

// Worked sizes without a flag byte: String of 10 gives 11, String of 300 gives 302, WideString of
// 10 gives 22, Time of precision 3 gives 4, Binary of 16 gives 20. A flag byte adds 1.
uint16_t FieldSizeOf(int16_t typeCode, int32_t length, bool hasNullByte) {
    int64_t size = FixedValueSize(typeCode);
    if (typeCode == kTypeString)
        size = length < 256 ? int64_t{length} + 1 : int64_t{length} + 2;
    else if (typeCode == kTypeWideString)
        size = 2 + 2 * int64_t{length};
    else if (typeCode == kTypeTime)
        size = length <= 2 ? 2 : 4;
    else if (typeCode == kTypeBinary)
        size = int64_t{length} + 4;
    // A negative size means the type has neither a fixed size nor a length rule here. Both that
    // case and a negative length give 0, the same result as an oversized field.
    if (size < 0 || length < 0) return 0;
    size += hasNullByte ? 1 : 0;
    return size > 0xFFFF ? 0 : static_cast<uint16_t>(size);
}

// Length-sized types take their size at length 0: String 1, WideString 2, Binary 4. Time follows
// the column's precision, and a type of unknown size counts as 0, before the flag byte.
uint16_t MinimumFieldSize(const TTdbColumnDef& column) {
    const int16_t type = column.TypeCode();
    int32_t size = FixedValueSize(type);
    if (type == kTypeString)
        size = 1;
    else if (type == kTypeWideString)
        size = 2;
    else if (type == kTypeBinary)
        size = 4;
    else if (type == kTypeTime)
        size = static_cast<const TTdbTimeColumnDef&>(column).Precision <= 2 ? 2 : 4;
    else if (size < 0)
        size = 0;
    return static_cast<uint16_t>(size + (column.HasNullByte() ? 1 : 0));
}

// Undoes FieldSizeOf for strings. For example, String size 12 with a flag byte leaves 11 value
// bytes and 10 characters, String size 302 gives 300, and WideString size 22 gives 10.
int32_t StringMaxLengthOfSize(int16_t typeCode, uint16_t size, bool hasNullByte) {
    const int32_t valueBytes = int32_t{size} - (hasNullByte ? 1 : 0);
    if (valueBytes <= 0) return 0;
    if (typeCode == kTypeWideString) return std::max(0, (valueBytes - 2) / 2);
    if (valueBytes == 1) return 1;
    return valueBytes <= 256 ? valueBytes - 1 : valueBytes - 2;
}

// The name is moved in, and the level only decides the null options. The size follows from the
// type, the length and whether the column has a flag byte.
std::unique_ptr<TTdbColumnDef> CreateStoredColumn(int16_t level, std::u16string name,
                                                  int16_t typeCode, int32_t length, bool nullable) {
    auto column = CreateColumnDef(typeCode);
    column->Name = std::move(name);
    if (TypeMayBeNullable(typeCode, level)) {
        // Below level 4 the stored options cannot say NOT NULL: such columns
        // read back nullable, so they are made so.
        if (nullable || level <= 3) column->Options |= kColumnNullable;
        // Only a caller-requested nullable column gets a flag byte. Columns made nullable because
        // the level is 3 or lower keep none.
        if (nullable && TypeKeepsNullByte(typeCode)) column->Options |= kColumnHasNullByte;
    }
    // Must follow the option bits, because HasNullByte adds one byte to the size.
    column->Size = FieldSizeOf(typeCode, length, column->HasNullByte());
    if (typeCode == kTypeString || typeCode == kTypeWideString)
        static_cast<TTdbTextColumnDef&>(*column).MaxLength = length;
    // Stores precision 2 or 3 from the same length test that FieldSizeOf used for the 2 or 4 byte
    // size.
    if (typeCode == kTypeTime)
        static_cast<TTdbTimeColumnDef&>(*column).Precision =
            static_cast<uint8_t>(length <= 2 ? 2 : 3);
    return column;
}

std::u16string UpperCaseName(std::u16string_view name) {
    std::u16string result(name);
    for (char16_t& c : result) {
        // ASCII a to z and Latin-1 0xE0 to 0xFE, except the division sign 0xF7, move down 32; for
        // example 0xE9 becomes 0xC9. 0xFF and every code point above 0x17F stay unchanged.
        if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
            c = static_cast<char16_t>(c - 32);
        else if (c >= 0x100 && c <= 0x17F) {
            // Latin Extended-A pairs: upper case on even code points, except in
            // the ranges 0x139-0x148 and 0x179-0x17E where it is on odd ones.
            const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
            // For example, 0x101 becomes 0x100 and 0x13A becomes 0x139. 0x131, 0x149 and 0x17F are
            // left as they are.
            if (oddUpper ? (c % 2 == 0) : (c % 2 == 1 && c != 0x131 && c != 0x149 && c != 0x17F))
                c = static_cast<char16_t>(c - 1);
        }
    }
    return result;
}

// --- fields of a record ------------------------------------------------------

const TTdbDataType* ColumnDataType(const TTdbColumnDef& column, int16_t level,
                                   std::u16string_view tableCollation) {
    const int16_t type = column.TypeCode();
    const bool nullable = column.Nullable();
    // The table collation applies unless the column is a text column with its own non-empty
    // collation name.
    std::u16string_view collation = tableCollation;
    if (const auto* text = dynamic_cast<const TTdbTextColumnDef*>(&column);
        text && !text->CollationName.empty())
        collation = text->CollationName;
    switch (type) {
        case kTypeTime:
            return TTdbDataType::GetDateTimeType(
                kTypeTime, nullable, level,
                static_cast<const TTdbTimeColumnDef&>(column).Precision, column.HasNullByte());
        case kTypeEnum: {
            const auto& names = static_cast<const TTdbEnumColumnDef&>(column).ValueNames;
            std::vector<TTdbEnumItem> items;
            // Ordinals start at 1 in list order, and an empty name is replaced by "Enum" and its
            // ordinal; for example, an unnamed third value becomes "Enum3".
            for (size_t i = 0; i < names.size(); ++i) {
                const std::string number = std::to_string(i + 1);
                // The decimal digits from std::to_string are ASCII, so widening each char gives
                // the same digits as char16_t.
                const std::u16string unnamed = u"Enum" + std::u16string(number.begin(), number.end());
                items.push_back({names[i].empty() ? unnamed : names[i], static_cast<int32_t>(i + 1)});
            }
            return TTdbDataType::GetEnumType(u"", false, std::move(items), nullable, level);
        }
        case kTypeMemo:
        case kTypeWideMemo:
            // Memo types get length 0 because their text lives outside the record.
            return TTdbDataType::GetStringType(type, nullable, level, collation, 0);
        case kTypeBlob: return TTdbDataType::GetDataType(kTypeBlob, nullable, level);
        // A Relation's type is requested as never nullable, whatever the column options say.
        case kTypeRelation: return TTdbDataType::GetDataType(kTypeRelation, false, level);
        default:
            return TTdbDataType::GetColumnType(type, nullable, column.HasNullByte(), column.Size,
                                               level, collation);
    }
}

bool IsLongValueType(int16_t typeCode) {
    return typeCode == kTypeMemo || typeCode == kTypeBlob || typeCode == kTypeWideMemo;
}

TTdbRecordFields::TTdbRecordFields(const TTdbColumnDefs& columns, int16_t level,
                                   std::u16string_view tableCollation)
    : FRecordSize(columns.RecordSize()) {
    for (size_t i = 0; i < columns.Count(); ++i) {
        const TTdbColumnDef& column = columns[i];
        const TTdbDataType* type = ColumnDataType(column, level, tableCollation);
        // From level 6 the flag byte leads the field, except for Char, which keeps it last at
        // every level.
        const bool flagFirst = level >= 6 && column.TypeCode() != kTypeChar;
        TField field{column.TypeCode(), column.Position, column.Size, -1, false, type};
        // Long-value fields never get a flag offset; their NULL is block number 0.
        if (type->HasNullByte() && !IsLongValueType(field.TypeCode)) {
            field.FlagOffset = flagFirst ? 0 : field.Size - 1;
            // Moved is set when the flag sits at the field's end but the field is longer than the
            // type's bytes, whose last byte is the flag. For example, DataSize 5, Size 8 and level
            // 5 give FlagOffset 7 and Moved true.
            field.Moved = !flagFirst && type->DataSize() != field.Size;
        }
        FFields.push_back(field);
    }
}

const TTdbRecordFields::TField& TTdbRecordFields::Field(size_t recordSize, size_t index) const {
    // The record size is checked before the index. FFields.at then raises std::out_of_range for an
    // index past the list.
    if (recordSize < static_cast<size_t>(FRecordSize))
        throw std::out_of_range("record buffer shorter than the record");
    return FFields.at(index);
}

const TTdbRecordFields::TField& TTdbRecordFields::LongValueField(size_t recordSize,
                                                                 size_t index) const {
    const TField& field = Field(recordSize, index);
    if (!IsLongValueType(field.TypeCode))
        throw std::invalid_argument("the field holds no block number");
    return field;
}

bool TTdbRecordFields::IsNull(std::span<const uint8_t> record, size_t index) const {
    const TField& field = Field(record.size(), index);
    // A Relation field has no bytes and is never reported as NULL.
    if (field.TypeCode == kTypeRelation) return false;
    if (IsLongValueType(field.TypeCode))
        return field.Type->Nullable() && GetBlockNumber(record, index) == 0;
    TTdbDataValue value;
    GetValue(record, index, value);
    return field.Type->IsNull(value);
}

void TTdbRecordFields::GetValue(std::span<const uint8_t> record, size_t index,
                                TTdbDataValue& value) const {
    const TField& field = Field(record.size(), index);
    const uint8_t* bytes = record.data() + field.Position;
    // Without a move, value refers straight into the record bytes and is valid only while the
    // record buffer is.
    if (!field.Moved) return field.Type->SetReference(value, bytes);
    // The type keeps its flag right after its value bytes.
    std::array<uint8_t, kTdbValueInlineSize> image{};
    const auto size = static_cast<size_t>(field.Type->DataSize());
    // With the example sizes, this copies 4 value bytes, then puts the flag from offset 7 at image
    // index 4, where the type expects it.
    std::copy_n(bytes, size - 1, image.begin());
    image[size - 1] = bytes[field.FlagOffset];
    TTdbDataValue reference;
    field.Type->SetReference(reference, image.data());
    TTdbDataType::Convert(reference, field.Type, value, field.Type);
}

void TTdbRecordFields::SetValue(std::span<uint8_t> record, size_t index,
                                const TTdbDataValue& value, const TTdbDataType* valueType) const {
    const TField& field = Field(record.size(), index);
    // A null input needs no conversion and is handed to SetNull.
    if (valueType->IsNull(value)) return SetNull(record, index);
    TTdbDataValue converted;
    const TTdbDataValue* source = &value;
    // Types are compared by pointer. The conversion runs before any record byte is written, so a
    // raised conversion leaves the record unchanged.
    if (valueType != field.Type) {
        TTdbDataType::Convert(value, valueType, converted, field.Type);
        source = &converted;
    }
    uint8_t* bytes = record.data() + field.Position;
    if (field.Moved) {
        std::array<uint8_t, kTdbValueInlineSize> image{};
        field.Type->CopyTo(*source, image.data());
        // Only the value bytes are copied back. The image's own flag slot is dropped, and the real
        // flag is set below at FlagOffset.
        std::copy_n(image.begin(), field.Type->DataSize() - 1, bytes);
    } else {
        field.Type->CopyTo(*source, bytes);
    }
    // Flag 1 marks a present value, and SetNull writes 0.
    if (field.FlagOffset >= 0) bytes[field.FlagOffset] = 1;
}

void TTdbRecordFields::SetNull(std::span<uint8_t> record, size_t index) const {
    const TField& field = Field(record.size(), index);
    uint8_t* bytes = record.data() + field.Position;
    // A flagged field keeps its old value bytes; only the flag changes.
    if (field.FlagOffset >= 0) {
        bytes[field.FlagOffset] = 0;
        return;
    }
    // The widths match FixedValueSize for these types. Types not listed keep their bytes, so a
    // NULL there is not recorded.
    switch (field.TypeCode) {
        case kTypeDate:
        case kTypeRecordId:
        case kTypeLink:
        case kTypeMemo:
        case kTypeBlob:
        case kTypeWideMemo: std::fill_n(bytes, 4, uint8_t{0}); break;
        case kTypeTimeStamp: std::fill_n(bytes, 8, uint8_t{0}); break;
        case kTypeEnum: bytes[0] = 0; break;
        default: break;
    }
}

int32_t TTdbRecordFields::GetBlockNumber(std::span<const uint8_t> record, size_t index) const {
    // The block number is the field's first 4 bytes. LongValueField raises std::invalid_argument
    // for a field that is not Memo, Blob or WideMemo.
    return TdwMemory::ReadInt32(record, LongValueField(record.size(), index).Position);
}

void TTdbRecordFields::SetBlockNumber(std::span<uint8_t> record, size_t index,
                                      int32_t block) const {
    TdwMemory::WriteInt32(record, LongValueField(record.size(), index).Position, block);
}
