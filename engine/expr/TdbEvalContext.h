// What an expression tree is prepared and evaluated against: the columns of
// the tables whose current records it reads, and the variables behind its
// parameters.
//
// Preparation binds each column name once (FindColumn); evaluation then asks
// only for the current value of a binding (GetColumnValue), which should hand
// out a reference into a record buffer so that reading a column allocates
// nothing. A context bound to a table's accessors implements the same two
// calls; TTdbNamedValueContext serves tests and the admin tool with values of
// its own.
#pragma once

#include "engine/expr/TdbData.h"

#include <bitset>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using TTdbRltnIdxSet = std::bitset<256>;

// Where a bound column is read: the context's table position, its relation
// index (recorded in the relation set of an evaluation), the field number and
// the column's type as values of it have it.
struct TTdbColumnBinding {
    int16_t RltnPos = -1;
    uint8_t RltnIdx = 0;
    int16_t FieldNo = -1;
    const TTdbDataType* DataType = nullptr;
};

// A named variable that parameters read; a variable without a value makes
// the evaluation fail.
struct TTdbVariable {
    std::u16string Name;
    const TTdbDataType* DataType = nullptr;
    TTdbDataValue Value;
    bool HasValue = false;
};

class TTdbVariables {
public:
    // The variable of that name (compared without regard to case), created
    // without type and value when missing. References stay valid.
    TTdbVariable& FindOrAdd(std::u16string_view name);
    TTdbVariable* Find(std::u16string_view name);
    // Forgets every variable; trees prepared against them must be prepared
    // again.
    void Clear() { FItems.clear(); }

private:
    std::deque<TTdbVariable> FItems;
};

class TTdbEvalContext {
public:
    virtual ~TTdbEvalContext() = default;
    // Binds table.column (table empty for a bare column name); false when no
    // table of the context has that column.
    virtual bool FindColumn(std::u16string_view table, std::u16string_view column,
                            TTdbColumnBinding& binding) const = 0;
    // value becomes the current value of a bound column.
    virtual void GetColumnValue(const TTdbColumnBinding& binding, TTdbDataValue& value) const = 0;
    // The parameters' variables; none by default.
    virtual TTdbVariables* Variables() { return nullptr; }
    // The highest record id assigned so far in a table the context knows.
    virtual std::optional<int64_t> CurrentRecordId(std::u16string_view /*table*/) const {
        return std::nullopt;
    }
};

// Columns of one unnamed table whose current values are set by name. Values
// are kept as field bytes, as a record buffer holds them, and read back as
// references.
class TTdbNamedValueContext : public TTdbEvalContext {
public:
    // Adds a column, or changes its type, with the value null (or the type's
    // default when it is not nullable).
    void AddColumn(std::u16string_view name, const TTdbDataType* dataType);
    // The column's current value from text (ConvertFromString) or a value.
    void SetText(std::u16string_view name, std::u16string_view text);
    void SetValue(std::u16string_view name, const TTdbDataValue& value, const TTdbDataType* type);
    void SetNull(std::u16string_view name);

    TTdbVariables FVariables;

    bool FindColumn(std::u16string_view table, std::u16string_view column,
                    TTdbColumnBinding& binding) const override;
    void GetColumnValue(const TTdbColumnBinding& binding, TTdbDataValue& value) const override;
    TTdbVariables* Variables() override { return &FVariables; }

private:
    struct TColumn {
        std::u16string Name;
        const TTdbDataType* DataType;
        std::vector<uint8_t> Field;
    };
    TColumn& Column(std::u16string_view name);
    std::vector<TColumn> FColumns;
};

// Names compare by the engine's own ordering without regard to case.
bool SameSqlName(std::u16string_view name1, std::u16string_view name2);
