// The table dataset on a real dictionary table: opening, scrolling both ways
// in both index orders, bookmarks, counting, numbering, refreshing after
// another program changed the table, and reading the memo through the blob
// stream.
#include "DictionaryFixture.h"

#include "dataaccess/TdbBlobStream.h"
#include "dataaccess/TdbFields.h"
#include "engine/core/TdbEng.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/DatabaseError.h"
#include "platform/locale/CodePages.h"

#include <cstdio>
#include <cstring>

using platform::locale::Utf16ToAnsi;


namespace {

std::u16string Word(const char* prefix, int number) {
    char text[16];
    std::snprintf(text, sizeof text, "%s%02d", prefix, number);
    return std::u16string(text, text + std::strlen(text));
}

// The DEU values from the first record forwards, or from the last backwards.
std::vector<std::u16string> Walk(TTdbTable& table, bool forwards) {
    std::vector<std::u16string> words;
    if (forwards) {
        for (table.First(); !table.Eof(); table.Next())
            words.push_back(table.FieldByName(u"DEU").AsString());
    } else {
        for (table.Last(); !table.Bof(); table.Prior())
            words.push_back(table.FieldByName(u"DEU").AsString());
    }
    return words;
}

std::vector<std::u16string> DeuOrder() {
    std::vector<std::u16string> words{u"Straße"};
    for (int i = 0; i < kSampleWords; ++i)
        words.push_back(Word("Wort", i));
    return words;
}

}  // namespace

TEST_F(DictionaryTest, OpensOnTheIndexAndDescribesTheColumns) {
    Bind(FDir.File("dict"), u"HUN");
    FTable->Open();
    EXPECT_TRUE(FDatabase->Connected());
    EXPECT_GT(FTable->Handle(), 0);
    ASSERT_EQ(FTable->FieldCount(), 3);
    EXPECT_NE(dynamic_cast<TTdbStringField*>(&FTable->FieldByName(u"DEU")), nullptr);
    EXPECT_NE(dynamic_cast<TTdbStringField*>(&FTable->FieldByName(u"HUN")), nullptr);
    EXPECT_NE(dynamic_cast<TMemoField*>(&FTable->FieldByName(u"LEIR")), nullptr);
    EXPECT_EQ(FTable->FieldDefsTdb()[2].DataTypeTdb, TdbDataSet::dtMemo);
    EXPECT_EQ(FTable->TableLevel(), 6);
    // The first record in HUN order.
    EXPECT_EQ(FTable->FieldByName(u"HUN").AsString(), u"szó00");
    EXPECT_EQ(FTable->FieldByName(u"DEU").AsString(), Word("Wort", kSampleWords - 1));
    EXPECT_EQ(FTable->RecordCount(), kSampleWords + 1);
    EXPECT_EQ(TTdbDataSet::Version(), u"6.1.8/8.1.2");

    // Closing gives the cursor back but leaves the table open in the session,
    // so that opening again shares it.
    const int16_t rltnHdl = FTable->RltnHdl();
    FTable->Close();
    EXPECT_EQ(TdbSessFindRltnHdl(FDatabase->Handle(), u"Deu_Hun"), rltnHdl);
    FTable->Open();
    EXPECT_EQ(FTable->RltnHdl(), rltnHdl);
    EXPECT_EQ(FTable->FieldByName(u"HUN").AsString(), u"szó00");
}

TEST_F(DictionaryTest, ScrollsBothWaysInBothIndexOrders) {
    Bind(FDir.File("dict"), u"DEU");
    TDataSource source(FTable.get());
    TDataLink window;  // a grid of seven rows
    window.SetBufferCount(7);
    window.SetDataSource(&source);
    FTable->Open();

    std::vector<std::u16string> deu = DeuOrder();
    EXPECT_EQ(Walk(*FTable, true), deu);
    EXPECT_EQ(Walk(*FTable, false), std::vector<std::u16string>(deu.rbegin(), deu.rend()));

    // The same records in HUN order: the words backwards, then Straße (utca).
    FTable->SetIndexName(u"HUN.TDBI");
    EXPECT_EQ(FTable->IndexName(), u"HUN");
    std::vector<std::u16string> hun(deu.rbegin(), deu.rend() - 1);
    hun.push_back(u"Straße");
    EXPECT_EQ(Walk(*FTable, true), hun);
    EXPECT_EQ(Walk(*FTable, false), std::vector<std::u16string>(hun.rbegin(), hun.rend()));

    // Jumps of a page and back land where counting says.
    FTable->First();
    EXPECT_EQ(FTable->MoveBy(10), 10);
    EXPECT_EQ(FTable->FieldByName(u"DEU").AsString(), hun[10]);
    EXPECT_EQ(FTable->MoveBy(-4), -4);
    EXPECT_EQ(FTable->FieldByName(u"DEU").AsString(), hun[6]);
    EXPECT_EQ(FTable->MoveBy(1000), kSampleWords - 6);
    EXPECT_TRUE(FTable->Eof());
}

TEST_F(DictionaryTest, SwitchingTheIndexKeepsTheCurrentRecord) {
    Bind(FDir.File("dict"), u"HUN");
    FTable->Open();
    FTable->MoveBy(5);
    const std::u16string current = FTable->FieldByName(u"DEU").AsString();
    FTable->SetIndexName(u"DEU");
    EXPECT_EQ(FTable->FieldByName(u"DEU").AsString(), current);
    FTable->Next();
    EXPECT_EQ(FTable->FieldByName(u"DEU").AsString(), Word("Wort", kSampleWords - 5));
}

TEST_F(DictionaryTest, BookmarksReturnToTheirRecordAndCompareInIndexOrder) {
    Bind(FDir.File("dict"), u"DEU");
    FTable->Open();
    FTable->MoveBy(3);
    const TBookmark third = FTable->GetBookmark();
    const std::u16string word = FTable->FieldByName(u"DEU").AsString();
    FTable->Last();
    const TBookmark last = FTable->GetBookmark();
    ASSERT_EQ(third.size(), 4u);
    EXPECT_TRUE(FTable->BookmarkValid(third));
    FTable->GotoBookmark(third);
    EXPECT_EQ(FTable->FieldByName(u"DEU").AsString(), word);
    EXPECT_EQ(FTable->CompareBookmarks(third, last), -1);
    EXPECT_EQ(FTable->CompareBookmarks(last, third), 1);
    EXPECT_EQ(FTable->CompareBookmarks(third, third), 0);
    EXPECT_EQ(FTable->CompareBookmarks({}, third), -1);
    EXPECT_EQ(FTable->CompareBookmarks(third, {}), 1);

    const auto bookmarkOf = [](int32_t recNo) {
        TBookmark bookmark(4);
        std::memcpy(bookmark.data(), &recNo, 4);
        return bookmark;
    };
    EXPECT_FALSE(FTable->BookmarkValid(bookmarkOf(0)));
    EXPECT_TRUE(FTable->BookmarkValid(bookmarkOf(kSampleWords + 1)));
    EXPECT_FALSE(FTable->BookmarkValid(bookmarkOf(kSampleWords + 2)));
}

TEST_F(DictionaryTest, NumbersOnlyTheBufferedRowsAroundTheActiveOne) {
    Bind(FDir.File("dict"), u"DEU");
    TDataSource source(FTable.get());
    TDataLink window;
    window.SetBufferCount(5);
    window.SetDataSource(&source);
    FTable->Open();
    EXPECT_EQ(FTable->RecNo(), 1);
    FTable->MoveBy(17);
    EXPECT_EQ(FTable->RecNo(), 18);
    FTable->Prior();
    EXPECT_EQ(FTable->RecNo(), 17);
    FTable->SetRecNo(25);
    EXPECT_EQ(FTable->FieldByName(u"DEU").AsString(), Word("Wort", 23));
    // RecordNo is the physical record number: import order, Straße last.
    FTable->First();
    EXPECT_EQ(FTable->RecordNo(), kSampleWords + 1);
}

TEST_F(DictionaryTest, RecordCountFollowsAFilterSetOnTheCursor) {
    Bind(FDir.File("dict"), u"DEU");
    FTable->Open();
    // A static filter (a list made at once) and an incremental one (tested
    // while moving) on a table this small both count the records they show.
    for (const int16_t mode : {1, 15}) {
        ASSERT_EQ(TdbTableSetSQLFilter(FTable->Handle(), u"HUN LIKE 'szó1%'", mode, false), 0);
        FTable->First();
        EXPECT_EQ(FTable->RecordCount(), 10) << "mode " << mode;
        std::vector<std::u16string> words = Walk(*FTable, true);
        ASSERT_EQ(words.size(), 10u) << "mode " << mode;
        EXPECT_EQ(words.front(), Word("Wort", 10));
        ASSERT_EQ(TdbTableSetSQLFilter(FTable->Handle(), u"", mode, false), 0);
    }
    FTable->First();
    EXPECT_EQ(FTable->RecordCount(), kSampleWords + 1);
}

TEST_F(DictionaryTest, AnEmptyTableHasNoRecords) {
    std::filesystem::create_directory(FDir.File("empty"));
    MakeDictionary(FDir.File("empty"), {});
    Bind(FDir.File("empty"), u"HUN");
    FTable->Open();
    EXPECT_TRUE(FTable->Eof());
    EXPECT_TRUE(FTable->Bof());
    EXPECT_EQ(FTable->RecordCount(), 0);
    EXPECT_EQ(FTable->RecordNo(), -1);
    EXPECT_EQ(FTable->FieldByName(u"LEIR").AsString(), u"");
}

TEST_F(DictionaryTest, RefreshTakesInWhatAnotherProgramAdded) {
    Bind(FDir.File("dict"), u"DEU");
    FTable->Open();
    EXPECT_EQ(FTable->FieldByName(u"DEU").AsString(), u"Straße");

    // Another program inserts the entry s5p0n1 (before Straße in DEU order)
    // while the table is open here.
    const std::string table = FDir.File("dict") + "/Deu_Hun";
    ASSERT_EQ(RunAdminCommand({"stress", table, "--ops", "1", "--seed", "5"}), 0);
    FDatabase->RefreshDataSets();
    EXPECT_EQ(FTable->RecordCount(), kSampleWords + 2);
    FTable->First();
    EXPECT_EQ(FTable->FieldByName(u"DEU").AsString(), u"s5p0n1");

    ASSERT_EQ(RunAdminCommand({"stress", table, "--ops", "1", "--seed", "6"}), 0);
    FTable->Refresh();
    EXPECT_EQ(FTable->RecordCount(), kSampleWords + 3);
    FTable->First();
    FTable->Next();
    EXPECT_EQ(FTable->FieldByName(u"DEU").AsString(), u"s6p0n1");
}

TEST_F(DictionaryTest, TheMemoReadsExactlyAsStoredAndOncePerBuffer) {
    Bind(FDir.File("dict"), u"DEU");
    FTable->Open();
    ASSERT_EQ(FTable->FieldByName(u"DEU").AsString(), u"Straße");
    TField& memo = FTable->FieldByName(u"LEIR");
    EXPECT_FALSE(memo.IsNull());
    EXPECT_EQ(FTable->BlobReads, 0);
    const std::unique_ptr<TStream> stream = FTable->CreateBlobStream(&memo, bmRead);
    EXPECT_EQ(stream->ReadAll(), Utf16ToAnsi(kStrasseMemo));
    EXPECT_EQ(memo.AsString(), kStrasseMemo);
    EXPECT_EQ(FTable->BlobReads, 1);

    // Scrolling on and back refills the buffer: one more read, nothing more.
    FTable->Next();
    EXPECT_EQ(memo.AsString(), u"Leírás 00");
    FTable->Prior();
    EXPECT_EQ(memo.AsString(), kStrasseMemo);
    EXPECT_EQ(FTable->BlobReads, 3);

    // A stream reads in pieces and seeks from the end.
    const std::unique_ptr<TStream> pieces = FTable->CreateBlobStream(&memo, bmRead);
    const std::string stored = Utf16ToAnsi(kStrasseMemo);
    EXPECT_EQ(pieces->Size(), static_cast<int64_t>(stored.size()));
    char head[6] = {};
    EXPECT_EQ(pieces->Read(head, 5), 5);
    EXPECT_EQ(std::string(head), stored.substr(0, 5));
    EXPECT_EQ(pieces->Seek(-4, soEnd), static_cast<int64_t>(stored.size()) - 4);
    EXPECT_EQ(pieces->ReadAll().size(), stored.size());
    // Writing needs an edit.
    EXPECT_THROW(FTable->CreateBlobStream(&memo, bmWrite), EDatabaseError);
}

TEST_F(DictionaryTest, ScrollingWithoutTheMemoNeverReadsIt) {
    Bind(FDir.File("dict"), u"HUN");
    TDataSource source(FTable.get());
    TDataLink window;
    window.SetBufferCount(10);
    window.SetDataSource(&source);
    FTable->Open();
    const int64_t readsAfterOpen = FTable->RecordReads;
    EXPECT_LE(readsAfterOpen, 10);
    while (!FTable->Eof()) {
        FTable->MoveBy(10);
        (void)FTable->FieldByName(u"DEU").AsString();
        (void)FTable->FieldByName(u"LEIR").IsNull();
    }
    EXPECT_EQ(FTable->BlobReads, 0);
    // Every record entered the window once.
    EXPECT_LE(FTable->RecordReads, kSampleWords + 1 + 2);
}

TEST_F(DictionaryTest, ADeletionThroughAnotherCursorRenumbersTheBufferedRecords) {
    Bind(FDir.File("dict"), u"DEU");
    TDataSource source(FTable.get());
    TDataLink window;
    window.SetBufferCount(5);
    window.SetDataSource(&source);
    FTable->Open();
    ASSERT_EQ(FTable->FieldByName(u"DEU").AsString(), u"Straße");
    ASSERT_EQ(FTable->RecordNo(), kSampleWords + 1);

    // Another dataset of the program deletes Wort00, record 1: the storage
    // moves the last record, Straße, into its place.
    TTdbTable other;
    other.SetDatabaseName(u"TdbDatabase1");
    other.SetTableName(u"Deu_Hun");
    other.Open();
    ASSERT_EQ(other.FieldByName(u"DEU").AsString(), u"Wort00");
    ASSERT_EQ(TdbTableDeleteRec(other.Handle()), 0);

    // Without fetching anything, the buffer of Straße knows its new number.
    EXPECT_EQ(FTable->RecordNo(), 1);
    EXPECT_EQ(FTable->FieldByName(u"DEU").AsString(), u"Straße");
    FTable->Refresh();
    EXPECT_EQ(FTable->RecordCount(), kSampleWords);
    FTable->Next();
    EXPECT_EQ(FTable->FieldByName(u"DEU").AsString(), u"Wort01");
}

TEST_F(DictionaryTest, AFilterEventHidesRecordsAndIsCountedByWalking) {
    Bind(FDir.File("dict"), u"DEU");
    FTable->OnFilterRecord = [](TDataSet& dataSet, bool& accept) {
        accept = dataSet.FieldByName(u"HUN").AsString().rfind(u"szó2", 0) == 0;
    };
    FTable->Open();
    FTable->SetFiltered(true);
    EXPECT_EQ(FTable->FieldByName(u"DEU").AsString(), Word("Wort", 0));
    EXPECT_EQ(FTable->RecordCount(), 10);
    EXPECT_EQ(Walk(*FTable, false).front(), Word("Wort", 9));
    // Counting leaves the position alone.
    FTable->First();
    FTable->Next();
    EXPECT_EQ(FTable->RecordCount(), 10);
    EXPECT_EQ(FTable->FieldByName(u"DEU").AsString(), Word("Wort", 1));
    FTable->SetFiltered(false);
    EXPECT_EQ(FTable->RecordCount(), kSampleWords + 1);
}
