// B+ organised table files: records keyed by their record id survive closing,
// walk in id order with -19 at the ends, keep their count, are stored
// enciphered, and a damaged or unfitting file gives the engine's error code.
#include "tests/engine/storage/BPlusDataFileFixture.h"

#include "engine/core/TdbError.h"

#include <algorithm>
#include <map>
#include <random>

namespace {

const std::u16string kName = u"Orders.tdbt";

}  // namespace

// Reads the header that NewFile wrote at fixed byte offsets, then checks how the file grows once a
// first record is stored.
TEST_F(BPlusDataFileTest, NewFileLaysOutHeaderPagesBeforeTheTree) {
    TableDefs defs = IdDefs();
    ASSERT_EQ(CreateBPlus(kName, defs), 0) << S(FServices.LastErrorMsg());
    const std::string bytes = Bytes(kName);
    EXPECT_EQ(bytes.size(), 16384u);  // three header pages in whole 8192-byte tiles
    EXPECT_EQ(Get32(bytes, 0), 20012002u);
    EXPECT_EQ(Get16(bytes, 4), 6);
    EXPECT_EQ(Get32(bytes, 6), 1u);                       // next record id
    EXPECT_EQ(Get32(bytes, 11), 1u);                      // tree page count, page 0 only
    EXPECT_EQ(Get32(bytes, 11 + 14), 4096u);              // tree page size
    // The four-byte length at 4535 is followed by the block itself from 4539 on, so the block
    // holds 12288 - 4539 = 7749 bytes.
    EXPECT_EQ(Get32(bytes, 4535), 3u * 4096 - 4539);      // definition block to the end of page 2

    auto file = OpenBPlus(kName);
    ASSERT_TRUE(file) << S(FServices.LastErrorMsg());
    // StorageSize counts the three header pages, 12288 bytes, not the 16384 bytes the file takes
    // on disk.
    EXPECT_EQ(file->StorageSize(), 3 * 4096);  // header pages only, no tree page yet
    EXPECT_TRUE(file->CanDelete());
    // The id is read from offset 0 because _XXX is the first column. MakeRecord writes the id
    // there as four bytes, lowest first.
    EXPECT_EQ(file->RecordIdPosition(), 0);
    int32_t id = 0;
    ASSERT_EQ(file->ObtainNewRecordId(id), 0);
    EXPECT_EQ(id, 1);
    // InsertRecord returns the record number, taken from the id inside the record, not 0 for
    // success.
    ASSERT_EQ(file->InsertRecord(MakeRecord(*file, 1).data()), 1);
    ASSERT_EQ(file->Flush(), 0);
    const std::string after = Bytes(kName);
    // After the flush, the header's next id has moved past the id handed out above.
    EXPECT_EQ(Get32(after, 6), 2u);
    EXPECT_EQ(Get32(after, 29), 1u);  // record count = tree item count
    // The first stored record adds one 4096-byte tree page.
    EXPECT_EQ(file->StorageSize(), 4 * 4096);
}

TEST_F(BPlusDataFileTest, RecordsRoundTripAndWalkInIdOrder) {
    TableDefs defs = IdDefs();
    ASSERT_EQ(CreateBPlus(kName, defs), 0);
    const std::vector<int32_t> ids = {50, 7, 300, 12, 2147483647, 1};
    {
        auto file = OpenBPlus(kName);
        ASSERT_TRUE(file);
        // The ids go in out of order and include 1 and the largest int32_t value, so the file must
        // put them in order itself.
        for (int32_t id : ids) ASSERT_EQ(file->InsertRecord(MakeRecord(*file, id).data()), id);
        ASSERT_EQ(file->Flush(), 0);
    }
    auto file = OpenBPlus(kName);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->RecordCount(), 6);
    // After reopening, every byte is compared, including the patterned bytes after the text.
    for (int32_t id : ids) EXPECT_EQ(Read(*file, id), MakeRecord(*file, id)) << id;

    const std::vector<int32_t> order = {1, 7, 12, 50, 300, 2147483647};
    EXPECT_EQ(file->GetFirstRecordNo(), 1);
    EXPECT_EQ(file->GetLastRecordNo(), 2147483647);
    for (size_t i = 0; i + 1 < order.size(); ++i) {
        EXPECT_EQ(file->GetNextRecordNo(order[i]), order[i + 1]);
        EXPECT_EQ(file->GetPrevRecordNo(order[i + 1]), order[i]);
    }
    // Stepping past either end gives -19, and the services keep the positive 19 as the last error
    // code.
    EXPECT_EQ(file->GetNextRecordNo(2147483647), -19);
    EXPECT_EQ(file->GetPrevRecordNo(1), -19);
    EXPECT_EQ(FServices.LastErrorCode(), 19);
    // From a number without a record: its neighbours.
    EXPECT_EQ(file->GetNextRecordNo(0), 1);
    EXPECT_EQ(file->GetNextRecordNo(8), 12);
    EXPECT_EQ(file->GetPrevRecordNo(8), 7);
    EXPECT_EQ(file->GetPrevRecordNo(1000), 300);

    std::vector<uint8_t> buffer(file->RecordSize());
    // A number between records, or 0, reads as no record, not as its neighbour.
    EXPECT_EQ(file->ReadRecord(8, buffer.data()), -19);
    EXPECT_EQ(file->ReadRecord(0, buffer.data()), -19);
}

TEST_F(BPlusDataFileTest, ChangesThatWouldLoseOrConfuseRecordsAreRefused) {
    TableDefs defs = IdDefs();
    ASSERT_EQ(CreateBPlus(kName, defs), 0);
    auto file = OpenBPlus(kName);
    ASSERT_TRUE(file);
    for (int32_t id : {3, 5}) ASSERT_EQ(file->InsertRecord(MakeRecord(*file, id).data()), id);

    // A second record with id 5 is refused with -30 even though its other bytes differ (seed 1).
    // Ids of 0 or below are refused with -81.
    EXPECT_EQ(file->InsertRecord(MakeRecord(*file, 5, 1).data()), -30);
    EXPECT_EQ(file->InsertRecord(MakeRecord(*file, 0).data()), -81);
    EXPECT_EQ(file->InsertRecord(MakeRecord(*file, -4).data()), -81);
    // Writing to number 0 gives -3, while a missing positive number gives -19 for writing and
    // deleting alike.
    EXPECT_EQ(file->WriteRecord(0, MakeRecord(*file, 3).data()), -3);
    EXPECT_EQ(file->WriteRecord(4, MakeRecord(*file, 4).data()), -19);
    EXPECT_EQ(file->DeleteRecord(4), -19);
    // Moving record 3 onto record 5 would cost record 5.
    EXPECT_EQ(file->WriteRecord(3, MakeRecord(*file, 5, 2).data()), -30);
    // None of the refused calls changed the count or either record.
    EXPECT_EQ(file->RecordCount(), 2);
    EXPECT_EQ(Read(*file, 3), MakeRecord(*file, 3));
    EXPECT_EQ(Read(*file, 5), MakeRecord(*file, 5));

    // Overwriting in place, and moving to a free number.
    ASSERT_EQ(file->WriteRecord(5, MakeRecord(*file, 5, 9).data()), 0);
    EXPECT_EQ(Read(*file, 5), MakeRecord(*file, 5, 9));
    // WriteRecord takes the new number from the id inside the data. Writing id 8 over record 3
    // removes 3 and stores 8, so 5 becomes the first record and the count stays 2.
    ASSERT_EQ(file->WriteRecord(3, MakeRecord(*file, 8).data()), 0);
    EXPECT_EQ(file->GetFirstRecordNo(), 5);
    EXPECT_EQ(file->GetNextRecordNo(5), 8);
    EXPECT_EQ(file->RecordCount(), 2);
}

TEST_F(BPlusDataFileTest, DeleteAndClearKeepTheCountAcrossReopening) {
    // A 200-character text column makes the records large enough that 400 of them need several
    // tree pages, so the file grows past its 16384 header bytes before Clear.
    TableDefs defs = IdDefs(200);
    ASSERT_EQ(CreateBPlus(kName, defs), 0);
    {
        auto file = OpenBPlus(kName);
        ASSERT_TRUE(file);
        for (int32_t id = 1; id <= 400; ++id) ASSERT_EQ(file->InsertRecord(MakeRecord(*file, id).data()), id);
        // Deleting every even id leaves the 200 odd ones.
        for (int32_t id = 2; id <= 400; id += 2) ASSERT_EQ(file->DeleteRecord(id), 0);
        ASSERT_EQ(file->Flush(), 0);
    }
    {
        auto file = OpenBPlus(kName);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->RecordCount(), 200);
        std::vector<uint8_t> buffer(file->RecordSize());
        EXPECT_EQ(file->ReadRecord(200, buffer.data()), -19);
        EXPECT_EQ(Read(*file, 199), MakeRecord(*file, 199));
        // The walk skips the gap that the deleted 200 left.
        EXPECT_EQ(file->GetNextRecordNo(199), 201);
        ASSERT_GT(Bytes(kName).size(), 16384u);
        ASSERT_EQ(file->Clear(), 0);
        EXPECT_EQ(file->RecordCount(), 0);
        ASSERT_EQ(file->Flush(), 0);
    }
    EXPECT_EQ(Bytes(kName).size(), 16384u);  // cut after the header's tiles
    auto file = OpenBPlus(kName);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->StorageSize(), 3 * 4096);
    EXPECT_EQ(file->RecordCount(), 0);
    // An empty tree has no first or last record, yet it still takes a new record after Clear.
    EXPECT_EQ(file->GetFirstRecordNo(), -19);
    EXPECT_EQ(file->GetLastRecordNo(), -19);
    ASSERT_EQ(file->InsertRecord(MakeRecord(*file, 42).data()), 42);
    EXPECT_EQ(file->GetFirstRecordNo(), 42);
}

// Undo and Invalidate read the header fields kept in memory again.
TEST_F(BPlusDataFileTest, UndoRestoresTheHeaderAsFlushed) {
    TableDefs defs = IdDefs();
    ASSERT_EQ(CreateBPlus(kName, defs), 0);
    auto file = OpenBPlus(kName);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->InsertRecord(MakeRecord(*file, 1).data()), 1);
    ASSERT_EQ(file->Flush(), 0);
    const std::string flushed = Bytes(kName);
    const std::vector<std::u16string> names = file->IndexNames();
    const int32_t nextId = file->NextRecordId();

    // Three changes follow the flush: a record, an index name written to the header, and a new id
    // handed out. Undo must take back all three.
    ASSERT_EQ(file->InsertRecord(MakeRecord(*file, 2).data()), 2);
    file->IndexNames().push_back(u"ByText");
    ASSERT_EQ(file->WriteIndexNames(), 0);
    int32_t id = 0;
    ASSERT_EQ(file->ObtainNewRecordId(id), 0);
    ASSERT_EQ(file->Undo(), 0);
    EXPECT_EQ(file->RecordCount(), 1);
    EXPECT_EQ(file->IndexNames(), names);
    EXPECT_EQ(file->NextRecordId(), nextId);
    ASSERT_EQ(file->Flush(), 0);
    // Flushing after Undo leaves the file byte for byte as it was, so nothing that was undone gets
    // written.
    EXPECT_EQ(Bytes(kName), flushed);

    // Invalidate also drops an edit to the in-memory name list that was never written.
    file->IndexNames().push_back(u"Stale");
    ASSERT_EQ(file->Invalidate(), 0);
    EXPECT_EQ(file->IndexNames(), names);
}

TEST_F(BPlusDataFileTest, EncryptedFilesStoreCiphertextAndReadBack) {
    struct Case {
        TdwEncryptionMethod Method;
        const char16_t* Key;
        bool Plain;
    } const cases[] = {
        {emNone, u"", true},
        {emFast, u"schnell", false},
        {emBlowfish, u"Schlüssel", false},
        {emRijndael, u"kulcs", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "method " << int{c.Method});
        // Each method gets its own file name, so no case opens the file of another.
        const std::u16string name = u"Secret" + U(std::to_string(c.Method)) + u".tdbt";
        TableDefs defs = IdDefs();
        ASSERT_EQ(CreateBPlus(name, defs, 6, c.Method, c.Key), 0) << S(FServices.LastErrorMsg());
        {
            auto file = OpenBPlus(name, c.Key);
            ASSERT_TRUE(file) << S(FServices.LastErrorMsg());
            for (int32_t id = 1; id <= 20; ++id)
                ASSERT_EQ(file->InsertRecord(MakeRecord(*file, id).data()), id);
            // Record 7 is rewritten with seed 5 after it is inserted, and the read-back below
            // expects that version.
            ASSERT_EQ(file->WriteRecord(7, MakeRecord(*file, 7, 5).data()), 0);
            ASSERT_EQ(file->Flush(), 0);
        }
        // MakeRecord puts "Geheim" and the id right after the id bytes, so "Geheim1" shows in the
        // raw file only when records are stored plain.
        EXPECT_EQ(Bytes(name).find("Geheim1") != std::string::npos, c.Plain);
        auto file = OpenBPlus(name, c.Key);
        ASSERT_TRUE(file);
        for (int32_t id = 1; id <= 20; ++id)
            EXPECT_EQ(Read(*file, id), MakeRecord(*file, id, id == 7 ? 5 : 0)) << id;
        // The file is closed before it is opened again with a wrong key, which gives -38 and no
        // file object.
        file.reset();
        if (!c.Plain) {
            int16_t result = 0;
            EXPECT_FALSE(OpenBPlus(name, u"falsch", &result));
            EXPECT_EQ(result, -38);
        }
    }
}

// A seeded generator makes the run repeatable. Each round makes 1500 changes to the file and the
// same changes to an ordered map, then reopens the file and compares it with the map in both
// directions.
TEST_F(BPlusDataFileTest, RandomChangesAgreeWithAMapAcrossReopening) {
    TableDefs defs = IdDefs(120);
    ASSERT_EQ(CreateBPlus(kName, defs, 6, emBlowfish, u"modell"), 0);
    std::map<int32_t, std::vector<uint8_t>> model;
    std::mt19937 random(20012002);
    auto file = OpenBPlus(kName, u"modell");
    ASSERT_TRUE(file);
    for (int round = 0; round < 8; ++round) {
        for (int step = 0; step < 1500; ++step) {
            // Ids range over 1 to 3000 across 12000 steps, so inserts often meet an id that is
            // already present, and deletes and writes often meet a missing one.
            const int32_t id = static_cast<int32_t>(random() % 3000) + 1;
            const bool present = model.count(id) > 0;
            const std::vector<uint8_t> record = MakeRecord(*file, id, static_cast<int>(random() % 200));
            // Cases 0 and 1 both insert, so about half the steps insert, a quarter delete and a
            // quarter overwrite.
            switch (random() % 4) {
                case 0:
                case 1:
                    ASSERT_EQ(file->InsertRecord(record.data()), present ? -30 : id);
                    if (!present) model[id] = record;
                    break;
                case 2:
                    ASSERT_EQ(file->DeleteRecord(id), present ? 0 : -19);
                    // Erasing an id the map lacks does nothing, so no check for presence is needed
                    // here.
                    model.erase(id);
                    break;
                default:
                    // The record carries the same id, so this overwrites in place and never moves
                    // the record.
                    ASSERT_EQ(file->WriteRecord(id, record.data()), present ? 0 : -19);
                    if (present) model[id] = record;
            }
        }
        ASSERT_EQ(file->Flush(), 0);
        file.reset();
        file = OpenBPlus(kName, u"modell");
        ASSERT_TRUE(file);
        ASSERT_EQ(file->RecordCount(), static_cast<int32_t>(model.size()));
        // The forward walk must meet the map's ids in ascending order and give -19 after the last
        // one. The backward walk below checks the reverse order.
        int32_t recNo = file->GetFirstRecordNo();
        for (const auto& [id, record] : model) {
            ASSERT_EQ(recNo, id);
            ASSERT_EQ(Read(*file, id), record);
            recNo = file->GetNextRecordNo(recNo);
        }
        ASSERT_EQ(recNo, -19);
        recNo = file->GetLastRecordNo();
        for (auto it = model.rbegin(); it != model.rend(); ++it) {
            ASSERT_EQ(recNo, it->first);
            recNo = file->GetPrevRecordNo(recNo);
        }
        ASSERT_EQ(recNo, -19);
    }
}

TEST_F(BPlusDataFileTest, CreatingRefusesWhatTheFileCannotHold) {
    struct Case {
        const char* What;
        TableDefs Defs;
        int16_t Level;
        TdwEncryptionMethod Method;
        const char* Message;
    };
    TableDefs noId;
    AddColumn(noId, 6, u"Text", kTypeString, 30);
    AddColumn(noId, 6, u"_XXX", kTypeRecordId);
    // Each refused definition must give -117 with a message naming the reason and must leave no
    // file behind. noId is moved into the table; it puts the record id second.
    Case cases[] = {
        {"record id not first", std::move(noId), 6, emNone, "First column must be a record id"},
        {"level 5", IdDefs(), 5, emNone, "records organised by their record id"},
        {"records too large for a page", IdDefs(TTdbBPlusDataFile::MaxRecordSize()), 6, emNone,
         "bytes organised by their record id"},
        {"classic encryption", IdDefs(), 6, emClassic1, "Classic encryption"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(CreateBPlus(kName, c.Defs, c.Level, c.Method, u"a;1"), -117);
        EXPECT_NE(S(FServices.LastErrorMsg()).find(c.Message), std::string::npos)
            << S(FServices.LastErrorMsg());
        EXPECT_FALSE(FFs.FileExists(kName));
    }

    // The largest record that fits is accepted.
    TableDefs largest;
    AddColumn(largest, 6, u"_XXX", kTypeRecordId);
    // With the id column, this makes the record exactly MaxRecordSize bytes long, as checked
    // below.
    AddColumn(largest, 6, u"Raw", kTypeBinary, TTdbBPlusDataFile::MaxRecordSize() - 8, false);
    ASSERT_EQ(CreateBPlus(kName, largest), 0) << S(FServices.LastErrorMsg());
    auto file = OpenBPlus(kName);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->RecordSize(), TTdbBPlusDataFile::MaxRecordSize());
    // Thirty records of the largest size span several tree pages, and one from the middle still
    // reads back intact.
    for (int32_t id = 1; id <= 30; ++id) ASSERT_EQ(file->InsertRecord(MakeRecord(*file, id).data()), id);
    EXPECT_EQ(Read(*file, 17), MakeRecord(*file, 17));
}

TEST_F(BPlusDataFileTest, DamagedFilesGiveTheEngineCodes) {
    TableDefs defs = IdDefs();
    ASSERT_EQ(CreateBPlus(kName, defs), 0);
    {
        auto file = OpenBPlus(kName);
        ASSERT_TRUE(file);
        for (int32_t id = 1; id <= 200; ++id) ASSERT_EQ(file->InsertRecord(MakeRecord(*file, id).data()), id);
        ASSERT_EQ(file->Flush(), 0);
    }
    const std::string good = Bytes(kName);
    // More than five pages, so the tree has pages beyond the header that can be damaged.
    ASSERT_GT(good.size(), 5u * 4096);

    // A heap file is not a B+ organised file, and the other way round.
    TableDefs heapDefs = IdDefs();
    ASSERT_EQ(Create(u"Heap.tdbt", 6, heapDefs), 0);
    int16_t result = 0;
    // A heap file opened as a B+ file and a B+ file opened as a heap file both give -124.
    EXPECT_FALSE(OpenBPlus(u"Heap.tdbt", u"", &result));
    EXPECT_EQ(result, -124);
    TdwCryptor cryptor;
    TableDefs read;
    EXPECT_EQ(Open(*DataFile(kName), read, cryptor), -124);

    // Each case writes one header field with a value the file cannot hold. 100000 tree pages are
    // far more than the file has, and page 5000 lies outside it. 8192 is not the page size the
    // tree was made with. A definition length 8 bytes short no longer reaches the end of page 2.
    struct Case {
        const char* What;
        size_t Pos;
        uint32_t Value;
        int16_t Expected;
    } const headerCases[] = {
        {"tree page count beyond the file", 11, 100000, -134},
        {"root outside the pages", 11 + 6, 5000, -134},
        {"tree page size", 11 + 14, 8192, -134},
        {"definition block not ending on a page", 4535, 3u * 4096 - 4539 - 8, -134},
    };
    for (const Case& c : headerCases) {
        SCOPED_TRACE(c.What);
        std::string bytes = good;
        Put32(bytes, c.Pos, c.Value);
        SetBytes(kName, bytes);
        EXPECT_FALSE(OpenBPlus(kName, u"", &result));
        EXPECT_EQ(result, c.Expected);
        // Even an open that is refused must release the file.
        EXPECT_TRUE(FileIsFree(kName));
    }

    // Leaf pages torn apart: reads and walks report 2, changes 3; never a crash.
    std::mt19937 random(7);
    // Each trial changes about one byte in 64 after the three header pages, and seed 7 makes the
    // damage repeatable.
    for (int trial = 0; trial < 40; ++trial) {
        std::string bytes = good;
        for (size_t pos = 3 * 4096; pos < bytes.size(); ++pos)
            if (random() % 64 == 0) bytes[pos] = static_cast<char>(random());
        SetBytes(kName, bytes);
        auto file = OpenBPlus(kName, u"", &result);
        if (!file) {
            EXPECT_TRUE(result == -134 || result == -2) << result;
            continue;
        }
        std::vector<uint8_t> buffer(file->RecordSize());
        int32_t recNo = file->GetFirstRecordNo();
        // The walk stops after 1000 steps, so leaf links that the damage turned into a loop cannot
        // stall the test.
        for (int steps = 0; recNo > 0 && steps < 1000; ++steps) recNo = file->GetNextRecordNo(recNo);
        EXPECT_TRUE(recNo == -19 || recNo == -2) << recNo;
        // Samples ids 1, 14, 27 and so on up to 196.
        for (int32_t id = 1; id <= 200; id += 13) {
            const int16_t read = file->ReadRecord(id, buffer.data());
            EXPECT_TRUE(read == 0 || read == -19 || read == -2) << read;
        }
        // After the damage, a new id is inserted and an existing one deleted.
        const int32_t inserted = file->InsertRecord(MakeRecord(*file, 1000).data());
        EXPECT_TRUE(inserted == 1000 || inserted == -3 || inserted == -2) << inserted;
        const int16_t deleted = file->DeleteRecord(100);
        EXPECT_TRUE(deleted == 0 || deleted == -19 || deleted == -3) << deleted;
    }
}

// Moving a record to a number whose leaf must split, with the free page list
// broken, fails; the record stays where it was. Every record is moved to
// every gap in turn, so some moves need a split and some do not.
TEST_F(BPlusDataFileTest, AFailedMoveKeepsTheRecord) {
    TableDefs defs;  // three records fill a tree page
    AddColumn(defs, 6, u"_XXX", kTypeRecordId);
    AddColumn(defs, 6, u"Raw", kTypeBinary, TTdbBPlusDataFile::MaxRecordSize() - 8, false);
    defs.Columns.AssignPositions();
    ASSERT_EQ(CreateBPlus(kName, defs), 0);
    int32_t pageBase = 0;
    {
        auto file = OpenBPlus(kName);
        ASSERT_TRUE(file);
        // Nine records at three per page make at least three leaves.
        for (int32_t id = 10; id <= 90; id += 10) ASSERT_EQ(file->InsertRecord(MakeRecord(*file, id).data()), id);
        ASSERT_EQ(file->Flush(), 0);
        // PageBase is the number of file pages before tree page 0, as the offset (1 + pageBase) *
        // 4096 of tree page 1 below shows.
        pageBase = file->PageBase();
    }
    // The free list starts at tree page 1, the first leaf, whose first word
    // (its previous leaf) is made no page number; searches never read it.
    std::string broken = Bytes(kName);
    Put32(broken, 11 + 10, 1);
    Put32(broken, static_cast<size_t>(1 + pageBase) * 4096, 0x7FFFFFFF);

    int failures = 0;
    // The targets 5, 15, ..., 95 all fall in gaps or beyond the ends, so no move meets an existing
    // record and -30 is never expected.
    for (int32_t moved = 10; moved <= 90; moved += 10) {
        for (int32_t target = 5; target <= 95; target += 10) {
            SCOPED_TRACE(testing::Message() << moved << " to " << target);
            // Each attempt starts from the same broken bytes and opens the file again, so a failed
            // attempt does not affect the next.
            SetBytes(kName, broken);
            auto file = OpenBPlus(kName);
            ASSERT_TRUE(file);
            const int16_t result = file->WriteRecord(moved, MakeRecord(*file, target).data());
            if (result == 0) {
                EXPECT_EQ(Read(*file, target), MakeRecord(*file, target));
                continue;
            }
            ++failures;
            EXPECT_EQ(result, -3);
            // The failed move left the old record whole and wrote nothing at the target.
            EXPECT_EQ(Read(*file, moved), MakeRecord(*file, moved));
            std::vector<uint8_t> buffer(file->RecordSize());
            EXPECT_EQ(file->ReadRecord(target, buffer.data()), -19);
        }
    }
    // At least one move must have needed a split, or the test would show nothing.
    EXPECT_GT(failures, 0);
}
