#include "engine/core/TdbError.h"
#include "engine/storage/TdbRedoLog.h"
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
        if (log.Open() != 0) return -1;
        try {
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
        log.Close();
    }
    const std::string file = FDir.Read("Orders.tdbr");
    EXPECT_EQ(file.substr(0, 8), Bytes(0xE0D0C0B0, 4) + Bytes(0, 4));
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
        {"image of the wrong size", header + '\x01' + Bytes(1, 4) + "abc" + Bytes(8, 4)},
        {"long value without its action", header + '\x03' + Bytes(1, 4) + Bytes(5, 4)},
        {"column number 0", header + insert + '\x03' + Bytes(0, 4) + Bytes(5, 4)},
        {"odd UTF-16 length", header + insert + '\x04' + Bytes(1, 4) + "x" + Bytes(6, 4)},
        {"torn last entry", header + insert + "\x01\x02"},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorReading(c.Content), 2) << c.What;
}

TEST_F(RedoLogTest, FileNameFollowsLevelAndLinkTables) {
    EXPECT_EQ(NewLog().FileName(), u"Orders.tdbr");
    EXPECT_EQ(TTdbRedoLog(FFs, u"dir/Orders.dat", 4, false, 1).FileName(), u"dir/Orders.tra");
    EXPECT_EQ(TTdbRedoLog(FFs, u"NAME.rel", 3, true, 1).FileName(), u"NAME.rtr");
}
