// The field classes: text, numbers, Boolean, date and time, memo and blob.
// Each knows its native value layout (see Field.h) and its text form.
#pragma once

#include "platform/dataset/Field.h"

#include <memory>

class TStringField : public TField {
public:
    explicit TStringField(int size, TFieldType dataType = ftString) : TField(dataType, size) {}
    int DataSize() const override { return Size() + 1; }
    int DisplayWidth() const override { return Size(); }
    // Text goes through the platform's ANSI code page; longer text is cut to Size bytes.
    std::u16string AsString() const override;
    void SetAsString(const std::u16string& text) override;
    int32_t AsInteger() const override;
    void SetAsInteger(int32_t value) override;
    double AsFloat() const override;
    void SetAsFloat(double value) override;
    bool AsBoolean() const override;
    void SetAsBoolean(bool value) override;
};

class TGuidField : public TStringField {
public:
    TGuidField() : TStringField(38, ftGuid) {}
};

class TWideStringField : public TField {
public:
    explicit TWideStringField(int size) : TField(ftWideString, size) {}
    int DataSize() const override { return (Size() + 1) * 2; }
    int DisplayWidth() const override { return Size(); }
    std::u16string AsString() const override;
    void SetAsString(const std::u16string& text) override;
};

// Whole numbers of 2, 4 or 8 bytes; out-of-range values are refused.
class TIntegerFieldBase : public TField {
public:
    TIntegerFieldBase(TFieldType dataType, int bytes, bool isUnsigned);
    int DataSize() const override { return FBytes; }
    TAlignment Alignment() const override { return taRightJustify; }
    std::u16string AsString() const override;
    void SetAsString(const std::u16string& text) override;
    int32_t AsInteger() const override;
    void SetAsInteger(int32_t value) override { SetAsLargeInt(value); }
    int64_t AsLargeInt() const override;
    void SetAsLargeInt(int64_t value) override;
    double AsFloat() const override { return static_cast<double>(AsLargeInt()); }
    void SetAsFloat(double value) override;

private:
    int FBytes;
    bool FUnsigned;
};

class TSmallintField : public TIntegerFieldBase {
public:
    TSmallintField() : TIntegerFieldBase(ftSmallint, 2, false) {}
};
class TWordField : public TIntegerFieldBase {
public:
    TWordField() : TIntegerFieldBase(ftWord, 2, true) {}
};
class TIntegerField : public TIntegerFieldBase {
public:
    explicit TIntegerField(TFieldType dataType = ftInteger) : TIntegerFieldBase(dataType, 4, false) {}
};
class TAutoIncField : public TIntegerField {
public:
    TAutoIncField() : TIntegerField(ftAutoInc) {}
};
class TLargeintField : public TIntegerFieldBase {
public:
    TLargeintField() : TIntegerFieldBase(ftLargeint, 8, false) {}
};

class TFloatField : public TField {
public:
    explicit TFloatField(TFieldType dataType = ftFloat) : TField(dataType, 0) {}
    int DataSize() const override { return 8; }
    TAlignment Alignment() const override { return taRightJustify; }
    // "." is the decimal separator in the text form; "," is also accepted.
    std::u16string AsString() const override;
    void SetAsString(const std::u16string& text) override;
    double AsFloat() const override;
    void SetAsFloat(double value) override;
    int32_t AsInteger() const override;
    void SetAsInteger(int32_t value) override { SetAsFloat(value); }
};

class TBooleanField : public TField {
public:
    TBooleanField() : TField(ftBoolean, 0) {}
    int DataSize() const override { return 2; }
    int DisplayWidth() const override { return 5; }
    // "True" and "False"; "1" and "0" are also read.
    std::u16string AsString() const override;
    void SetAsString(const std::u16string& text) override;
    bool AsBoolean() const override;
    void SetAsBoolean(bool value) override;
};

// Date, time and date-time fields; text "yyyy.mm.dd." for dates, "hh:mm:ss" for times.
class TDateTimeField : public TField {
public:
    explicit TDateTimeField(TFieldType dataType = ftDateTime) : TField(dataType, 0) {}
    int DataSize() const override { return DataType() == ftDateTime ? 8 : 4; }
    int DisplayWidth() const override { return DataType() == ftDateTime ? 20 : 11; }
    std::u16string AsString() const override;
    void SetAsString(const std::u16string& text) override;
    double AsDateTime() const override;
    void SetAsDateTime(double value) override;
    double AsFloat() const override { return AsDateTime(); }
    void SetAsFloat(double value) override { SetAsDateTime(value); }
};
class TDateField : public TDateTimeField {
public:
    TDateField() : TDateTimeField(ftDate) {}
};
class TTimeField : public TDateTimeField {
public:
    TTimeField() : TDateTimeField(ftTime) {}
};

// Content of any length read and written through the dataset's blob stream.
class TBlobField : public TField {
public:
    explicit TBlobField(TFieldType dataType = ftBlob) : TField(dataType, 0) {}
    int DataSize() const override { return 0; }
    bool IsBlob() const override { return true; }
    // Asks the dataset, which knows without reading the content.
    bool IsNull() const override;
    void SetData(const void* buffer) override;

    std::string AsBytes() const;
    void SetAsBytes(const std::string& bytes);
    // The content as 8-bit text in the platform's ANSI code page.
    std::u16string AsString() const override;
    void SetAsString(const std::u16string& text) override;
    // "(BLOB)" with content, "(blob)" without.
    std::u16string DisplayText() const override;

protected:
    virtual std::u16string Marker() const { return u"BLOB"; }
};

class TMemoField : public TBlobField {
public:
    TMemoField() : TBlobField(ftMemo) {}

protected:
    std::u16string Marker() const override { return u"MEMO"; }
};

// Memo content stored as UTF-16 (two bytes a character, low byte first).
class TWideMemoField : public TBlobField {
public:
    TWideMemoField() : TBlobField(ftWideMemo) {}
    std::u16string AsString() const override;
    void SetAsString(const std::u16string& text) override;

protected:
    std::u16string Marker() const override { return u"WIDEMEMO"; }
};

// The field class the framework gives a column of the type.
std::unique_ptr<TField> CreateDefaultField(const TFieldDef& def);

// Day numbers: 1 is 1 January of the year 1; TDateTime day 0 is 30 December 1899.
int32_t DateToDayNumber(int year, int month, int day);
void DayNumberToDate(int32_t dayNumber, int& year, int& month, int& day);
constexpr int32_t kDayNumberOfDateTimeZero = 693594;
