// Field classes: values in and out as text and as numbers, refusals with
// their messages; memo contents through the blob stream and its cache.
#include "TestDataSets.h"

#include "platform/dataset/DatabaseError.h"
#include "platform/dataset/FieldClasses.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Fixture with one field of each kind in an open dataset that is already in insert state, so a
// test can set any field at once without calling Edit; string S holds 5 characters and wide string
// W holds 4.
struct TAllTypes {
    TMemoryDataSet DataSet;
    TAllTypes() {
        TFieldDefs& defs = DataSet.FieldDefs();
        defs.Add(u"S", ftString, 5);
        defs.Add(u"W", ftWideString, 4);
        defs.Add(u"SI", ftSmallint);
        defs.Add(u"I", ftInteger);
        defs.Add(u"L", ftLargeint);
        defs.Add(u"F", ftFloat);
        defs.Add(u"B", ftBoolean);
        defs.Add(u"D", ftDate);
        defs.Add(u"T", ftTime);
        defs.Add(u"DT", ftDateTime);
        defs.Add(u"M", ftMemo);
        defs.Add(u"WM", ftWideMemo);
        defs.Add(u"BL", ftBlob);
        DataSet.Open();
        DataSet.Insert();
    }
    // Looks the field up by name on every call, so the tests need to keep no references.
    TField& F(const char16_t* name) { return DataSet.FieldByName(name); }
};

// One text round trip: the field's name, the text written with SetAsString and the text AsString
// must give back.
struct TTextCase {
    const char16_t* Field;
    std::u16string In;
    std::u16string Out;  // empty: refused with an error
};

TEST(Fields, TextGoesInAndComesBackInEachFieldsForm)
{
    // Empty Out marks a refusal, so smallint takes " -32768 " with the spaces dropped but refuses
    // 32768. Floats take a comma and print with a point, and 2.25e3 prints as 2250. Dates come
    // back as year.month.day with a trailing dot: 2000.02.29 gains the dot, while 2014-02-29 is
    // refused.
    const TTextCase cases[] = {
        {u"S", u"ő ű", u"ő ű"},
        {u"S", u"Árvíztűrő", u"Árvíz"},  // cut to five characters
        {u"W", u"Grüße", u"Grüß"},
        {u"SI", u" -32768 ", u"-32768"},
        {u"SI", u"32768", u""},
        {u"I", u"+2147483647", u"2147483647"},
        {u"I", u"12a", u""},
        {u"L", u"-9223372036854775808", u"-9223372036854775808"},
        {u"F", u"1,5", u"1.5"},
        {u"F", u"2.25e3", u"2250"},
        {u"F", u"x", u""},
        {u"B", u"true", u"True"},
        {u"B", u"0", u"False"},
        {u"B", u"igen", u""},
        {u"D", u"2014.03.05.", u"2014.03.05."},
        {u"D", u"2014-02-29", u""},
        {u"D", u"2000.02.29", u"2000.02.29."},
        {u"T", u"23:59:58", u"23:59:58"},
        {u"T", u"24:00", u""},
        {u"DT", u"1899.12.30. 12:00", u"1899.12.30. 12:00:00"},
        {u"M", u"Leírás ő", u"Leírás ő"},
        {u"WM", u"Ωmega", u"Ωmega"},
    };
    for (const TTextCase& c : cases) {
        // Labels a failure with the input, each UTF-16 unit narrowed to a char; it is only a trace
        // label.
        SCOPED_TRACE(std::string(c.In.begin(), c.In.end()));
        // A fresh fixture for each case, so a value or a refusal from one case cannot carry into
        // the next.
        TAllTypes all;
        if (c.Out.empty()) {
            EXPECT_THROW(all.F(c.Field).SetAsString(c.In), EDatabaseError);
            continue;
        }
        all.F(c.Field).SetAsString(c.In);
        EXPECT_EQ(all.F(c.Field).AsString(), c.Out);
    }
}

TEST(Fields, NumbersDatesAndNulls)
{
    TAllTypes all;
    // A field of the new record reads as null, and its text is empty.
    EXPECT_TRUE(all.F(u"I").IsNull());
    EXPECT_EQ(all.F(u"I").AsString(), u"");
    all.F(u"I").SetAsInteger(-7);
    EXPECT_FALSE(all.F(u"I").IsNull());
    EXPECT_EQ(all.F(u"I").AsFloat(), -7.0);
    // Writing empty text makes the integer field null again.
    all.F(u"I").SetAsString(u"");
    EXPECT_TRUE(all.F(u"I").IsNull());
    // 2^40 is outside the integer field's range, so the set is refused rather than cut.
    EXPECT_THROW(all.F(u"I").SetAsLargeInt(int64_t{1} << 40), EDatabaseError);
    all.F(u"F").SetAsFloat(0.1);
    EXPECT_EQ(all.F(u"F").AsString(), u"0.1");
    // AsInteger on 0.1 gives 0.
    EXPECT_EQ(all.F(u"F").AsInteger(), 0);
    // TDateTime 0 is 30 December 1899; 41703.5 is noon on 5 March 2014.
    all.F(u"DT").SetAsDateTime(41703.5);
    EXPECT_EQ(all.F(u"DT").AsString(), u"2014.03.05. 12:00:00");
    // A date field keeps only the day: 41703.75 is read back as 41703.0.
    all.F(u"D").SetAsDateTime(41703.75);
    EXPECT_EQ(all.F(u"D").AsDateTime(), 41703.0);
    // Day numbers count 1 January of year 1 as day 1, and kDayNumberOfDateTimeZero is the number
    // of TDateTime 0.
    EXPECT_EQ(DateToDayNumber(1, 1, 1), 1);
    EXPECT_EQ(DateToDayNumber(1899, 12, 30), kDayNumberOfDateTimeZero);
    // S is still null here, and a null string does not convert to an integer; once it holds "42",
    // AsInteger gives 42.
    EXPECT_THROW(all.F(u"S").AsInteger(), EDatabaseError);
    all.F(u"S").SetAsString(u"42");
    EXPECT_EQ(all.F(u"S").AsInteger(), 42);
    EXPECT_THROW(all.F(u"B").AsDateTime(), EDatabaseError);
    // A memo shows "(memo)" while null and "(MEMO)" once it has content; a null blob shows
    // "(blob)".
    EXPECT_EQ(all.F(u"M").DisplayText(), u"(memo)");
    all.F(u"M").SetAsString(u"x");
    EXPECT_EQ(all.F(u"M").DisplayText(), u"(MEMO)");
    EXPECT_EQ(all.F(u"BL").DisplayText(), u"(blob)");
}

TEST(Fields, StoredValuesSurviveThePost)
{
    TAllTypes all;
    all.F(u"S").SetAsString(u"ő");
    all.F(u"W").SetAsString(u"ΩΩ");
    all.F(u"L").SetAsLargeInt(-5);
    all.F(u"B").SetAsBoolean(true);
    all.F(u"WM").SetAsString(u"wide ő");
    all.F(u"BL").SetAsString(u"bytes");
    // Post then First, so every value below is read from the stored record rather than the insert
    // buffer; I, never set, must stay null.
    all.DataSet.Post();
    all.DataSet.First();
    EXPECT_EQ(all.F(u"S").AsString(), u"ő");
    EXPECT_EQ(all.F(u"W").AsString(), u"ΩΩ");
    EXPECT_EQ(all.F(u"L").AsLargeInt(), -5);
    EXPECT_TRUE(all.F(u"B").AsBoolean());
    EXPECT_TRUE(all.F(u"I").IsNull());
    EXPECT_EQ(all.F(u"WM").AsString(), u"wide ő");
    // AsBytes is reached through TBlobField and returns the raw bytes as a narrow string.
    EXPECT_EQ(static_cast<TBlobField&>(all.F(u"BL")).AsBytes(), "bytes");
}

// Fixture of five word-list records, k00 to k04, positioned on the first.
struct TMemoList {
    TMemoryDataSet DataSet;
    TMemoList() {
        DefineWordList(DataSet);
        DataSet.Open();
        LoadWordList(DataSet, 5);
        // Zeroed after loading, so the counter only sees the blob reads the test itself makes.
        DataSet.BlobReadCount = 0;
    }
    TField& Memo() { return DataSet.FieldByName(u"MEMO"); }
};

// The second AsString of the same record comes from the cache, so the count stays 1. Moving to k01
// adds one read (2). Refresh refills the buffers and drops their cached memos, so k01 is read
// again (3).
TEST(Fields, AMemoIsReadOnceABuffer)
{
    TMemoList list;
    EXPECT_EQ(list.Memo().AsString(), u"memo k00");
    EXPECT_EQ(list.Memo().AsString(), u"memo k00");
    EXPECT_EQ(list.DataSet.BlobReadCount, 1);
    list.DataSet.Next();
    EXPECT_EQ(list.Memo().AsString(), u"memo k01");
    EXPECT_EQ(list.DataSet.BlobReadCount, 2);
    list.DataSet.Refresh();  // the buffers are refilled: the cache goes with them
    EXPECT_EQ(list.Memo().AsString(), u"memo k01");
    EXPECT_EQ(list.DataSet.BlobReadCount, 3);
}

// The edited memo stays in the cache until Post: Modified turns true and Cancel brings back the
// stored text. After Post the record keeps its key and NUM, and the new text survives a move away
// and back.
TEST(Fields, MemoEditsWaitInTheCacheUntilThePost)
{
    TMemoList list;
    list.DataSet.Next();
    list.DataSet.Edit();
    list.Memo().SetAsString(u"új leírás");
    EXPECT_TRUE(list.DataSet.Modified());
    EXPECT_EQ(list.Memo().AsString(), u"új leírás");
    list.DataSet.Cancel();
    EXPECT_EQ(list.Memo().AsString(), u"memo k01");

    list.DataSet.Edit();
    list.Memo().SetAsString(u"új leírás");
    list.DataSet.Post();
    EXPECT_EQ(Key(list.DataSet), u"k01");
    EXPECT_EQ(list.DataSet.FieldByName(u"NUM").AsInteger(), 1);
    list.DataSet.First();
    list.DataSet.Next();
    EXPECT_EQ(list.Memo().AsString(), u"új leírás");

    // A write stream closed without writing stores an empty memo.
    list.DataSet.Edit();
    // reset destroys the stream at once, closing it with nothing written.
    list.DataSet.CreateBlobStream(&list.Memo(), bmWrite).reset();
    list.DataSet.Post();
    EXPECT_TRUE(list.Memo().IsNull());
    // After Post the dataset is no longer editing, and a write stream is refused.
    EXPECT_THROW(list.DataSet.CreateBlobStream(&list.Memo(), bmWrite), EDatabaseError);
}

// Reset starts the cache at 100 slots, and the 101st TakeSlot grows it by another 100 to 200.
// ReleaseSlot takes the slot by reference and sets it to -1, and after every slot is given back
// InUse is 0.
TEST(Fields, BlobCacheSlotsGrowByAHundredAndAreGivenBack)
{
    TBlobCache cache;
    cache.Reset(2);
    EXPECT_EQ(cache.Capacity(), 100);
    std::vector<int> slots;
    for (int i = 0; i < 101; ++i)
        slots.push_back(cache.TakeSlot());
    EXPECT_EQ(cache.Capacity(), 200);
    cache.Entry(slots[100], 1).Content = "x";
    for (int& slot : slots)
        cache.ReleaseSlot(slot);
    EXPECT_EQ(cache.InUse(), 0);
    EXPECT_EQ(slots[0], -1);
}

}  // namespace
