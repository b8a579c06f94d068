// The catalog: relation slots, opening, sharing and closing tables, the
// process-wide relation list and the default accessor set.
#include "engine/core/TdbCatalog.h"

#include "engine/core/TdbCalculation.h"
#include "engine/core/dwUtils.h"
#include "engine/expr/TdbTypeCodes.h"
#include "engine/storage/TdbDefinitions.h"
#include "engine/storage/TdbFileNames.h"
#include "engine/storage/TdbPageMan.h"
#include "engine/storage/TdbTableHeader.h"
#include "engine/storage/dwFileSystem.h"
#include "platform/os/Errors.h"

#include <algorithm>

namespace {

// Tag of the accessor that every slot gets on opening; the catalog's default set holds these.
constexpr const char16_t* kDefaultAccessorTag = u"Session_Default";
// Rights bits removed when a table is opened read-only; a rights value with none of them set
// counts as asking for no modification.
constexpr uint16_t kModificationRights = 0x0F;

// Every relation of the process by its relation handle.
class TRelationList {
public:
    // One list for the whole process, built on first use; every session's catalog writes into it.
    static TRelationList& Instance() {
        static TRelationList list;
        return list;
    }
    // Handles outside 1 .. kSize - 1 are ignored, so a bad handle never writes past the array.
    void Set(int16_t RltnHdl, TTdbRelation* Relation) {
        if (RltnHdl <= 0 || RltnHdl >= kSize) return;
        platform::os::TdwCriticalSectionScope lock(FSync);
        FRelations[static_cast<size_t>(RltnHdl)] = Relation;
    }
    // Null for a handle out of range or an empty entry; the lock keeps a read from overlapping a
    // Set from another session.
    TTdbRelation* Get(int16_t RltnHdl) {
        if (RltnHdl <= 0 || RltnHdl >= kSize) return nullptr;
        platform::os::TdwCriticalSectionScope lock(FSync);
        return FRelations[static_cast<size_t>(RltnHdl)];
    }

private:
    // Room for 256 handles per session.
    static constexpr int kSize = kTdbMaxSessions * 256;
    platform::os::TdwCriticalSection FSync;
    std::array<TTdbRelation*, kSize> FRelations{};
};

std::u16string Upper(std::u16string_view Name) { return UpperCaseName(Name); }

// The extension with its dot, or empty when the last dot lies in a directory name: "a/t.dat" gives
// ".dat", "d.x/t" gives "".
std::u16string ExtensionOf(const std::u16string& Name) {
    const size_t dot = Name.find_last_of(u'.');
    const size_t slash = Name.find_last_of(u'/');
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return {};
    return Name.substr(dot);
}

// Keeps a lone "/" so a root directory still compares: "/data//" becomes "/data", "/" stays "/".
std::u16string WithoutTrailingDelimiter(std::u16string Path) {
    while (Path.size() > 1 && Path.back() == u'/') Path.pop_back();
    return Path;
}

// A file that cannot even be read in the sharing mode asked for, because
// another program (or session) has it open, is in use, not write-protected.
bool HeldByAnotherProgram(TdwFileSystem& Fs, const std::u16string& FileName, bool Exclusive) {
    // Only tries to open for reading; a successful open is closed at once and means the file is
    // not held.
    const int32_t handle = Fs.OpenFile(FileName, kModeRead | (Exclusive ? kModeShareExclusive : kModeShareDenyNone));
    if (TdwFileSystem::IsValidHandle(handle)) {
        Fs.CloseFile(handle);
        return false;
    }
    // Only a sharing violation counts as held; any other open failure returns false.
    return Fs.GetLastError() == static_cast<int32_t>(platform::os::kErrorSharingViolation);
}

// Names starting with "SYS_" in any letter case; CloseUnneededTables skips these unless asked.
bool IsSystemName(const std::u16string& Name) { return Upper(Name).starts_with(u"SYS_"); }

} // namespace

// Looks in the process-wide list, so it finds relations of any session, not only this catalog's.
TTdbRelation* RelationOfHandle(int16_t RltnHdl) { return TRelationList::Instance().Get(RltnHdl); }

// Every entry is an end marker, so a set can add entries without clearing the rest.
TTdbRltnIdxVector EmptyRltnIdxVector() {
    TTdbRltnIdxVector vector;
    vector.fill(-1);
    return vector;
}

// ---- the catalog --------------------------------------------------------------------------------

TTdbCatalog::TTdbCatalog(TTdbServices* Services, TTdbPageManager& PageManager)
    : FServices(Services), FPageManager(PageManager), FAccessorSet(*this, true) {}

// Close does nothing when the catalog is not open, so destroying a closed catalog is harmless.
TTdbCatalog::~TTdbCatalog() { Close(); }

// Opening twice returns 0 without registering the session again.
int16_t TTdbCatalog::Open() {
    if (FOpen) return 0;
    FManagementLevel = TTdbManagementLevel::tmlUnmanaged;
    TdwFileSystem* data = FServices->FDataFileSystem;
    // A database that has both sys_UserTables and sys_UserColumns under the same extension is
    // managed and refused; Fail records the error and returns the negated code.
    for (const char16_t* extension : {u".tdbt", u".dat"}) {
        const std::u16string ext = extension;
        if (data && data->FileExists(u"sys_UserTables" + ext) && data->FileExists(u"sys_UserColumns" + ext))
            return Fail(kTdbErrNotSupported, {std::u16string(u"managed database")});
    }
    // Close unregisters with FCacheSize again, so the cache size must not change while the catalog
    // is open.
    FPageManager.RegisterClient(GetHandle(), FCacheSize);
    FOpen = true;
    // The unlock thread starts last, once the catalog counts as open.
    FUnlockThread = std::make_unique<TTdbUnlockThread>(*this);
    return 0;
}

void TTdbCatalog::Close() {
    if (!FOpen) return;
    // The unlock thread is stopped and joined before any relation is closed, so it never looks at
    // one being freed.
    FUnlockThread.reset();
    // The first round closes only relations not in use, so linked tables close after the tables
    // that use them.
    TTdbRltnIdxSet all;
    for (TTdbRltnIdx i = 1; i <= kTdbMaxRltnIdx; ++i)
        if (GetRelation(i)) all.set(static_cast<size_t>(i));
    CloseRelations(all);
    // What cursors still hold is closed all the same: the database goes.
    for (TTdbRltnIdx i = 1; i <= kTdbMaxRltnIdx; ++i)
        if (GetRelation(i)) CloseRelation(i, false, true);
    // Unregisters only after every relation is gone, so no table still holds cache pages under
    // this session.
    FPageManager.UnregisterClient(GetHandle(), FCacheSize);
    FAccessorSet.Clear();
    FLegalFiles.reset();
    FOpen = false;
}

TTdbRelation* TTdbCatalog::GetRelation(TTdbRltnIdx RltnIdx) const {
    if (RltnIdx <= 0 || RltnIdx > kTdbMaxRltnIdx) return nullptr;
    // Slot i - 1 holds index i; 0, negatives and indexes above kTdbMaxRltnIdx give null.
    return FRelations[static_cast<size_t>(RltnIdx) - 1].get();
}

TTdbBaseTable* TTdbCatalog::GetBaseTable(TTdbRltnIdx RltnIdx) const {
    // Null for an empty slot and for relations that are no stored table, such as result sets.
    return dynamic_cast<TTdbBaseTable*>(GetRelation(RltnIdx));
}

bool TTdbCatalog::IsActiveRltnIdx(TTdbRltnIdx RltnIdx) const {
    const TTdbRelation* relation = GetRelation(RltnIdx);
    return relation && relation->Active();
}

// A linear scan, so indexes are reused lowest first after a relation is freed.
TTdbRltnIdx TTdbCatalog::GetFreeRltnIdx() const {
    for (TTdbRltnIdx i = 1; i <= kTdbMaxRltnIdx; ++i)
        if (!GetRelation(i)) return i;
    return 0;
}

// Callers pass an empty slot; an occupied one would have its relation destroyed by the move.
void TTdbCatalog::PutRelation(TTdbRltnIdx RltnIdx, std::unique_ptr<TTdbRelation> Relation) {
    platform::os::TdwCriticalSectionScope lock(FRelationListSync);
    // The relation learns its index before it is listed, so anyone finding it through the list
    // sees the right index.
    Relation->SetRltnIdx(RltnIdx);
    TRelationList::Instance().Set(CalcRltnHdl(RltnIdx), Relation.get());
    FRelations[static_cast<size_t>(RltnIdx) - 1] = std::move(Relation);
    // LegalFiles has one bit per filled slot, kept in step with the slots by FreeRelation.
    FLegalFiles.set(static_cast<size_t>(RltnIdx));
}

void TTdbCatalog::FreeRelation(TTdbRltnIdx RltnIdx) {
    if (!GetRelation(RltnIdx)) return;
    platform::os::TdwCriticalSectionScope lock(FRelationListSync);
    // The handle leaves the process list first, then the default accessor goes before the relation
    // it was built on.
    TRelationList::Instance().Set(CalcRltnHdl(RltnIdx), nullptr);
    FAccessorSet.DeleteAccessor(RltnIdx);
    FLegalFiles.reset(static_cast<size_t>(RltnIdx));
    FRelations[static_cast<size_t>(RltnIdx) - 1].reset();
}

void TTdbCatalog::CreateDefaultAccessor(TTdbRltnIdx RltnIdx) {
    auto accessor = std::make_unique<TTdbAccessor>(GetRelation(RltnIdx), kDefaultAccessorTag);
    // Each default accessor starts on the relation's first record.
    accessor->First();
    FAccessorSet.AddAccessor(std::move(accessor));
}

// ---- names ----------------------------------------------------------------------------------------

bool TTdbCatalog::IsTableNameEqual(const std::u16string& TableName1, const std::u16string& TableName2) {
    // Both names are reduced to standard table names and compared with letter case ignored.
    return Upper(TTdbRelation::CalcStdTableName(TableName1)) == Upper(TTdbRelation::CalcStdTableName(TableName2));
}

TTdbRltnIdx TTdbCatalog::FindRltnIdx(const std::u16string& RelationName) const {
    // The directory and extension of the name asked for are only compared when the name has them.
    const std::u16string directory = TableDirectory(RelationName);
    const std::u16string extension = ExtensionOf(RelationName);
    for (TTdbRltnIdx i = 1; i <= kTdbMaxRltnIdx; ++i) {
        const TTdbRelation* relation = GetRelation(i);
        if (!relation || !relation->IsSameTableName(RelationName)) continue;
        if (const auto* table = dynamic_cast<const TTdbBaseTable*>(relation)) {
            // The asked-for directory is expanded by the table's own file system and compared with
            // its physical directory, trailing slashes and case ignored.
            if (!directory.empty() &&
                Upper(WithoutTrailingDelimiter(table->FileSystem().ExpandFileName(directory))) !=
                    Upper(WithoutTrailingDelimiter(table->PhysicalDirectory())))
                continue;
            // A relation that is no stored table matches by name alone; directory and extension
            // checks apply only to base tables.
            if (!extension.empty() && Upper(extension) != Upper(ExtensionOf(table->FileName()))) continue;
        }
        // The lowest matching index wins.
        return i;
    }
    return 0;
}

TTdbRelation* TTdbCatalog::FindRelation(const std::u16string& RelationName) const {
    return GetRelation(FindRltnIdx(RelationName));
}

std::u16string TTdbCatalog::ResolveTableFile(const std::u16string& StoragePath) const {
    // A bare name is looked up in the data file system, a name with a directory in the operating
    // system's.
    TdwFileSystem* fs = TableDirectory(StoragePath).empty() ? FServices->FDataFileSystem : FServices->FOSFileSystem;
    if (!fs) return {};
    // A name with an extension is used only when that exact file exists.
    if (!ExtensionOf(StoragePath).empty()) return fs->FileExists(StoragePath) ? StoragePath : std::u16string{};
    // Without an extension ".dat" is tried before ".tdbt".
    for (const char16_t* extension : {u".dat", u".tdbt"})
        if (fs->FileExists(StoragePath + extension)) return StoragePath + extension;
    return {};
}

// ---- opening ---------------------------------------------------------------------------------------

TTdbRltnIdx TTdbCatalog::OpenTable(const std::u16string& StoragePath, const std::u16string& Key, uint16_t Rights,
                                   bool WithRelTables, bool Force, bool Internal) {
    // A closed catalog reports the table as not found.
    if (!FOpen) return Fail(kTdbErrFileNotFound, {StoragePath});
    return OpenTableLocked(StoragePath, Key, Rights, WithRelTables, Force, Internal);
}

TTdbRltnIdx TTdbCatalog::OpenTableLocked(const std::u16string& StoragePath, const std::u16string& Key,
                                         uint16_t Rights, bool WithRelTables, bool Force, bool Internal) {
    TTdbRltnIdx index = GetFreeRltnIdx();
    if (index == 0) {
        // With every slot taken, unused relations (system tables excepted) are closed to make
        // room, then the scan runs once more.
        CloseUnneededTables(false, false);
        index = GetFreeRltnIdx();
    }
    if (index == 0) return Fail(kTdbErrTooManyTables, {});
    const std::u16string stdName = TTdbRelation::CalcStdTableName(StoragePath);
    // One relation per standard name: a second open of the same table, in any letter case, is
    // refused with 35.
    for (TTdbRltnIdx i = 1; i <= kTdbMaxRltnIdx; ++i)
        if (const TTdbRelation* open = GetRelation(i); open && Upper(open->StdName()) == Upper(stdName))
            return Fail(kTdbErrTableAlreadyOpen, {stdName});
    // The system tables of an unmanaged database are made by the catalog
    // itself; they are not built, so they are missing like any other table.
    const std::u16string fileName = ResolveTableFile(StoragePath);
    if (fileName.empty()) return Fail(kTdbErrFileNotFound, {stdName});

    // A non-empty file name means ResolveTableFile found the file system for it, so the
    // dereference matches its choice.
    TdwFileSystem& fs = TableDirectory(fileName).empty() ? *FServices->FDataFileSystem : *FServices->FOSFileSystem;
    // An empty Key falls back to the catalog's FKey.
    auto owned = std::make_unique<TTdbBaseTable>(FServices, FPageManager, fs, fileName, Key.empty() ? FKey : Key);
    TTdbBaseTable* table = owned.get();
    // The table takes the slot before it is opened, so every failure below must free the slot
    // again.
    PutRelation(index, std::move(owned));

    // Internal opens keep Rights as given; others follow the catalog's open attributes. With
    // Rights 0x0F, FReadOnly and FSharedReadOnly: the modification bits are cleared, none are
    // left, so shared read-only is added.
    uint16_t rights = Rights;
    if (!Internal) {
        if (FReadOnly) rights &= static_cast<uint16_t>(~kModificationRights);
        if (FExclusive) rights |= kTdbRightExclusive;
        if (FSharedReadOnly && (rights & kModificationRights) == 0) rights |= kTdbRightSharedReadOnly;
        else rights &= static_cast<uint16_t>(~kTdbRightSharedReadOnly);
    }
    table->SetRights(rights);
    table->SetReadOnly(!Internal && FReadOnly);
    // Calculated index specifications compile as SQL (or program) expressions.
    table->SetKeyCalculationFactory(CompileKeyCalculation);
    InstallIntegrityRules(*table);
    int16_t result = table->Open(Force);
    // Only retried when modification was asked for; the second open has no modification rights and
    // is read-only.
    if (result == -kTdbErrNoWriteAccess && (rights & kModificationRights) != 0) {
        // A table that cannot be written opens read-only.
        table->SetRights(static_cast<uint16_t>(rights & ~kModificationRights));
        table->SetReadOnly(true);
        result = table->Open(Force);
    }
    // When even the read-only open lacks write access, a file another program holds is reported as
    // 130 with the table's name.
    if (result == -kTdbErrNoWriteAccess && HeldByAnotherProgram(fs, fileName, (rights & kTdbRightExclusive) != 0))
        result = Fail(kTdbErrTableInUse, {table->StdName().empty() ? stdName : table->StdName()});
    // The slot is freed before returning; the error was already recorded by the table or by Fail.
    if (result < 0) {
        FreeRelation(index);
        return result;
    }
    TTdbRltnIdxSet opened;
    opened.set(static_cast<size_t>(index));
    if (WithRelTables) {
        // Uses the caller's Rights, not the ones reduced above.
        result = OpenRelTables(index, Key, Rights, opened);
        // With Force a failed linked table is ignored and the main table stays open.
        if (result < 0 && !Force) {
            CloseRelations(opened);
            return result;
        }
    }
    // The default accessor is made before setup, so setup and foreign keys find the relation fully
    // listed.
    CreateDefaultAccessor(index);
    result = table->Setup(Force);
    // Forced opens skip the foreign keys.
    if (result >= 0 && !Force) result = SetupForeignKeys(index, Key, Rights);
    if (result < 0 && !Force) {
        // Closing the tables can record errors of its own, so the setup error is saved and put
        // back afterwards.
        const int16_t code = FServices->LastErrorCode();
        const std::u16string message = FServices->LastErrorMsg();
        CloseRelations(opened);
        FServices->SetLastError(ETdbEngine::CreateMsg(code, message));
        return result;
    }
    // On success the new relation index, always at least 1.
    return index;
}

int16_t TTdbCatalog::OpenRelTables(TTdbRltnIdx RltnIdx, const std::u16string& Key, uint16_t Rights,
                                   TTdbRltnIdxSet& Opened) {
    // Only relation columns with a linked table name count; tables already open are skipped, which
    // also ends cycles of links.
    TTdbRelation* relation = GetRelation(RltnIdx);
    for (int32_t column = 1; column <= relation->ColumnCount(); ++column) {
        if (relation->GetDataType(column) != kTypeRelation) continue;
        const std::u16string linked = relation->GetLinkedTableName(column);
        if (linked.empty() || FindRltnIdx(linked) != 0) continue;
        // Each linked table opens its own links too, never forced or internal.
        const TTdbRltnIdx index = OpenTableLocked(linked, Key, Rights, true, false, false);
        // Stops at the first failing link; the caller closes what Opened collected.
        if (index < 0) return index;
        Opened.set(static_cast<size_t>(index));
    }
    return 0;
}

TTdbRltnIdx TTdbCatalog::TryOpenTable(const std::u16string& TableName, const std::u16string& Key, uint16_t Rights,
                                      bool WithRelTables, bool MustBeWritable) {
    // An open table is returned as it is, whatever Rights ask for.
    if (const TTdbRltnIdx open = FindRltnIdx(TableName); open != 0) return open;
    uint16_t rights = Rights;
    // The catalog's deep-flush setting is added to every table this opens.
    if (FDeepFlush) rights |= kTdbRightDeepFlush;
    TTdbRltnIdx result = OpenTable(TableName, Key, rights, WithRelTables, false, false);
    // A table not found is tried once more without modification rights, unless the caller needs it
    // writable.
    if (result == -kTdbErrFileNotFound && !MustBeWritable) {
        rights &= static_cast<uint16_t>(~kModificationRights);
        result = OpenTable(TableName, Key, rights, WithRelTables, false, false);
    }
    // Asks the callback for a key until the key fits or the callback returns non-zero, which ends
    // with the wrong-key result.
    while (result == -kTdbErrWrongKey && FServices->FPasswordCallback) {
        // The buffer is filled with non-null characters, so the key ends at the callback's
        // terminator, at most 255 characters.
        std::u16string buffer(256, static_cast<char16_t>(0x5858));
        buffer[255] = u'\0';
        if (FServices->FPasswordCallback(GetHandle(), TableName, buffer.data()) != 0) break;
        const std::u16string key = buffer.substr(0, buffer.find(u'\0'));
        result = OpenTable(TableName, key, rights, WithRelTables, false, false);
    }
    return result;
}

TTdbRltnIdx TTdbCatalog::AddTable(const std::u16string& TableFileName, const std::u16string& Key, uint16_t Rights,
                                  bool Force) {
    // Always opens linked tables and is never internal.
    return OpenTable(TableFileName, Key, Rights, true, Force, false);
}

// Callers give a relation not yet listed; the catalog then owns it.
TTdbRltnIdx TTdbCatalog::AddRelation(std::unique_ptr<TTdbRelation> Relation) {
    TTdbRltnIdx index = GetFreeRltnIdx();
    if (index == 0) {
        // Temporary relations are freed first, and only if that gives no slot are other unneeded
        // tables closed.
        CloseUnneededTables(true, false);
        index = GetFreeRltnIdx();
    }
    if (index == 0) {
        CloseUnneededTables(false, false);
        index = GetFreeRltnIdx();
    }
    if (index == 0) return Fail(kTdbErrTooManyTables, {});
    PutRelation(index, std::move(Relation));
    CreateDefaultAccessor(index);
    return index;
}

// ---- closing ---------------------------------------------------------------------------------------

int16_t TTdbCatalog::RelationInUse(TTdbRltnIdx RltnIdx) const {
    const TTdbRelation* relation = GetRelation(RltnIdx);
    if (!relation) return 0;
    // One accessor is allowed; two or more mean a cursor still uses the relation.
    if (relation->GetCountAccessors() >= 2) return -kTdbErrStillAccessed;
    for (TTdbRltnIdx i = 1; i <= kTdbMaxRltnIdx; ++i) {
        const TTdbRelation* other = GetRelation(i);
        if (!other || i == RltnIdx) continue;
        // Also in use while another relation names it among its base relations.
        if (other->BaseRelations.test(static_cast<size_t>(RltnIdx))) return -kTdbErrStillAccessed;
        // Or while another relation has a relation column linked to this table's name.
        for (int32_t column = 1; column <= other->ColumnCount(); ++column)
            if (other->GetDataType(column) == kTypeRelation &&
                relation->IsSameTableName(other->GetLinkedTableName(column)))
                return -kTdbErrStillAccessed;
    }
    return 0;
}

// Records 175 with the relation's name when it stays in use.
int16_t TTdbCatalog::TryCloseRelation(TTdbRltnIdx RltnIdx, bool WithRelFields, bool Remove) {
    if (RelationInUse(RltnIdx) < 0) {
        // Freeing unneeded temporary relations may drop the last user, so the check is repeated
        // once.
        CloseUnneededTables(true, false);
        if (RelationInUse(RltnIdx) < 0) return Fail(kTdbErrStillAccessed, {GetRelation(RltnIdx)->StdName()});
    }
    return CloseRelation(RltnIdx, WithRelFields, Remove);
}

int16_t TTdbCatalog::CloseRelation(TTdbRltnIdx RltnIdx, bool WithRelFields, bool Remove) {
    TTdbRelation* relation = GetRelation(RltnIdx);
    if (!relation) return 0;
    // A temporary stored table is not closed but its files are deleted.
    if (relation->Temporary && dynamic_cast<TTdbBaseTable*>(relation)) return DeleteTableFiles(RltnIdx);
    // The linked names are gathered before the relation is closed.
    std::vector<std::u16string> linked;
    for (int32_t column = 1; column <= relation->ColumnCount(); ++column)
        if (relation->GetDataType(column) == kTypeRelation) linked.push_back(relation->GetLinkedTableName(column));
    {
        // Not while the unlock thread looks at the table.
        platform::os::TdwCriticalSectionScope lock(FRelationListSync);
        relation->Close();
    }
    if (WithRelFields) {
        for (const auto& name : linked) {
            const TTdbRltnIdx target = FindRltnIdx(name);
            // A linked table closes only when nothing else uses it, and closes its own links in
            // turn.
            if (target != 0 && target != RltnIdx && RelationInUse(target) == 0) CloseRelation(target, true, true);
        }
    }
    // Without Remove the relation stays in its slot, closed.
    if (Remove) FreeRelation(RltnIdx);
    return 0;
}

void TTdbCatalog::CloseRelations(TTdbRltnIdxSet Relations) {
    // Passes repeat so a relation held by another in the set closes once that one has gone: A
    // links to B, B fails, A closes, B closes next pass. After kTdbMaxRltnIdx passes the rest stay
    // open.
    for (int round = 0; round < kTdbMaxRltnIdx && Relations.any(); ++round) {
        for (TTdbRltnIdx i = 1; i <= kTdbMaxRltnIdx; ++i) {
            if (!Relations.test(static_cast<size_t>(i))) continue;
            // A slot already empty counts as closed.
            if (!GetRelation(i) || TryCloseRelation(i, false, true) == 0) Relations.reset(static_cast<size_t>(i));
        }
    }
}

void TTdbCatalog::CloseUnneededTables(bool TemporaryOnly, bool IncludeSystem) {
    // Passes repeat while one closes something, since closing a table can release the tables it
    // used.
    for (bool closed = true; closed;) {
        closed = false;
        for (TTdbRltnIdx i = 1; i <= kTdbMaxRltnIdx; ++i) {
            const TTdbRelation* relation = GetRelation(i);
            if (!relation || (TemporaryOnly && !relation->Temporary)) continue;
            if (!IncludeSystem && IsSystemName(relation->StdName())) continue;
            if (RelationInUse(i) < 0) continue;
            // Linked tables are closed along with each one.
            if (TryCloseRelation(i, true, true) == 0) closed = true;
        }
    }
}

// A name not open gives 0, not an error.
int16_t TTdbCatalog::RemoveTable(const std::u16string& TableName) {
    const TTdbRltnIdx index = FindRltnIdx(TableName);
    return index == 0 ? 0 : TryCloseRelation(index, true, true);
}

// ---- the default accessor set ---------------------------------------------------------------------

TTdbAccessorSet::TTdbAccessorSet(TTdbCatalog& Catalog, bool IsDefault)
    : FCatalog(Catalog), FDefault(IsDefault), FRltnIdxVector(EmptyRltnIdxVector()) {}

void TTdbAccessorSet::AddAccessor(std::unique_ptr<TTdbAccessor> Accessor) {
    // Accessors on relations without a valid index are dropped.
    const TTdbRltnIdx index = Accessor->Relation()->RltnIdx();
    if (index <= 0 || index > kTdbMaxRltnIdx) return;
    auto& slot = FAccessors[static_cast<size_t>(index)];
    // Replacing the accessor of an index already in the set leaves the order and count unchanged.
    if (!slot) {
        FRltnIdxVector[static_cast<size_t>(FAccessorCount)] = index;
        // Keeps an end marker after the last entry unless the vector is full.
        if (FAccessorCount + 1 < kTdbMaxRltnIdx) FRltnIdxVector[static_cast<size_t>(FAccessorCount) + 1] = -1;
        ++FAccessorCount;
    }
    slot = std::move(Accessor);
    // Only the first accessor added becomes primary; later adds never change it.
    if (FPrimaryRltnIdx == 0) FPrimaryRltnIdx = index;
}

void TTdbAccessorSet::DeleteAccessor(TTdbRltnIdx RltnIdx) {
    // Indexes without an accessor are ignored, so deleting twice does nothing.
    if (RltnIdx <= 0 || RltnIdx > kTdbMaxRltnIdx || !FAccessors[static_cast<size_t>(RltnIdx)]) return;
    const int32_t position = RltnPosFromRltnIdx(RltnIdx);
    if (position >= 0) {
        // Later entries move down one: order 3, 5, 7 without 5 becomes 3, 7 ended.
        std::copy(FRltnIdxVector.begin() + position + 1, FRltnIdxVector.begin() + FAccessorCount,
                  FRltnIdxVector.begin() + position);
        FRltnIdxVector[static_cast<size_t>(FAccessorCount) - 1] = -1;
    }
    --FAccessorCount;
    FAccessors[static_cast<size_t>(RltnIdx)].reset();
    // A deleted primary is replaced by the first in order, or 0 when the set is empty.
    if (FPrimaryRltnIdx == RltnIdx) FPrimaryRltnIdx = FAccessorCount > 0 ? FRltnIdxVector[0] : 0;
}

void TTdbAccessorSet::Clear() {
    for (auto& accessor : FAccessors) accessor.reset();
    // Every entry becomes an end marker again.
    FRltnIdxVector = EmptyRltnIdxVector();
    FAccessorCount = 0;
    FPrimaryRltnIdx = 0;
}

// The set is emptied first, so only relations of the catalog's default set appear.
void TTdbAccessorSet::Populate(TTdbRltnIdx PrimaryRltnIdx, const std::u16string& Tag) {
    Clear();
    for (TTdbRltnIdx i = 1; i <= kTdbMaxRltnIdx; ++i) {
        // Relations without a default accessor are left out.
        if (!FCatalog.GetAccessor(i)) continue;
        auto accessor = std::make_unique<TTdbAccessor>(FCatalog.GetRelation(i), Tag);
        accessor->First();
        AddAccessor(std::move(accessor));
    }
    // The primary is set last, overriding the first relation added.
    FPrimaryRltnIdx = PrimaryRltnIdx;
}

TTdbAccessor* TTdbAccessorSet::GetAccessor(TTdbRltnIdx RltnIdx) const {
    if (RltnIdx <= 0 || RltnIdx > kTdbMaxRltnIdx) return nullptr;
    return FAccessors[static_cast<size_t>(RltnIdx)].get();
}

// Position counts in the order vector, so SetOrder changes what each position gives.
TTdbAccessor* TTdbAccessorSet::GetAccessorAt(int32_t Index) const {
    if (Index < 0 || Index >= FAccessorCount) return nullptr;
    return GetAccessor(FRltnIdxVector[static_cast<size_t>(Index)]);
}

TTdbRltnIdxSet TTdbAccessorSet::GetRltnIdxSet() const {
    TTdbRltnIdxSet set;
    // Only the first Count entries are read.
    for (int32_t i = 0; i < FAccessorCount; ++i) set.set(static_cast<size_t>(FRltnIdxVector[static_cast<size_t>(i)]));
    return set;
}

// Takes the vector as given; accessors and count are unchanged.
void TTdbAccessorSet::SetOrder(const TTdbRltnIdxVector& Vector) { FRltnIdxVector = Vector; }

// A linear scan of the first Count entries.
int32_t TTdbAccessorSet::RltnPosFromRltnIdx(TTdbRltnIdx RltnIdx) const {
    for (int32_t i = 0; i < FAccessorCount; ++i)
        if (FRltnIdxVector[static_cast<size_t>(i)] == RltnIdx) return i;
    return -1;
}
