// Index selection and key search on a real dictionary table: FindNearest as
// the search windows use it (also under a filter), exact searches, key
// editing, ranges, order by columns, Locate and Lookup, and the errors of
// each.
#include "DictionaryFixture.h"

#include "engine/core/TdbEng.h"
#include "platform/dataset/DatabaseError.h"

#include <filesystem>

namespace {

std::u16string Deu(TTdbTable& table) { return table.FieldByName(u"DEU").AsString(); }
std::u16string Hun(TTdbTable& table) { return table.FieldByName(u"HUN").AsString(); }

std::u16string Message(const std::function<void()>& action) {
    try {
        action();
    } catch (const EDatabaseError& error) {
        return error.Message();
    }
    return u"(no error)";
}

// Shows only the records of the condition, as the filter window's static filter does.
void SetEngineFilter(TTdbTable& table, const std::u16string& condition) {
    ASSERT_EQ(TdbTableSetSQLFilter(table.Handle(), condition.c_str(), 1, false), 0);
    table.First();
}

}  // namespace

TEST_F(DictionaryTest, FindNearestGoesToTheFirstEntryAtOrAfterTheText) {
    Bind(FDir.File("dict"), u"DEU");
    FTable->Open();
    // DEU order: Straße, Wort00 .. Wort29.
    struct TCase {
        std::u16string Typed;
        std::u16string Expected;
    } cases[] = {
        {u"W", u"Wort00"},        {u"Wort1", u"Wort10"}, {u"Wort15", u"Wort15"}, {u"Wort155", u"Wort16"},
        {u"wort2", u"Wort20"},    {u"S", u"Straße"},     {u"A", u"Straße"},      {u"", u"Straße"},
        {u"Zzz", u"Wort29"},      {u"Wort29x", u"Wort29"},
    };
    for (const TCase& c : cases) {
        FTable->FindNearest({c.Typed});
        EXPECT_EQ(Deu(*FTable), c.Expected) << std::string(c.Typed.begin(), c.Typed.end());
        EXPECT_EQ(FTable->State(), dsBrowse);
    }
    // A text beyond every key ends on the last record, with the window around it.
    FTable->FindNearest({u"Zzz"});
    EXPECT_TRUE(FTable->Eof() || Deu(*FTable) == u"Wort29");
    FTable->Prior();
    EXPECT_EQ(Deu(*FTable), u"Wort28");

    // The HUN index orders the other way round: szó00 is Wort29.
    FTable->SetIndexName(u"HUN");
    FTable->FindNearest({u"szó05"});
    EXPECT_EQ(Deu(*FTable), u"Wort24");
    FTable->Next();
    EXPECT_EQ(Hun(*FTable), u"szó06");
}

TEST_F(DictionaryTest, FindNearestNeverLandsOnAFilteredOutEntry) {
    Bind(FDir.File("dict"), u"DEU");
    FTable->Open();
    // The engine's filter: only even words are shown.
    SetEngineFilter(*FTable, u"DEU like 'Wort%0' or DEU like 'Wort%2' or DEU like 'Wort%4' or DEU like 'Wort%6' or DEU like 'Wort%8'");
    for (const auto& [typed, expected] : std::vector<std::pair<std::u16string, std::u16string>>{
             {u"Wort01", u"Wort02"}, {u"Wort13", u"Wort14"}, {u"", u"Wort00"}, {u"Wort29", u"Wort28"}, {u"S", u"Wort00"}}) {
        FTable->FindNearest({typed});
        EXPECT_EQ(Deu(*FTable), expected);
    }

    // A filter event: the record found gives way to the next one it accepts.
    ASSERT_EQ(TdbTableSetSQLFilter(FTable->Handle(), u"", 1, false), 0);
    FTable->OnFilterRecord = [](TDataSet& data, bool& accept) {
        accept = data.FieldByName(u"DEU").AsString() != u"Wort05";
    };
    FTable->SetFiltered(true);
    FTable->FindNearest({u"Wort05"});
    EXPECT_EQ(Deu(*FTable), u"Wort06");
    FTable->Prior();
    EXPECT_EQ(Deu(*FTable), u"Wort04");
}

TEST_F(DictionaryTest, SelectingAnIndexKeepsTheCurrentRecord) {
    Bind(FDir.File("dict"), u"HUN");
    FTable->Open();
    FTable->FindNearest({u"szó10"});
    ASSERT_EQ(Deu(*FTable), u"Wort19");

    FTable->SetIndexName(u"DEU");
    EXPECT_EQ(Deu(*FTable), u"Wort19");
    FTable->Next();
    EXPECT_EQ(Deu(*FTable), u"Wort20");

    // The same name again re-reads nothing.
    const int64_t reads = FTable->RecordReads;
    FTable->SetIndexName(u"DEU");
    EXPECT_EQ(FTable->RecordReads, reads);

    // An index-file extension in any letter case is dropped.
    FTable->SetIndexName(u"HUN.IND");
    EXPECT_EQ(FTable->IndexName(), u"HUN");
    FTable->First();
    EXPECT_EQ(Hun(*FTable), u"szó00");
    FTable->SetIndexName(u"DEU.tdbi");
    EXPECT_EQ(FTable->IndexName(), u"DEU");

    // An unknown index: the error, the name kept, the cursor in its old order.
    EXPECT_EQ(Message([&] { FTable->SetIndexName(u"LEIR"); }), u"The index LEIR does not exist");
    EXPECT_EQ(FTable->IndexName(), u"LEIR");
    EXPECT_TRUE(FTable->Active());
    FTable->First();
    EXPECT_EQ(Deu(*FTable), u"Straße");

    // A stored unknown index fails the open.
    FTable->Close();
    EXPECT_EQ(Message([&] { FTable->Open(); }), u"The index LEIR does not exist");
    EXPECT_FALSE(FTable->Active());

    std::vector<std::u16string> names;
    FTable->SetIndexName(u"DEU");
    FTable->Open();
    names = FTable->GetIndexNames();
    EXPECT_NE(std::find(names.begin(), names.end(), u"DEU"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), u"HUN"), names.end());
    EXPECT_EQ(FTable->IndexFields(), std::vector<std::u16string>{u"DEU"});
}

TEST_F(DictionaryTest, ExactSearchesAndKeyEditing) {
    Bind(FDir.File("dict"), u"DEU");
    FTable->Open();
    EXPECT_TRUE(FTable->FindKey({u"Wort07"}));
    EXPECT_EQ(Hun(*FTable), u"szó22");
    // No exact match: false and the position unchanged.
    EXPECT_FALSE(FTable->FindKey({u"Wort0"}));
    EXPECT_EQ(Deu(*FTable), u"Wort07");

    // Key editing: field writes go to the key buffer, the record stays.
    FTable->SetKey();
    EXPECT_EQ(FTable->State(), dsSetKey);
    FTable->FieldByName(u"DEU").SetAsString(u"Wort12");
    EXPECT_EQ(Deu(*FTable), u"Wort12");
    EXPECT_TRUE(FTable->GotoKey());
    EXPECT_EQ(FTable->State(), dsBrowse);
    EXPECT_EQ(Hun(*FTable), u"szó17");

    // EditKey keeps what the buffer holds; Cancel ends key editing without a search.
    FTable->EditKey();
    EXPECT_EQ(Deu(*FTable), u"Wort12");
    FTable->FieldByName(u"DEU").SetAsString(u"Wort20x");
    FTable->Cancel();
    EXPECT_EQ(FTable->State(), dsBrowse);
    EXPECT_EQ(Deu(*FTable), u"Wort12");
    FTable->GotoNearest();
    EXPECT_EQ(Deu(*FTable), u"Wort21");

    // Errors.
    EXPECT_EQ(Message([&] { FTable->FindKey({u"a", u"b"}); }), u"Active index has only 1 fields");
    FTable->SetIndexFieldNames(u"HUN");
    EXPECT_EQ(FTable->IndexName(), u"");
    EXPECT_EQ(Message([&] { FTable->FindKey({u"szó01"}); }), u"GotoKey needs an active index");
    FTable->Close();
    FTable->SetIndexFieldNames(u"");
    FTable->Open();
    EXPECT_EQ(Message([&] { FTable->FindNearest({u"x"}); }), u"This operation requires an active index.");
}

TEST_F(DictionaryTest, FindKeyWithFewerValuesMatchesTheLeadingFields) {
    ASSERT_EQ(RunAdminCommand({"create-index", FDir.File("dict") + "/Deu_Hun", "BOTH", "HUN, DEU"}), 0);
    Bind(FDir.File("dict"), u"BOTH");
    FTable->Open();
    EXPECT_EQ(FTable->IndexFields(), (std::vector<std::u16string>{u"HUN", u"DEU"}));
    EXPECT_TRUE(FTable->FindKey({u"utca"}));
    EXPECT_EQ(Deu(*FTable), u"Straße");
    EXPECT_FALSE(FTable->FindKey({u"utca", u"Wort01"}));
    EXPECT_TRUE(FTable->FindKey({u"szó03", u"Wort26"}));
    EXPECT_EQ(Deu(*FTable), u"Wort26");
}

TEST_F(DictionaryTest, OrderByColumnsSearchesInThatOrder) {
    Bind(FDir.File("dict"), u"DEU");
    FTable->Open();
    FTable->FindNearest({u"Wort03"});
    FTable->SetIndexFieldNames(u"HUN");
    EXPECT_EQ(FTable->IndexName(), u"");
    EXPECT_EQ(Deu(*FTable), u"Wort03");
    EXPECT_EQ(FTable->IndexFields(), std::vector<std::u16string>{u"HUN"});
    FTable->FindNearest({u"szó1"});
    EXPECT_EQ(Hun(*FTable), u"szó10");
    FTable->First();
    EXPECT_EQ(Hun(*FTable), u"szó00");
    // Kept while closed and applied at the next open.
    FTable->Close();
    FTable->Open();
    EXPECT_EQ(Hun(*FTable), u"szó00");
    EXPECT_EQ(Message([&] { FTable->SetIndexFieldNames(u"NOPE"); }).rfind(u"Setting index field names", 0), 0u);
}

TEST_F(DictionaryTest, RangesLimitRecordsCountsAndSearches) {
    Bind(FDir.File("dict"), u"DEU");
    FTable->Open();
    FTable->SetRange({u"Wort10"}, {u"Wort14"});
    EXPECT_EQ(Deu(*FTable), u"Wort10");
    EXPECT_EQ(FTable->RecordCount(), 5);
    FTable->Last();
    EXPECT_EQ(Deu(*FTable), u"Wort14");
    // A search beyond the range ends on its last record, before it on its first.
    FTable->FindNearest({u"Wort2"});
    EXPECT_EQ(Deu(*FTable), u"Wort14");
    FTable->FindNearest({u"A"});
    EXPECT_EQ(Deu(*FTable), u"Wort10");

    // The range buffers edited by hand.
    FTable->SetRangeStart();
    FTable->FieldByName(u"DEU").SetAsString(u"Wort27");
    FTable->Post();
    FTable->SetRangeEnd();
    FTable->FieldByName(u"DEU").SetAsString(u"Wort99");
    FTable->Post();
    FTable->ApplyRange();
    EXPECT_EQ(FTable->RecordCount(), 3);
    EXPECT_EQ(Deu(*FTable), u"Wort27");

    FTable->Next();
    FTable->CancelRange();
    EXPECT_EQ(Deu(*FTable), u"Wort28");
    EXPECT_EQ(FTable->RecordCount(), kSampleWords + 1);
    FTable->First();
    EXPECT_EQ(Deu(*FTable), u"Straße");
}

TEST_F(DictionaryTest, LocateAndLookup) {
    Bind(FDir.File("dict"), u"HUN");
    FTable->Open();
    EXPECT_EQ(FTable->LocateCondition(u"DEU;HUN", {u"O'Neil", TKeyValue{}}, 0), u"$DEU='O''Neil' and  HUN is null");
    EXPECT_EQ(FTable->LocateCondition(u"DEU", {u"Wo"}, loPartialKey), u"$DEU like 'Wo%'");

    EXPECT_TRUE(FTable->Locate(u"DEU", {u"Wort08"}));
    EXPECT_EQ(Hun(*FTable), u"szó21");
    FTable->Next();
    EXPECT_EQ(Hun(*FTable), u"szó22");  // still in HUN order

    EXPECT_FALSE(FTable->Locate(u"DEU", {u"Wort9"}));
    EXPECT_EQ(Hun(*FTable), u"szó22");
    // The column's collation (German) ignores letter case already.
    EXPECT_TRUE(FTable->Locate(u"DEU", {u"wort09"}));
    EXPECT_EQ(Deu(*FTable), u"Wort09");
    EXPECT_TRUE(FTable->Locate(u"DEU", {u"WORT10"}, loCaseInsensitive));
    EXPECT_EQ(Deu(*FTable), u"Wort10");
    EXPECT_TRUE(FTable->Locate(u"DEU;HUN", {u"Stra", u"ut"}, loPartialKey));
    EXPECT_EQ(Deu(*FTable), u"Straße");
    EXPECT_FALSE(FTable->Locate(u"DEU;HUN", {u"Straße", u"szó00"}));

    // Lookup answers the values and keeps the position.
    FTable->First();
    const auto found = FTable->Lookup(u"HUN", {u"utca"}, u"DEU;LEIR");
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 2u);
    EXPECT_EQ(std::get<std::u16string>((*found)[0]), u"Straße");
    EXPECT_EQ(std::get<std::u16string>((*found)[1]), kStrasseMemo);
    EXPECT_EQ(Hun(*FTable), u"szó00");
    FTable->Next();
    EXPECT_EQ(Hun(*FTable), u"szó01");
    EXPECT_FALSE(FTable->Lookup(u"HUN", {u"nincs"}, u"DEU"));

    // Only records the cursor shows count.
    SetEngineFilter(*FTable, u"DEU <> 'Wort08'");
    EXPECT_FALSE(FTable->Locate(u"DEU", {u"Wort08"}));
    EXPECT_EQ(Message([&] { FTable->Locate(u"NOPE", {u"x"}); }), u"Field 'NOPE' not found");

    // The engine searches in the order of the index that serves the condition (DEU).
    EXPECT_TRUE(FTable->Locate(u"DEU", {u"Wort1"}, loPartialKey));
    EXPECT_EQ(Deu(*FTable), u"Wort10");
    // A filter event has its say too: the matches are offered to it in the
    // dataset's order (HUN) and the first it accepts wins.
    FTable->OnFilterRecord = [](TDataSet& data, bool& accept) {
        accept = data.FieldByName(u"HUN").AsString() != u"szó10";
    };
    FTable->SetFiltered(true);
    EXPECT_FALSE(FTable->Locate(u"HUN", {u"szó10"}));
    EXPECT_FALSE(FTable->Lookup(u"HUN", {u"szó10"}, u"DEU"));
    EXPECT_TRUE(FTable->Locate(u"DEU", {u"Wort1"}, loPartialKey));
    EXPECT_EQ(Deu(*FTable), u"Wort18");
    FTable->Next();
    EXPECT_EQ(Deu(*FTable), u"Wort17");
    // The engine's filter still holds: Wort08 stays hidden.
    EXPECT_FALSE(FTable->Locate(u"DEU", {u"Wort08"}));
}
