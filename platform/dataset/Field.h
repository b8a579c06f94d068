// TField: one column of a dataset's active record. A field reads and writes
// the record buffer the dataset chooses for its state (the active record, the
// key buffer, the record under a filter test) through the dataset's
// GetFieldData/SetFieldData in the field class's native layout:
//   string         8-bit ANSI text, zero-terminated, Size + 1 bytes
//   wide string    UTF-16 text, zero-terminated, (Size + 1) * 2 bytes
//   smallint, word int16 / uint16; integer, autoinc int32; largeint int64
//   float          double; Boolean: uint16 0 or 1
//   date           int32 days, 1 = 1 January of the year 1
//   time           int32 milliseconds since midnight
//   date-time      double milliseconds since the start of day 0 of the date scale
// Memo and blob fields hold no buffer data: they go through a blob stream.
// Date-time values in the API are day numbers from 30 December 1899 with the
// time as the fraction (the classic desktop date-time).
#pragma once

#include "platform/dataset/DataSetTypes.h"
#include "platform/dataset/FieldDefs.h"

#include <cstdint>
#include <string>

class TDataSet;

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

class TField {
public:
    TField(TFieldType dataType, int size);
    virtual ~TField() = default;
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    // Attaches the field to its dataset and column; done when fields are created.
    void Bind(TDataSet* dataSet, const TFieldDef& def, int index);

    TDataSet* DataSet() const { return FDataSet; }
    const std::u16string& FieldName() const { return FFieldName; }
    int FieldNo() const { return FFieldNo; }
    int Index() const { return FIndex; }
    TFieldType DataType() const { return FDataType; }
    TFieldKind FieldKind() const { return FFieldKind; }
    int Size() const { return FSize; }
    // Bytes of the native value in a record buffer (0 for blob-like fields).
    virtual int DataSize() const = 0;
    virtual bool IsBlob() const { return false; }
    virtual TAlignment Alignment() const { return taLeftJustify; }
    // Width in characters a grid column gives the field by default.
    virtual int DisplayWidth() const { return 10; }

    bool Required = false;
    bool ReadOnly = false;
    bool Visible = true;
    std::u16string DisplayLabel() const { return FDisplayLabel.empty() ? FFieldName : FDisplayLabel; }
    void SetDisplayLabel(const std::u16string& label) { FDisplayLabel = label; }

    // The native value; false when the field is null.
    virtual bool GetData(void* buffer) const;
    // Writes the native value, nullptr for null. Refused outside the edit
    // states, for a read-only field, and for a required field set to null.
    virtual void SetData(const void* buffer);

    virtual bool IsNull() const;
    void Clear() { SetData(nullptr); }
    // Whether the user can change the field now: dataset modifiable, field not read-only.
    bool CanModify() const;

    virtual std::u16string AsString() const;
    virtual void SetAsString(const std::u16string& text);
    virtual int32_t AsInteger() const;
    virtual void SetAsInteger(int32_t value);
    virtual int64_t AsLargeInt() const;
    virtual void SetAsLargeInt(int64_t value);
    virtual double AsFloat() const;
    virtual void SetAsFloat(double value);
    virtual bool AsBoolean() const;
    virtual void SetAsBoolean(bool value);
    virtual double AsDateTime() const;
    virtual void SetAsDateTime(double value);

    // The text a grid shows; memo and blob fields show a marker, not the content.
    virtual std::u16string DisplayText() const { return AsString(); }

protected:
    [[noreturn]] void AccessError() const;
    // Refuses a write the dataset's state or the field's settings do not allow.
    void CheckWrite(bool settingNull) const;

private:
    TDataSet* FDataSet = nullptr;
    std::u16string FFieldName;
    std::u16string FDisplayLabel;
    int FFieldNo = 0;
    int FIndex = 0;
    TFieldType FDataType;
    TFieldKind FFieldKind = fkData;
    int FSize;
};
