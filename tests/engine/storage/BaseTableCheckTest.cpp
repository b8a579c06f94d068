// The table check on small damaged tables: every finding with its text and
// severity, and rebuilding repairs the index findings.
#include "tests/engine/storage/BaseTableFixture.h"

#include <functional>

namespace {

// Writes Value into the four bytes starting at At, least significant byte first. At + 3 must lie
// inside Bytes, because operator[] does no bounds check. For example, 41 written at 4 sets byte 4
// to 41 and bytes 5 to 7 to 0.
void PutInt32(std::string& Bytes, size_t At, int32_t Value) {
    for (int i = 0; i < 4; ++i) Bytes[At + static_cast<size_t>(i)] = static_cast<char>((Value >> (8 * i)) & 0xFF);
}

// Reads the four bytes at At back as a little-endian value, the inverse of PutInt32. Each byte
// goes through uint8_t before the shift, so a char above 0x7F does not sign-extend into the higher
// bytes.
int32_t GetInt32(const std::string& Bytes, size_t At) {
    return static_cast<int32_t>(static_cast<uint8_t>(Bytes[At]) | static_cast<uint8_t>(Bytes[At + 1]) << 8 |
                                static_cast<uint8_t>(Bytes[At + 2]) << 16 | static_cast<uint8_t>(Bytes[At + 3]) << 24);
}

} // namespace

// Each test builds the five-entry dictionary on disk and opens it. It then damages one part,
// either through the table's own calls or by rewriting file bytes, and compares the finding lines
// the check gives, severity included.
class BaseTableCheckTest : public BaseTableTest {
protected:
    // The dictionary with five entries, closed.
    void MakeFixture() {
        // The table is destroyed when this function returns, so its files are closed before a test
        // reads or rewrites them. The entries get record numbers 1 to 5 in list order, which the
        // tests rely on: record 2 is Baum and record 3 is Zug.
        auto table = MakeDictionary();
        for (const char16_t* word : {u"Haus", u"Baum", u"Zug", u"Apfel", u"Öl"})
            AddEntry(*table, word, word, "memo " + Utf16ToUtf8(word));
    }
    // Open must come before Setup. Failures are only EXPECTed, so a test still gets the table back
    // and fails later at its own assertions.
    std::unique_ptr<TTdbBaseTable> Open() {
        auto table = NewTable(u"Deu_Hun.tdbt");
        EXPECT_EQ(table->Open(false), 0) << LastError();
        EXPECT_EQ(table->Setup(false), 0) << LastError();
        return table;
    }
    // Check must return 0 even when it reports damage; damage shows up only as findings. Every
    // finding, whatever part it concerns, must carry the table name without its extension.
    std::vector<std::string> CheckLines(TTdbBaseTable& Table) {
        TFindings findings;
        EXPECT_EQ(Table.Check(findings, {}), 0) << LastError();
        for (const auto& finding : findings.Items) EXPECT_EQ(Utf16ToUtf8(finding.TableName), "Deu_Hun");
        return findings.Lines();
    }
    // Writes the memo block number of a record as it is, leaving the memo file alone.
    void SetMemoBlock(TTdbBaseTable& Table, int32_t RecNo, int32_t Block) {
        const auto original = Read(Table, RecNo);
        auto changed = original;
        Table.SetBlockIdx(changed.data(), 3, Block);
        ASSERT_EQ(Table.ReplaceRecord(changed.data(), original.data(), {}, RecNo), 0) << LastError();
    }
    // Returns 0 if GetBlockIdx leaves block unset.
    int32_t MemoBlock(TTdbBaseTable& Table, int32_t RecNo) {
        int32_t block = 0;
        Table.GetBlockIdx(Read(Table, RecNo).data(), 3, block);
        return block;
    }
};

TEST_F(BaseTableCheckTest, ASoundTableHasNoFindings) {
    MakeFixture();
    auto table = Open();
    EXPECT_TRUE(CheckLines(*table).empty());
}

TEST_F(BaseTableCheckTest, AnIndexItemRemoved) {
    MakeFixture();
    auto table = Open();
    TTdbIndexFile* index = table->GetIndexFile(table->GetIndexNo(u"HUN"));
    std::vector<uint8_t> item(kTdbMaxIndexItemSize);
    // Computes the exact index item of record 2 for HUN, so that Loesche_Index removes just that
    // item. The span is cut to the size CalcIndexInfo returns, out of the maximum-size buffer.
    const int32_t size = table->CalcIndexInfo(Read(*table, 2).data(), index->IndexDef(), 2, item);
    ASSERT_EQ(index->Loesche_Index(std::span<const uint8_t>(item.data(), static_cast<size_t>(size))), 0);
    // Removing one item gives two findings: the item count no longer matches the record count, and
    // one record has no item. RegenIndex rebuilds the index from the records, after which the
    // check finds nothing.
    EXPECT_EQ(CheckLines(*table), (std::vector<std::string>{"Index HUN 2 Index has wrong number of items",
                                                            "Index HUN 1 Index does not include all table records"}));
    ASSERT_EQ(table->RegenIndex({}), 0) << LastError();
    EXPECT_TRUE(CheckLines(*table).empty());
}

// Walking the items goes from key to next greater key, so an item out of
// place is found by the tree check and is skipped by the walk.
TEST_F(BaseTableCheckTest, IndexItemsOutOfOrder) {
    MakeFixture();
    auto table = Open();
    TTdbIndexFile* index = table->GetIndexFile(table->GetIndexNo(u"DEU"));
    std::vector<uint8_t> item(kTdbMaxIndexItemSize);
    const int32_t size = table->CalcIndexInfo(Read(*table, 3).data(), index->IndexDef(), 3, item);
    const std::span<const uint8_t> zug(item.data(), static_cast<size_t>(size));
    ASSERT_EQ(index->Loesche_Index(zug), 0);
    // Put back under the reversed order, "Zug" lands in front of "Apfel".
    const TTdbItemLess right = table->CreateIndexCompare(index->IndexDef());
    index->SetCompareFunction([right](std::span<const uint8_t> X, std::span<const uint8_t> Y) { return right(Y, X); });
    ASSERT_EQ(index->Add_Index(zug), 0);
    // The true order must be restored before the check; otherwise the check and the walk would
    // judge the items by the reversed order as well.
    index->SetCompareFunction(right);
    EXPECT_EQ(CheckLines(*table), (std::vector<std::string>{"Index DEU 2 Index has unordered sequence",
                                                            "Index DEU 1 Index does not include all table records"}));
    ASSERT_EQ(table->RegenIndex({}), 0) << LastError();
    EXPECT_TRUE(CheckLines(*table).empty());
    // After the rebuild, Zug is back in its sorted place at the end of the DEU walk.
    EXPECT_EQ(IndexWalk(*table, u"DEU", 1).back(), "3:Zug");
}

TEST_F(BaseTableCheckTest, MoreIndexItemsThanRecords) {
    MakeFixture();
    auto table = Open();
    TTdbIndexFile* index = table->GetIndexFile(table->GetIndexNo(u"HUN"));
    std::vector<uint8_t> item(kTdbMaxIndexItemSize);
    // The item copies record 2's key but carries record number 99, which no record has. Added
    // beside record 2's own item, it leaves six items for five records.
    const int32_t size = table->CalcIndexInfo(Read(*table, 2).data(), index->IndexDef(), 99, item);
    ASSERT_EQ(index->Add_Index(std::span<const uint8_t>(item.data(), static_cast<size_t>(size))), 0);
    EXPECT_EQ(CheckLines(*table), (std::vector<std::string>{"Index HUN 2 Index has wrong number of items",
                                                            "Index HUN 2 Index contains loop"}));
    ASSERT_EQ(table->RegenIndex({}), 0) << LastError();
    EXPECT_TRUE(CheckLines(*table).empty());
}

TEST_F(BaseTableCheckTest, ADamagedIndexPage) {
    MakeFixture();
    std::string index = FDir.Read("Deu_Hun!DEU.tdbi");
    // There must be data beyond the first 4096 bytes. Everything from that offset on becomes 0xFF,
    // while the start of the file is left as it was.
    ASSERT_GT(index.size(), 4096u);
    std::fill(index.begin() + 4096, index.end(), '\xFF');
    FDir.Write("Deu_Hun!DEU.tdbi", index);
    auto table = Open();
    EXPECT_EQ(CheckLines(*table), (std::vector<std::string>{"Index DEU 2 Index ist corrupt"}));
    ASSERT_EQ(table->RegenIndex({}), 0) << LastError();
    EXPECT_TRUE(CheckLines(*table).empty());
}

TEST_F(BaseTableCheckTest, AnIndexFileMissing) {
    MakeFixture();
    // The file is removed while the table is closed. Opening still succeeds, and the missing index
    // shows up only in the check and in later writes.
    std::filesystem::remove(FDir.File("Deu_Hun!HUN.tdbi"));
    auto table = Open();
    EXPECT_EQ(CheckLines(*table), (std::vector<std::string>{"Index HUN 1 Index cannot be found"}));
    // Writing refuses a table whose index cannot be checked.
    EXPECT_EQ(AddEntry(*table, u"Tür", u"ajtó"), -kTdbErrIndexCorrupt);
    EXPECT_EQ(LastError(), "Index \"HUN\" is corrupt and must be deleted");
}

TEST_F(BaseTableCheckTest, MemoChainsPointingPastTheEndOrSharingBlocks) {
    MakeFixture();
    auto table = Open();
    // Block 9999 lies past the memo file's end. Record 5 is then made to share record 4's first
    // block. Each finding names the record and the field LEIR.
    SetMemoBlock(*table, 1, 9999);
    SetMemoBlock(*table, 5, MemoBlock(*table, 4));
    EXPECT_EQ(CheckLines(*table),
              (std::vector<std::string>{"Blob Deu_Hun.tdbm 2 Record 1, field LEIR - Points to non-existing block.",
                                        "Blob Deu_Hun.tdbm 2 Record 5, field LEIR - Block is used twice."}));
}

TEST_F(BaseTableCheckTest, AChainRunningIntoTheFreeListAndAFreeListCycle) {
    MakeFixture();
    int32_t freed = 0;
    {
        auto table = Open();
        freed = MemoBlock(*table, 5);
        // Record 5's chain goes to the free list; record 1 keeps pointing at it.
        SetMemoBlock(*table, 1, freed);
        ASSERT_EQ(table->DeleteRecord(Read(*table, 5).data(), 5), 0) << LastError();
        EXPECT_EQ(CheckLines(*table),
                  (std::vector<std::string>{"Blob Deu_Hun.tdbm 2 Record 1, field LEIR - Chain contains unused block."}));
    }
    std::string memo = FDir.Read("Deu_Hun.tdbm");
    // After the table is closed, the first four bytes of the memo file must equal the freed block,
    // the start of the free list that the next line damages.
    ASSERT_EQ(GetInt32(memo, 0), freed);
    // Blocks are 256 bytes long, so block freed starts at freed * 256, and its first four bytes
    // are its link. If freed were 6, the link at offset 1536 would be set to 6.
    PutInt32(memo, static_cast<size_t>(freed) * 256, freed); // the free block leads to itself
    FDir.Write("Deu_Hun.tdbm", memo);
    auto table = Open();
    const auto lines = CheckLines(*table);
    // Only the first two findings are fixed here; more may follow them.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Blob Deu_Hun.tdbm 2 Storage file is corrupt");
    EXPECT_EQ(lines[1], "Blob Deu_Hun.tdbm 1 Freelist contains cycles");
}

TEST_F(BaseTableCheckTest, TheProgressFunctionCanStopTheCheck) {
    MakeFixture();
    auto table = Open();
    TFindings findings;
    std::vector<int32_t> calls;
    // The callback gets the count done and the total, here 3. It returns true for 1 and false for
    // 2, so no third call comes, and Check still returns 0 with a single termination finding.
    ASSERT_EQ(table->Check(findings, [&](int32_t Done, int32_t ToDo) {
        calls.push_back(Done);
        EXPECT_EQ(ToDo, 3);
        return Done < 2;
    }),
              0);
    EXPECT_EQ(calls, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(findings.Lines(), (std::vector<std::string>{"Meta Deu_Hun 1 user terminated table analysis"}));
}

TEST_F(BaseTableCheckTest, ABrokenLinkInsideAChainAndACutMemoFile) {
    {
        auto table = MakeDictionary();
        AddEntry(*table, u"Haus", u"ház", std::string(300, 'x')); // blocks 1 and 2
        for (int i = 2; i <= 40; ++i) AddEntry(*table, u"W", u"w", "m"); // record i in block i + 1
    }
    std::string memo = FDir.Read("Deu_Hun.tdbm");
    // Bytes 4 to 7 must read 41, the last block the entries above fill, before any damage is done.
    ASSERT_EQ(GetInt32(memo, 4), 41);
    // Block 1 starts at offset 256. Its first four bytes, the link to the next block of record 1's
    // chain, are pointed at 9999.
    PutInt32(memo, 256, 9999); // block 1 leads nowhere
    // 8192 bytes are 32 blocks of 256, so blocks 0 to 31 remain. Record 34 lives in block 35,
    // which is cut off.
    memo.resize(8192);         // blocks from 32 on are cut off
    FDir.Write("Deu_Hun.tdbm", memo);
    auto table = Open();
    const auto lines = CheckLines(*table);
    // Lines are searched rather than compared, since the cut file may give more findings, in an
    // order not fixed here.
    const auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(has("Blob Deu_Hun.tdbm 1 Wrong block count")) << testing::PrintToString(lines);
    EXPECT_TRUE(has("Blob Deu_Hun.tdbm 2 Record 1, field LEIR - Invalid block in chain.")) << testing::PrintToString(lines);
    EXPECT_TRUE(has("Blob Deu_Hun.tdbm 2 Record 34, field LEIR - Points to non-existing block."))
        << testing::PrintToString(lines);
}
