// The local session: one client's connection to one database in this process.
// It owns its services (settings, last error, log) and its catalog. A
// directory database keeps its tables in one directory together with a
// control file named after the directory (".tdbd"); single-file databases
// (one container file) are not built and are refused.
//
// Contract
// - Driven by one thread at a time. The session is open exactly while its
//   services hold the data file system; the file systems come from the
//   process-wide page manager and go back to it when the database closes.
// - Operations return 0 or the negated engine error code after recording it
//   as the session's last error.
#pragma once

#include "engine/core/TdbCatalog.h"
#include "engine/core/TdbServices.h"
#include "engine/core/TdbSession.h"
#include "engine/storage/dwCrypt.h"

#include <memory>
#include <string>

class TTdbPageManager;
class TdwOSFileSystem;

// The API result of a session that cannot be made: a location naming a
// server, or every session slot taken.
constexpr int16_t kTdbApiCouldNotCreateSession = -53;
// The API result of a database that cannot be created.
constexpr int16_t kTdbApiCannotCreateDatabase = -54;

// The text a directory database's control file holds (58 ANSI characters, no line end).
constexpr std::string_view kTdbControlFileText = "ZererAZ database control file for directory-based database";

class TTdbLocalSession : public TTdbSession {
public:
    explicit TTdbLocalSession(TTdbPageManager& PageManager);
    ~TTdbLocalSession() override;

    int16_t Initialize(int16_t SessionHdl) override;
    // Closes the database and frees services and catalog.
    void Uninitialize() override;
    bool GetIsOpen() const override { return FServices && FServices->FDataFileSystem != nullptr; }

    // Opens the database at the catalog's location with its key and attributes.
    int16_t OpenDb();
    int16_t CloseDb();
    // Gives the file systems back.
    void CloseServices();
    // The session must not be open (raises Exception otherwise). A directory
    // database: the directory and its missing parents; -54 when they cannot
    // be made.
    int16_t CreateDatabase(TTdbDatabaseType DatabaseType, const std::u16string& DatabaseName,
                           TTdbManagementLevel ManagementLevel, TdwEncryptionMethod EncryptionMethod,
                           const std::u16string& Key);
    // Deletes every table of the database with all its files, the control file
    // and the directory; a table another program uses stops it with its error.
    int16_t DeleteDatabase(const std::u16string& DatabasePath, const std::u16string& Key);
    // The user asked long operations to stop (Ctrl+U).
    bool UserBreak() const { return CtrlU; }

    int16_t Handle() const { return FHandle; }
    TTdbServices* Services() const { return FServices.get(); }
    TTdbCatalog* Catalog() const { return FCatalog.get(); }
    // The control file of a directory database: "/x/dict" gives "/x/dict/dict.tdbd".
    static std::u16string ControlFileName(const std::u16string& Location);

    bool StopPrg = false;
    bool CtrlU = false;
    bool MustBreak = true;

private:
    // The process-wide file system of plain files based at Location (one more user).
    TdwFileSystem* AcquireFileSystem(const std::u16string& Location);
    void MakeControlFile(const std::u16string& Location);

    TTdbPageManager& FPageManager;
    int16_t FHandle = 0;
    std::unique_ptr<TTdbServices> FServices;
    std::unique_ptr<TTdbCatalog> FCatalog;
    std::unique_ptr<TdwOSFileSystem> FLockFileSystem;
};

// Makes a session for a location and initialises it: its handle, or -53 for a
// location naming a server (remote sessions are not built) or when all 100
// session slots are taken.
int16_t CreateSession(const std::u16string& Location);
// The local session of a handle, or null.
TTdbLocalSession* LocalSession(int16_t SessHdl);
