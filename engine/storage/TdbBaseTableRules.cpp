// The stored table's checks of a record before it is written: its check
// constraints, compiled once against the columns, and its foreign keys and
// the integrity rules of other tables, which the catalog evaluates.
#include "engine/storage/TdbBaseTable.h"

#include "engine/core/TdbCalculation.h"

void TTdbBaseTable::PrepareConstraint(int32_t Index) {
    if (Index < 0 || Index >= ConstraintCount()) return;
    if (FCheckConditions.size() < FChecks.size()) FCheckConditions.resize(FChecks.size());
    FCheckConditions[static_cast<size_t>(Index)].reset();
    FCheckConditions[static_cast<size_t>(Index)] =
        std::make_unique<TTdbRecordCheck>(*this, FChecks[static_cast<size_t>(Index)].Condition);
}

const TTdbCheckDef* TTdbBaseTable::GetConstraint(int32_t Index) const {
    return Index >= 0 && Index < ConstraintCount() ? &FChecks[static_cast<size_t>(Index)] : nullptr;
}

const TTdbForeignKeyDef* TTdbBaseTable::GetIntegrityRule(int32_t Index) const {
    return Index >= 0 && Index < IntegrityRuleCount() ? &FForeignKeyDefs[static_cast<size_t>(Index)] : nullptr;
}

int16_t TTdbBaseTable::ConstraintCheck(const uint8_t* RecBuffer) {
    for (int32_t i = 0; i < ConstraintCount(); ++i) {
        try {
            // A constraint that did not compile at setup is tried again: a
            // record is never written unchecked.
            if (static_cast<size_t>(i) >= FCheckConditions.size() || !FCheckConditions[static_cast<size_t>(i)])
                PrepareConstraint(i);
            // Only a false result violates the constraint; unknown (NULL) does not.
            if (FCheckConditions[static_cast<size_t>(i)]->Evaluate(RecBuffer) == tvFalse)
                return Fail(kTdbErrConstraint, {FChecks[static_cast<size_t>(i)].Condition});
        } catch (const Exception& error) {
            return Fail(error);
        }
    }
    return ForeignKeyCheck(RecBuffer);
}

int16_t TTdbBaseTable::ForeignKeyCheck(const uint8_t* RecBuffer) {
    if (FForeignKeyDefs.empty() || !FOnCheckReferentialIntegrity) return 0;
    return FOnCheckReferentialIntegrity(*this, RecBuffer);
}

int16_t TTdbBaseTable::IntegrityRules(const uint8_t* RecBuffer, const uint8_t* OrigRecBuffer, bool After) {
    if (FRollingBack) return 0;
    const TTdbIntegrityRules& rules = !RecBuffer      ? FOnExecuteDeleteIntegrityRules
                                      : OrigRecBuffer ? FOnExecuteUpdateIntegrityRules
                                                      : FOnExecuteInsertIntegrityRules;
    if (!rules) return 0;
    return rules(*this, RecBuffer, OrigRecBuffer, After);
}
