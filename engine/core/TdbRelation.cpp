/*
 * Implements the base relation behaviour that every storage descendant shares. Open runs the
 * descendant's OpenStorage, reduces the table name and every linked-table name to standard form,
 * then derives column types and flags in PrepareColumns, closing again if any step fails. Column
 * helpers check the 1-based number before indexing. Record ids are read and written at the
 * record-id column's position and looked up through the inr index. Listeners are held as raw
 * pointers and told of changes through a copied list unless a disable counter holds the change
 * broadcasts back.
 */
#include "engine/core/TdbRelation.h"

#include "engine/expr/TdbDataBytes.h"
#include "engine/expr/TdbDataTypes.h"
#include "engine/storage/TdbFileNames.h"

#include <algorithm>
#include <string>

TTdbRelation::TTdbRelation(TTdbServices* Services) : FServices(Services) {}

TTdbRelation::~TTdbRelation() = default;

// ---- lifecycle -----------------------------------------------------------------------------

int16_t TTdbRelation::Open(bool Force) {
    // Every open starts as an ordinary table; whatever marks a hidden relation table must set this
    // after Open.
    IsRelFile = false;
    const int16_t result = OpenStorage(Force);
    // Close runs even after a failed OpenStorage so that partly opened storage is released; the
    // negated code of OpenStorage is returned, not that of Close.
    if (result < 0) {
        Close();
        return result;
    }
    FStdName = CalcStdTableName(FullName());
    // Linked-table names are stored in standard form so that they compare directly with other
    // relations' StdName.
    for (size_t i = 0; i < FColumnDefs.Count(); ++i)
        if (auto* link = dynamic_cast<TTdbAdlColumnDef*>(&FColumnDefs[i]))
            link->LinkedTable = CalcStdTableName(link->LinkedTable);
    // PrepareColumns raises ETdbEngine 134 for a field outside the record; Fail records it as the
    // session's last error before the storage is closed and the negated code returned.
    try {
        PrepareColumns();
    } catch (const Exception& error) {
        const int16_t failure = Fail(error);
        Close();
        return failure;
    }
    return result;
}

int16_t TTdbRelation::Setup(bool) {
    // Only ETdbEngine is swallowed; any other exception from a constraint leaves Setup.
    for (int32_t i = 0; i < ConstraintCount(); ++i) {
        try {
            PrepareConstraint(i);
        } catch (const ETdbEngine&) {
            // a constraint that cannot be prepared does not keep the others from it
        }
    }
    return 0;
}

void TTdbRelation::PrepareConstraint(int32_t) {}

int16_t TTdbRelation::Close() {
    const int16_t result = CloseStorage();
    // A failing CloseStorage returns at once, so AfterClose does not run and the work buffer is
    // kept.
    if (result != 0) return result;
    AfterClose();
    FRecBuffer = {};
    return result;
}

int16_t TTdbRelation::ActivateEditLocks(bool Value) {
    FUseEditLocks = Value;
    return 0;
}

int16_t TTdbRelation::GetRltnHdl() const {
    // Session handle 2 and relation index 5 give (2 - 1) * 256 + 5 = 261.
    return static_cast<int16_t>((FServices->FSessionHdl - 1) * 256 + FRltnIdx);
}

const TTdbSortDef& TTdbRelation::GetNativeSortDef() const {
    // A relation without a storage order shares one empty definition.
    static const TTdbSortDef kNoOrder;
    return kNoOrder;
}

int16_t TTdbRelation::ReplaceRecord(const uint8_t*, const uint8_t*, int32_t) { return 0; }

int16_t TTdbRelation::Fail(int16_t Code, const TTdbMsgArgs& Args) const {
    return FServices->SetLastError(Code, Args);
}

int16_t TTdbRelation::Fail(const Exception& Error) const {
    // An engine error keeps its own code and arguments; any other exception is reported as an
    // internal error carrying its message.
    if (auto engineError = dynamic_cast<const ETdbEngine*>(&Error)) return FServices->SetLastError(*engineError);
    return FServices->SetLastError(kTdbErrInternal, TTdbMsgArgs{Error.Message()});
}

uint8_t* TTdbRelation::ClearedRecBuffer() {
    // At least one byte, so data() points at a real buffer even when RecordSize is 0 or negative.
    FRecBuffer.assign(static_cast<size_t>(std::max(RecordSize(), 1)), 0);
    return FRecBuffer.data();
}

// ---- names ----------------------------------------------------------------------------------

std::u16string TTdbRelation::CalcStdTableName(const std::u16string& TableName) {
    return TableBaseName(TableName);
}

bool TTdbRelation::IsSameTableName(const std::u16string& TableName) const {
    // Upper-casing both sides makes the comparison ignore case.
    return UpperCaseName(FStdName) == UpperCaseName(CalcStdTableName(TableName));
}

// ---- columns ---------------------------------------------------------------------------------

void TTdbRelation::PrepareColumns() {
    // These are reset before the loop, so a throw leaves FRecordFields null and GetColumnType then
    // raises 49.
    FRecordFields.reset();
    FRecordIdFieldNo = 0;
    FHasMemo = false;
    FHasBlob = false;
    HasLinkField = false;
    const int32_t recordSize = RecordSize();
    auto fields = std::make_unique<TTdbRecordFields>(FColumnDefs, Level(), CollationName());
    for (size_t i = 0; i < FColumnDefs.Count(); ++i) {
        const TTdbColumnDef& column = FColumnDefs[i];
        // Field access must stay inside the record and inside the field.
        if (column.Position < 0 || column.Position + column.Size > recordSize ||
            fields->DataType(i)->DataSize() > column.Size)
            throw ETdbEngine(kTdbErrCorruptHeader, TTdbMsgArgs{});
        const int16_t code = column.TypeCode();
        // Only the first record-id column counts; the number is 1-based, so 0 means none.
        if (code == kTypeRecordId && FRecordIdFieldNo == 0) FRecordIdFieldNo = static_cast<int32_t>(i) + 1;
        if (code == kTypeMemo) FHasMemo = true;
        if (code == kTypeBlob || code == kTypeWideMemo) FHasBlob = true;
        if (code == kTypeLink || code == kTypeRelation) HasLinkField = true;
    }
    // The codec is installed only after every column has passed the checks.
    FRecordFields = std::move(fields);
}

const TTdbColumnDef& TTdbRelation::GetColumnDef(int32_t ColumnNo) const {
    // Column 0 raises error 49 with the argument "#0".
    if (ColumnNo < 1 || ColumnNo > ColumnCount())
        throw ETdbEngine(kTdbErrInvalidParameter, u"#" + Utf8ToUtf16(std::to_string(ColumnNo)));
    return FColumnDefs[static_cast<size_t>(ColumnNo) - 1];
}

const TTdbDataType* TTdbRelation::GetColumnType(int32_t FieldNo) const {
    GetColumnDef(FieldNo);
    // GetColumnDef has already checked the range; this catches an open whose PrepareColumns did
    // not finish.
    if (!FRecordFields || static_cast<size_t>(FieldNo) > FRecordFields->Count())
        throw ETdbEngine(kTdbErrInvalidParameter, u"#" + Utf8ToUtf16(std::to_string(FieldNo)));
    return FRecordFields->DataType(FieldIndex(FieldNo));
}

int32_t TTdbRelation::FindColumn(std::u16string_view S, bool CaseSensitive) const {
    // The +1 turns the definition list's 0-based position into a column number.
    if (!CaseSensitive) return FColumnDefs.FindColumn(S) + 1;
    for (size_t i = 0; i < FColumnDefs.Count(); ++i)
        if (FColumnDefs[i].Name == S) return static_cast<int32_t>(i) + 1;
    return 0;
}

std::u16string TTdbRelation::GetEnumString(int32_t FieldNo, int32_t Value) const {
    const TTdbDataType* type = GetColumnType(FieldNo);
    TTdbDataValue value;
    type->SetInteger(value, Value);
    return type->ConvertToString(value);
}

int32_t TTdbRelation::GetEnumValue(int32_t FieldNo, std::u16string_view Str) const {
    const TTdbDataType* type = GetColumnType(FieldNo);
    TTdbDataValue value;
    type->ConvertFromString(value, Str);
    // NULL, including text the type does not accept, gives 0.
    return type->IsNull(value) ? 0 : static_cast<int32_t>(type->GetInteger(value));
}

std::u16string TTdbRelation::GetLinkedTableName(int32_t FieldNo) const {
    const auto* link = dynamic_cast<const TTdbAdlColumnDef*>(&GetColumnDef(FieldNo));
    return link ? link->LinkedTable : std::u16string();
}

// ---- record ids -------------------------------------------------------------------------------

int32_t TTdbRelation::GetRecordId(const uint8_t* Buffer, int32_t& RecordId) const {
    // The null id is set first, so a caller sees it even on the -1 result.
    RecordId = kTdbNullRecordId;
    if (!HasRecordId()) return -1;
    RecordId = tdbdata::ReadInt32(Buffer + GetFieldPos(FRecordIdFieldNo));
    return 4;
}

int32_t TTdbRelation::SetRecordId(uint8_t* Buffer, int32_t RecordId) const {
    if (!HasRecordId()) return -1;
    // Negative ids are clamped, so -5 is written as 0.
    tdbdata::WriteUInt32(Buffer + GetFieldPos(FRecordIdFieldNo), static_cast<uint32_t>(std::max(RecordId, 0)));
    return 0;
}

int32_t TTdbRelation::ReadRecordId(int32_t RecordNo) {
    int32_t id = kTdbNullRecordId;
    uint8_t* buffer = ClearedRecBuffer();
    // A failed read leaves the null id; the shared work buffer is overwritten either way.
    if (ReadRecord(RecordNo, buffer) >= 0) GetRecordId(buffer, id);
    return id;
}

int32_t TTdbRelation::FindRecordId(int32_t RecordId) {
    if (RecordId < 1 || FInrIndexNo < 0) return 0;
    int16_t result = 0;
    TTdbIndexFile* index = UsableIndex(FInrIndexNo, result);
    if (!index) return 0;
    // The item holds the record number in bytes 0..3 and the id in 4..7, so at least 8 bytes are
    // needed.
    std::vector<uint8_t> key(static_cast<size_t>(std::max(index->IndSize(), 8)));
    CalcRecordIdIndexInfo(RecordId, 0, key);
    if (index->Suche_Index(key) != 0) return 0;
    // The search can stop at the next greater id; only an equal id counts as found.
    if (tdbdata::ReadInt32(key.data() + 4) != RecordId) return 0;
    return tdbdata::ReadInt32(key.data());
}

// ---- listeners ----------------------------------------------------------------------------------

void TTdbRelation::AddAccessor(IRelationListener* Accessor) { FClientAccessors.push_back(Accessor); }

void TTdbRelation::RemoveAccessor(IRelationListener* Accessor) {
    // Only the first match is removed, so a listener added twice must be removed twice.
    const auto found = std::find(FClientAccessors.begin(), FClientAccessors.end(), Accessor);
    if (found != FClientAccessors.end()) FClientAccessors.erase(found);
}

void TTdbRelation::SendToListeners(const std::function<void(IRelationListener&)>& Send) const {
    // A copy: a listener may come or go while it is told.
    const std::vector<IRelationListener*> listeners = FClientAccessors;
    for (IRelationListener* listener : listeners) Send(*listener);
}

void TTdbRelation::EnableNotifications(bool Enabled) {
    if (!Enabled) {
        ++FNotificationDisableCount;
        return;
    }
    // Enables beyond the matching disables are ignored, so the counter never goes negative.
    if (FNotificationDisableCount <= 0) return;
    // Held-back broadcasts are not replayed; one relation-changed call stands for them. For
    // example, after two disables the first enable sends nothing and the second sends this call.
    if (--FNotificationDisableCount == 0) NotifyRelationChanged();
}

void TTdbRelation::NotifyRecordDeleted(int32_t DeletedRecordNo, int32_t MovedRecordNo) {
    if (FNotificationDisableCount > 0) return;
    SendToListeners([&](IRelationListener& l) { l.RecordDeleted(DeletedRecordNo, MovedRecordNo); });
}

void TTdbRelation::NotifyRecordChanged(int32_t RecordNo) {
    if (FNotificationDisableCount > 0) return;
    SendToListeners([&](IRelationListener& l) { l.RecordChanged(RecordNo); });
}

void TTdbRelation::NotifyRelationChanged() {
    if (FNotificationDisableCount > 0) return;
    SendToListeners([](IRelationListener& l) { l.RelationChanged(); });
}

void TTdbRelation::NotifyRelationEmptied() {
    if (FNotificationDisableCount > 0) return;
    SendToListeners([](IRelationListener& l) { l.RelationEmptied(); });
}

bool TTdbRelation::IsIndexInUse(TTdbIndexNo IndexNo) const {
    // Any single listener that navigates by the index clears the flag, so the index counts as in
    // use.
    bool unused = true;
    // Index queries and index removal are sent even while notifications are disabled.
    SendToListeners([&](IRelationListener& l) { l.IndexInUse(IndexNo, unused); });
    return !unused;
}

void TTdbRelation::NotifyIndexRemoved(TTdbIndexNo IndexNo) {
    SendToListeners([&](IRelationListener& l) { l.IndexRemoved(IndexNo); });
}

bool TTdbRelation::IsRecordBeingEdited(int32_t RecordNo) const {
    // The live list is walked without a copy; the loop returns at the first listener that is
    // editing the record.
    for (IRelationListener* listener : FClientAccessors)
        if (listener->IsEditingRecord(RecordNo)) return true;
    return false;
}
