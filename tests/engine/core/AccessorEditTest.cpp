// Editing through accessors: the work record, record edit locks, refused
// posts, cancelling, and long values that travel with a record.
#include "tests/engine/core/AccessorFixture.h"

#include "platform/locale/CodePages.h"
#include "platform/os/Clock.h"

namespace {

// Every test starts from three records: NR 1 Haus and NR 2 Baum, each with a memo, and NR 3 Zug
// with none. Record edit locks are switched on beforehand.
class AccessorEditTest : public AccessorTest {
protected:
    void SetUp() override {
        FTable = MakeTable();
        ASSERT_NE(FTable, nullptr);
        FTable->ActivateEditLocks(true);
        TTdbAccessor writer(FTable.get(), u"W");
        ASSERT_EQ(Insert(writer, 1, u"Haus", u"das Haus"), 0) << LastError();
        ASSERT_EQ(Insert(writer, 2, u"Baum", u"der Baum"), 0) << LastError();
        ASSERT_EQ(Insert(writer, 3, u"Zug"), 0) << LastError();
    }
    // Every record as "NR:DEU", in DEU order, read from the index.
    std::vector<std::string> ByDeu() {
        // Reads through its own accessor, so calling it in the middle of a test leaves the
        // position and edit state of the accessors under test alone.
        TTdbAccessor reader(FTable.get(), u"R");
        reader.SetAccess(IndexNo(*FTable, u"DEU"), false);
        std::vector<std::string> rows;
        // First and Next return 0 while they reach a record; any other result, such as running
        // past the last record, ends the loop.
        for (int16_t r = reader.First(); r == 0; r = reader.Next())
            rows.push_back(std::to_string(Nr(reader)) + ":" + Deu(reader));
        return rows;
    }
    // Gathers the description of every finding from the table's consistency check. An empty list
    // means the check found nothing wrong.
    std::vector<std::string> CheckFindings() {
        struct TReport : ITdbCheckReport {
            void AddFinding(const TTdbCheckFinding& f) override { Lines.push_back(Utf16ToUtf8(f.Description)); }
            std::vector<std::string> Lines;
        } report;
        FTable->Check(report, {});
        return report.Lines;
    }

    std::unique_ptr<TTdbBaseTable> FTable;
};

} // namespace

TEST_F(AccessorEditTest, ASecondAccessorCannotEditTheRecordTheFirstEdits) {
    TTdbAccessor A(FTable.get(), u"A");
    TTdbAccessor B(FTable.get(), u"B");
    ASSERT_EQ(A.GotoRecord(2), 0);
    ASSERT_EQ(B.GotoRecord(2), 0);
    ASSERT_EQ(A.Edit(), 0) << LastError();
    EXPECT_EQ(A.EditState(), esEdit);
    const uint32_t start = platform::os::GetTickCount();
    // B wants the record that A holds for editing. Its Edit fails with the negated record-edited
    // code, and only after the elapsed time reaches 250 ticks.
    EXPECT_EQ(B.Edit(), -kTdbErrRecordEdited);
    EXPECT_GE(platform::os::GetTickCount() - start, 250u); // retried for the locking time-out
    EXPECT_EQ(B.EditState(), esBrowse);
    // A session holds one record edit lock per table: B edits after A is done.
    ASSERT_EQ(B.GotoRecord(3), 0);
    EXPECT_EQ(B.Edit(), -kTdbErrRecordEdited);
    ASSERT_EQ(B.GotoRecord(2), 0);
    A.SetAsStringW(kDeuField, u"Bäume", false);
    ASSERT_EQ(A.Post(), 0) << LastError();
    // A's Post releases the lock, so B can now edit record 2 and reads the value A posted.
    EXPECT_EQ(B.Edit(), 0) << LastError();
    EXPECT_EQ(Deu(B), "Bäume");
    EXPECT_EQ(B.Cancel(), 0);
}

TEST_F(AccessorEditTest, AnotherProgramCannotEditTheRecordBeingEdited) {
    TTdbAccessor A(FTable.get(), u"A");
    ASSERT_EQ(A.GotoRecord(1), 0);
    ASSERT_EQ(A.Edit(), 0) << LastError();
    // Opens the table a second time in a child process, with its own page manager, services,
    // station number and file system. The result maps to 0 when the edit succeeds, 105 when the
    // record is being edited, and 3, 4 or 5 when a step fails.
    auto editInChild = [&](int32_t RecordNo) {
        // What a session's unlock thread does: the lock kept after the last use goes back.
        FTable->CheckUnlock(platform::os::GetTickCount() + 1000);
        return RunInChild([&] {
            TTdbPageManager manager;
            manager.RegisterClient(1, 4096);
            TTdbServices services(2);
            services.FStation = 4712;
            services.FLockingTimeout = 200;
            TdwOSFileSystem fs(Utf8ToUtf16(FDir.Path()));
            auto other = OpenTable(services, manager, fs);
            if (!other) return 3;
            other->ActivateEditLocks(true);
            TTdbAccessor B(other.get(), u"B");
            if (B.GotoRecord(RecordNo) != 0) return 4;
            const int16_t result = B.Edit();
            B.Cancel();
            return result == 0 ? 0 : result == -kTdbErrRecordEdited ? 105 : 5;
        });
    };
    // Record 1 is under A's edit and is refused. Record 2 is free. Once A cancels, record 1 can be
    // edited from the other program.
    EXPECT_EQ(editInChild(1), 105);
    EXPECT_EQ(editInChild(2), 0);
    ASSERT_EQ(A.Cancel(), 0);
    EXPECT_EQ(editInChild(1), 0);
}

TEST_F(AccessorEditTest, APostRefusedForADuplicateKeyChangesNothingAndKeepsTheEdit) {
    const auto rows = ByDeu();
    // Taken before the edit, so the later comparison shows that the refused Post stored none of
    // the new memo.
    const int64_t memoSize = FTable->GetMemoStorageSize();
    TTdbAccessor A(FTable.get(), u"A");
    ASSERT_EQ(A.GotoRecord(2), 0);
    ASSERT_EQ(A.Edit(), 0);
    A.WriteInt32(kNrField, 1, false); // NR is unique
    A.SetAsStringW(kDeuField, u"Ast", false);
    ASSERT_EQ(A.SetMemo(kLeirField, u"ein neuer, längerer Text über den Ast"), 0);
    // NR 1 already belongs to Haus, so the unique index refuses the post with the negated
    // not-unique code.
    EXPECT_EQ(A.Post(), -kTdbErrNotUnique);
    EXPECT_EQ(A.EditState(), esEdit);
    EXPECT_EQ(Deu(A), "Ast"); // the work record is still there
    EXPECT_EQ(ByDeu(), rows);
    EXPECT_EQ(FTable->GetMemoStorageSize(), memoSize);
    EXPECT_TRUE(CheckFindings().empty()) << testing::PrintToString(CheckFindings());
    // Corrected, the same edit goes through.
    A.WriteInt32(kNrField, 22, false);
    ASSERT_EQ(A.Post(), 0) << LastError();
    EXPECT_EQ(A.EditState(), esBrowse);
    // Baum, renamed Ast and numbered 22, now comes first in DEU order, before Haus and Zug.
    EXPECT_EQ(ByDeu(), (std::vector<std::string>{"22:Ast", "1:Haus", "3:Zug"}));
    std::u16string memo;
    ASSERT_EQ(A.GetMemo(kLeirField, memo), 0);
    EXPECT_EQ(Utf16ToUtf8(memo), "ein neuer, längerer Text über den Ast");

    // An append refused the same way stays an append.
    ASSERT_EQ(A.Append(), 0);
    A.WriteInt32(kNrField, 3, false);
    EXPECT_EQ(A.Post(), -kTdbErrNotUnique);
    EXPECT_EQ(A.EditState(), esAppend);
    EXPECT_EQ(FTable->RecordCount(), 3);
    A.WriteInt32(kNrField, 4, false);
    ASSERT_EQ(A.Post(), 0) << LastError();
    // Three records exist, so the posted append gets physical record number 4.
    EXPECT_EQ(A.RecordNo(), 4);
    EXPECT_TRUE(CheckFindings().empty()) << testing::PrintToString(CheckFindings());
}

TEST_F(AccessorEditTest, CancelRestoresTheRecordAndThePosition) {
    TTdbAccessor A(FTable.get(), u"A");
    A.SetAccess(IndexNo(*FTable, u"DEU"), false);
    ASSERT_EQ(A.GotoRecord(1), 0);
    ASSERT_EQ(A.Edit(), 0);
    A.SetAsStringW(kDeuField, u"Hütte", false);
    ASSERT_EQ(A.SetMemo(kLeirField, u"anders"), 0);
    EXPECT_EQ(Deu(A), "Hütte");
    ASSERT_EQ(A.Cancel(), 0);
    EXPECT_EQ(Deu(A), "Haus");
    std::u16string memo;
    ASSERT_EQ(A.GetMemo(kLeirField, memo), 0);
    EXPECT_EQ(Utf16ToUtf8(memo), "das Haus");
    // Cancel also discards the memo set during the edit, so no blob write is still waiting for the
    // record.
    EXPECT_FALSE(A.HasPendingBlob(kLeirField));

    ASSERT_EQ(A.Append(), 0);
    // An appended record has record number 0 until it is posted.
    EXPECT_EQ(A.RecordNo(), 0);
    EXPECT_EQ(Nr(A), 0); // an empty new record
    // Running off the end while appending returns to the new record.
    EXPECT_EQ(A.Next(), -kTdbErrRecordNotFound);
    EXPECT_EQ(A.RecordNo(), 0);
    ASSERT_EQ(A.Cancel(), 0);
    // Cancel returns to record 1, Haus, where A stood before Append. In DEU order the next record
    // after Haus is Zug.
    EXPECT_EQ(A.RecordNo(), 1);
    EXPECT_EQ(Deu(A), "Haus");
    ASSERT_EQ(A.Next(), 0);
    EXPECT_EQ(Deu(A), "Zug");
    EXPECT_EQ(FTable->RecordCount(), 3);
}

TEST_F(AccessorEditTest, AppendingThenCancellingGivesTheReservedRecordIdBack) {
    const std::u16string file = u"Ids.tdbt";
    {
        TTdbBaseTable table(&FServices, FManager, FFs, file);
        table.SetLevel(6);
        ASSERT_EQ(table.AddColumn(u"ID", kTypeRecordId, 4, 0, u"", u""), 0) << LastError();
        ASSERT_EQ(table.AddColumn(u"DEU", kTypeString, 20, kColumnNullable, u"", u""), 0) << LastError();
        ASSERT_EQ(table.NewFile({}, {}, {}), 0) << LastError();
    }
    TTdbBaseTable table(&FServices, FManager, FFs, file);
    table.SetRights(0x0F);
    ASSERT_EQ(table.Open(false), 0) << LastError();
    ASSERT_EQ(table.Setup(false), 0) << LastError();
    TTdbAccessor A(&table, u"A");
    // Reading the next id does not reserve it: the Append that follows receives exactly this
    // value.
    const int32_t first = table.ReadNextRecordId();
    ASSERT_EQ(A.Append(), 0) << LastError();
    A.SetAsStringW(2, u"eins", false);
    ASSERT_EQ(A.Post(), 0) << LastError();
    EXPECT_EQ(A.GetRecordId(), first);
    const int32_t next = table.ReadNextRecordId();
    EXPECT_EQ(next, first + 1);
    ASSERT_EQ(A.Append(), 0);
    EXPECT_EQ(A.GetRecordId(), next);
    // Cancel gives the id that Append reserved back, so the next Append receives the same id
    // again.
    ASSERT_EQ(A.Cancel(), 0);
    EXPECT_EQ(A.RecordNo(), 1);
    EXPECT_EQ(table.ReadNextRecordId(), next);
    ASSERT_EQ(A.Append(), 0);
    EXPECT_EQ(A.GetRecordId(), next);
    ASSERT_EQ(A.Post(), 0);
}

TEST_F(AccessorEditTest, LongValuesWrittenWithARecordAreFreedWithIt) {
    TTdbAccessor A(FTable.get(), u"A");
    std::u16string text;
    // 400 lines of umlaut text make the memo larger than 1000 bytes, which the size check below
    // relies on.
    for (int i = 0; i < 400; ++i) text += u"Zeile " + Utf8ToUtf16(std::to_string(i)) + u" mit Umlauten äöü\r\n";
    ASSERT_EQ(Insert(A, 10, u"lang", text), 0) << LastError();
    const int32_t recordNo = A.RecordNo();
    // Read back whole and in chunks.
    std::u16string memo;
    ASSERT_EQ(A.GetMemo(kLeirField, memo), 0);
    EXPECT_EQ(memo, text);
    int32_t blobType = -1;
    // Returns the stored size in bytes. The loop then reads pieces of up to 777 bytes, and each
    // piece must be non-empty so that the loop always advances.
    const int32_t size = A.InitGetBlob(kLeirField, 0, blobType);
    ASSERT_GT(size, 1000);
    std::string chunks;
    uint8_t buffer[777];
    for (int32_t at = 0; at < size;) {
        const int32_t got = A.GetBlobChunk(at, sizeof buffer, buffer);
        ASSERT_GT(got, 0);
        chunks.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(got));
        at += got;
    }
    A.DoneGetBlob();
    // The chunks hold the stored ANSI bytes, so converting them back must give the original text.
    EXPECT_EQ(platform::locale::AnsiToUtf16(chunks), text);
    EXPECT_EQ(A.GetBlobSize(kLeirField), size);
    // DEU is not a blob column, so a blob read on it is refused.
    EXPECT_EQ(A.InitGetBlob(kDeuField, 0, blobType), -kTdbErrBlobExpected);

    // A duplicate gets a copy of its own.
    ASSERT_EQ(A.AppendDuplicate(), 0) << LastError();
    A.WriteInt32(kNrField, 11, false);
    ASSERT_EQ(A.Post(), 0) << LastError();
    ASSERT_EQ(A.GetMemo(kLeirField, memo), 0);
    EXPECT_EQ(memo, text);

    // Deleting both frees their blocks: the same values again take no new space.
    const int64_t memoSize = FTable->GetMemoStorageSize();
    ASSERT_EQ(A.DeleteRecord(), 0) << LastError();
    ASSERT_EQ(A.GotoRecord(recordNo), 0);
    ASSERT_EQ(A.DeleteRecord(), 0) << LastError();
    EXPECT_TRUE(CheckFindings().empty()) << testing::PrintToString(CheckFindings());
    ASSERT_EQ(Insert(A, 12, u"wieder", text), 0) << LastError();
    ASSERT_EQ(Insert(A, 13, u"nochmal", text), 0) << LastError();
    // The two new records reuse the blocks freed by the deletions, so the memo storage does not
    // grow.
    EXPECT_EQ(FTable->GetMemoStorageSize(), memoSize);
    EXPECT_TRUE(CheckFindings().empty()) << testing::PrintToString(CheckFindings());
}

TEST_F(AccessorEditTest, DeletingTheCurrentRecordMovesOtherAccessorsOn) {
    TTdbAccessor A(FTable.get(), u"A");
    TTdbAccessor B(FTable.get(), u"B");
    A.SetAccess(IndexNo(*FTable, u"DEU"), false);
    // DEU order: Baum (2), Haus (1), Zug (3).
    ASSERT_EQ(A.GotoRecord(1), 0);
    ASSERT_EQ(B.GotoRecord(1), 0);
    // Deleting Haus, record 1, through B moves the last record, Zug (record 3), into its place. A
    // was on Haus in DEU order and goes on to the next key.
    ASSERT_EQ(B.DeleteRecord(), 0) << LastError();
    // The next key; Zug moved into record 1.
    EXPECT_EQ(Deu(A), "Zug");
    EXPECT_EQ(A.RecordNo(), 1);
    // After the deletion the DEU order is Baum, Zug, which puts Zug second.
    EXPECT_EQ(A.SequenceNo(), 2);
    // B's record number 1 now holds Zug, so this second delete removes Zug, and only Baum is left.
    EXPECT_EQ(B.DeleteRecord(), 0); // B stands on the moved record now
    EXPECT_EQ(A.RecordNo(), 1);
    EXPECT_EQ(Deu(A), "Baum"); // no key after Zug: the last entry
    EXPECT_EQ(FTable->RecordCount(), 1);
}
