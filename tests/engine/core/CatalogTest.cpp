// The catalog in one process: names, sharing one relation, the reference
// rule, closing unneeded tables, locks over several relations, transactions,
// the table check's result table and closing the database.
#include "tests/engine/core/SessionFixture.h"

#include "engine/core/TdbVirtualRelation.h"
#include "engine/storage/dwFaultFileSystem.h"
#include "platform/os/Errors.h"

#include <filesystem>
#include <fstream>
#include <memory>

namespace {

// Reads the Linux per-process status file and returns the number after the "Threads:" label,
// skipping its eight characters; std::stoi passes over the tab that follows, so a line
// "Threads:\t3" gives 3. It returns -1 when the file cannot be read or has no such line.
int ThreadCount() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
    return -1;
}

} // namespace

// Equality ignores letter case, a leading directory and the ".dat" and ".tdbt" extensions on
// either side; any other extension, here ".txt", makes the names differ, as does another base
// name.
TEST(CatalogNamesTest, StandardNamesIgnoreCaseAndTheTableExtensions) {
    EXPECT_TRUE(TTdbCatalog::IsTableNameEqual(u"Deu_Hun", u"deu_hun.dat"));
    EXPECT_TRUE(TTdbCatalog::IsTableNameEqual(u"Deu_Hun", u"DEU_HUN.TDBT"));
    EXPECT_TRUE(TTdbCatalog::IsTableNameEqual(u"/x/Deu_Hun.tdbt", u"Deu_Hun"));
    EXPECT_FALSE(TTdbCatalog::IsTableNameEqual(u"Deu_Hun", u"Deu_Hun.txt"));
    EXPECT_FALSE(TTdbCatalog::IsTableNameEqual(u"Deu_Hun", u"Hun_Deu"));
}

TEST_F(SessionTest, TheSameTableOpenedTwiceSharesOneRelation) {
    TTdbLocalSession& session = OpenSession();
    MakeDictionary(session);
    TTdbCatalog& catalog = *session.Catalog();
    const TTdbRltnIdx index = Open(session, u"Deu_Hun");
    // Every spelling that IsTableNameEqual accepts, including the full path under the test
    // directory, finds the relation that is already open and returns its slot instead of opening a
    // second one.
    for (const std::u16string& name : std::vector<std::u16string>{u"deu_hun", u"DEU_HUN.TDBT", u"Deu_Hun.tdbt", Dir() + u"/Deu_Hun"})
        EXPECT_EQ(catalog.TryOpenTable(name, {}, kTdbRightsAll, false, false), index) << Utf16ToUtf8(name);
    // FindRltnIdx is stricter than TryOpenTable: a ".dat" name, another directory or a foreign
    // extension each give 0, the value for no relation found.
    EXPECT_EQ(catalog.FindRltnIdx(u"Deu_Hun.dat"), 0);
    EXPECT_EQ(catalog.FindRltnIdx(u"/elsewhere/Deu_Hun"), 0);
    EXPECT_EQ(catalog.FindRltnIdx(u"Deu_Hun.txt"), 0);
    // OpenTable, unlike TryOpenTable, refuses a table that is already open with -35 and records
    // the message that Error reads back.
    EXPECT_EQ(catalog.OpenTable(u"Deu_Hun", {}, kTdbRightsAll, false, false, false), -35);
    EXPECT_EQ(Error(session), "A table named \"Deu_Hun\" is already open");
    // A ".txt" name is not the open table, so TryOpenTable looks for such a file and fails with
    // -37, the code the missing-table test gets for a file that is not there.
    EXPECT_EQ(catalog.TryOpenTable(u"Deu_Hun.txt", {}, kTdbRightsAll, false, false), -37);

    // The slot, the handle calculated from it and the relation all lead to one another. Opening
    // registers exactly one accessor, the session's default one tagged "Session_Default", and sets
    // the slot's bit in LegalFiles.
    TTdbRelation* relation = catalog.GetRelation(index);
    EXPECT_EQ(relation->RltnIdx(), index);
    EXPECT_EQ(RelationOfHandle(catalog.CalcRltnHdl(index)), relation);
    EXPECT_EQ(catalog.GetAccessor(index)->Tag(), u"Session_Default");
    EXPECT_EQ(relation->GetCountAccessors(), 1);
    EXPECT_TRUE(catalog.LegalFiles().test(static_cast<size_t>(index)));
}

TEST_F(SessionTest, ARelationUsedByCursorsStaysOpenUntilTheyAreGone) {
    TTdbLocalSession& session = OpenSession();
    MakeDictionary(session);
    TTdbCatalog& catalog = *session.Catalog();
    const TTdbRltnIdx index = Open(session);
    TTdbRelation* relation = catalog.GetRelation(index);
    // Each extra accessor raises the relation's count: the two cursors plus the default accessor
    // give 3.
    auto first = std::make_unique<TTdbAccessor>(relation, u"cursor 1");
    auto second = std::make_unique<TTdbAccessor>(relation, u"cursor 2");
    EXPECT_EQ(relation->GetCountAccessors(), 3);
    // While any accessor besides the default one remains, closing fails with -175, and
    // CloseUnneededTables leaves the relation in its slot.
    EXPECT_EQ(catalog.TryCloseRelation(index, true, true), -175);
    EXPECT_EQ(Error(session), "The table \"Deu_Hun\" is still accessed by this session");
    catalog.CloseUnneededTables(false, false);
    EXPECT_EQ(catalog.GetRelation(index), relation);
    first.reset();
    EXPECT_EQ(catalog.TryCloseRelation(index, true, true), -175);
    second.reset();
    // With only the default accessor left the close succeeds, and the slot, its handle and its
    // LegalFiles bit are all cleared.
    EXPECT_EQ(catalog.TryCloseRelation(index, true, true), 0);
    EXPECT_EQ(catalog.GetRelation(index), nullptr);
    EXPECT_EQ(RelationOfHandle(catalog.CalcRltnHdl(index)), nullptr);
    EXPECT_FALSE(catalog.LegalFiles().test(static_cast<size_t>(index)));
}

TEST_F(SessionTest, UnneededTablesCloseAndFreeSlotsAreReused) {
    TTdbLocalSession& session = OpenSession();
    MakeDictionary(session);
    MakeDictionary(session, u"Second");
    TTdbCatalog& catalog = *session.Catalog();
    const TTdbRltnIdx dictionary = Open(session);
    const TTdbRltnIdx second = Open(session, u"Second");
    // Slots are handed out in order, so the second table lands directly after the first.
    EXPECT_EQ(second, dictionary + 1);
    TTdbAccessor cursor(catalog.GetRelation(second), u"cursor");
    // The dictionary has only its default accessor and is closed, while the second table is kept
    // by the extra cursor. The freed slot is the lowest free one, and the next open takes it
    // again.
    catalog.CloseUnneededTables(false, false);
    EXPECT_EQ(catalog.GetRelation(dictionary), nullptr);
    EXPECT_NE(catalog.GetRelation(second), nullptr);
    EXPECT_EQ(catalog.GetFreeRltnIdx(), dictionary);
    EXPECT_EQ(Open(session), dictionary);
}

TEST_F(SessionTest, WithEverySlotInUseOneMoreTableFailsWith94) {
    TTdbLocalSession& session = OpenSession();
    MakeDictionary(session);
    MakeDictionary(session, u"Second");
    TTdbCatalog& catalog = *session.Catalog();
    TTdbRelation* dictionary = catalog.GetRelation(Open(session));
    std::vector<std::unique_ptr<TTdbAccessor>> cursors;
    // The dictionary takes slot 1, and the loop fills every slot after it up to kTdbMaxRltnIdx
    // with virtual relations over the dictionary. Each gets a cursor so that it is never unneeded,
    // and AddRelation must hand out exactly slot i.
    for (TTdbRltnIdx i = 2; i <= kTdbMaxRltnIdx; ++i) {
        auto view = std::make_unique<TTdbVirtualRelation>(session.Services(),
                                                          u"View" + Utf8ToUtf16(std::to_string(i)), dictionary);
        ASSERT_EQ(view->Open(false), 0) << Error(session);
        ASSERT_EQ(catalog.AddRelation(std::move(view)), i) << Error(session);
        cursors.push_back(std::make_unique<TTdbAccessor>(catalog.GetRelation(i), u"cursor"));
    }
    // With no slot free and none that can be released, opening fails with -94.
    EXPECT_EQ(catalog.TryOpenTable(u"Second", {}, kTdbRightsAll, false, false), -94);
    EXPECT_EQ(Error(session), "Cannot open more than 255 tables per session");
    // A relation no cursor uses any more makes room.
    cursors.pop_back();
    // Dropping the last cursor leaves the view in the highest slot unneeded, so opening the second
    // table takes that slot.
    EXPECT_EQ(Open(session, u"Second"), kTdbMaxRltnIdx);
    EXPECT_EQ(catalog.FindRltnIdx(u"View254"), 0);
}

TEST_F(SessionTest, TwoSessionsInOneProcessSeeEachOthersChangesAfterTheirNextLock) {
    TTdbLocalSession& first = OpenSession();
    MakeDictionary(first);
    TTdbLocalSession& second = OpenSession();
    // Each session opens its own base table object over the same file, and the table counts both
    // sessions as users.
    TTdbBaseTable& mine = *first.Catalog()->GetBaseTable(Open(first));
    TTdbBaseTable& theirs = *second.Catalog()->GetBaseTable(Open(second));
    EXPECT_NE(&mine, &theirs);
    EXPECT_EQ(mine.NetUsers(), 2);
    EXPECT_EQ(AddEntry(mine, u"Haus", u"ház"), 1) << Error(first);
    // A change made by one session is seen by the other once that one takes a lock. Record numbers
    // continue across the sessions, so the second session's entry becomes record 2.
    EXPECT_EQ(CountAfterLock(theirs), 1);
    EXPECT_EQ(AddEntry(theirs, u"Baum", u"fa"), 2) << Error(second);
    EXPECT_EQ(Entries(mine), (std::vector<std::string>{"Haus/ház", "Baum/fa"}));
    // The default accessor of the other session follows too.
    TTdbAccessor& accessor = *second.Catalog()->GetAccessor(theirs.RltnIdx());
    // Last returns 0 on success and puts the default accessor on the newest record, whose field 1
    // holds the German word this session appended.
    EXPECT_EQ(accessor.Last(), 0);
    std::u16string deu;
    accessor.GetAsString(1, deu);
    EXPECT_EQ(deu, u"Baum");
}

TEST_F(SessionTest, MissingTablesFailWithTheirCodeAndMessage) {
    TTdbLocalSession& session = OpenSession();
    // A table that was never created fails with -37, and the message quotes the name as it was
    // asked for.
    EXPECT_EQ(session.Catalog()->TryOpenTable(u"Deu_Hun", {}, kTdbRightsAll, false, false), -37);
    EXPECT_EQ(Error(session), "File not found or access denied: \"Deu_Hun\"");
    EXPECT_EQ(session.Catalog()->OpenTable(Dir() + u"/nowhere/Deu_Hun.tdbt", {}, kTdbRightsAll, false, false, false),
              -37);
    // Failed opens take no slot: the first free slot is still 1.
    EXPECT_EQ(session.Catalog()->GetFreeRltnIdx(), 1);
}

TEST_F(SessionTest, LocksOverSeveralRelationsAreTakenAndEndedTogether) {
    TTdbLocalSession& session = OpenSession();
    MakeDictionary(session);
    MakeDictionary(session, u"Second");
    TTdbCatalog& catalog = *session.Catalog();
    const TTdbRltnIdx a = Open(session), b = Open(session, u"Second");
    TTdbRltnIdxSet set;
    // TTdbRltnIdxSet is indexed by slot number, so setting bits a and b selects both relations for
    // one lock call.
    set.set(static_cast<size_t>(a)).set(static_cast<size_t>(b));
    ASSERT_EQ(catalog.WaitWriteFiles(set), 0) << Error(session);
    EXPECT_EQ(catalog.GetBaseTable(a)->CountWriteLocks(), 1);
    EXPECT_EQ(catalog.GetBaseTable(b)->CountWriteLocks(), 1);
    EXPECT_EQ(catalog.EndWriteFiles(set), 0);
    EXPECT_EQ(catalog.GetBaseTable(a)->CountWriteLocks(), 0);
    // The vector lists slots in any order. The zero between b and a is skipped and does not end
    // the list, since a still receives its read lock.
    TTdbRltnIdxVector vector = EmptyRltnIdxVector();
    vector[0] = b;
    vector[1] = 0;
    vector[2] = a;
    ASSERT_EQ(catalog.AcquireReadLocks(vector), 0) << Error(session);
    EXPECT_EQ(catalog.GetBaseTable(a)->CountReadLocks(), 1);
    EXPECT_EQ(catalog.GetBaseTable(b)->CountReadLocks(), 1);
    catalog.ReleaseReadLocks(vector);
    EXPECT_EQ(catalog.GetBaseTable(a)->CountReadLocks(), 0);
    EXPECT_EQ(catalog.GetBaseTable(b)->CountReadLocks(), 0);
}

TEST_F(SessionTest, ATransactionRunsOnceAtATime) {
    TTdbLocalSession& session = OpenSession();
    TTdbCatalog& catalog = *session.Catalog();
    // Ending when no transaction runs is not an error.
    EXPECT_EQ(catalog.EndTransaction(true), 0);
    EXPECT_EQ(catalog.BeginTransaction(), 0);
    // Beginning switches the services to read-committed isolation. Only one transaction runs per
    // session, so a second begin fails with -183, and ending restores tilNone.
    EXPECT_EQ(session.Services()->FIsolationLevel, TTdbIsolationLevel::tilReadCommited);
    EXPECT_EQ(catalog.BeginTransaction(), -183);
    EXPECT_EQ(Error(session), "There is already a transaction running");
    EXPECT_EQ(catalog.EndTransaction(true), 0);
    EXPECT_EQ(session.Services()->FIsolationLevel, TTdbIsolationLevel::tilNone);
}

TEST_F(SessionTest, ATransactionCannotEndWhileAnOperationHoldsALock) {
    TTdbLocalSession& session = OpenSession();
    MakeDictionary(session);
    TTdbCatalog& catalog = *session.Catalog();
    TTdbBaseTable& table = *catalog.GetBaseTable(Open(session));
    ASSERT_EQ(catalog.BeginTransaction(), 0);
    // A read lock taken inside the transaction keeps it from ending, with -170. The failed end
    // leaves the transaction running, so it ends once the lock is released.
    ASSERT_EQ(table.BeginRead(true), 0);
    EXPECT_EQ(catalog.EndTransaction(true), -170);
    EXPECT_EQ(Error(session), "There are locks on table \"Deu_Hun\"");
    table.EndRead();
    EXPECT_EQ(catalog.EndTransaction(true), 0);
}

TEST_F(SessionTest, ATransactionOverTwoTablesCommitsBoth) {
    TTdbLocalSession& session = OpenSession();
    MakeDictionary(session);
    MakeDictionary(session, u"Second");
    TTdbCatalog& catalog = *session.Catalog();
    TTdbBaseTable& a = *catalog.GetBaseTable(Open(session));
    TTdbBaseTable& b = *catalog.GetBaseTable(Open(session, u"Second"));
    ASSERT_EQ(catalog.BeginTransaction(), 0);
    EXPECT_EQ(AddEntry(a, u"Haus", u"ház"), 1) << Error(session);
    EXPECT_EQ(AddEntry(b, u"Baum", u"fa"), 1) << Error(session);
    // The commit releases the write locks the appends took, and a fresh session then reads each
    // table's entry from its file.
    EXPECT_EQ(catalog.EndTransaction(true), 0) << Error(session);
    EXPECT_EQ(a.CountWriteLocks(), 0);
    EXPECT_EQ(b.CountWriteLocks(), 0);
    TTdbLocalSession& other = OpenSession();
    EXPECT_EQ(Entries(*other.Catalog()->GetBaseTable(Open(other))), std::vector<std::string>{"Haus/ház"});
    EXPECT_EQ(Entries(*other.Catalog()->GetBaseTable(Open(other, u"Second"))), std::vector<std::string>{"Baum/fa"});
}

namespace {

// Two dictionaries in one session, "Tisch" committed in the first, then a
// transaction that adds "Haus" to the first and "Baum" to the second.
class TwoTableTransactionTest : public SessionTest {
protected:
    // The two pointers refer to tables owned by the session's catalog and stay valid only while
    // those relations are open. The ASSERTs return from Start alone, which is why the tests wrap
    // the call in ASSERT_NO_FATAL_FAILURE. "Tisch" is committed as record 1 before the
    // transaction, so "Haus" becomes record 2 of the first table and "Baum" record 1 of the
    // second.
    void Start(TTdbLocalSession& Session) {
        MakeDictionary(Session);
        MakeDictionary(Session, u"Second");
        TTdbCatalog& catalog = *Session.Catalog();
        FA = catalog.GetBaseTable(Open(Session));
        FB = catalog.GetBaseTable(Open(Session, u"Second"));
        ASSERT_TRUE(FA && FB);
        EXPECT_EQ(AddEntry(*FA, u"Tisch", u"asztal"), 1) << Error(Session);
        ASSERT_EQ(catalog.BeginTransaction(), 0);
        EXPECT_EQ(AddEntry(*FA, u"Haus", u"ház"), 2) << Error(Session);
        EXPECT_EQ(AddEntry(*FB, u"Baum", u"fa"), 1) << Error(Session);
    }
    TTdbBaseTable* FA = nullptr;
    TTdbBaseTable* FB = nullptr;
};

} // namespace

TEST_F(TwoTableTransactionTest, RolledBackLeavesNeitherChanged) {
    TTdbLocalSession& session = OpenSession();
    ASSERT_NO_FATAL_FAILURE(Start(session));
    TTdbCatalog& catalog = *session.Catalog();
    TTdbBaseTable& a = *FA;
    TTdbBaseTable& b = *FB;
    // A rollback drops the pending entries of both tables and keeps only what was committed before
    // the transaction began.
    EXPECT_EQ(catalog.EndTransaction(false), 0) << Error(session);
    EXPECT_EQ(Entries(a), std::vector<std::string>{"Tisch/asztal"});
    EXPECT_EQ(Entries(b), std::vector<std::string>{});
}

// The first table's commit fails: the changes of every table of the
// transaction go, before any other program could write over them.
TEST_F(TwoTableTransactionTest, ACommitThatFailsRollsBackEveryTable) {
    // The fault file system works on the test directory and is installed as the data file system
    // before Start, so both tables open through it.
    TdwFaultFileSystem faults;
    TTdbLocalSession& session = OpenSession();
    faults.SetBaseDirectory(Dir());
    session.Services()->FDataFileSystem = &faults;
    ASSERT_NO_FATAL_FAILURE(Start(session));
    TTdbCatalog& catalog = *session.Catalog();
    TTdbBaseTable& a = *FA;
    TTdbBaseTable& b = *FB;
    // Reset clears what Start did, so the count given to FailAt starts with the commit: the first
    // sync after it reports a full disk. The second Reset lets the reads below go through.
    faults.Reset();
    faults.FailAt(TdwFaultOp::Sync, 1, platform::os::kErrorDiskFull);
    EXPECT_LT(catalog.EndTransaction(true), 0);
    faults.Reset();
    EXPECT_EQ(Entries(a), std::vector<std::string>{"Tisch/asztal"});
    EXPECT_EQ(Entries(b), std::vector<std::string>{});
    // After the failed commit both tables have dropped their redo logs and write locks. Once the
    // session is gone no ".tdbr" file is left beside either table, and a new session still sees
    // only the committed "Tisch".
    EXPECT_EQ(a.RedoLog(), nullptr);
    EXPECT_EQ(b.RedoLog(), nullptr);
    EXPECT_EQ(a.CountWriteLocks(), 0);
    EXPECT_EQ(b.CountWriteLocks(), 0);
    DeleteSession(session);
    EXPECT_FALSE(std::filesystem::exists(FDir.File("Deu_Hun.tdbr")));
    EXPECT_FALSE(std::filesystem::exists(FDir.File("Second.tdbr")));
    TTdbLocalSession& other = OpenSession();
    EXPECT_EQ(Entries(*other.Catalog()->GetBaseTable(Open(other))), std::vector<std::string>{"Tisch/asztal"});
    EXPECT_EQ(Entries(*other.Catalog()->GetBaseTable(Open(other, u"Second"))), std::vector<std::string>{});
}

TEST_F(SessionTest, TheTableCheckFillsTheTemporaryCheckResultsTable) {
    TTdbLocalSession& session = OpenSession();
    MakeDictionary(session);
    TTdbCatalog& catalog = *session.Catalog();
    TTdbBaseTable& table = *catalog.GetBaseTable(Open(session));
    EXPECT_EQ(AddEntry(table, u"Haus", u"ház"), 1);
    // CheckTable returns the slot of a result relation. For a table without problems it is the
    // temporary "CheckResults" table with no rows.
    const TTdbRltnIdx clean = catalog.CheckTable(0, {});
    ASSERT_GT(clean, 0) << Error(session);
    TTdbBaseTable& results = *catalog.GetBaseTable(clean);
    EXPECT_EQ(results.StdName(), u"CheckResults");
    EXPECT_TRUE(results.Temporary);
    EXPECT_EQ(results.RecordCount(), 0);
    const std::u16string resultFile = results.FileName();
    // Closing a temporary relation deletes its file.
    EXPECT_EQ(catalog.TryCloseRelation(clean, false, true), 0);
    EXPECT_FALSE(std::filesystem::exists(Utf16ToUtf8(resultFile)));

    // An index emptied behind the table's back: the check reports it.
    const TTdbIndexNo deu = static_cast<TTdbIndexNo>(table.GetIndexNo(u"DEU"));
    // CreateLongIndexInfo gives a key buffer for the DEU index. Under a write lock, Erster_Index
    // moves to the first entry and Loesche_Index deletes it, so the index holds one item fewer
    // than the table has records.
    std::vector<uint8_t> item = table.GetIndexFile(deu)->CreateLongIndexInfo();
    ASSERT_EQ(table.BeginWrite(true), 0);
    ASSERT_EQ(table.GetIndexFile(deu)->Erster_Index(item), 0);
    ASSERT_GE(table.GetIndexFile(deu)->Loesche_Index(item), 0);
    table.EndWrite();
    // Open returns the slot of the table that is already open. The first result row holds the
    // table's name, the kind and name of the faulty object and, in field 5, the description.
    const TTdbRltnIdx found = catalog.CheckTable(Open(session), {});
    ASSERT_GT(found, 0) << Error(session);
    TTdbAccessor& rows = *catalog.GetAccessor(found);
    ASSERT_EQ(rows.First(), 0);
    std::u16string tableName, type, object, description;
    rows.GetAsString(1, tableName);
    rows.GetAsString(2, type);
    rows.GetAsString(3, object);
    rows.GetAsString(5, description);
    EXPECT_EQ(tableName, u"Deu_Hun");
    EXPECT_EQ(type, u"Index");
    EXPECT_EQ(object, u"DEU");
    EXPECT_EQ(description, u"Index has wrong number of items");
    // Closing the database removes this result table's file as well.
    session.CloseDb();
    EXPECT_FALSE(std::filesystem::exists(Utf16ToUtf8(resultFile)));
}

TEST_F(SessionTest, ClosingTheDatabaseStopsTheUnlockThreadAndClosesEveryFile) {
    // Opening the session starts one more thread of the process, and closing the database must
    // stop it again.
    const int threadsBefore = ThreadCount();
    TTdbLocalSession& session = OpenSession();
    EXPECT_EQ(ThreadCount(), threadsBefore + 1);
    MakeDictionary(session);
    TTdbCatalog& catalog = *session.Catalog();
    TTdbBaseTable& table = *catalog.GetBaseTable(Open(session));
    EXPECT_EQ(AddEntry(table, u"Haus", u"ház"), 1);
    std::vector<std::u16string> files;
    table.GetFileNames(files);
    EXPECT_EQ(files.size(), 4u); // table, two indexes, memo
    // The ".tdbl" file exists only while the table is open, and closing removes it.
    EXPECT_TRUE(std::filesystem::exists(FDir.File("Deu_Hun.tdbl")));
    session.CloseDb();
    EXPECT_EQ(ThreadCount(), threadsBefore);
    EXPECT_FALSE(catalog.IsOpen());
    EXPECT_EQ(catalog.GetRelation(1), nullptr);
    EXPECT_FALSE(std::filesystem::exists(FDir.File("Deu_Hun.tdbl")));
    // A file still open anywhere cannot be renamed or deleted.
    TdwOSFileSystem fs(Dir());
    // Once the database is closed, every file the table used must be free to be renamed and
    // deleted.
    for (const auto& file : files) {
        EXPECT_TRUE(fs.RenameFile(file, file + u".old")) << Utf16ToUtf8(file);
        EXPECT_TRUE(fs.DeleteFile(file + u".old")) << Utf16ToUtf8(file);
    }
}
