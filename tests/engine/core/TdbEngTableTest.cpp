// The handle API's open tables and table handles: relation queries, the
// 255 table handles and their reuse, invalid handles, closing.
#include "tests/engine/core/TdbEngFixture.h"

#include <functional>

// Fixture that opens Deu_Hun in FSess with rights 15 and, on teardown, deletes every table handle
// from 1 to 255, ignoring the results.
class TdbEngTableTest : public TdbEngTest {
protected:
    void SetUp() override {
        TdbEngTest::SetUp();
        FRltn = TdbSessOpenTable(FSess, u"Deu_Hun", u"", 15, true, false);
        ASSERT_GT(FRltn, 0) << LastError(FSess).Message;
    }
    void TearDown() override {
        for (int16_t handle = 1; handle <= 255; ++handle) TdbTableDelete(handle);
        TdbEngTest::TearDown();
    }

    int16_t FRltn = 0;
};

TEST_F(TdbEngTableTest, RelationQueries) {
    TTdbTableInfo info{};
    ASSERT_EQ(TdbRltnGetTableInfo(FRltn, info), 0);
    EXPECT_EQ(std::u16string(info.FileName), u"Deu_Hun.tdbt");
    EXPECT_EQ(info.Level, 6);
    EXPECT_EQ(info.EncryptionMethod, 0);
    EXPECT_EQ(TdbRltnRecordCount(FRltn), 0) << "an empty table";
    EXPECT_EQ(TdbRltnActivateEditLocks(FRltn, true), 0);

    char16_t text[100];
    // 7 is the length of "DEU;HUN".
    EXPECT_EQ(TdbRltnGetIndexNames(FRltn, text, 99), 7);
    EXPECT_EQ(std::u16string(text), u"DEU;HUN");
    EXPECT_EQ(TdbRltnGetName(FRltn, text, 99, false), 0);
    EXPECT_EQ(std::u16string(text), u"Deu_Hun");

    struct DescCase {
        const char16_t* Index;
        int16_t Result;
        const char16_t* Desc;
    };
    // Index names are matched ignoring case and returned in their stored spelling; an unknown
    // index gives -16 and leaves the text empty.
    const DescCase descs[] = {{u"HUN", 0, u"HUN"}, {u"deu", 0, u"DEU"}, {u"LEIR", -16, u""}};
    for (const DescCase& c : descs) {
        std::fill(std::begin(text), std::end(text), u'\0');
        EXPECT_EQ(TdbRltnGetIndexDesc(FRltn, c.Index, text, 99, true, 0), c.Result) << Utf16ToUtf8(c.Index);
        EXPECT_EQ(std::u16string(text), c.Desc) << Utf16ToUtf8(c.Index);
    }
    EXPECT_EQ(TdbRltnGetRealIndexName(FRltn, u"hun", text, 99), 0);
    EXPECT_EQ(std::u16string(text), u"HUN");
    EXPECT_EQ(TdbRltnGetRealIndexName(FRltn, u"Nothing", text, 99), -16);
    // With MaxLen 1, only the first character is copied.
    EXPECT_EQ(TdbRltnGetRealIndexName(FRltn, u"DEU", text, 1), 0);
    EXPECT_EQ(std::u16string(text), u"D") << "cut to MaxLen";
}

TEST_F(TdbEngTableTest, InvalidRelationHandlesGiveMinus17) {
    TTdbTableInfo info{};
    char16_t text[20];
    // unknownIndex belongs to this session but points at index 200, which is not open;
    // otherSession uses index 1 of session FSess + 1, which does not exist.
    const int16_t unknownIndex = static_cast<int16_t>((FSess - 1) * 256 + 200);
    const int16_t otherSession = static_cast<int16_t>(FSess * 256 + 1); // no such session
    const std::function<int32_t(int16_t)> calls[] = {
        [&](int16_t h) { return TdbRltnClose(h); },
        [&](int16_t h) { return TdbRltnActivateEditLocks(h, true); },
        [&](int16_t h) { return TdbRltnGetTableInfo(h, info); },
        [&](int16_t h) { return TdbRltnRecordCount(h); },
        [&](int16_t h) { return TdbRltnGetIndexDesc(h, u"DEU", text, 19, true, 0); },
        [&](int16_t h) { return TdbRltnGetRealIndexName(h, u"DEU", text, 19); },
        [&](int16_t h) { return TdbRltnGetIndexNames(h, text, 19); },
        [&](int16_t h) { return TdbRltnGetName(h, text, 19, true); },
        [&](int16_t h) { return TdbTableCreate(h, u"Grid"); },
    };
    for (const int16_t handle : {int16_t{0}, int16_t{-1}, unknownIndex, otherSession})
        for (size_t i = 0; i < std::size(calls); ++i) EXPECT_EQ(calls[i](handle), -17) << "call " << i;
    // Once closed, FRltn must be rejected with -17 just like the made-up handles.
    ASSERT_EQ(TdbRltnClose(FRltn), 0);
    for (size_t i = 0; i < std::size(calls); ++i) EXPECT_EQ(calls[i](FRltn), -17) << "closed, call " << i;
}

TEST_F(TdbEngTableTest, TableHandlesAndTheirQueries) {
    const int16_t table = TdbTableCreate(FRltn, u"Grid");
    ASSERT_GT(table, 0) << LastError(FSess).Message;
    EXPECT_EQ(TdbTableGetRltnHdl(table), FRltn);
    EXPECT_EQ(TdbTableGetRltnVersion(table), 6);
    EXPECT_EQ(TdbTableCanModify(table), 1);
    char16_t name[40];
    EXPECT_EQ(TdbTableGetRltnName(table, name, 39, true), 0);
    EXPECT_EQ(std::u16string(name), u"Deu_Hun.tdbt");
    // Without its extension the name is Deu_Hun, and MaxLen 3 cuts it to Deu.
    EXPECT_EQ(TdbTableGetRltnName(table, name, 3, false), 0);
    EXPECT_EQ(std::u16string(name), u"Deu");
    EXPECT_EQ(TdbTableSetOnChange(table, {}), 0);

    // The relation cannot be closed while a table handle still uses it, so close gives -51 and
    // removing the table by name gives -100.
    EXPECT_EQ(TdbRltnClose(FRltn), -51) << "a cursor still uses it";
    EXPECT_EQ(TdbSessRemoveTable(FSess, u"Deu_Hun"), -100);
    EXPECT_EQ(TdbTableDelete(table), 0);
    // Deleting a handle a second time gives -101.
    EXPECT_EQ(TdbTableDelete(table), -101);
    EXPECT_EQ(TdbRltnClose(FRltn), 0);

    // Rights 0 open the table so that a table handle made on it reports that it cannot modify.
    const int16_t readOnly = TdbSessOpenTable(FSess, u"Deu_Hun", u"", 0, true, false);
    ASSERT_GT(readOnly, 0);
    const int16_t browse = TdbTableCreate(readOnly, u"Browse");
    EXPECT_EQ(TdbTableCanModify(browse), 0);
}

TEST_F(TdbEngTableTest, InvalidTableHandlesGiveMinus101) {
    const int16_t freed = TdbTableCreate(FRltn, u"Grid");
    ASSERT_GT(freed, 0);
    ASSERT_EQ(TdbTableDelete(freed), 0);
    char16_t name[10];
    const std::function<int32_t(int16_t)> calls[] = {
        [&](int16_t h) { return TdbTableDelete(h); },
        [&](int16_t h) { return TdbTableSetOnChange(h, {}); },
        [&](int16_t h) { return TdbTableCanModify(h); },
        [&](int16_t h) { return TdbTableGetRltnHdl(h); },
        [&](int16_t h) { return TdbTableGetRltnVersion(h); },
        [&](int16_t h) { return TdbTableGetRltnName(h, name, 9, false); },
    };
    // Besides 0, a negative handle and a freed one, the list includes 256 and 1000, which lie
    // above the handle range 1 to 255.
    for (const int16_t handle : {int16_t{0}, int16_t{-4}, freed, int16_t{256}, int16_t{1000}})
        for (size_t i = 0; i < std::size(calls); ++i) EXPECT_EQ(calls[i](handle), -101) << "call " << i;
}

TEST_F(TdbEngTableTest, TwoHundredFiftyFiveHandlesThenNoSlotAndReuse) {
    std::vector<int16_t> handles;
    for (int i = 0; i < 255; ++i) {
        const int16_t handle = TdbTableCreate(FRltn, u"Grid");
        // Handles are given out from 1 upward, so the i-th creation must return i + 1.
        ASSERT_EQ(handle, i + 1) << LastError(FSess).Message;
        handles.push_back(handle);
    }
    // With all 255 slots taken, the next creation gives -2.
    EXPECT_EQ(TdbTableCreate(FRltn, u"Grid"), -2);
    ASSERT_EQ(TdbTableDelete(7), 0);
    EXPECT_EQ(TdbTableCreate(FRltn, u"Grid"), 7) << "the lowest free slot is taken";
    // Deleting the session frees its handles.
    ASSERT_EQ(TdbSessDelete(FSess), 0);
    // FSess is removed from FApiSessions because it has already been deleted here.
    std::erase(FApiSessions, FSess);
    EXPECT_EQ(TdbTableCanModify(7), -101);
    const int16_t session = OpenApiSession();
    const int16_t rltn = TdbSessOpenTable(session, u"Deu_Hun", u"", 15, true, false);
    // Deleting the session freed all 255 handles, so the new session's first table gets handle 1
    // again.
    EXPECT_EQ(TdbTableCreate(rltn, u"Grid"), 1);
}

TEST_F(TdbEngTableTest, CloseDbFreesTheSessionsHandlesOnly) {
    const int16_t other = OpenApiSession();
    const int16_t otherRltn = TdbSessOpenTable(other, u"Deu_Hun", u"", 15, true, false);
    const int16_t mine = TdbTableCreate(FRltn, u"Mine");
    const int16_t theirs = TdbTableCreate(otherRltn, u"Theirs");
    ASSERT_GT(mine, 0);
    ASSERT_GT(theirs, 0);
    // CloseDb frees only the table handles of FSess: the other session's handle keeps working, and
    // FRltn becomes invalid with -17.
    ASSERT_EQ(TdbSessCloseDb(FSess), 0);
    EXPECT_EQ(TdbTableCanModify(mine), -101);
    EXPECT_EQ(TdbTableCanModify(theirs), 1);
    EXPECT_EQ(TdbRltnRecordCount(FRltn), -17);
}
