// The handle API's order, range, filter, marks and editing on the dictionary
// table: each case through the API alone, with its error results.
#include "tests/engine/core/TdbEngFixture.h"

#include "engine/core/TdbCatalog.h"

#include <functional>

namespace {

// Five entries that SetUp appends in this order, so records 1 to 5 are Haus, Apfel, Zug, Hand and
// Brot. The expected walks below rest on this order; for example, DEU ascending gives Apfel Brot
// Hand Haus Zug.
const std::pair<const char16_t*, const char16_t*> kEntries[] = {
    {u"Haus", u"ház"}, {u"Apfel", u"alma"}, {u"Zug", u"vonat"}, {u"Hand", u"kéz"}, {u"Brot", u"kenyér"}};

} // namespace

class TdbEngEditingTest : public TdbEngTest {
protected:
    void SetUp() override {
        TdbEngTest::SetUp();
        // FRltn is the relation handle that TdbTableCreate takes, and that Relation and KeyRecord
        // turn back into the catalog's relation through RltnIdxOfRltnHdl.
        FRltn = TdbSessOpenTable(FSess, u"Deu_Hun", u"", 15, true, false);
        ASSERT_GT(FRltn, 0) << LastError(FSess).Message;
        FTable = TdbTableCreate(FRltn, u"Grid");
        ASSERT_GT(FTable, 0);
        // Each entry goes in through the API helper Append; a nonzero result stops the fixture and
        // shows the session's last error message.
        for (const auto& [deu, hun] : kEntries) ASSERT_EQ(Append(FTable, deu, hun), 0) << LastError(FSess).Message;
    }
    void TearDown() override {
        // Deletes every table handle from 1 to 255 and ignores the results, so handles a test made
        // itself (such as other) go too. This runs before the base TearDown, which deletes the
        // sessions.
        for (int16_t handle = 1; handle <= 255; ++handle) TdbTableDelete(handle);
        TdbEngTest::TearDown();
    }

    // Reads and writes fields of raw record buffers by column number: 1 is DEU, 2 is HUN and 3 is
    // the long value read by Leir.
    TTdbRelation& Relation() { return *LocalSession(FSess)->Catalog()->GetRelation(RltnIdxOfRltnHdl(FRltn)); }
    // The buffer is sized by TdbTableGetRecordSize and filled from the cursor's current record; a
    // failing get is only recorded as a failed expectation, and the buffer is still returned.
    std::vector<uint8_t> Record(int16_t Table) {
        std::vector<uint8_t> record(static_cast<size_t>(TdbTableGetRecordSize(Table)));
        EXPECT_EQ(TdbTableGetRecord(Table, record.data(), static_cast<int32_t>(record.size())), 0);
        return record;
    }
    // A search record for range bounds, sized by the relation, initialised by InitRecord and with
    // only column 1 set. For example, the bounds Ha and Hz take in Hand and Haus.
    std::vector<uint8_t> KeyRecord(const std::u16string& Deu) {
        std::vector<uint8_t> record(static_cast<size_t>(Relation().RecordSize()));
        LocalSession(FSess)->Catalog()->GetBaseTable(RltnIdxOfRltnHdl(FRltn))->InitRecord(record.data(), true);
        Relation().SetAsStringW(record.data(), 1, Deu, false);
        return record;
    }
    // A new entry through the API: its result (0 when posted).
    int16_t Append(int16_t Table, const std::u16string& Deu, const std::u16string& Hun,
                   const std::string& Leir = {}) {
        // A failing TdbTableAppend result is handed back before any record is read or written.
        if (const int16_t result = TdbTableAppend(Table); result < 0) return result;
        // The record buffer is taken from the cursor after the append, so columns not set here
        // keep the values the append gave them.
        std::vector<uint8_t> record = Record(Table);
        Relation().SetAsStringW(record.data(), 1, Deu, false);
        Relation().SetAsStringW(record.data(), 2, Hun, false);
        EXPECT_EQ(TdbTableSetRecord(Table, record.data(), static_cast<int32_t>(record.size())), 0);
        // Column 3 is written only when a text is given, so an empty Leir leaves the long value as
        // the append made it.
        if (!Leir.empty()) {
            EXPECT_EQ(TdbTableSetBlob(Table, 3, reinterpret_cast<const uint8_t*>(Leir.data()),
                                      static_cast<int32_t>(Leir.size())), 0);
        }
        // The helper's result is the result of posting: 0 when the new record is stored.
        return TdbTableAppendConfirm(Table);
    }
    std::string Deu(int16_t Table) {
        std::u16string deu;
        Relation().GetAsStringW(Record(Table).data(), 1, deu);
        return Utf16ToUtf8(deu);
    }
    // DEU of every record the cursor shows, in its order.
    std::string Walk(int16_t Table) {
        std::string walk;
        // Starts at TdbTableFirst and steps by 1 until a result is negative, so an empty view
        // gives an empty string. The walk leaves the cursor past the last record it showed.
        for (int16_t result = TdbTableFirst(Table); result >= 0; result = TdbTableMoveBy(Table, 1))
            walk += (walk.empty() ? "" : " ") + Deu(Table);
        return walk;
    }
    std::string Leir(int16_t Table) {
        int32_t type = 0;
        // TdbTableInitGetBlob gives the size of column 3 and fills type. A negative size makes the
        // buffer empty, and PerformGetBlob then copies the bytes into it.
        const int32_t size = TdbTableInitGetBlob(Table, 3, 0, type);
        std::string text(static_cast<size_t>(std::max(size, 0)), '\0');
        TdbTablePerformGetBlob(Table, reinterpret_cast<uint8_t*>(text.data()), size);
        return text;
    }

    int16_t FRltn = 0;
    // The Grid cursor on Deu_Hun that SetUp fills with the five entries.
    int16_t FTable = 0;
};

// The cases run in sequence, and each one starts from the order, range and index that the case
// before it left.
TEST_F(TdbEngEditingTest, OrderAndRange) {
    EXPECT_EQ(Walk(FTable), "Haus Apfel Zug Hand Brot");
    // Thirty characters, with 29 passed as the maximum, which leaves room for the terminating
    // zero.
    char16_t access[30];
    struct Case {
        std::function<int16_t()> Call;
        int16_t Result;
        const char* Walk;
        const char16_t* Access;
    };
    // Both bounds have the relation's full record size; passing one byte less gives -103 and keeps
    // the range already set.
    std::vector<uint8_t> lower = KeyRecord(u"Ha"), upper = KeyRecord(u"Hz");
    const auto size = static_cast<int32_t>(lower.size());
    // A failing call keeps the state before it: SetIndex with Nope gives -16 and the descending
    // DEU walk stays. The order HUN, DEU gets the access tmp001, and the empty index name gives
    // the record order Nummer, on which SetRange fails with -15.
    const Case cases[] = {
        {[&] { return TdbTableSetIndex(FTable, u"DEU", false); }, 0, "Apfel Brot Hand Haus Zug", u"DEU"},
        {[&] { return TdbTableSetIndex(FTable, u"DEU", true); }, 0, "Zug Haus Hand Brot Apfel", u"DEU"},
        {[&] { return TdbTableSetIndex(FTable, u"Nope", false); }, -16, "Zug Haus Hand Brot Apfel", u"DEU"},
        {[&] { return TdbTableSetSortOrder(FTable, u"HUN"); }, 0, "Apfel Haus Brot Hand Zug", u"HUN"},
        {[&] { return TdbTableSetSortOrder(FTable, u"Nothing"); }, -18, "Apfel Haus Brot Hand Zug", u"HUN"},
        // No index serves it: a temporary one is made.
        {[&] { return TdbTableSetSortOrder(FTable, u"HUN, DEU"); }, 0, "Apfel Haus Brot Hand Zug", u"tmp001"},
        {[&] { return TdbTableSetIndex(FTable, u"DEU", false); }, 0, "Apfel Brot Hand Haus Zug", u"DEU"},
        {[&] { return TdbTableSetRange(FTable, lower.data(), upper.data(), size, 1, 1); }, 0, "Hand Haus", u"DEU"},
        {[&] { return TdbTableSetRange(FTable, lower.data(), upper.data(), size - 1, 1, 1); }, -103, "Hand Haus",
         u"DEU"},
        {[&] { return TdbTableClearRange(FTable); }, 0, "Apfel Brot Hand Haus Zug", u"DEU"},
        {[&] { return TdbTableSetIndex(FTable, u"", false); }, 0, "Haus Apfel Zug Hand Brot", u"Nummer"},
        {[&] { return TdbTableSetRange(FTable, lower.data(), upper.data(), size, 1, 1); }, -15,
         "Haus Apfel Zug Hand Brot", u"Nummer"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].Call(), cases[i].Result) << "case " << i;
        EXPECT_EQ(Walk(FTable), cases[i].Walk) << "case " << i;
        // The current access name is checked after each call, whether the call failed or not.
        EXPECT_EQ(TdbTableGetAccess(FTable, access, 29), 0);
        EXPECT_EQ(std::u16string(access), cases[i].Access) << "case " << i;
    }
}

TEST_F(TdbEngEditingTest, Filters) {
    // The DEU ascending order is the base that each expected walk below is read in.
    ASSERT_EQ(TdbTableSetIndex(FTable, u"DEU", false), 0);
    struct Case {
        const char16_t* Filter;
        int16_t Mode;
        bool Background;
        int16_t Result;
        const char* Walk;
    };
    // Each filter replaces the one before it. The failing filter (-44) leaves the unfiltered view
    // from the empty filter, and the background filter leaves the walk unchanged until
    // TdbTableActivateFilter.
    const Case cases[] = {
        {u"DEU LIKE 'H%'", 1, false, 0, "Hand Haus"},
        {u"HUN LIKE 'K%'", 0x1F, false, 0, "Brot Hand"},     // incremental, letter case ignored
        {u"", 15, false, 0, "Apfel Brot Hand Haus Zug"},     // no condition
        {u"DEU = = 'x'", 1, false, -44, "Apfel Brot Hand Haus Zug"},
        {u"DEU > 'B'", 1, true, 0, "Apfel Brot Hand Haus Zug"}, // waits for activation
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TdbTableSetSQLFilter(FTable, c.Filter, c.Mode, c.Background), c.Result) << Utf16ToUtf8(c.Filter);
        EXPECT_EQ(Walk(FTable), c.Walk) << Utf16ToUtf8(c.Filter);
    }
    // Activating the background filter DEU > 'B' hides Apfel: four rows, walked through the access
    // Markierung.
    EXPECT_EQ(TdbTableActivateFilter(FTable, true), 0);
    EXPECT_EQ(Walk(FTable), "Brot Hand Haus Zug");
    EXPECT_EQ(TdbTableGetRowCount(FTable), 4);
    char16_t access[30];
    TdbTableGetAccess(FTable, access, 29);
    EXPECT_EQ(std::u16string(access), u"Markierung") << "a static filter walks its list";
    // Deactivating it brings back all five records in DEU order.
    EXPECT_EQ(TdbTableActivateFilter(FTable, false), 0);
    EXPECT_EQ(Walk(FTable), "Apfel Brot Hand Haus Zug");
}

TEST_F(TdbEngEditingTest, AFilterSyntaxErrorLeavesItsMessageAsLastError) {
    // The call returns -44, while the session's last error keeps the parser's code -25 and its
    // message.
    EXPECT_EQ(TdbTableSetSQLFilter(FTable, u"DEU LIKE", 1, false), -44);
    const TLastError error = LastError(FSess);
    EXPECT_EQ(error.Code, -25);
    EXPECT_NE(error.Message.find("Syntax error"), std::string::npos) << error.Message;
    // The buffer starts as # so that an empty result shows the call did write to it.
    char16_t line[100] = u"#";
    EXPECT_EQ(TdbSessGetLastErrorPos(FSess, line, 99), 0) << "no position is kept";
    EXPECT_EQ(std::u16string(line), u"");
}

TEST_F(TdbEngEditingTest, Marks) {
    struct Case {
        std::function<int16_t()> Call;
        int16_t Result;
        // Checked with TdbTableGetRecNo only when it is not 0.
        int32_t RecNo; // after the call, 0: not looked at
    };
    // Traced with marks on records 2 and 4: GotoMark(1, true) lands on 2, GotoMark(1, false) then
    // moves to 4, one more gives -11, and GotoMark(-1, true) lands on 4. Marking record 99 in a
    // five-record table gives -100.
    const Case cases[] = {
        {[&] { return TdbTableGotoMark(FTable, 1, true); }, -11, 0},
        {[&] { return TdbTableAddMark(FTable, 4); }, 0, 0},
        {[&] { return TdbTableAddMark(FTable, 2); }, 0, 0},
        {[&] { return TdbTableIsMarked(FTable, 2); }, 1, 0},
        {[&] { return TdbTableIsMarked(FTable, 3); }, 0, 0},
        {[&] { return TdbTableGotoMark(FTable, 1, true); }, 1, 2},
        {[&] { return TdbTableGotoMark(FTable, 1, false); }, 1, 4},
        {[&] { return TdbTableGotoMark(FTable, 1, false); }, -11, 0},
        {[&] { return TdbTableGotoMark(FTable, -1, true); }, 1, 4},
        {[&] { return TdbTableRemoveMark(FTable, 4); }, 0, 0},
        {[&] { return TdbTableIsMarked(FTable, 4); }, 0, 0},
        {[&] { return TdbTableAddMark(FTable, 99); }, -100, 0},
        {[&] { return TdbTableUnmark(FTable); }, 0, 0},
        {[&] { return TdbTableIsMarked(FTable, 2); }, 0, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].Call(), cases[i].Result) << "case " << i;
        if (cases[i].RecNo != 0) {
            EXPECT_EQ(TdbTableGetRecNo(FTable), cases[i].RecNo) << "case " << i;
        }
    }
    // The out-of-range mark is repeated so that its last error code, -19, can be read on its own.
    EXPECT_EQ(TdbTableAddMark(FTable, 99), -100);
    EXPECT_EQ(LastError(FSess).Code, -19);
}

TEST_F(TdbEngEditingTest, AProgressAnswerStopsDeletingMarkedRecords) {
    // 195 entries plus the five from SetUp make 200 records, and every one of them is marked.
    for (int i = 0; i < 195; ++i) ASSERT_EQ(Append(FTable, u"W" + Utf8ToUtf16(std::to_string(i)), u"x"), 0);
    for (int32_t recNo = 1; recNo <= 200; ++recNo) ASSERT_EQ(TdbTableAddMark(FTable, recNo), 0);
    std::vector<std::pair<int32_t, int32_t>> calls;
    // Records each (Done, Total) pair and returns 1 only on the second call, which stops the
    // delete.
    const auto stopAtSecondCall = [&](int32_t Done, int32_t Total) {
        calls.emplace_back(Done, Total);
        return calls.size() == 2 ? 1 : 0;
    };
    EXPECT_EQ(TdbTableDeleteMarkedRecs(FTable, stopAtSecondCall, true), 0);
    ASSERT_EQ(calls.size(), 2u);
    // Progress comes in steps of 2 out of 200, so the stop after the second report leaves 4
    // records deleted and 196 kept.
    EXPECT_EQ(calls[0], std::make_pair(2, 200));
    EXPECT_EQ(calls[1], std::make_pair(4, 200));
    EXPECT_EQ(TdbRltnRecordCount(FRltn), 196) << "the records before the stop are deleted";
    EXPECT_EQ(TdbSessGetIsolationLevel(FSess), 0) << "its transaction is ended";
    // With no callback, the remaining marked records are all deleted.
    EXPECT_EQ(TdbTableDeleteMarkedRecs(FTable, {}, false), 0);
    EXPECT_EQ(TdbRltnRecordCount(FRltn), 0);
}

TEST_F(TdbEngEditingTest, TheChangeCallbackHearsOfDeletes) {
    const int16_t other = TdbTableCreate(FRltn, u"Other");
    std::vector<std::tuple<int16_t, int16_t, int32_t, int32_t>> heard;
    // The callback is set on FTable alone but hears deletes made through any cursor of the
    // relation, including the other cursor.
    ASSERT_EQ(TdbTableSetOnChange(FTable, [&](int16_t SessHdl, int16_t TableHdl, int32_t Deleted, int32_t Moved) {
        heard.emplace_back(SessHdl, TableHdl, Deleted, Moved);
    }), 0);
    ASSERT_EQ(TdbTableSetRecNo(other, 2), 2);
    ASSERT_EQ(TdbTableDeleteRec(other), 0);
    ASSERT_EQ(heard.size(), 1u);
    // After record 2 is deleted, the five records become four, so FTable's record number 4 is
    // still valid.
    EXPECT_EQ(heard[0], std::make_tuple(FSess, FTable, 2, 5)) << "the last record moved into the gap";
    ASSERT_EQ(TdbTableSetRecNo(FTable, 4), 4);
    ASSERT_EQ(TdbTableDeleteRec(FTable), 0);
    EXPECT_EQ(heard.size(), 2u) << "the cursor's own deletes too";
    // An empty callback unregisters it, so the next delete is not heard.
    EXPECT_EQ(TdbTableSetOnChange(FTable, {}), 0);
    ASSERT_EQ(TdbTableSetRecNo(other, 1), 1);
    ASSERT_EQ(TdbTableDeleteRec(other), 0);
    EXPECT_EQ(heard.size(), 2u);
}

TEST_F(TdbEngEditingTest, EditingRecordsAndLongValues) {
    // The sixth record, with a long value in column 3.
    ASSERT_EQ(Append(FTable, u"Eis", u"jég", "kalt und hart"), 0);
    EXPECT_EQ(TdbTableGetRecNo(FTable), 6);
    EXPECT_EQ(Leir(FTable), "kalt und hart");

    ASSERT_EQ(TdbTableEdit(FTable), 0);
    std::vector<uint8_t> record = Record(FTable);
    Relation().SetAsStringW(record.data(), 1, u"Eiscreme", false);
    ASSERT_EQ(TdbTableSetRecord(FTable, record.data(), static_cast<int32_t>(record.size())), 0);
    const std::string leir = "süß";
    ASSERT_EQ(TdbTableSetBlob(FTable, 3, reinterpret_cast<const uint8_t*>(leir.data()),
                              static_cast<int32_t>(leir.size())), 0);
    EXPECT_EQ(TdbTableEditConfirm(FTable), 0);
    EXPECT_EQ(Deu(FTable), "Eiscreme");
    EXPECT_EQ(Leir(FTable), "süß");

    // The duplicate takes the long value with it, and the count grows from 6 to 7.
    ASSERT_EQ(TdbTableAppendDuplicate(FTable), 0);
    EXPECT_EQ(TdbTableAppendConfirm(FTable), 0);
    EXPECT_EQ(TdbRltnRecordCount(FRltn), 7);
    EXPECT_EQ(Leir(FTable), "süß") << "the copy has its own description";

    struct Case {
        std::function<int16_t()> Call;
        int16_t Result;
    };
    // With no append or edit pending, each confirm gives -57 while EditCancel gives 0. After Edit,
    // AppendConfirm gives -57, and after Append, EditConfirm gives -57. Deleting the current
    // record brings the count back to 6. With record number -1 there is no current record, so
    // DeleteRec gives -20 and Edit gives -31.
    const Case cases[] = {
        {[&] { return TdbTableAppendConfirm(FTable); }, -57},
        {[&] { return TdbTableAppendCancel(FTable); }, -57},
        {[&] { return TdbTableEditConfirm(FTable); }, -57},
        {[&] { return TdbTableEditCancel(FTable); }, 0},
        {[&] { return TdbTableEdit(FTable); }, 0},
        {[&] { return TdbTableAppendConfirm(FTable); }, -57},
        {[&] { return TdbTableEditCancel(FTable); }, 0},
        {[&] { return TdbTableAppend(FTable); }, 0},
        {[&] { return TdbTableEditConfirm(FTable); }, -57},
        {[&] { return TdbTableAppendCancel(FTable); }, 0},
        {[&] { return TdbTableDeleteRec(FTable); }, 0},
        {[&] { return TdbTableSetRecNo(FTable, -1); }, 0},
        {[&] { return TdbTableDeleteRec(FTable); }, -20},
        {[&] { return TdbTableEdit(FTable); }, -31},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].Call(), cases[i].Result) << "case " << i;
    EXPECT_EQ(TdbRltnRecordCount(FRltn), 6);
}

TEST_F(TdbEngEditingTest, RightsEmptyingAndLocks) {
    const int16_t other = OpenApiSession();
    // The second session opens the table with 0 instead of the fixture's 15; its cursor refuses
    // appends (-25, last error -34), edits (-31) and emptying (-30).
    const int16_t readOnly = TdbTableCreate(TdbSessOpenTable(other, u"Deu_Hun", u"", 0, true, false), u"Browse");
    ASSERT_GT(readOnly, 0) << LastError(other).Message;
    ASSERT_EQ(TdbTableFirst(readOnly), 1);
    EXPECT_EQ(TdbTableAppend(readOnly), -25);
    EXPECT_EQ(LastError(other).Code, -34);
    EXPECT_EQ(TdbTableEdit(readOnly), -31);
    EXPECT_EQ(TdbTableEmpty(readOnly), -30);

    // Waiting makes the other session give back the read lock it keeps for later.
    EXPECT_EQ(TdbTableLock(FTable, 2, 1000), 0);
    // With zero wait the reader fails at once, and the usage shows two users and one writer.
    EXPECT_EQ(TdbTableLock(readOnly, 1, 0), -47) << "a write lock of another session keeps readers out";
    TTdbTableUsage usage;
    EXPECT_EQ(TdbTableGetUsage(readOnly, usage), 0);
    EXPECT_EQ(usage.UserCount, 2);
    EXPECT_EQ(usage.WriteCount, 1);
    EXPECT_EQ(TdbTableUnlock(FTable, 2), 0);
    // A second unlock with no lock left still returns 0.
    EXPECT_EQ(TdbTableUnlock(FTable, 2), 0) << "no lock left to end";
    EXPECT_EQ(TdbTableLock(readOnly, 1, 1000), 0);
    EXPECT_EQ(TdbTableUnlock(readOnly, 1), 0);

    // Emptying through the writer's cursor removes every record, which the other session's cursor
    // then meets as -100 on its record and -11 on First.
    EXPECT_EQ(TdbTableEmpty(FTable), 0);
    EXPECT_EQ(TdbRltnRecordCount(FRltn), 0);
    std::vector<uint8_t> record(static_cast<size_t>(TdbTableGetRecordSize(readOnly)));
    EXPECT_EQ(TdbTableGetRecord(readOnly, record.data(), static_cast<int32_t>(record.size())), -100)
        << "its record is gone";
    const TLastError error = LastError(other);
    EXPECT_LT(error.Code, 0);
    EXPECT_FALSE(error.Message.empty());
    EXPECT_EQ(TdbTableFirst(readOnly), -11) << "the other session sees the table empty";
}

// Every call given a handle of 0, or one that was created and then deleted, returns -101.
TEST_F(TdbEngEditingTest, InvalidTableHandlesGiveMinus101) {
    uint8_t buffer[200] = {};
    TTdbTableUsage usage;
    const std::function<int32_t(int16_t)> calls[] = {
        [](int16_t h) { return TdbTableSetIndex(h, u"DEU", false); },
        [](int16_t h) { return TdbTableSetSortOrder(h, u"DEU"); },
        [&](int16_t h) { return TdbTableSetRange(h, buffer, buffer, 200, 1, 1); },
        [](int16_t h) { return TdbTableClearRange(h); },
        [](int16_t h) { return TdbTableSetSQLFilter(h, u"DEU = 'x'", 1, false); },
        [](int16_t h) { return TdbTableActivateFilter(h, true); },
        [](int16_t h) { return TdbTableAddMark(h, 1); },
        [](int16_t h) { return TdbTableRemoveMark(h, 1); },
        [](int16_t h) { return TdbTableIsMarked(h, 1); },
        [](int16_t h) { return TdbTableUnmark(h); },
        [](int16_t h) { return TdbTableGotoMark(h, 1, true); },
        [](int16_t h) { return TdbTableDeleteMarkedRecs(h, {}, false); },
        [](int16_t h) { return TdbTableAppend(h); },
        [](int16_t h) { return TdbTableAppendDuplicate(h); },
        [](int16_t h) { return TdbTableAppendConfirm(h); },
        [](int16_t h) { return TdbTableAppendCancel(h); },
        [](int16_t h) { return TdbTableEdit(h); },
        [](int16_t h) { return TdbTableEditConfirm(h); },
        [](int16_t h) { return TdbTableEditCancel(h); },
        [](int16_t h) { return TdbTableDeleteRec(h); },
        [](int16_t h) { return TdbTableEmpty(h); },
        [](int16_t h) { return TdbTableLock(h, 1, 0); },
        [](int16_t h) { return TdbTableUnlock(h, 1); },
        [&](int16_t h) { return TdbTableGetUsage(h, usage); },
    };
    // A handle made and at once freed, so that a number that was once valid is tried as well.
    const int16_t freed = TdbTableCreate(FRltn, u"Freed");
    ASSERT_EQ(TdbTableDelete(freed), 0);
    for (const int16_t handle : {int16_t{0}, freed})
        for (size_t i = 0; i < std::size(calls); ++i) EXPECT_EQ(calls[i](handle), -101) << "call " << i;
}
