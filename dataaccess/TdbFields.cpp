/*
 * Gives link columns an integer view, the linked record's id, which is read and written through
 * the owning dataset, and chooses the field class for each definition by its framework type.
 */
#include "dataaccess/TdbFields.h"

#include "dataaccess/TdbDataSet.h"

using namespace TdbDataSet;

int32_t TTdbWideStringField::AsInteger() const {
    if (FDataTypeTdb == dtLink)
        return static_cast<TTdbDataSet*>(DataSet())->GetLinkData(const_cast<TTdbWideStringField*>(this));
    return TWideStringField::AsInteger();
}

void TTdbWideStringField::SetAsInteger(int32_t value) {
    if (FDataTypeTdb != dtLink) {
        TWideStringField::SetAsInteger(value);
        return;
    }
    // The field's write check runs before the dataset sets the link, so a refused write leaves the
    // record unchanged.
    CheckWrite(false);
    static_cast<TTdbDataSet*>(DataSet())->SetLinkData(this, value);
}

std::unique_ptr<TField> CreateTdbField(const TFieldDef& def, TTdbDataType dataType) {
    switch (def.DataType) {
    case ftString: return std::make_unique<TTdbStringField>(def.Size);
    // Only the wide-string class receives the engine type, which is how it tells link columns
    // apart.
    case ftWideString: return std::make_unique<TTdbWideStringField>(def.Size, dataType);
    case ftLargeint: return std::make_unique<TTdbLargeIntField>();
    case ftBlob: return std::make_unique<TTdbBlobField>();
    default: return CreateDefaultField(def);
    }
}
