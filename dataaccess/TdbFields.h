// The field classes of the table dataset. String, wide-string, large-integer
// and blob columns get these; every other column the framework's own class
// (a memo column the framework's memo field).
#pragma once

#include "dataaccess/TdbFieldDefs.h"
#include "platform/dataset/FieldClasses.h"

#include <memory>

class TTdbStringField : public TStringField {
public:
    explicit TTdbStringField(int size) : TStringField(size) {}
};

// A wide-string field; for a link column its integer is the linked record's id.
class TTdbWideStringField : public TWideStringField {
public:
    TTdbWideStringField(int size, TdbDataSet::TTdbDataType dataType) : TWideStringField(size), FDataTypeTdb(dataType) {}
    int32_t AsInteger() const override;
    void SetAsInteger(int32_t value) override;

private:
    TdbDataSet::TTdbDataType FDataTypeTdb;
};

class TTdbLargeIntField : public TLargeintField {};

class TTdbBlobField : public TBlobField {
public:
    TTdbBlobField() : TBlobField(ftBlob) {}
};

// The field object for a definition of the given engine type.
std::unique_ptr<TField> CreateTdbField(const TFieldDef& def, TdbDataSet::TTdbDataType dataType);
