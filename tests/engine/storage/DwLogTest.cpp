/*
 * Tests for the log writer, which turns each call into one timestamped line ending in CRLF. Each
 * line goes into a numbered file in the directory of the configured path, so Log.txt becomes
 * Log0001.txt, then Log0002.txt. The fixture points every log at a fresh temporary directory. Each
 * test sets a severity threshold and, where needed, a format, file size and file count, then calls
 * Log and reads the files back. The tests cover the threshold gate, both line layouts, the ANSI
 * code page, rotation and pruning, resuming existing files, the wrap after 9999, the default
 * temporary path and an uncreatable file.
 */
#include "engine/storage/dwLog.h"
#include "tests/platform/os/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

// Matches the timestamp on each line: a four-digit year, then month and day, then hours, minutes
// and seconds with three digits of milliseconds.
const std::string kTime = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})";

class DwLogTest : public ::testing::Test {
protected:
    // Only Log.txt is configured; the writer puts a four-digit number before the extension, which
    // is why the tests read Log0001.txt.
    DwLogTest() { FLog.SetFilePath(Utf8ToUtf16(FDir.File("Log.txt"))); }

    // The names in the directory, sorted.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(FDir.Path()))
            names.push_back(entry.path().filename().string());
        // directory_iterator yields entries in no set order, so the names are sorted before tests
        // compare whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir FDir;
    TdwLog FLog;
};

} // namespace

TEST_F(DwLogTest, WritesNothingUntilAThresholdIsSet) {
    FLog.Log(1, u"Page Manager", u"Storage \"%s\" opened.", {u"a.tdbt"});
    // Without a threshold even a severity-1 line is dropped, and no file is created.
    EXPECT_TRUE(Files().empty());
}

TEST_F(DwLogTest, FormattedLinesCarryLabelTimeAndMessage) {
    // With threshold 2, severities 0 to 2 are written and 3 is not. Severity 1 shows as ERR, 2 as
    // War and 0 as four spaces. The subsystem is left out of this layout, and a placeholder with
    // no argument stays in the text unchanged.
    FLog.SetSeverityThreshold(2);
    FLog.Log(1, u"Page Manager", u"Storage \"%s\" opened.", {u"a.tdbt"});
    FLog.Log(2, u"Page Manager", u"There are %d open storages", {int64_t{3}});
    FLog.Log(0, u"Page Manager", u"Plain");
    FLog.Log(3, u"Page Manager", u"Too detailed");
    FLog.Log(2, u"Page Manager", u"Template %d without its number");
    EXPECT_EQ(FLog.CurrentFileName(), FDir.File("Log0001.txt"));
    const std::regex expected("ERR " + kTime + " Storage \"a\\.tdbt\" opened\\.\r\n" +
                              "War " + kTime + " There are 3 open storages\r\n" +
                              "    " + kTime + " Plain\r\n" +
                              "War " + kTime + " Template %d without its number\r\n");
    const std::string text = FDir.Read("Log0001.txt");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(DwLogTest, LinesAreWrittenInTheAnsiCodePage) {
    FLog.SetSeverityThreshold(1);
    FLog.Log(1, u"Page Manager", u"Tábla \"%s\" €", {u"Szótár ő→"});
    const std::string text = FDir.Read("Log0001.txt");
    // á = E1, ó = F3, ő = F5, € = 80 in Windows-1250; the arrow has no place there.
    EXPECT_NE(text.find("T\xE1" "bla \"Sz\xF3t\xE1r \xF5?\" \x80\r\n"), std::string::npos) << text;
}

TEST_F(DwLogTest, CsvFilesStartWithAHeaderAndKeepTheirColumns) {
    FLog.SetSeverityThreshold(5);
    // In CSV the first line is a quoted header and the subsystem gets its own column. A message is
    // quoted, with its inner quotes doubled, only when it holds a semicolon: the first message
    // keeps its bare quotes, the second does not.
    FLog.SetFormat(TdwLog::kCsv);
    FLog.Log(2, u"Page Manager", u"Storage \"%s\" opened.", {u"a.tdbt"});
    FLog.Log(1, u"Page Manager", u"Storage \"%s\" opened.", {u"a;b.tdbt"});
    const std::regex expected("\"SEVERITY\";\"TIMESTAMP\";\"SUBSYSTEM\";\"MESSAGE\"\r\n"
                              "War;" + kTime + ";Page Manager;Storage \"a\\.tdbt\" opened\\.\r\n" +
                              "ERR;" + kTime + ";Page Manager;\"Storage \"\"a;b\\.tdbt\"\" opened\\.\"\r\n");
    const std::string text = FDir.Read("Log0001.txt");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(DwLogTest, FullFilesRotateAndOnlyTheNewestAreKept) {
    FLog.SetSeverityThreshold(1);
    FLog.SetLogFileSize(100);
    FLog.SetLogFileCount(3);
    for (int i = 0; i < 12; ++i) FLog.Log(1, u"Test", u"Line number %d", {int64_t{i}}); // 43 bytes each
    // Three lines fill a file: files 1 to 4, of which the last three stay.
    EXPECT_EQ(Files(), (std::vector<std::string>{"Log0002.txt", "Log0003.txt", "Log0004.txt"}));
    EXPECT_NE(FDir.Read("Log0002.txt").find("Line number 3\r\n"), std::string::npos);
    EXPECT_NE(FDir.Read("Log0004.txt").find("Line number 11\r\n"), std::string::npos);
}

TEST_F(DwLogTest, ContinuesTheNewestFileOrNumbersAfterIt) {
    // Of the existing numbered files, only the newest, 0007, is continued; 0003 is left alone.
    FDir.Write("Log0003.txt", "old\r\n");
    FDir.Write("Log0007.txt", "recent\r\n");
    FLog.SetSeverityThreshold(1);
    FLog.SetLogFileSize(100);
    FLog.Log(1, u"Test", u"appended");
    // rfind at position 0 is a starts-with test: the new line follows the old content directly.
    EXPECT_EQ(FDir.Read("Log0007.txt").rfind("recent\r\nERR ", 0), 0u);
    // Closing makes the next Log look at the files again, after Log0007.txt has been filled to the
    // 100-byte limit.
    FLog.Close();

    FDir.Write("Log0007.txt", std::string(100, 'x')); // full
    FLog.Log(1, u"Test", u"new file");
    EXPECT_EQ(FLog.CurrentFileName(), FDir.File("Log0008.txt"));
    EXPECT_EQ(FDir.Read("Log0003.txt"), "old\r\n");
}

TEST_F(DwLogTest, NumbersBeyond9999StartAgainFrom0001) {
    // Log9999.txt is full and no five-digit number is used. The existing files are renumbered in
    // order to 0001 and 0002, and the new line goes into 0003, as the checks show.
    FDir.Write("Log9998.txt", "first\r\n");
    FDir.Write("Log9999.txt", std::string(100, 'x'));
    FLog.SetSeverityThreshold(1);
    FLog.SetLogFileSize(100);
    FLog.Log(1, u"Test", u"after the wrap");
    EXPECT_EQ(Files(), (std::vector<std::string>{"Log0001.txt", "Log0002.txt", "Log0003.txt"}));
    EXPECT_EQ(FDir.Read("Log0001.txt"), "first\r\n");
    EXPECT_EQ(FDir.Read("Log0002.txt"), std::string(100, 'x'));
    EXPECT_NE(FDir.Read("Log0003.txt").find("after the wrap"), std::string::npos);
}

TEST_F(DwLogTest, TheDefaultPathLiesInTheTemporaryDirectory) {
    // TMPDIR is saved so it can be put back; the environment is shared by every test in the
    // process.
    const char* saved = std::getenv("TMPDIR");
    const std::string previous = saved ? saved : "";
    setenv("TMPDIR", FDir.Path().c_str(), 1);
    TdwLog log;
    // The default path keeps %TEMP% as literal text; it is resolved through TMPDIR only when a
    // file is written.
    EXPECT_EQ(Utf16ToUtf8(log.FilePath()), "%TEMP%\\Log.txt");
    log.SetSeverityThreshold(1);
    log.Log(1, u"Test", u"in temp");
    const std::string file = log.CurrentFileName();
    // The file name was taken first, so the variable can be restored before the final comparison.
    if (saved)
        setenv("TMPDIR", previous.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_EQ(std::filesystem::path(file), std::filesystem::path(FDir.File("Log0001.txt")));
}

TEST_F(DwLogTest, AFileThatCannotBeCreatedIsReported) {
    // The subdirectory in this path does not exist and is not created, so the first written line
    // throws, naming the numbered file.
    FLog.SetFilePath(Utf8ToUtf16(FDir.File("missing/Log.txt")));
    FLog.SetSeverityThreshold(1);
    try {
        FLog.Log(1, u"Test", u"lost");
        FAIL() << "no exception";
    } catch (const Exception& error) {
        EXPECT_EQ(error.what(), "Cannot create log file \"" + FDir.File("missing/Log0001.txt") + "\"");
    }
}
