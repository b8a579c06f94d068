/*
 * Checks TTdbServices, which records the last error of a session and keeps a log file.
 * SetLastError and its positioned variants store the code, message and position and return the
 * negated code. The silent code leaves the previous error in place. SetLogLevel opens or closes
 * the log: each opening shifts older files up one sequence number and keeps five. Each test works
 * in its own temporary private directory, which must be set, together with FStation, before
 * logging starts because the log path is built from both.
 */
#include "engine/core/TdbServices.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class TdbServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so the string's own buffer is passed and then
        // holds the unique directory name.
        std::string pattern = (fs::temp_directory_path() / "lexorda-services-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        services.FStation = 4711;
        services.SetPrivateDir(Utf8ToUtf16(dir.string()));
    }
    void TearDown() override { fs::remove_all(dir); }

    // For example, sequence 1 gives TdbLog4711_01.txt, using the station number 4711 set in SetUp.
    fs::path LogFile(int sequence) const { return dir / ("TdbLog4711_0" + std::to_string(sequence) + ".txt"); }

    static std::vector<std::string> Lines(const fs::path& file) {
        std::ifstream in(file);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    fs::path dir;
    TTdbServices services{1};
};

TEST_F(TdbServicesTest, RecordNotFoundIsNotLoggedOtherErrorsAreAtLevelTwo) {
    ASSERT_EQ(services.SetLogLevel(2), 0);
    // Code 19 is still recorded and returned as -19 but is never written. That leaves three lines:
    // the opening line and the errors 94 and 1.
    EXPECT_EQ(services.SetLastError(19, u""), -19);
    EXPECT_EQ(services.LastErrorMsg(), u"Record not found");
    EXPECT_EQ(services.SetLastError(94, u""), -94);
    EXPECT_EQ(services.SetLastError(1, TTdbMsgArgs{u"Deu_Hun.tdbt"}), -1);

    std::vector<std::string> lines = Lines(LogFile(1));
    ASSERT_EQ(lines.size(), 3u);
    // The subsystem is right-aligned in a 20-character field after the level, and the message
    // follows with no separator. " 2", then 12 spaces and "Error 94" (8 characters) make 20;
    // "Error 1" takes 13 spaces.
    EXPECT_TRUE(lines[1].ends_with(" 2            Error 94Cannot open more than 255 tables per session"))
        << lines[1];
    EXPECT_TRUE(lines[2].ends_with(" 2             Error 1Cannot open file \"Deu_Hun.tdbt\""))
        << lines[2];

    services.SetLogLevel(1);
    // Errors are logged at level 2, so at log level 1 this one adds no line.
    services.SetLastError(94, u"");
    EXPECT_EQ(Lines(LogFile(1)).size(), 3u) << "level 2 line written at log level 1";
}

TEST_F(TdbServicesTest, SilentCodeKeepsThePreviousError) {
    services.SetLastError(94, u"");
    // Every setter given the silent code returns the stored error negated (-94) and changes
    // nothing.
    EXPECT_EQ(services.SetLastError(kTdbSilentErrorCode, u"whatever"), -94);
    EXPECT_EQ(services.SetLastError(ETdbEngine(kTdbSilentErrorCode, TTdbMsgArgs{})), -94);
    EXPECT_EQ(services.SetLastErrorMsgPos(kTdbSilentErrorCode, u"x", 3, u"y"), -94);
    EXPECT_EQ(services.LastErrorCode(), 94);
    EXPECT_EQ(services.LastErrorMsg(), u"Cannot open more than 255 tables per session");
    EXPECT_EQ(services.LastErrorLine(), u"");

    services.ClearLastError();
    // With nothing stored, the silent code returns 0.
    EXPECT_EQ(services.SetLastError(kTdbSilentErrorCode, u""), 0);
    EXPECT_EQ(services.LastErrorCode(), 0);
}

TEST_F(TdbServicesTest, ArgumentsThatDoNotFitAreRecordedAsInvalidMessage) {
    EXPECT_EQ(services.SetLastError(56, u"THEN"), -56);
    // Unlike ETdbEngine, which gives the bare template, services record a mismatch with an
    // "Invalid error message: " prefix.
    EXPECT_EQ(services.LastErrorMsg(), u"Invalid error message: \"%s\" expected but \"%s\" found");
    services.SetLastError(56, TTdbMsgArgs{u"THEN", u"ELSE"});
    EXPECT_EQ(services.LastErrorMsg(), u"\"THEN\" expected but \"ELSE\" found");
    services.SetLastError(189, TTdbMsgArgs{300, 1, 255});
    EXPECT_EQ(services.LastErrorMsg(),
              u"String type has a length of 300, which is outside the allowed range of 1 to 255");
}

TEST_F(TdbServicesTest, LastErrorAsException) {
    // No error recorded means no exception object.
    EXPECT_EQ(services.CreateLastErrorExc(), nullptr);
    services.SetLastError(ETdbEngine::CreateMsg(123, u"Exception: disk full"));
    std::unique_ptr<ETdbEngine> exc = services.CreateLastErrorExc();
    ASSERT_NE(exc, nullptr);
    EXPECT_EQ(exc->Code(), 123);
    EXPECT_EQ(exc->Message(), u"Exception: disk full");

    EXPECT_EQ(services.ClearLastError(), 0);
    EXPECT_EQ(services.CreateLastErrorExc(), nullptr);
    EXPECT_EQ(services.LastErrorMsg(), u"");
}

TEST_F(TdbServicesTest, PositionedErrors) {
    // The message comes from the template filled with the argument. The tab in the stored line
    // becomes a space.
    EXPECT_EQ(services.SetLastErrorPos(25, u"DEU =", 5, u"DEU\t=", true), -25);
    EXPECT_EQ(services.LastErrorMsg(), u"Syntax error in expression \"DEU =\"");
    EXPECT_EQ(services.LastErrorLine(), u"DEU =");
    EXPECT_EQ(services.LastErrorPos(), 5);

    // Without overwrite an error already recorded stays.
    EXPECT_EQ(services.SetLastErrorPos(41, u"", 9, u"HUN", false), -25);
    EXPECT_EQ(services.LastErrorLine(), u"DEU =");
    services.ClearLastError();
    // Once the error is cleared, a non-overwriting call is recorded.
    EXPECT_EQ(services.SetLastErrorPos(41, u"", 9, u"HUN", false), -41);

    // This variant keeps the message text as is. The position 70000 is capped at 65535.
    EXPECT_EQ(services.SetLastErrorMsgPos(7, u"kept %s as is", 70000, u"a\tb"), -7);
    EXPECT_EQ(services.LastErrorMsg(), u"kept %s as is");
    EXPECT_EQ(services.LastErrorLine(), u"a b");
    EXPECT_EQ(services.LastErrorPos(), 65535);

    ETdbCompilerError compilerError(50, u"Main", u"x\t:= y", 12, 6, {u"y"});
    EXPECT_EQ(services.SetLastError(compilerError), -50);
    EXPECT_EQ(services.LastErrorMsg(), u"Unknown identifier \"y\"");
    EXPECT_EQ(services.LastErrorUnitName(), u"Main");
    EXPECT_EQ(services.LastErrorLine(), u"x := y");
    EXPECT_EQ(services.LastErrorLineNo(), 12);
    EXPECT_EQ(services.LastErrorPos(), 6);

    // A later error without a position leaves none of the old one behind.
    services.SetLastError(94, u"");
    EXPECT_EQ(services.LastErrorUnitName(), u"");
    EXPECT_EQ(services.LastErrorLine(), u"");
    EXPECT_EQ(services.LastErrorLineNo(), 0);
    EXPECT_EQ(services.LastErrorPos(), 0);
}

TEST_F(TdbServicesTest, SixOpeningsKeepFiveGenerations) {
    // Each run opens a new file and closes it. After six runs, sequence s holds run 7-s: file 01
    // holds run 6 and file 05 holds run 2. Run 1 is dropped and no file 06 exists.
    for (int run = 1; run <= 6; ++run) {
        ASSERT_EQ(services.SetLogLevel(1), 0);
        services.LogMessage(1, u"Test", u"run " + Utf8ToUtf16(std::to_string(run)));
        ASSERT_EQ(services.SetLogLevel(0), 0);
    }
    for (int sequence = 1; sequence <= 5; ++sequence) {
        std::vector<std::string> lines = Lines(LogFile(sequence));
        ASSERT_EQ(lines.size(), 3u) << sequence;
        EXPECT_TRUE(lines[0].ends_with("ServicesZererAZ log file opened"));
        EXPECT_TRUE(lines[1].ends_with("Testrun " + std::to_string(7 - sequence)));
        EXPECT_TRUE(lines[2].ends_with("ServicesZererAZ log file closed"));
    }
    EXPECT_FALSE(fs::exists(LogFile(6)));
}

TEST_F(TdbServicesTest, LevelIsClampedAndChangingItWhileOnKeepsTheFile) {
    // Levels are clamped to 0..4, so 9 becomes 4 and -3 becomes 0. Moving from 4 to 2 keeps the
    // open file, since no file 02 appears. The messages at level 3 and after closing are not
    // written. Setting 0 twice writes only one closing line.
    services.SetLogLevel(9);
    EXPECT_EQ(services.LogLevel(), 4);
    services.LogMessage(4, u"Test", u"detail");
    services.SetLogLevel(2);
    EXPECT_EQ(services.LogLevel(), 2);
    services.LogMessage(3, u"Test", u"too detailed");
    services.SetLogLevel(-3);
    EXPECT_EQ(services.LogLevel(), 0);
    services.LogMessage(0, u"Test", u"after close");
    services.SetLogLevel(-3);
    EXPECT_EQ(services.LogLevel(), 0);

    EXPECT_FALSE(fs::exists(LogFile(2)));
    std::vector<std::string> lines = Lines(LogFile(1));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[1].ends_with("Testdetail"));
    EXPECT_TRUE(lines[2].ends_with("log file closed"));
}

TEST_F(TdbServicesTest, LineFormat) {
    services.SetLogLevel(3);
    services.LogMessage(3, u"AVeryLongSubsystemName", u"Größe: 5");
    std::vector<std::string> lines = Lines(LogFile(1));
    ASSERT_EQ(lines.size(), 2u);
    // The date is day.month.year followed by the time in seconds.
    const std::string dateTime = R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d)";
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(dateTime + " 1            ServicesZererAZ log file opened")))
        << lines[0];
    // A subsystem longer than the field is neither padded nor cut. Non-ASCII text is written as
    // UTF-8.
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(dateTime + " 3AVeryLongSubsystemNameGröße: 5")))
        << lines[1];
}

TEST_F(TdbServicesTest, LogFileThatCannotBeCreatedIsError3) {
    services.SetPrivateDir(Utf8ToUtf16((dir / "missing").string()));
    std::u16string path = services.LogFilePath(1);
    EXPECT_EQ(path, Utf8ToUtf16((dir / "missing" / "TdbLog4711_01.txt").string()));
    // The directory does not exist, so opening fails: it returns -3, the level stays 0, and error
    // 3 is recorded with the path.
    EXPECT_EQ(services.SetLogLevel(1), -3);
    EXPECT_EQ(services.LogLevel(), 0);
    EXPECT_EQ(services.LastErrorMsg(), u"Error while writing to file \"" + path + u"\"");
}

TEST_F(TdbServicesTest, ClosingTheServicesClosesTheLog) {
    {
        // Destroying the services writes the closing line; no explicit SetLogLevel(0) is needed.
        TTdbServices other(2);
        other.FStation = 4711;
        other.SetPrivateDir(Utf8ToUtf16(dir.string()));
        other.SetLogLevel(1);
    }
    std::vector<std::string> lines = Lines(LogFile(1));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].ends_with("ZererAZ log file closed"));
}

TEST(TdbServicesSettings, DefaultsAndPrivateDir) {
    TTdbServices services(3);
    EXPECT_EQ(services.FSessionHdl, 3);
    EXPECT_FALSE(services.FCaseSensitive);
    EXPECT_EQ(services.FDecimalChar, u',');
    EXPECT_TRUE(services.FAutoCreateIndexes);
    EXPECT_EQ(services.FIsolationLevel, TTdbIsolationLevel::tilNone);
    EXPECT_EQ(services.FLockingTimeout, 0);
    EXPECT_EQ(services.DefBlobBlockSize, 512);
    EXPECT_EQ(services.DefIndPageSize, 4096);
    EXPECT_EQ(services.LogLevel(), 0);

    // The default private directory is non-empty and ends in '/'. A trailing '/' is added only
    // when missing, and empty text restores the default.
    std::u16string temp = services.PrivateDir();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), u'/');
    services.SetPrivateDir(u"/data/dict");
    EXPECT_EQ(services.PrivateDir(), u"/data/dict/");
    services.SetPrivateDir(u"/data/dict/");
    EXPECT_EQ(services.PrivateDir(), u"/data/dict/");
    services.SetPrivateDir(u"");
    EXPECT_EQ(services.PrivateDir(), temp);
}

}  // namespace
