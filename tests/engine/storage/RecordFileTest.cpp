// Records of heap table files: enciphered one by one, counted in the header,
// appended and dropped at the end with the file following the count, and
// numbered 1 to the count with -19 beyond either end.
#include "tests/engine/storage/RecordFixture.h"

#include "engine/storage/TdbFileNames.h"

#include <random>

namespace {

// Two columns: a string that shows in the bytes when stored plain, and a number.
TableDefs TextDefs(int16_t level) {
    TableDefs defs;
    AddColumn(defs, level, u"Text", kTypeString, 30);
    AddColumn(defs, level, u"N", kTypeInteger);
    defs.Columns.AssignPositions();
    return defs;
}

// Text and number both follow from n, so calling it again with the same n rebuilds identical bytes
// for comparison. Even with a sign and three digits, the text stays within the 30-character
// column. Its fixed word is what the encryption tests search the file for.
std::vector<uint8_t> MakeRecord(const OpenTable& table, int n) {
    std::vector<uint8_t> record = table.Blank();
    table.SetText(record, 0, u"Geheimer Datensatz " + U(std::to_string(n)));
    table.SetText(record, 1, U(std::to_string(n * 7)));
    return record;
}

}  // namespace

TEST_F(RecordTest, EncryptedTablesStoreEachRecordEnciphered) {
    struct Case {
        int16_t Level;
        TdwEncryptionMethod Method;
        const char16_t* Key;
    } const cases[] = {
        {5, emFast, u"schnell"},
        {6, emBlowfish, u"Schlüssel"},
        {6, emRijndael, u"kulcs"},
        {4, emRijndael, u"kulcs"},
    };
    // Three methods are covered, plus the level-4 format with Rijndael. The name carries the
    // method number and the level, so each case writes its own file.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.Level << " method " << int{c.Method});
        const std::u16string name =
            TableFileName(u"Secret" + U(std::to_string(c.Method)) + U(std::to_string(c.Level)),
                          c.Level);
        TableDefs defs = TextDefs(c.Level);
        auto table = CreateFile(name, c.Level, defs, c.Method, c.Key);
        ASSERT_TRUE(table);
        // Inserts return the new record's number, 1 to 3 here.
        for (int n = 1; n <= 3; ++n)
            ASSERT_EQ(table->File->InsertRecord(MakeRecord(*table, n).data()), n);
        ASSERT_EQ(table->File->Flush(), 0);

        // Each stored record is its plain bytes enciphered as one buffer.
        TdwCryptor cipher(c.Method, c.Key);
        ASSERT_TRUE(cipher.CreateEncryption());
        const std::string file = Bytes(name);
        // The plain text must not occur anywhere in the file's bytes.
        EXPECT_EQ(file.find("Geheimer"), std::string::npos);
        for (int n = 1; n <= 3; ++n) {
            std::vector<uint8_t> expected = MakeRecord(*table, n);
            cipher.Encryption().EncryptBlock(expected.data(), expected.size());
            EXPECT_EQ(Hex(StoredRecord(name, *table, n)), Hex(expected)) << "record " << n;
        }
        table.reset();

        // Reopening needs the same key, and reads return the plain bytes MakeRecord builds.
        table = OpenFile(name, c.Key);
        ASSERT_TRUE(table);
        for (int n = 1; n <= 3; ++n)
            EXPECT_EQ(table->Read(n), MakeRecord(*table, n)) << "record " << n;
        // Overwriting enciphers too.
        ASSERT_EQ(table->File->WriteRecord(2, MakeRecord(*table, 9).data()), 0);
        ASSERT_EQ(table->File->Flush(), 0);
        // After the overwrite the plain text is still absent from the file, and record 2 reads
        // back as the new content.
        EXPECT_EQ(Bytes(name).find("Geheimer"), std::string::npos);
        EXPECT_EQ(table->Read(2), MakeRecord(*table, 9));
    }
}

TEST_F(RecordTest, PlainTablesStoreRecordsAsTheyAre) {
    // emProtection takes a password, yet like emNone it stores each record byte for byte as given.
    for (TdwEncryptionMethod method : {emNone, emProtection}) {
        const std::u16string name = u"Plain" + U(std::to_string(method)) + u".tdbt";
        TableDefs defs = TextDefs(6);
        auto table = CreateFile(name, 6, defs, method, method == emProtection ? u"jelszó" : u"");
        ASSERT_TRUE(table);
        const std::vector<uint8_t> record = MakeRecord(*table, 1);
        ASSERT_EQ(table->File->InsertRecord(record.data()), 1);
        ASSERT_EQ(table->File->Flush(), 0);
        EXPECT_EQ(StoredRecord(name, *table, 1), std::string(record.begin(), record.end()));
    }
}

// Random inserts, overwrites, deletes of the last record and clears against a
// list of records; after every few steps the file is closed and reopened, and
// the header's count, the file's size and every record must agree.
TEST_F(RecordTest, InsertDeleteAndClearKeepCountAndFileSizeConsistent) {
    // Level 3 runs unencrypted; levels 4 and 6 use the fast method with key "k", which the reopen
    // below must pass again.
    for (int16_t level : {3, 4, 6}) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        const std::u16string name = TableFileName(u"Model" + U(std::to_string(level)), level);
        TableDefs defs;
        AddColumn(defs, level, u"Text", kTypeString, 400);  // records across page borders
        AddColumn(defs, level, u"N", kTypeInteger);
        defs.Columns.AssignPositions();
        auto table = CreateFile(name, level, defs, level >= 4 ? emFast : emNone,
                                level >= 4 ? u"k" : u"");
        ASSERT_TRUE(table);
        // start and size stay fixed for the file, so the used length is start + size x count.
        // StorageSize must match it after every step, including the shrinking after deletes and
        // clears.
        const int64_t start = table->File->RecordsStart();
        const int64_t size = table->File->RecordSize();
        std::vector<std::vector<uint8_t>> model;
        // Seeding with the level makes the 400 steps repeat identically on each run.
        std::mt19937 random(level);
        for (int step = 1; step <= 400; ++step) {
            // Of the 20 outcomes, 0 to 10 insert, 11 to 14 overwrite a random record, 15 to 18
            // delete the last record, and 19 clears. With an empty model, an overwrite or delete
            // roll does nothing.
            const int action = static_cast<int>(random() % 20);
            if (action < 11) {
                model.push_back(MakeRecord(*table, step));
                ASSERT_EQ(table->File->InsertRecord(model.back().data()),
                          static_cast<int32_t>(model.size()));
            } else if (action < 15 && !model.empty()) {
                const size_t at = random() % model.size();
                // Overwrites use -step, so the new content differs from every inserted record.
                model[at] = MakeRecord(*table, -step);
                const auto recNo = static_cast<int32_t>(at + 1);
                ASSERT_EQ(table->File->WriteRecord(recNo, model[at].data()), 0);
            } else if (action < 19 && !model.empty()) {
                ASSERT_EQ(table->File->DeleteRecord(static_cast<int32_t>(model.size())), 0);
                model.pop_back();
            } else if (action == 19) {
                ASSERT_EQ(table->File->Clear(), 0);
                model.clear();
            }
            ASSERT_EQ(table->File->RecordCount(), static_cast<int32_t>(model.size()));
            ASSERT_EQ(table->File->StorageSize(),
                      start + size * static_cast<int64_t>(model.size()));
            // Only every 25th step flushes, closes and reopens; the other steps check only the
            // count and size the open file reports.
            if (step % 25 != 0) continue;

            ASSERT_EQ(table->File->Flush(), 0);
            table.reset();
            // The file ends in the tile that holds the last record's last byte.
            const int64_t onDisk = static_cast<int64_t>(Bytes(name).size());
            // onDisk must be the multiple of 8192 from used up to used + 8191. For used = 20000
            // only 24576 fits; for used = 16384 the file is exactly 16384. When used is 0, max
            // with 1 sets the upper bound at 8193, allowing 0 or 8192.
            const int64_t used = start + size * static_cast<int64_t>(model.size());
            EXPECT_GE(onDisk, used);
            EXPECT_LT(onDisk, std::max<int64_t>(used, 1) + 8192);
            EXPECT_EQ(onDisk % 8192, 0);
            table = OpenFile(name, level >= 4 ? u"k" : u"");
            ASSERT_TRUE(table);
            ASSERT_EQ(table->File->RecordCount(), static_cast<int32_t>(model.size()));
            // Every record is compared with the model after reopening, so an overwrite, delete or
            // clear that reached the wrong bytes shows here.
            for (size_t i = 0; i < model.size(); ++i)
                ASSERT_EQ(table->Read(static_cast<int32_t>(i + 1)), model[i]) << "record " << i + 1;
        }
    }
}

TEST_F(RecordTest, RecordNumbersRunFromOneToTheCount) {
    TableDefs defs = TextDefs(6);
    auto table = CreateFile(u"Nav.tdbt", 6, defs);
    ASSERT_TRUE(table);
    TTdbHeapDataFile& file = *table->File;
    // An empty table has no first or last record: both calls return -19 and leave error code 19
    // with its message.
    EXPECT_EQ(file.GetFirstRecordNo(), -19);
    EXPECT_EQ(file.GetLastRecordNo(), -19);
    EXPECT_EQ(FServices.LastErrorCode(), 19);
    EXPECT_EQ(S(FServices.LastErrorMsg()), "Record not found");

    for (int n = 1; n <= 3; ++n) ASSERT_EQ(file.InsertRecord(MakeRecord(*table, n).data()), n);
    struct Step {
        const char* What;
        int32_t Result;
        int32_t Expected;
    } const steps[] = {
        {"first", file.GetFirstRecordNo(), 1},
        {"last", file.GetLastRecordNo(), 3},
        {"next of 1", file.GetNextRecordNo(1), 2},
        {"next of the last", file.GetNextRecordNo(3), -19},
        {"next before the first", file.GetNextRecordNo(0), 1},
        {"previous of 3", file.GetPrevRecordNo(3), 2},
        {"previous of the first", file.GetPrevRecordNo(1), -19},
    };
    for (const Step& step : steps) EXPECT_EQ(step.Result, step.Expected) << step.What;

    std::vector<uint8_t> record = table->Blank();
    // Numbers outside 1 to the count are refused with -19. The exception is writing to 0, which
    // returns -3 and leaves a write error naming the file.
    EXPECT_EQ(file.ReadRecord(0, record.data()), -19);
    EXPECT_EQ(file.ReadRecord(4, record.data()), -19);
    EXPECT_EQ(file.WriteRecord(0, record.data()), -3);
    EXPECT_EQ(S(FServices.LastErrorMsg()), "Error while writing to file \"Nav.tdbt\"");
    EXPECT_EQ(file.WriteRecord(4, record.data()), -19);
    EXPECT_EQ(file.DeleteRecord(4), -19);

    // Deleting drops the last number, whichever record the caller names.
    ASSERT_EQ(file.DeleteRecord(2), 0);
    // Record 3 no longer exists and record 2 keeps its own content, so the named record 2 was not
    // moved or removed.
    EXPECT_EQ(file.GetLastRecordNo(), 2);
    EXPECT_EQ(file.GetNextRecordNo(2), -19);
    EXPECT_EQ(file.ReadRecord(3, record.data()), -19);
    EXPECT_EQ(table->Read(2), MakeRecord(*table, 2));
    // After the delete, the file reports that it can append but not delete.
    EXPECT_TRUE(file.CanAppend());
    EXPECT_FALSE(file.CanDelete());
}

TEST_F(RecordTest, AReadOnlyTableRefusesEveryChange) {
    TableDefs defs = TextDefs(5);
    auto table = CreateFile(u"Fixed.dat", 5, defs);
    ASSERT_TRUE(table);
    ASSERT_EQ(table->File->InsertRecord(MakeRecord(*table, 1).data()), 1);
    ASSERT_EQ(table->File->Flush(), 0);
    table.reset();
    // The file's bytes are kept so the check after closing shows that none of the refused calls
    // wrote anything.
    const std::string before = Bytes(u"Fixed.dat");

    // The third argument set to true opens the file with an empty key; every change then returns
    // -115, and the count and record 1 stay as stored.
    table = OpenFile(u"Fixed.dat", u"", true);
    ASSERT_TRUE(table);
    const std::vector<uint8_t> record = MakeRecord(*table, 2);
    EXPECT_EQ(table->File->InsertRecord(record.data()), -115);
    EXPECT_EQ(table->File->WriteRecord(1, record.data()), -115);
    EXPECT_EQ(table->File->DeleteRecord(1), -115);
    EXPECT_EQ(table->File->Clear(), -115);
    EXPECT_EQ(table->File->RecordCount(), 1);
    EXPECT_EQ(table->Read(1), MakeRecord(*table, 1));
    table.reset();
    EXPECT_EQ(Bytes(u"Fixed.dat"), before);
}

// Undo and Invalidate leave the file as it was flushed, header fields included:
// an insert after an undone insert takes the undone record's number, and the
// stored count holds no zero-filled record.
TEST_F(RecordTest, UndoRestoresTheRecordCountIndexNamesAndNextRecordId) {
    TableDefs defs = TextDefs(6);
    auto table = CreateFile(u"Undo.tdbt", 6, defs);
    ASSERT_TRUE(table);
    TTdbHeapDataFile& file = *table->File;
    for (int n = 1; n <= 2; ++n) ASSERT_EQ(file.InsertRecord(MakeRecord(*table, n).data()), n);
    ASSERT_EQ(file.Flush(), 0);
    // Snapshot of the flushed state: the file bytes, the index names and the next record id.
    const std::string flushed = Bytes(u"Undo.tdbt");
    const std::vector<std::u16string> names = file.IndexNames();
    const int32_t nextId = file.NextRecordId();

    for (int n = 3; n <= 40; ++n)  // past the next storage page
        ASSERT_EQ(file.InsertRecord(MakeRecord(*table, n).data()), n);
    // Three kinds of change follow the flush: records past the flushed count, an index name
    // written to the file, and a record id taken.
    file.IndexNames().push_back(u"ByText");
    ASSERT_EQ(file.WriteIndexNames(), 0);
    int32_t id = 0;
    ASSERT_EQ(file.ObtainNewRecordId(id), 0);
    // Undo brings back the flushed count, index names and next id. A Flush right after it leaves
    // the file byte for byte as flushed, so none of the 38 inserts remains in the file.
    ASSERT_EQ(file.Undo(), 0);
    EXPECT_EQ(file.RecordCount(), 2);
    EXPECT_EQ(file.IndexNames(), names);
    EXPECT_EQ(file.NextRecordId(), nextId);
    ASSERT_EQ(file.Flush(), 0);
    EXPECT_EQ(Bytes(u"Undo.tdbt"), flushed);

    ASSERT_EQ(file.InsertRecord(MakeRecord(*table, 9).data()), 3);
    ASSERT_EQ(file.Flush(), 0);
    // This index name exists only in memory; Invalidate drops it and restores the names last
    // written.
    file.IndexNames().push_back(u"Stale");
    ASSERT_EQ(file.Invalidate(), 0);
    EXPECT_EQ(file.IndexNames(), names);
    table.reset();
    // The insert flushed before Invalidate survives the reopen, as record 3 with record 9's
    // content.
    table = OpenFile(u"Undo.tdbt");
    ASSERT_TRUE(table);
    EXPECT_EQ(table->File->RecordCount(), 3);
    EXPECT_EQ(table->Read(3), MakeRecord(*table, 9));
}
