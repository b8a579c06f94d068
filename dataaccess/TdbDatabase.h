// TTdbDatabase: the connection component. It holds one database's settings,
// creates an engine session and opens the database in it when connected, and
// offers the database-level operations (transactions, table lists, opening
// tables for datasets). It reaches the engine only through the handle API and
// keeps the session handle that API gave it (FSessionHdl > 0 exactly while
// connected).
//
// Every live component stands in one process-wide registry, guarded by one
// critical section; datasets find their database there by name, and the
// engine's callbacks find the component of a session there. A component is
// used by one thread at a time; the registry may be walked from any thread.
#pragma once

#include "platform/dataset/CustomConnection.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TTdbDataSet;
class TTdbTable;

// The data-access layer's own settings types (the engine has types of the
// same names; these are the components' view of them).
namespace TdbDataSet {
enum TTdbDatabaseType { dbtDirectory, dbtSingleFile };
enum TTdbFlushMode { tfmDefault, tfmSecure, tfmFast };
enum TTdbManagementLevel { tmlUnmanaged, tmlManaged };
enum TTdbEncryptionMethod { temDefault, temNone, temProtection, temClassic, temFastEncrypt, temBlowfish, temRijndael };
enum TTdbTransIsolation { ttiDirtyRead, ttiReadCommitted, ttiRepeatableRead };
}  // namespace TdbDataSet

class TTdbDatabase : public TCustomConnection {
public:
    // Asked for the key of a table that needs one: set Retry to try Key.
    using TTdbPasswordEvent =
        std::function<void(TTdbDatabase* sender, const std::u16string& tableName, std::u16string& key, bool& retry)>;

    TTdbDatabase();
    ~TTdbDatabase() override;

    std::u16string Name;  // the component's own name

    // Settings.
    const std::u16string& DatabaseName() const { return FDatabaseName; }
    void SetDatabaseName(const std::u16string& value);
    const std::u16string& Location() const { return FLocation; }
    void SetLocation(const std::u16string& value);
    const std::u16string& PrivateDir() const { return FPrivateDir; }
    void SetPrivateDir(const std::u16string& value);
    TdbDataSet::TTdbDatabaseType DatabaseType() const { return FDatabaseType; }
    void SetDatabaseType(TdbDataSet::TTdbDatabaseType value);
    bool Exclusive() const { return FExclusive; }
    void SetExclusive(bool value);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value);
    bool SharedReadOnly() const { return FSharedReadOnly; }
    void SetSharedReadOnly(bool value);
    TdbDataSet::TTdbFlushMode FlushMode() const { return FFlushMode; }
    void SetFlushMode(TdbDataSet::TTdbFlushMode value) { FFlushMode = value; }
    int32_t IndexPageSize() const { return FIndexPageSize; }
    void SetIndexPageSize(int32_t value);
    int32_t BlobBlockSize() const { return FBlobBlockSize; }
    void SetBlobBlockSize(int32_t value);
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool value);
    bool CaretSwitch() const { return FCaretSwitch; }
    void SetCaretSwitch(bool value);
    bool AutoCreateIndexes() const { return FAutoCreateIndexes; }
    void SetAutoCreateIndexes(bool value);
    int32_t LogLevel() const { return FLogLevel; }
    void SetLogLevel(int32_t value);
    bool Automatic() const { return FAutomatic; }

    std::u16string ConnectionName;
    std::u16string UserName;
    std::u16string Password;
    int32_t CacheSizeKB = 40960;
    int32_t LockingTimeout = 20000;
    int32_t ServerTimeout = 0;
    TdbDataSet::TTdbTransIsolation TransIsolation = TdbDataSet::ttiDirtyRead;
    TTdbPasswordEvent OnPassword;

    // What the engine reports after connect.
    int16_t Handle() const { return FSessionHdl; }
    uint32_t ConnectionId() const { return FConnectionId; }
    TdbDataSet::TTdbManagementLevel ManagementLevel() const { return FManagementLevel; }
    TdbDataSet::TTdbEncryptionMethod EncryptionMethod() const { return FEncryptionMethod; }

    // Database-level operations.
    void StartTransaction();
    void Commit();
    void Rollback();
    bool InTransaction();
    int16_t AddTable(const std::u16string& tableName);
    void RemoveTable(const std::u16string& tableName);
    void CloseCachedTables();
    void CloseDataSets();
    // Takes in what other programs changed and re-reads the datasets that show it.
    void RefreshDataSets();
    // The database's table names (connects for the while when needed).
    std::vector<std::u16string> GetTableNames(bool systemTables = false);
    void Compress();
    void Backup(const std::u16string& targetLocation, TdbDataSet::TTdbDatabaseType databaseType);
    // Make and remove the database at Location; the component must be disconnected.
    void CreateDatabase();
    void DeleteDatabase();
    // Checks the table (every open table for an empty name) and opens result
    // on the table of findings the engine made.
    void Check(const std::u16string& tableName, TTdbTable& result);

    // Tables opened into the session at connect, with or without edit locks.
    struct TTdbBaseTableDef {
        std::u16string Name;
        bool UseEditLocks = false;
    };
    std::vector<TTdbBaseTableDef> TableDefs;

    // The table-open routine the datasets use: shares a table already open in
    // the session, retries once after closing unneeded tables when the session
    // is full, asks for a key when one is needed, and opens the tables its
    // link columns name. Returns the relation handle or the API's negative code.
    int16_t OpenTableHandle(const std::u16string& tableName, std::u16string key, bool force, uint16_t accessMask);
    // The same for a caller: fails with "Opening table \"%s\"" on a negative result.
    int16_t OpenTable(const std::u16string& tableName, const std::u16string& key, bool exclusive, uint16_t rights,
                      TdbDataSet::TTdbFlushMode flushMode);
    // The 16-bit access mask for the requested rights (bits 0-3), exclusivity and flush mode.
    uint16_t AccessMask(uint16_t rights, bool exclusive, TdbDataSet::TTdbFlushMode flushMode) const;

    // The dataset found under the name (case-insensitive), nullptr when none;
    // more than one fails with "Database name \"%s\" is not unique".
    static TTdbDatabase* FindDatabase(const std::u16string& name);
    // A component that a dataset makes for a name no component has: its name
    // and location are both that name; it frees itself with its last client.
    static TTdbDatabase* CreateAutomatic(const std::u16string& name);
    // Called by a dataset when it closes: an automatic component without
    // clients goes away.
    static void ReleaseAutomatic(TTdbDatabase* database);

protected:
    void DoConnect() override;
    void DoDisconnect() override;
    bool GetConnected() const override { return FSessionHdl > 0; }

private:
    void CheckConnected() const;
    // Runs action on a session of its own on Location, deleted afterwards.
    void WithTemporarySession(const std::function<void(int16_t sessHdl)>& action);
    void OpenTableDefs();
    void Disconnect();
    void PassSettings();
    // Asks the component's (or the process's) password handler; true when it
    // wants another try with key.
    bool AskPassword(const std::u16string& tableName, std::u16string& key);
    void OpenLinkedTables(int16_t rltnHdl, const std::u16string& tableName, const std::u16string& key,
                          bool force, uint16_t accessMask);
    static void ChangeCallback(int16_t sessHdl, int16_t tableHdl, int32_t deletedRecNo, int32_t movedRecNo);

    int16_t FSessionHdl = 0;
    bool FAutomatic = false;
    uint32_t FConnectionId = 0;
    std::u16string FPrivateDir;
    std::u16string FDatabaseName;
    std::u16string FLocation;
    bool FExclusive = false;
    bool FReadOnly = false;
    bool FCaseSensitive = false;
    bool FCaretSwitch = false;
    bool FAutoCreateIndexes = true;
    TdbDataSet::TTdbFlushMode FFlushMode = TdbDataSet::tfmDefault;
    bool FSharedReadOnly = false;
    TdbDataSet::TTdbDatabaseType FDatabaseType = TdbDataSet::dbtDirectory;
    TdbDataSet::TTdbManagementLevel FManagementLevel = TdbDataSet::tmlUnmanaged;
    TdbDataSet::TTdbEncryptionMethod FEncryptionMethod = TdbDataSet::temDefault;
    int32_t FBlobBlockSize = 512;
    int32_t FIndexPageSize = 4096;
    int32_t FLogLevel = 0;

    friend class TTdbDataSet;
};

// The process-wide password handler a program may install; empty by default.
extern TTdbDatabase::TTdbPasswordEvent TdbGlobalPasswordHandler;

namespace tdb_messages {
inline constexpr char16_t kLocationWhileOpen[] = u"Cannot change location while database is open";
inline constexpr char16_t kPrivateDirWhileOpen[] = u"Cannot change private directory while database is open";
inline constexpr char16_t kNameWhileConnected[] = u"Cannot change the database name when connected";
inline constexpr char16_t kDisconnected[] = u"Cannot perform this action on a disconnected database";
inline constexpr char16_t kDuplicateName[] = u"Duplicate database name: \"%s\"";
inline constexpr char16_t kNameNotUnique[] = u"Database name \"%s\" is not unique";
inline constexpr char16_t kConnecting[] = u"Connecting to database \"%s\"";
inline constexpr char16_t kOpeningDatabase[] = u"Opening database \"%s\"";
inline constexpr char16_t kOpeningTable[] = u"Opening table \"%s\"";
}  // namespace tdb_messages
