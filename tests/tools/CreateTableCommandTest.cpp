// lexorda-admin create-table --rows: generated records land in the table, its
// memo and its blob file, readable by info and dump.
#include <gtest/gtest.h>

#include "AdminProcess.h"
#include "tests/platform/os/TempDir.h"

#include <fstream>

TEST(CreateTableCommand, RowsAppendsGeneratedRecords) {
    TempDir dir;
    const TAdminResult created = RunAdmin(
        {"create-table", dir.File("Gen"), "--level", "5", "--column", "Id:AUTOINC", "--column",
         "Name:VARCHAR:12:null", "--column", "Day:DATE", "--column", "At:TIME:2", "--column",
         "Size:ENUM:S|M|L", "--column", "Note:LONGVARCHAR", "--column", "Pic:LONGVARBINARY",
         "--column", "Wide:LONGVARWCHAR", "--rows", "3"});
    ASSERT_EQ(created.ExitCode, 0) << created.Err;
    // With --level 5 the table file ends in .dat rather than .tdbt, and --rows adds a records
    // line.
    EXPECT_EQ(created.Out, "created: " + dir.File("Gen.dat") + "\nrecords: 3\n");

    const TAdminResult info = RunAdmin({"info", dir.File("Gen.dat")});
    // Three generated rows in a table with an AUTOINC column leave the next record id at 4.
    EXPECT_NE(info.Out.find("record count: 3\nnext record id: 4\n"), std::string::npos) << info.Out;

    const TAdminResult dump = RunAdmin({"dump", dir.File("Gen.dat")});
    EXPECT_EQ(dump.ExitCode, 0) << dump.Err;
    // Row n gets day n of January 2000, 7 × n in the time column, the nth enum value and n + 1 in
    // the binary column; the memo's line break is dumped as \n.
    EXPECT_EQ(dump.Out,
              "Id\tName\tDay\tAt\tSize\tNote\tPic\tWide\n"
              "1\tÉrték 1\t01.01.2000\t00:07\tS\tMegjegyzés 1\\nmásodik sor\t2\tSzéles ő 1\n"
              "2\tÉrték 2\t02.01.2000\t00:14\tM\tMegjegyzés 2\\nmásodik sor\t3\tSzéles ő 2\n"
              "3\tÉrték 3\t03.01.2000\t00:21\tL\tMegjegyzés 3\\nmásodik sor\t4\tSzéles ő 3\n");
}

TEST(CreateTableCommand, LongValueColumnsGetTheirFilesWithoutRows) {
    TempDir dir;
    const TAdminResult created =
        RunAdmin({"create-table", dir.File("Words"), "--column", "DEU:VARCHAR:40:null", "--column",
                  "LEIR:LONGVARCHAR:null", "--column", "Bild:LONGVARBINARY"});
    ASSERT_EQ(created.ExitCode, 0) << created.Err;
    EXPECT_EQ(created.Out, "created: " + dir.File("Words.tdbt") + "\n");
    // The memo and blob files exist even though no row was written.
    EXPECT_TRUE(std::ifstream(dir.File("Words.tdbm")).good());
    EXPECT_TRUE(std::ifstream(dir.File("Words.tdbb")).good());
    // With no rows, dump prints only the header line of column names.
    EXPECT_EQ(RunAdmin({"dump", dir.File("Words.tdbt")}).Out, "DEU\tLEIR\tBild\n");
}

TEST(CreateTableCommand, RowsMustBeANumberOfRecords) {
    TempDir dir;
    // -1, a non-number and one past the largest 32-bit int are each refused as a usage error.
    for (const char* rows : {"-1", "x", "2147483648"}) {
        const TAdminResult result =
            RunAdmin({"create-table", dir.File("T"), "--column", "A:INTEGER", "--rows", rows});
        EXPECT_EQ(result.ExitCode, 2) << rows;
        EXPECT_FALSE(result.Err.empty());
    }
    // None of the refused command lines may leave a table file behind.
    EXPECT_FALSE(std::ifstream(dir.File("T.tdbt")).good());
}

TEST(CreateTableCommand, AnUnknownTypeNameListsTheAcceptedNames) {
    TempDir dir;
    const TAdminResult result =
        RunAdmin({"create-table", dir.File("T"), "--column", "A:NUMBER"});
    EXPECT_EQ(result.ExitCode, 2);
    EXPECT_NE(result.Err.find("unknown type NUMBER (accepted: INTEGER, SMALLINT, BYTE, DOUBLE, "),
              std::string::npos)
        << result.Err;
    // Only the head and the tail of the list of accepted names are fixed here.
    EXPECT_NE(result.Err.find(", RECORDID, or a type code from 0 to 22)"), std::string::npos) << result.Err;
    EXPECT_FALSE(std::ifstream(dir.File("T.tdbt")).good());
}
