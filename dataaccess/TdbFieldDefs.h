// The engine-typed column definitions of a table dataset: one per column of
// the cursor, in column order, with where the column's value lies in the
// engine's record image. They are read from the cursor at open and feed the
// framework's own field definitions, from which the field objects are made.
#pragma once

#include "platform/dataset/FieldDefs.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TdbDataSet {
// The data-access layer's column types (not the engine's type class).
enum TTdbDataType {
    dtUnknown, dtString, dtInteger, dtSmallInt, dtFloat, dtByte, dtBoolean, dtDate, dtMemo, dtEnum,
    dtAutoInc, dtLink, dtBlob, dtTime, dtRelation, dtDateTime, dtWideString, dtWideMemo, dtLargeInt, dtGuid,
};
}  // namespace TdbDataSet

// Column option bits as the cursor reports them.
constexpr uint16_t kFieldOptionInternalCalc = 0x01;
constexpr uint16_t kFieldOptionHasNullByte = 0x08;
constexpr uint16_t kFieldOptionNullable = 0x20;
constexpr uint16_t kFieldOptionAutoIncRequired = 0x40;

struct TTdbFieldDef {
    std::u16string Name;
    int16_t InitialFieldNo = 0;
    TdbDataSet::TTdbDataType DataTypeTdb = TdbDataSet::dtUnknown;
    std::u16string CalcExpression;
    std::u16string Spec;  // enumeration values, linked table or collation
    int32_t FieldDefId = 0;
    int16_t BufPosition = 0;
    int16_t BufSize = 0;
    uint16_t Options = 0;
    int32_t Size = 0;
    int32_t Precision = 0;
    bool Required = false;
    bool ReadOnly = false;
    bool InternalCalc = false;
    int32_t FieldNo = 0;
    int16_t CursorType = 0;  // the column type code the cursor reports

    TFieldType DataType() const;
    bool HasNullByte() const { return (Options & kFieldOptionHasNullByte) != 0; }
};

class TTdbFieldDefs {
public:
    TTdbFieldDef& Add(const std::u16string& name, TdbDataSet::TTdbDataType dataType, int32_t size = 0,
                      bool required = false);
    void Clear() { FItems.clear(); }
    int Count() const { return static_cast<int>(FItems.size()); }
    TTdbFieldDef& operator[](int index) { return FItems.at(static_cast<size_t>(index)); }
    const TTdbFieldDef& operator[](int index) const { return FItems.at(static_cast<size_t>(index)); }
    int IndexOf(const std::u16string& name) const;
    const TTdbFieldDef* Find(const std::u16string& name) const;
    // Fills the framework's definitions from these.
    void AssignTo(TFieldDefs& baseFieldDefs) const;

private:
    std::vector<TTdbFieldDef> FItems;
};

// Type mappings between the engine, the data-access layer and the framework.
TFieldType FieldTypeOf(TdbDataSet::TTdbDataType dataType);
TdbDataSet::TTdbDataType TdbTypeOf(TFieldType fieldType);
// The cursor's column type code as a data-access type (any unknown code is a date).
TdbDataSet::TTdbDataType TdbTypeOfCursorType(int16_t typeCode);
