// The engine's handle API: plain functions that name their objects by small
// integer handles and return 16-bit result codes (0 or positive on success, a
// negative API result code on failure). -100 means that the session's last
// error (TdbSessGetLastError) holds the engine's error code and message.
//
// Handles: a session handle is 1 to 100; a relation handle is
// (session handle - 1) * 256 + relation index (1 to 254); a table handle (a
// cursor) is 1 to 255. An invalid handle gives -105 (session), -17
// (relation), -101 (table) or -104 (statement).
//
// Contract
// - No exception leaves a function of this API.
// - Each session is driven by one thread at a time; table handles may be
//   created and deleted from any thread.
// - Texts handed in are zero-terminated UTF-16; a buffer handed out with a
//   MaxLen must hold MaxLen + 1 characters (the text is cut to MaxLen and a
//   zero follows it).
// - Locations containing "@" (database servers) and SQL statements are not
//   available: creating such a session gives -53, statement handles -104.
#pragma once

#include "engine/core/TdbFieldSpec.h"
#include "engine/core/TdbServices.h"
#include "engine/storage/TdbLocks.h"

#include <cstdint>
#include <functional>

// ---- records handed across ------------------------------------------------------------------------

struct TTdbNetParams {
    char16_t NetDirs[256];
    char16_t PrivateDir[256];
    uint32_t StationNo;
    char16_t StationName[41];
    char16_t ReadOnlyDirs[256];
    int32_t ServerTimeout; // milliseconds
};

struct TTdbTableInfo {
    char16_t FileName[256];
    int16_t Level;
    char16_t Language[41]; // the collation name
    uint8_t EncryptionMethod;
    int32_t Capacity;
};

struct TTdbDatabaseInfo {
    int16_t ManagementLevel; // 0 unmanaged, 1 managed
    int16_t EncryptionMethod;
};

// ---- callbacks ------------------------------------------------------------------------------------

// The password callback of a session (TTdbPasswordCallback): called with the
// session handle, the table name and a buffer of 255 characters plus a zero;
// answers 0 when it put a key into the buffer, anything else to give up.

// The change callback of a table handle: called with the session handle, the
// table handle, the deleted record number and the number of the record that
// moved into its place, whenever a record of the table is deleted.
using TTdbChangeCallback = std::function<void(int16_t SessHdl, int16_t TableHdl, int32_t Deleted, int32_t Moved)>;

// A progress function of a long operation: called with (done, total); an
// answer of 1 stops the operation.
using TTdbProgressCallback = std::function<int(int32_t Done, int32_t Total)>;

// The lock-file figures of a table (TTdbTableUsage, from the lock file):
// ItemCount, UserCount, ReadCount, UpgradeCount, WriteCount, WaitCount,
// WaitWriteCount, UpdateCount and one entry per user slot.

// ---- errors ---------------------------------------------------------------------------------------

// Copies the text of the API result code tdbError into errorMsg: at most
// maxLen characters and a terminating zero, so the buffer must hold maxLen + 1.
// Unknown codes give "Unknown error". Returns 0.
int16_t TdbGetErrorMsg(int32_t tdbError, char16_t* errorMsg, int32_t maxLen);
// The session's last engine error: its code negated (-94) and its message. → 0.
int16_t TdbSessGetLastError(int16_t SessHdl, int16_t& ErrCode, char16_t* ErrMsg, uint16_t MaxLen);
// The line of the last error's expression; → the character position in it.
int16_t TdbSessGetLastErrorPos(int16_t SessHdl, char16_t* ErrMsg, uint16_t MaxLen);

// ---- sessions -------------------------------------------------------------------------------------

// A local session on Location (the database directory TdbSessOpenDb opens
// when it is given none): its handle, or -53.
int16_t TdbCreateSession(const char16_t* Location);
// Frees the session's table handles, closes its database and frees it. → 0.
int16_t TdbSessDelete(int16_t SessHdl);
// "AUTO", "Undefined", empty directories, a random station number, 20000 ms. → 0.
int16_t TdbSessGetDefaultNetParams(int16_t SessHdl, TTdbNetParams& NetParams);
// Station, station name, directories; the private directory is made when missing. → 0.
int16_t TdbSessSetNetParams(int16_t SessHdl, const TTdbNetParams& NetParams);
int16_t TdbSessSetPasswordCallback(int16_t SessHdl, TTdbPasswordCallback Callback);
// Engine log level 0 (off) to 4; -100 when the log file cannot be made.
int16_t TdbSessSetLogLevel(int16_t SessHdl, int16_t Level);
// Defaults for new index pages and blob blocks; needs an open database.
int16_t TdbSessSetSystemSettings(int16_t SessHdl, int32_t IndPageSize, int32_t BlobBlockSize);
// CaretSwitch has no effect on local sessions. LockingTimeout in milliseconds.
int16_t TdbSessSetSettings(int16_t SessHdl, bool CaseSensitive, bool CaretSwitch, bool AutoCreateIndexes,
                           int32_t LockingTimeout);
// Attributes: bit 0 read-only, 1 exclusive, 2 deep flush, 3 shared read-only.
// → 0; -58 when the database or its key is not found; -53 for other failures.
int16_t TdbSessOpenDb(int16_t SessHdl, const char16_t* Location, const char16_t* UserName,
                      const char16_t* Password, int32_t CacheSize, int32_t Attributes);
// Frees the session's table handles and closes the database. → 0.
int16_t TdbSessCloseDb(int16_t SessHdl);
// Needs an open database: 1 for a single-file database, else 0.
int16_t TdbSessIsSingleFile(int16_t SessHdl);
int16_t TdbSessGetDbInfo(int16_t SessHdl, TTdbDatabaseInfo& DbInfo);

// ---- tables of a session --------------------------------------------------------------------------

// The relation handle of the open table of that name, 0 when it is not open.
int16_t TdbSessFindRltnHdl(int16_t SessHdl, const char16_t* Name);
// Rights: 1 insert, 2 modify, 4 delete, 8 index, 0x100 exclusive.
// → the relation handle; -2 no free relation slot, -12 wrong key, -1 other
// failures (an open table of the same name among them), -102 on an
// unexpected failure (recorded as error 123), -100 when an exclusive table is
// asked of a database that cannot give one.
int16_t TdbSessOpenTable(int16_t SessHdl, const char16_t* TableName, const char16_t* Key, uint16_t Rights,
                         bool WithRelTables, bool Force);
// Opens the table with every right and no key: its relation handle, or the
// negated engine error.
int16_t TdbSessAddTable(int16_t SessHdl, const char16_t* TablePath);
// Closes the table when it is open and unused. → 0, or -100.
int16_t TdbSessRemoveTable(int16_t SessHdl, const char16_t* TableName);
// Closes every open table that no cursor or other table uses. → 0.
int16_t TdbSessCloseUnneededTables(int16_t SessHdl);
// The database's tables joined with ";" (at most MaxLen characters when
// MaxLen > 0); → the length of the whole list.
int32_t TdbSessGetTableNames(int16_t SessHdl, char16_t* TableNames, int32_t MaxLen);
// Lets every open table take notice of changes by other programs; → 1 when
// any table changed, else 0.
int16_t TdbSessRegisterModifications(int16_t SessHdl);

// ---- transactions ---------------------------------------------------------------------------------

// → 0, or -63.
int16_t TdbSessBeginTransaction(int16_t SessHdl);
int16_t TdbSessEndTransaction(int16_t SessHdl);
int16_t TdbSessCancelTransaction(int16_t SessHdl);
// The ordinal of the isolation level; above 0 while a transaction runs.
int16_t TdbSessGetIsolationLevel(int16_t SessHdl);

// ---- relations (open tables) ----------------------------------------------------------------------

// Closes the table when no cursor or other table uses it; → 0, or -51.
int16_t TdbRltnClose(int16_t RltnHdl);
int16_t TdbRltnActivateEditLocks(int16_t RltnHdl, bool Value);
// Stored tables only (else -17).
int16_t TdbRltnGetTableInfo(int16_t RltnHdl, TTdbTableInfo& TableInfo);
// The stored record count (0 when the table reports none).
int32_t TdbRltnRecordCount(int16_t RltnHdl);
// The index's specification (column names; Readable with "-" for descending
// items; WithSize with ":" and sizes); → 2 for the primary index, 1 for an
// index that must be unique, 0 for others; -16 when there is no such index,
// -32 when it cannot be opened.
int16_t TdbRltnGetIndexDesc(int16_t RltnHdl, const char16_t* IndexName, char16_t* IndexDesc, int16_t MaxLen,
                            bool Readable, int16_t WithSize);
// The name of the index that serves IndexName (a system index name gives its
// index); → 0, -16 when there is none, -100 on a failure.
int16_t TdbRltnGetRealIndexName(int16_t RltnHdl, const char16_t* IndexName, char16_t* RealIndexName,
                                int16_t MaxLen);
// The names of the table's indexes (temporary ones left out) joined with ";";
// → the length of the whole list.
int32_t TdbRltnGetIndexNames(int16_t RltnHdl, char16_t* IndexNames, int32_t MaxLen);
// The table's name, with directory and extension when FullName. → 0.
int16_t TdbRltnGetName(int16_t RltnHdl, char16_t* Name, int16_t MaxLen, bool FullName);

// ---- table handles (cursors) ----------------------------------------------------------------------

// A cursor of its own on an open table, on its first record: the table
// handle, or -2 when all 255 are in use.
int16_t TdbTableCreate(int16_t RltnHdl, const char16_t* Name);
// Closes the cursor and frees its handle. → 0.
int16_t TdbTableDelete(int16_t TableHdl);
int16_t TdbTableSetOnChange(int16_t TableHdl, TTdbChangeCallback Callback);
// 1 when the table may be inserted into, changed or deleted from, else 0.
int16_t TdbTableCanModify(int16_t TableHdl);
int16_t TdbTableGetRltnHdl(int16_t TableHdl);
// The table level.
int16_t TdbTableGetRltnVersion(int16_t TableHdl);
int16_t TdbTableGetRltnName(int16_t TableHdl, char16_t* RltnName, int16_t MaxLen, bool FullName);

// ---- navigation -----------------------------------------------------------------------------------
// Results of moves: -11 when there is no record in that direction, -201 when
// the table cannot be read.

// Takes notice of changes by others, then goes to the first (last) record the
// cursor shows; → 1.
int16_t TdbTableFirst(int16_t TableHdl);
int16_t TdbTableLast(int16_t TableHdl);
// → 0. Delta 0 checks that the cursor still stands on a record it shows.
int16_t TdbTableMoveBy(int16_t TableHdl, int32_t Delta);
// The current record number: -1 before the first record, 0 on a new record.
int32_t TdbTableGetRecNo(int16_t TableHdl);
// → the record number reached, 0 for -1 (before the first record), -11 when
// the cursor does not show that record (the position is kept).
int32_t TdbTableSetRecNo(int16_t TableHdl, int32_t RecNo);
// The 1-based position in the cursor's order (-2 when it cannot be told).
int32_t TdbTableGetSequenceNo(int16_t TableHdl);
// → SequenceNo, or -11.
int32_t TdbTableSetSequenceNo(int16_t TableHdl, int32_t SequenceNo);
// Always 1: every cursor can tell its position.
int16_t TdbTableIsSequenced(int16_t TableHdl);
// The number of records the cursor shows (filter and range), -1 when unknown.
int32_t TdbTableGetRowCount(int16_t TableHdl);
// → 0 when Bookmark1 comes before Bookmark2 in the cursor's order, 1 when
// they are the same place, 2 when it comes after. In index order the keys of
// IndexName (the current index when empty) decide; -16 when there is no such
// index. A record the cursor does not show comes first as Bookmark1 and
// last as Bookmark2.
int16_t TdbTableCompareBookmarks(int16_t TableHdl, const char16_t* IndexName, int32_t Bookmark1,
                                 int32_t Bookmark2);
// With CheckNet the table first takes notice of changes by others. → 1 when
// the cursor had to rebuild its filter, order and range, else 0.
int16_t TdbTableRefresh(int16_t TableHdl, bool CheckNet);
// The first record, in IndexName's order, at or after the key that the first
// IndexItemCount columns of RecordBuffer give and that the cursor shows;
// ExactMatch in: only an equal key; out: whether the key is equal. → its
// record number (the cursor goes there), 0 when there is none (the position
// is kept), -16 when there is no such index.
int32_t TdbTableLocateRec2(int16_t TableHdl, const char16_t* IndexName, const uint8_t* RecordBuffer,
                           int16_t IndexItemCount, bool& ExactMatch);
// Whether a record that the cursor shows meets the search condition (SQL
// syntax); Mode 0x10 ignores letter case, 0x20 takes "*" and "?" as jokers;
// low four bits 5: the cursor goes to it. → 1 found, 0 none, -44 when the
// condition is invalid.
int16_t TdbTableLocateRec3(int16_t TableHdl, const char16_t* SearchCondition, int16_t Mode);

// ---- records and fields ---------------------------------------------------------------------------
// A column number outside 1 .. column count gives -10.

int16_t TdbTableGetNumFields(int16_t TableHdl);
// The size of a record buffer of the table.
int32_t TdbTableGetRecordSize(int16_t TableHdl);
int16_t TdbTableGetFieldSpec(int16_t TableHdl, int16_t FieldNo, TTdbFieldSpec& FieldSpec);
// The column's type code.
int16_t TdbTableGetDataType(int16_t TableHdl, int16_t FieldNo);
// The ordinal of an enumeration column's value name, 0 when it has none.
int32_t TdbTableGetEnumValue(int16_t TableHdl, int16_t FieldNo, const char16_t* EnumStr);
// The number of the column of that name (letter case counts), 0 when there
// is none or the name contains ".".
int16_t TdbTableGetFieldNo(int16_t TableHdl, const char16_t* Name);
// Copies the current record (the record being edited while editing) into
// Buffer; a long value staged for it shows as block -1. → 0; -103 when
// RecBufSize is below the record size; -100 when the record cannot be read.
int16_t TdbTableGetRecord(int16_t TableHdl, uint8_t* Buffer, int32_t RecBufSize);
// Takes Buffer as the record being edited or appended. → 0, -57 when none is.
int16_t TdbTableSetRecord(int16_t TableHdl, const uint8_t* Buffer, int32_t RecBufSize);
// The record id of the current record, 0 when the table has no record-id column.
int32_t TdbTableGetAutoNo(int16_t TableHdl);
// Writes the record id into the record being edited when the table has a
// record-id column. → 0.
int16_t TdbTableSetAutoNo(int16_t TableHdl, int32_t AutoNo);
// The next record id the table hands out (stored tables only, else -17). → 0.
int16_t TdbTableSetNextRecordId(int16_t TableHdl, int16_t FieldNo, int32_t RecordId);
// Link and relation columns: the id information of the linked table's
// record with RecordId (at most MaxLen characters; empty for no id), and the
// id of the linked record whose id information matches IdInfo (MatchKind 1
// exact, 2 the next one). → 0 or the id; -11 when there is no such record,
// -1 when the linked table is not open, -10 for a column of another type.
int16_t TdbTableGetLinkInfo1(int16_t TableHdl, int16_t FieldNo, int32_t RecordId, char16_t* LinkInfo, int32_t MaxLen);
int32_t TdbTableFindLinkedRecordId(int16_t TableHdl, int16_t FieldNo, const char16_t* IdInfo, int16_t& MatchKind);
// The name of the cursor's order: "Nummer" (record numbers), "Markierung"
// (a static filter or the marks) or the index's name. → 0.
int16_t TdbTableGetAccess(int16_t TableHdl, char16_t* AccessName, int16_t TextLen);

// ---- memo and blob values -------------------------------------------------------------------------

// Starts reading a memo, wide memo or blob value of the current record (the
// staged one while editing): → its size in bytes (a memo in 8-bit characters,
// a wide memo in UTF-16), -10 for a column of another type, -100 on a failure.
// MaxSize is not used: the whole value is read.
int32_t TdbTableInitGetBlob(int16_t TableHdl, int16_t FieldNo, int32_t MaxSize, int32_t& BlobType);
// Copies the value (at most Size bytes) and ends the transfer; → the bytes
// copied, 0 without a transfer.
int32_t TdbTablePerformGetBlob(int16_t TableHdl, uint8_t* Buffer, int32_t Size);
// Stages a whole memo (8-bit text), wide memo (UTF-16) or blob value for the
// record being edited or appended; it is written with the record. → 0, -57
// when no record is being edited.
int16_t TdbTableSetBlob(int16_t TableHdl, int16_t FieldNo, const uint8_t* Blob, int32_t Size);

// ---- order, range and filter ----------------------------------------------------------------------

// The order of an index (an empty name: record numbers); → 0, -16 when there
// is no such index.
int16_t TdbTableSetIndex(int16_t TableHdl, const char16_t* IndexName, bool Reverse);
// The order of an index specification ("DEU", "-HUN, DEU"); an index that
// serves it is found or made. → 0, -18 when none can be had.
int16_t TdbTableSetSortOrder(int16_t TableHdl, const char16_t* SortOrder);
// Shows only the records whose keys in the current index lie from the first
// FieldCountStart columns of RangeLower's key to the first FieldCountEnd of
// RangeUpper's (0 or less: all); the cursor goes to the first of them. → 0,
// -15 outside index order, -103 when BufferSize is below the record size.
int16_t TdbTableSetRange(int16_t TableHdl, const uint8_t* RangeLower, const uint8_t* RangeUpper,
                         int32_t BufferSize, int16_t FieldCountStart, int16_t FieldCountEnd);
int16_t TdbTableClearRange(int16_t TableHdl);
// A filter in SQL syntax (empty: no condition). Mode's low four bits: 1
// static (a list made at once), 15 incremental (tested while moving), 3, 6, 7
// mark operations (remove, keep, add the matching records); bits 0x10 ignore
// letter case, 0x20 take "*" and "?" as jokers, 0x40 local formats. With
// Background the filter waits for TdbTableActivateFilter. → 0, or -44 when
// the condition cannot be compiled or evaluated (the engine error is kept).
int16_t TdbTableSetSQLFilter(int16_t TableHdl, const char16_t* SQLFilter, int16_t Mode, bool Background);
// True: the waiting filter (or the marks) takes effect; false: no filter. → 0.
int16_t TdbTableActivateFilter(int16_t TableHdl, bool Active);

// ---- marks ----------------------------------------------------------------------------------------

// → 0, -100 when the record does not exist.
int16_t TdbTableAddMark(int16_t TableHdl, int32_t RecNo);
int16_t TdbTableRemoveMark(int16_t TableHdl, int32_t RecNo);
// 1 when marked, else 0.
int16_t TdbTableIsMarked(int16_t TableHdl, int32_t RecNo);
// Removes every mark. → 0.
int16_t TdbTableUnmark(int16_t TableHdl);
// The next (Delta >= 0) or previous marked record, from the first or last
// one when Restart; → 1, -11 when there is none.
int16_t TdbTableGotoMark(int16_t TableHdl, int32_t Delta, bool Restart);
// Deletes the marked records; ProgressFunc answering 1 stops. With
// Transaction the deletes are one transaction (kept when stopped, undone on a
// failure) unless one is running already. → 0, or the failure.
int16_t TdbTableDeleteMarkedRecs(int16_t TableHdl, TTdbProgressCallback ProgressFunc, bool Transaction);

// ---- editing --------------------------------------------------------------------------------------
// The engine error of a failure stays in the session's last error.

// Starts a new record (its record id reserved). → 0, -25 on a failure.
int16_t TdbTableAppend(int16_t TableHdl);
// Starts a new record as a copy of the current one. → 0, -25.
int16_t TdbTableAppendDuplicate(int16_t TableHdl);
// Writes the new record. → 0, -25 on a failure, -57 without an append.
int16_t TdbTableAppendConfirm(int16_t TableHdl);
// → 0, -57 without an append.
int16_t TdbTableAppendCancel(int16_t TableHdl);
// Starts changing the current record (its edit lock taken). → 0, -31.
int16_t TdbTableEdit(int16_t TableHdl);
// Writes the changed record. → 0, -25 on a failure, -57 without an edit.
int16_t TdbTableEditConfirm(int16_t TableHdl);
// Ends whatever is in progress. → 0.
int16_t TdbTableEditCancel(int16_t TableHdl);
// Deletes the current record. → 0, -20.
int16_t TdbTableDeleteRec(int16_t TableHdl);
// Deletes every record of the table. → 0, -30 without modification rights,
// -100 on a failure.
int16_t TdbTableEmpty(int16_t TableHdl);
// LockType 1: a read lock, others: a write lock; TimeOut 0 tries once, others
// wait. → 0, -47 when the lock is not granted.
int16_t TdbTableLock(int16_t TableHdl, int16_t LockType, int32_t TimeOut);
// Ends one read (1) or write lock of the table when it holds one. → 0.
int16_t TdbTableUnlock(int16_t TableHdl, int16_t LockType);
// The lock file's figures of the table. → 0.
int16_t TdbTableGetUsage(int16_t TableHdl, TTdbTableUsage& TableUsage);

// ---- administration -------------------------------------------------------------------------------
// Failures leave the engine error in the session's last error. Operations the
// engine does not have give their failure code with error 187 ("This feature
// is not supported").

// DatabaseType 0: a directory (made with its missing parents); single-file
// databases and managed ones are not available. The session must not be
// open. → 0, -54 when the database cannot be made.
int16_t TdbSessCreateDatabase(int16_t SessHdl, int16_t DatabaseType, const char16_t* Location,
                              int16_t ManagementLevel, int16_t EncryptionMethod, const char16_t* Password);
// Deletes every table of the database, its control file and its directory.
// → 0, -100 (a table another program uses stops it).
int16_t TdbSessDeleteDatabase(int16_t SessHdl, const char16_t* Location, const char16_t* Password);
// Not available: -100.
int16_t TdbSessCompressDatabase(int16_t SessHdl, TTdbProgressCallback ProgressFunc);
int16_t TdbSessBackupDatabase(int16_t SessHdl, const char16_t* Target, int16_t DatabaseType,
                              TTdbProgressCallback ProgressFunc);
// Checks a table (every open table for an empty name) into the temporary
// table "CheckResults" (TableName, ObjectType, ObjectName, Severity,
// Description), whose name goes to ResultTable. → its relation handle; -1
// when the table cannot be opened, -100 when the check fails.
int16_t TdbSessCheckTable(int16_t SessHdl, const char16_t* TableName, char16_t* ResultTable, int16_t MaxLen,
                          TTdbProgressCallback ProgressFunc);
// 1 when the table exists (open, or its table file is there), else 0.
int16_t TdbSessExistsTable(int16_t SessHdl, const char16_t* TableName);
// Renames the table's files; the table must be unused. → 0, -100.
int16_t TdbSessRenameTable(int16_t SessHdl, const char16_t* TableName, const char16_t* NewName);
// Deletes the table with all its files; it must be unused. → 0, -51.
int16_t TdbSessDeleteTable(int16_t SessHdl, const char16_t* TableName);
// A new empty table of Level (0: 6) with the columns of Fields (Name,
// FldType, Param as the size (strings: length; record ids: the first id; time:
// precision), Options, SelectOrLink as collation, enumeration names joined
// with "," or linked table, RangeOrFormula). → 0, -14 when it cannot be made.
int16_t TdbSessCreateTable(int16_t SessHdl, const char16_t* TableName, int16_t Level, int16_t EncryptionMethod,
                           const char16_t* Key, const TTdbFieldSpec* Fields, int16_t FieldCount);
// A new index of the table from an index key description ("DEU", "-HUN, DEU"),
// built from the records; ProgressFunc hears (items inserted, records).
// → 0, -100.
int16_t TdbRltnCreateIndex(int16_t RltnHdl, const char16_t* IndexName, const char16_t* IndexSpec, bool Unique,
                           TTdbProgressCallback ProgressFunc = {});
// → 0, -16 when there is no such index, -48 when it cannot be deleted.
int16_t TdbRltnDeleteIndex(int16_t RltnHdl, const char16_t* IndexName);
// Builds every index of the table anew from its records; ProgressFunc hears
// (items inserted, records x indexes). → 0, -100.
int16_t TdbRltnRefreshIndex(int16_t RltnHdl, TTdbProgressCallback ProgressFunc = {});
// Loading an empty table in bulk (a base table opened exclusively, no other
// program on it): from TdbRltnBeginBulkLoad on, appended records keep no index
// items and are not checked against unique indexes; TdbRltnEndBulkLoad then
// builds every index from the sorted records (also done when the table
// closes). Until then cursors in index order do not see the new records, and
// nothing reaches the disk: the load is written whole, by one flush at its
// end, so a program killed during it leaves the table as it was before.
// Begin → 0; 1 when the table has a unique index, check constraints or
// foreign keys (no bulk load: the records go one by one, checked); -100 when
// the table is not empty or not used exclusively (error 103). End → 0, -100;
// ProgressFunc hears (items inserted, records x indexes).
int16_t TdbRltnBeginBulkLoad(int16_t RltnHdl);
int16_t TdbRltnEndBulkLoad(int16_t RltnHdl, TTdbProgressCallback ProgressFunc = {});
// Not available: -21.
int16_t TdbRltnRestructure(int16_t RltnHdl, const TTdbFieldSpec* Fields, int16_t FieldCount);

// ---- SQL statements -------------------------------------------------------------------------------
// SQL statements are not available: no statement can be made, so every
// statement handle is invalid (-104).

// → -100 with error 187 for a valid session.
int16_t TdbSessCreateStatement(int16_t SessHdl);
int16_t TdbStmtSetSqlText(int16_t StmtHdl, const char16_t* SqlText);
int16_t TdbStmtPrepare(int16_t StmtHdl);
int16_t TdbStmtExecute(int16_t StmtHdl);
int16_t TdbStmtDelete(int16_t StmtHdl);
