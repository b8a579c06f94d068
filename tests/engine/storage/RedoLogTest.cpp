#include "engine/core/TdbError.h"
#include "engine/storage/TdbRedoLog.h"
#include "engine/storage/dwFaultFileSystem.h"
#include "platform/os/Errors.h"
#include "tests/platform/os/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using enum TTdbTableActionKind;

constexpr int32_t kRecordSize = 6;

std::string Bytes(uint64_t value, int size) {
    std::string out;
    for (int i = 0; i < size; ++i) out += static_cast<char>(value >> (8 * i));
    return out;
}

std::vector<uint8_t> Image(const std::string& text) { return {text.begin(), text.end()}; }

class RedoLogTest : public ::testing::Test {
protected:
    TTdbRedoLog NewLog() { return TTdbRedoLog(FFs, u"Orders.tdbt", 6, false, kRecordSize); }

    // Reads the log back after the given file content, expecting damage.
    int16_t ErrorReading(const std::string& content) {
        FDir.Write("Orders.tdbr", content);
        TTdbRedoLog log = NewLog();
        try {
            if (log.Open() != 0) return -1;
            while (log.ReadPriorAction()) {
            }
        } catch (const ETdbEngine& error) {
            return error.Code();
        }
        return 0;
    }

    TempDir FDir;
    TdwOSFileSystem FFs{Utf8ToUtf16(FDir.Path())};
};

} // namespace

TEST_F(RedoLogTest, ActionsReadBackNewestFirstWithTheirLongValues) {
    {
        TTdbRedoLog log = NewLog();
        ASSERT_EQ(log.NewFile(), 0);
        log.LogInsert(11);
        log.LogUpdate(4, Image("before"), {{3, "old memo", u""}, {0, "not logged", u""},
                                           {5, "", u"Ősz"}});
        log.LogDelete(7, Image("delete"), {{3, "", u""}});
        log.WriteHeldEnd(); // as a flush does: the files hold every change
        log.Close();
    }
    const std::string file = FDir.Read("Orders.tdbr");
    EXPECT_EQ(file.substr(0, 8), Bytes(0xE0D0C0B0, 4) + Bytes(file.size(), 4));
    EXPECT_EQ(file.substr(8, 9), '\0' + Bytes(11, 4) + Bytes(5, 4)); // the insert
    const std::string wide = '\x04' + Bytes(5, 4) + std::string("\x50\x01s\0z\0", 6) + Bytes(11, 4);
    EXPECT_NE(file.find(wide), std::string::npos);
    // The empty memo of the delete: column 3, no data, length 5, at the end.
    EXPECT_EQ(file.substr(file.size() - 9), '\x03' + Bytes(3, 4) + Bytes(5, 4));

    TTdbRedoLog log = NewLog();
    ASSERT_EQ(log.Open(), 0);
    ASSERT_TRUE(log.ReadPriorAction());
    EXPECT_EQ(log.LastActionKind(), takDelete);
    EXPECT_EQ(log.LastActionRecordNo(), 7);
    EXPECT_EQ(log.LastActionRecBuffer(), Image("delete"));
    ASSERT_EQ(log.LastActionBlobs().size(), 3u);
    EXPECT_EQ(log.LastActionBlobs()[2].ColumnNo, 3);
    EXPECT_EQ(log.LastActionBlobs()[2].Bytes, "");

    ASSERT_TRUE(log.ReadPriorAction());
    EXPECT_EQ(log.LastActionKind(), takUpdate);
    EXPECT_EQ(log.LastActionRecordNo(), 4);
    EXPECT_EQ(log.LastActionRecBuffer(), Image("before"));
    ASSERT_EQ(log.LastActionBlobs().size(), 5u);
    EXPECT_EQ(log.LastActionBlobs()[2].Bytes, "old memo");
    EXPECT_EQ(log.LastActionBlobs()[4].ColumnNo, 5);
    EXPECT_EQ(log.LastActionBlobs()[4].WideText, u"Ősz");

    ASSERT_TRUE(log.ReadPriorAction());
    EXPECT_EQ(log.LastActionKind(), takInsert);
    EXPECT_EQ(log.LastActionRecordNo(), 11);
    EXPECT_FALSE(log.ReadPriorAction());
}

TEST_F(RedoLogTest, OpenAppendsAndHoldsTheLogExclusively) {
    TTdbRedoLog log = NewLog();
    EXPECT_NE(log.Open(), 0); // no log yet
    ASSERT_EQ(log.NewFile(), 0);
    EXPECT_FALSE(log.ReadPriorAction()); // only the header: nothing to roll back
    log.LogInsert(1);
    log.WriteHeldEnd();
    log.Close();

    ASSERT_EQ(log.Open(), 0);
    TTdbRedoLog other = NewLog();
    EXPECT_NE(other.Open(), 0); // held by its living owner
    log.LogInsert(2);
    ASSERT_TRUE(log.ReadPriorAction());
    EXPECT_EQ(log.LastActionRecordNo(), 2);
    ASSERT_TRUE(log.ReadPriorAction());
    EXPECT_EQ(log.LastActionRecordNo(), 1);
    log.Erase();
    EXPECT_FALSE(std::filesystem::exists(FDir.File("Orders.tdbr")));

    FDir.Write("Orders.tdbr", Bytes(0xE0D0C0B1, 4) + Bytes(0, 4));
    EXPECT_EQ(other.Open(), -1);
}

TEST_F(RedoLogTest, DamagedLogsRaiseInsteadOfRollingBackGarbage) {
    const std::string header = Bytes(0xE0D0C0B0, 4) + Bytes(0, 4);
    const std::string insert = '\0' + Bytes(1, 4) + Bytes(5, 4);
    struct Case {
        const char* What;
        std::string Content;
    } cases[] = {
        {"length reaching into the header", header + insert.substr(0, 5) + Bytes(9, 4)},
        {"unknown kind", header + '\x09' + Bytes(1, 4) + Bytes(5, 4)},
        {"image of the wrong size", header + '\x01' + Bytes(1, 4) + "abcdef" + Bytes(8, 4)},
        {"damage before the last entry", header + insert + insert.substr(0, 8) + '\x07' + insert},
        {"long value without its action", header + '\x03' + Bytes(1, 4) + Bytes(5, 4)},
        {"column number 0", header + insert + '\x03' + Bytes(0, 4) + Bytes(5, 4)},
        {"odd UTF-16 length", header + insert + '\x04' + Bytes(1, 4) + "x" + Bytes(6, 4)},
        {"long value after an insert", header + insert + '\x03' + Bytes(1, 4) + "ab"},
        {"held end beyond the file", Bytes(0xE0D0C0B0, 4) + Bytes(18, 4) + insert},
        {"held end inside an entry", Bytes(0xE0D0C0B0, 4) + Bytes(12, 4) + insert},
        {"held end inside the header", Bytes(0xE0D0C0B0, 4) + Bytes(4, 4) + insert},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorReading(c.Content), 2) << c.What;
}

TEST_F(RedoLogTest, FileNameFollowsLevelAndLinkTables) {
    EXPECT_EQ(NewLog().FileName(), u"Orders.tdbr");
    EXPECT_EQ(TTdbRedoLog(FFs, u"dir/Orders.dat", 4, false, 1).FileName(), u"dir/Orders.tra");
    EXPECT_EQ(TTdbRedoLog(FFs, u"NAME.rel", 3, true, 1).FileName(), u"NAME.rtr");
}

// Only the entries before the held end are read back: the ones after it were
// appended, but a kill or a failed flush kept their changes from the files.
TEST_F(RedoLogTest, EntriesAfterTheHeldEndAreNotReadBack) {
    {
        TTdbRedoLog log = NewLog();
        ASSERT_EQ(log.NewFile(), 0);
        EXPECT_EQ(log.HeldEnd(), 8);
        log.LogInsert(1);
        log.LogDelete(2, Image("delete"), {{3, "memo", u""}});
        log.WriteHeldEnd();
        log.LogInsert(3);
        log.LogUpdate(4, Image("update"), {{3, "old", u""}});
        log.Close();
    }
    // A torn entry after them changes nothing.
    FDir.Write("Orders.tdbr", FDir.Read("Orders.tdbr") + std::string("\x01\x05", 2));
    TTdbRedoLog log = NewLog();
    ASSERT_EQ(log.Open(), 0);
    std::vector<int32_t> actions;
    while (log.ReadPriorAction()) actions.push_back(log.LastActionRecordNo());
    EXPECT_EQ(actions, (std::vector<int32_t>{2, 1}));
    log.Close();

    // A new log holds nothing the files have.
    ASSERT_EQ(log.NewFile(), 0);
    log.LogInsert(5);
    log.Close();
    ASSERT_EQ(log.Open(), 0);
    EXPECT_FALSE(log.ReadPriorAction());
}

// A log whose held end is 0 (written by a program that does not keep it) is
// read whole. A program killed while appending leaves any prefix of its last
// write: opening the log leaves that part out and rolls back everything before
// it; new entries take its place.
TEST_F(RedoLogTest, ATornLastActionIsLeftOutAtEveryByteItCanBeCutAt) {
    {
        TTdbRedoLog log = NewLog();
        ASSERT_EQ(log.NewFile(), 0);
        log.LogInsert(1);
        log.LogDelete(2, Image("delete"), {{3, "memo", u""}});
        log.LogUpdate(3, Image("update"), {{3, "old", u""}, {4, "", u"Ősz"}});
        log.Close();
    }
    const std::string whole = FDir.Read("Orders.tdbr").replace(4, 4, Bytes(0, 4));
    const size_t lastStart = whole.size() - (5 + kRecordSize + 4) - (5 + 3 + 4) - (5 + 6 + 4);
    const size_t firstValue = lastStart + 5 + kRecordSize + 4;
    const size_t secondValue = firstValue + 5 + 3 + 4;
    for (size_t cut = lastStart; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        FDir.Write("Orders.tdbr", whole.substr(0, cut));
        TTdbRedoLog log = NewLog();
        ASSERT_EQ(log.Open(), 0);
        std::vector<int32_t> actions;
        size_t values = 0;
        while (log.ReadPriorAction()) {
            actions.push_back(log.LastActionRecordNo());
            if (log.LastActionRecordNo() == 3) {
                values = 0;
                for (const TTdbBlobData& blob : log.LastActionBlobs()) values += blob.ColumnNo > 0;
            }
        }
        // An update whose image is whole but whose long values were cut is
        // read with the long values that are whole: its change never reached
        // the table, so rolling it back rewrites what is there.
        if (cut < firstValue) {
            EXPECT_EQ(actions, (std::vector<int32_t>{2, 1}));
        } else {
            EXPECT_EQ(actions, (std::vector<int32_t>{3, 2, 1}));
            EXPECT_EQ(values, cut < secondValue ? 0u : 1u);
        }
        log.Close();
        EXPECT_EQ(FDir.Read("Orders.tdbr").size(), cut < firstValue ? lastStart
                                                    : cut < secondValue ? firstValue
                                                                        : secondValue);
    }

    // Appending after a torn entry: the log reads back whole.
    FDir.Write("Orders.tdbr", whole.substr(0, whole.size() - 1));
    TTdbRedoLog log = NewLog();
    ASSERT_EQ(log.Open(), 0);
    log.LogInsert(9);
    log.Close();
    ASSERT_EQ(log.Open(), 0);
    std::vector<int32_t> actions;
    while (log.ReadPriorAction()) actions.push_back(log.LastActionRecordNo());
    EXPECT_EQ(actions, (std::vector<int32_t>{9, 3, 2, 1}));
}

TEST_F(RedoLogTest, SyncMakesTheAppendedEntriesDurableOnlyWhenThereAreNew) {
    TdwFaultFileSystem fs(Utf8ToUtf16(FDir.Path()));
    TTdbRedoLog log(fs, u"Orders.tdbt", 6, false, kRecordSize);
    ASSERT_EQ(log.NewFile(), 0);
    EXPECT_TRUE(log.HasUnsyncedEntries());
    log.Sync();
    EXPECT_FALSE(log.HasUnsyncedEntries());
    log.Sync();
    EXPECT_EQ(fs.Calls(TdwFaultOp::Sync), 1);

    log.LogInsert(1);
    EXPECT_TRUE(log.HasUnsyncedEntries());
    fs.FailAt(TdwFaultOp::Sync, 2, platform::os::kErrorDiskFull);
    try {
        log.Sync();
        ADD_FAILURE() << "a failed sync was reported as done";
    } catch (const ETdbEngine& error) {
        EXPECT_EQ(error.Code(), 3);
    }
    EXPECT_TRUE(log.HasUnsyncedEntries());
    log.Sync();
    EXPECT_FALSE(log.HasUnsyncedEntries());
}
