// lexorda-admin dump as a process on a table organised by its record id: the
// records print in record-id order, also enciphered ones with their key.
#include <gtest/gtest.h>

#include "AdminProcess.h"
#include "engine/core/TdbServices.h"
#include "engine/core/dwUtils.h"
#include "engine/expr/TdbData.h"
#include "engine/expr/TdbTypeCodes.h"
#include "engine/storage/TdbBPlusDataFile.h"
#include "tests/platform/os/TempDir.h"

namespace {

// Creates Orders.tdbt with records of ids 30, 4 and 17 inserted in that order.
void MakeOrdersTable(const std::string& path, TdwEncryptionMethod method, const std::u16string& key) {
    // The manager, file system and services are the same objects the dump command itself needs to
    // read the file.
    TTdbPageManager manager;
    manager.RegisterClient(1, 1024);
    TdwOSFileSystem fs;
    TTdbServices services(1);
    TTdbBPlusDataFile file(services, manager, fs, Utf8ToUtf16(path));
    TdwCryptor cryptor(method, key);
    TTdbColumnDefs columns;
    columns.Add(CreateStoredColumn(6, u"_XXX", kTypeRecordId, 0, false));
    columns.Add(CreateStoredColumn(6, u"Name", kTypeString, 20, true));
    columns.Add(CreateStoredColumn(6, u"N", kTypeInteger, 0, true));
    // NewFile returns 0 on success. On failure the services' last error message is shown with the
    // failed assertion.
    ASSERT_EQ(file.NewFile(6, cryptor, 1000, u"", {}, columns, {}, {}, {}), 0)
        << Utf16ToUtf8(services.LastErrorMsg());
    // Binds the column definitions for writing values into a raw record buffer of
    // file.RecordSize() bytes.
    const TTdbRecordFields fields(columns, 6);
    const struct {
        const char16_t* Id;
        const char16_t* Name;
        const char16_t* N;
    } rows[] = {{u"30", u"Őz", u"-3"}, {u"4", u"Ágy", u"12"}, {u"17", u"Tisch", u"7"}};
    for (const auto& row : rows) {
        // Each record starts out all zero bytes; its size comes from the file.
        std::vector<uint8_t> record(file.RecordSize(), 0);
        const char16_t* texts[] = {row.Id, row.Name, row.N};
        for (size_t i = 0; i < 3; ++i) {
            TTdbDataValue value;
            // Each value is given as text and converted by its column's type before it is written
            // into the record.
            fields.DataType(i)->ConvertFromString(value, texts[i]);
            fields.SetValue(record, i, value, fields.DataType(i));
        }
        // Rows go in with ids 30, 4, 17, so printing in id order differs from insertion order.
        ASSERT_GT(file.InsertRecord(record.data()), 0) << Utf16ToUtf8(services.LastErrorMsg());
    }
    // The file has to be flushed before the admin process opens it.
    ASSERT_EQ(file.Flush(), 0);
}

}  // namespace

TEST(DumpCommand, TablesOrganisedByRecordIdPrintInIdOrder) {
    TempDir dir;
    MakeOrdersTable(dir.File("Orders.tdbt"), emNone, u"");
    // The same rows, enciphered under the key "kulcs"; the dump below must give them back
    // unchanged.
    MakeOrdersTable(dir.File("Secret.tdbt"), emRijndael, u"kulcs");
    // The header lists the column names, then the records follow sorted by id: 4, 17, 30.
    const std::string expected = "_XXX\tName\tN\n4\tÁgy\t12\n17\tTisch\t7\n30\tŐz\t-3\n";

    const TAdminResult plain = RunAdmin({"dump", dir.File("Orders.tdbt")});
    EXPECT_EQ(plain.ExitCode, 0) << plain.Err;
    EXPECT_EQ(plain.Out, expected);
    // --limit 2 keeps the first two records in id order.
    const TAdminResult limited = RunAdmin({"dump", dir.File("Orders.tdbt"), "--limit", "2"});
    EXPECT_EQ(limited.Out, "_XXX\tName\tN\n4\tÁgy\t12\n17\tTisch\t7\n");

    const TAdminResult secret = RunAdmin({"dump", dir.File("Secret.tdbt"), "--key", "kulcs"});
    EXPECT_EQ(secret.ExitCode, 0) << secret.Err;
    EXPECT_EQ(secret.Out, expected);
    // A wrong key gives a nonzero exit, nothing on stdout and a message on stderr.
    const TAdminResult wrong = RunAdmin({"dump", dir.File("Secret.tdbt"), "--key", "other"});
    EXPECT_NE(wrong.ExitCode, 0);
    EXPECT_EQ(wrong.Out, "");
    EXPECT_NE(wrong.Err, "");
}
