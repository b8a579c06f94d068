// The handle API's navigation: moves, record and sequence numbers, bookmark
// comparison, refresh after changes by others and key searches.
#include "tests/engine/core/TdbEngFixture.h"

#include "engine/core/TdbCatalog.h"

#include <functional>

class TdbEngNavigationTest : public TdbEngTest {
protected:
    void SetUp() override {
        // The relation starts empty; tests that need records call Fill.
        TdbEngTest::SetUp();
        FRltn = TdbSessOpenTable(FSess, u"Deu_Hun", u"", 15, true, false);
        ASSERT_GT(FRltn, 0) << LastError(FSess).Message;
    }
    void TearDown() override {
        // Deletes all table handles from 1 to 255 before the sessions go.
        for (int16_t handle = 1; handle <= 255; ++handle) TdbTableDelete(handle);
        TdbEngTest::TearDown();
    }
    // Resolves any session's relation handle to its base table, so the Refresh test can append
    // through a second session.
    TTdbBaseTable& Table(int16_t SessHdl, int16_t RltnHdl) {
        return *LocalSession(SessHdl)->Catalog()->GetBaseTable(RltnIdxOfRltnHdl(RltnHdl));
    }
    // Records 1 to 5.
    void Fill() {
        // The records are added directly through the base table, not through a cursor, giving
        // record numbers 1 to 5 in this order.
        for (const auto& [deu, hun] : {std::pair{u"Haus", u"ház"}, {u"Apfel", u"alma"}, {u"Zug", u"vonat"},
                                       {u"Hand", u"kéz"}, {u"Brot", u"kenyér"}})
            ASSERT_GT(AddEntry(Table(FSess, FRltn), deu, hun), 0);
    }
    // Only column 1, DEU, is set on an initialised record, so each search compares on that key
    // alone.
    std::vector<uint8_t> KeyRecord(const std::u16string& Deu) {
        TTdbBaseTable& table = Table(FSess, FRltn);
        std::vector<uint8_t> record(static_cast<size_t>(table.RecordSize()));
        table.InitRecord(record.data(), true);
        table.SetAsStringW(record.data(), 1, Deu, false);
        return record;
    }

    int16_t FRltn = 0;
};

TEST_F(TdbEngNavigationTest, MovesOverAnEmptyTable) {
    const int16_t table = TdbTableCreate(FRltn, u"Grid");
    ASSERT_GT(table, 0);
    // On an empty table every move gives -11 and the record number is -1.
    EXPECT_EQ(TdbTableFirst(table), -11);
    EXPECT_EQ(TdbTableLast(table), -11);
    EXPECT_EQ(TdbTableMoveBy(table, 1), -11);
    EXPECT_EQ(TdbTableGetRecNo(table), -1);
    EXPECT_EQ(TdbTableGetRowCount(table), 0);
    EXPECT_EQ(TdbTableSetRecNo(table, 1), -11);
}

TEST_F(TdbEngNavigationTest, MovesInRecordOrder) {
    Fill();
    const int16_t table = TdbTableCreate(FRltn, u"Grid");
    ASSERT_GT(table, 0);
    struct Step {
        std::function<int32_t()> Call;
        int32_t Result;
        int32_t RecNo; // after the call
    };
    // The steps chain on one another. MoveBy(10) from 3 returns -11 yet stops at 5, SetRecNo(99)
    // fails and keeps 2, and SetRecNo(-1) returns 0 with no current record. In record order the
    // sequence number equals the record number.
    const Step steps[] = {
        {[&] { return TdbTableFirst(table); }, 1, 1},
        {[&] { return TdbTableMoveBy(table, 2); }, 0, 3},
        {[&] { return TdbTableMoveBy(table, 0); }, 0, 3},
        {[&] { return TdbTableMoveBy(table, 10); }, -11, 5},
        {[&] { return TdbTableLast(table); }, 1, 5},
        {[&] { return TdbTableMoveBy(table, -1); }, 0, 4},
        {[&] { return TdbTableSetRecNo(table, 2); }, 2, 2},
        {[&] { return TdbTableSetRecNo(table, 99); }, -11, 2},
        {[&] { return TdbTableGetSequenceNo(table); }, 2, 2},
        {[&] { return TdbTableSetSequenceNo(table, 4); }, 4, 4},
        {[&] { return TdbTableSetSequenceNo(table, 40); }, -11, 4},
        {[&] { return TdbTableSetRecNo(table, -1); }, 0, -1},
        {[&] { return TdbTableIsSequenced(table); }, 1, -1},
        {[&] { return TdbTableGetRowCount(table); }, 5, -1},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_EQ(steps[i].Call(), steps[i].Result) << "step " << i;
        EXPECT_EQ(TdbTableGetRecNo(table), steps[i].RecNo) << "step " << i;
    }
}

TEST_F(TdbEngNavigationTest, ComparesBookmarksInTheCursorsOrder) {
    Fill();
    const int16_t table = TdbTableCreate(FRltn, u"Grid");
    ASSERT_EQ(TdbTableSetRecNo(table, 3), 3);
    struct Case {
        const char16_t* Index;
        int32_t Bookmark1, Bookmark2;
        int16_t Result;
    };
    // The result is 0 when the first bookmark comes first, 2 when it comes after and 1 when both
    // are equal. A missing record number such as 99 comes before every record.
    const Case cases[] = {
        {u"", 2, 4, 0},    {u"", 4, 2, 2},    {u"", 3, 3, 1},
        {u"DEU", 1, 2, 2}, // Haus after Apfel
        {u"DEU", 5, 4, 0}, // Brot before Hand
        {u"HUN", 4, 5, 2}, // kéz after kenyér
        {u"DEU", 99, 1, 0}, {u"DEU", 1, 99, 2}, // a record not there
        {u"Nope", 1, 2, -16},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TdbTableCompareBookmarks(table, c.Index, c.Bookmark1, c.Bookmark2), c.Result)
            << Utf16ToUtf8(c.Index) << " " << c.Bookmark1 << " " << c.Bookmark2;
    EXPECT_EQ(TdbTableGetRecNo(table), 3) << "the cursor stays where it was";
}

TEST_F(TdbEngNavigationTest, LocateByKeyAndByCondition) {
    Fill();
    const int16_t table = TdbTableCreate(FRltn, u"Grid");
    ASSERT_EQ(TdbTableSetRecNo(table, 3), 3);
    struct Case {
        const char16_t* Index;
        const char16_t* Deu;
        bool ExactIn;
        int32_t Result;
        bool ExactOut;
    };
    // Each search restarts at record 3. Hau finds Haus (1) but not exactly, Hand finds 4 exactly,
    // and the index name deu in lower case still works. An exact search for Hau gives 0, and LEIR
    // gives -16.
    const Case cases[] = {
        {u"DEU", u"Hau", false, 1, false}, {u"DEU", u"Hand", false, 4, true}, {u"deu", u"B", false, 5, false},
        {u"DEU", u"Hau", true, 0, true},   {u"DEU", u"Zz", false, 0, false},  {u"LEIR", u"x", false, -16, false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(TdbTableSetRecNo(table, 3), 3);
        std::vector<uint8_t> record = KeyRecord(c.Deu);
        bool exact = c.ExactIn;
        EXPECT_EQ(TdbTableLocateRec2(table, c.Index, record.data(), 1, exact), c.Result) << Utf16ToUtf8(c.Deu);
        if (c.Result > 0) {
            EXPECT_EQ(exact, c.ExactOut) << Utf16ToUtf8(c.Deu);
        }
        // A result that is not positive leaves the cursor at record 3.
        EXPECT_EQ(TdbTableGetRecNo(table), c.Result > 0 ? c.Result : 3) << Utf16ToUtf8(c.Deu);
    }

    // Mode 0 reports the match but does not move the cursor, while 0x15 also matches KÉZ and moves
    // to record 4. A match of nothing gives 0, and a syntax error gives -44 with last error -25.
    EXPECT_EQ(TdbTableLocateRec3(table, u"HUN = 'kéz'", 0), 1);
    EXPECT_EQ(TdbTableGetRecNo(table), 3) << "mode 0 only tells";
    EXPECT_EQ(TdbTableLocateRec3(table, u"HUN = 'KÉZ'", 0x15), 1);
    EXPECT_EQ(TdbTableGetRecNo(table), 4) << "mode 5 goes there";
    EXPECT_EQ(TdbTableLocateRec3(table, u"HUN = 'nincs'", 5), 0);
    EXPECT_EQ(TdbTableLocateRec3(table, u"HUN = = 'x'", 5), -44);
    EXPECT_EQ(LastError(FSess).Code, -25);
}

TEST_F(TdbEngNavigationTest, RefreshSeesAnotherSessionsAppend) {
    Fill();
    const int16_t table = TdbTableCreate(FRltn, u"Grid");
    ASSERT_EQ(TdbTableLast(table), 1);
    // Refresh returns 0 with nothing new, and 1 once another session has appended, after which the
    // row count is 6.
    EXPECT_EQ(TdbTableRefresh(table, true), 0);
    const int16_t other = OpenApiSession();
    const int16_t otherRltn = TdbSessOpenTable(other, u"Deu_Hun", u"", 15, true, false);
    ASSERT_GT(AddEntry(Table(other, otherRltn), u"Eis", u"jég"), 0);
    EXPECT_EQ(TdbTableRefresh(table, true), 1);
    EXPECT_EQ(TdbTableGetRowCount(table), 6);
    EXPECT_EQ(TdbTableLast(table), 1);
    EXPECT_EQ(TdbTableGetRecNo(table), 6);
}

TEST_F(TdbEngNavigationTest, InvalidTableHandlesGiveMinus101) {
    bool exact = false;
    uint8_t record[200] = {};
    const std::function<int32_t(int16_t)> calls[] = {
        [](int16_t h) { return TdbTableFirst(h); },
        [](int16_t h) { return TdbTableLast(h); },
        [](int16_t h) { return TdbTableMoveBy(h, 1); },
        [](int16_t h) { return TdbTableGetRecNo(h); },
        [](int16_t h) { return TdbTableSetRecNo(h, 1); },
        [](int16_t h) { return TdbTableGetSequenceNo(h); },
        [](int16_t h) { return TdbTableSetSequenceNo(h, 1); },
        [](int16_t h) { return TdbTableIsSequenced(h); },
        [](int16_t h) { return TdbTableGetRowCount(h); },
        [](int16_t h) { return TdbTableCompareBookmarks(h, u"", 1, 2); },
        [](int16_t h) { return TdbTableRefresh(h, true); },
        [&](int16_t h) { return TdbTableLocateRec2(h, u"DEU", record, 1, exact); },
        [](int16_t h) { return TdbTableLocateRec3(h, u"DEU = 'x'", 0); },
    };
    const int16_t freed = TdbTableCreate(FRltn, u"Grid");
    ASSERT_EQ(TdbTableDelete(freed), 0);
    // Handle 300 lies beyond the 1 to 255 that the teardown clears, and it gives -101 as 0 and a
    // deleted handle do.
    for (const int16_t handle : {int16_t{0}, freed, int16_t{300}})
        for (size_t i = 0; i < std::size(calls); ++i) EXPECT_EQ(calls[i](handle), -101) << "call " << i;
}
