/*
 * Implements the shared behaviour of every field. Bind takes the name, number and flags from a
 * field definition. GetData and SetData hand the native value to the dataset, and CheckWrite first
 * refuses writes the state or flags forbid. The typed accessors raise an access error here, so a
 * subclass answers only the conversions it overrides.
 */
#include "platform/dataset/Field.h"

#include "platform/dataset/DataSet.h"
#include "platform/dataset/DatabaseError.h"

#include <climits>
#include <vector>

using namespace dataset_messages;

TField::TField(TFieldType dataType, int size) : FDataType(dataType), FSize(size) {}

// Required and ReadOnly are copied from the definition, so later changes to the field do not touch
// the definition.
void TField::Bind(TDataSet* dataSet, const TFieldDef& def, int index) {
    FDataSet = dataSet;
    FFieldName = def.Name;
    FFieldNo = def.FieldNo;
    FIndex = index;
    Required = def.Required;
    ReadOnly = def.ReadOnly;
}

// The dataset's call takes a non-const field, hence the const_cast. The answer is false for null.
bool TField::GetData(void* buffer) const {
    return FDataSet->GetFieldData(const_cast<TField*>(this), buffer);
}

// The check runs before the dataset is touched, so a refused write leaves the record unchanged. A
// nullptr buffer counts as setting null.
void TField::SetData(const void* buffer) {
    CheckWrite(buffer == nullptr);
    FDataSet->SetFieldData(this, buffer);
}

// The scratch buffer has at least one byte, so a field whose DataSize is 0 still passes a valid
// pointer. Only the null answer is used.
bool TField::IsNull() const {
    std::vector<uint8_t> scratch(static_cast<size_t>(DataSize() > 0 ? DataSize() : 1));
    return !GetData(scratch.data());
}

bool TField::CanModify() const {
    return !ReadOnly && FDataSet && FDataSet->CanModify();
}

// Key and filter values may be written to read-only fields, and a key value may be null even for a
// required field. Example: a calculated field can be set in dsCalcFields, but a data field there
// is refused with kNotEditing.
void TField::CheckWrite(bool settingNull) const {
    const TDataSetState state = FDataSet->State();
    const bool writable = state == dsEdit || state == dsInsert || state == dsSetKey || state == dsFilter ||
                          state == dsNewValue || state == dsInternalCalc ||
                          (state == dsCalcFields && FFieldKind != fkData);
    if (!writable)
        DatabaseError(kNotEditing);
    if (ReadOnly && state != dsSetKey && state != dsFilter)
        DatabaseErrorFmt(kFieldReadOnly, DisplayLabel());
    if (Required && settingNull && state != dsSetKey)
        DatabaseErrorFmt(kFieldRequired, DisplayLabel());
}

void TField::AccessError() const {
    DatabaseErrorFmt(kFieldAccessError, DisplayLabel());
}

// AccessError never returns, so these accessors need no return value. The message names the
// display label.
std::u16string TField::AsString() const { AccessError(); }
void TField::SetAsString(const std::u16string&) { AccessError(); }
int32_t TField::AsInteger() const { AccessError(); }
void TField::SetAsInteger(int32_t) { AccessError(); }
// Widens the field's integer reading, so a subclass that answers AsInteger also answers
// AsLargeInt.
int64_t TField::AsLargeInt() const { return AsInteger(); }

// Example: 3000000000 is above INT32_MAX and is refused with its decimal digits in the message.
// Those digits are ASCII, so copying bytes into char16_t keeps the text.
void TField::SetAsLargeInt(int64_t value) {
    if (value < INT32_MIN || value > INT32_MAX) {
        const std::string digits = std::to_string(value);
        DatabaseErrorFmt(kInvalidInteger, std::u16string(digits.begin(), digits.end()));
    }
    SetAsInteger(static_cast<int32_t>(value));
}
double TField::AsFloat() const { AccessError(); }
void TField::SetAsFloat(double) { AccessError(); }
bool TField::AsBoolean() const { AccessError(); }
void TField::SetAsBoolean(bool) { AccessError(); }
double TField::AsDateTime() const { AccessError(); }
void TField::SetAsDateTime(double) { AccessError(); }
