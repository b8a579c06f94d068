// The fixed-size B-tree on real files: against a model under random changes
// with reopening, the layouts of levels 1 to 3 and 4 to 6, page sizes and
// orders, duplicates, the free list, shrinking and running out of pages.
#include "tests/engine/storage/BTreeModel.h"
#include "tests/engine/storage/PageManFixture.h"

#include "engine/core/TdbError.h"
#include "engine/storage/TdbBTree.h"

#include <cmath>
#include <fstream>
#include <numeric>

namespace {

// String items are therefore 4 + 13 = 17 bytes; StringItem pads shorter words with zeros.
constexpr size_t kStringPart = 13; // length byte and up to 12 characters

class BTreeTest : public PageManTest {
public:
    // A new tree file "tree.ind" with items of KeySize bytes.
    TTdbBTree& NewTree(int16_t Version, int32_t PageSize, int32_t KeySize, TTdbItemLess Less) {
        FVersion = Version;
        FLess = Less;
        FTree.reset();
        FStorage.reset();
        FStorage = Created(u"tree.ind");
        // Offset() reads FVersion, so FVersion has to be assigned above before this call.
        FTree = std::make_unique<TTdbBTree>(*FStorage, Version, Offset(), Less);
        // New lays out pages for this item size, so it is set first; an item size that does not
        // fit is refused by New.
        FTree->SetItemSize(KeySize);
        FTree->New(PageSize);
        return *FTree;
    }
    // Flushes, closes and opens the file again.
    TTdbBTree& Reopen() {
        FTree->Flush();
        FTree.reset();
        FStorage.reset();
        FStorage = Opened(u"tree.ind", 4096);
        FTree = std::make_unique<TTdbBTree>(*FStorage, FVersion, Offset(), FLess);
        FTree->Open();
        return *FTree;
    }
    // Layouts 4 and above pass 6 as the offset, earlier ones pass 0.
    int32_t Offset() const { return FVersion >= 4 ? 6 : 0; }
    int64_t FileSize() { return static_cast<int64_t>(FileBytes(u"tree.ind").size()); }

    int16_t FVersion = 5;
    TTdbItemLess FLess;
    std::unique_ptr<TTdbClientStorage> FStorage;
    std::unique_ptr<TTdbBTree> FTree;
};

struct ModelCase {
    int16_t Version;
    int32_t PageSize;
    bool Strings;
};

class BTreeModelTest : public BTreeTest, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(BTreeModelTest, AgreesWithModelThroughChangesAndReopens) {
    const ModelCase c = GetParam();
    const TTdbItemLess less = c.Strings ? TTdbItemLess(StringItemLess) : TTdbItemLess(IntItemLess);
    // Fixed-size items: 17 bytes for strings, 8 for integers; the output buffer is the same size.
    const int32_t keySize = c.Strings ? 4 + kStringPart : 8;
    TTdbBTree& tree = NewTree(c.Version, c.PageSize, keySize, less);
    TRandomRun run;
    run.Operations = 30000;
    run.Buffer = static_cast<size_t>(keySize);
    run.NewItem = [&](std::mt19937& random) {
        const int32_t recordNo = std::uniform_int_distribution<int32_t>(1, 60)(random);
        // Words of at most 4 letters, padded to the 13-byte string part.
        if (c.Strings) return StringItem(RandomWord(random, 4), recordNo, kStringPart);
        return IntItem(std::uniform_int_distribution<int32_t>(-300, 300)(random), recordNo);
    };
    run.Reopen = [this]() -> TTdbTreeBase& { return Reopen(); };
    // Exact positions whatever the size of the tree.
    run.SequenceNo = [this](std::span<const uint8_t> item) { return FTree->CalcExactSequenceNo(item); };
    // For example layout 5 with 256-byte pages gives the seed 5256.
    RunAgainstModel(tree, run, less, static_cast<uint32_t>(c.Version * 1000 + c.PageSize));
    EXPECT_GT(FTree->Height(), 1);
}

INSTANTIATE_TEST_SUITE_P(LayoutsAndPageSizes, BTreeModelTest,
                         ::testing::Values(ModelCase{1, 256, false}, ModelCase{3, 1024, true},
                                           ModelCase{5, 256, true}, ModelCase{6, 512, false},
                                           ModelCase{4, 4096, false}),
                         [](const auto& info) {
                             // For example "Level5Page256Strings".
                             return "Level" + std::to_string(info.param.Version) + "Page" +
                                    std::to_string(info.param.PageSize) +
                                    (info.param.Strings ? "Strings" : "Integers");
                         });

TEST_F(BTreeTest, FortyByteKeysAtLevel5GiveOrder42OnFourKilobytePages) {
    // A 4-byte record number followed by a 40-byte key.
    const int32_t itemSize = 4 + 40;
    ASSERT_EQ(TTdbBTree::CalcPageSize(5, itemSize, 10000000), 4096);
    TTdbBTree& tree = NewTree(5, 4096, itemSize, IntItemLess);
    EXPECT_EQ(tree.Order(), 42);
    // The page capacity of 84 is twice the order of 42.
    EXPECT_EQ(tree.PageCapacity(), 84);
    tree.Flush();
    const std::string bytes = FileBytes(u"tree.ind");
    // Header fields are read at fixed byte offsets; the slot size 48 is the 44-byte item plus a
    // 4-byte link, and the 32-bit reads at 20 and 22 overlap, so each is masked to its low 16
    // bits.
    EXPECT_EQ(LittleEndian32(bytes, 6), 4096u);         // page size
    EXPECT_EQ(LittleEndian32(bytes, 10) & 0xFFFF, 44u); // key size
    EXPECT_EQ(LittleEndian32(bytes, 12) & 0xFFFF, 48u); // slot size
    EXPECT_EQ(LittleEndian32(bytes, 20) & 0xFFFF, 42u); // order
    EXPECT_EQ(LittleEndian32(bytes, 22) & 0xFFFF, 84u); // page capacity
}

TEST_F(BTreeTest, PageSizesGrowWithItemsAndCapacity) {
    struct Case {
        int16_t Version;
        int32_t ItemSize, Capacity, PageSize;
    };
    // Each row gives layout, item size, wanted capacity and expected page size; with layout 2 and
    // 20-byte items, for example, 10000000 items need 8192-byte pages but 100000 need only 4096.
    const Case cases[] = {
        {6, 44, 10000000, 4096},  {6, 200, 1000, 8192},    {6, 5000, 1000, 262144},
        {6, 32772, 1, 2097152},   {2, 20, 10000000, 8192}, {2, 20, 100000, 4096},
        {3, 20, 40000000, 16384}, {1, 8000, 10, 16384},    {6, 8, 2000000000, 4096},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TTdbBTree::CalcPageSize(c.Version, c.ItemSize, c.Capacity), c.PageSize)
            << c.Version << " " << c.ItemSize << " " << c.Capacity;
}

TEST_F(BTreeTest, EqualKeysSitInRecordNumberOrderAndRecordZeroFindsTheFirst) {
    // Layouts 2 and 6 must behave the same.
    for (int16_t version : {2, 6}) {
        TTdbBTree& tree = NewTree(version, 256, 8, IntItemLess);
        for (int32_t recordNo : {9, 3, 7, 1, 5})
            for (int32_t key : {10, 20, 30}) ASSERT_TRUE(tree.Insert(IntItem(key, recordNo)));
        EXPECT_FALSE(tree.Insert(IntItem(20, 7))); // the same record twice leaves one item
        TItem found(8);
        // Record 0 sorts before every real record, so Find lands on key 20 with record 1.
        ASSERT_EQ(tree.Find(IntItem(20, 0), found), kTreeFound);
        EXPECT_EQ(found, IntItem(20, 1));
        std::vector<int32_t> order;
        // Five records of key 20 are collected; the fifth FindNext already moves on to key 30,
        // record 1.
        while (order.size() < 5) {
            order.push_back(RecordNoOf(found));
            ASSERT_EQ(tree.FindNext(TItem(found), found), kTreeFound);
        }
        EXPECT_EQ(order, (std::vector<int32_t>{1, 3, 5, 7, 9}));
        EXPECT_EQ(found, IntItem(30, 1));
        // Five items of key 10 come first, then 20/1, 20/3 and 20/5, so 20/5 is at position 8.
        EXPECT_EQ(tree.CalcItemSequenceNo(IntItem(20, 5)), 8);
        EXPECT_EQ(tree.Check().ItemCount, 15);
        // Key 30 holds records up to 9 only, so no item is not less than 30/10.
        ASSERT_EQ(tree.Find(IntItem(30, 10), found), kTreeNoItem);
    }
}

TEST_F(BTreeTest, DeletingTheOnlyItemLeavesAnEmptyRootThatTheNextInsertUses) {
    TTdbBTree& tree = NewTree(6, 4096, 8, IntItemLess);
    TItem found(8);
    EXPECT_EQ(tree.FindFirst(found), kTreeNoItem);
    EXPECT_EQ(tree.Find(IntItem(1, 1), found), kTreeNoItem);
    // On an empty tree, every search finds nothing and every position is 0.
    EXPECT_EQ(tree.CalcItemSequenceNo(IntItem(1, 1)), 0);
    ASSERT_TRUE(tree.Insert(IntItem(1, 1)));
    ASSERT_TRUE(tree.Delete(IntItem(1, 1)));
    EXPECT_FALSE(tree.Delete(IntItem(1, 1)));
    // The emptied root stays as one page, and the next insert reuses it without taking a new page.
    EXPECT_EQ(tree.Height(), 1);
    EXPECT_EQ(tree.TreePageCount(), 1);
    EXPECT_EQ(tree.FindLast(found), kTreeNoItem);
    ASSERT_TRUE(tree.Insert(IntItem(2, 2)));
    EXPECT_EQ(tree.TreePageCount(), 1);
    ASSERT_EQ(tree.FindFirst(found), kTreeFound);
    EXPECT_EQ(found, IntItem(2, 2));
}

TEST_F(BTreeTest, FreedPagesAreReusedBeforeTheFileGrows) {
    TTdbBTree& tree = NewTree(5, 256, 8, IntItemLess);
    for (int32_t key = 0; key < 3000; ++key) ASSERT_TRUE(tree.Insert(IntItem(key, 1)));
    // Every other key leaves: pages merge, and those in the middle go on the free list.
    for (int32_t key = 0; key < 3000; key += 2) ASSERT_TRUE(tree.Delete(IntItem(key, 1)));
    // A nonzero head means at least one page is on the free list.
    EXPECT_NE(tree.FreeListHead(), 0);
    const TTdbTreeCheck thinned = tree.Check();
    EXPECT_EQ(thinned.Fault, u"");
    EXPECT_GT(thinned.FreePages, 20);
    EXPECT_EQ(thinned.TreePages + thinned.FreePages, tree.TreePageCount());
    // Putting them back takes the free pages before the file grows.
    const int64_t pages = tree.TreePageCount();
    for (int32_t key = 0; key < 3000; key += 2) ASSERT_TRUE(tree.Insert(IntItem(key, 1)));
    const TTdbTreeCheck refilled = tree.Check();
    EXPECT_EQ(refilled.ItemCount, 3000);
    EXPECT_LT(refilled.FreePages, thinned.FreePages);
    // New pages are taken only if the refilled tree needs more pages than the file held.
    EXPECT_EQ(tree.TreePageCount(), std::max(pages, refilled.TreePages));
}

TEST_F(BTreeTest, FreeingThePagesAtTheEndShrinksTheFile) {
    TTdbBTree& tree = NewTree(6, 256, 8, IntItemLess);
    for (int32_t key = 0; key < 3000; ++key) ASSERT_TRUE(tree.Insert(IntItem(key, 1)));
    tree.Flush();
    const int64_t pages = tree.TreePageCount();
    const int64_t size = FileSize();
    // Deleting the top 2000 keys empties the pages at the end of the file.
    for (int32_t key = 2999; key >= 1000; --key) ASSERT_TRUE(tree.Delete(IntItem(key, 1)));
    Reopen();
    EXPECT_LT(FTree->TreePageCount(), pages * 2 / 3);
    EXPECT_LT(FileSize(), size);
    // Pages plus one header page times 256 bytes, rounded up to a multiple of 8192; 100 pages, for
    // example, give 25856 bytes, rounded to 32768.
    EXPECT_EQ(FileSize(), ((FTree->TreePageCount() + 1) * 256 + 8191) / 8192 * 8192);
    const TTdbTreeCheck rest = FTree->Check();
    EXPECT_EQ(rest.Fault, u"");
    EXPECT_EQ(rest.ItemCount, 1000);
    EXPECT_EQ(rest.TreePages + rest.FreePages, FTree->TreePageCount());
}

TEST_F(BTreeTest, ClearEmptiesTheTreeAndShortensTheFile) {
    TTdbBTree& tree = NewTree(6, 512, 8, IntItemLess);
    for (int32_t key = 0; key < 2000; ++key) ASSERT_TRUE(tree.Insert(IntItem(key, key)));
    tree.Flush();
    // The file is larger than 8192 bytes before Clear, so the shortening can be seen.
    ASSERT_GT(FileSize(), 8192);
    tree.Clear();
    tree.Flush();
    EXPECT_EQ(FileSize(), 8192);
    TItem found(8);
    EXPECT_EQ(tree.FindFirst(found), kTreeNoItem);
    ASSERT_TRUE(tree.Insert(IntItem(5, 5)));
    EXPECT_EQ(Reopen().Check().ItemCount, 1);
}

TEST_F(BTreeTest, PositionsInTreesOfMoreThanAThousandPagesAreEstimatedFromTheRoot) {
    TTdbBTree& tree = NewTree(6, 256, 8, IntItemLess);
    std::vector<int32_t> keys(20000);
    std::iota(keys.begin(), keys.end(), 0);
    // 20000 distinct keys in a shuffled, repeatable order.
    std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
    for (int32_t key : keys) ASSERT_TRUE(tree.Insert(IntItem(key, 1)));
    ASSERT_GT(tree.TreePageCount(), 1000);
    tree.Flush();
    // The root is page 1: its count at byte 4, then slots of a link and an item.
    const std::string root = FileBytes(u"tree.ind").substr(256, 256);
    const int32_t rootCount = static_cast<int32_t>(LittleEndian32(root, 4) & 0xFFFF);
    ASSERT_GT(rootCount, 0);
    for (int32_t key : {-1, 0, 5000, 12345, 19999}) {
        int32_t notGreater = 0;
        for (int32_t i = 0; i < rootCount; ++i)
            notGreater += static_cast<int32_t>(LittleEndian32(root, 6 + 12 * i + 8)) <= key;
        const double expected =
            std::nearbyint(double(tree.TreePageCount()) * 1.5 * tree.Order() * notGreater / rootCount) + 1;
        const TItem item = IntItem(key, 1);
        EXPECT_EQ(tree.CalcItemSequenceNo(item), static_cast<int32_t>(expected)) << key;
        if (key >= 0) {
            // Keys 0 to 19999 each occur once, so key k is at exact position k + 1.
            EXPECT_EQ(tree.CalcExactSequenceNo(item), key + 1);
        }
    }
}

TEST_F(BTreeTest, RunningOutOfPagesRaisesErrorAndLeavesTheTreeWhole) {
    TTdbBTree& tree = NewTree(2, 256, 8, IntItemLess);
    const int32_t capacity = tree.PageCapacity();
    // Exactly one page's capacity, so the next insert must split the root.
    for (int32_t key = 0; key < capacity; ++key) ASSERT_TRUE(tree.Insert(IntItem(key, 1)));
    tree.Flush();
    FTree.reset();
    FStorage.reset();
    // Pretend the file already holds all but one of the pages a tree may have.
    {
        std::fstream file(FDir.File("tree.ind"), std::ios::in | std::ios::out | std::ios::binary);
        // The page count is written as a 16-bit little-endian value at byte 8.
        const uint16_t pageCount = 32765;
        file.seekp(8);
        file.put(static_cast<char>(pageCount & 0xFF)).put(static_cast<char>(pageCount >> 8));
        // Writing the last byte makes the file 32766 pages of 256 bytes long: the header and the
        // 32765 counted pages.
        file.seekp(int64_t{32766} * 256 - 1);
        file.put(0);
    }
    FStorage = Opened(u"tree.ind", 4096);
    FTree = std::make_unique<TTdbBTree>(*FStorage, 2, 0, IntItemLess);
    FTree->Open();
    try {
        FTree->Insert(IntItem(capacity, 1)); // the root splits: two pages needed
        FAIL() << "no error";
    } catch (const ETdbEngine& error) {
        EXPECT_EQ(error.Code(), 171);
        EXPECT_EQ(error.Message(), u"The maximimum capacity for \"tree.ind\" is reached");
    }
    // The failed insert leaves the tree as it was: same items, height 1, same page count.
    const TTdbTreeCheck check = FTree->Check();
    EXPECT_EQ(check.Fault, u"");
    EXPECT_EQ(check.ItemCount, capacity);
    EXPECT_EQ(FTree->Height(), 1);
    EXPECT_EQ(FTree->TreePageCount(), 32765);
}

TEST_F(BTreeTest, PageSizesAndOrdersThatCannotWorkAreRefused) {
    TTdbBTree& tree = NewTree(6, 4096, 8, IntItemLess);
    for (int32_t pageSize : {128, 1000, 12288, 32 * 1024 * 1024}) {
        try {
            tree.New(pageSize);
            // ADD_FAILURE, unlike FAIL, lets the loop go on to the remaining sizes.
            ADD_FAILURE() << pageSize;
        } catch (const ETdbTreeDamage& damage) {
            EXPECT_EQ(damage.TreeError(), kTreeErrPageSize);
        }
    }
    // 200-byte items on 256-byte pages.
    tree.SetItemSize(200); // not two items on a page
    EXPECT_THROW(tree.New(256), ETdbTreeDamage);
    // A layout-3 tree over the same storage refuses 32768-byte pages.
    TTdbBTree narrow(*FStorage, 3, 0, IntItemLess);
    narrow.SetItemSize(8);
    EXPECT_THROW(narrow.New(32768), ETdbTreeDamage);
}

} // namespace
