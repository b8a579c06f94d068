// Field definitions: what a dataset knows of its columns before it creates
// field objects for them (name, type, size, column number, required).
#pragma once

#include <memory>
#include <string>
#include <vector>

enum TFieldType {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftAutoInc,
    ftBlob,
    ftMemo,
    ftGraphic,
    ftFmtMemo,
    ftTypedBinary,
    ftFixedChar,
    ftWideString,
    ftLargeint,
    ftGuid,
    ftFixedWideChar,
    ftWideMemo,
};

struct TFieldDef {
    std::u16string Name;
    TFieldType DataType = ftUnknown;
    int Size = 0;        // characters of a string column, else 0
    int Precision = 0;
    bool Required = false;
    bool ReadOnly = false;
    int FieldNo = 0;     // column number from 1
};

class TFieldDefs {
public:
    // Adds a definition numbered after the last one and returns it.
    TFieldDef& Add(const std::u16string& name, TFieldType dataType, int size = 0, bool required = false);
    void Clear() { FItems.clear(); }

    int Count() const { return static_cast<int>(FItems.size()); }
    TFieldDef& operator[](int index) { return FItems.at(static_cast<size_t>(index)); }
    const TFieldDef& operator[](int index) const { return FItems.at(static_cast<size_t>(index)); }

    // Names are matched without regard to ASCII letter case; -1 when absent.
    int IndexOf(const std::u16string& name) const;
    const TFieldDef* Find(const std::u16string& name) const;

private:
    std::vector<TFieldDef> FItems;
};

// Whether two field names are the same name (ASCII letters compared without case).
bool SameFieldName(const std::u16string& a, const std::u16string& b);
