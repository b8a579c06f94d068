// Editing the dictionary through the table dataset: inserting, changing,
// cancelling and deleting entries with their memo, the events around each step,
// the record edit lock between two programs, and the table check after the
// changes.
#include "DictionaryFixture.h"
#include "SecondProgram.h"

#include "engine/core/TdbEng.h"
#include "platform/dataset/DatabaseError.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace {

constexpr char16_t kNewMemo[] = u"első sor: ő, ű, ß\r\nmásodik sor";

std::u16string Deu(TTdbTable& table) { return table.FieldByName(u"DEU").AsString(); }
std::u16string Memo(TTdbTable& table) { return table.FieldByName(u"LEIR").AsString(); }

// Goes to the entry by walking the DEU order; false when it is not there.
bool GoTo(TTdbTable& table, const std::u16string& deu) {
    for (table.First(); !table.Eof(); table.Next())
        if (Deu(table) == deu)
            return true;
    return false;
}

std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EDatabaseError& error) {
        return error.what();
    }
    return "no error";
}

class EditingTest : public DictionaryTest {
protected:
    void Open() {
        Bind(FDir.File("dict"), u"DEU");
        FTable->Open();
    }
    int Check() { return RunAdminCommand({"check", FDir.File("dict") + "/Deu_Hun"}); }
};

}  // namespace

TEST_F(EditingTest, InsertedEntryWithAMultiLineMemoIsStoredAndFoundAgain) {
    Open();
    std::vector<std::string> events;
    for (auto [event, name] : {std::pair{&TDataSet::AfterInsert, "AfterInsert"}, {&TDataSet::AfterPost, "AfterPost"},
                               {&TDataSet::BeforePost, "BeforePost"}})
        (*FTable).*event = [&events, name = std::string(name), this](TDataSet&) {
            events.push_back(name + " " + std::to_string(FTable->RecordCount()));
        };
    FTable->Insert();
    EXPECT_EQ(FTable->State(), dsInsert);
    FTable->FieldByName(u"DEU").SetAsString(u"Größe");
    FTable->FieldByName(u"HUN").SetAsString(u"nagyság");
    FTable->FieldByName(u"LEIR").SetAsString(kNewMemo);
    FTable->Post();
    EXPECT_EQ(events, (std::vector<std::string>{"AfterInsert 31", "BeforePost 31", "AfterPost 32"}));
    EXPECT_EQ(FTable->State(), dsBrowse);
    // The dataset stands on the new entry.
    EXPECT_EQ(Deu(*FTable), u"Größe");
    EXPECT_EQ(Check(), 0);

    // Another dataset reads what was stored, byte for byte.
    FTable->Close();
    Open();
    ASSERT_TRUE(GoTo(*FTable, u"Größe"));
    EXPECT_EQ(FTable->FieldByName(u"HUN").AsString(), u"nagyság");
    EXPECT_EQ(Memo(*FTable), kNewMemo);
}

TEST_F(EditingTest, ChangingOnlyTheMemoOrOnlyATermKeepsTheRest) {
    Open();
    ASSERT_TRUE(GoTo(*FTable, u"Wort05"));
    FTable->Edit();
    FTable->FieldByName(u"LEIR").SetAsString(u"új leírás ő");
    FTable->Post();
    ASSERT_TRUE(GoTo(*FTable, u"Straße"));
    FTable->Edit();
    FTable->FieldByName(u"HUN").SetAsString(u"út");
    FTable->Post();
    EXPECT_EQ(Check(), 0);

    FTable->Close();
    Open();
    ASSERT_TRUE(GoTo(*FTable, u"Wort05"));
    EXPECT_EQ(FTable->FieldByName(u"HUN").AsString(), u"szó24");
    EXPECT_EQ(Memo(*FTable), u"új leírás ő");
    ASSERT_TRUE(GoTo(*FTable, u"Straße"));
    EXPECT_EQ(FTable->FieldByName(u"HUN").AsString(), u"út");
    EXPECT_EQ(Memo(*FTable), kStrasseMemo);
    EXPECT_EQ(FTable->RecordCount(), kSampleWords + 1);
}

TEST_F(EditingTest, CancellingAnEditShowsTheStoredEntryAgain) {
    Open();
    ASSERT_TRUE(GoTo(*FTable, u"Straße"));
    FTable->Edit();
    FTable->FieldByName(u"DEU").SetAsString(u"Gasse");
    FTable->FieldByName(u"LEIR").SetAsString(u"elvetett");
    FTable->Cancel();
    EXPECT_EQ(FTable->State(), dsBrowse);
    EXPECT_EQ(Deu(*FTable), u"Straße");
    EXPECT_EQ(Memo(*FTable), kStrasseMemo);
    // The cursor's edit ended with the cancel: a new edit and post work.
    FTable->Edit();
    FTable->Post();
    EXPECT_EQ(Memo(*FTable), kStrasseMemo);
    EXPECT_EQ(Check(), 0);
}

TEST_F(EditingTest, CancellingAnInsertReturnsToTheRecordBeforeIt) {
    Open();
    ASSERT_TRUE(GoTo(*FTable, u"Wort10"));
    FTable->Insert();
    FTable->FieldByName(u"DEU").SetAsString(u"Zwischen");
    FTable->Cancel();
    EXPECT_EQ(Deu(*FTable), u"Wort10");
    EXPECT_EQ(FTable->RecordCount(), kSampleWords + 1);

    FTable->Append();
    FTable->Cancel();
    EXPECT_EQ(FTable->RecordCount(), kSampleWords + 1);
    EXPECT_FALSE(FTable->IsEmpty());
    EXPECT_EQ(Check(), 0);
}

TEST_F(EditingTest, DeletingRecordsDownToAnEmptyTable) {
    const std::string dir = FDir.File("small");
    std::filesystem::create_directory(dir);
    MakeDictionary(dir, {"Haus\tház\tfőnév", "Baum\tfa\t"});
    Bind(dir, u"DEU");
    FTable->Open();
    int afterDelete = -1;
    FTable->AfterDelete = [&afterDelete](TDataSet& ds) { afterDelete = ds.RecordCount(); };
    EXPECT_EQ(Deu(*FTable), u"Baum");
    FTable->Delete();
    EXPECT_EQ(afterDelete, 1);
    EXPECT_EQ(Deu(*FTable), u"Haus");
    FTable->Delete();
    EXPECT_EQ(afterDelete, 0);
    EXPECT_TRUE(FTable->IsEmpty());
    EXPECT_TRUE(FTable->Eof());
    EXPECT_EQ(ErrorOf([&] { FTable->Delete(); }), "Cannot perform this operation on an empty dataset");
    // Cancelling an insert into the empty table leaves it empty, at its end.
    FTable->Insert();
    FTable->Cancel();
    EXPECT_TRUE(FTable->IsEmpty());
    EXPECT_TRUE(FTable->Eof());
    EXPECT_EQ(RunAdminCommand({"check", dir + "/Deu_Hun"}), 0);
}

TEST_F(EditingTest, AnAbortInBeforeDeleteKeepsTheRecordSilently) {
    Open();
    FTable->BeforeDelete = [](TDataSet&) { Abort(); };
    const std::u16string first = Deu(*FTable);
    EXPECT_THROW(FTable->Delete(), EAbort);
    EXPECT_EQ(Deu(*FTable), first);
    EXPECT_EQ(FTable->RecordCount(), kSampleWords + 1);
}

TEST_F(EditingTest, AppendCopyDuplicatesTheEntryWithItsMemo) {
    Open();
    ASSERT_TRUE(GoTo(*FTable, u"Straße"));
    FTable->AppendCopy();
    EXPECT_EQ(Deu(*FTable), u"Straße");
    FTable->FieldByName(u"DEU").SetAsString(u"Straßen");
    FTable->Post();
    EXPECT_EQ(FTable->RecordCount(), kSampleWords + 2);
    ASSERT_TRUE(GoTo(*FTable, u"Straßen"));
    EXPECT_EQ(Memo(*FTable), kStrasseMemo);
    EXPECT_EQ(FTable->FieldByName(u"HUN").AsString(), u"utca");
    EXPECT_EQ(Check(), 0);
}

TEST_F(EditingTest, EditingARecordDeletedThroughAnotherCursorFails) {
    Open();
    TTdbTable other;
    other.SetDatabaseName(u"TdbDatabase1");
    other.SetTableName(u"Deu_Hun");
    other.SetIndexName(u"DEU");
    other.Open();
    ASSERT_TRUE(GoTo(*FTable, u"Wort03"));
    ASSERT_TRUE(GoTo(other, u"Wort03"));
    other.Delete();
    EXPECT_EQ(ErrorOf([&] { FTable->Edit(); }), "This record has been deleted");
    EXPECT_EQ(FTable->State(), dsBrowse);
}

TEST_F(EditingTest, ARefusedOperationOnAReadOnlyTableChangesNothing) {
    Bind(FDir.File("dict"), u"DEU");
    FTable->SetReadOnly(true);
    FTable->Open();
    EXPECT_EQ(ErrorOf([&] { FTable->Edit(); }), "Cannot modify a read-only dataset");
    EXPECT_EQ(ErrorOf([&] { FTable->Insert(); }), "Cannot modify a read-only dataset");
    EXPECT_EQ(ErrorOf([&] { FTable->Delete(); }), "Cannot modify a read-only dataset");
    EXPECT_EQ(FTable->RecordCount(), kSampleWords + 1);
}

// A second program (a forked process with its own session) edits the entry
// the test is editing: it gets the engine's "being edited" error once its
// locking time-out has passed, and succeeds once the test has posted.
TEST_F(EditingTest, TheEditLockKeepsASecondProgramOutUntilThePost) {
    int toChild[2];
    int toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    const std::string dir = FDir.File("dict");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(toChild[1]);
        close(toParent[0]);
        int code = 10;
        try {
            TSecondProgram other(dir);
            other.Database.LockingTimeout = 300;
            TTdbTable& table = other.Table;
            table.Open();
            char go = 0;
            (void)!read(toChild[0], &go, 1);  // the parent is editing
            GoTo(table, u"Straße");
            const std::string refused = ErrorOf([&] { table.Edit(); });
            code = refused.find("Record is being edited by another user") != std::string::npos ? 0 : 11;
            if (code == 0) code = table.State() == dsBrowse ? 0 : 12;
            (void)!write(toParent[1], "r", 1);
            (void)!read(toChild[0], &go, 1);  // the parent has posted
            // Editing starts from the stored record, without a refresh.
            table.Edit();
            if (code == 0) code = table.FieldByName(u"HUN").AsString() == u"út" ? 0 : 13;
            table.FieldByName(u"LEIR").SetAsString(u"a második program írta");
            table.Post();
        } catch (...) {
            code = 20;
        }
        _exit(code);
    }
    close(toChild[0]);
    close(toParent[1]);

    // The child switches the edit locks on through its database's table
    // definitions, this program through the table dataset.
    Bind(dir, u"DEU");
    FTable->UseEditLocks = true;
    FTable->Open();
    ASSERT_TRUE(GoTo(*FTable, u"Straße"));
    FTable->Edit();
    FTable->FieldByName(u"HUN").SetAsString(u"út");
    ASSERT_EQ(write(toChild[1], "e", 1), 1);
    char answer = 0;
    ASSERT_EQ(read(toParent[0], &answer, 1), 1);
    FTable->Post();
    ASSERT_EQ(write(toChild[1], "p", 1), 1);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The first program sees the second one's change after a refresh, its
    // own change kept.
    FTable->Refresh();
    ASSERT_TRUE(GoTo(*FTable, u"Straße"));
    EXPECT_EQ(Memo(*FTable), u"a második program írta");
    EXPECT_EQ(FTable->FieldByName(u"HUN").AsString(), u"út");
    EXPECT_EQ(Check(), 0);
}

// A program killed while it posts leaves a table that passes the check, with
// every entry whole: its terms and its description all there, or not at all.
// Entries posted before the program last rested are there.
TEST_F(EditingTest, AProgramKilledWhilePostingLeavesWholeEntries) {
    const std::string dir = FDir.File("dict");
    for (int round = 0; round < 6; ++round) {
        int posted[2];
        ASSERT_EQ(pipe(posted), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(posted[0]);
            try {
                TTdbDatabase database;
                database.SetDatabaseName(u"Killed");
                database.SetLocation(std::filesystem::path(dir).u16string());
                TTdbTable table;
                table.SetDatabaseName(u"Killed");
                table.SetTableName(u"Deu_Hun");
                table.Open();
                for (int i = 0;; ++i) {
                    const std::string n = std::to_string(round * 1000 + i);
                    const std::u16string number(n.begin(), n.end());
                    std::u16string memo;
                    for (int line = 0; line < 40; ++line)
                        memo += u"leírás " + number + u" ő ű ß\r\n";
                    table.Insert();
                    table.FieldByName(u"DEU").SetAsString(u"Neu" + number);
                    table.FieldByName(u"HUN").SetAsString(u"új" + number);
                    table.FieldByName(u"LEIR").SetAsString(memo);
                    table.Post();
                    // After the first three posts the program rests a while
                    // (the engine gives its write lock back and flushes);
                    // then it posts without a pause until it is killed.
                    if (i == 2)
                        usleep(200000);
                    (void)!write(posted[1], "p", 1);
                }
            } catch (...) {
            }
            _exit(1);
        }
        close(posted[1]);
        // Some posts done, then killed at a moment that differs by round.
        char mark = 0;
        for (int i = 0; i < 3 + round; ++i)
            ASSERT_EQ(read(posted[0], &mark, 1), 1);
        // Killed while posting, at a moment that differs by round.
        usleep(static_cast<useconds_t>(round * 1700));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        close(posted[0]);

        ASSERT_EQ(Check(), 0) << "round " << round;
        Bind(dir, u"DEU");
        FTable->Open();
        int found = 0;
        for (FTable->First(); !FTable->Eof(); FTable->Next()) {
            const std::u16string deu = Deu(*FTable);
            if (deu.rfind(u"Neu", 0) != 0)
                continue;
            ++found;
            const std::u16string number = deu.substr(3);
            EXPECT_EQ(FTable->FieldByName(u"HUN").AsString(), u"új" + number);
            const std::u16string memo = Memo(*FTable);
            EXPECT_EQ(memo.size(), 40 * (u"leírás " + number + u" ő ű ß\r\n").size()) << "entry Neu" << std::string(number.begin(), number.end());
        }
        EXPECT_GE(found, 3 * (round + 1));
        FTable.reset();
        FDatabase.reset();
    }
}

// A post that violates a unique index fails with the operation's context and
// leaves the dataset editing, so the user may correct the entry or cancel.
TEST_F(EditingTest, ARefusedPostKeepsTheEditForACorrection) {
    const std::string dir = FDir.File("dict");
    ASSERT_EQ(RunAdminCommand({"create-index", dir + "/Deu_Hun", "UDEU", "DEU", "--unique"}), 0);
    Open();
    FTable->Insert();
    FTable->FieldByName(u"DEU").SetAsString(u"Straße");
    std::string error = ErrorOf([&] { FTable->Post(); });
    EXPECT_EQ(error.rfind("Appending record to dataset Table1: ", 0), 0u) << error;
    EXPECT_EQ(FTable->State(), dsInsert);
    FTable->FieldByName(u"DEU").SetAsString(u"Straßenbahn");
    FTable->Post();
    EXPECT_EQ(FTable->RecordCount(), kSampleWords + 2);

    ASSERT_TRUE(GoTo(*FTable, u"Wort01"));
    FTable->Edit();
    FTable->FieldByName(u"DEU").SetAsString(u"Wort02");
    error = ErrorOf([&] { FTable->Post(); });
    EXPECT_EQ(error.rfind("Writing record to dataset Table1: ", 0), 0u) << error;
    EXPECT_EQ(FTable->State(), dsEdit);
    FTable->Cancel();
    EXPECT_EQ(Deu(*FTable), u"Wort01");
    // The cancelled edit gave its record back: it can be changed again.
    FTable->Edit();
    FTable->FieldByName(u"HUN").SetAsString(u"szó egy");
    FTable->Post();
    EXPECT_EQ(Check(), 0);
}

// A wide memo holds UTF-16: an odd number of bytes is refused at the post.
TEST_F(EditingTest, AnOddWideMemoIsRefusedAtThePost) {
    const std::string dir = FDir.File("notes");
    std::filesystem::create_directory(dir);
    ASSERT_EQ(RunAdminCommand({"create-table", dir + "/Notes", "--column", "ID:VARCHAR:10", "--column",
                               "W:LONGVARWCHAR:null"}),
              0);
    FDatabase = std::make_unique<TTdbDatabase>();
    FDatabase->SetDatabaseName(u"Notes");
    FDatabase->SetLocation(std::filesystem::path(dir).u16string());
    FTable = std::make_unique<TTdbTable>();
    FTable->Name = u"Notes";
    FTable->SetDatabaseName(u"Notes");
    FTable->SetTableName(u"Notes");
    FTable->Open();
    FTable->Insert();
    FTable->FieldByName(u"ID").SetAsString(u"a");
    {
        auto stream = FTable->CreateBlobStream(&FTable->FieldByName(u"W"), bmWrite);
        stream->Write("abc", 3);
    }
    EXPECT_EQ(ErrorOf([&] { FTable->Post(); }), "Wide memo \"W\" is invalid, must have even number of bytes.");
    EXPECT_EQ(FTable->State(), dsInsert);
    {
        auto stream = FTable->CreateBlobStream(&FTable->FieldByName(u"W"), bmWrite);
        stream->Write(u"ő", 2);
    }
    FTable->Post();
    EXPECT_EQ(FTable->RecordCount(), 1);
    FTable->Close();
    FTable->Open();
    auto stream = FTable->CreateBlobStream(&FTable->FieldByName(u"W"), bmRead);
    char16_t text[2] = {};
    EXPECT_EQ(stream->Read(text, 4), 2);
    EXPECT_EQ(text[0], u'ő');
}
