/*
 * Keeps named variables and a single unnamed table of columns whose values are set and read by
 * name. AddColumn creates or retypes a column and sizes its byte field. SetValue, SetText and
 * SetNull then convert through the column's type and copy the result into those bytes. FindColumn
 * turns a bare name into a binding that uses the column's index as FieldNo, and GetColumnValue
 * hands back a reference into that column's bytes. Setting an unknown name throws ETdbEngine 50.
 */
#include "engine/expr/TdbEvalContext.h"

#include "engine/core/TdbError.h"
#include "engine/expr/TdbCollation.h"

bool SameSqlName(std::u16string_view name1, std::u16string_view name2) {
    // Names of different lengths never match, whatever CompareOwnOrder would say about them.
    return name1.size() == name2.size() &&
           CompareOwnOrder(name1, name2, scoLigatureSensitive | scoAccentSensitive) == 0;
}

TTdbVariable* TTdbVariables::Find(std::u16string_view name) {
    // Linear search; the first match is returned.
    for (TTdbVariable& variable : FItems)
        if (SameSqlName(variable.Name, name)) return &variable;
    return nullptr;
}

TTdbVariable& TTdbVariables::FindOrAdd(std::u16string_view name) {
    if (TTdbVariable* variable = Find(name)) return *variable;
    // emplace_back on a std::deque does not move existing elements, so references handed out
    // earlier stay valid.
    TTdbVariable& added = FItems.emplace_back();
    added.Name = name;
    return added;
}

TTdbNamedValueContext::TColumn& TTdbNamedValueContext::Column(std::u16string_view name) {
    for (TColumn& column : FColumns)
        if (SameSqlName(column.Name, name)) return column;
    throw ETdbEngine(50, std::u16string(name));
}

void TTdbNamedValueContext::AddColumn(std::u16string_view name, const TTdbDataType* dataType) {
    dataType = TTdbDataType::GetVariableType(dataType);
    TColumn* column = nullptr;
    for (TColumn& existing : FColumns)
        if (SameSqlName(existing.Name, name)) column = &existing;
    // A column is added only when no column has that name, so names stay unique.
    if (!column) column = &FColumns.emplace_back(TColumn{std::u16string(name), dataType, {}});
    column->DataType = dataType;
    // The field gets a zeroed buffer of the new type's size; SetNull then finds the column it now
    // contains.
    column->Field.assign(static_cast<size_t>(dataType->DataSize()), 0);
    SetNull(name);
}

void TTdbNamedValueContext::SetValue(std::u16string_view name, const TTdbDataValue& value,
                                     const TTdbDataType* type) {
    TColumn& column = Column(name);
    TTdbDataValue converted;
    // Assign converts the value from its own type to the column's type before the bytes are
    // written.
    column.DataType->Assign(converted, value, type);
    column.DataType->CopyTo(converted, column.Field.data());
}

void TTdbNamedValueContext::SetText(std::u16string_view name, std::u16string_view text) {
    TColumn& column = Column(name);
    TTdbDataValue value;
    column.DataType->ConvertFromString(value, text);
    column.DataType->CopyTo(value, column.Field.data());
}

void TTdbNamedValueContext::SetNull(std::u16string_view name) {
    TColumn& column = Column(name);
    TTdbDataValue value;
    column.DataType->SetNullOrDefault(value);
    column.DataType->CopyTo(value, column.Field.data());
}

bool TTdbNamedValueContext::FindColumn(std::u16string_view table, std::u16string_view column,
                                       TTdbColumnBinding& binding) const {
    // Only bare names bind, because this context has a single unnamed table.
    if (!table.empty()) return false;
    for (size_t i = 0; i < FColumns.size(); ++i) {
        if (!SameSqlName(FColumns[i].Name, column)) continue;
        binding.RltnPos = 0;
        binding.RltnIdx = 0;
        binding.FieldNo = static_cast<int16_t>(i);
        binding.DataType = FColumns[i].DataType;
        return true;
    }
    return false;
}

void TTdbNamedValueContext::GetColumnValue(const TTdbColumnBinding& binding,
                                           TTdbDataValue& value) const {
    // at() throws std::out_of_range for a FieldNo that is not a column index, such as the default
    // -1.
    const TColumn& column = FColumns.at(static_cast<size_t>(binding.FieldNo));
    column.DataType->SetReference(value, column.Field.data());
}
