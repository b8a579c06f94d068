// Loading an empty table in bulk through the handle API: the records appended
// by cursors as usual, the indexes built at the end (or when the table
// closes), the refusals, and the progress of index builds.
#include "tests/engine/core/TdbEngFixture.h"

#include "engine/core/TdbCatalog.h"
#include "engine/expr/TdbTypeCodes.h"

#include <algorithm>

// Fixture that opens Deu_Hun with every right and exclusively, plus a cursor "Load" on it, before
// each test.
class TdbEngBulkLoadTest : public TdbEngTest {
protected:
    void SetUp() override {
        TdbEngTest::SetUp();
        OpenTable();
    }
    void TearDown() override {
        // Deletes every cursor handle up to 255 before the base teardown, including cursors of
        // tables opened inside a test.
        for (int16_t handle = 1; handle <= 255; ++handle) TdbTableDelete(handle);
        TdbEngTest::TearDown();
    }
    void OpenTable() {
        // Every right, exclusively.
        FRltn = TdbSessOpenTable(FSess, u"Deu_Hun", u"", 0x10F, true, false);
        ASSERT_GT(FRltn, 0) << LastError(FSess).Message;
        FTable = TdbTableCreate(FRltn, u"Load");
        ASSERT_GT(FTable, 0);
    }
    void CloseTable() {
        ASSERT_EQ(TdbTableDelete(FTable), 0);
        ASSERT_EQ(TdbRltnClose(FRltn), 0) << LastError(FSess).Message;
    }
    // The relation object behind FRltn, used to set and read columns inside raw record buffers.
    TTdbRelation& Relation() { return *LocalSession(FSess)->Catalog()->GetRelation(RltnIdxOfRltnHdl(FRltn)); }
    std::vector<uint8_t> Record() {
        std::vector<uint8_t> record(static_cast<size_t>(TdbTableGetRecordSize(FTable)));
        // Copies the cursor's current record into a buffer of the cursor's record size.
        EXPECT_EQ(TdbTableGetRecord(FTable, record.data(), static_cast<int32_t>(record.size())), 0);
        return record;
    }
    int16_t Append(const std::u16string& Deu, const std::u16string& Hun, const std::string& Leir) {
        // If the append cannot start, its code is returned and no fields are set.
        if (const int16_t result = TdbTableAppend(FTable); result < 0) return result;
        std::vector<uint8_t> record = Record();
        Relation().SetAsStringW(record.data(), 1, Deu, false);
        Relation().SetAsStringW(record.data(), 2, Hun, false);
        EXPECT_EQ(TdbTableSetRecord(FTable, record.data(), static_cast<int32_t>(record.size())), 0);
        // LEIR, column 3, is a memo and is written as a blob after the record.
        EXPECT_EQ(TdbTableSetBlob(FTable, 3, reinterpret_cast<const uint8_t*>(Leir.data()),
                                  static_cast<int32_t>(Leir.size())), 0);
        // 0 on success; a negative code when the record is refused, e.g. by a unique index.
        return TdbTableAppendConfirm(FTable);
    }
    // 300 entries whose DEU order is the reverse of their record order.
    void AppendEntries() {
        for (int i = 300; i >= 1; --i) {
            // 1000 + i keeps every number at four digits (1001 to 1300), so string order matches
            // numeric order; d1300 comes first and d1001 last.
            const std::u16string number = Utf8ToUtf16(std::to_string(1000 + i));
            ASSERT_EQ(Append(u"d" + number, u"h" + number, "leir " + std::to_string(i)), 0)
                << LastError(FSess).Message;
        }
    }
    // DEU of every record in the order of the index.
    std::vector<std::string> InIndexOrder(const char16_t* Index) {
        std::vector<std::string> values;
        EXPECT_EQ(TdbTableSetIndex(FTable, Index, false), 0);
        // Walks from the first record in index order until TdbTableMoveBy returns a negative code.
        for (int16_t at = TdbTableFirst(FTable); at >= 0; at = TdbTableMoveBy(FTable, 1)) {
            std::u16string deu;
            Relation().GetAsStringW(Record().data(), 1, deu);
            values.push_back(Utf16ToUtf8(deu));
        }
        return values;
    }
    // The findings of the table check.
    int32_t Findings() {
        char16_t result[100];
        // The check returns a relation of findings, so its record count is the number of problems;
        // -1 means the check itself failed.
        const int16_t checked = TdbSessCheckTable(FSess, u"Deu_Hun", result, 99, {});
        EXPECT_GT(checked, 0) << LastError(FSess).Message;
        return checked > 0 ? TdbRltnRecordCount(checked) : -1;
    }

    int16_t FRltn = 0;
    int16_t FTable = 0;
};

TEST_F(TdbEngBulkLoadTest, TheIndexesAreBuiltWhenTheLoadEnds) {
    ASSERT_EQ(TdbRltnBeginBulkLoad(FRltn), 0) << LastError(FSess).Message;
    AppendEntries();
    // Appends during the load already count as records.
    EXPECT_EQ(TdbRltnRecordCount(FRltn), 300);
    std::vector<std::pair<int32_t, int32_t>> progress;
    ASSERT_EQ(TdbRltnEndBulkLoad(FRltn, [&](int32_t done, int32_t total) {
        progress.emplace_back(done, total);
        return 0;
    }), 0) << LastError(FSess).Message;
    ASSERT_FALSE(progress.empty());
    // Building ends at 600 of 600: 300 records times the two indexes DEU and HUN.
    EXPECT_EQ(progress.back(), std::make_pair(600, 600));
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(TdbRltnEndBulkLoad(FRltn), 0); // no load: nothing to do

    const std::vector<std::string> deu = InIndexOrder(u"DEU");
    ASSERT_EQ(deu.size(), 300u);
    // d1001 was appended last, yet it comes first in DEU order.
    EXPECT_EQ(deu.front(), "d1001");
    EXPECT_TRUE(std::is_sorted(deu.begin(), deu.end()));
    // Each HUN value carries the same number as its DEU value, so both indexes give the same
    // order.
    EXPECT_EQ(InIndexOrder(u"HUN"), deu);
    CloseTable();
    EXPECT_EQ(Findings(), 0);
}

TEST_F(TdbEngBulkLoadTest, ClosingTheTableEndsTheLoad) {
    ASSERT_EQ(TdbRltnBeginBulkLoad(FRltn), 0) << LastError(FSess).Message;
    AppendEntries();
    // Closing the relation while the load is running builds the indexes, and the check finds
    // nothing.
    CloseTable();
    EXPECT_EQ(Findings(), 0);
    OpenTable();
    EXPECT_EQ(InIndexOrder(u"HUN").size(), 300u);
}

TEST_F(TdbEngBulkLoadTest, RefusalsAndTablesThatLoadRecordByRecord) {
    // Handles 0 and 999 name no relation and give -17.
    EXPECT_EQ(TdbRltnBeginBulkLoad(0), -17);
    EXPECT_EQ(TdbRltnEndBulkLoad(999), -17);

    // A unique index: every record is checked as it comes (1, no load).
    ASSERT_EQ(TdbRltnCreateIndex(FRltn, u"ONCE", u"DEU", true), 0) << LastError(FSess).Message;
    // With a unique index, 1 means no load is started and each record is checked as it is
    // appended.
    EXPECT_EQ(TdbRltnBeginBulkLoad(FRltn), 1);
    ASSERT_EQ(Append(u"a", u"b", "c"), 0);
    EXPECT_LT(Append(u"a", u"x", "y"), 0); // refused by the unique index
    // Cancels the refused append, so the table keeps its one record.
    TdbTableAppendCancel(FTable);
    EXPECT_EQ(TdbRltnRecordCount(FRltn), 1);
    ASSERT_EQ(TdbRltnDeleteIndex(FRltn, u"ONCE"), 0) << LastError(FSess).Message;

    // A table that holds records already.
    EXPECT_EQ(TdbRltnBeginBulkLoad(FRltn), -100);
    EXPECT_EQ(LastError(FSess).Code, -103);
}

TEST_F(TdbEngBulkLoadTest, IndexBuildsReportProgress) {
    AppendEntries();
    std::vector<std::pair<int32_t, int32_t>> created, refreshed;
    ASSERT_EQ(TdbRltnCreateIndex(FRltn, u"BOTH", u"HUN, DEU", false, [&](int32_t done, int32_t total) {
        created.emplace_back(done, total);
        return 0;
    }), 0) << LastError(FSess).Message;
    ASSERT_FALSE(created.empty());
    // Creating one index over 300 records ends at 300 of 300.
    EXPECT_EQ(created.back(), std::make_pair(300, 300));
    ASSERT_EQ(TdbRltnRefreshIndex(FRltn, [&](int32_t done, int32_t total) {
        refreshed.emplace_back(done, total);
        return 0;
    }), 0) << LastError(FSess).Message;
    ASSERT_FALSE(refreshed.empty());
    // Refreshing rebuilds DEU, HUN and BOTH, so it ends at 3 × 300 = 900 of 900.
    EXPECT_EQ(refreshed.back(), std::make_pair(900, 900));
    EXPECT_TRUE(std::is_sorted(refreshed.begin(), refreshed.end()));
    EXPECT_EQ(InIndexOrder(u"BOTH").size(), 300u);
}

TEST_F(TdbEngBulkLoadTest, ALoadWhoseIndexCannotBeBuiltLeavesTheTableAsBefore) {
    // A text column whose longest texts make keys too long for an index page.
    TTdbFieldSpec field{};
    std::copy_n(u"Text", 5, field.Name);
    field.FldType = kTypeString;
    // A 2000-character column, far longer than the DEU and HUN columns.
    field.Param = 2000;
    field.Options = static_cast<uint8_t>(kColumnNullable);
    ASSERT_EQ(TdbSessCreateTable(FSess, u"Long", 0, 0, u"", &field, 1), 0) << LastError(FSess).Message;
    const int16_t rltn = TdbSessOpenTable(FSess, u"Long", u"", 0x10F, true, false);
    ASSERT_GT(rltn, 0) << LastError(FSess).Message;
    ASSERT_EQ(TdbRltnCreateIndex(rltn, u"TEXT", u"Text", false), 0) << LastError(FSess).Message;
    const int16_t table = TdbTableCreate(rltn, u"Long");
    ASSERT_GT(table, 0);
    TTdbRelation& relation = *LocalSession(FSess)->Catalog()->GetRelation(RltnIdxOfRltnHdl(rltn));

    ASSERT_EQ(TdbRltnBeginBulkLoad(rltn), 0) << LastError(FSess).Message;
    // The 1500-character text makes a key too long for an index page, so the load can be appended
    // but its index cannot be built.
    for (const std::u16string& text : {std::u16string(u"short"), std::u16string(1500, u'x')}) {
        ASSERT_EQ(TdbTableAppend(table), 0);
        std::vector<uint8_t> record(static_cast<size_t>(TdbTableGetRecordSize(table)));
        ASSERT_EQ(TdbTableGetRecord(table, record.data(), static_cast<int32_t>(record.size())), 0);
        relation.SetAsStringW(record.data(), 1, text, false);
        ASSERT_EQ(TdbTableSetRecord(table, record.data(), static_cast<int32_t>(record.size())), 0);
        ASSERT_EQ(TdbTableAppendConfirm(table), 0) << LastError(FSess).Message;
    }
    EXPECT_EQ(TdbRltnRecordCount(rltn), 2);
    // The failed build gives -100 with -11, and the records loaded are removed again: the count
    // falls from 2 to 0.
    EXPECT_EQ(TdbRltnEndBulkLoad(rltn), -100);
    EXPECT_EQ(LastError(FSess).Code, -11);
    EXPECT_EQ(TdbRltnRecordCount(rltn), 0);
    ASSERT_EQ(TdbTableDelete(table), 0);
    ASSERT_EQ(TdbRltnClose(rltn), 0) << LastError(FSess).Message;

    char16_t result[100];
    const int16_t checked = TdbSessCheckTable(FSess, u"Long", result, 99, {});
    ASSERT_GT(checked, 0) << LastError(FSess).Message;
    // No findings after the failed load, and reopening the table shows it still empty.
    EXPECT_EQ(TdbRltnRecordCount(checked), 0);
    const int16_t reopened = TdbSessOpenTable(FSess, u"Long", u"", 15, true, false);
    ASSERT_GT(reopened, 0) << LastError(FSess).Message;
    EXPECT_EQ(TdbRltnRecordCount(reopened), 0);
}
