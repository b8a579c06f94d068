/*
 * Implements the connection component: setters that refuse a change while connected, drop the
 * connection before a change, or pass the new value to the live session. DoConnect creates an
 * engine session, sets its network parameters and a password callback, opens the database, then
 * opens the configured base tables. Operations go through the session handle, and CheckTdb turns
 * failing results into errors. A process-wide registry, guarded by its critical section, holds
 * every live component. The constructor and destructor add and remove the component, while
 * DoConnect, FindDatabase and the engine callbacks walk the registry to match names or session
 * handles. Table opening goes through OpenTableHandle, which also opens the tables that link
 * columns name.
 */
#include "dataaccess/TdbDatabase.h"

#include "dataaccess/TdbDataSet.h"
#include "dataaccess/TdbTable.h"
#include "dataaccess/ZererAZError.h"
#include "engine/core/TdbEng.h"
#include "platform/os/CriticalSection.h"

#include <algorithm>
#include <array>
#include <cstring>

using namespace tdb_messages;
using namespace TdbDataSet;
using platform::os::TdwCriticalSection;
using platform::os::TdwCriticalSectionScope;

// Consulted only when a component has no OnPassword of its own, both by AskPassword and by the
// session password callback in DoConnect.
TTdbDatabase::TTdbPasswordEvent TdbGlobalPasswordHandler;

namespace {

// Bits always set in every mask AccessMask builds; the caller's rights fill only the low four
// bits, which this base leaves clear.
constexpr uint16_t kAccessMaskBase = 0xF8F0;
constexpr uint16_t kAccessExclusive = 0x100;
constexpr uint16_t kAccessSecureFlush = 0x200;
// Upper bound on the key units copied into the engine's password buffer; the terminator goes after
// them.
constexpr int kPasswordLength = 80;
// Room passed to TdbSessGetTableNames; the array at its call holds one more unit so the text stays
// terminated.
constexpr int kTableNamesLength = 4095;

// The registry of every live component and its lock.
struct TRegistry {
    TdwCriticalSection Lock;
    std::vector<TTdbDatabase*> Items;
};

// Function-local static, so the registry is built on first use, whichever component or callback
// comes first.
TRegistry& Registry() {
    static TRegistry registry;
    return registry;
}

// Folds only ASCII A–Z, so other letters must match exactly; strings of different length never
// match.
bool SameTextNoCase(const std::u16string& a, const std::u16string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
               auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

// Copies text into a fixed UTF-16 field of an API record, cut to its room.
template <size_t N>
void CopyToField(char16_t (&field)[N], const std::u16string& text) {
    // N - 1 keeps room for the terminator: with N = 4, "abcdef" becomes "abc" plus the terminator.
    const size_t count = std::min(text.size(), N - 1);
    std::copy_n(text.begin(), count, field);
    field[count] = u'\0';
}

}  // namespace

TTdbDatabase::TTdbDatabase() {
    // Registration happens under the lock because callbacks and FindDatabase may walk the list
    // from other threads.
    TdwCriticalSectionScope scope(Registry().Lock);
    Registry().Items.push_back(this);
}

TTdbDatabase::~TTdbDatabase() {
    // Its clients closing below must not free it a second time.
    FAutomatic = false;
    try {
        SetConnected(false);
    } catch (...) {
        // Going away either way: the session is deleted below if it is still there.
    }
    // Reached when SetConnected threw or left a session behind; Disconnect deletes whatever handle
    // remains.
    if (FSessionHdl > 0)
        Disconnect();
    // The component leaves the registry only after its session is gone, so registry walkers never
    // see it with a live handle.
    TdwCriticalSectionScope scope(Registry().Lock);
    auto& items = Registry().Items;
    items.erase(std::remove(items.begin(), items.end(), this), items.end());
}

// Settings.

void TTdbDatabase::SetDatabaseName(const std::u16string& value) {
    // DoConnect checks name uniqueness among connected components, so the name is frozen while
    // this one is connected.
    if (Connected())
        DatabaseError(kNameWhileConnected);
    FDatabaseName = value;
}

void TTdbDatabase::SetLocation(const std::u16string& value) {
    if (Connected())
        DatabaseError(kLocationWhileOpen);
    FLocation = value;
}

void TTdbDatabase::SetPrivateDir(const std::u16string& value) {
    if (Connected())
        DatabaseError(kPrivateDirWhileOpen);
    FPrivateDir = value;
}

void TTdbDatabase::SetDatabaseType(TdbDataSet::TTdbDatabaseType value) {
    // A same-value call returns early, so it does not drop the connection.
    if (value == FDatabaseType)
        return;
    SetConnected(false);
    FDatabaseType = value;
}

void TTdbDatabase::SetExclusive(bool value) {
    if (value == FExclusive)
        return;
    SetConnected(false);
    FExclusive = value;
}

// Has no same-value check, so every call drops the connection before storing the value.
void TTdbDatabase::SetReadOnly(bool value) {
    SetConnected(false);
    FReadOnly = value;
}

void TTdbDatabase::SetSharedReadOnly(bool value) {
    if (value == FSharedReadOnly)
        return;
    SetConnected(false);
    FSharedReadOnly = value;
}

void TTdbDatabase::SetIndexPageSize(int32_t value) {
    // Always stored; sent to the engine now only when connected, otherwise DoConnect sends it
    // before opening the database.
    FIndexPageSize = value;
    if (Connected())
        CheckTdb(FSessionHdl, TdbSessSetSystemSettings(FSessionHdl, FIndexPageSize, FBlobBlockSize),
                 u"Setting system settings");
}

void TTdbDatabase::SetBlobBlockSize(int32_t value) {
    FBlobBlockSize = value;
    if (Connected())
        CheckTdb(FSessionHdl, TdbSessSetSystemSettings(FSessionHdl, FIndexPageSize, FBlobBlockSize),
                 u"Setting system settings");
}

void TTdbDatabase::SetCaseSensitive(bool value) {
    if (value == FCaseSensitive)
        return;
    // Applied through PassSettings, which resends all three flags together with LockingTimeout.
    FCaseSensitive = value;
    if (Connected())
        PassSettings();
}

void TTdbDatabase::SetCaretSwitch(bool value) {
    if (value == FCaretSwitch)
        return;
    FCaretSwitch = value;
    if (Connected())
        PassSettings();
}

void TTdbDatabase::SetAutoCreateIndexes(bool value) {
    if (value == FAutoCreateIndexes)
        return;
    FAutoCreateIndexes = value;
    if (Connected())
        PassSettings();
}

void TTdbDatabase::SetLogLevel(int32_t value) {
    FLogLevel = value;
    // The engine takes a 16-bit level, so the value is narrowed here and again at connect.
    if (Connected())
        CheckTdb(FSessionHdl, TdbSessSetLogLevel(FSessionHdl, static_cast<int16_t>(FLogLevel)), u"Setting log level");
}

void TTdbDatabase::PassSettings() {
    // LockingTimeout has no setter, so a change to it reaches the engine only at the next
    // PassSettings call.
    CheckTdb(FSessionHdl, TdbSessSetSettings(FSessionHdl, FCaseSensitive, FCaretSwitch, FAutoCreateIndexes, LockingTimeout),
             u"Setting session settings");
}

void TTdbDatabase::CheckConnected() const {
    if (!Connected())
        DatabaseError(kDisconnected);
}

// Connect and disconnect.

void TTdbDatabase::DoConnect() {
    {
        // The scan holds the registry lock. Only other connected components count, and names
        // compare exactly, unlike the case-insensitive FindDatabase.
        TdwCriticalSectionScope scope(Registry().Lock);
        for (TTdbDatabase* other : Registry().Items)
            if (other != this && other->Connected() && other->FDatabaseName == FDatabaseName)
                DatabaseErrorFmt(kDuplicateName, FDatabaseName);
    }
    // A negative result is an error code; it is raised with session 0 because no session exists
    // yet.
    const int16_t session = TdbCreateSession(FLocation.c_str());
    if (session < 0)
        RaiseTdbError(0, session, FormatMessage(kConnecting, FLocation));
    // Stored before the try so that the catch below can find and delete the session.
    FSessionHdl = session;
    try {
        // Starts from the engine's default parameters and overrides only the directories and
        // station name.
        TTdbNetParams params{};
        TdbSessGetDefaultNetParams(FSessionHdl, params);
        CopyToField(params.NetDirs, u"");
        CopyToField(params.PrivateDir, FPrivateDir);
        CopyToField(params.StationName, ConnectionName);
        // The connection id is taken from the default parameters, before they are sent back.
        FConnectionId = params.StationNo;
        // Zero means adopt the engine's default, which is then written back into the public
        // ServerTimeout.
        if (ServerTimeout != 0)
            params.ServerTimeout = ServerTimeout;
        else
            ServerTimeout = params.ServerTimeout;
        TdbSessSetNetParams(FSessionHdl, params);
        // The callback captures nothing and finds the component by session handle in the registry;
        // the handler gets a null sender here. It returns 1 when no retry is wanted and 0 after
        // filling buffer with the key.
        TdbSessSetPasswordCallback(FSessionHdl, [](int16_t sessHdl, const std::u16string& tableName, char16_t* buffer) {
            std::u16string key;
            bool retry = false;
            {
                TdwCriticalSectionScope scope(Registry().Lock);
                for (TTdbDatabase* database : Registry().Items) {
                    if (database->FSessionHdl != sessHdl)
                        continue;
                    if (database->OnPassword)
                        database->OnPassword(nullptr, tableName, key, retry);
                    else if (TdbGlobalPasswordHandler)
                        TdbGlobalPasswordHandler(nullptr, tableName, key, retry);
                    // Session handles are unique among connected components, so the first match is
                    // the only one consulted.
                    break;
                }
            }
            if (!retry)
                return 1;
            // At most kPasswordLength units are copied, then the terminator, so a longer key is
            // cut.
            const size_t count = std::min<size_t>(key.size(), kPasswordLength);
            std::copy_n(key.begin(), count, buffer);
            buffer[count] = u'\0';
            return 0;
        });
        // System settings go in before the database opens, since opening may depend on page and
        // block sizes.
        TdbSessSetSystemSettings(FSessionHdl, FIndexPageSize, FBlobBlockSize);

        // Each setting is one bit: read-only 1, exclusive 2, secure flush 4, shared read-only 8.
        // Read-only with secure flush gives 5.
        const int32_t flags = (FReadOnly ? 1 : 0) + (FExclusive ? 2 : 0) + (FFlushMode == tfmSecure ? 4 : 0) +
                              (FSharedReadOnly ? 8 : 0);
        int16_t opened = TdbSessOpenDb(FSessionHdl, FLocation.c_str(), UserName.c_str(), Password.c_str(), CacheSizeKB, flags);
        // A medium where the shared lock file cannot be written is used alone and read only.
        if (opened == -58 && !FReadOnly && !FExclusive) {
            // Both low bits are known to be clear here, so adding 3 sets read-only and exclusive:
            // flags 4 become 7.
            opened = TdbSessOpenDb(FSessionHdl, FLocation.c_str(), UserName.c_str(), Password.c_str(), CacheSizeKB,
                                   flags + 3);
            // The fallback is recorded, so AccessMask later adds the exclusive bit and ReadOnly
            // reports true.
            if (opened >= 0)
                FReadOnly = FExclusive = true;
        }
        if (opened < 0)
            RaiseTdbError(FSessionHdl, opened, FormatMessage(kOpeningDatabase, FLocation));

        TTdbDatabaseInfo info{};
        TdbSessGetDbInfo(FSessionHdl, info);
        // Only ManagementLevel 1 maps to managed; every other value maps to unmanaged.
        FManagementLevel = info.ManagementLevel == 1 ? tmlManaged : tmlUnmanaged;
        FEncryptionMethod = static_cast<TTdbEncryptionMethod>(info.EncryptionMethod);
        PassSettings();
        TdbSessSetLogLevel(FSessionHdl, static_cast<int16_t>(FLogLevel));
        // The type is read back from the opened database, overwriting whatever DatabaseType was
        // set to.
        FDatabaseType = TdbSessIsSingleFile(FSessionHdl) == 1 ? dbtSingleFile : dbtDirectory;
        // Runs last; a base table that fails to open also goes through the catch and disconnects.
        OpenTableDefs();
    } catch (...) {
        // A failed connect leaves no session behind.
        Disconnect();
        // The original error propagates after cleanup.
        throw;
    }
}

void TTdbDatabase::DoDisconnect() {
    Disconnect();
}

void TTdbDatabase::Disconnect() {
    // Safe to call repeatedly: without a session it does nothing, and zeroing the handle makes
    // GetConnected false.
    if (FSessionHdl <= 0)
        return;
    TdbSessCloseDb(FSessionHdl);
    TdbSessDelete(FSessionHdl);
    FSessionHdl = 0;
}

// Operations.

void TTdbDatabase::StartTransaction() {
    CheckConnected();
    CheckTdb(FSessionHdl, TdbSessBeginTransaction(FSessionHdl), u"Starting transaction");
}

void TTdbDatabase::Commit() {
    CheckConnected();
    CheckTdb(FSessionHdl, TdbSessEndTransaction(FSessionHdl), u"Committing transaction");
}

void TTdbDatabase::Rollback() {
    CheckConnected();
    CheckTdb(FSessionHdl, TdbSessCancelTransaction(FSessionHdl), u"Rolling-back transaction");
}

bool TTdbDatabase::InTransaction() {
    if (!Connected())
        return false;
    // Any isolation level above zero counts as an open transaction; a disconnected component
    // reports false without an error.
    return CheckTdb(FSessionHdl, TdbSessGetIsolationLevel(FSessionHdl), u"Checking transaction state") > 0;
}

int16_t TTdbDatabase::AddTable(const std::u16string& tableName) {
    return static_cast<int16_t>(CheckTdb(FSessionHdl, TdbSessAddTable(FSessionHdl, tableName.c_str()), u"Adding table"));
}

void TTdbDatabase::RemoveTable(const std::u16string& tableName) {
    CheckTdb(FSessionHdl, TdbSessRemoveTable(FSessionHdl, tableName.c_str()), u"Removing table");
}

void TTdbDatabase::CloseCachedTables() {
    CheckConnected();
    CheckTdb(FSessionHdl, TdbSessCloseUnneededTables(FSessionHdl), u"Closing tables");
}

void TTdbDatabase::CloseDataSets() {
    // Works on a copy because closing a client may detach it from the live list; clients close in
    // reverse order.
    const std::vector<TDataSet*> clients = DataSets();
    for (auto client = clients.rbegin(); client != clients.rend(); ++client)
        (*client)->Close();
}

void TTdbDatabase::RefreshDataSets() {
    if (!Connected())
        DatabaseError(kDisconnected);
    // Changes from other programs are registered first, so RefreshIfChanged can see them. Only
    // active datasets in browse state re-read, leaving edits untouched.
    TdbSessRegisterModifications(FSessionHdl);
    for (TDataSet* client : std::vector<TDataSet*>(DataSets())) {
        auto* dataSet = dynamic_cast<TTdbDataSet*>(client);
        if (dataSet && dataSet->Active() && dataSet->State() == dsBrowse)
            dataSet->RefreshIfChanged();
    }
}

std::vector<std::u16string> TTdbDatabase::GetTableNames(bool systemTables) {
    std::vector<std::u16string> names;
    // Asking for system tables returns an empty list without connecting.
    if (systemTables)
        return names;
    const bool wasConnected = Connected();
    // Connects for the call when needed and disconnects again before the result is checked, so a
    // failure never leaves the temporary connection open.
    SetConnected(true);
    std::array<char16_t, kTableNamesLength + 1> text{};
    const int32_t result = TdbSessGetTableNames(FSessionHdl, text.data(), kTableNamesLength);
    if (!wasConnected)
        SetConnected(false);
    // Session 0 is passed because the temporary session may already be gone.
    CheckTdb(0, result, u"Reading table names");
    std::u16string all = text.data();
    size_t start = 0;
    // Splits on ';' and skips empty items: "a;;b;" yields "a" and "b".
    while (start < all.size()) {
        size_t end = all.find(u';', start);
        if (end == std::u16string::npos)
            end = all.size();
        if (end > start)
            names.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

void TTdbDatabase::OpenTableDefs() {
    for (const TTdbBaseTableDef& def : TableDefs) {
        // Base tables open with all four rights bits, non-exclusive and with the component's flush
        // mode, through the same route datasets use.
        const int16_t rltnHdl =
            OpenTableHandle(def.Name, Password, false, AccessMask(0x0F, false, FFlushMode));
        if (rltnHdl < 1)
            RaiseTdbError(FSessionHdl, rltnHdl, FormatMessage(kOpeningTable, def.Name));
        // The handle is looked up again by name to set edit locks.
        CheckTdb(FSessionHdl, TdbRltnActivateEditLocks(TdbSessFindRltnHdl(FSessionHdl, def.Name.c_str()), def.UseEditLocks),
                 u"Setting table properties");
    }
}

void TTdbDatabase::Compress() {
    CheckConnected();
    CheckTdb(FSessionHdl, TdbSessCompressDatabase(FSessionHdl, nullptr), u"Compressing database");
}

void TTdbDatabase::Backup(const std::u16string& targetLocation, TdbDataSet::TTdbDatabaseType databaseType) {
    CheckTdb(FSessionHdl,
             TdbSessBackupDatabase(FSessionHdl, targetLocation.c_str(), static_cast<int16_t>(databaseType), nullptr),
             FormatMessage(u"Backing up database %s", FLocation));
}

void TTdbDatabase::WithTemporarySession(const std::function<void(int16_t sessHdl)>& action) {
    // Refuses while connected; the temporary session is deleted on both the failing and the normal
    // path.
    if (Connected())
        DatabaseError(kNameWhileConnected);
    const int16_t session = TdbCreateSession(FLocation.c_str());
    if (session < 0)
        RaiseTdbError(0, session, FormatMessage(u"Establishing session \"%s\"", FLocation));
    try {
        action(session);
    } catch (...) {
        TdbSessDelete(session);
        throw;
    }
    TdbSessDelete(session);
}

void TTdbDatabase::CreateDatabase() {
    WithTemporarySession([this](int16_t session) {
        // Uses the current DatabaseType, ManagementLevel, EncryptionMethod and Password of the
        // component.
        CheckTdb(session,
                 TdbSessCreateDatabase(session, static_cast<int16_t>(FDatabaseType), FLocation.c_str(),
                                       static_cast<int16_t>(FManagementLevel), static_cast<int16_t>(FEncryptionMethod),
                                       Password.c_str()),
                 FormatMessage(u"Creating database \"%s\"", FLocation));
    });
}

void TTdbDatabase::DeleteDatabase() {
    WithTemporarySession([this](int16_t session) {
        CheckTdb(session, TdbSessDeleteDatabase(session, FLocation.c_str(), Password.c_str()),
                 FormatMessage(u"Deleting database \"%s\"", FLocation));
    });
}

void TTdbDatabase::Check(const std::u16string& tableName, TTdbTable& result) {
    // 256 units with 255 passed as room, so the engine's name always stays terminated.
    std::array<char16_t, 256> resultName{};
    CheckTdb(FSessionHdl,
             TdbSessCheckTable(FSessionHdl, tableName.c_str(), resultName.data(), 255, nullptr),
             u"Checking database");
    // Result is closed first because its database and table names change; it then opens the
    // findings table the engine made.
    result.Close();
    result.SetDatabaseName(FDatabaseName);
    result.SetTableName(resultName.data());
    result.Open();
}

// Opening tables.

uint16_t TTdbDatabase::AccessMask(uint16_t rights, bool exclusive, TTdbFlushMode flushMode) const {
    // With rights 0x0F, not exclusive, default flush and FFlushMode secure, the mask is 0xF8F0 |
    // 0x0F | 0x200 = 0xFAFF.
    uint16_t mask = kAccessMaskBase | (rights & 0x0F);
    if (exclusive || FExclusive)
        mask |= kAccessExclusive;
    if (flushMode == tfmSecure || (flushMode == tfmDefault && FFlushMode == tfmSecure))
        mask |= kAccessSecureFlush;
    return mask;
}

bool TTdbDatabase::AskPassword(const std::u16string& tableName, std::u16string& key) {
    bool retry = false;
    // Cleared first, so a handler that sets nothing leaves an empty key. Here the sender is this
    // component, unlike in the session callback.
    key.clear();
    if (OnPassword)
        OnPassword(this, tableName, key, retry);
    else if (TdbGlobalPasswordHandler)
        TdbGlobalPasswordHandler(this, tableName, key, retry);
    return retry;
}

int16_t TTdbDatabase::OpenTableHandle(const std::u16string& tableName, std::u16string key, bool force,
                                      uint16_t accessMask) {
    int16_t rltnHdl = TdbSessFindRltnHdl(FSessionHdl, tableName.c_str());
    // A table already open in the session is shared, and its linked tables are not revisited.
    if (rltnHdl > 0)
        return rltnHdl;
    bool triedClosing = false;
    for (;;) {
        rltnHdl = TdbSessOpenTable(FSessionHdl, tableName.c_str(), key.c_str(), accessMask, true, force);
        // A -2 result gets one pass of closing unneeded tables and one retry. A -12 result asks
        // for a key and retries for as long as the handler sets retry.
        if (rltnHdl == -2 && !triedClosing) {
            TdbSessCloseUnneededTables(FSessionHdl);
            triedClosing = true;
            continue;
        }
        if (rltnHdl == -12 && AskPassword(tableName, key))
            continue;
        break;
    }
    if (rltnHdl > 0)
        OpenLinkedTables(rltnHdl, tableName, key, force, accessMask);
    return rltnHdl;
}

int16_t TTdbDatabase::OpenTable(const std::u16string& tableName, const std::u16string& key, bool exclusive,
                                uint16_t rights, TTdbFlushMode flushMode) {
    if (!Connected())
        DatabaseError(kDisconnected);
    // Adds the connected check and turns a negative result into an error.
    const int16_t rltnHdl = OpenTableHandle(tableName, key, false, AccessMask(rights, exclusive, flushMode));
    if (rltnHdl < 1)
        RaiseTdbError(FSessionHdl, rltnHdl, FormatMessage(kOpeningTable, tableName));
    return rltnHdl;
}

void TTdbDatabase::OpenLinkedTables(int16_t rltnHdl, const std::u16string& tableName, const std::u16string& key,
                                    bool force, uint16_t accessMask) {
    // Link and relation columns name a table of the same directory, which opens with this one.
    const int16_t cursor = TdbTableCreate(rltnHdl, u"CheckRelationOpen_Temp");
    // If the temporary cursor cannot be made, no linked tables open and no error is raised.
    if (cursor < 1)
        return;
    std::vector<std::u16string> linked;
    const int16_t count = TdbTableGetNumFields(cursor);
    for (int16_t fieldNo = 1; fieldNo <= count; ++fieldNo) {
        TTdbFieldSpec spec{};
        // Columns of field type 10 or 12 contribute their SelectOrLink table name.
        if (TdbTableGetFieldSpec(cursor, fieldNo, spec) == 0 && (spec.FldType == 10 || spec.FldType == 12))
            linked.emplace_back(spec.SelectOrLink);
    }
    // The cursor is deleted before the recursive opens.
    TdbTableDelete(cursor);
    const size_t slash = tableName.find_last_of(u"/\\");
    // Keeps the separator: "data/orders" gives "data/", so a link to "customers" opens
    // "data/customers". A cycle ends because the table that started it is already open and gets
    // skipped.
    const std::u16string directory = slash == std::u16string::npos ? u"" : tableName.substr(0, slash + 1);
    for (const std::u16string& name : linked)
        if (TdbSessFindRltnHdl(FSessionHdl, (directory + name).c_str()) <= 0)
            OpenTableHandle(directory + name, key, force, accessMask);
}

// The registry.

TTdbDatabase* TTdbDatabase::FindDatabase(const std::u16string& name) {
    TdwCriticalSectionScope scope(Registry().Lock);
    // Every component is scanned, so a second case-insensitive match raises an error instead of
    // returning the first one.
    TTdbDatabase* found = nullptr;
    for (TTdbDatabase* database : Registry().Items) {
        if (!SameTextNoCase(database->FDatabaseName, name))
            continue;
        if (found)
            DatabaseErrorFmt(kNameNotUnique, name);
        found = database;
    }
    return found;
}

TTdbDatabase* TTdbDatabase::CreateAutomatic(const std::u16string& name) {
    // The constructor registers it, so FindDatabase finds it by the same name afterward.
    auto* database = new TTdbDatabase();
    database->FDatabaseName = name;
    database->FLocation = name;
    database->FAutomatic = true;
    return database;
}

void TTdbDatabase::ReleaseAutomatic(TTdbDatabase* database) {
    // Deletes only automatic components with no datasets left; null and manually made components
    // are left alone.
    if (database && database->FAutomatic && database->DataSets().empty())
        delete database;
}

void TTdbDatabase::ChangeCallback(int16_t sessHdl, int16_t tableHdl, int32_t deletedRecNo, int32_t movedRecNo) {
    // The engine reports a deleted record. Under the lock, the session handle selects the
    // component and the table handle selects the datasets that receive the deleted and moved
    // record numbers.
    TdwCriticalSectionScope scope(Registry().Lock);
    for (TTdbDatabase* database : Registry().Items) {
        if (database->FSessionHdl != sessHdl)
            continue;
        for (TDataSet* client : database->DataSets()) {
            auto* dataSet = dynamic_cast<TTdbDataSet*>(client);
            if (dataSet && dataSet->Handle() == tableHdl)
                dataSet->RecordDeleted(deletedRecNo, movedRecNo);
        }
    }
}
