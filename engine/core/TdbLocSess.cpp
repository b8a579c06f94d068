/*
 * Runs one local session: creating it, opening and closing its directory database, and creating
 * and deleting databases. Initialize builds the services, using a random nonzero station number,
 * and the catalog, and it must come before the other calls. OpenDb resolves the catalog's location
 * to a directory and borrows two file-system references from the shared page manager. It also owns
 * a private lock file system, writes the control file and opens the catalog. CloseDb closes the
 * catalog and CloseServices returns the borrowed file systems. DeleteDatabase reuses OpenDb
 * exclusively to drop each table file before removing the control file and the directory.
 */
#include "engine/core/TdbLocSess.h"

#include "engine/core/dwUtils.h"
#include "engine/storage/TdbFileNames.h"
#include "engine/storage/TdbPageMan.h"
#include "engine/storage/dwFileSystem.h"
#include "platform/os/Directories.h"
#include "platform/os/Random.h"

namespace {

constexpr int16_t kTdbErrMessage = 135; // "%s"

std::u16string WithoutTrailingDelimiter(std::u16string Path) {
    while (Path.size() > 1 && Path.back() == u'/') Path.pop_back();
    return Path;
}

std::u16string ExtensionOf(const std::u16string& Name) {
    const size_t dot = Name.find_last_of(u'.');
    const size_t slash = Name.find_last_of(u'/');
    // The extension includes its dot. A dot before the last slash belongs to a directory, so
    // "/a.b/c" has no extension and "dict.tdbd" gives ".tdbd".
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return {};
    return Name.substr(dot);
}

bool IsTableFile(const std::u16string& Name) {
    const std::u16string extension = UpperCaseName(ExtensionOf(Name));
    return extension == u".TDBT" || extension == u".DAT";
}

bool ReadFileStart(TdwFileSystem& Fs, const std::u16string& Name, std::string& Bytes) {
    const int32_t handle = Fs.OpenFile(Name, 0);
    if (!TdwFileSystem::IsValidHandle(handle)) return false;
    // One byte more than the control text is read, so a file that merely starts with the text but
    // is longer does not compare equal after the resize.
    Bytes.assign(kTdbControlFileText.size() + 1, '\0');
    const int32_t count = Fs.FileRead(handle, 0, Bytes.data(), static_cast<int32_t>(Bytes.size()));
    Fs.CloseFile(handle);
    // A failed read (negative count) leaves the bytes empty.
    Bytes.resize(static_cast<size_t>(std::max(count, 0)));
    return true;
}

// A ".tdbd" file that is not a directory database's control file.
bool IsContainerFile(const std::u16string& Path) {
    if (UpperCaseName(ExtensionOf(Path)) != u".TDBD") return false;
    TdwOSFileSystem fs;
    std::string bytes;
    // A ".tdbd" file that cannot be opened also counts as a container, as does one whose text
    // differs.
    return !ReadFileStart(fs, Path, bytes) || bytes != kTdbControlFileText;
}

} // namespace

TTdbLocalSession::TTdbLocalSession(TTdbPageManager& PageManager) : FPageManager(PageManager) {}

TTdbLocalSession::~TTdbLocalSession() { Uninitialize(); }

int16_t TTdbLocalSession::Initialize(int16_t SessionHdl) {
    FConnectionId = -1;
    FHandle = SessionHdl;
    FServices = std::make_unique<TTdbServices>(SessionHdl);
    uint32_t station = 0;
    while (station == 0) station = platform::os::Random(0x7FFFFFFE);
    FServices->FStation = station;
    FServices->FIDName = Utf8ToUtf16(std::to_string(station));
    FConnectionId = static_cast<int32_t>(station);
    FServices->SetLogLevel(0);
    FCatalog = std::make_unique<TTdbCatalog>(FServices.get(), FPageManager);
    return 0;
}

void TTdbLocalSession::Uninitialize() {
    // Returns at once once services are gone, so the destructor after an explicit Uninitialize
    // does nothing more.
    if (!FServices) return;
    CloseDb();
    FCatalog.reset();
    FServices.reset();
}

std::u16string TTdbLocalSession::ControlFileName(const std::u16string& Location) {
    const std::u16string directory = WithoutTrailingDelimiter(Location);
    // With no slash, find_last_of gives npos and npos + 1 is 0, so the whole text is the name. For
    // example, "/x/dict.db" gives the name "dict", and the result is "/x/dict.db/dict.tdbd".
    std::u16string name = directory.substr(directory.find_last_of(u'/') + 1);
    const std::u16string extension = ExtensionOf(name);
    name = name.substr(0, name.size() - extension.size());
    return directory + u"/" + name + u".tdbd";
}

TdwFileSystem* TTdbLocalSession::AcquireFileSystem(const std::u16string& Location) {
    if (TdwFileSystem* fs = FPageManager.GetFileSystem(Location)) return fs;
    // Another session may register it at the same moment: then its one is taken.
    FPageManager.AddFileSystem(Location, std::make_unique<TdwOSFileSystem>(Location));
    return FPageManager.GetFileSystem(Location);
}

void TTdbLocalSession::MakeControlFile(const std::u16string& Location) {
    TdwFileSystem& fs = *FServices->FOSFileSystem;
    const std::u16string name = ControlFileName(Location);
    // An existing file is kept as it is, whatever it holds.
    if (fs.FileExists(name)) return;
    const int32_t handle = fs.CreateFile(name);
    if (!TdwFileSystem::IsValidHandle(handle)) return; // a database on a read-only medium has none
    fs.FileWrite(handle, 0, kTdbControlFileText.data(), static_cast<int32_t>(kTdbControlFileText.size()));
    fs.CloseFile(handle);
}

int16_t TTdbLocalSession::OpenDb() {
    // An open session returns 0 without looking at a changed location.
    if (GetIsOpen()) return 0;
    std::u16string location = FCatalog->FLocation;
    if (location.empty()) location = Utf8ToUtf16(platform::os::GetCurrentDirectory());
    location = WithoutTrailingDelimiter(location);
    platform::os::DirectoryEntry entry;
    const bool exists = platform::os::GetEntryInfo(Utf16ToUtf8(location), entry);
    bool singleFile = false;
    // An existing plain file is either a container or a file inside a database, and in the second
    // case the database is the directory TableDirectory gives for it.
    if (exists && (entry.Attributes & platform::os::kAttributeDirectory) == 0) {
        if (IsContainerFile(location)) singleFile = true;
        else location = WithoutTrailingDelimiter(TableDirectory(location));
    } else if (!exists) {
        // A missing path with an extension is an error; one without it is taken as a container.
        // For example, a missing "/x/db" becomes "/x/db.tdbd", which is then reported as not
        // found.
        if (!ExtensionOf(location).empty()) return FServices->SetLastError(kTdbErrFileNotFound, {location});
        location += u".tdbd";
        singleFile = true;
    }
    if (singleFile) {
        // The container file system is not built: a missing container fails
        // as it would fail to open, an existing one is refused.
        if (!platform::os::GetEntryInfo(Utf16ToUtf8(location), entry))
            return FServices->SetLastError(kTdbErrFileNotFound, {location});
        return FServices->SetLastError(kTdbErrNotSupported, {u"single-file database \"" + location + u"\""});
    }
    // Each acquire adds one user at the page manager even for the same location, and CloseServices
    // releases the two separately.
    FServices->FOSFileSystem = AcquireFileSystem(location);
    FServices->FDataFileSystem = AcquireFileSystem(location);
    FLockFileSystem = std::make_unique<TdwOSFileSystem>(location);
    FServices->FLockFileSystem = FLockFileSystem.get();
    FServices->FDataBaseType = TTdbDatabaseType::dbtDbDirectory;
    // Written before the catalog opens; a failure to create it is not an error.
    MakeControlFile(location);
    FCatalog->FLocation = location;
    int16_t result = 0;
    try {
        result = FCatalog->Open();
    } catch (const ETdbEngine& error) {
        // Engine exceptions from the catalog become the session's last error and a negative
        // result.
        result = FServices->SetLastError(error);
    }
    // A failed open gives the file systems back, so GetIsOpen stays false.
    if (result < 0) CloseServices();
    return result;
}

int16_t TTdbLocalSession::CloseDb() {
    // The catalog closes first, while its file systems are still held.
    if (FCatalog) FCatalog->Close();
    CloseServices();
    return 0;
}

void TTdbLocalSession::CloseServices() {
    if (!FServices) return;
    // Pointers to the fields are iterated so each can be set to null after release, and that also
    // makes GetIsOpen false.
    for (TdwFileSystem** fs : {&FServices->FDataFileSystem, &FServices->FOSFileSystem}) {
        if (!*fs) continue;
        try {
            FPageManager.ReleaseFileSystem(*fs);
        } catch (const Exception&) {
            // still used by a storage of another session: the last user frees it
        }
        *fs = nullptr;
    }
    // The services' pointer is cleared before the owned lock file system is freed, so no dangling
    // pointer stays behind.
    FServices->FLockFileSystem = nullptr;
    FLockFileSystem.reset();
}

int16_t TTdbLocalSession::CreateDatabase(TTdbDatabaseType DatabaseType, const std::u16string& DatabaseName,
                                         TTdbManagementLevel ManagementLevel, TdwEncryptionMethod,
                                         const std::u16string&) {
    if (GetIsOpen()) throw Exception(u"Session must not be open to create a new database.");
    if (DatabaseType == TTdbDatabaseType::dbtSingleFile)
        return FServices->SetLastError(kTdbErrNotSupported, {u"single-file database \"" + DatabaseName + u"\""});
    // The system tables of a managed database are not built.
    if (ManagementLevel == TTdbManagementLevel::tmlManaged)
        return FServices->SetLastError(kTdbErrNotSupported, {std::u16string(u"managed database")});
    TdwOSFileSystem fs;
    // ForcePath also makes missing parents. The directory is checked again afterwards because
    // ForcePath's success alone is not trusted as proof.
    if (!fs.ForcePath(DatabaseName) || !fs.DirectoryExists(DatabaseName)) {
        FServices->SetLastError(kTdbErrMessage, {u"Cannot create the directory \"" + DatabaseName + u"\""});
        // The message is recorded under code 135, but the caller gets -54 rather than the negated
        // code.
        return kTdbApiCannotCreateDatabase;
    }
    return 0;
}

int16_t TTdbLocalSession::DeleteDatabase(const std::u16string& DatabasePath, const std::u16string& Key) {
    CloseDb();
    TTdbCatalog& catalog = *FCatalog;
    // The catalog's open flags are saved and then forced to exclusive, writable and without deep
    // flush for deleting. They are restored below whether or not the delete succeeded, while the
    // location and key stay changed.
    const bool exclusive = catalog.FExclusive, readOnly = catalog.FReadOnly, deepFlush = catalog.FDeepFlush,
               sharedReadOnly = catalog.FSharedReadOnly;
    catalog.FLocation = DatabasePath;
    catalog.FKey = Key;
    catalog.FExclusive = true;
    catalog.FReadOnly = catalog.FDeepFlush = catalog.FSharedReadOnly = false;
    int16_t result = OpenDb();
    // OpenDb may have rewritten the location, for example trimmed or replaced by a table file's
    // directory, so the rewritten value is used from here on.
    const std::u16string location = catalog.FLocation;
    if (result == 0) {
        std::vector<platform::os::DirectoryEntry> entries;
        platform::os::ListDirectory(Utf16ToUtf8(location), entries);
        for (const auto& file : entries) {
            const std::u16string name = Utf8ToUtf16(file.Name);
            if ((file.Attributes & platform::os::kAttributeDirectory) != 0 || !IsTableFile(name)) continue;
            const TTdbRltnIdx index = catalog.OpenTable(name, Key, kTdbRightsAll, false, false, false);
            // The first table that fails to open or delete stops the loop, leaving the remaining
            // tables and the directory in place.
            result = index < 0 ? index : catalog.DeleteTable(index);
            if (result < 0) break;
        }
        CloseDb();
    }
    catalog.FExclusive = exclusive;
    catalog.FReadOnly = readOnly;
    catalog.FDeepFlush = deepFlush;
    catalog.FSharedReadOnly = sharedReadOnly;
    if (result < 0) return result;
    TdwOSFileSystem fs;
    // The control file's own delete result is ignored, and only RemoveDir decides success.
    fs.DeleteFile(ControlFileName(location));
    if (!fs.RemoveDir(location))
        return FServices->SetLastError(kTdbErrMessage, {u"Cannot delete the directory \"" + location + u"\""});
    return 0;
}

int16_t CreateSession(const std::u16string& Location) {
    // A location containing '@' names a server, and such sessions are not built here.
    if (Location.find(u'@') != std::u16string::npos) return kTdbApiCouldNotCreateSession;
    auto owned = std::make_unique<TTdbLocalSession>(TTdbPageManager::Instance());
    TTdbLocalSession* session = owned.get();
    // The session list takes ownership, and the raw pointer stays valid while the session is
    // listed.
    const int16_t handle = TSessionList::Instance().AddSession(std::move(owned));
    if (handle < 0) return kTdbApiCouldNotCreateSession;
    if (const int16_t result = session->Initialize(handle); result < 0) {
        // A session that fails to initialise is removed again, so no half-made handle remains.
        TSessionList::Instance().DeleteSession(handle);
        return result;
    }
    // Set after Initialize, because the catalog exists only from then on.
    session->Catalog()->FLocation = Location;
    return handle;
}

TTdbLocalSession* LocalSession(int16_t SessHdl) {
    // Null when the handle's session is not a local session.
    return dynamic_cast<TTdbLocalSession*>(TSessionList::Instance().GetSession(SessHdl));
}
