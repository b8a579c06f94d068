// The B+ tree on real files: against a model under random changes with
// reopening, for variable-size and valued items and several page sizes;
// merging only what fits, the free list, shrinking and oversized keys.
#include "tests/engine/storage/BTreeModel.h"
#include "tests/engine/storage/PageManFixture.h"

#include "engine/core/TdbError.h"
#include "engine/storage/TdbBPlusTree.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

class BPlusTreeTest : public PageManTest {
public:
    TTdbBPlusTree& NewTree(int32_t PageSize, TTdbItemLess Less, int32_t ValueSize = 0) {
        // Kept so that Reopen can build an equal tree, with the same ordering and value size, over
        // the reopened file.
        FLess = Less;
        FValueSize = ValueSize;
        // The tree is built over *FStorage, so it is released before the storage it was
        // constructed with.
        FTree.reset();
        FStorage.reset();
        FStorage = Created(u"tree.tdbi");
        FTree = std::make_unique<TTdbBPlusTree>(*FStorage, 6, Less, ValueSize);
        FTree->New(PageSize);
        return *FTree;
    }
    TTdbBPlusTree& Reopen() {
        // Flushing before the tree is destroyed puts every change into the file; Open then reads
        // the existing file, where New would lay out a fresh tree.
        FTree->Flush();
        FTree.reset();
        FStorage.reset();
        FStorage = Opened(u"tree.tdbi", 4096);
        FTree = std::make_unique<TTdbBPlusTree>(*FStorage, 6, FLess, FValueSize);
        FTree->Open();
        return *FTree;
    }
    // Reads the whole file and counts its bytes.
    int64_t FileSize() { return static_cast<int64_t>(FileBytes(u"tree.tdbi").size()); }

    TTdbItemLess FLess;
    int32_t FValueSize = 0;
    std::unique_ptr<TTdbClientStorage> FStorage;
    std::unique_ptr<TTdbBPlusTree> FTree;
};

// A 40-character text for a number, so that an item takes 45 bytes.
TItem WideItem(int Number) {
    // Forty digits plus the terminating zero; %040d pads with leading zeros, so the texts of 9 and
    // 10 differ only in their last two digits and sort in numeric order.
    char text[41];
    std::snprintf(text, sizeof text, "%040d", Number);
    return StringItem(text, 1);
}

struct ModelCase {
    int32_t PageSize;
    bool Strings;
};

class BPlusTreeModelTest : public BPlusTreeTest, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(BPlusTreeModelTest, AgreesWithModelThroughChangesAndReopens) {
    const ModelCase c = GetParam();
    // Both branches are wrapped in TTdbItemLess so that the conditional has one type.
    const TTdbItemLess less = c.Strings ? TTdbItemLess(StringItemLess) : TTdbItemLess(IntItemLess);
    TTdbBPlusTree& tree = NewTree(c.PageSize, less);
    TRandomRun run;
    run.Operations = 30000;
    // A record number, a length byte and up to 12 characters from RandomWord(random, 12); the
    // 8-byte integer items fit as well.
    run.Buffer = 4 + 1 + 12;
    run.NewItem = [&](std::mt19937& random) {
        // Record numbers 1 to 60 and keys -300 to 300 make whole items repeat, so inserts of
        // present items and deletes of absent ones both occur.
        const int32_t recordNo = std::uniform_int_distribution<int32_t>(1, 60)(random);
        if (c.Strings) return StringItem(RandomWord(random, 12), recordNo);
        return IntItem(std::uniform_int_distribution<int32_t>(-300, 300)(random), recordNo);
    };
    run.Reopen = [this]() -> TTdbTreeBase& { return Reopen(); };
    // The seed differs per instantiation, e.g. 512 + true gives 513, so each run has its own
    // repeatable sequence.
    RunAgainstModel(tree, run, less, static_cast<uint32_t>(c.PageSize + c.Strings));
    // A height above one shows that the run split pages, and the tree's own item count must equal
    // the count a full Check finds.
    EXPECT_GT(FTree->Height(), 1);
    EXPECT_EQ(FTree->ItemCount(), FTree->Check().ItemCount);
}

INSTANTIATE_TEST_SUITE_P(PageSizes, BPlusTreeModelTest,
                         ::testing::Values(ModelCase{512, true}, ModelCase{1024, false},
                                           ModelCase{4096, true}),
                         [](const auto& info) {
                             // For example "Page512Strings".
                             return "Page" + std::to_string(info.param.PageSize) +
                                    (info.param.Strings ? "Strings" : "Integers");
                         });

// Keys with values after them, ordered by the key alone, as a table file
// keeps its records.
TEST_F(BPlusTreeTest, ValuedItemsAgreeWithModel) {
    // Only the first four bytes, read as a signed key, take part in the order; the twelve value
    // bytes after them do not.
    auto keyLess = [](std::span<const uint8_t> x, std::span<const uint8_t> y) {
        return static_cast<int32_t>(GetLE32(x.data())) < static_cast<int32_t>(GetLE32(y.data()));
    };
    // A value size of 12 after the 4-byte key gives the 16-byte items the buffer is sized for.
    TTdbBPlusTree& tree = NewTree(1024, keyLess, 12);
    TRandomRun run;
    run.Operations = 8000;
    run.Buffer = 16;
    run.NewItem = [](std::mt19937& random) {
        TItem item(16);
        // Keys 1 to 4000 repeat now and then; an item whose key is already present counts as
        // present in the model, so its insert must be refused whatever its random value bytes.
        PutLE32(item.data(), static_cast<uint32_t>(std::uniform_int_distribution<int32_t>(1, 4000)(random)));
        for (size_t i = 4; i < 16; ++i) item[i] = static_cast<uint8_t>(random());
        return item;
    };
    run.Reopen = [this]() -> TTdbTreeBase& { return Reopen(); };
    RunAgainstModel(tree, run, keyLess, 11);
    EXPECT_GT(FTree->Height(), 1);
}

TEST_F(BPlusTreeTest, EqualKeysSitInRecordNumberOrderAndRecordZeroFindsTheFirst) {
    TTdbBPlusTree& tree = NewTree(512, StringItemLess);
    // Record numbers are inserted from 40 down to 1, so any equal-key order found later comes from
    // the record numbers and not from the order of insertion.
    for (int32_t recordNo = 40; recordNo >= 1; --recordNo)
        for (const char* word : {"Haus", "Hund", "Katze"})
            ASSERT_TRUE(tree.Insert(StringItem(word, recordNo)));
    // "HUND" equals "Hund" under the case-insensitive ordering, and record 7 is already there, so
    // the insert is refused.
    EXPECT_FALSE(tree.Insert(StringItem("HUND", 7))); // the same key by the ordering, same record
    ASSERT_GT(tree.Height(), 1);
    TItem found(20);
    // Record 0 sorts before records 1 to 40, so Find returns the first item not less than the
    // probe, Hund with record 1; the buffer of 20 is larger than the 9-byte item, and Same accepts
    // the zero padding.
    ASSERT_EQ(tree.Find(StringItem("hund", 0), found), kTreeFound);
    EXPECT_TRUE(TTreeModel::Same(StringItem("Hund", 1), found));
    for (int32_t recordNo = 2; recordNo <= 40; ++recordNo) {
        // A copy is passed because found is also the output buffer.
        ASSERT_EQ(tree.FindNext(TItem(found), found), kTreeFound);
        EXPECT_TRUE(TTreeModel::Same(StringItem("Hund", recordNo), found));
    }
    // The 40 "Haus" items come first, then Hund 1, 2 and 3, so Hund 3 is at position 43; record 41
    // does not exist and gives 0.
    EXPECT_EQ(tree.CalcItemSequenceNo(StringItem("Hund", 3)), 43);
    EXPECT_EQ(tree.CalcItemSequenceNo(StringItem("Hund", 41)), 0);
    // Three words times 40 records.
    EXPECT_EQ(tree.Check().ItemCount, 120);
}

// Stepping on from the item a search gave starts at the leaf position it
// came from; after another writer of the file has moved everything around
// (and the tree was told, as the table lock tells it), steps still follow the
// tree as it is now.
TEST_F(BPlusTreeTest, StepsFollowTheTreeAfterAnotherWriterChangedIt) {
    // 200 even numbers of 45 bytes fill several 512-byte leaves.
    NewTree(512, StringItemLess);
    for (int n = 0; n < 400; n += 2) ASSERT_TRUE(FTree->Insert(WideItem(n)));
    // Reopened, so the searches below read the tree from its file.
    TTdbBPlusTree& tree = Reopen();
    TItem found(60);
    ASSERT_EQ(tree.Find(WideItem(100), found), kTreeFound);
    ASSERT_EQ(tree.FindNext(TItem(found), found), kTreeFound);
    ASSERT_TRUE(TTreeModel::Same(WideItem(102), found));

    // A separate page manager, so these writes do not go through the first tree's page cache.
    TTdbPageManager otherProgram; // another program: its own page cache
    otherProgram.RegisterClient(1, 1024);
    auto otherStorage = Client(u"tree.tdbi", 512, nullptr, &otherProgram);
    otherStorage->Open(false, false);
    TTdbBPlusTree other(*otherStorage, 6, StringItemLess);
    other.Open();
    // Every even number except 102, the item the first tree stands on, is deleted, and all odd
    // numbers are inserted.
    for (int n = 0; n < 400; n += 2)
        if (n != 102) {
            ASSERT_TRUE(other.Delete(WideItem(n)));
        }
    for (int n = 1; n < 400; n += 2) ASSERT_TRUE(other.Insert(WideItem(n)));
    other.Flush();

    tree.Update();
    std::vector<int> walked;
    // The current item is copied into item on each step, because FindNext overwrites found.
    for (TItem item = found; tree.FindNext(TItem(item), found) == kTreeFound; item = found)
        walked.push_back(std::stoi(std::string(TextOf(found))));
    std::vector<int> expected;
    for (int n = 103; n < 400; n += 2) expected.push_back(n);
    EXPECT_EQ(walked, expected);
    // 300 is gone, so Find yields the first item not less than it, 301, and the step back from
    // there must reach 299.
    ASSERT_EQ(tree.Find(WideItem(300), found), kTreeFound);
    ASSERT_EQ(tree.FindPrev(TItem(found), found), kTreeFound);
    EXPECT_TRUE(TTreeModel::Same(WideItem(299), found));
}

TEST_F(BPlusTreeTest, AnUnderfilledLeafMergesOnlyWhenBothFitIntoOnePage) {
    TTdbBPlusTree& tree = NewTree(512, StringItemLess);
    for (int n = 0; n <= 10; ++n) ASSERT_TRUE(tree.Insert(WideItem(n))); // the 11th splits
    ASSERT_EQ(tree.Height(), 2);
    for (int n = 11; n <= 14; ++n) ASSERT_TRUE(tree.Insert(WideItem(n))); // fills the right leaf
    ASSERT_EQ(tree.Height(), 2);
    // Items 0 to 2 leave the left leaf.
    for (int n = 0; n <= 2; ++n) ASSERT_TRUE(tree.Delete(WideItem(n)));
    // The left leaf is below 30 % but the right one is too full to take it in.
    EXPECT_EQ(tree.Height(), 2);
    // A root and two leaves.
    EXPECT_EQ(tree.TreePageCount(), 3);
    for (int n = 14; n >= 10; --n) ASSERT_TRUE(tree.Delete(WideItem(n)));
    // After these deletes the height still stays 2; the merge comes only with the next delete,
    // from the left leaf.
    EXPECT_EQ(tree.Height(), 2);
    ASSERT_TRUE(tree.Delete(WideItem(3)));
    // Now both fit: one leaf is left, the root gives way to it.
    EXPECT_EQ(tree.Height(), 1);
    EXPECT_EQ(tree.TreePageCount(), 1);
    // Of the 15 items, 0 to 3 and 10 to 14 are gone, which leaves 4 to 9, six items.
    const TTdbTreeCheck check = tree.Check();
    EXPECT_EQ(check.Fault, u"");
    EXPECT_EQ(check.ItemCount, 6);
    EXPECT_EQ(check.FreePages, 0);
}

TEST_F(BPlusTreeTest, FreedPagesAreReusedAndAnEmptiedTreeShrinksTheFileToItsHeader) {
    TTdbBPlusTree& tree = NewTree(512, StringItemLess);
    // 2000 items of 45 bytes on 512-byte pages.
    for (int n = 0; n < 2000; ++n) ASSERT_TRUE(tree.Insert(WideItem(n)));
    tree.Flush();
    // The size is taken after Flush, so that the shrunken file can be compared with the full one.
    const int64_t size = FileSize();
    for (int n = 0; n < 2000; n += 2) ASSERT_TRUE(tree.Delete(WideItem(n)));
    const TTdbTreeCheck thinned = tree.Check();
    EXPECT_GT(thinned.FreePages, 20);
    // Every page counted by TreePageCount is either in the tree or on the free list.
    EXPECT_EQ(thinned.TreePages + thinned.FreePages, tree.TreePageCount());
    const int64_t pages = tree.TreePageCount();
    for (int n = 0; n < 2000; n += 2) ASSERT_TRUE(tree.Insert(WideItem(n)));
    const TTdbTreeCheck refilled = tree.Check();
    EXPECT_LT(refilled.FreePages, thinned.FreePages);
    // Refilling takes free pages first, so the page count grows only where the refilled tree needs
    // more pages than there were before.
    EXPECT_EQ(tree.TreePageCount(), std::max(pages, refilled.TreePages));
    for (int n = 1999; n >= 0; --n) ASSERT_TRUE(tree.Delete(WideItem(n)));
    EXPECT_TRUE(tree.IsEmpty());
    EXPECT_EQ(tree.TreePageCount(), 0);
    Reopen();
    EXPECT_LT(FileSize(), size);
    // With the tree emptied and reopened, the file is down to the 8192 bytes the test expects of
    // the header alone.
    EXPECT_EQ(FileSize(), 8192);
    TItem found(50);
    EXPECT_EQ(FTree->FindFirst(found), kTreeNoItem);
    // The first insert into the empty tree creates a single leaf page.
    ASSERT_TRUE(FTree->Insert(WideItem(5)));
    EXPECT_EQ(FTree->TreePageCount(), 1);
}

TEST_F(BPlusTreeTest, KeysTooLargeForAThirdOfAPageAreRefused) {
    TTdbBPlusTree& tree = NewTree(4096, StringItemLess);
    // An item of exactly MaxKeySize bytes; byte 4 is the length byte, and TextOf clamps it to the
    // bytes actually present.
    TItem item(static_cast<size_t>(tree.MaxKeySize()), 'x');
    item[4] = 200;
    EXPECT_TRUE(tree.Insert(item));
    // One byte too many: the insert throws instead of returning false, and the single item stays.
    item.push_back('x');
    try {
        tree.Insert(item);
        FAIL() << "no error";
    } catch (const ETdbEngine& error) {
        EXPECT_EQ(error.Code(), 11);
    }
    EXPECT_EQ(tree.Check().ItemCount, 1);
}

TEST_F(BPlusTreeTest, ClearLeavesOnlyTheHeaderPage) {
    TTdbBPlusTree& tree = NewTree(4096, IntItemLess);
    for (int32_t key = 0; key < 5000; ++key) ASSERT_TRUE(tree.Insert(IntItem(key, 1)));
    tree.Clear();
    EXPECT_EQ(tree.ItemCount(), 0);
    // Reopening shows that Clear reached the file: no tree pages and a header-only size.
    EXPECT_EQ(Reopen().TreePageCount(), 0);
    EXPECT_EQ(FileSize(), 8192);
}

} // namespace
