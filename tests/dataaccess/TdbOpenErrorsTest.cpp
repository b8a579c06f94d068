// Opening fails with the context of the step that failed, the engine's
// message for the result and the reason the engine recorded: a missing table,
// a missing directory, a table another program holds exclusively. The
// dataset stays closed and holds no cursor.
#include "DictionaryFixture.h"

#include "dataaccess/ZererAZError.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Returns the message of the EDatabaseError that Open throws, or "(opened)" when the open
// succeeds.
std::u16string OpenError(TTdbTable& table) {
    try {
        table.Open();
    } catch (const EDatabaseError& error) {
        return error.Message();
    }
    return u"(opened)";
}

// Waits up to five seconds for a byte on the pipe.
bool ReadByte(int fd) {
    pollfd poller{fd, POLLIN, 0};
    char byte = 0;
    // True only when poll reports the descriptor ready and one byte is read. A five-second
    // time-out or end of file gives false.
    return ::poll(&poller, 1, 5000) == 1 && ::read(fd, &byte, 1) == 1;
}

}  // namespace

// In an existing but empty directory the error names the table, and the dataset keeps no cursor
// handle.
TEST_F(DictionaryTest, AMissingTableNamesTheTable) {
    std::filesystem::create_directory(FDir.File("nothing"));
    Bind(FDir.File("nothing"), u"HUN");
    EXPECT_EQ(OpenError(*FTable),
              u"Opening table \"Deu_Hun\": Cannot open table. File not found or access denied: \"Deu_Hun\"");
    EXPECT_FALSE(FTable->Active());
    EXPECT_EQ(FTable->Handle(), 0);
}

// The database error names the directory path, and the engine's reason names that path with
// ".tdbd" added. The database is left disconnected.
TEST_F(DictionaryTest, AMissingDirectoryNamesTheDirectory) {
    const std::string missing = FDir.File("no-such-directory");
    Bind(missing, u"HUN");
    const std::u16string path = std::filesystem::path(missing).u16string();
    EXPECT_EQ(OpenError(*FTable), u"Opening database \"" + path + u"\": Database not found. File not found or access denied: \"" +
                                      path + u".tdbd\"");
    EXPECT_FALSE(FTable->Active());
    EXPECT_FALSE(FDatabase->Connected());
}

TEST_F(DictionaryTest, ATableHeldExclusivelyElsewhereCannotBeOpened) {
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The forked child holds the table exclusively, signals on ready, and waits up to five seconds
    // for done. It exits 0 only if all of that succeeded, and _exit ends it without destructors or
    // atexit handlers running.
    if (child == 0) {
        // The other program: holds the table alone until told to stop.
        int code = 1;
        try {
            TTdbDatabase database;
            database.SetDatabaseName(u"Other");
            database.SetLocation(std::filesystem::path(FDir.File("dict")).u16string());
            TTdbTable table;
            table.SetDatabaseName(u"Other");
            table.SetTableName(u"Deu_Hun");
            table.SetExclusive(true);
            table.Open();
            (void)!::write(ready[1], "r", 1);
            ReadByte(done[0]);
            code = 0;
        } catch (...) {
        }
        ::_exit(code);
    }
    ASSERT_TRUE(ReadByte(ready[0]));
    Bind(FDir.File("dict"), u"HUN");
    const std::u16string text = OpenError(*FTable);
    (void)!::write(done[1], "d", 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(text, u"Opening table \"Deu_Hun\": Cannot open table. Table \"Deu_Hun\" is still in use by this or "
                    u"another application");
    EXPECT_FALSE(FTable->Active());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Closes the parent's copies of all four pipe ends; the child's copies closed when it exited.
    for (int fd : {ready[0], ready[1], done[0], done[1]})
        ::close(fd);
}

TEST_F(DictionaryTest, ATableWithoutNameIsRefusedByComponentName) {
    Bind(FDir.File("dict"), u"HUN");
    FTable->SetTableName(u"");
    // With an empty table name the message names the component ("Table1"), not a table.
    EXPECT_EQ(OpenError(*FTable), u"No table name defined for \"Table1\".");
}

TEST_F(DictionaryTest, AnIndexTheTableLacksIsRefused) {
    Bind(FDir.File("dict"), u"ENG");
    // "ENG" is not an index of Deu_Hun, so Open is refused and the dataset stays inactive.
    EXPECT_EQ(OpenError(*FTable), u"The index ENG does not exist");
    EXPECT_FALSE(FTable->Active());
}

TEST_F(DictionaryTest, DatabaseSettingsAndNames) {
    Bind(FDir.File("dict"), u"HUN");
    FTable->Open();
    // Location and private directory stay while connected.
    EXPECT_THROW(FDatabase->SetLocation(u"/elsewhere"), EDatabaseError);
    // The database name is also locked while connected.
    EXPECT_THROW(FDatabase->SetDatabaseName(u"Other"), EDatabaseError);
    EXPECT_EQ(FDatabase->GetTableNames(), std::vector<std::u16string>{u"Deu_Hun"});
    EXPECT_FALSE(FDatabase->InTransaction());
    FDatabase->StartTransaction();
    EXPECT_TRUE(FDatabase->InTransaction());
    FDatabase->Rollback();
    EXPECT_FALSE(FDatabase->InTransaction());

    // A second component of the same name cannot connect while the first is.
    TTdbDatabase twin;
    twin.SetDatabaseName(u"TdbDatabase1");
    twin.SetLocation(std::filesystem::path(FDir.File("dict")).u16string());
    // If Open succeeds, ADD_FAILURE records it and the test goes on.
    try {
        twin.Open();
        ADD_FAILURE() << "connected twice";
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(error.Message(), u"Duplicate database name: \"TdbDatabase1\"");
    }
    // After the twin's failed Open, two components carry the name, so resolving it for a dataset
    // is refused as not unique.
    TTdbTable other;
    other.SetDatabaseName(u"TdbDatabase1");
    other.SetTableName(u"Deu_Hun");
    try {
        other.Open();
        ADD_FAILURE() << "opened with two databases of the name";
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(error.Message(), u"Database name \"TdbDatabase1\" is not unique");
    }

    // Disconnecting closes the table; then the location may change.
    FDatabase->Close();
    EXPECT_FALSE(FTable->Active());
    FDatabase->SetLocation(u"/elsewhere");
    EXPECT_EQ(FDatabase->Location(), u"/elsewhere");
}

TEST_F(DictionaryTest, ADatasetNamingADirectoryUsesAnAutomaticDatabase) {
    TTdbTable table;
    // A database name that is a directory path ending in a backslash makes the table create an
    // automatic database. That database is found by the path without the backslash and disappears
    // when the table closes.
    table.SetDatabaseName(std::filesystem::path(FDir.File("dict")).u16string() + u"\\");
    table.SetTableName(u"Deu_Hun");
    table.Open();
    TTdbDatabase* automatic = TTdbDatabase::FindDatabase(std::filesystem::path(FDir.File("dict")).u16string());
    ASSERT_NE(automatic, nullptr);
    EXPECT_TRUE(automatic->Automatic());
    EXPECT_EQ(table.RecordCount(), kSampleWords + 1);
    table.Close();
    EXPECT_EQ(TTdbDatabase::FindDatabase(std::filesystem::path(FDir.File("dict")).u16string()), nullptr);
}
