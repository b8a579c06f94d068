// Bookmark lists built from conditions, the first record two accessors have
// in common, taking over another accessor's state, and lent record buffers.
#include "tests/engine/core/AccessorFixture.h"

namespace {

// Fixture with two accessors on a fresh table holding ten records, inserted through A.
class AccessorTransferTest : public AccessorTest {
protected:
    void SetUp() override {
        FTable = MakeTable();
        ASSERT_NE(FTable, nullptr);
        FA = std::make_unique<TTdbAccessor>(FTable.get(), u"A");
        FB = std::make_unique<TTdbAccessor>(FTable.get(), u"B");
        // NR n is record n; DEU runs backwards from "j" to "a".
        for (int32_t nr = 1; nr <= 10; ++nr) {
            // u'k' - nr gives "j" for NR 1 down to "a" for NR 10, so DEU order runs against NR
            // order.
            const std::u16string deu(1, static_cast<char16_t>(u'k' - nr));
            ASSERT_EQ(Insert(*FA, nr, deu.c_str()), 0) << LastError();
        }
    }
    // Accessors are released before the table they were built on.
    void TearDown() override {
        FA.reset();
        FB.reset();
        FTable.reset();
    }
    static std::vector<int32_t> Entries(const TTdbBookmarkList& List) {
        std::vector<int32_t> entries;
        // Walks the occupied slots until FindFirst or FindNext returns a negative slot, collecting
        // the record number held in each, in slot order.
        for (int32_t slot = List.FindFirst(); slot >= 0; slot = List.FindNext(slot)) entries.push_back(List.Items(slot));
        return entries;
    }
    // A condition on A's current record.
    TFunctionFilter NrIs(std::function<bool(int32_t)> Test) {
        // Test is captured by value so the filter outlives the argument. The filter reads A's
        // current record, so it only means something in calls made on A.
        return TFunctionFilter([this, Test] { return Test(Nr(*FA)); });
    }

    std::unique_ptr<TTdbBaseTable> FTable;
    std::unique_ptr<TTdbAccessor> FA, FB;
};

TEST_F(AccessorTransferTest, BookmarkListsFollowConditions) {
    TTdbBookmarkList list(100);
    auto even = NrIs([](int32_t nr) { return nr % 2 == 0; });
    EXPECT_EQ(FA->AppendBookmarks(even, nullptr, list), 0);
    EXPECT_EQ(Entries(list), (std::vector<int32_t>{2, 4, 6, 8, 10}));
    // Building the list leaves A's access by record numbers.
    EXPECT_EQ(FA->AccessType(), tatRecordNo);
    // Only what a reference accessor shows.
    TTdbBookmarkList shown(100);
    FB->SetFilter(std::make_unique<TFunctionFilter>([this] { return Nr(*FB) > 5; }));
    // With B as reference, only even records that B's filter shows, those above 5, are added.
    EXPECT_EQ(FA->AppendBookmarks(even, FB.get(), shown), 0);
    EXPECT_EQ(Entries(shown), (std::vector<int32_t>{6, 8, 10}));

    auto third = NrIs([](int32_t nr) { return nr % 3 == 0; });
    // Removing multiples of 3 drops only 6 from 2 4 6 8 10.
    EXPECT_EQ(FA->RemoveBookmarks(third, list), 0);
    EXPECT_EQ(Entries(list), (std::vector<int32_t>{2, 4, 8, 10}));
    auto small = NrIs([](int32_t nr) { return nr <= 4; });
    ASSERT_EQ(FA->GotoRecord(7), 0);
    EXPECT_EQ(FA->IntersectBookmarks(small, list), 0);
    EXPECT_EQ(Entries(list), (std::vector<int32_t>{2, 4}));
    // A's position on 7 is the same after the intersection walk.
    EXPECT_EQ(FA->RecordNo(), 7);
    // A failing condition is reported; the list keeps what it had.
    TFunctionFilter failing([]() -> bool { throw ETdbEngine(kTdbErrRecordNotFound, TTdbMsgArgs{}); });
    EXPECT_EQ(FA->IntersectBookmarks(failing, list), -kTdbErrRecordNotFound);
    EXPECT_EQ(Entries(list), (std::vector<int32_t>{2, 4}));

    // Sorted by DEU, which runs against the record numbers.
    FA->SetBookmarks(shown);
    EXPECT_EQ(FA->SortBookmarks(u"DEU"), 0);
    EXPECT_EQ(Entries(FA->Bookmarks()), (std::vector<int32_t>{10, 8, 6}));
    EXPECT_LT(FA->SortBookmarks(u"NOSUCH"), 0);
}

TEST_F(AccessorTransferTest, FirstCommonRecordMovesTheOtherOnlyWhenAsked) {
    FA->SetFilter(std::make_unique<TFunctionFilter>([this] { return Nr(*FA) % 3 == 0; }));
    FA->SetAccess(IndexNo(*FTable, u"DEU"), false); // 9, 6, 3
    FB->SetFilter(std::make_unique<TFunctionFilter>([this] { return Nr(*FB) < 8; }));
    ASSERT_EQ(FB->GotoRecord(2), 0);
    ASSERT_EQ(FA->GotoRecord(1), 0);
    // In A's order 9 6 3, 9 fails B's filter (not below 8) and 6 passes, so 6 is the first common
    // record; with false B stays on 2.
    EXPECT_TRUE(FA->FindFirstCommonRecord(*FB, false));
    EXPECT_EQ(FB->RecordNo(), 2);
    EXPECT_EQ(FA->RecordNo(), 1);
    EXPECT_TRUE(FA->FindFirstCommonRecord(*FB, true));
    EXPECT_EQ(FB->RecordNo(), 6);
    EXPECT_EQ(Nr(*FB), 6);
    FB->SetFilter(std::make_unique<TFunctionFilter>([this] { return Nr(*FB) == 5; }));
    // 5 is not a multiple of 3, so nothing is common and B keeps 6.
    EXPECT_FALSE(FA->FindFirstCommonRecord(*FB, true));
    EXPECT_EQ(FB->RecordNo(), 6);
}

TEST_F(AccessorTransferTest, TakeOverCopiesPositionAndOrderAsAsked) {
    const TTdbIndexNo deu = IndexNo(*FTable, u"DEU");
    FA->SetAccess(deu, false);
    ASSERT_EQ(FA->GotoRecord(4), 0);
    FA->Bookmarks().Append(3);
    FA->Bookmarks().Append(5);
    for (const TTdbTakeOverMode mode : {tomIgnore, tomCopy, tomMove}) {
        SCOPED_TRACE(static_cast<int>(mode));
        TTdbAccessor target(FTable.get(), u"T");
        // tomIgnore takes the position only, so Next follows record numbers (4 to 5). Copy and
        // move take the DEU order, where "h" at 3 follows "g" at 4, and take the bookmarks too.
        target.TakeOver(*FA, mode);
        EXPECT_EQ(target.RecordNo(), 4);
        EXPECT_EQ(Nr(target), 4);
        EXPECT_EQ(target.AccessType(), mode == tomIgnore ? tatRecordNo : tatIndex);
        // The next record in the order taken: DEU descends with NR.
        ASSERT_EQ(target.Next(), 0);
        EXPECT_EQ(target.RecordNo(), mode == tomIgnore ? 5 : 3);
        const std::vector<int32_t> bookmarks = mode == tomIgnore ? std::vector<int32_t>{} : std::vector<int32_t>{3, 5};
        EXPECT_EQ(Entries(target.Bookmarks()), bookmarks);
    }
    // tomMove comes last in the loop, so the earlier modes still found both bookmarks.
    EXPECT_EQ(FA->Bookmarks().Count(), 0); // taken by tomMove
    // An edit in progress travels with the work record.
    ASSERT_EQ(FA->Edit(), 0) << LastError();
    FA->SetAsStringW(kDeuField, u"neu", false);
    TTdbAccessor target(FTable.get(), u"T");
    target.TakeOver(*FA, tomCopy);
    // The edit state and the changed DEU both reach the target; A's edit is cancelled afterwards.
    EXPECT_EQ(target.EditState(), esEdit);
    EXPECT_EQ(Deu(target), "neu");
    EXPECT_EQ(FA->Cancel(), 0);
}

TEST_F(AccessorTransferTest, ALentRecordBufferStandsInForTheCurrentRecord) {
    std::vector<uint8_t> lent(static_cast<size_t>(FTable->RecordSize()));
    ASSERT_EQ(FB->GotoRecord(2), 0);
    ASSERT_EQ(FB->GetRecord(lent.data()), 0);
    ASSERT_EQ(FA->GotoRecord(1), 0);
    EXPECT_EQ(Nr(*FA), 1);
    FA->SwitchRecBuffer(lent.data());
    // While lent is switched in, A reads B's copy of record 2.
    EXPECT_EQ(Nr(*FA), 2);
    FA->WriteInt32(kNrField, 20, false);
    std::vector<uint8_t> back(lent.size());
    // back receives the lent buffer with NR 20 written into it, as B's read shows, and A's own
    // record 1 returns.
    FA->UnswitchRecBuffer(back.data());
    EXPECT_EQ(Nr(*FA), 1);
    FB->SwitchRecBuffer(back.data());
    EXPECT_EQ(Nr(*FB), 20);
    // With nullptr, B just returns to its own record 2.
    FB->UnswitchRecBuffer(nullptr);
    EXPECT_EQ(Nr(*FB), 2);
}

TEST_F(AccessorTransferTest, RecordsAreCopiedByColumnNameOrMapping) {
    ASSERT_EQ(FB->GotoRecord(1), 0);
    ASSERT_EQ(FB->Edit(), 0) << LastError();
    FB->SetAsStringW(kHunField, u"egy", false);
    ASSERT_EQ(FB->SetMemo(kLeirField, u"Leírás"), 0);
    ASSERT_EQ(FB->Post(), 0) << LastError();
    // AssignRecordFrom needs A to be editing, so it fails here.
    EXPECT_EQ(FA->AssignRecordFrom(*FB, false), -kTdbErrRecordNotFound); // nothing being edited

    // DEU and HUN swapped, NR left (the index on NR is unique).
    const std::vector<int32_t> mapping{0, kHunField, kDeuField, kLeirField};
    // The new record is number 11, after the ten the fixture made. It gets NR 0, DEU from B's HUN,
    // HUN from B's DEU, and the memo.
    const int32_t copied = FA->TransferRecordFrom(*FB, mapping);
    ASSERT_EQ(copied, 11) << LastError();
    ASSERT_EQ(FA->GotoRecord(copied), 0);
    std::u16string hun, leir;
    FA->GetAsString(kHunField, hun);
    FA->GetMemo(kLeirField, leir);
    EXPECT_EQ(Nr(*FA), 0);
    EXPECT_EQ(Deu(*FA), "egy");
    EXPECT_EQ(Utf16ToUtf8(hun), "j");
    EXPECT_EQ(Utf16ToUtf8(leir), "Leírás");

    // By column names into an edit: every value, the memo staged.
    ASSERT_EQ(FA->GotoRecord(2), 0);
    ASSERT_EQ(FA->Edit(), 0) << LastError();
    // Every value is copied, NR 1 included; the memo is held as pending until a post.
    ASSERT_EQ(FA->AssignRecordFrom(*FB, false), 0) << LastError();
    EXPECT_EQ(Nr(*FA), 1);
    EXPECT_EQ(Deu(*FA), "j");
    EXPECT_TRUE(FA->HasPendingBlob(kLeirField));
    FA->GetMemo(kLeirField, leir);
    EXPECT_EQ(Utf16ToUtf8(leir), "Leírás");
    EXPECT_EQ(FA->Cancel(), 0);
    // Cancelling drops the assigned values and A shows record 2 again.
    EXPECT_EQ(Nr(*FA), 2);
}

} // namespace
