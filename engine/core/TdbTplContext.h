// What a condition or calculation bound to tables reads: the current records
// of one accessor per relation. Column names are bound once at preparation
// (the primary relation's columns first for a bare name); evaluation reads the
// field from the accessor's current record, or from a record buffer that
// stands in for it while a record not yet stored is tested.
#pragma once

#include "engine/core/TdbAccessor.h"
#include "engine/expr/TdbEvalContext.h"

#include <cstdint>
#include <string>
#include <vector>

class TTplContext : public TTdbEvalContext {
public:
    // The accessors are not owned and must outlive the context's use.
    void AddAccessor(TTdbAccessor* Accessor) { FAccessors.push_back({Accessor, nullptr}); }
    TTdbAccessor* GetAccessor(int16_t RltnIdx) const;
    int16_t PrimaryRltnIdx() const { return FPrimaryRltnIdx; }
    void SetPrimaryRltnIdx(int16_t RltnIdx) { FPrimaryRltnIdx = RltnIdx; }
    // The relations of the accessors.
    TTdbRltnIdxSet RltnIdxSet() const;

    // While set, the accessor of RltnIdx reads from RecBuffer instead of its
    // current record; null restores it.
    void SetRecordOverride(int16_t RltnIdx, const uint8_t* RecBuffer);

    TTdbVariables FVariables;

    bool FindColumn(std::u16string_view table, std::u16string_view column,
                    TTdbColumnBinding& binding) const override;
    void GetColumnValue(const TTdbColumnBinding& binding, TTdbDataValue& value) const override;
    TTdbVariables* Variables() override { return &FVariables; }
    // Every column bound so far (what a condition compiled in this context reads).
    const std::vector<TTdbColumnBinding>& BoundColumns() const { return FBoundColumns; }

private:
    struct TEntry {
        TTdbAccessor* Accessor;
        const uint8_t* Override;
    };
    bool BindIn(size_t Pos, std::u16string_view column, TTdbColumnBinding& binding) const;

    std::vector<TEntry> FAccessors;
    int16_t FPrimaryRltnIdx = 0;
    // A long value's text is read into this.
    mutable std::u16string FLongText;
    mutable std::string FLongBytes;
    mutable std::vector<TTdbColumnBinding> FBoundColumns;
};
