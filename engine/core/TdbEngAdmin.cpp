// The handle API: databases, table files and indexes.
#include "engine/core/TdbEng.h"
#include "engine/core/TdbEngHandles.h"

#include "engine/storage/TdbFileNames.h"
#include "engine/expr/TdbTypeCodes.h"
#include "engine/storage/TdbPageMan.h"

#include <algorithm>

namespace {

// Local API failure codes; the engine's own error stays recorded in the session's services for the
// client to read.
constexpr int16_t kTdbApiCannotCreateTable = -14;
constexpr int16_t kTdbApiRestructureFailed = -21;
constexpr int16_t kTdbApiCannotDeleteIndex = -48;

// Records a not-supported error naming Feature as the session's last error, then hands back the
// caller's own Failure code, so each unsupported call keeps its own API code.
int16_t NotSupported(TTdbServices& Services, const char16_t* Feature, int16_t Failure) {
    Services.SetLastError(kTdbErrNotSupported, TTdbMsgArgs{std::u16string(Feature)});
    return Failure;
}

// The open table of that name, else the table opened for administration
// (Opened tells; a table with a key asks the session's password callback);
// the negated error when it cannot be opened.
TTdbRltnIdx OpenForAdministration(TTdbCatalog& Catalog, const std::u16string& Name, bool& Opened) {
    // Cleared first so that a table found already open, or a failed open, never leads the caller
    // to close a table it did not open.
    Opened = false;
    // A positive index from the catalog means the table is already open; it is reused and stays
    // open after the call.
    if (const TTdbRltnIdx index = Catalog.FindRltnIdx(Name); index > 0) return index;
    // Otherwise the table is opened with all rights. A negative index is returned unchanged, and
    // Opened is set only for a positive one.
    const TTdbRltnIdx index = Catalog.TryOpenTable(Name, {}, kTdbRightsAll, false, true);
    Opened = index > 0;
    return index;
}

std::u16string ColumnSpecOf(const TTdbFieldSpec& Field) {
    // The field's select-or-link text is the column spec. For an enum field every comma becomes a
    // line break, so "red,green" becomes "red\ngreen".
    std::u16string spec(Field.SelectOrLink);
    if (Field.FldType == kTypeEnum) std::replace(spec.begin(), spec.end(), u',', u'\n');
    return spec;
}

} // namespace

int16_t TdbSessCreateDatabase(int16_t SessHdl, int16_t DatabaseType, const char16_t* Location,
                              int16_t ManagementLevel, int16_t EncryptionMethod, const char16_t* Password) {
    // Any negative result from the session is folded into one API code. The same code is also
    // handed to WithSession as its failure value.
    return WithSession(SessHdl, false, [&](TTdbLocalSession& session) -> int16_t {
        const int16_t result = session.CreateDatabase(
            static_cast<TTdbDatabaseType>(DatabaseType), FromBuffer(Location),
            static_cast<TTdbManagementLevel>(ManagementLevel), static_cast<TdwEncryptionMethod>(EncryptionMethod),
            FromBuffer(Password));
        return result < 0 ? kTdbApiCannotCreateDatabase : int16_t{0};
    }, kTdbApiCannotCreateDatabase);
}

int16_t TdbSessDeleteDatabase(int16_t SessHdl, const char16_t* Location, const char16_t* Password) {
    return WithSession(SessHdl, false, [&](TTdbLocalSession& session) -> int16_t {
        // The session's table handles are dropped before the database is deleted, whether or not
        // the deletion then succeeds.
        DeleteSessionTableHandles(SessHdl);
        return session.DeleteDatabase(FromBuffer(Location), FromBuffer(Password)) < 0 ? kTdbApiEngineError
                                                                                      : int16_t{0};
    });
}

// The progress callback is ignored; the call only records a not-supported error.
int16_t TdbSessCompressDatabase(int16_t SessHdl, TTdbProgressCallback) {
    return WithSession(SessHdl, true, [&](TTdbLocalSession& session) {
        return NotSupported(*session.Services(), u"database compression", kTdbApiEngineError);
    });
}

// All arguments but the session handle are ignored; the call only records a not-supported error.
int16_t TdbSessBackupDatabase(int16_t SessHdl, const char16_t*, int16_t, TTdbProgressCallback) {
    return WithSession(SessHdl, true, [&](TTdbLocalSession& session) {
        return NotSupported(*session.Services(), u"database backup", kTdbApiEngineError);
    });
}

int16_t TdbSessCheckTable(int16_t SessHdl, const char16_t* TableName, char16_t* ResultTable, int16_t MaxLen,
                          TTdbProgressCallback ProgressFunc) {
    return WithSession(SessHdl, true, [&](TTdbLocalSession& session) -> int16_t {
        TTdbCatalog& catalog = *session.Catalog();
        const std::u16string name = FromBuffer(TableName);
        bool opened = false;
        TTdbRltnIdx index = 0;
        // An empty name leaves index 0, which is passed to CheckTable as it is.
        if (!name.empty()) {
            index = OpenForAdministration(catalog, name, opened);
            if (index < 0) return kTdbApiCannotOpenTable;
        }
        TTdbProgressFunc progress;
        // The engine's progress function answers false when the client's callback returns 1 and
        // true for any other answer. With no callback, progress stays empty.
        if (ProgressFunc) progress = [&](int32_t Done, int32_t ToDo) { return ProgressFunc(Done, ToDo) != 1; };
        const TTdbRltnIdx results = catalog.CheckTable(index, progress);
        if (opened) {
            // The table is closed again; the check's result stands either way.
            const int16_t code = session.Services()->LastErrorCode();
            const std::u16string message = session.Services()->LastErrorMsg();
            catalog.TryCloseRelation(index, true, true);
            if (results < 0) session.Services()->SetLastError(ETdbEngine::CreateMsg(code, message));
        }
        if (results < 0) return kTdbApiEngineError;
        // The result relation's full name goes into the caller's buffer, bounded by MaxLen, and
        // the result relation's handle is returned.
        CopyToBuffer(catalog.GetRelation(results)->FullName(), ResultTable, MaxLen);
        return catalog.CalcRltnHdl(results);
    });
}

int16_t TdbSessExistsTable(int16_t SessHdl, const char16_t* TableName) {
    return WithSession(SessHdl, true, [&](TTdbLocalSession& session) -> int16_t {
        const std::u16string name = FromBuffer(TableName);
        if (name.empty()) return 0;
        // A table open in the catalog counts as existing without looking at the file system.
        if (session.Catalog()->FindRltnIdx(name) > 0) return 1;
        TdwFileSystem& fs = *session.Services()->FDataFileSystem;
        // Otherwise only table files of level 6 and then level 3 are looked for on the data file
        // system; no other level counts.
        for (const int16_t level : {int16_t{6}, int16_t{3}})
            if (fs.FileExists(TableFileName(name, level))) return 1;
        return 0;
    });
}

int16_t TdbSessRenameTable(int16_t SessHdl, const char16_t* TableName, const char16_t* NewName) {
    return WithSession(SessHdl, true, [&](TTdbLocalSession& session) -> int16_t {
        TTdbCatalog& catalog = *session.Catalog();
        bool opened = false;
        const TTdbRltnIdx index = OpenForAdministration(catalog, FromBuffer(TableName), opened);
        if (index < 0) return kTdbApiEngineError;
        // A relation still in use is refused with a still-accessed error naming it, and the value
        // SetLastError gives back becomes the result. Otherwise the base table renames itself.
        int16_t result = catalog.RelationInUse(index);
        if (result < 0) result = session.Services()->SetLastError(kTdbErrStillAccessed,
                                                                  TTdbMsgArgs{catalog.GetRelation(index)->StdName()});
        else result = catalog.GetBaseTable(index)->Rename(FromBuffer(NewName));
        // The table is closed when this call opened it, keeping the rename's error across the
        // close.
        if (opened) {
            const int16_t code = session.Services()->LastErrorCode();
            const std::u16string message = session.Services()->LastErrorMsg();
            catalog.TryCloseRelation(index, true, true);
            if (result < 0) session.Services()->SetLastError(ETdbEngine::CreateMsg(code, message));
        }
        return result < 0 ? kTdbApiEngineError : int16_t{0};
    });
}

int16_t TdbSessDeleteTable(int16_t SessHdl, const char16_t* TableName) {
    return WithSession(SessHdl, true, [&](TTdbLocalSession& session) -> int16_t {
        TTdbCatalog& catalog = *session.Catalog();
        bool opened = false;
        const TTdbRltnIdx index = OpenForAdministration(catalog, FromBuffer(TableName), opened);
        if (index < 0) return kTdbApiCannotDeleteTable;
        const int16_t result = catalog.DeleteTable(index);
        // The table is closed here only when the delete failed and this call opened it. The
        // delete's error is restored after the close.
        if (result < 0 && opened) {
            const int16_t code = session.Services()->LastErrorCode();
            const std::u16string message = session.Services()->LastErrorMsg();
            catalog.TryCloseRelation(index, true, true);
            session.Services()->SetLastError(ETdbEngine::CreateMsg(code, message));
        }
        return result < 0 ? kTdbApiCannotDeleteTable : int16_t{0};
    }, kTdbApiCannotDeleteTable);
}

int16_t TdbSessCreateTable(int16_t SessHdl, const char16_t* TableName, int16_t Level, int16_t EncryptionMethod,
                           const char16_t* Key, const TTdbFieldSpec* Fields, int16_t FieldCount) {
    return WithSession(SessHdl, true, [&](TTdbLocalSession& session) -> int16_t {
        TTdbServices& services = *session.Services();
        // Level 0 means level 6, the level that TdbSessExistsTable looks for first.
        const int16_t level = Level == 0 ? int16_t{6} : Level;
        const std::u16string fileName = TableFileName(FromBuffer(TableName), level);
        // An existing file is refused before any table object is built, and the error names the
        // full file name.
        if (services.FDataFileSystem->FileExists(fileName)) {
            services.SetLastError(kTdbErrFileExists, TTdbMsgArgs{fileName});
            return kTdbApiCannotCreateTable;
        }
        TTdbBaseTable table(&services, TTdbPageManager::Instance(), *services.FDataFileSystem, fileName,
                            FromBuffer(Key));
        table.SetLevel(level);
        table.SetEncryptionMethod(static_cast<TdwEncryptionMethod>(EncryptionMethod));
        // Columns are added in the order given. The first one that fails ends the call before
        // NewFile is reached.
        for (int16_t i = 0; i < FieldCount; ++i) {
            const TTdbFieldSpec& field = Fields[i];
            if (table.AddColumn(field.Name, field.FldType, field.Param, field.Options, ColumnSpecOf(field),
                                field.RangeOrFormula) < 0)
                return kTdbApiCannotCreateTable;
        }
        // NewFile, called with three empty arguments, is the step that writes the new table file;
        // its failure gives the create-table code.
        return table.NewFile({}, {}, {}) < 0 ? kTdbApiCannotCreateTable : int16_t{0};
    }, kTdbApiCannotCreateTable);
}

int16_t TdbRltnDeleteIndex(int16_t RltnHdl, const char16_t* IndexName) {
    return WithRelation(RltnHdl, [&](TTdbLocalSession& session, TTdbRltnIdx index, TTdbRelation& relation) -> int16_t {
        // Only a base table can drop an index. Any other relation gives the invalid-relation code.
        TTdbBaseTable* table = session.Catalog()->GetBaseTable(index);
        if (!table) return kTdbApiInvalidRelation;
        const std::u16string name = FromBuffer(IndexName);
        int16_t indexNo = relation.GetIndexNo(name);
        // An index whose file is lost does not open: it is found by its name,
        // so that it can be dropped and made again.
        for (TTdbIndexNo i = relation.FirstIndexNo(); indexNo < 0 && i >= 0 && i <= relation.LastIndexNo(); ++i)
            if (const TTdbIndexFile* index = relation.GetIndexFile(i); index && index->IsSameName(name)) indexNo = i;
        // When neither an open index nor an index file carries the name, the call reports that the
        // index was not found.
        if (indexNo < 0) return kTdbApiIndexNotFound;
        // The index is dropped by its number, whichever of the two lookups found it.
        return table->DeleteIndex(indexNo) < 0 ? kTdbApiCannotDeleteIndex : int16_t{0};
    }, kTdbApiCannotDeleteIndex);
}

// The field list and its count are ignored; the call only records a not-supported error.
int16_t TdbRltnRestructure(int16_t RltnHdl, const TTdbFieldSpec*, int16_t) {
    return WithRelation(RltnHdl, [&](TTdbLocalSession& session, TTdbRltnIdx, TTdbRelation&) {
        return NotSupported(*session.Services(), u"restructuring a table", kTdbApiRestructureFailed);
    }, kTdbApiRestructureFailed);
}
