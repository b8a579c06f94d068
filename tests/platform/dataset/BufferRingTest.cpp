// The ring of record buffers: sized by the largest data link, filled with
// only as many records as it holds, scrolled with the distances the links
// are told.
#include "TestDataSets.h"

#include "platform/dataset/DatabaseError.h"

#include <gtest/gtest.h>

namespace {

// Checks the ring of record buffers a dataset keeps for its data links. TLinkedWordList opens a
// memory word list behind a data source and one TRecordingLink asking for a number of rows. It
// then clears the fetch count and the heard notifications, so each test counts only its own work.
// The tests move the cursor and check how many records were fetched, which row of the window is
// active and what scroll distance the link was told. The ring grows to the largest link's buffer
// count and shrinks back when that link leaves.
struct TLinkedWordList {
    TMemoryDataSet DataSet;
    TDataSource Source{&DataSet};
    TRecordingLink Link;

    explicit TLinkedWordList(int records, int rows) {
        DefineWordList(DataSet);
        Link.SetBufferCount(rows);
        Link.SetDataSource(&Source);
        DataSet.Open();
        LoadWordList(DataSet, records);
        DataSet.FetchCount = 0;
        Link.Heard.clear();
    }
};

TEST(BufferRing, ReadsOnlyTheRecordsTheWindowHolds)
{
    // With 100 records and five rows, First fetches just five records; the next four Next calls
    // only move the active row from 0 to 4 and fetch nothing.
    TLinkedWordList list(100, 5);
    list.DataSet.First();
    EXPECT_EQ(list.DataSet.FetchCount, 5);
    EXPECT_EQ(list.Link.RecordCount(), 5);
    EXPECT_EQ(list.DataSet.BufferCount(), 5);

    list.DataSet.FetchCount = 0;
    list.Link.Heard.clear();
    for (int i = 0; i < 4; ++i)
        list.DataSet.Next();
    EXPECT_EQ(list.DataSet.FetchCount, 0);
    EXPECT_EQ(list.Link.ActiveRecord(), 4);
    list.DataSet.Next();  // one record more enters the window at the bottom
    EXPECT_EQ(list.DataSet.FetchCount, 1);
    EXPECT_EQ(list.Link.ActiveRecord(), 4);
    EXPECT_EQ(Key(list.DataSet), u"k05");
    EXPECT_EQ(list.Link.Heard.back(), "scrolled 1");

    list.DataSet.FetchCount = 0;
    // Last refills the window from the end with five fetches and leaves k99 on the bottom row.
    list.DataSet.Last();
    EXPECT_EQ(list.DataSet.FetchCount, 5);
    EXPECT_TRUE(list.DataSet.Eof());
    EXPECT_EQ(list.Link.ActiveRecord(), 4);
    EXPECT_EQ(Key(list.DataSet), u"k99");

    list.DataSet.FetchCount = 0;
    // From k99 on row 4, with k95 to k99 in the window, this leaves k93 to k97 with k93 on row 0,
    // and only the two new records are fetched.
    list.DataSet.MoveBy(-6);  // four inside the window, two more above it
    EXPECT_EQ(list.DataSet.FetchCount, 2);
    EXPECT_EQ(list.Link.ActiveRecord(), 0);
    EXPECT_EQ(Key(list.DataSet), u"k93");
    EXPECT_EQ(list.Link.Heard.back(), "scrolled -2");

    // Reading every row of the window, as a grid paints, reads nothing.
    list.DataSet.FetchCount = 0;
    std::vector<std::u16string> rows;
    const int active = list.Link.ActiveRecord();
    // SetActiveRecord only selects a buffer already in the ring, so reading each row's key fetches
    // no record and reads no blob; the active row is restored afterwards.
    for (int row = 0; row < list.Link.RecordCount(); ++row) {
        list.Link.SetActiveRecord(row);
        rows.push_back(Key(list.DataSet));
    }
    list.Link.SetActiveRecord(active);
    EXPECT_EQ(rows, (std::vector<std::u16string>{u"k93", u"k94", u"k95", u"k96", u"k97"}));
    EXPECT_EQ(list.DataSet.FetchCount, 0);
    EXPECT_EQ(list.DataSet.BlobReadCount, 0);
}

TEST(BufferRing, TheLargestLinkSizesTheRing)
{
    // After moving to k10 with three rows, an eight-row link grows the ring to eight while the
    // cursor stays on k10 and the first link's active row stays within its three rows.
    TLinkedWordList list(100, 3);
    list.DataSet.MoveBy(10);
    TRecordingLink wide;
    wide.SetBufferCount(8);
    wide.SetDataSource(&list.Source);
    EXPECT_EQ(list.DataSet.BufferCount(), 8);
    EXPECT_EQ(wide.RecordCount(), 8);
    EXPECT_EQ(Key(list.DataSet), u"k10");
    EXPECT_LT(list.Link.ActiveRecord(), 3);

    wide.SetDataSource(nullptr);  // back to three rows around the active record
    EXPECT_EQ(list.DataSet.BufferCount(), 3);
    EXPECT_EQ(Key(list.DataSet), u"k10");
    EXPECT_LT(list.Link.ActiveRecord(), 3);
    list.DataSet.Next();
    EXPECT_EQ(Key(list.DataSet), u"k11");
}

TEST(BufferRing, AFewRecordsFillPartOfTheWindow)
{
    // Three records fill only three of ten rows; Next past the last sets Eof and stays on k02.
    TLinkedWordList list(3, 10);
    EXPECT_EQ(list.Link.RecordCount(), 3);
    list.DataSet.Last();
    EXPECT_EQ(list.Link.ActiveRecord(), 2);
    list.DataSet.Next();
    EXPECT_TRUE(list.DataSet.Eof());
    EXPECT_EQ(Key(list.DataSet), u"k02");
}

TEST(BufferRing, LinksHearEditingFieldChangesAndUpdates)
{
    // One field change and a post must reach the link as exactly these notifications, in this
    // order.
    TLinkedWordList list(10, 4);
    list.DataSet.Edit();
    list.DataSet.FieldByName(u"NUM").SetAsInteger(42);
    list.DataSet.Post();
    EXPECT_EQ(list.Link.Heard,
              (std::vector<std::string>{"editing", "record", "field", "update data", "not editing", "changed"}));
    EXPECT_EQ(list.DataSet.FieldByName(u"NUM").AsInteger(), 42);
}

TEST(BufferRing, ResyncCentresTheRecordAndRecNoCountsFromOne)
{
    // SetRecNo(30) lands on k29 because RecNo counts from 1 and keys from k00; the resync puts
    // that record on row 2, the middle of five rows.
    TLinkedWordList list(50, 5);
    list.DataSet.SetRecNo(30);
    EXPECT_EQ(Key(list.DataSet), u"k29");
    EXPECT_EQ(list.DataSet.RecNo(), 30);
    EXPECT_EQ(list.Link.ActiveRecord(), 2);
    EXPECT_EQ(list.Link.RecordCount(), 5);
}

TEST(BufferRing, DisabledControlsHearOneChangeWhenEnabled)
{
    TLinkedWordList list(20, 4);
    // While controls are disabled, ten moves and an Edit reach the link as nothing; enabling sends
    // the current state and one "changed".
    list.DataSet.DisableControls();
    for (int i = 0; i < 10; ++i)
        list.DataSet.Next();
    list.DataSet.Edit();
    EXPECT_TRUE(list.Link.Heard.empty());
    list.DataSet.EnableControls();
    EXPECT_EQ(list.Link.Heard, (std::vector<std::string>{"editing", "changed"}));
    list.DataSet.Cancel();
}

}  // namespace

namespace {

TEST(BufferRing, BookmarksCompareByOrderAndControlsHearTheDataSetGo)
{
    // The source and link outlive the dataset of the inner block, so its destruction can be
    // checked from outside.
    TDataSource source;
    TRecordingLink link;
    link.SetDataSource(&source);
    {
        TMemoryDataSet dataSet;
        DefineWordList(dataSet);
        source.SetDataSet(&dataSet);
        dataSet.Open();
        LoadWordList(dataSet, 300);  // every key three times: k00 k00 k00 k01 ...
        dataSet.MoveBy(170);  // the record with id 257, whose bytes 01 01 00 00 compare below id 2's
        EXPECT_EQ(Key(dataSet), u"k56");
        const TBookmark later = dataSet.GetBookmark();
        dataSet.First();
        dataSet.MoveBy(3);  // id 2
        EXPECT_EQ(Key(dataSet), u"k01");
        const TBookmark earlier = dataSet.GetBookmark();
        // Bookmarks compare by record order, not by their bytes: the later record compares above
        // id 2 although its bytes are lower, and an empty bookmark compares below a record's.
        EXPECT_EQ(dataSet.CompareBookmarks(earlier, later), -1);
        EXPECT_EQ(dataSet.CompareBookmarks(later, earlier), 1);
        EXPECT_EQ(dataSet.CompareBookmarks(later, later), 0);
        EXPECT_EQ(dataSet.CompareBookmarks({}, later), -1);
        dataSet.BeforeClose = [](TDataSet&) { Abort(); };  // not asked while the dataset is destroyed
        EXPECT_TRUE(link.Active());
    }
    // Destroying the dataset deactivates the link and clears the source's dataset.
    EXPECT_FALSE(link.Active());
    EXPECT_EQ(source.DataSet(), nullptr);
}

}  // namespace
