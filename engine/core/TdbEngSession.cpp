// The handle API: sessions, their databases, their tables and transactions.
#include "engine/core/TdbEng.h"
#include "engine/core/TdbEngHandles.h"

#include "engine/core/dwUtils.h"
#include "engine/storage/TdbDefinitions.h"
#include "engine/storage/dwFileSystem.h"
#include "platform/os/Random.h"

#include <algorithm>

namespace {

// Bits of OpenDb's Attributes, e.g. 5 means read-only with deep flush.
constexpr int32_t kOpenReadOnly = 1;
constexpr int32_t kOpenExclusive = 2;
constexpr int32_t kOpenDeepFlush = 4;
constexpr int32_t kOpenSharedReadOnly = 8;
// The bit in Rights that asks for exclusive access to a table.
constexpr uint16_t kRightExclusive = 0x100;

bool HasTableExtension(const std::u16string& Name) {
    // The extension starts at the last dot and is compared upper-cased: "a.b.rel" gives ".REL" and
    // counts, while "data" has none.
    const size_t dot = Name.find_last_of(u'.');
    if (dot == std::u16string::npos) return false;
    const std::u16string extension = UpperCaseName(Name.substr(dot));
    return extension == u".DAT" || extension == u".TDBT" || extension == u".REL";
}

// substr stops at the name's end, so names shorter than four characters never match.
bool IsSystemTableName(const std::u16string& Name) { return UpperCaseName(Name.substr(0, 4)) == u"SYS_"; }

// The tables of an unmanaged database: its table files, system tables left out.
std::vector<std::u16string> TableNamesOf(TdwFileSystem& FileSystem) {
    std::vector<std::u16string> names;
    TdwFindFileRec rec;
    // Each non-directory entry that has a table extension and is not a system table is listed
    // under its standard table name; the search is closed after the loop.
    for (bool found = FileSystem.FindFirstFile(u"*.*", kFileAttrAnyFile, rec); found;
         found = FileSystem.FindNextFile(rec))
        if ((rec.Attr & kFileAttrDirectory) == 0 && HasTableExtension(rec.Name) && !IsSystemTableName(rec.Name))
            names.push_back(TTdbRelation::CalcStdTableName(rec.Name));
    FileSystem.FindFileClose(rec);
    return names;
}

int16_t EndTransaction(int16_t SessHdl, bool Commit) {
    return WithSession(SessHdl, true, [&](TTdbLocalSession& session) -> int16_t {
        // Any negative result, or an engine error, gives -63.
        return session.Catalog()->EndTransaction(Commit) < 0 ? kTdbApiTransactionFailed : int16_t{0};
    }, kTdbApiTransactionFailed);
}

} // namespace

int16_t TdbSessGetLastError(int16_t SessHdl, int16_t& ErrCode, char16_t* ErrMsg, uint16_t MaxLen) {
    return WithSession(SessHdl, false, [&](TTdbLocalSession& session) -> int16_t {
        // The stored error code is negated for the caller; a closed session is accepted.
        ErrCode = static_cast<int16_t>(-session.Services()->LastErrorCode());
        CopyToBuffer(session.Services()->LastErrorMsg(), ErrMsg, MaxLen);
        return 0;
    });
}

int16_t TdbSessGetLastErrorPos(int16_t SessHdl, char16_t* ErrMsg, uint16_t MaxLen) {
    return WithSession(SessHdl, false, [&](TTdbLocalSession& session) -> int16_t {
        CopyToBuffer(session.Services()->LastErrorLine(), ErrMsg, MaxLen);
        // The error line is copied to ErrMsg and its position becomes the result.
        return static_cast<int16_t>(session.Services()->LastErrorPos());
    });
}

// ---- sessions -------------------------------------------------------------------------------------

int16_t TdbCreateSession(const char16_t* Location) {
    try {
        // Any exception gives the create failure code, since no session exists yet to record it
        // in.
        return CreateSession(FromBuffer(Location));
    } catch (...) {
        return kTdbApiCouldNotCreateSession;
    }
}

int16_t TdbSessDelete(int16_t SessHdl) {
    // Only an unknown session gives -105; the session's cursors are freed before it leaves the
    // list, and every later failure is swallowed, so the result is 0.
    if (!ApiSession(SessHdl)) return kTdbApiInvalidSession;
    try {
        DeleteSessionTableHandles(SessHdl);
        TSessionList::Instance().DeleteSession(SessHdl);
    } catch (...) {
        // the session is gone from the list; what failed while closing it has nobody left to tell
    }
    return 0;
}

int16_t TdbSessGetDefaultNetParams(int16_t SessHdl, TTdbNetParams& NetParams) {
    return WithSession(SessHdl, false, [&](TTdbLocalSession&) -> int16_t {
        // The struct is reset first, so fields not set here are zero; the station number comes
        // from platform::os::Random.
        NetParams = TTdbNetParams{};
        CopyToBuffer(u"AUTO", NetParams.NetDirs, 255);
        CopyToBuffer(u"Undefined", NetParams.StationName, 40);
        NetParams.StationNo = platform::os::Random(2147483647u);
        NetParams.ServerTimeout = 20000;
        return 0;
    });
}

int16_t TdbSessSetNetParams(int16_t SessHdl, const TTdbNetParams& NetParams) {
    return WithSession(SessHdl, false, [&](TTdbLocalSession& session) -> int16_t {
        TTdbServices& services = *session.Services();
        // A field without its terminator is taken up to its last character.
        const auto text = [](const char16_t* Field, size_t Size) {
            // The scan stops before the field's last element: a 41-element field with no zero in
            // its first 40 gives 40 characters.
            return std::u16string(Field, std::find(Field, Field + Size - 1, u'\0'));
        };
        services.FStation = NetParams.StationNo;
        // The station number also becomes the session's connection id.
        session.FConnectionId = static_cast<int32_t>(NetParams.StationNo);
        services.FIDName = text(NetParams.StationName, std::size(NetParams.StationName));
        services.FGetCD = text(NetParams.ReadOnlyDirs, std::size(NetParams.ReadOnlyDirs));
        services.FNetDrv = text(NetParams.NetDirs, std::size(NetParams.NetDirs));
        const std::u16string privateDir = text(NetParams.PrivateDir, std::size(NetParams.PrivateDir));
        services.SetPrivateDir(privateDir);
        if (!privateDir.empty()) {
            TdwOSFileSystem fs;
            fs.ForcePath(privateDir); // without it the system's temporary directory serves
        }
        return 0;
    });
}

int16_t TdbSessSetPasswordCallback(int16_t SessHdl, TTdbPasswordCallback Callback) {
    return WithSession(SessHdl, false, [&](TTdbLocalSession& session) -> int16_t {
        session.Services()->FPasswordCallback = std::move(Callback);
        return 0;
    });
}

int16_t TdbSessSetLogLevel(int16_t SessHdl, int16_t Level) {
    return WithSession(SessHdl, false, [&](TTdbLocalSession& session) -> int16_t {
        return session.Services()->SetLogLevel(Level) < 0 ? kTdbApiEngineError : int16_t{0};
    });
}

int16_t TdbSessSetSystemSettings(int16_t SessHdl, int32_t IndPageSize, int32_t BlobBlockSize) {
    return WithSession(SessHdl, true, [&](TTdbLocalSession& session) -> int16_t {
        // Needs an open session; both sizes are stored as given.
        session.Services()->DefIndPageSize = IndPageSize;
        session.Services()->DefBlobBlockSize = BlobBlockSize;
        return 0;
    });
}

// The second flag is ignored.
int16_t TdbSessSetSettings(int16_t SessHdl, bool CaseSensitive, bool, bool AutoCreateIndexes,
                           int32_t LockingTimeout) {
    return WithSession(SessHdl, false, [&](TTdbLocalSession& session) -> int16_t {
        session.Services()->FCaseSensitive = CaseSensitive;
        session.Services()->FAutoCreateIndexes = AutoCreateIndexes;
        session.Services()->FLockingTimeout = LockingTimeout;
        return 0;
    });
}

int16_t TdbSessOpenDb(int16_t SessHdl, const char16_t* Location, const char16_t*, const char16_t* Password,
                      int32_t CacheSize, int32_t Attributes) {
    return WithSession(SessHdl, false, [&](TTdbLocalSession& session) -> int16_t {
        TTdbCatalog& catalog = *session.Catalog();
        // No location: the one the session was made with.
        if (const std::u16string location = FromBuffer(Location); !location.empty()) catalog.FLocation = location;
        catalog.FKey = FromBuffer(Password);
        // Each flag comes from one bit, e.g. Attributes 3 sets read-only and exclusive.
        catalog.FReadOnly = (Attributes & kOpenReadOnly) != 0;
        catalog.FExclusive = (Attributes & kOpenExclusive) != 0;
        catalog.FDeepFlush = (Attributes & kOpenDeepFlush) != 0;
        catalog.FSharedReadOnly = (Attributes & kOpenSharedReadOnly) != 0;
        // A cache size of 0 or less keeps the current one.
        if (CacheSize > 0) catalog.FCacheSize = CacheSize;
        // The settings stay on the catalog even when opening fails.
        const int16_t result = session.OpenDb();
        if (result == 0) return 0;
        // A missing file and a wrong key both read as database not found; every other failure, and
        // any engine error, gives the create failure code.
        if (result == -kTdbErrFileNotFound || result == -kTdbErrWrongKey) return kTdbApiDatabaseNotFound;
        return kTdbApiCouldNotCreateSession;
    }, kTdbApiCouldNotCreateSession);
}

int16_t TdbSessCloseDb(int16_t SessHdl) {
    return WithSession(SessHdl, false, [&](TTdbLocalSession& session) -> int16_t {
        // Table handles are freed before the database closes, so no cursor outlives it; CloseDb's
        // result passes through, and a closed session is accepted.
        DeleteSessionTableHandles(SessHdl);
        return session.CloseDb();
    });
}

int16_t TdbSessIsSingleFile(int16_t SessHdl) {
    return WithSession(SessHdl, true, [&](TTdbLocalSession& session) -> int16_t {
        return session.Catalog()->GetIsSingleFile() ? 1 : 0;
    });
}

int16_t TdbSessGetDbInfo(int16_t SessHdl, TTdbDatabaseInfo& DbInfo) {
    return WithSession(SessHdl, true, [&](TTdbLocalSession& session) -> int16_t {
        DbInfo.ManagementLevel = static_cast<int16_t>(session.Catalog()->ManagementLevel());
        DbInfo.EncryptionMethod = 0; // directory databases keep their keys per table
        return 0;
    });
}

// ---- tables of a session --------------------------------------------------------------------------

int16_t TdbSessFindRltnHdl(int16_t SessHdl, const char16_t* Name) {
    return WithSession(SessHdl, true, [&](TTdbLocalSession& session) -> int16_t {
        const TTdbRltnIdx index = session.Catalog()->FindRltnIdx(FromBuffer(Name));
        // 0 when no relation has that name.
        return index > 0 ? session.Catalog()->CalcRltnHdl(index) : int16_t{0};
    });
}

int16_t TdbSessOpenTable(int16_t SessHdl, const char16_t* TableName, const char16_t* Key, uint16_t Rights,
                         bool, bool Force) {
    TTdbLocalSession* session = ApiOpenSession(SessHdl);
    if (!session) return kTdbApiInvalidSession;
    // With AllAs123, an engine error is stored as error 123 with its message, and every exception
    // gives -102.
    return ApiGuard(*session->Services(), kTdbApiEngineException, true, [&]() -> int16_t {
        TTdbCatalog& catalog = *session->Catalog();
        const std::u16string name = FromBuffer(TableName);
        // Exclusive rights need either a database opened exclusively or a file system with
        // exclusive files; otherwise a level-feature error is stored and -100 returned.
        if ((Rights & kRightExclusive) != 0 && !catalog.FExclusive &&
            !session->Services()->FDataFileSystem->SupportsExclusiveFiles()) {
            session->Services()->SetLastError(kTdbErrLevelFeature, TTdbMsgArgs{name, std::u16string(u"Exlusive")});
            return kTdbApiEngineError;
        }
        // Related tables are always opened.
        const TTdbRltnIdx index = catalog.AddTable(name, FromBuffer(Key), Rights, Force);
        if (index > 0) return catalog.CalcRltnHdl(index);
        // AddTable's negated errors map to API codes: too many tables gives -2, a wrong key gives
        // -12, and anything else gives -1.
        if (index == -kTdbErrTooManyTables) return kTdbApiNoFreeSlot;
        if (index == -kTdbErrWrongKey) return kTdbApiWrongPassword;
        return kTdbApiCannotOpenTable;
    });
}

int16_t TdbSessAddTable(int16_t SessHdl, const char16_t* TablePath) {
    return WithSession(SessHdl, true, [&](TTdbLocalSession& session) -> int16_t {
        const TTdbRltnIdx index = session.Catalog()->AddTable(FromBuffer(TablePath), {}, kTdbRightsAll, false);
        // Opens with all rights and no key; on failure AddTable's negative value is returned
        // without mapping.
        return index > 0 ? session.Catalog()->CalcRltnHdl(index) : index;
    });
}

int16_t TdbSessRemoveTable(int16_t SessHdl, const char16_t* TableName) {
    return WithSession(SessHdl, true, [&](TTdbLocalSession& session) -> int16_t {
        return session.Catalog()->RemoveTable(FromBuffer(TableName)) < 0 ? kTdbApiEngineError : int16_t{0};
    });
}

int16_t TdbSessCloseUnneededTables(int16_t SessHdl) {
    return WithSession(SessHdl, true, [&](TTdbLocalSession& session) -> int16_t {
        // Always 0 for an open session.
        session.Catalog()->CloseUnneededTables(false, false);
        return 0;
    });
}

int32_t TdbSessGetTableNames(int16_t SessHdl, char16_t* TableNames, int32_t MaxLen) {
    return WithSession(SessHdl, true, [&](TTdbLocalSession& session) -> int32_t {
        std::u16string list;
        for (const std::u16string& name : TableNamesOf(*session.Services()->FDataFileSystem))
            list += (list.empty() ? u"" : u";") + name;
        if (MaxLen > 0) CopyToBuffer(list, TableNames, MaxLen);
        // The full length is returned even when the copy was cut, so a result above MaxLen shows
        // truncation; with MaxLen 0 only the length is reported.
        return static_cast<int32_t>(list.size());
    });
}

int16_t TdbSessRegisterModifications(int16_t SessHdl) {
    return WithSession(SessHdl, true, [&](TTdbLocalSession& session) -> int16_t {
        int16_t changed = 0;
        // Every active base table is checked, without stopping at the first change; the result is
        // 1 when any of them reports one.
        for (TTdbRltnIdx i = 1; i <= kTdbMaxRltnIdx; ++i)
            if (TTdbBaseTable* table = session.Catalog()->GetBaseTable(i); table && table->Active())
                if (table->CheckUpdate() > 0) changed = 1;
        return changed;
    });
}

// ---- transactions ---------------------------------------------------------------------------------

int16_t TdbSessBeginTransaction(int16_t SessHdl) {
    return WithSession(SessHdl, true, [&](TTdbLocalSession& session) -> int16_t {
        // A failing begin or an engine error gives -63.
        return session.Catalog()->BeginTransaction() < 0 ? kTdbApiTransactionFailed : int16_t{0};
    }, kTdbApiTransactionFailed);
}

int16_t TdbSessEndTransaction(int16_t SessHdl) { return EndTransaction(SessHdl, true); }

int16_t TdbSessCancelTransaction(int16_t SessHdl) { return EndTransaction(SessHdl, false); }

int16_t TdbSessGetIsolationLevel(int16_t SessHdl) {
    return WithSession(SessHdl, false, [&](TTdbLocalSession& session) -> int16_t {
        // The isolation level is returned as its number; the session need not be open.
        return static_cast<int16_t>(session.Services()->FIsolationLevel);
    });
}
