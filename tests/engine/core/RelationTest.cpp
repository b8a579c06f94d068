// The relation itself: opening and closing over its storage, standard names
// and handles, listeners with the notification broadcasts and the counting of
// EnableNotifications, the lock helpers, and a virtual relation standing for
// its base.
#include "tests/engine/core/RelationFixture.h"

#include "engine/core/TdbVirtualRelation.h"

namespace {

// The recorder writes each notification to the shared log with its tag in front. Only the index in
// UsedIndex clears Unused, and only EditedRecord counts as being edited.
class Recorder : public IRelationListener {
public:
    Recorder(std::string Tag, std::vector<std::string>& Log) : FTag(std::move(Tag)), FLog(Log) {}
    std::u16string ListenerTag() const override { return Utf8ToUtf16(FTag); }
    void RecordDeleted(int32_t Deleted, int32_t Moved) override {
        Note("deleted " + std::to_string(Deleted) + " moved " + std::to_string(Moved));
    }
    void RecordChanged(int32_t RecordNo) override { Note("changed " + std::to_string(RecordNo)); }
    void RelationChanged() override { Note("relation changed"); }
    void RelationEmptied() override { Note("emptied"); }
    void IndexInUse(TTdbIndexNo IndexNo, bool& Unused) override {
        if (IndexNo == UsedIndex) Unused = false;
    }
    void IndexRemoved(TTdbIndexNo IndexNo) override { Note("index removed " + std::to_string(IndexNo)); }
    bool IsEditingRecord(int32_t RecordNo) override { return RecordNo == EditedRecord; }

    // The defaults, index -1 and record 0, make the recorder hold no index and edit no record
    // until a test sets them.
    TTdbIndexNo UsedIndex = -1;
    int32_t EditedRecord = 0;

private:
    void Note(const std::string& what) { FLog.push_back(FTag + " " + what); }
    std::string FTag;
    std::vector<std::string>& FLog;
};

using Log = std::vector<std::string>;

TEST_F(RelationTest, OpeningReadsTheColumnsAndAMissingTableStaysClosed) {
    TestTable missing(FServices, FManager, FFs, u"Nincs.tdbt");
    // A missing file gives -37. The table stays inactive and the message names the file.
    EXPECT_EQ(missing.Open(false), -37);
    EXPECT_FALSE(missing.Active());
    EXPECT_EQ(LastError(), "File not found or access denied: \"Nincs.tdbt\"");

    MakeDictionary(6);
    EXPECT_TRUE(FTable->Active());
    EXPECT_EQ(FTable->StdName(), u"T");
    EXPECT_EQ(FTable->ColumnCount(), 3);
    EXPECT_EQ(FTable->GetFieldName(2), u"HUN");
    EXPECT_EQ(FTable->GetFieldSize(2), 42);
    EXPECT_EQ(FTable->GetFieldPos(2), 42);
    EXPECT_TRUE(FTable->GetHasNullByte(1));
    EXPECT_TRUE(FTable->IsOptionSet(1, kColumnNullable));
    EXPECT_TRUE(FTable->HasMemo());
    EXPECT_FALSE(FTable->HasBlob());
    EXPECT_FALSE(FTable->HasRecordId());
    EXPECT_FALSE(FTable->HasLinkField);
    EXPECT_EQ(FTable->FindColumn(u"hun", false), 2);
    // With the second argument true, the lowercase "hun" finds no column and gives 0.
    EXPECT_EQ(FTable->FindColumn(u"hun", true), 0);
    // Close and Open work again on the same object, and the column types are read again after the
    // reopen.
    EXPECT_EQ(FTable->Close(), 0);
    EXPECT_FALSE(FTable->Active());
    EXPECT_EQ(FTable->Open(false), 0);
    EXPECT_EQ(FTable->GetDataType(3), kTypeMemo);
}

// Its storage reports a column that runs past the end of the record.
class DamagedTable : public TestTable {
public:
    using TestTable::TestTable;

protected:
    // After the normal open, the column at FColumnDefs[1] is moved to two bytes before the end of
    // the record, so it runs past the record.
    int16_t OpenStorage(bool Force) override {
        const int16_t result = TestTable::OpenStorage(Force);
        FColumnDefs[1].Position = RecordSize() - 2;
        return result;
    }
};

TEST_F(RelationTest, AColumnOutsideTheRecordFailsTheOpen) {
    MakeDictionary(6);
    FTable.reset();
    DamagedTable damaged(FServices, FManager, FFs, u"T.tdbt");
    // The open fails with -134 and the relation stays inactive. Reading field 1 afterwards throws
    // ETdbEngine instead of returning a code.
    EXPECT_EQ(damaged.Open(false), -134);
    EXPECT_FALSE(damaged.Active());
    std::vector<uint8_t> record(200);
    int32_t value = 0;
    EXPECT_THROW(damaged.GetInt32(record.data(), 1, value), ETdbEngine);
}

TEST_F(RelationTest, StandardNamesDropTheDirectoryAndTheTableFileExtension) {
    struct Case {
        std::u16string Name, Std;
    };
    // Only the table file extensions shown here are dropped, .DAT and .tdbt. A .txt name keeps its
    // extension.
    for (const Case& c : {Case{u"Deu_Hun", u"Deu_Hun"}, Case{u"data/Deu_Hun.DAT", u"Deu_Hun"},
                          Case{u"/x/y/Deu_Hun.tdbt", u"Deu_Hun"}, Case{u"Deu_Hun.txt", u"Deu_Hun.txt"}})
        EXPECT_EQ(TTdbRelation::CalcStdTableName(c.Name), c.Std) << Utf16ToUtf8(c.Name);
    MakeDictionary(5);
    EXPECT_TRUE(FTable->IsSameTableName(u"t"));
    EXPECT_TRUE(FTable->IsSameTableName(u"other/T.dat"));
    EXPECT_FALSE(FTable->IsSameTableName(u"T.txt"));
    FTable->SetRltnIdx(5);
    EXPECT_EQ(FTable->GetRltnHdl(), 5);
    TTdbServices third(3);
    TestTable relation(third, FManager, FFs, u"X.tdbt");
    relation.SetRltnIdx(7);
    // Worked: the services built with 3 give a handle of 2*256+7 = 519. The services number less
    // one goes in the high byte, with the relation index below it.
    EXPECT_EQ(relation.GetRltnHdl(), 2 * 256 + 7);
}

TEST_F(RelationTest, NotificationsReachEveryListenerInOrderAndDisablingTwiceEndsInOneChange) {
    MakeDictionary(6);
    Log log;
    Recorder first("first", log), second("second", log);
    // Listeners are called in the order they were added. GetClientAccessor counts from 0, so
    // position 1 is the second listener.
    FTable->AddAccessor(&first);
    FTable->AddAccessor(&second);
    EXPECT_EQ(FTable->GetCountAccessors(), 2);
    EXPECT_EQ(FTable->GetClientAccessor(1), &second);
    FTable->NotifyRecordChanged(3);
    FTable->NotifyRelationEmptied();
    EXPECT_EQ(log, (Log{"first changed 3", "second changed 3", "first emptied", "second emptied"}));

    log.clear();
    // Each disable raises a counter, and notifications are held back while it is above 0. The
    // first enable only brings it down to 1. The second brings it to 0 and sends a single
    // RelationChanged in place of the three held back.
    FTable->EnableNotifications(false);
    FTable->EnableNotifications(false);
    FTable->NotifyRecordChanged(4);
    FTable->NotifyRecordDeleted(1, 2);
    FTable->NotifyRelationChanged();
    FTable->EnableNotifications(true);
    EXPECT_TRUE(log.empty());
    FTable->EnableNotifications(true);
    EXPECT_EQ(log, (Log{"first relation changed", "second relation changed"}));
    log.clear();
    FTable->EnableNotifications(true); // already 0: nothing changes, nobody hears of it
    EXPECT_TRUE(log.empty());
    // One disable and enable pair sends a RelationChanged to each listener even when nothing was
    // held back.
    FTable->EnableNotifications(false);
    FTable->EnableNotifications(true);
    EXPECT_EQ(log.size(), 2u);

    log.clear();
    FTable->RemoveAccessor(&first);
    for (auto entry : {u"a", u"b", u"c"}) AddEntry(entry, u"x");
    // After first is removed, only second hears that record 1 was deleted, reported with 3 as the
    // moved record.
    ASSERT_EQ(FTable->DeleteRecord(nullptr, 1), 0);
    EXPECT_EQ(log, (Log{"second deleted 1 moved 3"}));
    FTable->RemoveAccessor(&second);
}

TEST_F(RelationTest, ListenersTellWhichIndexesAndRecordsTheyHold) {
    MakeDictionary(6);
    Log log;
    Recorder first("first", log), second("second", log);
    FTable->AddAccessor(&first);
    FTable->AddAccessor(&second);
    second.UsedIndex = 1;
    first.EditedRecord = 9;
    // IsIndexInUse asks every listener. One listener that holds the index is enough to make it
    // true.
    EXPECT_TRUE(FTable->IsIndexInUse(1));
    EXPECT_FALSE(FTable->IsIndexInUse(0));
    EXPECT_TRUE(FTable->IsRecordBeingEdited(9));
    EXPECT_FALSE(FTable->IsRecordBeingEdited(8));
    // Even with notifications disabled, NotifyIndexRemoved still reaches both listeners.
    FTable->EnableNotifications(false);
    FTable->NotifyIndexRemoved(2);
    EXPECT_EQ(log, (Log{"first index removed 2", "second index removed 2"}));
    FTable->RemoveAccessor(&first);
    FTable->RemoveAccessor(&second);
}

TEST_F(RelationTest, LockHelpersTryOrWaitForTheStorageLocks) {
    MakeDictionary(6);
    FTable->CheckRead();
    FTable->WaitRead();
    FTable->CheckUpgrade();
    FTable->WaitUpgrade();
    FTable->CheckWrite();
    FTable->WaitWrite();
    FTable->CheckExclusive();
    EXPECT_EQ(FTable->LockCalls, (std::vector<std::u16string>{u"read check", u"read wait", u"upgrade check",
                                                              u"upgrade wait", u"write check", u"write wait",
                                                              u"exclusive wait"}));
    // Turning edit locks on returns 0, and UseEditLocks reports them afterwards.
    EXPECT_EQ(FTable->ActivateEditLocks(true), 0);
    EXPECT_TRUE(FTable->UseEditLocks());
}

// Check constraint 1 cannot be prepared.
class ConstrainedTable : public TestTable {
public:
    using TestTable::TestTable;
    int32_t ConstraintCount() const override { return 3; }
    std::vector<int32_t> Prepared;

protected:
    // Each index is logged before anything can throw, so the list also shows the constraint that
    // failed.
    void PrepareConstraint(int32_t Index) override {
        Prepared.push_back(Index);
        if (Index == 1) throw ETdbEngine(7, std::u16string(u"Price >"));
    }
};

TEST_F(RelationTest, SetupPreparesEveryConstraintAndPassesOverOneThatFails) {
    ConstrainedTable table(FServices, FManager, FFs, u"C.tdbt");
    // Setup still returns 0 when constraint 1 throws, and it goes on to prepare constraint 2.
    EXPECT_EQ(table.Setup(false), 0);
    EXPECT_EQ(table.Prepared, (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(RelationTest, AVirtualRelationStandsForItsBaseUnderItsOwnName) {
    MakeDictionary(6);
    for (auto entry : {u"Haus", u"Apfel", u"Zug"}) AddEntry(entry, u"x");
    const TTdbIndexNo deu = MakeIndex(u"DEU", u"DEU");
    Log log;
    {
        // Building the virtual relation adds it as a listener of the base, which is why the base
        // counts one accessor.
        TTdbVirtualRelation alias(&FServices, u"Alias", FTable.get());
        EXPECT_EQ(FTable->GetCountAccessors(), 1);
        EXPECT_FALSE(alias.Active());
        ASSERT_EQ(alias.Open(false), 0) << LastError();
        EXPECT_EQ(alias.Name(), u"Alias");
        // Both names are the virtual relation's own. The level, counts, records and indexes come
        // from the base.
        EXPECT_EQ(alias.StdName(), u"Alias");
        EXPECT_TRUE(alias.IsSameTableName(u"alias"));
        EXPECT_EQ(alias.Level(), 6);
        EXPECT_EQ(alias.RecordCount(), 3);
        EXPECT_EQ(alias.ColumnCount(), 3);
        EXPECT_EQ(alias.GetIndexNo(u"DEU"), deu);

        std::vector<uint8_t> record(static_cast<size_t>(alias.RecordSize()));
        ASSERT_EQ(alias.ReadRecord(2, record.data()), 0);
        std::u16string text;
        alias.GetAsStringW(record.data(), 1, text);
        EXPECT_EQ(text, u"Apfel");
        EXPECT_EQ(alias.LocateRecord(record.data(), deu), 2);
        std::vector<uint8_t> key(kTdbMaxIndexItemSize), found(kTdbMaxIndexItemSize);
        ASSERT_EQ(alias.StringToIndex(deu, u"Haus", 0, u',', key), 0);
        EXPECT_EQ(alias.FindSortInfo(deu, key, found), 3);
        bool reverse = false;
        EXPECT_EQ(alias.FindIndex(u"-DEU", 0, reverse), deu);
        EXPECT_TRUE(reverse);

        Recorder accessor("alias", log);
        alias.AddAccessor(&accessor);
        // A delete made on the base reaches listeners added to the virtual relation.
        ASSERT_EQ(FTable->DeleteRecord(nullptr, 1), 0);
        EXPECT_EQ(log, (Log{"alias deleted 1 moved 3"}));
        accessor.UsedIndex = deu;
        // An index held by the virtual relation's listener counts as in use on the base. The lock
        // call below is also logged by the base.
        EXPECT_TRUE(FTable->IsIndexInUse(deu));
        alias.CheckWrite();
        EXPECT_EQ(FTable->LockCalls.back(), u"write check");
        alias.RemoveAccessor(&accessor);
        EXPECT_EQ(alias.Close(), 0);
        EXPECT_FALSE(alias.Active());
    }
    // Destroying the virtual relation removes it from the base's listeners.
    EXPECT_EQ(FTable->GetCountAccessors(), 0);
}

} // namespace
