// lexorda-admin dump as a process: a table with one column of each type prints
// every value in its text form, NULL as an empty field, memo text escaped, blob
// sizes; encrypted tables need their key; damaged long values are named.
#include <gtest/gtest.h>

#include "AdminProcess.h"
#include "engine/core/TdbServices.h"
#include "engine/core/dwUtils.h"
#include "engine/expr/TdbData.h"
#include "engine/storage/TdbBlobFile.h"
#include "engine/storage/TdbFileNames.h"
#include "engine/storage/TdbHeapDataFile.h"
#include "tests/platform/os/TempDir.h"

#include <cstdio>
#include <fstream>

namespace {

// Each spec reads name:TYPE followed by the type's parameters, and a trailing "null" lets the
// column hold NULL. The order fixes the column index: kValues[i] belongs to column i, and
// FillEveryTypeTable writes the id 8 into index 9, the AUTOINC column.
const std::vector<std::string> kEveryTypeColumns = {
    "C:0:null",         "S:VARCHAR:20:null",  "Sm:SMALLINT:null",   "F:DOUBLE:null",
    "By:BYTE:null",     "Bo:BOOLEAN:null",    "D:DATE:null",        "M:LONGVARCHAR:null",
    "E:ENUM:klein|groß:null", "Id:AUTOINC",   "L:LINK:Other:null",     "B:LONGVARBINARY:null",
    "R:RELATION:Other", "T:TIME:3:null",      "I:INTEGER:null",     "TS:TIMESTAMP:null",
    "W:VARWCHAR:10:null", "WM:LONGVARWCHAR:null", "BI:BIGINT:null", "G:GUID:null",
    "X:22:4:null",
};

// The text of each column in the first record; the engine's text forms.
const std::vector<std::u16string> kValues = {
    u"ő", u"C:\\Temp", u"-5", u"0.1", u"255", u"False", u"29.02.2000", u"", u"groß", u"7",
    u"3", u"", u"", u"23:59:59", u"2147483647", u"31.12.1999_23:59:59.999", u"Őz", u"",
    u"9223372036854775807", u"{0123ABCD-0000-4567-89AB-CDEF01234567}", u"",
};

const char* const kHeader =
    "C\tS\tSm\tF\tBy\tBo\tD\tM\tE\tId\tL\tB\tR\tT\tI\tTS\tW\tWM\tBI\tG\tX\n";
const char* const kFirstRow =
    "ő\tC:\\\\Temp\t-5\t0.1\t255\tFalse\t29.02.2000\teins\\tzwei\\ndrei\\nvier\\nfünf \\\\ "
    "sechs\tgroß\t7\t3\t600\t\t23:59:59\t2147483647\t31.12.1999_23:59:59.999\tŐz\tZeile "
    "1\\nZeile 2\\tő\t9223372036854775807\t{0123ABCD-0000-4567-89AB-CDEF01234567}\tDEADBEEF\n";
// Every field of the second record is empty except Id, which FillEveryTypeTable sets to 8
// explicitly.
const char* const kNullRow = "\t\t\t\t\t\t\t\t\t8\t\t\t\t\t\t\t\t\t\t\t\n";

// Names the storage, then hands its ownership to the file and sets the file's level before Open.
// An Open failure is only an EXPECT, so the caller still gets the file back.
template <class File>
std::unique_ptr<File> OpenLongValues(TTdbPageManager& manager, TdwFileSystem& fs,
                                     const std::u16string& name, int16_t level) {
    auto storage = std::make_unique<TTdbClientStorage>(manager, fs, 1);
    storage->SetName(name);
    auto file = std::make_unique<File>(std::move(storage));
    file->SetVersion(level);
    EXPECT_EQ(file->Open(false, false), 0);
    return file;
}

// Appends the record of kValues and one of NULLs to a table that create-table
// made (with its memo and blob files).
void FillEveryTypeTable(const std::string& path, int16_t level) {
    TTdbPageManager manager;
    manager.RegisterClient(1, 1024);
    TdwOSFileSystem fs;
    TTdbServices services(1);
    const std::u16string name = Utf8ToUtf16(path);
    TTdbHeapDataFile file(services, manager, fs, name);
    TdwCryptor cryptor;
    int32_t capacity = 0;
    std::u16string collation;
    TTdbTypeDefs types;
    TTdbColumnDefs columns;
    TTdbCheckDefs checks;
    TTdbCandidateKeyDefs keys;
    TTdbForeignKeyDefs foreignKeys;
    // Open fills the column definitions and other schema parts from what create-table wrote, so
    // the record layout matches the table.
    ASSERT_EQ(file.Open(false, false, cryptor, capacity, collation, types, columns, checks, keys,
                        foreignKeys),
              0)
        << Utf16ToUtf8(services.LastErrorMsg());
    // The memo and blob file names are derived from the table name and the level.
    auto memo = OpenLongValues<TTdbMemoFile>(manager, fs, MemoFileName(name, level), level);
    auto blob = OpenLongValues<TTdbBlobFile>(manager, fs, BlobFileName(name, level), level);
    const TTdbRecordFields fields(columns, level);
    std::vector<uint8_t> record(file.RecordSize(), 0);
    // Long values are first written to their own files, and the record stores only the block
    // number that comes back. These cases use continue and skip the SetValue below.
    for (size_t i = 0; i < columns.Count(); ++i) {
        const TTdbDataType* type = fields.DataType(i);
        TTdbDataValue value;
        switch (columns[i].TypeCode()) {
            case kTypeMemo:
                fields.SetBlockNumber(
                    record, i, memo->WriteMemo(0, u"eins\tzwei\r\ndrei\rvier\nfünf \\ sechs"));
                continue;
            case kTypeBlob:
                fields.SetBlockNumber(record, i, blob->WriteData(0, std::vector<uint8_t>(600, 1)));
                continue;
            case kTypeWideMemo: {
                std::string bytes;
                // The wide memo goes into the blob file as raw bytes: each UTF-16 code unit is
                // written low byte first, then high byte.
                for (char16_t c : std::u16string(u"Zeile 1\r\nZeile 2\tő")) {
                    bytes += static_cast<char>(c & 0xFF);
                    bytes += static_cast<char>(c >> 8);
                }
                fields.SetBlockNumber(record, i, blob->WriteString(0, bytes));
                continue;
            }
            // The relation column gets no value and keeps its zero bytes; kFirstRow expects an
            // empty field for it.
            case kTypeRelation: continue;
            case kTypeBinary: {
                const uint8_t bytes[] = {0xDE, 0xAD, 0xBE, 0xEF};
                type->SetBytes(value, bytes);
                break;
            }
            // kValues holds empty strings at the long-value positions, and those are never read
            // here.
            default: type->ConvertFromString(value, kValues[i]);
        }
        fields.SetValue(record, i, value, type);
    }
    // InsertRecord returns the new record's number: 1 for this record and 2 for the next.
    ASSERT_EQ(file.InsertRecord(record.data()), 1);
    std::fill(record.begin(), record.end(), uint8_t{0});
    // The buffer is reused: it is zeroed, every column is marked NULL, and only Id is given a
    // value.
    for (size_t i = 0; i < columns.Count(); ++i) fields.SetNull(record, i);
    TTdbDataValue id;
    fields.DataType(9)->SetInteger(id, 8);
    fields.SetValue(record, 9, id, fields.DataType(9));
    ASSERT_EQ(file.InsertRecord(record.data()), 2);
    // The memo and blob files are flushed along with the table, so the admin process sees the long
    // values the record points to.
    ASSERT_EQ(memo->Flush(), 0);
    ASSERT_EQ(blob->Flush(), 0);
    ASSERT_EQ(file.Flush(), 0);
}

TAdminResult CreateEveryTypeTable(const TempDir& dir, int16_t level) {
    std::vector<std::string> args{"create-table", dir.File("Every"), "--level",
                                  std::to_string(level)};
    for (const std::string& column : kEveryTypeColumns)
        args.insert(args.end(), {"--column", column});
    return RunAdmin(args);
}

}  // namespace

TEST(DumpCommand, PrintsEveryTypeInItsTextFormAndNullsEmpty) {
    // Each file level is checked. Level 6 tables are named .tdbt and the older levels .dat.
    for (int16_t level : {4, 5, 6}) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        TempDir dir;
        ASSERT_EQ(CreateEveryTypeTable(dir, level).ExitCode, 0);
        const std::string table = dir.File(level == 6 ? "Every.tdbt" : "Every.dat");
        FillEveryTypeTable(table, level);

        const TAdminResult dump = RunAdmin({"dump", table});
        EXPECT_EQ(dump.ExitCode, 0) << dump.Err;
        EXPECT_EQ(dump.Err, "");
        EXPECT_EQ(dump.Out, std::string(kHeader) + kFirstRow + kNullRow);

        const TAdminResult first = RunAdmin({"dump", table, "--limit", "1"});
        EXPECT_EQ(first.Out, std::string(kHeader) + kFirstRow);
        // With --limit 0 only the header prints.
        EXPECT_EQ(RunAdmin({"dump", table, "--limit", "0"}).Out, kHeader);
    }
}

// find reads records through the handle API and lays them out by the table's
// field specs: every type prints as dump prints it.
TEST(FindCommand, PrintsEveryTypeAsDumpDoes) {
    for (int16_t level : {4, 5, 6}) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        TempDir dir;
        ASSERT_EQ(CreateEveryTypeTable(dir, level).ExitCode, 0);
        const std::string table = dir.File(level == 6 ? "Every.tdbt" : "Every.dat");
        FillEveryTypeTable(table, level);
        // A client opens the linked table too.
        ASSERT_EQ(RunAdmin({"create-table", dir.File("Other"), "--level", std::to_string(level), "--column",
                            "Id:AUTOINC"})
                      .ExitCode,
                  0);
        // An index on Id lets find walk the records in id order; the empty search text starts at
        // the first entry.
        const TAdminResult indexed = RunAdmin({"create-index", table, "BYID", "Id"});
        ASSERT_EQ(indexed.ExitCode, 0) << indexed.Err;

        // Ids 7 and 8: the filled record, then the one of NULLs.
        const TAdminResult found = RunAdmin({"find", table, "--index", "BYID", "", "--count", "2"});
        EXPECT_EQ(found.ExitCode, 0) << found.Err;
        EXPECT_EQ(found.Out, std::string(kHeader) + kFirstRow + kNullRow);
    }
}

TEST(DumpCommand, EncryptedTablesNeedTheirKey) {
    TempDir dir;
    // --rows 2 makes create-table fill two records, whose values the expected dump below spells
    // out.
    const TAdminResult created =
        RunAdmin({"create-table", dir.File("Secret"), "--column", "Name:VARCHAR:20", "--column",
                  "Note:LONGVARCHAR", "--encryption", "rijndael", "--key", "kulcs", "--rows", "2"});
    ASSERT_EQ(created.ExitCode, 0) << created.Err;
    const TAdminResult dump = RunAdmin({"dump", dir.File("Secret.tdbt"), "--key", "kulcs"});
    EXPECT_EQ(dump.ExitCode, 0) << dump.Err;
    EXPECT_EQ(dump.Out,
              "Name\tNote\n"
              "Érték 1\tMegjegyzés 1\\nmásodik sor\n"
              "Érték 2\tMegjegyzés 2\\nmásodik sor\n");

    const TAdminResult wrong = RunAdmin({"dump", dir.File("Secret.tdbt"), "--key", "other"});
    // A wrong key gives exit 1, nothing on stdout and this message on stderr.
    EXPECT_EQ(wrong.ExitCode, 1);
    EXPECT_EQ(wrong.Out, "");
    EXPECT_EQ(wrong.Err, "The supplied user credentials are invalid\n");
}

TEST(DumpCommand, AMissingMemoFileIsNamedAndTheOtherValuesStillPrint) {
    TempDir dir;
    ASSERT_EQ(RunAdmin({"create-table", dir.File("Words"), "--column", "DEU:VARCHAR:40:null",
                        "--column", "LEIR:LONGVARCHAR:null", "--rows", "2"})
                  .ExitCode,
              0);
    // Without the memo file the other columns still print, and LEIR comes out empty. Each record
    // gets its own error line, and the exit code is 1.
    std::remove(dir.File("Words.tdbm").c_str());
    const TAdminResult dump = RunAdmin({"dump", dir.File("Words.tdbt")});
    EXPECT_EQ(dump.ExitCode, 1);
    EXPECT_EQ(dump.Out, "DEU\tLEIR\nÉrték 1\t\nÉrték 2\t\n");
    const std::string missing =
        "column LEIR: Cannot open memo file \"" + dir.File("Words.tdbm") + "\"\n";
    EXPECT_EQ(dump.Err, "record 1, " + missing + "record 2, " + missing);
}

TEST(DumpCommand, BadCommandLinesAndFilesAreRefused) {
    TempDir dir;
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"dump"},
             {"dump", "--limit", "3"},
             {"dump", dir.File("T.tdbt"), "--limit"},
             {"dump", dir.File("T.tdbt"), "--limit", "-1"},
             {"dump", dir.File("T.tdbt"), "--limit", "many"},
             {"dump", dir.File("T.tdbt"), "extra"},
         }) {
        const TAdminResult result = RunAdmin(args);
        // Malformed command lines give exit 2. Printing the last argument shows which case failed.
        EXPECT_EQ(result.ExitCode, 2) << args.back();
        EXPECT_FALSE(result.Err.empty());
    }
    // A file that is not a table gives exit 1 instead of 2, since the command line itself is
    // valid.
    dir.Write("text.tdbt", "just some text, not a table");
    const TAdminResult notATable = RunAdmin({"dump", dir.File("text.tdbt")});
    EXPECT_EQ(notATable.ExitCode, 1);
    EXPECT_EQ(notATable.Out, "");
    EXPECT_FALSE(notATable.Err.empty());
}
