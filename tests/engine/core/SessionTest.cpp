// Sessions: the session list and handle numbering, directory databases
// (control file, create, open, delete) and the refused locations.
#include "tests/engine/core/SessionFixture.h"

#include <filesystem>
#include <memory>

namespace {

// A session that never counts as open, so the list test can fill slots without any database.
class TPlainSession : public TTdbSession {
public:
    bool GetIsOpen() const override { return false; }
    int16_t Initialize(int16_t) override { return 0; }
    void Uninitialize() override {}
};

} // namespace

TEST(SessionListTest, HandlesFillTheFirstEmptySlotAndStopAtOneHundred) {
    TSessionList list;
    // The first three sessions get handles 1, 2 and 3.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(list.AddSession(std::make_unique<TPlainSession>()), i + 1);
    list.DeleteSession(2);
    EXPECT_FALSE(list.ExistsSessionHdl(2));
    EXPECT_TRUE(list.ExistsSessionHdl(3));
    // Deleting handle 2 freed its slot, so the next session gets 2 and not 4.
    EXPECT_EQ(list.AddSession(std::make_unique<TPlainSession>()), 2);
    for (int i = 4; i <= kTdbMaxSessions; ++i) EXPECT_EQ(list.AddSession(std::make_unique<TPlainSession>()), i);
    // With every slot from 1 to kTdbMaxSessions taken, AddSession returns -1 instead of a handle.
    EXPECT_EQ(list.AddSession(std::make_unique<TPlainSession>()), -1);
    EXPECT_FALSE(list.ExistsSessionHdl(0));
    EXPECT_FALSE(list.ExistsSessionHdl(101));
    EXPECT_FALSE(list.ValidSessionHdl(1)); // exists, but no database is open
}

TEST(SessionListTest, RelationHandlesNumberSessionsAndIndexes) {
    // A relation handle is (session - 1) * 256 + index: (2 - 1) * 256 + 5 = 261, and session 1
    // leaves the index unchanged, e.g. 254.
    EXPECT_EQ(CalcRltnHdl(2, 5), 261);
    EXPECT_EQ(SessionHdlOfRltnHdl(261), 2);
    EXPECT_EQ(RltnIdxOfRltnHdl(261), 5);
    EXPECT_EQ(CalcRltnHdl(1, 254), 254);
    EXPECT_EQ(CalcRltnHdl(100, 254), 99 * 256 + 254);
    // A negative index passes through unchanged in both directions, so an error code such as -37
    // stays an error code.
    EXPECT_EQ(CalcRltnHdl(3, -37), -37);
    EXPECT_EQ(RltnIdxOfRltnHdl(-37), -37);
}

TEST_F(SessionTest, ServerLocationsGetNoSession) {
    // A location of the form name@server gets no session at all.
    EXPECT_EQ(CreateSession(u"dict@server"), kTdbApiCouldNotCreateSession);
}

TEST_F(SessionTest, SessionsGetStationNumbersAndTheirOwnSettings) {
    TTdbLocalSession& first = NewSession();
    TTdbLocalSession& second = NewSession();
    EXPECT_NE(first.Handle(), second.Handle());
    EXPECT_NE(first.Services()->FStation, 0u);
    // The station number is non-zero, its decimal text is the session's IDName, and it also serves
    // as the connection id.
    EXPECT_EQ(first.Services()->FIDName, Utf8ToUtf16(std::to_string(first.Services()->FStation)));
    EXPECT_EQ(first.FConnectionId, static_cast<int32_t>(first.Services()->FStation));
    EXPECT_NE(first.Services()->FStation, second.Services()->FStation);
    EXPECT_EQ(first.Services()->FSessionHdl, first.Handle());
    EXPECT_FALSE(first.GetIsOpen());
    // The handle exists from creation on, but counts as valid only after OpenDb succeeds.
    EXPECT_FALSE(TSessionList::Instance().ValidSessionHdl(first.Handle()));
    EXPECT_EQ(first.OpenDb(), 0) << Error(first);
    EXPECT_TRUE(TSessionList::Instance().ValidSessionHdl(first.Handle()));
    EXPECT_FALSE(first.UserBreak());
}

TEST_F(SessionTest, OpeningADirectoryDatabaseMakesItsControlFileOnce) {
    const std::filesystem::path dict = std::filesystem::path(FDir.Path()) / "dict";
    std::filesystem::create_directory(dict);
    TTdbLocalSession& session = OpenSession(Utf8ToUtf16(dict.string()));
    EXPECT_EQ(session.Catalog()->FLocation, Utf8ToUtf16(dict.string()));
    // The first open writes this fixed 58-byte text into <dir>/<dir>.tdbd.
    EXPECT_EQ(FDir.Read("dict/dict.tdbd"), "ZererAZ database control file for directory-based database");
    EXPECT_EQ(FDir.Read("dict/dict.tdbd").size(), 58u);
    session.CloseDb();
    EXPECT_FALSE(session.GetIsOpen());
    // The file is overwritten with other text to show that a second open keeps an existing control
    // file.
    FDir.Write("dict/dict.tdbd", "kept");
    EXPECT_EQ(session.OpenDb(), 0) << Error(session);
    EXPECT_EQ(FDir.Read("dict/dict.tdbd"), "kept");
    // The control file name is the last path component plus ".tdbd", placed inside that directory;
    // a trailing slash is ignored.
    EXPECT_EQ(TTdbLocalSession::ControlFileName(u"/x/my.db"), u"/x/my.db/my.tdbd");
    EXPECT_EQ(TTdbLocalSession::ControlFileName(u"/x/dict/"), u"/x/dict/dict.tdbd");
}

TEST_F(SessionTest, AFileAsLocationOpensItsDirectory) {
    FDir.Write("notes.txt", "x");
    TTdbLocalSession& session = OpenSession(Utf8ToUtf16(FDir.File("notes.txt")));
    // A plain file as location is replaced by the directory that holds it.
    EXPECT_EQ(session.Catalog()->FLocation, Dir());
    // The control file itself names its directory too.
    session.CloseDb();
    // Names the directory's own control file, <dirname>.tdbd, as location.
    session.Catalog()->FLocation = Utf8ToUtf16(FDir.File(std::filesystem::path(FDir.Path()).filename().string() + ".tdbd"));
    EXPECT_EQ(session.OpenDb(), 0) << Error(session);
    EXPECT_EQ(session.Catalog()->FLocation, Dir());
}

TEST_F(SessionTest, LocationsThatAreNoDirectoryDatabaseFailWithTheirCodeAndMessage) {
    FDir.Write("box.tdbd", "a container file");
    struct TCase {
        std::string Location;
        int16_t Result;
        std::string Message;
    };
    const std::string dir = FDir.Path();
    // A missing location is reported with ".tdbd" appended unless it already ends in ".db". An
    // existing box.tdbd counts as a single-file database whether it is named with or without its
    // extension.
    const TCase cases[] = {
        {dir + "/missing", -37, "File not found or access denied: \"" + dir + "/missing.tdbd\""},
        {dir + "/missing.db", -37, "File not found or access denied: \"" + dir + "/missing.db\""},
        {dir + "/box", -187, "This feature is not supported: single-file database \"" + dir + "/box.tdbd\""},
        {dir + "/box.tdbd", -187, "This feature is not supported: single-file database \"" + dir + "/box.tdbd\""},
    };
    for (const auto& c : cases) {
        // A fresh session for each case; all of them stay in FHandles until the destructor runs.
        TTdbLocalSession& session = NewSession();
        session.Catalog()->FLocation = Utf8ToUtf16(c.Location);
        EXPECT_EQ(session.OpenDb(), c.Result) << c.Location;
        EXPECT_EQ(Error(session), c.Message);
        EXPECT_FALSE(session.GetIsOpen());
    }
}

TEST_F(SessionTest, CreateOpenAndDeleteADirectoryDatabase) {
    // Neither a nor b exists yet; CreateDatabase makes every level of the path.
    const std::u16string location = Dir() + u"/a/b/dict";
    TTdbLocalSession& session = NewSession();
    EXPECT_EQ(session.CreateDatabase(TTdbDatabaseType::dbtDbDirectory, location, TTdbManagementLevel::tmlUnmanaged,
                                     emNone, u""),
              0);
    EXPECT_TRUE(std::filesystem::is_directory(FDir.File("a/b/dict")));
    session.Catalog()->FLocation = location;
    ASSERT_EQ(session.OpenDb(), 0) << Error(session);
    // Creating a database while the session has one open throws instead of returning a code.
    EXPECT_THROW(session.CreateDatabase(TTdbDatabaseType::dbtDbDirectory, location,
                                        TTdbManagementLevel::tmlUnmanaged, emNone, u""),
                 Exception);
    // Two tables and one record put files into the directory before it is deleted.
    MakeDictionary(session);
    MakeDictionary(session, u"Second");
    const TTdbRltnIdx index = Open(session);
    EXPECT_EQ(AddEntry(*session.Catalog()->GetBaseTable(index), u"Haus", u"ház"), 1) << Error(session);
    session.CloseDb();

    // Deleting removes the database directory but keeps its parent a/b.
    EXPECT_EQ(session.DeleteDatabase(location, u""), 0) << Error(session);
    EXPECT_FALSE(std::filesystem::exists(FDir.File("a/b/dict")));
    EXPECT_TRUE(std::filesystem::is_directory(FDir.File("a/b")));
}

TEST_F(SessionTest, DeletingADatabaseKeepsFilesThatAreNoTables) {
    TTdbLocalSession& session = OpenSession();
    MakeDictionary(session);
    session.CloseDb();
    FDir.Write("letter.txt", "dear");
    // A file that is no table stops the directory from being deleted (-135); the table file goes
    // anyway and the foreign file stays.
    EXPECT_EQ(session.DeleteDatabase(Dir(), u""), -135);
    EXPECT_EQ(Error(session), "Cannot delete the directory \"" + FDir.Path() + "\"");
    EXPECT_EQ(FDir.Read("letter.txt"), "dear");
    EXPECT_FALSE(std::filesystem::exists(FDir.File("Deu_Hun.tdbt")));
}

TEST_F(SessionTest, DatabasesThatAreNotBuiltAreRefused) {
    TTdbLocalSession& session = NewSession();
    // Single-file and managed databases are both refused with -187, "not supported".
    EXPECT_EQ(session.CreateDatabase(TTdbDatabaseType::dbtSingleFile, Dir() + u"/box", TTdbManagementLevel::tmlUnmanaged,
                                     emNone, u""),
              -187);
    EXPECT_EQ(session.CreateDatabase(TTdbDatabaseType::dbtDbDirectory, Dir() + u"/m", TTdbManagementLevel::tmlManaged,
                                     emNone, u""),
              -187);
    EXPECT_EQ(Error(session), "This feature is not supported: managed database");
    FDir.Write("file", "x");
    // A path below a regular file cannot be created, which gives kTdbApiCannotCreateDatabase
    // rather than -187.
    EXPECT_EQ(session.CreateDatabase(TTdbDatabaseType::dbtDbDirectory, Dir() + u"/file/sub",
                                     TTdbManagementLevel::tmlUnmanaged, emNone, u""),
              kTdbApiCannotCreateDatabase);
}
