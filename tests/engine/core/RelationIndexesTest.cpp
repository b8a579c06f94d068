// Indexes of a relation: names to numbers (system names, ".ind" below level
// 4, error 36), finding the index that serves a sort order exactly or by
// covering it, temporary indexes made under the next free name, the storage
// order, and bookmark lists put in index order.
#include "tests/engine/core/RelationFixture.h"

namespace {

// The fixture adds two helpers: one turns a sort spec into a definition, the other reads a
// bookmark list back as plain record numbers.
class RelationIndexesTest : public RelationTest {
protected:
    // Def fails the test when CalcIndexDefinition does not return 0, but it still returns the
    // definition so the calling test can go on.
    TTdbSortDef Def(const std::u16string& spec, bool unique = false) {
        TTdbSortDef def;
        EXPECT_EQ(FTable->CalcIndexDefinition(spec, unique, def), 0) << LastError();
        return def;
    }
    // Entries follows the slots from FindFirst through FindNext until a negative slot comes back.
    // Only the slots that these calls report are collected, in slot order.
    static std::vector<int32_t> Entries(const TTdbBookmarkList& list) {
        std::vector<int32_t> entries;
        for (int32_t slot = list.FindFirst(); slot >= 0; slot = list.FindNext(slot)) entries.push_back(list.Items(slot));
        return entries;
    }
};

TEST_F(RelationIndexesTest, IndexNamesAndSystemNamesLeadToTheirNumbers) {
    MakeDictionary(6);
    const TTdbIndexNo deu = MakeIndex(u"DEU", u"DEU");
    const TTdbIndexNo hun = MakeIndex(u"HUN", u"HUN");
    const TTdbIndexNo inr = MakeIndex(u"sys_Inr", u"DEU");
    const TTdbIndexNo id = MakeIndex(u"sys_Id", u"HUN");
    const TTdbIndexNo primary = MakeIndex(u"sys_Primary", u"DEU, HUN");
    // The sys_ names resolve only after these three numbers are registered as the system indexes.
    FTable->SetSystemIndexes(inr, id, primary);
    EXPECT_EQ(FTable->GetIndexNo(u"DEU"), deu);
    EXPECT_EQ(FTable->GetIndexNo(u"hun"), hun);
    EXPECT_EQ(FTable->GetIndexNo(u"SYS_PRIMARY"), primary);
    EXPECT_EQ(FTable->GetIndexNo(u"sys_id"), id);
    EXPECT_EQ(FTable->GetIndexNo(u"sys_Inr"), inr);
    // An unknown name gives -36 and sets the message checked on the next line.
    EXPECT_EQ(FTable->GetIndexNo(u"Nincs"), -36);
    EXPECT_EQ(LastError(), "Index \"Nincs\" was not found or is invalid");
    EXPECT_EQ(FTable->GetIndexKind(u"sys_Inr"), tikAdl);

    MakeDictionary(3);
    const TTdbIndexNo byDeu = MakeIndex(u"ByDeu.ind", u"DEU");
    const TTdbIndexNo levelInr = MakeIndex(u"T.inr", u"HUN");
    // Only the Inr role is set here. The -1 for the other two is why sys_Primary gives -36 below.
    FTable->SetSystemIndexes(levelInr, -1, -1);
    EXPECT_EQ(FTable->GetIndexNo(u"ByDeu"), byDeu); // ".ind" is added below level 4
    EXPECT_EQ(FTable->GetIndexNo(u"BYDEU.IND"), byDeu);
    EXPECT_EQ(FTable->GetIndexNo(u"t.INR"), levelInr);
    // Only ".ind" is implied. A name with another extension does not match the stored name.
    EXPECT_EQ(FTable->GetIndexNo(u"ByDeu.idx"), -36);
    EXPECT_EQ(FTable->GetIndexNo(u"sys_Primary"), -36);
}

TEST_F(RelationIndexesTest, AnIndexServesTheOrdersItCoversForwardsOrBackwards) {
    MakeDictionary(6);
    const TTdbIndexNo deu = MakeIndex(u"DEU", u"DEU");
    const TTdbIndexNo both = MakeIndex(u"Both", u"DEU, -HUN");
    const TTdbIndexNo hunDown = MakeIndex(u"HunDown", u"-HUN");
    struct Case {
        std::u16string Order;
        TTdbIndexFindOptions Options;
        TTdbSortNo Index;
        bool Reverse;
    };
    // Both is DEU ascending with HUN descending. "-DEU, HUN" is its exact reverse, so it is served
    // with reverse true unless tifoNoReverse forbids it. "HUN, DEU" fails because no index starts
    // with HUN.
    const Case cases[] = {
        {u"DEU", 0, deu, false},
        {u"-DEU", 0, deu, true},
        {u"-DEU", tifoNoReverse, -1, false},
        {u"DEU, -HUN", 0, both, false},
        {u"-DEU, HUN", 0, both, true},
        {u"-DEU, HUN", tifoNoReverse, -1, false},
        {u"DEU, HUN", 0, -1, false}, // no index has these directions
        {u"HUN", 0, hunDown, true},
        {u"DEU, -HUN", tifoExact, both, false},
        {u"DEU", tifoExact, deu, false},
        {u"-DEU", tifoExact, -1, false},
        {u"HUN, DEU", 0, -1, false},
    };
    // Each reverse starts as the opposite of the expected value. The check after the call
    // therefore proves that FindIndex wrote it, even when the result is -1.
    for (const Case& c : cases) {
        bool reverse = !c.Reverse;
        EXPECT_EQ(FTable->FindIndex(c.Order, c.Options, reverse), c.Index) << Utf16ToUtf8(c.Order);
        EXPECT_EQ(reverse, c.Reverse) << Utf16ToUtf8(c.Order);
    }
    bool reverse = false;
    EXPECT_EQ(FTable->FindIndex(Def(u"DEU", true), tifoExact, reverse), -1); // exact: uniqueness too
    // With no serving index, the checked form gives -6. A spec naming an unknown column gives -1
    // and leaves error code 98.
    EXPECT_EQ(FTable->FindIndexChecked(u"DEU, HUN", 0, reverse), -6);
    EXPECT_EQ(FTable->FindIndexChecked(u"XYZ", 0, reverse), -1);
    EXPECT_EQ(FServices.LastErrorCode(), 98);

    // An index that is not open is opened for the search unless tifoNoOpen says otherwise.
    FTable->GetIndexFile(deu)->Close(true);
    EXPECT_EQ(FTable->FindIndex(u"DEU", tifoNoOpen | tifoExact, reverse), -1);
    EXPECT_EQ(FTable->FindIndex(u"DEU", tifoExact, reverse), deu);
    EXPECT_TRUE(FTable->GetIndexFile(deu)->IsOpen());
}

TEST_F(RelationIndexesTest, WithoutAServingIndexATemporaryOneIsMadeUnderTheNextFreeName) {
    MakeDictionary(6);
    for (auto entry : {u"Haus", u"Apfel", u"Zug"}) ASSERT_GT(AddEntry(entry, u"x"), 0);
    bool reverse = true;
    // The three records have no index on "HUN, DEU", so tifoCreate builds temporary index 0. It
    // gets the first free name, one entry per record, and the file T!tmp001.tdbi.
    const TTdbSortNo first = FTable->FindIndex(u"HUN, DEU", tifoCreate, reverse);
    ASSERT_EQ(first, 0) << LastError();
    EXPECT_FALSE(reverse);
    EXPECT_EQ(FTable->GetIndexFile(first)->Name(), u"tmp001");
    EXPECT_EQ(FTable->GetIndexFile(first)->Kind(), tikTemporary);
    EXPECT_EQ(FTable->GetIndexFile(first)->ItemCount(), 3);
    EXPECT_TRUE(FFs.FileExists(u"T!tmp001.tdbi"));
    // A second search finds the temporary index it just made instead of creating another.
    EXPECT_EQ(FTable->FindIndex(u"HUN, DEU", tifoCreate, reverse), first);

    // A stray file already takes the name tmp002, so the next temporary index skips to tmp003.
    FDir.Write("T!tmp002.tdbi", "left behind");
    const TTdbSortNo next = FTable->FindIndex(u"-DEU", tifoCreate | tifoNoReverse, reverse);
    ASSERT_EQ(next, 1) << LastError();
    EXPECT_EQ(FTable->GetIndexFile(next)->Name(), u"tmp003");
    EXPECT_EQ(FTable->GetIndexSpecification(next, true, false, 0, false), u"-DEU");

    // A read-only relation creates nothing: the search gives -1 and the count stays at 2.
    FTable->SetReadOnly(true);
    EXPECT_EQ(FTable->FindIndex(u"HUN, -DEU", tifoCreate, reverse), -1);
    EXPECT_EQ(FTable->IndexCount(), 2);

    // At level 3 the temporary index gets a file name of its own, T.$01, with no "!" or .tdbi.
    MakeDictionary(3);
    const TTdbSortNo narrow = FTable->FindIndex(u"DEU", tifoCreate, reverse);
    ASSERT_EQ(narrow, 0) << LastError();
    EXPECT_EQ(FTable->GetIndexFile(narrow)->Name(), u"T.$01");
    EXPECT_TRUE(FFs.FileExists(u"T.$01"));
}

TEST_F(RelationIndexesTest, TheStorageOrderServesWhenSpecialAccessIsAllowed) {
    MakeDictionary(6);
    // The records are declared to be stored in DEU order. With tifoIncludeSpecial, "-DEU" is then
    // served by that storage order read backwards.
    FTable->SetNativeSortDef(Def(u"DEU"));
    bool reverse = false;
    EXPECT_EQ(FTable->TTdbRelation::FindIndex(Def(u"-DEU"), tifoIncludeSpecial, reverse), kTdbNativeSortNo);
    EXPECT_TRUE(reverse);
    EXPECT_EQ(FTable->TTdbRelation::FindIndex(Def(u"-DEU"), tifoIncludeSpecial | tifoNoReverse, reverse), -1);
    // Without tifoIncludeSpecial the storage order is not offered, and reverse is reset to false.
    EXPECT_EQ(FTable->TTdbRelation::FindIndex(Def(u"DEU"), 0, reverse), -1);
    EXPECT_FALSE(reverse);
}

TEST_F(RelationIndexesTest, BookmarkListsAreSortedAndFilledInIndexOrder) {
    MakeDictionary(6);
    // The records are numbered 1 to 5 in this order: Haus, Apfel, Zug, Birne, Apfel.
    for (auto entry : {u"Haus", u"Apfel", u"Zug", u"Birne", u"Apfel"}) ASSERT_GT(AddEntry(entry, u"x"), 0);
    TTdbBookmarkList list;
    for (int32_t recordNo = 1; recordNo <= 5; ++recordNo) list.Append(recordNo);
    // Removing the third slot drops record 3 (Zug). Sorting by DEU then gives Apfel 2, Apfel 5,
    // Birne 4, Haus 1. The two Apfel keys keep record order, 2 before 5, in both directions.
    list.DeleteAt(2);
    ASSERT_EQ(FTable->SortBookmarks(u"DEU", list), 0) << LastError();
    EXPECT_EQ(Entries(list), (std::vector<int32_t>{2, 5, 4, 1}));
    ASSERT_EQ(FTable->SortBookmarks(u"-DEU", list), 0);
    EXPECT_EQ(Entries(list), (std::vector<int32_t>{1, 4, 2, 5}));
    // An unknown column gives -98 and leaves the list as it was.
    EXPECT_EQ(FTable->SortBookmarks(u"XYZ", list), -98);
    EXPECT_EQ(Entries(list), (std::vector<int32_t>{1, 4, 2, 5}));

    const TTdbIndexNo deu = MakeIndex(u"DEU", u"DEU");
    list.Clear();
    for (int32_t recordNo : {2, 5, 3, 4, 1}) list.Append(recordNo); // Zug (3) out of place, then a hole
    list.Delete(3);
    struct Case {
        const char16_t* Deu;
        std::vector<int32_t> After;
    };
    const Case cases[] = {
        {u"Banane", {2, 5, 6, 4, 1}},
        {u"Zzz", {2, 5, 6, 4, 1, 7}},
        {u"Aal", {8, 2, 5, 6, 4, 1, 7}},
        {u"Apfel", {8, 2, 5, 9, 6, 4, 1, 7}}, // equal keys by record number
    };
    // Each added record takes the next number, 6 to 9. InsertRecordIntoBookmarks places it by its
    // DEU key through the index deu: Banane lands between Apfel 5 and Birne 4, Zzz at the end, and
    // Aal at the front.
    for (const Case& c : cases) {
        const int32_t recordNo = AddEntry(c.Deu, u"y");
        ASSERT_EQ(FTable->InsertRecordIntoBookmarks(recordNo, list, deu), 0) << LastError();
        EXPECT_EQ(Entries(list), c.After) << Utf16ToUtf8(c.Deu);
    }
}

} // namespace
