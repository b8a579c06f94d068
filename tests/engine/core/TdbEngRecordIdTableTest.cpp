// The handle API on a table organised by record id: record numbers are the
// ids, which have gaps and run past the record count.
#include "tests/engine/core/TdbEngFixture.h"

namespace {

// Fixture whose tests keep their one table handle in FTable so that TearDown can free it even when
// an assertion ends the test early.
class TdbEngRecordIdTableTest : public TdbEngTest {
protected:
    void TearDown() override {
        // FTable stays 0 when a test fails before TdbTableCreate succeeds, so only a handle that
        // was actually made is deleted.
        if (FTable > 0) TdbTableDelete(FTable);
        TdbEngTest::TearDown();
    }
    // Builds a field spec with every member zeroed except name, type and parameter; the name is
    // copied with its terminating zero (size() + 1 characters), so it must fit in field.Name
    // together with that zero.
    static TTdbFieldSpec Field(const char16_t* Name, int16_t Type, int32_t Param) {
        TTdbFieldSpec field{};
        std::u16string name(Name);
        std::copy_n(name.c_str(), name.size() + 1, field.Name);
        field.FldType = Type;
        field.Param = Param;
        return field;
    }
    int16_t FTable = 0;
};

TEST_F(TdbEngRecordIdTableTest, RecordsPastTheCountAreFoundAndMarked) {
    // The record-id column is given 100 as its parameter, and the test expects the five appended
    // records to get the ids 100 to 104.
    TTdbFieldSpec fields[] = {Field(u"_XXX", kTypeRecordId, 100), Field(u"Wort", kTypeString, 20)};
    ASSERT_EQ(TdbSessCreateTable(FSess, u"Ids", 6, 0, u"", fields, 2), 0) << LastError(FSess).Message;
    const int16_t rltn = TdbSessOpenTable(FSess, u"Ids", u"", 15, true, false);
    ASSERT_GT(rltn, 0) << LastError(FSess).Message;
    FTable = TdbTableCreate(rltn, u"Ids");
    ASSERT_GT(FTable, 0);
    // Each append is confirmed before the next one, so the loop leaves five stored records.
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(TdbTableAppend(FTable), 0) << LastError(FSess).Message;
        ASSERT_EQ(TdbTableAppendConfirm(FTable), 0) << LastError(FSess).Message;
    }
    // Ids 100 to 104; 100, 101 and 102 deleted: 103 and 104 remain.
    for (const int32_t id : {100, 101, 102}) {
        // SetRecNo returns the id it lands on, which shows that record numbers here are ids and
        // not positions.
        ASSERT_EQ(TdbTableSetRecNo(FTable, id), id);
        ASSERT_EQ(TdbTableDeleteRec(FTable), 0) << LastError(FSess).Message;
    }
    // Two records remain while their ids run up to 104, so a valid record number can be far above
    // the record count.
    ASSERT_EQ(TdbRltnRecordCount(rltn), 2);
    EXPECT_EQ(TdbTableSetRecNo(FTable, 104), 104);
    // The sequence number is the position among the remaining records: 103 is first, so 104 is 2.
    EXPECT_EQ(TdbTableGetSequenceNo(FTable), 2);
    EXPECT_EQ(TdbTableMoveBy(FTable, 0), 0);
    EXPECT_EQ(TdbTableGetRecNo(FTable), 104);
    EXPECT_EQ(TdbTableAddMark(FTable, 104), 0) << LastError(FSess).Message;
    EXPECT_EQ(TdbTableIsMarked(FTable, 104), 1);
    // Marking an id whose record was deleted returns -100 and adds no mark.
    EXPECT_EQ(TdbTableAddMark(FTable, 101), -100) << "a deleted id";
    EXPECT_EQ(TdbTableIsMarked(FTable, 101), 0);
    // 104 is the only mark, so going to mark 1 lands on it.
    EXPECT_EQ(TdbTableGotoMark(FTable, 1, true), 1);
    EXPECT_EQ(TdbTableGetRecNo(FTable), 104);
}

} // namespace
