// The catalog: integrity rules between its open tables. A foreign key of a
// child table names its columns, the parent table and the parent's key
// columns; the catalog checks a child record against the parent's records
// and, when a parent record is changed or deleted, restricts the change or
// cascades it to the child records of every open table.
//
// A foreign key with a NULL in one of its columns refers to nothing and is
// not checked. Parent key columns count as changed when their text differs.
#include "engine/core/TdbCatalog.h"
#include "engine/core/TdbRelationReadLock.h"

#include "engine/core/dwUtils.h"
#include "engine/expr/TdbDataBytes.h"
#include "engine/storage/TdbFileNames.h"

#include <algorithm>

namespace {

constexpr int16_t kTdbErrNoParentRow = 179;
constexpr int16_t kTdbErrIntegrityRule = 180;
constexpr int16_t kTdbErrParentTable = 184;

std::u16string ColumnList(const std::vector<std::u16string>& Columns) {
    std::u16string list;
    for (const auto& column : Columns) list += (list.empty() ? u"" : u", ") + column;
    return list;
}

// The column numbers of names; false when one is missing.
bool ColumnNumbers(const TTdbRelation& Relation, const std::vector<std::u16string>& Names,
                   std::vector<int32_t>& Fields) {
    Fields.clear();
    for (const auto& name : Names) {
        const int32_t fieldNo = Relation.FindColumn(name, false);
        if (fieldNo <= 0) return false;
        Fields.push_back(fieldNo);
    }
    return !Fields.empty();
}

bool AnyNull(const TTdbRelation& Relation, const uint8_t* Record, const std::vector<int32_t>& Fields) {
    std::u16string text;
    return std::any_of(Fields.begin(), Fields.end(),
                       [&](int32_t f) { return Relation.GetAsStringW(Record, f, text) == 0; });
}

bool SameValues(const TTdbRelation& Relation, const uint8_t* Record1, const uint8_t* Record2,
                const std::vector<int32_t>& Fields) {
    std::u16string a, b;
    return std::all_of(Fields.begin(), Fields.end(), [&](int32_t f) {
        const int16_t r1 = Relation.GetAsStringW(Record1, f, a);
        const int16_t r2 = Relation.GetAsStringW(Record2, f, b);
        return r1 == r2 && a == b;
    });
}

// The index of Relation whose first levels are the columns in this order.
TTdbIndexNo IndexOver(TTdbRelation& Relation, const std::vector<std::u16string>& Columns) {
    bool reverse = false;
    const TTdbSortNo found = Relation.FindIndex(ColumnList(Columns), tifoNoReverse, reverse);
    return found >= 0 && found < kTdbNativeSortNo ? static_cast<TTdbIndexNo>(found) : TTdbIndexNo{-1};
}

// The record number of the first record of Target whose TargetFields hold the
// values of SourceFields in Source's record; 0 when there is none.
int32_t FindMatching(TTdbRelation& Target, TTdbIndexNo IndexNo, const std::vector<int32_t>& TargetFields,
                     const TTdbRelation& Source, const uint8_t* SourceRecord,
                     const std::vector<int32_t>& SourceFields) {
    TTdbRelationReadLock lock(Target);
    if (lock.Result() < 0) return lock.Result();
    std::vector<uint8_t> probe(static_cast<size_t>(Target.RecordSize()), 0);
    for (size_t k = 0; k < TargetFields.size(); ++k)
        Target.CopyField(SourceRecord, Source.GetColumnDef(SourceFields[k]), Source.Level(), probe.data(),
                         TargetFields[k]);
    const TTdbIndexFile* index = Target.GetIndexFile(IndexNo);
    if (!index) return 0;
    std::vector<uint8_t> key(kTdbMaxIndexItemSize);
    if (const int32_t built = Target.CalcIndexInfo(probe.data(), index->IndexDef(), 0, key); built < 0) return built;
    const auto levels = static_cast<int32_t>(TargetFields.size());
    if (const int16_t result = Target.CompleteIndexInfo(key, IndexNo, levels, false); result < 0) return result;
    std::vector<uint8_t> found(kTdbMaxIndexItemSize);
    const int16_t result = Target.FindSortInfo(IndexNo, key, found);
    if (result <= 0) return result;
    if (Target.FindSortKeyDiff(key, found, index->IndexDef()) < levels) return 0;
    return tdbdata::ReadInt32(found.data());
}

} // namespace

void TTdbCatalog::InstallIntegrityRules(TTdbRelation& Relation) {
    Relation.FOnFindRelation = [this](const std::u16string& Name) { return FindRelation(Name); };
    Relation.FOnCheckReferentialIntegrity = [this](TTdbRelation& Child, const uint8_t* Record) {
        return CheckReferentialIntegrity(Child, Record);
    };
    const auto rules = [this](TTdbRelation& Parent, const uint8_t* Record, const uint8_t* Original, bool After) {
        return ExecuteIntegrityRules(Parent, Record, Original, After);
    };
    Relation.FOnExecuteInsertIntegrityRules = rules;
    Relation.FOnExecuteUpdateIntegrityRules = rules;
    Relation.FOnExecuteDeleteIntegrityRules = rules;
}

int16_t TTdbCatalog::CheckReferentialIntegrity(TTdbRelation& Child, const uint8_t* Record) {
    for (int32_t i = 0; i < Child.IntegrityRuleCount(); ++i) {
        const TTdbForeignKeyDef& rule = *Child.GetIntegrityRule(i);
        std::vector<int32_t> childFields, parentFields;
        if (!ColumnNumbers(Child, rule.Columns, childFields))
            return Fail(kTdbErrNoSuitableIndex, {ColumnList(rule.Columns)});
        if (AnyNull(Child, Record, childFields)) continue;
        TTdbRelation* parent = FindRelation(rule.ParentTable);
        if (!parent) return Fail(kTdbErrParentTable, {rule.ParentTable});
        const TTdbIndexNo indexNo = IndexOver(*parent, rule.ParentColumns);
        if (!ColumnNumbers(*parent, rule.ParentColumns, parentFields) || indexNo < 0)
            return Fail(kTdbErrNoSuitableIndex, {parent->StdName() + u"." + ColumnList(rule.ParentColumns)});
        const int32_t found = FindMatching(*parent, indexNo, parentFields, Child, Record, childFields);
        if (found < 0) return static_cast<int16_t>(found);
        if (found == 0) return Fail(kTdbErrNoParentRow, {rule.Name});
    }
    return 0;
}

int16_t TTdbCatalog::ExecuteIntegrityRules(TTdbRelation& Parent, const uint8_t* Record, const uint8_t* Original,
                                           bool After) {
    // Record null: Original is deleted; Original null: Record is inserted;
    // else Original becomes Record. A new parent record has no child records
    // yet (their foreign keys were checked when they were written), so no
    // rule restricts or cascades an insert.
    if (!Original) return 0;
    for (TTdbRltnIdx c = 1; c <= kTdbMaxRltnIdx; ++c) {
        TTdbRelation* child = GetRelation(c);
        if (!child) continue;
        for (int32_t i = 0; i < child->IntegrityRuleCount(); ++i) {
            const TTdbForeignKeyDef rule = *child->GetIntegrityRule(i);
            if (!Parent.IsSameTableName(rule.ParentTable)) continue;
            std::vector<int32_t> childFields, parentFields;
            if (!ColumnNumbers(Parent, rule.ParentColumns, parentFields) ||
                !ColumnNumbers(*child, rule.Columns, childFields))
                return Fail(kTdbErrNoSuitableIndex, {ColumnList(rule.Columns)});
            if (AnyNull(Parent, Original, parentFields)) continue;
            if (Record && SameValues(Parent, Record, Original, parentFields)) continue;
            const TTdbIndexNo indexNo = IndexOver(*child, rule.Columns);
            if (indexNo < 0)
                return Fail(kTdbErrNoSuitableIndex, {child->StdName() + u"." + ColumnList(rule.Columns)});
            const uint8_t action = Record ? rule.UpdateAction : rule.DeleteAction;
            if (!After) {
                if (action == kTdbRuleCascade || action == kTdbRuleSetNull) continue;
                const int32_t found = FindMatching(*child, indexNo, childFields, Parent, Original, parentFields);
                if (found < 0) return static_cast<int16_t>(found);
                if (found > 0) return Fail(kTdbErrIntegrityRule, {rule.Name});
                continue;
            }
            if (action != kTdbRuleCascade && action != kTdbRuleSetNull) continue;
            // Each change takes the child record out of the old key, so the
            // search starts again; a table cannot hold more matches than records.
            std::vector<uint8_t> childRecord(static_cast<size_t>(child->RecordSize()));
            for (int32_t guard = std::max(child->RecordCount(), 0); guard >= 0; --guard) {
                const int32_t found = FindMatching(*child, indexNo, childFields, Parent, Original, parentFields);
                if (found < 0) return static_cast<int16_t>(found);
                if (found == 0) break;
                if (const int16_t read = child->ReadRecord(found, childRecord.data()); read < 0) return read;
                int16_t result = 0;
                if (!Record && action == kTdbRuleCascade) {
                    result = child->DeleteRecord(childRecord.data(), found);
                } else {
                    std::vector<uint8_t> changed = childRecord;
                    for (size_t k = 0; k < childFields.size(); ++k) {
                        if (action == kTdbRuleSetNull)
                            result = child->SetAsStringW(changed.data(), childFields[k], {}, true);
                        else
                            child->CopyField(Record, Parent.GetColumnDef(parentFields[k]), Parent.Level(),
                                             changed.data(), childFields[k]);
                        if (result < 0) return result;
                    }
                    result = child->ReplaceRecord(changed.data(), childRecord.data(), found);
                }
                if (result < 0) return result;
            }
        }
    }
    return 0;
}

int16_t TTdbCatalog::SetupForeignKeys(TTdbRltnIdx RltnIdx, const std::u16string& Key, uint16_t Rights) {
    TTdbBaseTable* table = GetBaseTable(RltnIdx);
    if (!table) return 0;
    for (int32_t i = 0; i < table->IntegrityRuleCount(); ++i) {
        const TTdbForeignKeyDef rule = *table->GetIntegrityRule(i);
        // The child's index over the key's columns, made when missing.
        if (IndexOver(*table, rule.Columns) < 0 && !table->ReadOnly())
            table->CreateUserIndex(u"IR_" + rule.Name, ColumnList(rule.Columns), false, 0, {});
        if (IndexOver(*table, rule.Columns) < 0) return Fail(kTdbErrNoSuitableIndex, {ColumnList(rule.Columns)});
        TTdbRltnIdx parentIdx = FindRltnIdx(rule.ParentTable);
        if (parentIdx == 0) {
            const std::u16string directory = TableDirectory(table->FileName());
            parentIdx = OpenTableLocked(directory + rule.ParentTable, Key, Rights, true, false, false);
        }
        TTdbRelation* parent = parentIdx > 0 ? GetRelation(parentIdx) : nullptr;
        if (!parent) return Fail(kTdbErrParentTable, {rule.ParentTable});
        if (IndexOver(*parent, rule.ParentColumns) < 0)
            return Fail(kTdbErrNoSuitableIndex, {parent->StdName() + u"." + ColumnList(rule.ParentColumns)});
    }
    return 0;
}
