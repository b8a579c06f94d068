/*
 * Maps column types between the cursor's type codes, the data-access layer's TTdbDataType and the
 * framework's TFieldType, and keeps the engine column definitions in a list. Add numbers each
 * definition by its position, IndexOf and Find look it up by name, and AssignTo rebuilds the
 * framework's definitions from it through FieldTypeOf. Several engine types share one framework
 * type, so a round trip can change the type.
 */
#include "dataaccess/TdbFieldDefs.h"

using namespace TdbDataSet;

// Byte columns widen to the framework's small integer, and enumeration, link and relation columns
// all appear as wide strings; a value outside the switch gives ftUnknown.
TFieldType FieldTypeOf(TTdbDataType dataType) {
    switch (dataType) {
    case dtUnknown: return ftUnknown;
    case dtString: return ftString;
    case dtInteger: return ftInteger;
    case dtSmallInt: return ftSmallint;
    case dtFloat: return ftFloat;
    case dtByte: return ftSmallint;
    case dtBoolean: return ftBoolean;
    case dtDate: return ftDate;
    case dtMemo: return ftMemo;
    case dtEnum: return ftWideString;
    case dtAutoInc: return ftAutoInc;
    case dtLink: return ftWideString;
    case dtBlob: return ftBlob;
    case dtTime: return ftTime;
    case dtRelation: return ftWideString;
    case dtDateTime: return ftDateTime;
    case dtWideString: return ftWideString;
    case dtWideMemo: return ftWideMemo;
    case dtLargeInt: return ftLargeint;
    case dtGuid: return ftGuid;
    }
    return ftUnknown;
}

// A small-integer field maps back to dtSmallInt, never dtByte; framework types not listed give
// dtUnknown.
TTdbDataType TdbTypeOf(TFieldType fieldType) {
    switch (fieldType) {
    case ftString: case ftFixedChar: return dtString;
    case ftSmallint: return dtSmallInt;
    case ftInteger: case ftWord: return dtInteger;
    case ftBoolean: return dtBoolean;
    case ftFloat: case ftCurrency: case ftBCD: return dtFloat;
    case ftDate: return dtDate;
    case ftTime: return dtTime;
    case ftDateTime: return dtDateTime;
    case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic: case ftTypedBinary: return dtBlob;
    case ftAutoInc: return dtAutoInc;
    case ftMemo: case ftFmtMemo: return dtMemo;
    case ftWideString: case ftFixedWideChar: return dtWideString;
    case ftLargeint: return dtLargeInt;
    case ftGuid: return dtGuid;
    case ftWideMemo: return dtWideMemo;
    default: return dtUnknown;
    }
}

TTdbDataType TdbTypeOfCursorType(int16_t typeCode) {
    // Only the low byte selects the type, so 0x0110 reads as 16 and gives dtInteger; 6 and every
    // code not listed give dtDate.
    switch (typeCode & 0xFF) {
    case 1: return dtString;
    case 2: return dtSmallInt;
    case 3: return dtFloat;
    case 4: return dtByte;
    case 5: return dtBoolean;
    case 7: return dtMemo;
    case 8: return dtEnum;
    case 9: return dtAutoInc;
    case 10: return dtLink;
    case 11: return dtBlob;
    case 12: return dtRelation;
    case 13: return dtTime;
    case 16: return dtInteger;
    case 17: return dtDateTime;
    case 18: return dtWideString;
    case 19: return dtWideMemo;
    case 20: return dtLargeInt;
    case 21: return dtGuid;
    default: return dtDate;
    }
}

TFieldType TTdbFieldDef::DataType() const {
    return FieldTypeOf(DataTypeTdb);
}

TTdbFieldDef& TTdbFieldDefs::Add(const std::u16string& name, TTdbDataType dataType, int32_t size, bool required) {
    TTdbFieldDef& def = FItems.emplace_back();
    def.Name = name;
    def.DataTypeTdb = dataType;
    def.Size = size;
    def.Required = required;
    // Count() already includes the new item, so numbering starts at 1: the first column added gets
    // FieldNo 1.
    def.FieldNo = Count();
    def.InitialFieldNo = static_cast<int16_t>(def.FieldNo);
    return def;
}

int TTdbFieldDefs::IndexOf(const std::u16string& name) const {
    for (int i = 0; i < Count(); ++i)
        if (SameFieldName(FItems[static_cast<size_t>(i)].Name, name))
            return i;
    return -1;
}

const TTdbFieldDef* TTdbFieldDefs::Find(const std::u16string& name) const {
    const int index = IndexOf(name);
    // The pointer points into the vector and stays valid only until the vector reallocates, as a
    // later Add may make it do.
    return index < 0 ? nullptr : &FItems[static_cast<size_t>(index)];
}

void TTdbFieldDefs::AssignTo(TFieldDefs& baseFieldDefs) const {
    // The framework's list is cleared first, so it ends up holding exactly these definitions in
    // the same order; beyond what Add takes, only Precision, ReadOnly and FieldNo are copied.
    baseFieldDefs.Clear();
    for (const TTdbFieldDef& def : FItems) {
        TFieldDef& base = baseFieldDefs.Add(def.Name, def.DataType(), def.Size, def.Required);
        base.Precision = def.Precision;
        base.ReadOnly = def.ReadOnly;
        base.FieldNo = def.FieldNo;
    }
}
