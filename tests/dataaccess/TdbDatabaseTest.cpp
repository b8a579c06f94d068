// The database-level operations: making and removing a database, checking a
// table into a table of findings, the tables opened at connect, and the
// operations the engine does not have.
#include "DictionaryFixture.h"

#include "dataaccess/ZererAZError.h"
#include "engine/core/TdbEng.h"

namespace {

// Runs the action and returns the message of the EDatabaseError it throws, or "(no error)" when it
// returns normally; any other exception type passes out to the test.
std::u16string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EDatabaseError& error) {
        return error.Message();
    }
    return u"(no error)";
}

}  // namespace

// CreateDatabase builds the nested "made/here" directory but leaves the component disconnected.
// Once it is open, a second CreateDatabase is refused as a name change. Compress fails while
// connected with a "not supported" reason, and while disconnected with a different message.
TEST_F(DictionaryTest, MakesAndRemovesADatabase) {
    TTdbDatabase database;
    database.SetDatabaseName(u"Made");
    const std::string location = FDir.File("made/here");
    database.SetLocation(std::filesystem::path(location).u16string());
    database.CreateDatabase();
    EXPECT_TRUE(std::filesystem::is_directory(location));
    EXPECT_FALSE(database.Connected());

    database.Open();
    EXPECT_TRUE(database.GetTableNames().empty());
    EXPECT_EQ(ErrorOf([&] { database.CreateDatabase(); }), u"Cannot change the database name when connected");
    const std::u16string compress = ErrorOf([&] { database.Compress(); });
    // rfind with position 0 is a starts-with test; the message is narrowed to char only for the
    // failure output.
    EXPECT_EQ(compress.rfind(u"Compressing database: ", 0), 0u) << std::string(compress.begin(), compress.end());
    EXPECT_NE(compress.find(u"This feature is not supported"), std::u16string::npos);
    database.Close();

    database.DeleteDatabase();
    EXPECT_FALSE(std::filesystem::exists(location));
    EXPECT_EQ(ErrorOf([&] { database.Compress(); }), u"Cannot perform this action on a disconnected database");
}

// Check fills the passed table and leaves it active; for the sample dictionary it holds no
// findings.
TEST_F(DictionaryTest, ChecksATableIntoATableOfFindings) {
    Bind(FDir.File("dict"), u"HUN");
    FDatabase->Open();
    TTdbTable findings;
    FDatabase->Check(u"Deu_Hun", findings);
    EXPECT_TRUE(findings.Active());
    // The engine keeps it among its temporary files.
    EXPECT_EQ(std::filesystem::path(findings.TableName()).filename(), "CheckResults.tdbt");
    EXPECT_NE(findings.FindField(u"Description"), nullptr);
    EXPECT_EQ(findings.RecordCount(), 0);
}

// Each TableDefs entry is opened by Open, and a positive session handle for "Deu_Hun" shows it is
// open. An entry that cannot be opened makes Open throw with the table named, and the database
// stays disconnected.
TEST_F(DictionaryTest, TableDefsOpenTheirTablesAtConnect) {
    Bind(FDir.File("dict"), u"HUN");
    FDatabase->TableDefs.push_back({u"Deu_Hun", true});
    FDatabase->Open();
    EXPECT_GT(TdbSessFindRltnHdl(FDatabase->Handle(), u"Deu_Hun"), 0);
    FDatabase->Close();

    FDatabase->TableDefs = {{u"Missing", false}};
    EXPECT_EQ(ErrorOf([&] { FDatabase->Open(); }),
              u"Opening table \"Missing\": Cannot open table. File not found or access denied: \"Missing\"");
    EXPECT_FALSE(FDatabase->Connected());
}
