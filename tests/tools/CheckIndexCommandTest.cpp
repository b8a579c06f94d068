// lexorda-admin check-index as a process, on index files written here through
// the engine: sound files of every kind pass; unordered items, a wrong stored
// count, damage and missing files fail.
#include <gtest/gtest.h>

#include "AdminProcess.h"
#include "engine/expr/TdbCollation.h"
#include "engine/expr/TdbTypeCodes.h"
#include "engine/storage/TdbIndexFile.h"
#include "engine/storage/TdbPageMan.h"
#include "tests/platform/os/TempDir.h"

#include <cstring>

namespace {

// A key part of a nullable VARCHAR at level 6: flag, length byte, characters.
std::vector<uint8_t> WordItem(const char* word, int32_t recordNo) {
    // A null pointer stands for a NULL value and gives length 0, so the item is only the six
    // header bytes.
    const size_t length = word ? std::strlen(word) : 0;
    std::vector<uint8_t> item(6 + length);
    // The first four bytes hold the record number, little-endian, ahead of the key part; RecordNo
    // reads them back.
    PutLE32(item.data(), static_cast<uint32_t>(recordNo));
    item[4] = word ? 1 : 0; // NULL: flag and length 0
    item[5] = static_cast<uint8_t>(length);
    if (length > 0) std::memcpy(item.data() + 6, word, length);
    return item;
}

std::string_view WordOf(std::span<const uint8_t> item) {
    // Items too short to hold the header, and NULL items, read as the empty word.
    if (item.size() < 6 || item[4] == 0) return {};
    // The length byte is capped by the bytes present: a length of 200 on a 10-byte item yields 4
    // characters.
    return {reinterpret_cast<const char*>(item.data() + 6), std::min<size_t>(item[5], item.size() - 6)};
}

int32_t RecordNo(std::span<const uint8_t> item) { return static_cast<int32_t>(GetLE32(item.data())); }

// NULL first, then the own ordering as a table without collation has it.
bool OwnOrderLess(std::span<const uint8_t> x, std::span<const uint8_t> y) {
    // When exactly one side is NULL, that side sorts first; two NULLs fall through and compare as
    // equal empty words.
    if ((x[4] == 0) != (y[4] == 0)) return x[4] == 0;
    const TTdbCollation own = *ResolveCollationName(u"");
    const int order = CollationCompare(WordOf(x), WordOf(y), own.Options, own.LocaleId);
    // Equal words fall back to the record number, so no two items compare equal.
    return order != 0 ? order < 0 : RecordNo(x) < RecordNo(y);
}

// Plain byte order of the words: "B" before "a".
bool ByteOrderLess(std::span<const uint8_t> x, std::span<const uint8_t> y) {
    // string_view compares raw chars, so B (66) sorts before a (97).
    const int order = WordOf(x).compare(WordOf(y));
    return order != 0 ? order < 0 : RecordNo(x) < RecordNo(y);
}

bool IntegerLess(std::span<const uint8_t> x, std::span<const uint8_t> y) {
    // The integer key sits right after the record number, in bytes 4 to 7.
    const auto a = static_cast<int32_t>(GetLE32(x.data() + 4)),
               b = static_cast<int32_t>(GetLE32(y.data() + 4));
    return a != b ? a < b : RecordNo(x) < RecordNo(y);
}

class CheckIndexCommand : public ::testing::Test {
public:
    // Registers client 1 with the page manager; every storage that WriteIndex creates uses that
    // same client number.
    CheckIndexCommand() { FManager.RegisterClient(1, 1024); }

    // Writes an index file with the items, in the order Less gives them.
    void WriteIndex(const std::string& file, int16_t level, TTdbSortDef def, TTdbItemLess less,
                    const std::vector<std::vector<uint8_t>>& items, const TdwCryptor* cryptor = nullptr) {
        // Each call builds fresh storage on the fixture's file system, which is rooted at the
        // temporary directory, and on its page manager.
        auto storage = std::make_unique<TTdbClientStorage>(FManager, FFs, 1, cryptor);
        storage->SetName(Utf8ToUtf16(file));
        TTdbIndexFile index(nullptr, level, std::move(storage));
        // The sizes are computed before the definition is moved into the index.
        def.CalcSize();
        index.SetIndexDefinition(std::move(def));
        index.SetCompareFunction(std::move(less));
        // The page size is chosen for a capacity of 10000 items; the tests expect it to come out
        // as 4096 bytes at levels 5 and 6.
        ASSERT_EQ(index.NewStorage(index.CalcPageSizeForCapacity(10000)), 0);
        for (const auto& item : items) ASSERT_EQ(index.Add_Index(item), 0);
        ASSERT_EQ(index.Close(true), 0);
    }
    TTdbSortDef WordDefinition() {
        TTdbSortDef def;
        def.LevelCount = 1;
        def.Items[0] = {kTypeString, 1, 42, false};
        def.IsVarSize = true;
        return def;
    }
    // Gives check-index the Deu_Hun table next to the index, so it can name the columns, plus any
    // extra options such as the key and encryption.
    void CreateTable(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{"create-table",        FDir.File("Deu_Hun"), "--column",
                                      "DEU:VARCHAR:40:null", "--column",           "HUN:VARCHAR:40:null"};
        args.insert(args.end(), extra.begin(), extra.end());
        const TAdminResult created = RunAdmin(args);
        ASSERT_EQ(created.ExitCode, 0) << created.Err;
    }

    TempDir FDir;
    TdwOSFileSystem FFs{Utf8ToUtf16(FDir.Path())};
    TTdbPageManager FManager;
};

// Seven items with mixed case, one NULL and an ascending record number each; the sound-index test
// expects all seven to be counted with no unordered pair.
const std::vector<std::vector<uint8_t>> kWords = {
    WordItem("Haus", 1),  WordItem("haus", 2),  WordItem("Hund", 3), WordItem("\xC4pfel", 4),
    WordItem("Apfel", 5), WordItem(nullptr, 6), WordItem("Zebra", 7)};

TEST_F(CheckIndexCommand, ASoundLevel6IndexIsDescribedAndPasses) {
    CreateTable();
    WriteIndex("Deu_Hun!DEU.tdbi", 6, WordDefinition(), OwnOrderLess, kWords);
    const TAdminResult result = RunAdmin({"check-index", FDir.File("Deu_Hun!DEU.tdbi")});
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(result.Out,
              "kind: B+ tree\nlevel: 6\npage size: 4096\nheight: 1\npage count: 1\nitem count: 7\n"
              "definition: DEU\nitems counted: 7\nunordered pairs: 0\n");
}

TEST_F(CheckIndexCommand, AnEncryptedIndexNeedsTheTablesKey) {
    CreateTable({"--key", "titok", "--encryption", "blowfish"});
    TdwCryptor cryptor(emBlowfish, u"titok");
    ASSERT_TRUE(cryptor.CreateEncryption());
    // The index is written with the same key the table was created with; the run with another key
    // must fail and print nothing on standard output.
    WriteIndex("Deu_Hun!DEU.tdbi", 6, WordDefinition(), OwnOrderLess, kWords, &cryptor);
    const TAdminResult result = RunAdmin({"check-index", FDir.File("Deu_Hun!DEU.tdbi"), "--key", "titok"});
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_NE(result.Out.find("items counted: 7\nunordered pairs: 0\n"), std::string::npos) << result.Out;
    const TAdminResult wrong = RunAdmin({"check-index", FDir.File("Deu_Hun!DEU.tdbi"), "--key", "falsch"});
    EXPECT_EQ(wrong.ExitCode, 1);
    EXPECT_EQ(wrong.Out, "");
}

TEST_F(CheckIndexCommand, ItemsInAnotherOrderAreCountedAsUnorderedPairs) {
    CreateTable();
    // The items go in by byte order, B before a; the one unordered pair expected is where the own
    // order disagrees with that.
    WriteIndex("Deu_Hun!DEU.tdbi", 6, WordDefinition(), ByteOrderLess,
               {WordItem("B", 1), WordItem("a", 2), WordItem("c", 3)});
    const TAdminResult result = RunAdmin({"check-index", FDir.File("Deu_Hun!DEU.tdbi")});
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_NE(result.Out.find("items counted: 3\nunordered pairs: 1\n"), std::string::npos) << result.Out;
}

TEST_F(CheckIndexCommand, FilesWithoutTheirTableShowColumnNumbersAndLevels) {
    TTdbSortDef def;
    def.LevelCount = 2;
    // The first part is column 3 with the flag set, which the expected definition shows as -$3;
    // the second part is column 1, shown as $1.
    def.Items[0] = {kTypeInteger, 3, 4, true};
    def.Items[1] = {kTypeInteger, 1, 4, false};
    std::vector<std::vector<uint8_t>> items;
    for (int32_t n = 1; n <= 3000; ++n) {
        std::vector<uint8_t> item(12);
        PutLE32(item.data(), static_cast<uint32_t>(n));
        // n % 100 gives 30 records to each value from 0 down to -99, so the second part, n itself,
        // decides among them.
        PutLE32(item.data() + 4, static_cast<uint32_t>(-(n % 100))); // descending first part
        PutLE32(item.data() + 8, static_cast<uint32_t>(n));
        items.push_back(item);
    }
    auto less = [](std::span<const uint8_t> x, std::span<const uint8_t> y) {
        const auto a = static_cast<int32_t>(GetLE32(x.data() + 4)),
                   b = static_cast<int32_t>(GetLE32(y.data() + 4));
        // The first part compares with >, so the descending order puts 0 before -1.
        if (a != b) return a > b;
        const auto c = static_cast<int32_t>(GetLE32(x.data() + 8)),
                   d = static_cast<int32_t>(GetLE32(y.data() + 8));
        return c != d ? c < d : RecordNo(x) < RecordNo(y);
    };
    // A second definition is built because the first one is moved into the first WriteIndex call.
    TTdbSortDef copy;
    copy.LevelCount = 2;
    copy.Items[0] = def.Items[0];
    copy.Items[1] = def.Items[1];
    // The same items and order go into a level 5 file and a level 2 file; check-index reports the
    // level 2 file as level 1-3.
    WriteIndex("Pair.ind", 5, std::move(def), less, items);
    WriteIndex("Old.ind", 2, std::move(copy), less, items);
    const TAdminResult wide = RunAdmin({"check-index", FDir.File("Pair.ind")});
    EXPECT_EQ(wide.ExitCode, 0) << wide.Err;
    // Only the lines before height are compared exactly; the counts and the definition are looked
    // for further down.
    EXPECT_EQ(wide.Out.substr(0, wide.Out.find("height")), "kind: B-tree\nlevel: 5\npage size: 4096\n");
    EXPECT_NE(
        wide.Out.find("item count: 3000\ndefinition: -$3, $1\nitems counted: 3000\nunordered pairs: 0\n"),
        std::string::npos)
        << wide.Out;
    const TAdminResult narrow = RunAdmin({"check-index", FDir.File("Old.ind")});
    EXPECT_EQ(narrow.ExitCode, 0) << narrow.Err;
    EXPECT_EQ(narrow.Out.substr(0, narrow.Out.find("page size")), "kind: B-tree\nlevel: 1-3\n");
}

TEST_F(CheckIndexCommand, AStoredCountThatDisagreesOrDamageFails) {
    std::vector<std::vector<uint8_t>> items;
    for (int32_t n = 1; n <= 2000; ++n) {
        std::vector<uint8_t> item(8);
        PutLE32(item.data(), static_cast<uint32_t>(n));
        // Since 7 and 1000 have no common factor, n * 7 % 1000 hits each value exactly twice
        // across the 2000 items, so the record number decides between equal keys.
        PutLE32(item.data() + 4, static_cast<uint32_t>(n * 7 % 1000));
        items.push_back(item);
    }
    TTdbSortDef def;
    def.LevelCount = 1;
    def.Items[0] = {kTypeInteger, 1, 4, false};
    WriteIndex("Count.ind", 5, std::move(def), IntegerLess, items);
    // The file is read back, patched in memory and written over itself, giving a fault the engine
    // never wrote.
    std::string bytes = FDir.Read("Count.ind");
    // 5 disagrees with the 2000 items actually present, so check-index still counts 2000 and
    // fails.
    bytes[30] = 5; // the stored item count
    FDir.Write("Count.ind", bytes);
    const TAdminResult counted = RunAdmin({"check-index", FDir.File("Count.ind")});
    EXPECT_EQ(counted.ExitCode, 1);
    EXPECT_NE(counted.Out.find("items counted: 2000\n"), std::string::npos) << counted.Out;

    // Offset 4096 starts the second page of 4096 bytes; the count patch stays in place, so this
    // run sees both faults.
    bytes[4096 + 0] = static_cast<char>(0xFF); // the root's leftmost link leaves the file
    bytes[4096 + 1] = 0x7F;
    FDir.Write("Count.ind", bytes);
    const TAdminResult damaged = RunAdmin({"check-index", FDir.File("Count.ind")});
    EXPECT_EQ(damaged.ExitCode, 1);
    EXPECT_NE(damaged.Out.find("fault: Index \"" + FDir.File("Count.ind") + "\" is damaged: "),
              std::string::npos)
        << damaged.Out;
}

TEST_F(CheckIndexCommand, MissingFilesAndBadCommandLinesAreRefused) {
    const TAdminResult missing = RunAdmin({"check-index", FDir.File("none.tdbi")});
    EXPECT_EQ(missing.ExitCode, 1);
    // A missing file and a file of junk both exit with 1 but give different messages; a
    // check-index call with no path is a usage error with 2.
    EXPECT_EQ(missing.Err, "File not found or access denied: \"" + FDir.File("none.tdbi") + "\"\n");
    FDir.Write("junk.tdbi", "not an index");
    const TAdminResult junk = RunAdmin({"check-index", FDir.File("junk.tdbi")});
    EXPECT_EQ(junk.ExitCode, 1);
    EXPECT_EQ(junk.Err, "Inconsistent definition for index \"" + FDir.File("junk.tdbi") + "\"\n");
    EXPECT_EQ(RunAdmin({"check-index"}).ExitCode, 2);
}

} // namespace
