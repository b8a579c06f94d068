// The handle API's sessions: handles, databases, opening and finding tables,
// table names, last errors and transactions.
#include "tests/engine/core/TdbEngFixture.h"

#include "engine/core/TdbCatalog.h"

#include <filesystem>
#include <functional>

namespace {

// Builds a relation handle from a session number and a catalog index as (session - 1) * 256 +
// index; for example, session 2 with index 3 gives 259.
int16_t Hdl(int16_t SessHdl, int16_t RltnIdx) { return static_cast<int16_t>((SessHdl - 1) * 256 + RltnIdx); }

} // namespace

TEST_F(TdbEngTest, InvalidSessionHandlesGiveMinus105) {
    // This session is kept in FApiSessions with the fixture's other sessions, but its database is
    // never opened.
    const int16_t closed = TdbCreateSession(Dir().c_str()); // made, its database not open
    FApiSessions.push_back(closed);
    // Created and then deleted, so its number is one that no live session uses.
    const int16_t freed = TdbCreateSession(Dir().c_str());
    ASSERT_GT(freed, 0);
    ASSERT_EQ(TdbSessDelete(freed), 0);
    char16_t buffer[50];
    int16_t code = 0;
    TTdbNetParams net{};
    TTdbDatabaseInfo info{};
    // These calls need only a live session, so the session without an open database is left out of
    // this first list.
    const std::function<int32_t(int16_t)> calls[] = {
        [&](int16_t h) { return TdbSessDelete(h); },
        [&](int16_t h) { return TdbSessGetLastError(h, code, buffer, 40); },
        [&](int16_t h) { return TdbSessGetLastErrorPos(h, buffer, 40); },
        [&](int16_t h) { return TdbSessGetDefaultNetParams(h, net); },
        [&](int16_t h) { return TdbSessSetNetParams(h, net); },
        [&](int16_t h) { return TdbSessSetPasswordCallback(h, {}); },
        [&](int16_t h) { return TdbSessSetLogLevel(h, 0); },
        [&](int16_t h) { return TdbSessSetSettings(h, false, false, true, 100); },
        [&](int16_t h) { return TdbSessOpenDb(h, Dir().c_str(), u"", u"", 0, 0); },
        [&](int16_t h) { return TdbSessCloseDb(h); },
        [&](int16_t h) { return TdbSessGetIsolationLevel(h); },
    };
    // Zero, a negative number, an out-of-range number and the freed handle must all give -105 for
    // every call.
    for (const int16_t handle : {int16_t{0}, int16_t{-3}, int16_t{101}, freed})
        for (size_t i = 0; i < std::size(calls); ++i) EXPECT_EQ(calls[i](handle), -105) << "call " << i << " handle " << handle;
    // These need the database open as well.
    const std::function<int32_t(int16_t)> openCalls[] = {
        [&](int16_t h) { return TdbSessSetSystemSettings(h, 4096, 512); },
        [&](int16_t h) { return TdbSessIsSingleFile(h); },
        [&](int16_t h) { return TdbSessGetDbInfo(h, info); },
        [&](int16_t h) { return TdbSessFindRltnHdl(h, u"Deu_Hun"); },
        [&](int16_t h) { return TdbSessOpenTable(h, u"Deu_Hun", u"", 15, true, false); },
        [&](int16_t h) { return TdbSessAddTable(h, u"Deu_Hun"); },
        [&](int16_t h) { return TdbSessRemoveTable(h, u"Deu_Hun"); },
        [&](int16_t h) { return TdbSessCloseUnneededTables(h); },
        [&](int16_t h) { return TdbSessGetTableNames(h, buffer, 40); },
        [&](int16_t h) { return TdbSessRegisterModifications(h); },
        [&](int16_t h) { return TdbSessBeginTransaction(h); },
        [&](int16_t h) { return TdbSessEndTransaction(h); },
        [&](int16_t h) { return TdbSessCancelTransaction(h); },
    };
    // The session without an open database is rejected here as well, because these calls need the
    // database.
    for (const int16_t handle : {int16_t{0}, freed, closed})
        for (size_t i = 0; i < std::size(openCalls); ++i)
            EXPECT_EQ(openCalls[i](handle), -105) << "call " << i << " handle " << handle;
}

TEST_F(TdbEngTest, CreateSessionRefusesServersAndOpenDbReportsMissingDatabases) {
    // A database name with a server part is refused at creation with -53.
    EXPECT_EQ(TdbCreateSession(u"dict@server"), -53);
    const int16_t session = TdbCreateSession(u"");
    ASSERT_GT(session, 0);
    FApiSessions.push_back(session);
    const std::u16string missing = Dir() + u"/nowhere/dict.db";
    // The failed open returns -58 while the last error records -37, and the session stays without
    // a database.
    EXPECT_EQ(TdbSessOpenDb(session, missing.c_str(), u"", u"", 0, 0), -58);
    EXPECT_EQ(LastError(session).Code, -37);
    EXPECT_EQ(TdbSessIsSingleFile(session), -105) << "the session stays closed";
    EXPECT_EQ(TdbSessOpenDb(session, Dir().c_str(), u"", u"", 0, 0), 0);
    EXPECT_EQ(TdbSessIsSingleFile(session), 0);
    // The info is prefilled with 7s so that a 0 in ManagementLevel proves the call wrote it.
    TTdbDatabaseInfo info{7, 7};
    EXPECT_EQ(TdbSessGetDbInfo(session, info), 0);
    EXPECT_EQ(info.ManagementLevel, 0);
    // After CloseDb the session still exists, but the calls that need a database again give -105.
    EXPECT_EQ(TdbSessCloseDb(session), 0);
    EXPECT_EQ(TdbSessIsSingleFile(session), -105);
}

TEST_F(TdbEngTest, OpenTableFindsSharesAndClosesTables) {
    EXPECT_EQ(TdbSessFindRltnHdl(FSess, u"Deu_Hun"), 0);
    const int16_t rltn = TdbSessOpenTable(FSess, u"Deu_Hun", u"", 15, true, false);
    ASSERT_GT(rltn, 0) << LastError(FSess).Message;
    // The returned handle must follow the (session - 1) * 256 + index formula for the table's
    // catalog index.
    EXPECT_EQ(rltn, Hdl(FSess, LocalSession(FSess)->Catalog()->FindRltnIdx(u"Deu_Hun")));
    EXPECT_EQ(TdbSessFindRltnHdl(FSess, u"deu_hun"), rltn) << "names are found ignoring case";
    EXPECT_EQ(TdbSessFindRltnHdl(FSess, u"Hun_Deu"), 0);

    struct Case {
        const char16_t* Name;
        uint16_t Rights;
        int16_t Result;
        int16_t LastError;
    };
    // OpenTable returns -1 both when the name is already open and when the table is missing; only
    // the last error tells the two apart.
    const Case failures[] = {
        {u"Deu_Hun", 15, -1, -35},  // already open: the name is taken
        {u"Hun_Deu", 15, -1, -37},  // no such table
    };
    for (const Case& c : failures) {
        EXPECT_EQ(TdbSessOpenTable(FSess, c.Name, u"", c.Rights, true, false), c.Result) << Utf16ToUtf8(c.Name);
        EXPECT_EQ(LastError(FSess).Code, c.LastError) << Utf16ToUtf8(c.Name);
    }
    // Unlike OpenTable, AddTable returns the error code itself.
    EXPECT_EQ(TdbSessAddTable(FSess, u"Hun_Deu"), -37);

    EXPECT_EQ(TdbSessRemoveTable(FSess, u"Deu_Hun"), 0);
    EXPECT_EQ(TdbSessFindRltnHdl(FSess, u"Deu_Hun"), 0);
    EXPECT_EQ(TdbSessRemoveTable(FSess, u"Deu_Hun"), 0) << "a table not open is nothing to remove";
    // AddTable accepts the file name with its extension, and the table is then found under its
    // bare name.
    const int16_t added = TdbSessAddTable(FSess, u"Deu_Hun.tdbt");
    ASSERT_GT(added, 0) << LastError(FSess).Message;
    EXPECT_EQ(TdbSessFindRltnHdl(FSess, u"Deu_Hun"), added);
    // No table handle uses the added table, so it counts as unneeded and is closed.
    EXPECT_EQ(TdbSessCloseUnneededTables(FSess), 0);
    EXPECT_EQ(TdbSessFindRltnHdl(FSess, u"Deu_Hun"), 0);
}

TEST_F(TdbEngTest, TableNamesListTableFilesWithoutSystemTables) {
    // A table whose name starts with sys_ is left out of the list; the other two are listed in no
    // fixed order.
    MakeDictionary(*LocalSession(FSess), u"Hun_Deu");
    MakeDictionary(*LocalSession(FSess), u"sys_Hidden");
    char16_t names[100];
    const int32_t length = TdbSessGetTableNames(FSess, names, 99);
    const std::string list = Utf16ToUtf8(names);
    // 15 is the length of the two seven-character names plus the separator, and it is returned
    // even when the text is cut short.
    EXPECT_EQ(length, 15);
    EXPECT_TRUE(list == "Deu_Hun;Hun_Deu" || list == "Hun_Deu;Deu_Hun") << list;
    EXPECT_EQ(TdbSessGetTableNames(FSess, names, 4), 15);
    EXPECT_EQ(std::u16string(names).size(), 4u);
    EXPECT_EQ(TdbSessGetTableNames(FSess, nullptr, 0), 15) << "MaxLen 0 only measures";
}

TEST_F(TdbEngTest, LastErrorIsCutToTheBuffer) {
    EXPECT_EQ(TdbSessOpenTable(FSess, u"Missing", u"", 15, true, false), -1);
    const TLastError error = LastError(FSess);
    EXPECT_EQ(error.Code, -37);
    EXPECT_NE(error.Message.find("Missing"), std::string::npos) << error.Message;
    // Filling the buffer with '#' shows how far the call writes: five characters, the terminator
    // at index 5, and index 6 left untouched.
    char16_t buffer[12];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    int16_t code = 0;
    EXPECT_EQ(TdbSessGetLastError(FSess, code, buffer, 5), 0);
    EXPECT_EQ(std::u16string(buffer).size(), 5u);
    EXPECT_EQ(buffer[6], u'#');
    // An open failure has no position, and the call still returns 0.
    EXPECT_EQ(TdbSessGetLastErrorPos(FSess, buffer, 10), 0) << "an open failure has no position";
}

TEST_F(TdbEngTest, SettingsAndNetParams) {
    TTdbNetParams net{};
    ASSERT_EQ(TdbSessGetDefaultNetParams(FSess, net), 0);
    EXPECT_EQ(std::u16string(net.NetDirs), u"AUTO");
    EXPECT_EQ(std::u16string(net.StationName), u"Undefined");
    EXPECT_EQ(std::u16string(net.PrivateDir), u"");
    // Only checks that the default station number is below the largest 32-bit signed value.
    EXPECT_LT(net.StationNo, 2147483647u);
    EXPECT_EQ(net.ServerTimeout, 20000);

    const std::u16string privateDir = Dir() + u"/private/session";
    // Both strings are copied with their terminating zero into the fixed-size fields.
    std::copy_n(privateDir.c_str(), privateDir.size() + 1, net.PrivateDir);
    std::u16string name = u"Workstation 7";
    std::copy_n(name.c_str(), name.size() + 1, net.StationName);
    net.StationNo = 4711;
    ASSERT_EQ(TdbSessSetNetParams(FSess, net), 0);
    TTdbServices& services = *LocalSession(FSess)->Services();
    // SetNetParams carries the station number into both the services and the session's connection
    // id, and it creates the private directory two levels deep.
    EXPECT_EQ(services.FStation, 4711u);
    EXPECT_EQ(LocalSession(FSess)->FConnectionId, 4711);
    EXPECT_EQ(services.FIDName, u"Workstation 7");
    EXPECT_TRUE(std::filesystem::is_directory(Utf16ToUtf8(privateDir))) << "the private directory is made";

    // The first flag sets case sensitivity, the third clears automatic index creation and the last
    // sets the locking timeout; the second flag is not checked here.
    ASSERT_EQ(TdbSessSetSettings(FSess, true, true, false, 20000), 0);
    EXPECT_TRUE(services.FCaseSensitive);
    EXPECT_FALSE(services.FAutoCreateIndexes);
    EXPECT_EQ(services.FLockingTimeout, 20000);
    ASSERT_EQ(TdbSessSetSystemSettings(FSess, 8192, 1024), 0);
    EXPECT_EQ(services.DefIndPageSize, 8192);
    EXPECT_EQ(services.DefBlobBlockSize, 1024);

    // At log level 2 the failed open is written to the log; the level is set back to 0 before the
    // log file is checked.
    ASSERT_EQ(TdbSessSetLogLevel(FSess, 2), 0);
    EXPECT_EQ(TdbSessOpenTable(FSess, u"Missing", u"", 15, true, false), -1);
    ASSERT_EQ(TdbSessSetLogLevel(FSess, 0), 0);
    EXPECT_TRUE(std::filesystem::exists(Utf16ToUtf8(services.LogFilePath(1)))) << "errors go to the log";
}

TEST_F(TdbEngTest, TransactionsRunOneAtATime) {
    ASSERT_GT(TdbSessOpenTable(FSess, u"Deu_Hun", u"", 15, true, false), 0);
    EXPECT_EQ(TdbSessGetIsolationLevel(FSess), 0);
    EXPECT_EQ(TdbSessBeginTransaction(FSess), 0);
    EXPECT_GT(TdbSessGetIsolationLevel(FSess), 0);
    // A second Begin while a transaction is running gives -63 with last error -183; End or Cancel
    // must come first.
    EXPECT_EQ(TdbSessBeginTransaction(FSess), -63);
    EXPECT_EQ(LastError(FSess).Code, -183);
    EXPECT_EQ(TdbSessEndTransaction(FSess), 0);
    EXPECT_EQ(TdbSessGetIsolationLevel(FSess), 0);
    EXPECT_EQ(TdbSessBeginTransaction(FSess), 0);
    EXPECT_EQ(TdbSessCancelTransaction(FSess), 0);
    EXPECT_EQ(TdbSessGetIsolationLevel(FSess), 0);
}

TEST_F(TdbEngTest, RegisterModificationsSeesAnotherSessionsChange) {
    const int16_t other = OpenApiSession();
    const int16_t mine = TdbSessOpenTable(FSess, u"Deu_Hun", u"", 15, true, false);
    const int16_t theirs = TdbSessOpenTable(other, u"Deu_Hun", u"", 15, true, false);
    ASSERT_GT(mine, 0);
    ASSERT_GT(theirs, 0);
    // Returns 0 when no other session has changed the table since the last call.
    EXPECT_EQ(TdbSessRegisterModifications(FSess), 0);
    TTdbCatalog& catalog = *LocalSession(other)->Catalog();
    ASSERT_GT(AddEntry(*catalog.GetBaseTable(catalog.FindRltnIdx(u"Deu_Hun")), u"Haus", u"ház"), 0);
    // After the other session adds an entry, the call returns 1 and this session's table shows the
    // new record count of 1.
    EXPECT_EQ(TdbSessRegisterModifications(FSess), 1);
    EXPECT_EQ(LocalSession(FSess)->Catalog()->GetBaseTable(RltnIdxOfRltnHdl(mine))->RecordCount(), 1);
}

TEST_F(TdbEngTest, StatementsAreNotAvailable) {
    // A valid session gets -100 with last error -187, while session 0 is refused first with -105.
    EXPECT_EQ(TdbSessCreateStatement(FSess), -100);
    EXPECT_EQ(LastError(FSess).Code, -187);
    EXPECT_EQ(TdbSessCreateStatement(0), -105);
    // Every statement call gives -104 for any handle, including 1.
    for (const int16_t handle : {int16_t{0}, int16_t{1}, int16_t{300}}) {
        EXPECT_EQ(TdbStmtSetSqlText(handle, u"SELECT * FROM Deu_Hun"), -104);
        EXPECT_EQ(TdbStmtPrepare(handle), -104);
        EXPECT_EQ(TdbStmtExecute(handle), -104);
        EXPECT_EQ(TdbStmtDelete(handle), -104);
    }
}
