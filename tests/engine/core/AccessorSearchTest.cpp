// Key searches of an accessor (nearest and exact), counts and filters.
#include "tests/engine/core/AccessorFixture.h"

namespace {

// NR, DEU (nullptr: NULL) in insertion order, so record number = position + 1.
const std::pair<int32_t, const char16_t*> kWords[] = {
    {1, u"Hausaufgabe"}, {2, u"Haus"}, {3, u"Zug"}, {4, nullptr}, {5, u"Apfel"}, {6, u"Haus"}, {7, u"Baum"},
};

class AccessorSearchTest : public AccessorTest {
protected:
    void SetUp() override {
        FTable = MakeTable();
        ASSERT_NE(FTable, nullptr);
        TTdbAccessor writer(FTable.get(), u"W");
        for (const auto& [nr, deu] : kWords) ASSERT_EQ(Insert(writer, nr, deu), 0) << LastError();
        FDeu = IndexNo(*FTable, u"DEU");
    }
    // The nearest search as the search windows run it: the record found, or the last one.
    int32_t Nearest(TTdbAccessor& A, std::u16string_view Text, bool* Exact = nullptr) {
        bool exact = false;
        const int32_t found = A.LocateRecord2(FDeu, SearchKey(*FTable, FDeu, Text), 1, exact);
        if (Exact) *Exact = exact;
        if (found > 0) return Nr(A);
        EXPECT_EQ(found, 0);
        return A.Last() == 0 ? -Nr(A) : 0; // negative: fell back to the last entry
    }

    std::unique_ptr<TTdbBaseTable> FTable;
    TTdbIndexNo FDeu = -1;
};

} // namespace

TEST_F(AccessorSearchTest, NearestKeyEdgeCases) {
    TTdbAccessor A(FTable.get(), u"A");
    A.SetAccess(FDeu, false);
    struct Case {
        const char16_t* Text;
        int32_t Nr;
        bool Exact;
    };
    const Case cases[] = {
        {u"", 4, true},             // empty text: the first entry, the NULL key
        {u"Haus", 2, true},         // equal keys in record-number order
        {u"Hau", 2, false},         // a prefix lands on its first completion
        {u"Hausa", 1, false},       // "Haus" before "Hausaufgabe"
        {u"Apfel", 5, true},
        {u"B", 7, false},
        {u"Zz", -3, false},         // after every term: the last entry
    };
    for (const Case& c : cases) {
        bool exact = false;
        EXPECT_EQ(Nearest(A, c.Text, &exact), c.Nr) << Utf16ToUtf8(c.Text);
        if (c.Nr > 0) {
            EXPECT_EQ(exact, c.Exact) << Utf16ToUtf8(c.Text);
        }
    }
    // The second "Haus" follows the first; NULL keys come first.
    EXPECT_EQ(Nearest(A, u"Haus"), 2);
    ASSERT_EQ(A.Next(), 0);
    EXPECT_EQ(Nr(A), 6);
    EXPECT_EQ(A.SequenceNo(), 5);
    ASSERT_EQ(A.First(), 0);
    EXPECT_EQ(Nr(A), 4);
}

TEST_F(AccessorSearchTest, ExactSearchesLeaveThePositionWhenNothingMatches) {
    TTdbAccessor A(FTable.get(), u"A");
    A.SetAccess(FDeu, false);
    ASSERT_EQ(A.GotoRecord(3), 0);
    bool exact = true;
    EXPECT_EQ(A.LocateRecord2(FDeu, SearchKey(*FTable, FDeu, u"Hau"), 1, exact), 0);
    EXPECT_EQ(A.RecordNo(), 3);
    EXPECT_EQ(Deu(A), "Zug");
    EXPECT_EQ(A.LocateRecord2(FDeu, SearchKey(*FTable, FDeu, u"Haus"), 1, exact), 2);
    EXPECT_TRUE(exact);

    EXPECT_EQ(A.LocateRecord(FDeu, u"Hau", u','), 0);
    EXPECT_EQ(A.RecordNo(), 2);
    EXPECT_EQ(A.LocateRecord(FDeu, u"Baum", u','), 1);
    EXPECT_EQ(A.RecordNo(), 7);
    EXPECT_EQ(A.LocateRecord(33, u"Baum", u','), -kTdbErrIndexCorrupt);
}

TEST_F(AccessorSearchTest, NearestKeyPassesOverWhatRangeAndFilterHide) {
    TTdbAccessor A(FTable.get(), u"A");
    A.SetAccess(FDeu, false);
    // The first "Haus" is hidden: the search lands on the second one.
    A.SetFilter(std::make_unique<TFunctionFilter>([&] { return A.RecordNo() != 2; }));
    bool exact = false;
    EXPECT_EQ(A.LocateRecord2(FDeu, SearchKey(*FTable, FDeu, u"Ha"), 1, exact), 6);
    EXPECT_FALSE(exact);
    // Beyond the range nothing is found and the position stays.
    A.SetFilter(nullptr);
    ASSERT_EQ(A.SetRange(FDeu, u"A", u"Haus", u','), 0);
    EXPECT_EQ(A.LocateRecord2(FDeu, SearchKey(*FTable, FDeu, u"Hausa"), 1, exact), 0);
    EXPECT_EQ(A.RecordNo(), 6);
    ASSERT_EQ(A.Last(), 0);
    EXPECT_EQ(Nr(A), 6);
    EXPECT_EQ(A.Next(), -kTdbErrRecordNotFound);
    EXPECT_EQ(Nr(A), 6);
    EXPECT_EQ(A.RecordCount(), 4); // Apfel, Baum, Haus, Haus
}

TEST_F(AccessorSearchTest, AFilterThatCannotBeEvaluatedIsPassedOverByFirstAndEndsNext) {
    TTdbAccessor A(FTable.get(), u"A");
    A.SetFilter(std::make_unique<TFunctionFilter>([&]() -> bool {
        if (A.RecordNo() == 1) throw ETdbEngine(kTdbErrTypeMismatch, TTdbMsgArgs{});
        return true;
    }));
    ASSERT_EQ(A.First(), 0);
    EXPECT_EQ(A.RecordNo(), 2);
    EXPECT_EQ(A.SequenceNo(), 2);
    EXPECT_EQ(A.Prior(), -kTdbErrTypeMismatch);
}

TEST_F(AccessorTest, AnEmptyTableHasNoFirstLastNextOrPrior) {
    auto table = MakeTable();
    ASSERT_NE(table, nullptr);
    for (const TTdbSortNo order : {kTdbNativeSortNo, kTdbBookmarkSortNo, TTdbSortNo{1}}) {
        TTdbAccessor A(table.get(), u"A");
        A.SetAccess(order, false);
        EXPECT_EQ(A.First(), -kTdbErrRecordNotFound) << order;
        EXPECT_EQ(A.Last(), -kTdbErrRecordNotFound) << order;
        EXPECT_EQ(A.Next(), -kTdbErrRecordNotFound) << order;
        EXPECT_EQ(A.Prior(), -kTdbErrRecordNotFound) << order;
        EXPECT_EQ(A.RecordCount(), 0) << order;
        EXPECT_EQ(A.RecordNo(), -1) << order;
    }
}

TEST_F(AccessorTest, CountingByWalkingStopsAtTenThousandRecords) {
    auto table = MakeTable();
    ASSERT_NE(table, nullptr);
    std::vector<uint8_t> record(static_cast<size_t>(table->RecordSize()));
    for (int32_t nr = 1; nr <= kTdbMaxCountedRecords; ++nr) {
        table->InitRecord(record.data(), false);
        table->SetInt32(record.data(), kNrField, nr);
        table->SetAsStringW(record.data(), kDeuField, nr % 2 ? u"a" : u"b", false);
        ASSERT_GT(table->AppendRecord(record.data()), 0) << LastError();
    }
    TTdbAccessor A(table.get(), u"A");
    A.SetAccess(IndexNo(*table, u"DEU"), false);
    EXPECT_EQ(A.RecordCount(), kTdbMaxCountedRecords);
    auto filter = std::make_unique<TNotAFilter>(A);
    TNotAFilter& seen = *filter;
    A.SetFilter(std::move(filter));
    EXPECT_EQ(A.RecordCount(), -1);
    EXPECT_EQ(seen.Evaluations, 0);
    // One record fewer is counted.
    TTdbAccessor deleter(table.get(), u"D");
    ASSERT_EQ(deleter.GotoRecord(1), 0);
    ASSERT_EQ(deleter.DeleteRecord(), 0) << LastError();
    EXPECT_EQ(A.RecordCount(), kTdbMaxCountedRecords / 2);
    // The last but one sequence number is the entry before the last.
    A.SetFilter(nullptr);
    const int32_t count = A.RecordCount();
    const int32_t reached = A.GotoSequenceNo(count - 1);
    EXPECT_EQ(reached, A.RecordNo());
    EXPECT_EQ(A.SequenceNo(), count - 1);
    TTdbAccessor check(table.get(), u"C");
    check.SetAccess(IndexNo(*table, u"DEU"), false);
    ASSERT_EQ(check.Last(), 0);
    ASSERT_EQ(check.Prior(), 0);
    EXPECT_EQ(check.RecordNo(), reached);
}

TEST_F(AccessorSearchTest, TheBestAccessOfAConditionIsItsIndexWithItsBoundsAsRange) {
    // A condition on DEU between "B" and "Haus" that knows its index.
    class TBetween : public TTdbCondition {
    public:
        TBetween(TTdbRelation& Table, TTdbIndexNo Index) : FTable(Table), FIndex(Index) {}
        bool Evaluate() override { return true; }
        TTdbIndexNo FindBestIndexAndBounds(int16_t, std::span<uint8_t> Lower, std::span<uint8_t> Upper) override {
            FTable.CalcRangeInfo(tatIndex, FIndex, u"B", Lower, u',', true);
            FTable.CalcRangeInfo(tatIndex, FIndex, u"Haus", Upper, u',', false);
            return FIndex;
        }

    private:
        TTdbRelation& FTable;
        TTdbIndexNo FIndex;
    } between(*FTable, FDeu);
    TTdbAccessor A(FTable.get(), u"A");
    A.SetBestAccess(between);
    EXPECT_EQ(A.AccessType(), tatIndex);
    EXPECT_EQ(A.CurrentIndexNo(), FDeu);
    EXPECT_TRUE(A.HasRange());
    std::vector<int32_t> walked;
    for (int16_t r = A.First(); r == 0; r = A.Next()) walked.push_back(Nr(A));
    EXPECT_EQ(walked, (std::vector<int32_t>{7, 2, 6}));
    EXPECT_EQ(A.RecordCount(), 3);
    // A saved position comes back with its order and range.
    A.Push();
    A.Reset();
    EXPECT_EQ(A.AccessType(), tatRecordNo);
    A.Pop();
    EXPECT_EQ(A.AccessType(), tatIndex);
    EXPECT_EQ(Nr(A), 6);
    EXPECT_EQ(A.Prior(), 0);
    EXPECT_EQ(Nr(A), 2);
    EXPECT_EQ(A.SequenceNo(), 2);
}
