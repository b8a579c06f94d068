// Accessors on a table organised by record id: its record numbers are the
// ids, which start at 100, have gaps where records were deleted and run past
// the record count.
#include "tests/engine/core/AccessorFixture.h"

namespace {

constexpr const char16_t* kIdFile = u"Ids.tdbt";
// Field number of the DEU column, used for every read and write of the words.
constexpr int32_t kIdDeuField = 2;

// Fixture for a table organised by record id: it builds the file, reopens it, adds a user index on
// DEU and gives two accessors on it. A writes and deletes; B is the one most tests read through,
// so B sees what A changes.
class AccessorRecordIdTableTest : public AccessorTest {
protected:
    void SetUp() override {
        {
            // The creating table lives only in this block, so the file it made is closed again
            // before it is reopened below.
            TTdbBaseTable table(&FServices, FManager, FFs, kIdFile);
            table.SetLevel(6);
            // The 100 given with the record-id column matches the first id the appends below
            // receive.
            ASSERT_EQ(table.AddColumn(u"_XXX", kTypeRecordId, 100, 0, u"", u""), 0) << LastError();
            ASSERT_EQ(table.AddColumn(u"DEU", kTypeString, 20, kColumnNullable, u"", u""), 0) << LastError();
            ASSERT_EQ(table.NewFile({}, {}, {}), 0) << LastError();
        }
        FTable = std::make_unique<TTdbBaseTable>(&FServices, FManager, FFs, kIdFile);
        FTable->SetRights(0x0F);
        ASSERT_EQ(FTable->Open(false), 0) << LastError();
        ASSERT_EQ(FTable->Setup(false), 0) << LastError();
        // Every test relies on record numbers being the ids, not positions.
        ASSERT_TRUE(FTable->IsOrganisedById());
        // The DEU index orders a0 to a7 just as the ids run, so the index order and the
        // record-number order visit the same records.
        FDeu = static_cast<TTdbIndexNo>(FTable->CreateUserIndex(u"DEU", u"DEU", false, 0, {}));
        ASSERT_GE(FDeu, 0) << LastError();
        FA = std::make_unique<TTdbAccessor>(FTable.get(), u"A");
        FB = std::make_unique<TTdbAccessor>(FTable.get(), u"B");
        // Ids 100 to 107, then 101, 103 and 104 deleted: 100 102 105 106 107.
        for (const char16_t* word : {u"a0", u"a1", u"a2", u"a3", u"a4", u"a5", u"a6", u"a7"}) {
            ASSERT_EQ(FA->Append(), 0) << LastError();
            FA->SetAsStringW(kIdDeuField, word, false);
            ASSERT_EQ(FA->Post(), 0) << LastError();
        }
        for (int32_t id : {101, 103, 104}) {
            ASSERT_EQ(FA->GotoRecord(id), 0) << id;
            ASSERT_EQ(FA->DeleteRecord(), 0) << LastError();
        }
        // Five records remain, yet ids run up to 107, so 105, 106 and 107 all lie past the count.
        ASSERT_EQ(FTable->RecordCount(), 5);
    }
    // Accessors are released before the table they were built on.
    void TearDown() override {
        FA.reset();
        FB.reset();
        FTable.reset();
    }
    // Gives the current record's DEU as UTF-8 so it compares with narrow literals.
    std::string DeuOf(TTdbAccessor& Accessor) {
        std::u16string deu;
        Accessor.GetAsString(kIdDeuField, deu);
        return Utf16ToUtf8(deu);
    }

    std::unique_ptr<TTdbBaseTable> FTable;
    TTdbIndexNo FDeu = -1;
    std::unique_ptr<TTdbAccessor> FA, FB;
};

TEST_F(AccessorRecordIdTableTest, RecordsPastTheCountAreValidAndGapsAreNot) {
    TTdbAccessor& b = *FB;
    struct TCase {
        int32_t RecordNo;
        bool Valid;
    };
    // Live ids are valid; 103 is a gap, 108 is past the last id, and 5, the record count, is below
    // the first id. 0 counts as valid while -1 does not.
    for (const TCase& c : {TCase{100, true}, {102, true}, {103, false}, {106, true}, {107, true}, {108, false},
                           {5, false}, {0, true}, {-1, false}})
        EXPECT_EQ(b.IsValidRecord(c.RecordNo, {}), c.Valid) << c.RecordNo;
    EXPECT_EQ(b.GotoRecord(106), 0);
    EXPECT_EQ(b.RecordNo(), 106);
    EXPECT_EQ(DeuOf(b), "a6");
    // A failed GotoRecord leaves the position on 106.
    EXPECT_EQ(b.GotoRecord(104), -kTdbErrRecordNotFound);
    EXPECT_EQ(b.RecordNo(), 106);
}

TEST_F(AccessorRecordIdTableTest, MoveByKeepsAndStepsOverGapsInEveryOrder) {
    TTdbAccessor& b = *FB;
    for (bool index : {false, true}) {
        SCOPED_TRACE(index ? "index" : "record numbers");
        // The access set here stays in force for the rest of the test.
        if (index) b.SetAccess(FDeu, false);
        ASSERT_EQ(b.First(), 0);
        EXPECT_EQ(b.RecordNo(), 100);
        // Live records run 100 102 105 106 107: three steps from 100 pass 102 and 105 and land on
        // 106.
        EXPECT_EQ(b.MoveBy(3), 0);
        EXPECT_EQ(b.RecordNo(), 106);
        // Re-validating a record whose id is past the count keeps it.
        EXPECT_EQ(b.MoveBy(0), 0);
        EXPECT_EQ(b.RecordNo(), 106);
        EXPECT_EQ(b.MoveBy(-2), 0);
        EXPECT_EQ(b.RecordNo(), 102);
        // From 102 only three records follow, so five steps fail but leave B on the last one
        // reached, 107.
        EXPECT_EQ(b.MoveBy(5), -kTdbErrRecordNotFound);
        EXPECT_EQ(b.RecordNo(), 107);
        EXPECT_EQ(b.MoveBy(0), 0);
        EXPECT_EQ(DeuOf(b), "a7");
    }
    // A record another accessor deleted: re-validating moves on to the next one.
    ASSERT_EQ(b.GotoRecord(105), 0);
    ASSERT_EQ(FA->GotoRecord(105), 0);
    ASSERT_EQ(FA->DeleteRecord(), 0) << LastError();
    EXPECT_EQ(b.MoveBy(0), 0);
    EXPECT_EQ(b.RecordNo(), 106);
}

TEST_F(AccessorRecordIdTableTest, NearestKeySearchFindsRecordsPastTheCount) {
    bool exact = false;
    // The result is the record number found, 106, while LocateRecord below returns 1 and leaves
    // the accessor on the match.
    EXPECT_EQ(FB->LocateRecord2(FDeu, SearchKey(*FTable, FDeu, u"a6"), 1, exact), 106);
    EXPECT_TRUE(exact);
    EXPECT_EQ(FB->LocateRecord(FDeu, u"a7", u','), 1);
    EXPECT_EQ(FB->RecordNo(), 107);
}

TEST_F(AccessorRecordIdTableTest, EditAndDeleteRecordsPastTheCount) {
    TTdbAccessor& b = *FB;
    ASSERT_EQ(b.GotoRecord(107), 0);
    ASSERT_EQ(b.Edit(), 0) << LastError();
    b.SetAsStringW(kIdDeuField, u"b7", false);
    ASSERT_EQ(b.Post(), 0) << LastError();
    EXPECT_EQ(b.RecordNo(), 107);
    EXPECT_EQ(DeuOf(b), "b7");
    // Deleting the current record goes on to the next id, at the end to the one before.
    ASSERT_EQ(b.GotoRecord(102), 0);
    ASSERT_EQ(b.DeleteRecord(), 0) << LastError();
    EXPECT_EQ(b.RecordNo(), 105);
    ASSERT_EQ(b.GotoRecord(107), 0);
    // 107 is the last id, so both B and the deleting accessor A end on the record before it.
    ASSERT_EQ(FA->GotoRecord(107), 0);
    ASSERT_EQ(FA->DeleteRecord(), 0) << LastError();
    EXPECT_EQ(b.RecordNo(), 106);
    EXPECT_EQ(FA->RecordNo(), 106);
    EXPECT_EQ(FTable->RecordCount(), 3);
}

TEST_F(AccessorRecordIdTableTest, SequenceNumbersCountPositionsNotIds) {
    TTdbAccessor& b = *FB;
    // Ids 100 102 105 106 107.
    for (bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "reversed" : "forwards");
        b.SetAccess(kTdbNativeSortNo, reverse);
        ASSERT_EQ(b.GotoRecord(106), 0);
        // Forwards, 106 is fourth (100 102 105 106); reversed, it is second (107 106). 105 is
        // third in both orders.
        EXPECT_EQ(b.SequenceNo(), reverse ? 2 : 4);
        EXPECT_EQ(b.GotoSequenceNo(3), 105);
        EXPECT_EQ(b.SequenceNo(), 3);
        EXPECT_EQ(b.GotoSequenceNo(5), reverse ? 100 : 107);
        // There are only five records, so sequence 6 fails and the position stays where sequence 5
        // put it.
        EXPECT_EQ(b.GotoSequenceNo(6), -kTdbErrRecordNotFound);
        EXPECT_EQ(b.RecordNo(), reverse ? 100 : 107);
    }
    // A range of ids counts the records in it.
    b.SetAccess(kTdbNativeSortNo, false);
    // Four-byte bounds with only the first byte set, to 101 and 106; the range is on record
    // numbers, with no index.
    std::vector<uint8_t> low(4), high(4);
    low[0] = 101;
    high[0] = 106;
    b.SetRange(kTdbNoIndexNo, low, high);
    ASSERT_EQ(b.First(), 0);
    EXPECT_EQ(b.RecordNo(), 102);
    ASSERT_EQ(b.Last(), 0);
    EXPECT_EQ(b.RecordNo(), 106);
    // The range 101 to 106 holds 102, 105 and 106, and sequence numbers count from 1 inside it.
    EXPECT_EQ(b.RecordCount(), 3);
    EXPECT_EQ(b.GotoSequenceNo(1), 102);
    EXPECT_EQ(b.GotoSequenceNo(3), 106);
    EXPECT_EQ(b.GotoSequenceNo(4), -kTdbErrRecordNotFound);
    ASSERT_EQ(b.GotoRecord(105), 0);
    EXPECT_EQ(b.SequenceNo(), 2);
}

} // namespace
