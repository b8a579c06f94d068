// Column values in record buffers: typed values, text, and the typed field
// access that reads and writes the field bytes themselves.
#include "engine/core/TdbRelation.h"

#include "engine/expr/TdbDataBytes.h"
#include "engine/expr/TdbDataTypes.h"
#include "platform/locale/CodePages.h"

#include <cstring>

namespace {

// Where the null flag of a field is: first at level 6, last below, last for Char.
bool FlagLeads(const TTdbColumnDef& column, int16_t level) {
    // True only from table level 6 on and only for non-Char columns; there the null flag is the
    // field's first byte and the value follows it. In every other case the flag is the field's
    // last byte. For example, a level-6 Int32 field with a null byte has its flag at byte 0 and
    // its value at bytes 1 to 4.
    return level >= 6 && column.TypeCode() != kTypeChar;
}

// String and Char hold 8-bit text, so they are moved as ANSI bytes through
// GetAnsiString/SetAnsiString instead of being formatted or parsed through UTF-16.
bool IsAnsiText(int16_t typeCode) { return typeCode == kTypeString || typeCode == kTypeChar; }

} // namespace

// Result of Field: Value points at the first value byte, past a leading null flag if there is one.
// ValueSize is the column size without its null byte. Present is false when the record fields
// report the field as null.
struct TTdbRelation::TFieldAccess {
    const uint8_t* Value;
    int32_t ValueSize;
    bool Present;
};

// ---- field bytes -----------------------------------------------------------------------------

TTdbRelation::TFieldAccess TTdbRelation::Field(const uint8_t* Buffer, int32_t FieldNo, int32_t Width) const {
    GetColumnType(FieldNo); // the columns are prepared
    const TTdbColumnDef& column = GetColumnDef(FieldNo);
    // A column of Size 5 with a null byte holds 4 value bytes; a column without one uses its whole
    // size.
    const int32_t valueSize = column.Size - (column.HasNullByte() ? 1 : 0);
    // Refuses a read or write wider than the field holds, such as an 8-byte GetInt64 on a 4-byte
    // column. The error carries "#" and the field number.
    if (valueSize < Width) throw ETdbEngine(kTdbErrInvalidParameter, u"#" + Utf8ToUtf16(std::to_string(FieldNo)));
    const bool flagFirst = column.HasNullByte() && FlagLeads(column, Level());
    // Presence comes from the record-field decoder, not from the flag byte located here.
    const bool present = !FRecordFields->IsNull(RecordSpan(Buffer), FieldIndex(FieldNo));
    return {Buffer + column.Position + (flagFirst ? 1 : 0), valueSize, present};
}

// Sets the null flag before the caller writes the value and returns where the value bytes start.
// Every typed setter below writes through the returned pointer.
uint8_t* TTdbRelation::WritableField(uint8_t* Buffer, int32_t FieldNo, int32_t Width, bool Present) const {
    Field(Buffer, FieldNo, Width); // checks the width
    const TTdbColumnDef& column = GetColumnDef(FieldNo);
    uint8_t* field = Buffer + column.Position;
    // A column without a null byte has no flag to set, so Present is ignored and the field always
    // reads as the record fields report it.
    if (!column.HasNullByte()) return field;
    if (FlagLeads(column, Level())) {
        field[0] = Present ? 1 : 0;
        return field + 1;
    }
    // The trailing flag sits at Size - 1; for Size 5 that is byte 4, and the value starts at the
    // field's first byte.
    field[column.Size - 1] = Present ? 1 : 0;
    return field;
}

// ---- typed values ------------------------------------------------------------------------------

std::span<const uint8_t> TTdbRelation::RecordSpan(const uint8_t* Buffer) const {
    // A negative RecordSize is clamped so the span is empty rather than huge.
    return {Buffer, static_cast<size_t>(std::max(RecordSize(), 0))};
}

std::span<uint8_t> TTdbRelation::RecordSpan(uint8_t* Buffer) const {
    return {Buffer, static_cast<size_t>(std::max(RecordSize(), 0))};
}

// Value is released first, so long-value and relation columns come back empty: only a reference to
// in-record data is filled in.
void TTdbRelation::GetFieldReference(const uint8_t* Buffer, int32_t FieldNo, TTdbDataValue& Value) const {
    Value.Release();
    const int16_t typeCode = GetDataType(FieldNo);
    GetColumnType(FieldNo); // checks the column number
    if (IsLongValueType(typeCode) || typeCode == kTypeRelation) return;
    FRecordFields->GetValue(RecordSpan(Buffer), FieldIndex(FieldNo), Value);
}

// Decodes the field in its column type, then DataType->Assign converts it into the requested type.
// It returns 0 here, and no exception is caught, so a failed decode or conversion propagates to
// the caller.
int16_t TTdbRelation::GetValue(const uint8_t* Buffer, int32_t FieldNo, TTdbDataValue& Value,
                               const TTdbDataType* DataType) const {
    const TTdbDataType* type = GetColumnType(FieldNo);
    TTdbDataValue field;
    FRecordFields->GetValue(RecordSpan(Buffer), FieldIndex(FieldNo), field);
    DataType->Assign(Value, field, type);
    return 0;
}

// Unlike GetValue, a failure is turned into a negative code through Fail instead of propagating.
int16_t TTdbRelation::SetValue(uint8_t* Buffer, int32_t FieldNo, const TTdbDataValue& Value,
                               const TTdbDataType* DataType) {
    try {
        GetColumnType(FieldNo);
        FRecordFields->SetValue(RecordSpan(Buffer), FieldIndex(FieldNo), Value, DataType);
        return 0;
    } catch (const Exception& error) {
        return Fail(error);
    }
}

// 0 means no long value is stored. That holds when the block index field is null or holds a value
// of 0 or less. Any positive index is returned as is.
int32_t TTdbRelation::BlockOf(const uint8_t* Buffer, int32_t FieldNo) const {
    int32_t block = 0;
    return GetBlockIdx(Buffer, FieldNo, block) && block > 0 ? block : 0;
}

// Returns 0 when there is no block, 1 when text was read, or a negative code with S cleared. With
// no block S is left as passed; the callers in this file clear it beforehand.
int16_t TTdbRelation::GetLongValueText(const uint8_t* Buffer, int32_t FieldNo, std::u16string& S) const {
    if (BlockOf(Buffer, FieldNo) == 0) return 0;
    int16_t result = 0;
    switch (GetDataType(FieldNo)) {
    case kTypeMemo: result = ReadMemoString(Buffer, FieldNo, S); break;
    case kTypeWideMemo: result = ReadBlobDataWide(Buffer, FieldNo, S); break;
    default: {
        std::string bytes;
        result = ReadBlobData(Buffer, FieldNo, bytes);
        // Other long-value types are read as raw bytes and decoded from the ANSI code page.
        S = platform::locale::AnsiToUtf16(bytes);
    }
    }
    if (result < 0) S.clear();
    return result < 0 ? result : 1;
}

// Memo and wide memo take the text directly. Other long values are stored as ANSI bytes.
int16_t TTdbRelation::SetLongValueText(uint8_t* Buffer, int32_t FieldNo, std::u16string_view S) {
    switch (GetDataType(FieldNo)) {
    case kTypeMemo: return WriteMemoString(Buffer, FieldNo, S);
    case kTypeWideMemo: return WriteBlobDataWide(Buffer, FieldNo, S);
    default: {
        const std::string bytes = platform::locale::Utf16ToAnsi(S);
        // Round-trip check: if any character of S does not survive conversion to ANSI and back,
        // the write is refused with "text -> SQL type name" rather than storing substituted bytes.
        if (platform::locale::AnsiToUtf16(bytes) != S)
            return Fail(kTdbErrTextConversion, TTdbMsgArgs{std::u16string(S) + u" -> " + GetColumnType(FieldNo)->SqlName()});
        return WriteBlobData(Buffer, FieldNo, bytes);
    }
    }
}

// Returns 0 for a null field or a missing long value, 1 when S was filled, or a negative code from
// a long-value read.
int16_t TTdbRelation::GetAsStringA(const uint8_t* Buffer, int32_t FieldNo, std::string& S) const {
    const TTdbDataType* type = GetColumnType(FieldNo);
    S.clear();
    if (type->ColumnType() == kTypeBlob) {
        if (BlockOf(Buffer, FieldNo) == 0) return 0;
        // Blob bytes are returned unconverted; this is checked before the general long-value
        // branch so they skip the UTF-16 round trip.
        const int16_t result = ReadBlobData(Buffer, FieldNo, S);
        return result < 0 ? result : 1;
    }
    if (IsLongValueType(type->ColumnType())) {
        std::u16string text;
        const int16_t result = GetLongValueText(Buffer, FieldNo, text);
        S = platform::locale::Utf16ToAnsi(text);
        return result;
    }
    TTdbDataValue field;
    FRecordFields->GetValue(RecordSpan(Buffer), FieldIndex(FieldNo), field);
    if (type->IsNull(field)) return 0;
    // 8-bit text columns hand over their bytes directly; every other type is formatted as UTF-16
    // first and then narrowed to ANSI.
    S = IsAnsiText(type->ColumnType()) ? type->GetAnsiString(field)
                                        : platform::locale::Utf16ToAnsi(type->ConvertToString(field));
    return 1;
}

// Same result codes as GetAsStringA, but with no separate blob branch.
int16_t TTdbRelation::GetAsStringW(const uint8_t* Buffer, int32_t FieldNo, std::u16string& S) const {
    const TTdbDataType* type = GetColumnType(FieldNo);
    S.clear();
    if (IsLongValueType(type->ColumnType())) return GetLongValueText(Buffer, FieldNo, S);
    TTdbDataValue field;
    FRecordFields->GetValue(RecordSpan(Buffer), FieldIndex(FieldNo), field);
    if (type->IsNull(field)) return 0;
    S = type->ConvertToString(field);
    return 1;
}

// With Undefined set, a blob is written empty, a long value is written as empty text, and any
// other column is set null. All three give an empty or null field rather than leaving the old
// contents.
int16_t TTdbRelation::SetAsStringA(uint8_t* Buffer, int32_t FieldNo, std::string_view S, bool Undefined) {
    const TTdbDataType* type = GetColumnType(FieldNo);
    if (type->ColumnType() == kTypeBlob) return WriteBlobData(Buffer, FieldNo, Undefined ? std::string_view{} : S);
    if (IsLongValueType(type->ColumnType()))
        return SetLongValueText(Buffer, FieldNo, Undefined ? std::u16string{} : platform::locale::AnsiToUtf16(S));
    if (Undefined) {
        FRecordFields->SetNull(RecordSpan(Buffer), FieldIndex(FieldNo));
        return 0;
    }
    try {
        TTdbDataValue value;
        if (IsAnsiText(type->ColumnType()))
            type->SetAnsiString(value, S);
        else
            type->ConvertFromString(value, platform::locale::AnsiToUtf16(S));
        FRecordFields->SetValue(RecordSpan(Buffer), FieldIndex(FieldNo), value, type);
        return 0;
    } catch (const Exception&) {
        return Fail(kTdbErrTextConversion,
                    TTdbMsgArgs{platform::locale::AnsiToUtf16(S) + u" -> " + type->SqlName()});
    }
}

int16_t TTdbRelation::SetAsStringW(uint8_t* Buffer, int32_t FieldNo, std::u16string_view S, bool Undefined) {
    const TTdbDataType* type = GetColumnType(FieldNo);
    // Dispatch order matters: long values first, then wide strings stored as given, then non-text
    // types narrowed and parsed by SetAsStringA. Only String and Char reach the code-page check
    // below.
    if (IsLongValueType(type->ColumnType()))
        return SetLongValueText(Buffer, FieldNo, Undefined ? std::u16string_view{} : S);
    if (type->ColumnType() == kTypeWideString) {
        SetWideString(Buffer, FieldNo, S, Undefined);
        return 0;
    }
    if (!IsAnsiText(type->ColumnType())) {
        std::string ansi;
        try {
            ansi = platform::locale::Utf16ToAnsi(S);
        } catch (const Exception&) {
            return Fail(kTdbErrTextConversion, TTdbMsgArgs{std::u16string(S) + u" -> " + type->SqlName()});
        }
        // Undefined passes through, so SetAsStringA sets the field null without parsing.
        return SetAsStringA(Buffer, FieldNo, ansi, Undefined);
    }
    if (Undefined) {
        FRecordFields->SetNull(RecordSpan(Buffer), FieldIndex(FieldNo));
        return 0;
    }
    // 8-bit text is stored in the code page of the column's collation, the one
    // it is read back with; a character that code page lacks is refused.
    try {
        TTdbDataValue value;
        type->SetWideString(value, S);
        const std::u16string stored = type->GetWideString(value);
        // A stored text shorter than S passes if it matches the start of S; for example "abcd"
        // stored as "abc" is accepted. A character the code page replaced breaks the match and is
        // refused.
        if (S.substr(0, stored.size()) != stored) throw ETdbEngine(kTdbErrTextConversion, TTdbMsgArgs{});
        FRecordFields->SetValue(RecordSpan(Buffer), FieldIndex(FieldNo), value, type);
        return 0;
    } catch (const Exception&) {
        return Fail(kTdbErrTextConversion, TTdbMsgArgs{std::u16string(S) + u" -> " + type->SqlName()});
    }
}

// ---- typed field access --------------------------------------------------------------------------

bool TTdbRelation::GetBoolean(const uint8_t* Buffer, int32_t FieldNo, bool& Value) const {
    const TFieldAccess f = Field(Buffer, FieldNo, 1);
    // Any nonzero byte reads as true. An absent field gives false and a false return, so callers
    // must check the return to tell false from null.
    Value = f.Present && f.Value[0] != 0;
    return f.Present;
}

void TTdbRelation::SetBoolean(uint8_t* Buffer, int32_t FieldNo, bool Value, bool Undefined) {
    // An undefined boolean clears both the flag and the value byte, leaving no stale value behind
    // the null.
    WritableField(Buffer, FieldNo, 1, !Undefined)[0] = !Undefined && Value ? 1 : 0;
}

bool TTdbRelation::GetUInt8(const uint8_t* Buffer, int32_t FieldNo, uint8_t& Value) const {
    const TFieldAccess f = Field(Buffer, FieldNo, 1);
    Value = f.Present ? f.Value[0] : 0;
    return f.Present;
}

void TTdbRelation::SetUInt8(uint8_t* Buffer, int32_t FieldNo, uint8_t Value, bool Undefined) {
    WritableField(Buffer, FieldNo, 1, !Undefined)[0] = Undefined ? 0 : Value;
}

bool TTdbRelation::GetInt16(const uint8_t* Buffer, int32_t FieldNo, int16_t& Value) const {
    const TFieldAccess f = Field(Buffer, FieldNo, 2);
    Value = f.Present ? static_cast<int16_t>(tdbdata::ReadSigned(f.Value, 2)) : 0;
    return f.Present;
}

void TTdbRelation::SetInt16(uint8_t* Buffer, int32_t FieldNo, int16_t Value, bool Undefined) {
    // The cast keeps the bit pattern; -1 is written as 0xFFFF.
    tdbdata::WriteUInt16(WritableField(Buffer, FieldNo, 2, !Undefined),
                         Undefined ? 0 : static_cast<uint16_t>(Value));
}

bool TTdbRelation::GetInt32(const uint8_t* Buffer, int32_t FieldNo, int32_t& Value) const {
    const TFieldAccess f = Field(Buffer, FieldNo, 4);
    Value = f.Present ? tdbdata::ReadInt32(f.Value) : 0;
    return f.Present;
}

void TTdbRelation::SetInt32(uint8_t* Buffer, int32_t FieldNo, int32_t Value, bool Undefined) {
    tdbdata::WriteUInt32(WritableField(Buffer, FieldNo, 4, !Undefined),
                         Undefined ? 0 : static_cast<uint32_t>(Value));
}

bool TTdbRelation::GetInt64(const uint8_t* Buffer, int32_t FieldNo, int64_t& Value) const {
    const TFieldAccess f = Field(Buffer, FieldNo, 8);
    Value = f.Present ? tdbdata::ReadSigned(f.Value, 8) : 0;
    return f.Present;
}

void TTdbRelation::SetInt64(uint8_t* Buffer, int32_t FieldNo, int64_t Value, bool Undefined) {
    tdbdata::WriteUnsigned(WritableField(Buffer, FieldNo, 8, !Undefined), 8,
                           Undefined ? 0 : static_cast<uint64_t>(Value));
}

bool TTdbRelation::GetDouble(const uint8_t* Buffer, int32_t FieldNo, double& Value) const {
    const TFieldAccess f = Field(Buffer, FieldNo, 8);
    Value = f.Present ? tdbdata::ReadDouble(f.Value) : 0.0;
    return f.Present;
}

void TTdbRelation::SetDouble(uint8_t* Buffer, int32_t FieldNo, double Value, bool Undefined) {
    tdbdata::WriteDouble(WritableField(Buffer, FieldNo, 8, !Undefined), Undefined ? 0.0 : Value);
}

bool TTdbRelation::GetTicks(const uint8_t* Buffer, int32_t FieldNo, int64_t& Value) const {
    // A width of 2 lets both layouts through. A value of 2 or 3 bytes holds minutes in 2 bytes; 4
    // or more bytes hold milliseconds in 4 bytes. Both are scaled to the same tick unit.
    const TFieldAccess f = Field(Buffer, FieldNo, 2);
    Value = 0;
    if (!f.Present) return false;
    if (f.ValueSize < 4)
        Value = tdbdata::ReadSigned(f.Value, 2) * kTdbTimeUnitsPerMinute;
    else
        Value = tdbdata::ReadSigned(f.Value, 4) * kTdbTimeUnitsPerMs;
    return true;
}

// Integer division drops the remainder, so in a 2-byte field anything below a whole minute is
// lost; 150 seconds' worth of ticks is stored as 2.
void TTdbRelation::SetTicks(uint8_t* Buffer, int32_t FieldNo, int64_t Value, bool Undefined) {
    uint8_t* value = WritableField(Buffer, FieldNo, 2, !Undefined);
    if (Undefined) Value = 0;
    // Field is called again only to learn the value size, because WritableField returns just a
    // pointer.
    if (Field(Buffer, FieldNo, 2).ValueSize < 4)
        tdbdata::WriteUInt16(value, static_cast<uint16_t>(Value / kTdbTimeUnitsPerMinute));
    else
        tdbdata::WriteUInt32(value, static_cast<uint32_t>(Value / kTdbTimeUnitsPerMs));
}

bool TTdbRelation::GetTimeStamp(const uint8_t* Buffer, int32_t FieldNo, TTdbTimeStamp& Value) const {
    const TFieldAccess f = Field(Buffer, FieldNo, 8);
    Value = {};
    if (!f.Present) return false;
    // Date takes value bytes 0 to 3 and Time bytes 4 to 7.
    Value.Date = tdbdata::ReadInt32(f.Value);
    Value.Time = tdbdata::ReadInt32(f.Value + 4);
    return true;
}

void TTdbRelation::SetTimeStamp(uint8_t* Buffer, int32_t FieldNo, const TTdbTimeStamp& Value, bool Undefined) {
    uint8_t* value = WritableField(Buffer, FieldNo, 8, !Undefined);
    tdbdata::WriteUInt32(value, Undefined ? 0 : static_cast<uint32_t>(Value.Date));
    tdbdata::WriteUInt32(value + 4, Undefined ? 0 : static_cast<uint32_t>(Value.Time));
}

bool TTdbRelation::GetLink(const uint8_t* Buffer, int32_t FieldNo, int32_t& Value) const {
    // Link fields share the 4-byte integer layout and its width check.
    return GetInt32(Buffer, FieldNo, Value);
}

void TTdbRelation::SetLink(uint8_t* Buffer, int32_t FieldNo, int32_t Value, bool Undefined) {
    SetInt32(Buffer, FieldNo, Value, Undefined);
}

bool TTdbRelation::GetBlockIdx(const uint8_t* Buffer, int32_t FieldNo, int32_t& Value) const {
    // BlockOf relies on this read: a null or non-positive index means no long value.
    return GetInt32(Buffer, FieldNo, Value);
}

void TTdbRelation::SetBlockIdx(uint8_t* Buffer, int32_t FieldNo, int32_t Value, bool Undefined) {
    SetInt32(Buffer, FieldNo, Value, Undefined);
}

bool TTdbRelation::GetGuid(const uint8_t* Buffer, int32_t FieldNo, TTdbGuid& Value) const {
    const TFieldAccess f = Field(Buffer, FieldNo, 16);
    Value = {};
    if (!f.Present) return false;
    // Layout: D1 in 4 bytes, D2 and D3 in 2 bytes each, then D4's 8 bytes copied unchanged, 16 in
    // all.
    Value.D1 = tdbdata::ReadUInt32(f.Value);
    Value.D2 = tdbdata::ReadUInt16(f.Value + 4);
    Value.D3 = tdbdata::ReadUInt16(f.Value + 6);
    std::memcpy(Value.D4.data(), f.Value + 8, 8);
    return true;
}

void TTdbRelation::SetGuid(uint8_t* Buffer, int32_t FieldNo, const TTdbGuid& Value, bool Undefined) {
    uint8_t* value = WritableField(Buffer, FieldNo, 16, !Undefined);
    // An undefined GUID writes all zero bytes behind a cleared flag.
    const TTdbGuid guid = Undefined ? TTdbGuid{} : Value;
    tdbdata::WriteUInt32(value, guid.D1);
    tdbdata::WriteUInt16(value + 4, guid.D2);
    tdbdata::WriteUInt16(value + 6, guid.D3);
    std::memcpy(value + 8, guid.D4.data(), 8);
}

bool TTdbRelation::GetAnsiString(const uint8_t* Buffer, int32_t FieldNo, std::string& Value) const {
    // Goes through the column's data type rather than Field, so no width check applies. A null
    // gives false with Value empty.
    const TTdbDataType* type = GetColumnType(FieldNo);
    TTdbDataValue field;
    FRecordFields->GetValue(RecordSpan(Buffer), FieldIndex(FieldNo), field);
    Value.clear();
    if (type->IsNull(field)) return false;
    Value = type->GetAnsiString(field);
    return true;
}

void TTdbRelation::SetAnsiString(uint8_t* Buffer, int32_t FieldNo, std::string_view Value, bool Undefined) {
    const TTdbDataType* type = GetColumnType(FieldNo);
    // Undefined sets the field null and ignores Value.
    if (Undefined) return FRecordFields->SetNull(RecordSpan(Buffer), FieldIndex(FieldNo));
    TTdbDataValue value;
    type->SetAnsiString(value, Value);
    FRecordFields->SetValue(RecordSpan(Buffer), FieldIndex(FieldNo), value, type);
}

bool TTdbRelation::GetWideString(const uint8_t* Buffer, int32_t FieldNo, std::u16string& Value) const {
    const TTdbDataType* type = GetColumnType(FieldNo);
    TTdbDataValue field;
    FRecordFields->GetValue(RecordSpan(Buffer), FieldIndex(FieldNo), field);
    Value.clear();
    if (type->IsNull(field)) return false;
    Value = type->GetWideString(field);
    return true;
}

void TTdbRelation::SetWideString(uint8_t* Buffer, int32_t FieldNo, std::u16string_view Value, bool Undefined) {
    const TTdbDataType* type = GetColumnType(FieldNo);
    if (Undefined) return FRecordFields->SetNull(RecordSpan(Buffer), FieldIndex(FieldNo));
    TTdbDataValue value;
    type->SetWideString(value, Value);
    FRecordFields->SetValue(RecordSpan(Buffer), FieldIndex(FieldNo), value, type);
}

// ---- whole fields and records ------------------------------------------------------------------

void TTdbRelation::CopyField(const uint8_t* FromRecordPtr, const TTdbColumnDef& FromColumnDef,
                             int16_t FromTableLevel, uint8_t* ToRecordPtr, int32_t ToFieldNo) const {
    // Wraps the source column in a one-column definition set so the source record is decoded with
    // its own position, table level and this relation's collation. The value is then stored here
    // with the source data type, so SetValue converts it into the target column's type.
    TTdbColumnDefs from;
    from.Add(FromColumnDef.Clone());
    const TTdbRecordFields fromFields(from, FromTableLevel, CollationName());
    TTdbDataValue value;
    fromFields.GetValue({FromRecordPtr, static_cast<size_t>(from.RecordSize())}, 0, value);
    GetColumnType(ToFieldNo);
    FRecordFields->SetValue(RecordSpan(ToRecordPtr), FieldIndex(ToFieldNo), value, fromFields.DataType(0));
}

bool TTdbRelation::RecordFieldsEqual(const uint8_t* RecordPtr1, const uint8_t* RecordPtr2) const {
    // Fields are numbered from 1. A relation with no columns compares equal, and the loop stops at
    // the first differing field.
    for (int32_t fieldNo = 1; fieldNo <= ColumnCount(); ++fieldNo) {
        const TTdbColumnDef& column = GetColumnDef(fieldNo);
        uint32_t localeId = kOwnOrderLocaleId;
        TStrCmpOptions options = 0;
        // Text columns compare by their own locale and string options. Every other type uses
        // kOwnOrderLocaleId with no options.
        if (auto text = dynamic_cast<const TTdbStringType*>(GetColumnType(fieldNo))) {
            localeId = text->LocaleId();
            options = text->StrCmpOptions();
        }
        if (CompareFields(RecordPtr1 + column.Position, RecordPtr2 + column.Position, column.TypeCode(),
                          column.Size, column.Size, column.Size, column.HasNullByte(), localeId, options) != 0)
            return false;
    }
    return true;
}

// ---- long values ---------------------------------------------------------------------------------------

int32_t TTdbRelation::GetMemoLength(int32_t, int32_t) const { return Fail(kTdbErrMemoOpen, TTdbMsgArgs{Name()}); }

// In this class each block-level long-value operation fails, with kTdbErrBlobOpen or
// kTdbErrMemoOpen naming the relation, and the read variants clear their output first. The
// record-level methods below reach them only when the field holds a block.
int32_t TTdbRelation::GetBlobLength(int32_t, int32_t) const { return Fail(kTdbErrBlobOpen, TTdbMsgArgs{Name()}); }

int32_t TTdbRelation::GetBlobType(int32_t, int32_t) const { return Fail(kTdbErrBlobOpen, TTdbMsgArgs{Name()}); }

int16_t TTdbRelation::ReadMemoString(int32_t, int32_t, int32_t, bool, std::u16string& MemoStr) const {
    MemoStr.clear();
    return Fail(kTdbErrMemoOpen, TTdbMsgArgs{Name()});
}

int16_t TTdbRelation::ReadBlobData(int32_t, int32_t, std::string& Data) const {
    Data.clear();
    return Fail(kTdbErrBlobOpen, TTdbMsgArgs{Name()});
}

int16_t TTdbRelation::ReadBlobDataWide(int32_t, int32_t, std::u16string& Data) const {
    Data.clear();
    return Fail(kTdbErrBlobOpen, TTdbMsgArgs{Name()});
}

int16_t TTdbRelation::WriteMemoString(uint8_t*, int32_t, std::u16string_view) {
    return Fail(kTdbErrMemoOpen, TTdbMsgArgs{Name()});
}

int16_t TTdbRelation::WriteBlobData(uint8_t*, int32_t, std::string_view) {
    return Fail(kTdbErrBlobOpen, TTdbMsgArgs{Name()});
}

int16_t TTdbRelation::WriteBlobDataWide(uint8_t*, int32_t, std::u16string_view) {
    return Fail(kTdbErrBlobOpen, TTdbMsgArgs{Name()});
}

// A field without a block gives 0 at once, with no block-level call and so no error.
int32_t TTdbRelation::GetMemoLength(const uint8_t* RecordPtr, int32_t FieldNo) const {
    const int32_t block = BlockOf(RecordPtr, FieldNo);
    return block == 0 ? 0 : GetMemoLength(FieldNo, block);
}

int32_t TTdbRelation::GetBlobLength(const uint8_t* RecordPtr, int32_t FieldNo) const {
    const int32_t block = BlockOf(RecordPtr, FieldNo);
    return block == 0 ? 0 : GetBlobLength(FieldNo, block);
}

int32_t TTdbRelation::GetBlobType(const uint8_t* RecordPtr, int32_t FieldNo) const {
    const int32_t block = BlockOf(RecordPtr, FieldNo);
    return block == 0 ? 0 : GetBlobType(FieldNo, block);
}

// The record-level form takes MemoStr before MaxLen and SupressCrLf, while the block-level form
// takes it last. It clears MemoStr even when there is no block.
int16_t TTdbRelation::ReadMemoString(const uint8_t* RecordPtr, int32_t FieldNo, std::u16string& MemoStr,
                                     int32_t MaxLen, bool SupressCrLf) const {
    MemoStr.clear();
    const int32_t block = BlockOf(RecordPtr, FieldNo);
    return block == 0 ? 0 : ReadMemoString(FieldNo, block, MaxLen, SupressCrLf, MemoStr);
}

int16_t TTdbRelation::ReadBlobData(const uint8_t* RecordPtr, int32_t FieldNo, std::string& Data) const {
    Data.clear();
    const int32_t block = BlockOf(RecordPtr, FieldNo);
    return block == 0 ? 0 : ReadBlobData(FieldNo, block, Data);
}

int16_t TTdbRelation::ReadBlobDataWide(const uint8_t* RecordPtr, int32_t FieldNo, std::u16string& Data) const {
    Data.clear();
    const int32_t block = BlockOf(RecordPtr, FieldNo);
    // Returns 0 with Data empty when there is no block; otherwise it returns the block-level
    // read's result.
    return block == 0 ? 0 : ReadBlobDataWide(FieldNo, block, Data);
}
