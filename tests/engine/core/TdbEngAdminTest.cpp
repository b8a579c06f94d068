// The handle API's administration: databases, creating, checking, renaming
// and deleting tables, and their indexes.
#include "tests/engine/core/TdbEngFixture.h"

#include <filesystem>
#include <functional>

namespace {

// Builds a nullable column spec with all other members zeroed; the name is copied with its
// terminating null, so it must fit into field.Name.
TTdbFieldSpec Field(const char16_t* Name, int16_t Type, int32_t Param) {
    TTdbFieldSpec field{};
    std::u16string name(Name);
    std::copy_n(name.c_str(), name.size() + 1, field.Name);
    field.FldType = Type;
    field.Param = Param;
    field.Options = static_cast<uint8_t>(kColumnNullable);
    return field;
}

} // namespace

class TdbEngAdminTest : public TdbEngTest {
protected:
    void TearDown() override {
        // Deletes cursor handles 1 to 255, so cursors a failed test leaves open are gone before
        // the base fixture tears down.
        for (int16_t handle = 1; handle <= 255; ++handle) TdbTableDelete(handle);
        TdbEngTest::TearDown();
    }
    bool FileExists(const std::string& Name) const { return std::filesystem::exists(FDir.Path() + "/" + Name); }
};

TEST_F(TdbEngAdminTest, CreateTableAndItsIndexes) {
    TTdbFieldSpec fields[] = {Field(u"Wort", kTypeString, 30), Field(u"Art", kTypeEnum, 0),
                              Field(u"Text", kTypeMemo, 0)};
    std::u16string names = u"Nomen,Verb";
    // SelectOrLink of column 2, the enum Art, holds its value names separated by commas.
    std::copy_n(names.c_str(), names.size() + 1, fields[1].SelectOrLink);
    ASSERT_EQ(TdbSessCreateTable(FSess, u"Words", 0, 0, u"", fields, 3), 0) << LastError(FSess).Message;
    // A second table of the same name gives -14, with -72 as the last error.
    EXPECT_EQ(TdbSessCreateTable(FSess, u"Words", 0, 0, u"", fields, 3), -14);
    EXPECT_EQ(LastError(FSess).Code, -72);
    TTdbFieldSpec bad[] = {Field(u"A", kTypeString, 0)};
    // A string column of length 0 is refused and leaves no table behind.
    EXPECT_EQ(TdbSessCreateTable(FSess, u"Bad", 0, 0, u"", bad, 1), -14) << "a string needs a length";
    EXPECT_EQ(TdbSessExistsTable(FSess, u"Bad"), 0);

    const int16_t rltn = TdbSessOpenTable(FSess, u"Words", u"", 15, true, false);
    ASSERT_GT(rltn, 0);
    const int16_t table = TdbTableCreate(rltn, u"Words");
    TTdbFieldSpec spec{};
    // Column numbers start at 1, so 2 is Art; its value names come back as they were given.
    ASSERT_EQ(TdbTableGetFieldSpec(table, 2, spec), 0);
    EXPECT_EQ(std::u16string(spec.SelectOrLink), u"Nomen,Verb");
    ASSERT_EQ(TdbTableDelete(table), 0);

    // The rows run in order on one relation, so each row's expected index list (names joined by
    // ';') holds what the rows before it left.
    struct Case {
        std::function<int16_t()> Call;
        int16_t Result;
        int16_t LastError; // 0: not looked at
        const char16_t* Indexes;
    };
    // Trace: WORT is added; ART is unique on descending Art, then Wort; an unknown column gives
    // -100 and no index; names are matched case-insensitively, so "wort" deletes WORT and a second
    // delete gives -16 (-36); restructuring is refused with -21 (-187).
    const Case cases[] = {
        {[&] { return TdbRltnCreateIndex(rltn, u"WORT", u"Wort", false); }, 0, 0, u"WORT"},
        {[&] { return TdbRltnCreateIndex(rltn, u"ART", u"-Art, Wort", true); }, 0, 0, u"WORT;ART"},
        {[&] { return TdbRltnCreateIndex(rltn, u"X", u"Nothing", false); }, -100, 0, u"WORT;ART"},
        {[&] { return TdbRltnRefreshIndex(rltn); }, 0, 0, u"WORT;ART"},
        {[&] { return TdbRltnDeleteIndex(rltn, u"wort"); }, 0, 0, u"ART"},
        {[&] { return TdbRltnDeleteIndex(rltn, u"WORT"); }, -16, -36, u"ART"},
        {[&] { return TdbRltnRestructure(rltn, fields, 3); }, -21, -187, u"ART"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].Call(), cases[i].Result) << "case " << i << ": " << LastError(FSess).Message;
        if (cases[i].LastError != 0) {
            EXPECT_EQ(LastError(FSess).Code, cases[i].LastError) << "case " << i;
        }
        char16_t list[100];
        // The list is written into a buffer of 99 characters plus the terminator.
        TdbRltnGetIndexNames(rltn, list, 99);
        EXPECT_EQ(std::u16string(list), cases[i].Indexes) << "case " << i;
    }
    char16_t desc[100];
    // The result is 1 for a unique index, and the key expression comes back exactly as it was
    // given.
    EXPECT_EQ(TdbRltnGetIndexDesc(rltn, u"ART", desc, 99, true, 0), 1) << "a unique index";
    EXPECT_EQ(std::u16string(desc), u"-Art, Wort");
}

TEST_F(TdbEngAdminTest, AnIndexWhoseFileIsLostCanBeDeleted) {
    TTdbFieldSpec fields[] = {Field(u"Wort", kTypeString, 30)};
    ASSERT_EQ(TdbSessCreateTable(FSess, u"Words", 0, 0, u"", fields, 1), 0) << LastError(FSess).Message;
    int16_t rltn = TdbSessOpenTable(FSess, u"Words", u"", 15, true, false);
    ASSERT_GT(rltn, 0);
    ASSERT_EQ(TdbRltnCreateIndex(rltn, u"WORT", u"Wort", false), 0) << LastError(FSess).Message;
    ASSERT_EQ(TdbRltnClose(rltn), 0);
    // Index files are named <table>!<index>.tdbi in the database directory.
    ASSERT_TRUE(FileExists("Words!WORT.tdbi"));
    std::filesystem::remove(FDir.Path() + "/Words!WORT.tdbi");
    rltn = TdbSessOpenTable(FSess, u"Words", u"", 15, true, false);
    ASSERT_GT(rltn, 0) << LastError(FSess).Message;
    // With its file gone the index still opens, and it can be deleted by name; afterwards no index
    // is listed and a second delete gives -16.
    EXPECT_EQ(TdbRltnDeleteIndex(rltn, u"wort"), 0) << LastError(FSess).Message;
    char16_t list[100];
    TdbRltnGetIndexNames(rltn, list, 99);
    EXPECT_EQ(std::u16string(list), u"");
    EXPECT_EQ(TdbRltnDeleteIndex(rltn, u"WORT"), -16);
    EXPECT_EQ(TdbRltnCreateIndex(rltn, u"WORT", u"Wort", false), 0) << LastError(FSess).Message;
    EXPECT_TRUE(FileExists("Words!WORT.tdbi"));
}

TEST_F(TdbEngAdminTest, RenameCheckAndDeleteTables) {
    EXPECT_EQ(TdbSessExistsTable(FSess, u"Deu_Hun"), 1);
    EXPECT_EQ(TdbSessExistsTable(FSess, u"Hun_Deu"), 0);
    ASSERT_EQ(TdbSessRenameTable(FSess, u"Deu_Hun", u"Hun_Deu"), 0) << LastError(FSess).Message;
    EXPECT_EQ(TdbSessExistsTable(FSess, u"Deu_Hun"), 0);
    EXPECT_EQ(TdbSessExistsTable(FSess, u"Hun_Deu"), 1);
    EXPECT_TRUE(FileExists("Hun_Deu.tdbt"));
    EXPECT_FALSE(FileExists("Deu_Hun.tdbt"));
    // Renaming opens the table internally, and no relation handle is left open afterwards.
    EXPECT_EQ(TdbSessFindRltnHdl(FSess, u"Hun_Deu"), 0) << "a table opened to rename it is closed again";
    // A missing source table gives -100, with -37 (file not found) as the last error.
    EXPECT_EQ(TdbSessRenameTable(FSess, u"Deu_Hun", u"X"), -100);
    EXPECT_EQ(LastError(FSess).Code, -37);

    char16_t result[100];
    // The check returns a relation handle for its results; the result buffer names that relation,
    // and the checked table itself is not left open.
    const int16_t checked = TdbSessCheckTable(FSess, u"Hun_Deu", result, 99, {});
    ASSERT_GT(checked, 0) << LastError(FSess).Message;
    EXPECT_NE(std::u16string(result).find(u"CheckResults"), std::u16string::npos);
    EXPECT_GE(TdbRltnRecordCount(checked), 0);
    EXPECT_EQ(TdbSessFindRltnHdl(FSess, u"Hun_Deu"), 0);
    EXPECT_EQ(TdbSessCheckTable(FSess, u"Missing", result, 99, {}), -1);

    const int16_t rltn = TdbSessOpenTable(FSess, u"Hun_Deu", u"", 15, true, false);
    // An open cursor keeps the table in use: rename gives -100 and delete gives -51, both with
    // -175.
    const int16_t table = TdbTableCreate(rltn, u"InUse");
    EXPECT_EQ(TdbSessRenameTable(FSess, u"Hun_Deu", u"Other"), -100);
    EXPECT_EQ(LastError(FSess).Code, -175);
    EXPECT_EQ(TdbSessDeleteTable(FSess, u"Hun_Deu"), -51);
    EXPECT_EQ(LastError(FSess).Code, -175);
    ASSERT_EQ(TdbTableDelete(table), 0);
    EXPECT_EQ(TdbSessDeleteTable(FSess, u"Hun_Deu"), 0) << LastError(FSess).Message;
    EXPECT_EQ(TdbSessExistsTable(FSess, u"Hun_Deu"), 0);
    EXPECT_FALSE(FileExists("Hun_Deu.tdbt"));
    // Deleting a table that no longer exists gives -51.
    EXPECT_EQ(TdbSessDeleteTable(FSess, u"Hun_Deu"), -51);
}

TEST_F(TdbEngAdminTest, CreateAndDeleteDatabases) {
    const std::u16string location = Dir() + u"/more/dict";
    const int16_t session = TdbCreateSession(location.c_str());
    // Kept in FApiSessions so the fixture removes the session at teardown.
    FApiSessions.push_back(session);
    ASSERT_EQ(TdbSessCreateDatabase(session, 0, location.c_str(), 0, 0, u""), 0);
    EXPECT_TRUE(FileExists("more/dict"));
    // Type 1 is refused with -54, with -187 "not supported" as the last error.
    EXPECT_EQ(TdbSessCreateDatabase(session, 1, (location + u"2").c_str(), 0, 0, u""), -54);
    EXPECT_EQ(LastError(session).Code, -187);
    ASSERT_EQ(TdbSessOpenDb(session, nullptr, u"", u"", 0, 0), 0);
    MakeDictionary(*LocalSession(session));

    // A failure that is no engine error still stays inside the API.
    EXPECT_EQ(TdbSessCreateDatabase(session, 0, location.c_str(), 0, 0, u""), -102);
    const TLastError error = LastError(session);
    EXPECT_EQ(error.Code, -123);
    EXPECT_EQ(error.Message, "Exception: Session must not be open to create a new database.");

    // Compressing and backing up both give -100 with -187.
    EXPECT_EQ(TdbSessCompressDatabase(session, {}), -100);
    EXPECT_EQ(LastError(session).Code, -187);
    EXPECT_EQ(TdbSessBackupDatabase(session, u"elsewhere", 0, {}), -100);
    EXPECT_EQ(LastError(session).Code, -187);

    ASSERT_EQ(TdbSessDeleteDatabase(session, location.c_str(), u""), 0) << LastError(session).Message;
    EXPECT_FALSE(FileExists("more/dict"));
}

TEST_F(TdbEngAdminTest, InvalidHandles) {
    char16_t text[20];
    TTdbFieldSpec field = Field(u"A", kTypeString, 10);
    const std::function<int32_t(int16_t)> sessionCalls[] = {
        [](int16_t h) { return TdbSessCreateDatabase(h, 0, u"x", 0, 0, u""); },
        [](int16_t h) { return TdbSessDeleteDatabase(h, u"x", u""); },
        [](int16_t h) { return TdbSessCompressDatabase(h, {}); },
        [](int16_t h) { return TdbSessBackupDatabase(h, u"x", 0, {}); },
        [&](int16_t h) { return TdbSessCheckTable(h, u"Deu_Hun", text, 19, {}); },
        [](int16_t h) { return TdbSessExistsTable(h, u"Deu_Hun"); },
        [](int16_t h) { return TdbSessRenameTable(h, u"Deu_Hun", u"X"); },
        [](int16_t h) { return TdbSessDeleteTable(h, u"Deu_Hun"); },
        [&](int16_t h) { return TdbSessCreateTable(h, u"New", 0, 0, u"", &field, 1); },
    };
    // Handle 0 and the free handle 99 name no session, and every session call answers -105.
    for (const int16_t handle : {int16_t{0}, int16_t{99}})
        for (size_t i = 0; i < std::size(sessionCalls); ++i) EXPECT_EQ(sessionCalls[i](handle), -105) << "call " << i;
    const std::function<int32_t(int16_t)> relationCalls[] = {
        [](int16_t h) { return TdbRltnCreateIndex(h, u"X", u"DEU", false); },
        [](int16_t h) { return TdbRltnDeleteIndex(h, u"DEU"); },
        [](int16_t h) { return TdbRltnRefreshIndex(h); },
        [&](int16_t h) { return TdbRltnRestructure(h, &field, 1); },
    };
    // The second handle is CalcRltnHdl(FSess, 3), a relation index the session has not opened;
    // like 0, it gives -17 from each relation call.
    for (const int16_t handle : {int16_t{0}, static_cast<int16_t>((FSess - 1) * 256 + 3)})
        for (size_t i = 0; i < std::size(relationCalls); ++i) EXPECT_EQ(relationCalls[i](handle), -17) << "call " << i;
}

TEST_F(TdbEngAdminTest, ThePasswordCallbackSuppliesTheKeyOfATable) {
    TTdbFieldSpec fields[] = {Field(u"Wort", kTypeString, 30)};
    ASSERT_EQ(TdbSessCreateTable(FSess, u"Secret", 6, 1, u"geheim", fields, 1), 0) << LastError(FSess).Message;
    // A wrong key and an empty key both give -12 when the table is opened.
    EXPECT_EQ(TdbSessOpenTable(FSess, u"Secret", u"falsch", 15, true, false), -12);
    EXPECT_EQ(TdbSessOpenTable(FSess, u"Secret", u"", 15, true, false), -12);
    char16_t result[100];
    EXPECT_EQ(TdbSessCheckTable(FSess, u"Secret", result, 99, {}), -1) << "no key and nobody to ask";

    std::vector<std::pair<int16_t, std::u16string>> asked;
    std::u16string filler;
    // The callback records who asked, keeps the buffer it was given, and writes a wrong key on the
    // first call and the right one after that.
    ASSERT_EQ(TdbSessSetPasswordCallback(FSess, [&](int16_t SessHdl, const std::u16string& Table, char16_t* Buffer) {
        asked.emplace_back(SessHdl, Table);
        filler = Buffer;
        const std::u16string key = asked.size() == 1 ? u"falsch" : u"geheim";
        std::copy_n(key.c_str(), key.size() + 1, Buffer);
        return 0;
    }), 0);
    EXPECT_GT(TdbSessCheckTable(FSess, u"Secret", result, 99, {}), 0) << LastError(FSess).Message;
    // The wrong first key makes the engine call again, so two calls reach the right key.
    ASSERT_EQ(asked.size(), 2u) << "asked again after a wrong key";
    EXPECT_EQ(asked[0], std::make_pair(FSess, std::u16string(u"Secret")));
    // The buffer arrives filled with 255 copies of one character.
    EXPECT_EQ(filler, std::u16string(255, static_cast<char16_t>(0x5858)));

    // A callback that returns non-zero gives up: the check fails with -1 and -38 as the last
    // error.
    ASSERT_EQ(TdbSessSetPasswordCallback(FSess, [&](int16_t, const std::u16string&, char16_t*) { return 1; }), 0);
    EXPECT_EQ(TdbSessCheckTable(FSess, u"Secret", result, 99, {}), -1) << "the callback gave up";
    EXPECT_EQ(LastError(FSess).Code, -38);
}
