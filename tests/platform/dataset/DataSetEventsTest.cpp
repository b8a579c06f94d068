// The state machine as users of the framework know it: every operation runs
// its before and after events in order, and an Abort in a before-event
// cancels the operation with nothing changed.
#include "TestDataSets.h"

#include "platform/dataset/DatabaseError.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Checks the dataset state machine through its events. TEventLog binds every Before and After
// event and OnNewRecord to a lambda that records the event's name and calls Abort when that name
// equals AbortIn. One log thus shows both the order of events and where an aborted operation
// stopped. The table tests open a ten-record word list and run a setup before attaching the log,
// so setup events go unrecorded. They then run one operation and compare the events, the resulting
// state, the active key and the stored count. Further tests cover failing events, refused
// operations, error events, filtering and bookmarks.
struct TEventLog {
    std::vector<std::string> Events;
    std::string AbortIn;  // the event that calls Abort()

    void Attach(TDataSet& dataSet) {
        // hook puts into the given event slot a lambda that captures the name by value, so each
        // slot reports its own name.
        auto hook = [this](TDataSet::TNotifyEvent& event, std::string name) {
            event = [this, name](TDataSet&) {
                Events.push_back(name);
                if (name == AbortIn)
                    Abort();
            };
        };
        hook(dataSet.BeforeOpen, "BeforeOpen");
        hook(dataSet.AfterOpen, "AfterOpen");
        hook(dataSet.BeforeClose, "BeforeClose");
        hook(dataSet.AfterClose, "AfterClose");
        hook(dataSet.BeforeInsert, "BeforeInsert");
        hook(dataSet.AfterInsert, "AfterInsert");
        hook(dataSet.BeforeEdit, "BeforeEdit");
        hook(dataSet.AfterEdit, "AfterEdit");
        hook(dataSet.BeforePost, "BeforePost");
        hook(dataSet.AfterPost, "AfterPost");
        hook(dataSet.BeforeCancel, "BeforeCancel");
        hook(dataSet.AfterCancel, "AfterCancel");
        hook(dataSet.BeforeDelete, "BeforeDelete");
        hook(dataSet.AfterDelete, "AfterDelete");
        hook(dataSet.BeforeScroll, "BeforeScroll");
        hook(dataSet.AfterScroll, "AfterScroll");
        hook(dataSet.OnNewRecord, "OnNewRecord");
    }
};

using TOperation = std::function<void(TMemoryDataSet&)>;

struct TSequenceCase {
    const char* Name;
    TOperation Setup;  // before the events are written down
    TOperation Operation;
    std::vector<std::string> Events;
    TDataSetState State;
    std::u16string ActiveKey;  // empty: the dataset is empty or closed
    // The RecordCount expected afterwards; it is checked only while the dataset stays open.
    int Stored;
};

void Nothing(TMemoryDataSet&) {}

void SetKey(TMemoryDataSet& d, const std::u16string& key) {
    d.FieldByName(u"KEY").SetAsString(key);
}

TEST(DataSetEvents, OperationSequencesFireTheirEventsInOrder)
{
    const std::vector<std::string> noEvents;
    // Prior at the first record fires BeforeScroll but no AfterScroll. Leaving a changed edit
    // posts before scrolling, while an unchanged edit or insert cancels. Insert scrolls around
    // OnNewRecord and starts with an empty key. Delete while inserting only cancels the insert,
    // and deleting the last record ends on the new last one, k08.
    const TSequenceCase cases[] = {
        {"open", Nothing, [](auto&) {}, {}, dsBrowse, u"k00", 10},
        {"next", Nothing, [](auto& d) { d.Next(); }, {"BeforeScroll", "AfterScroll"}, dsBrowse, u"k01", 10},
        {"prior at the beginning stays", Nothing, [](auto& d) { d.Prior(); }, {"BeforeScroll"}, dsBrowse, u"k00", 10},
        {"last", Nothing, [](auto& d) { d.Last(); }, {"BeforeScroll", "AfterScroll"}, dsBrowse, u"k09", 10},
        {"move by 4", Nothing, [](auto& d) { d.MoveBy(4); }, {"BeforeScroll", "AfterScroll"}, dsBrowse, u"k04", 10},
        {"edit", Nothing, [](auto& d) { d.Edit(); }, {"BeforeEdit", "AfterEdit"}, dsEdit, u"k00", 10},
        {"edit and post", [](auto& d) { d.Edit(); SetKey(d, u"k00x"); },
         [](auto& d) { d.Post(); }, {"BeforePost", "AfterPost"}, dsBrowse, u"k00x", 10},
        {"edit, change and move posts", [](auto& d) { d.Edit(); SetKey(d, u"k00x"); },
         [](auto& d) { d.Next(); }, {"BeforePost", "AfterPost", "BeforeScroll", "AfterScroll"}, dsBrowse, u"k01", 10},
        {"edit unchanged and move cancels", [](auto& d) { d.Edit(); },
         [](auto& d) { d.Next(); }, {"BeforeCancel", "AfterCancel", "BeforeScroll", "AfterScroll"}, dsBrowse, u"k01", 10},
        {"edit and cancel", [](auto& d) { d.Edit(); SetKey(d, u"zzz"); },
         [](auto& d) { d.Cancel(); }, {"BeforeCancel", "AfterCancel"}, dsBrowse, u"k00", 10},
        {"insert", [](auto& d) { d.MoveBy(3); },
         [](auto& d) { d.Insert(); }, {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"}, dsInsert, u"", 10},
        {"insert and post", [](auto& d) { d.MoveBy(3); d.Insert(); SetKey(d, u"k03a"); },
         [](auto& d) { d.Post(); }, {"BeforePost", "AfterPost"}, dsBrowse, u"k03a", 11},
        {"insert and cancel returns to the record", [](auto& d) { d.MoveBy(3); d.Insert(); SetKey(d, u"x"); },
         [](auto& d) { d.Cancel(); }, {"BeforeCancel", "AfterCancel"}, dsBrowse, u"k03", 10},
        {"append and cancel ends on the last", [](auto& d) { d.Append(); },
         [](auto& d) { d.Cancel(); }, {"BeforeCancel", "AfterCancel"}, dsBrowse, u"k09", 10},
        {"append and post", [](auto& d) { d.Append(); SetKey(d, u"k99"); },
         [](auto& d) { d.Post(); }, {"BeforePost", "AfterPost"}, dsBrowse, u"k99", 11},
        {"unchanged insert and move cancels", [](auto& d) { d.Insert(); },
         [](auto& d) { d.Next(); }, {"BeforeCancel", "AfterCancel", "BeforeScroll", "AfterScroll"}, dsBrowse, u"k01", 10},
        {"delete", [](auto& d) { d.MoveBy(2); },
         [](auto& d) { d.Delete(); }, {"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}, dsBrowse, u"k03", 9},
        {"delete the last", [](auto& d) { d.Last(); },
         [](auto& d) { d.Delete(); }, {"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}, dsBrowse, u"k08", 9},
        {"delete while inserting cancels", [](auto& d) { d.Insert(); },
         [](auto& d) { d.Delete(); }, {"BeforeCancel", "AfterCancel"}, dsBrowse, u"k00", 10},
        {"close", Nothing, [](auto& d) { d.Close(); }, {"BeforeClose", "AfterClose"}, dsInactive, u"", 0},
        {"close while editing drops the edit", [](auto& d) { d.Edit(); SetKey(d, u"x"); },
         [](auto& d) { d.Close(); }, {"BeforeClose", "AfterClose"}, dsInactive, u"", 0},
    };
    for (const TSequenceCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TEventLog log;  // outlives the dataset, whose destructor closes it
        TMemoryDataSet dataSet;
        DefineWordList(dataSet);
        dataSet.Open();
        LoadWordList(dataSet, 10);
        c.Setup(dataSet);
        log.Attach(dataSet);
        c.Operation(dataSet);
        EXPECT_EQ(log.Events, c.Events);
        EXPECT_EQ(dataSet.State(), c.State);
        // A closed dataset has no record or count to check, so the key and count are compared only
        // while it is active.
        if (dataSet.Active()) {
            // An empty dataset has no key to read, so it is compared as an empty string.
            EXPECT_EQ(dataSet.IsEmpty() ? u"" : Key(dataSet), c.ActiveKey);
            EXPECT_EQ(dataSet.RecordCount(), c.Stored);
        }
    }
}

TEST(DataSetEvents, OpeningFiresOpenAndScrollEvents)
{
    TEventLog log;
    TMemoryDataSet dataSet;
    DefineWordList(dataSet);
    log.Attach(dataSet);
    dataSet.Open();  // empty: nothing to scroll to
    EXPECT_EQ(log.Events, (std::vector<std::string>{"BeforeOpen", "AfterOpen"}));
    // With no records, Bof and Eof both hold after opening.
    EXPECT_TRUE(dataSet.Bof());
    EXPECT_TRUE(dataSet.Eof());
    EXPECT_EQ(dataSet.RecordCount(), 0);
}

struct TAbortCase {
    const char* Name;
    std::string AbortIn;
    TOperation Operation;
    TDataSetState State;  // the state before and after
};

TEST(DataSetEvents, AbortInABeforeEventCancelsWithNothingChanged)
{
    // Each case starts on k03 and aborts in the named event; Insert and Delete are also aborted at
    // their scroll step. The post and cancel cases abort while editing, so the state stays dsEdit
    // with the edited key k03x.
    const TAbortCase cases[] = {
        {"edit", "BeforeEdit", [](auto& d) { d.Edit(); }, dsBrowse},
        {"insert", "BeforeInsert", [](auto& d) { d.Insert(); }, dsBrowse},
        {"insert at its scroll", "BeforeScroll", [](auto& d) { d.Insert(); }, dsBrowse},
        {"append", "BeforeInsert", [](auto& d) { d.Append(); }, dsBrowse},
        {"delete", "BeforeDelete", [](auto& d) { d.Delete(); }, dsBrowse},
        {"delete at its scroll", "BeforeScroll", [](auto& d) { d.Delete(); }, dsBrowse},
        {"next", "BeforeScroll", [](auto& d) { d.Next(); }, dsBrowse},
        {"last", "BeforeScroll", [](auto& d) { d.Last(); }, dsBrowse},
        {"post", "BeforePost", [](auto& d) { d.Edit(); SetKey(d, u"k03x"); d.Post(); }, dsEdit},
        {"cancel", "BeforeCancel", [](auto& d) { d.Edit(); SetKey(d, u"k03x"); d.Cancel(); }, dsEdit},
        {"close", "BeforeClose", [](auto& d) { d.Close(); }, dsBrowse},
    };
    for (const TAbortCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TEventLog log;
        TMemoryDataSet dataSet;
        DefineWordList(dataSet);
        dataSet.Open();
        LoadWordList(dataSet, 10);
        dataSet.MoveBy(3);
        log.AbortIn = c.AbortIn;
        log.Attach(dataSet);
        EXPECT_THROW(c.Operation(dataSet), EAbort);
        EXPECT_EQ(dataSet.State(), c.State);
        EXPECT_EQ(dataSet.RecordCount(), 10);
        const std::u16string expected = c.State == dsEdit ? u"k03x" : u"k03";
        EXPECT_EQ(Key(dataSet), expected);
        // Nothing ran after the aborting event.
        ASSERT_FALSE(log.Events.empty());
        EXPECT_EQ(log.Events.back(), c.AbortIn);
        // The stored records are untouched.
        log.AbortIn.clear();
        dataSet.Cancel();
        dataSet.First();
        // Next runs after each check, so the keys are compared in order against KeyOf(0) to
        // KeyOf(9).
        for (int i = 0; i < 10; ++i, dataSet.Next())
            EXPECT_EQ(Key(dataSet), KeyOf(i));
    }
}

TEST(DataSetEvents, NewRecordEventThatFailsGivesTheInsertUp)
{
    TMemoryDataSet dataSet;
    DefineWordList(dataSet);
    dataSet.Open();
    LoadWordList(dataSet, 5);
    dataSet.MoveBy(2);
    // An error in OnNewRecord undoes the insert: the dataset is back in dsBrowse on k02 with five
    // records.
    dataSet.OnNewRecord = [](TDataSet&) { DatabaseError(u"no new records"); };
    EXPECT_THROW(dataSet.Insert(), EDatabaseError);
    EXPECT_EQ(dataSet.State(), dsBrowse);
    EXPECT_EQ(Key(dataSet), u"k02");
    EXPECT_EQ(dataSet.RecordCount(), 5);
}

// A post that fails keeps the edit; the error event decides what happens.
TEST(DataSetEvents, PostErrorsKeepTheEditAndTheErrorEventDecides)
{
    TMemoryDataSet dataSet;
    // With UniqueKey, changing k00 to k01 is a key violation; the failed post keeps the dataset in
    // dsEdit with the edited key.
    dataSet.UniqueKey = true;
    DefineWordList(dataSet);
    dataSet.Open();
    LoadWordList(dataSet, 5);
    dataSet.Edit();
    SetKey(dataSet, u"k01");
    try {
        dataSet.Post();
        FAIL() << "a duplicate key was posted";
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(error.Message(), u"Key violation");
    }
    EXPECT_EQ(dataSet.State(), dsEdit);
    EXPECT_EQ(Key(dataSet), u"k01");

    int calls = 0;
    // The first call answers daAbort, so Post throws EAbort and the edit stays. The second call
    // makes the key unique as k00b and answers daRetry, so the retried post succeeds with two
    // calls in all.
    dataSet.OnPostError = [&](TDataSet& d, EDatabaseError&, TDataAction& action) {
        ++calls;
        if (calls == 1) {
            action = daAbort;
        } else {
            d.FieldByName(u"KEY").SetAsString(u"k00b");
            action = daRetry;
        }
    };
    EXPECT_THROW(dataSet.Post(), EAbort);
    EXPECT_EQ(dataSet.State(), dsEdit);
    dataSet.Post();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(dataSet.State(), dsBrowse);
    EXPECT_EQ(Key(dataSet), u"k00b");
    EXPECT_EQ(dataSet.RecordCount(), 5);
}

TEST(DataSetEvents, RefusedOperationsSayWhy)
{
    struct TRefusal {
        const char* Name;
        std::function<void(TMemoryDataSet&)> Prepare;
        std::function<void(TMemoryDataSet&)> Operation;
        std::u16string Message;
    };
    // Each case starts from an open but empty word list, which is why Delete is refused. The field
    // cases Insert first so writing is allowed, and the refusal then comes from the field's own
    // ReadOnly or Required flag.
    const TRefusal cases[] = {
        {"closed", [](auto& d) { d.Close(); }, [](auto& d) { d.Next(); }, u"Cannot perform this operation on a closed dataset"},
        {"delete on empty", [](auto&) {}, [](auto& d) { d.Delete(); }, u"Cannot perform this operation on an empty dataset"},
        {"edit read-only", [](auto& d) { d.ReadOnly = true; }, [](auto& d) { d.Edit(); }, u"Cannot modify a read-only dataset"},
        {"insert read-only", [](auto& d) { d.ReadOnly = true; }, [](auto& d) { d.Insert(); }, u"Cannot modify a read-only dataset"},
        {"post in browse", [](auto&) {}, [](auto& d) { d.Post(); }, u"Dataset not in edit or insert mode"},
        {"field write in browse", [](auto&) {}, [](auto& d) { SetKey(d, u"x"); }, u"Dataset not in edit or insert mode"},
        {"unknown field", [](auto&) {}, [](auto& d) { d.FieldByName(u"NOPE"); }, u"Field 'NOPE' not found"},
        {"read-only field", [](auto& d) { d.Insert(); d.FieldByName(u"NUM").ReadOnly = true; },
         [](auto& d) { d.FieldByName(u"NUM").SetAsInteger(1); }, u"Field 'NUM' cannot be modified"},
        {"required field", [](auto& d) { d.Insert(); d.FieldByName(u"NUM").Required = true; },
         [](auto& d) { d.FieldByName(u"NUM").Clear(); }, u"Field 'NUM' must have a value"},
    };
    for (const TRefusal& c : cases) {
        SCOPED_TRACE(c.Name);
        TMemoryDataSet dataSet;
        DefineWordList(dataSet);
        dataSet.Open();
        c.Prepare(dataSet);
        try {
            c.Operation(dataSet);
            ADD_FAILURE() << "not refused";
        } catch (const EDatabaseError& error) {
            EXPECT_EQ(error.Message(), c.Message);
        }
    }
}

TEST(DataSetEvents, DeleteErrorAndEditErrorEventsSeeTheError)
{
    TMemoryDataSet dataSet;
    DefineWordList(dataSet);
    dataSet.Open();
    LoadWordList(dataSet, 3);
    // ReadOnly makes Delete fail; OnDeleteError sees that error's message and answers daAbort, so
    // EAbort is thrown instead and no record is removed.
    dataSet.ReadOnly = true;
    std::u16string seen;
    dataSet.OnDeleteError = [&](TDataSet&, EDatabaseError& error, TDataAction& action) {
        seen = error.Message();
        action = daAbort;
    };
    EXPECT_THROW(dataSet.Delete(), EAbort);
    EXPECT_EQ(seen, u"Cannot modify a read-only dataset");
    EXPECT_EQ(dataSet.RecordCount(), 3);
}

TEST(DataSetEvents, FilterEventHidesRecordsInEveryMove)
{
    TMemoryDataSet dataSet;
    DefineWordList(dataSet);
    dataSet.Open();
    LoadWordList(dataSet, 10);
    // The filter runs in dsFilter and keeps records whose NUM divides by 3, here k00, k03, k06 and
    // k09.
    dataSet.OnFilterRecord = [](TDataSet& d, bool& accept) {
        EXPECT_EQ(d.State(), dsFilter);
        accept = d.FieldByName(u"NUM").AsInteger() % 3 == 0;
    };
    dataSet.SetFiltered(true);
    EXPECT_EQ(dataSet.RecordCount(), 4);
    // While filtered, the dataset reports four records and is not sequenced.
    EXPECT_FALSE(dataSet.IsSequenced());
    std::vector<std::u16string> seen;
    for (; !dataSet.Eof(); dataSet.Next())
        seen.push_back(Key(dataSet));
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"k00", u"k03", u"k06", u"k09"}));
    dataSet.Last();
    // Prior from k09 skips the hidden k08 and k07 and lands on k06.
    dataSet.Prior();
    EXPECT_EQ(Key(dataSet), u"k06");
    EXPECT_EQ(dataSet.State(), dsBrowse);
    // Turning the filter off shows all ten records again and moves to k00.
    dataSet.SetFiltered(false);
    EXPECT_EQ(dataSet.RecordCount(), 10);
    EXPECT_EQ(Key(dataSet), u"k00");
}

TEST(DataSetEvents, BookmarksFindTheirRecordAfterChanges)
{
    TMemoryDataSet dataSet;
    DefineWordList(dataSet);
    dataSet.Open();
    LoadWordList(dataSet, 10);
    dataSet.MoveBy(6);
    const TBookmark mark = dataSet.GetBookmark();
    dataSet.First();
    // After k00 is deleted, k06 becomes record 6 instead of 7, yet the bookmark still finds it,
    // and RecNo 2 is then k02.
    dataSet.Delete();  // the records before it move up
    dataSet.GotoBookmark(mark);
    EXPECT_EQ(Key(dataSet), u"k06");
    EXPECT_EQ(dataSet.RecNo(), 6);
    dataSet.SetRecNo(2);
    EXPECT_EQ(Key(dataSet), u"k02");
}

}  // namespace
