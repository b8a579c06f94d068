// lexorda-admin create-table and info as processes: every level can be made
// and inspected; bad files, wrong keys and bad command lines are refused.
#include <gtest/gtest.h>

#include "AdminProcess.h"
#include "tests/platform/os/TempDir.h"

#include <fstream>

namespace {

// Puts create-table and the table path, given without extension, before the options; the outputs
// show the command adds .tdbt at level 6 and .dat at levels 2 to 5.
TAdminResult Create(const TempDir& dir, const std::string& table, std::vector<std::string> args) {
    args.insert(args.begin(), {"create-table", dir.File(table)});
    return RunAdmin(args);
}

}  // namespace

TEST(InfoCommand, ShowsTheHeaderOfANewLevel6Table) {
    TempDir dir;
    // Kód:16 gives a column by its type code alone, which info shows as 16:Integer.
    const TAdminResult created =
        Create(dir, "Deu_Hun",
               {"--column", "DEU:VARCHAR:40:null", "--column", "HUN:VARCHAR:40:null", "--column",
                "LEIR:LONGVARCHAR:null", "--column", "Nr:AUTOINC", "--column", "Preis:DOUBLE:2",
                "--column", "Ab:TIME:2", "--column", "Art:ENUM:klein|groß", "--column",
                "Kunde:LINK:Kunden", "--column", "Kód:16"});
    ASSERT_EQ(created.ExitCode, 0) << created.Err;
    // create-table prints the full path of the file it made, with the extension added.
    EXPECT_EQ(created.Out, "created: " + dir.File("Deu_Hun.tdbt") + "\n");

    const TAdminResult info = RunAdmin({"info", dir.File("Deu_Hun.tdbt")});
    EXPECT_EQ(info.ExitCode, 0) << info.Err;
    // No --level gives level 6. The record size 111 is the sum of the column sizes,
    // 42+42+4+4+8+2+1+4+4, and each column's last number is the running sum before it: HUN at 42,
    // Nr at 88, Kód at 107.
    EXPECT_EQ(info.Out,
              "level: 6\n"
              "encryption: none\n"
              "record count: 0\n"
              "next record id: 1\n"
              "record size: 111\n"
              "capacity: 10000000\n"
              "collation: \n"
              "records start: 16384\n"
              "index names: \n"
              "column 1: DEU 1:VARCHAR(40) 42 0x28 0\n"
              "column 2: HUN 1:VARCHAR(40) 42 0x28 42\n"
              "column 3: LEIR 7:LONGVARCHAR 4 0x20 84\n"
              "column 4: Nr 9:RecordId 4 0x00 88\n"
              "column 5: Preis 3:DOUBLE 8 0x00 92\n"
              "column 6: Ab 13:Time 2 0x00 100\n"
              "column 7: Art 8:<enumeration> 1 0x00 102\n"
              "column 8: Kunde 10:Link 4 0x00 103\n"
              "column 9: Kód 16:Integer 4 0x00 107\n");
}

TEST(InfoCommand, EveryLevelAndCipherCanBeMadeAndRead) {
    struct Case {
        const char* Level;
        const char* Encryption;
        const char* Key;
        const char* File;
        const char* RecordsStart;
    } const cases[] = {
        {"2", "none", "", "T2.dat", "records start: 794\n"},
        {"3", "classic", "titok;42", "T3.dat", "records start: 814\n"},
        {"4", "rijndael", "kulcs", "T4.dat", "records start: 2398\n"},
        {"5", "fast", "schnell", "T5.dat", "records start: 16384\n"},
        {"6", "blowfish", "Schlüssel", "T6.tdbt", "records start: 16384\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        TempDir dir;
        std::vector<std::string> args{"--level",         c.Level,    "--column",
                                      "Name:VARCHAR:20", "--column", "N:SMALLINT:null"};
        // *c.Key is false only for level 2, the one case with an empty key, which therefore passes
        // neither --key nor --encryption.
        if (*c.Key) args.insert(args.end(), {"--key", c.Key, "--encryption", c.Encryption});
        const TAdminResult created = Create(dir, std::string("T") + c.Level, args);
        ASSERT_EQ(created.ExitCode, 0) << created.Err;

        std::vector<std::string> infoArgs{"info", dir.File(c.File)};
        // An encrypted table is read by info only with the key it was created with.
        if (*c.Key) infoArgs.insert(infoArgs.end(), {"--key", c.Key});
        const TAdminResult info = RunAdmin(infoArgs);
        ASSERT_EQ(info.ExitCode, 0) << info.Err;
        // Only parts of the output are matched, since the other header values differ between
        // levels.
        EXPECT_NE(info.Out.find(std::string("level: ") + c.Level + "\nencryption: " + c.Encryption +
                                "\n"),
                  std::string::npos)
            << info.Out;
        // Records start grows from 794 at level 2 to 16384 at levels 5 and 6, so each case carries
        // its own expected line.
        EXPECT_NE(info.Out.find(c.RecordsStart), std::string::npos) << info.Out;
        // Only the text before the N column's offset is matched, so the offset may differ between
        // levels.
        EXPECT_NE(info.Out.find("column 2: N 2:SmallInt 3 0x28 "), std::string::npos) << info.Out;

        if (*c.Key) {
            // A wrong key ends with exit code 1, nothing on stdout, and the engine's credentials
            // message.
            const TAdminResult wrong = RunAdmin({"info", dir.File(c.File), "--key", "wrong"});
            EXPECT_EQ(wrong.ExitCode, 1);
            EXPECT_EQ(wrong.Out, "");
            EXPECT_EQ(wrong.Err, "The supplied user credentials are invalid\n");
        }
    }
}

TEST(InfoCommand, ReadsTheHeaderOfABPlusOrganisedFile) {
    TempDir dir;
    ASSERT_EQ(
        Create(dir, "Heap", {"--column", "_XXX:AUTOINC", "--column", "Name:VARCHAR:20"}).ExitCode,
        0);
    const std::string heap = dir.Read("Heap.tdbt");
    // The same header fields at their B+ organised places: magic 20012002,
    // level, next record id, method, 22-byte tree header (item count at 18),
    // then index names and definition block as in the heap file from 23 on.
    std::string tree(22, '\0');
    // The 5 written here is what info reports as record count: 5.
    tree[18] = 5;
    // The pieces are 4+2+4+1+22 = 33 bytes in place of the heap's first 23, which makes the file
    // 10 bytes longer; info reports records start 16394, the heap's 16384 plus those 10.
    const std::string bplus = std::string("\xE2\x5B\x31\x01", 4) + heap.substr(4, 2) +
                              heap.substr(15, 4) + heap.substr(6, 1) + tree + heap.substr(23);
    dir.Write("Tree.tdbt", bplus);
    const TAdminResult info = RunAdmin({"info", dir.File("Tree.tdbt")});
    ASSERT_EQ(info.ExitCode, 0) << info.Err;
    // Record size 25 is the 4 bytes of _XXX plus the 21 of Name, which starts at offset 4.
    EXPECT_EQ(info.Out,
              "level: 6\nencryption: none\nrecord count: 5\nnext record id: 1\nrecord size: 25\n"
              "capacity: 10000000\ncollation: \nrecords start: 16394\nindex names: \n"
              "column 1: _XXX 9:RecordId 4 0x00 0\ncolumn 2: Name 1:VARCHAR(20) 21 0x00 4\n");
}

TEST(InfoCommand, FilesThatAreNoTablesAreRefusedWithTheEnginesMessage) {
    TempDir dir;
    dir.Write("text.tdbt", "just some text, not a table");
    ASSERT_EQ(Create(dir, "Seven", {"--column", "A:INTEGER"}).ExitCode, 0);
    std::string bytes = dir.Read("Seven.tdbt");
    // Byte 4 starts the level field that the B+ test copies, so this file claims level 7.
    bytes[4] = 7;
    dir.Write("Seven.tdbt", bytes);
    // cut.tdbt is taken after the level change, so it has level 7 as well as ending before records
    // start.
    dir.Write("cut.tdbt", bytes.substr(0, 5000));
    struct Case {
        std::string File;
        std::string Err;
    } const cases[] = {
        {"text.tdbt",
         "Old version of table file. Please repair/upgrade with a current version of "
         "ZererAZ Viewer and try again\n"},
        {"Seven.tdbt",
         "Table is of an unknown version (level > 6) or table file header is corrupt\n"},
        {"cut.tdbt",
         "Table is of an unknown version (level > 6) or table file header is corrupt\n"},
        {"missing.tdbt", "File not found or access denied: \"" + dir.File("missing.tdbt") + "\"\n"},
    };
    // Every refusal gives exit code 1, no standard output and exactly the engine's message; a
    // missing file's message quotes its full path.
    for (const Case& c : cases) {
        const TAdminResult info = RunAdmin({"info", dir.File(c.File)});
        EXPECT_EQ(info.ExitCode, 1) << c.File;
        EXPECT_EQ(info.Out, "") << c.File;
        EXPECT_EQ(info.Err, c.Err) << c.File;
    }
}

TEST(CreateTableCommand, TheEngineRefusesWhatTheLevelCannotHold) {
    TempDir dir;
    // The Orders.tdbt made here gives the first case its refusal; the level 3 case would write
    // Orders.dat, and the third case, though its file also exists, is refused for its missing key.
    ASSERT_EQ(Create(dir, "Orders", {"--column", "A:INTEGER"}).ExitCode, 0);
    struct Case {
        std::vector<std::string> Args;
        std::string Err;
    } const cases[] = {
        {{"--column", "A:INTEGER"},
         "File or directory \"" + dir.File("Orders.tdbt") + "\" already exists\n"},
        {{"--level", "3", "--column", "A:INTEGER", "--key", "k", "--encryption", "blowfish"},
         "\"Orders\" uses a feature that is not supported by tables of this level: Strong "
         "encryption\n"},
        {{"--column", "A:INTEGER", "--encryption", "rijndael"},
         "The password is invalid (too short, too long or misses the numeric code part for classic "
         "encryption)\n"},
    };
    for (const Case& c : cases) {
        const TAdminResult created = Create(dir, "Orders", c.Args);
        EXPECT_EQ(created.ExitCode, 1) << c.Err;
        EXPECT_EQ(created.Err, c.Err);
    }
    // The refused level 3 table leaves no Orders.dat behind.
    EXPECT_FALSE(std::ifstream(dir.File("Orders.dat")).good());
}

TEST(CreateTableCommand, BadCommandLinesAreUsageErrors) {
    TempDir dir;
    // Every line is refused with exit code 2 and some error text; unlike --encryption without a
    // key above, --key without --encryption is such a usage error, and type code 14 is refused
    // where 16 was taken.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"info"},
             {"info", "--key", "k"},
             {"create-table"},
             {"create-table", dir.File("T")},
             {"create-table", dir.File("T"), "--column", "A"},
             {"create-table", dir.File("T"), "--column", "A:NOTATYPE"},
             {"create-table", dir.File("T"), "--column", "A:14"},
             {"create-table", dir.File("T"), "--column", "A:VARCHAR"},
             {"create-table", dir.File("T"), "--column", "A:VARCHAR:x"},
             {"create-table", dir.File("T"), "--column", "A:LINK"},
             {"create-table", dir.File("T"), "--column", "A:INTEGER", "--level", "7"},
             {"create-table", dir.File("T"), "--column", "A:INTEGER", "--key", "k"},
             {"create-table", dir.File("T"), "--column", "A:INTEGER", "--encryption", "rot13"},
             {"create-table", dir.File("T"), "--column", "A:INTEGER", "extra"},
         }) {
        const TAdminResult result = RunAdmin(args);
        EXPECT_EQ(result.ExitCode, 2) << args.back();
        EXPECT_FALSE(result.Err.empty());
    }
    // None of these lines leaves a table file.
    EXPECT_FALSE(std::ifstream(dir.File("T.tdbt")).good());
}
