// The bottom-up build of a B+ tree against item-by-item insertion of the same
// items: the same searches, walks and positions, a sound tree that keeps
// working under later changes and reopening; and an index file's bulk insert,
// which builds bottom-up while the items come in order and inserts the rest
// one by one.
#include "tests/engine/storage/BTreeModel.h"
#include "tests/engine/storage/PageManFixture.h"

#include "engine/core/TdbError.h"
#include "engine/expr/TdbTypeCodes.h"
#include "engine/storage/TdbBPlusTree.h"
#include "engine/storage/TdbIndexFile.h"

#include <cstdio>
#include <map>

namespace {

// Keeps the storages by file name, so a tree can be closed and opened again on the same file. The
// map owns each storage, and the tree built on it must not outlive it.
class BPlusTreeBulkBuildTest : public PageManTest {
public:
    std::unique_ptr<TTdbBPlusTree> NewTree(const std::u16string& Name, int32_t PageSize) {
        FStorages[Name] = Created(Name);
        auto tree = std::make_unique<TTdbBPlusTree>(*FStorages[Name], 6, StringItemLess);
        tree->New(PageSize);
        return tree;
    }
    // Flushes and destroys the tree before its storage, then opens the storage again with a new
    // tree whose Open reads what was flushed.
    std::unique_ptr<TTdbBPlusTree> Reopen(std::unique_ptr<TTdbBPlusTree> Tree, const std::u16string& Name) {
        Tree->Flush();
        Tree.reset();
        FStorages[Name].reset();
        FStorages[Name] = Opened(Name, 4096);
        auto tree = std::make_unique<TTdbBPlusTree>(*FStorages[Name], 6, StringItemLess);
        tree->Open();
        return tree;
    }

    std::map<std::u16string, std::unique_ptr<TTdbClientStorage>> FStorages;
};

// Count distinct string items of varying length (equal keys with different
// record numbers among them), in random order.
std::vector<TItem> RandomItems(int Count, uint32_t Seed) {
    std::mt19937 random(Seed);
    std::vector<TItem> items;
    // The seed makes the same Count give the same items, and their record numbers run from 1 to
    // Count.
    for (int i = 0; i < Count; ++i) items.push_back(StringItem(RandomWord(random, 30), i + 1));
    return items;
}

struct BuildCase {
    int32_t PageSize;
    int Count;
};

class BPlusTreeBuildCaseTest : public BPlusTreeBulkBuildTest, public ::testing::WithParamInterface<BuildCase> {};

// The model keeps the items in order. One tree gets them in random order through Insert, the other
// in the model's order through BulkAppend, and both must pass the same checks against the model.
TEST_P(BPlusTreeBuildCaseTest, AgreesWithItemByItemInsertionAndKeepsWorking) {
    const BuildCase c = GetParam();
    const std::vector<TItem> items = RandomItems(c.Count, static_cast<uint32_t>(c.Count));
    TTreeModel model(StringItemLess);
    for (const TItem& item : items) model.Insert(item);

    auto inserted = NewTree(u"inserted.tdbi", c.PageSize);
    for (const TItem& item : items) ASSERT_TRUE(inserted->Insert(item));
    auto built = NewTree(u"built.tdbi", c.PageSize);
    built->BeginBulkBuild();
    for (size_t i = 0; i < model.Size(); ++i) built->BulkAppend(model.At(i));
    built->EndBulkBuild();

    std::mt19937 random(7);
    // 35 bytes, the item size also used in the level count below.
    const size_t buffer = 4 + 1 + 30;
    model.Verify(*inserted, buffer, random);
    model.Verify(*built, buffer, random);
    EXPECT_EQ(built->ItemCount(), c.Count);
    if (c.Count > 0) {
        // For these items, building bottom-up needs no more pages than inserting one by one.
        EXPECT_LE(built->TreePageCount(), inserted->TreePageCount());
    }
    if (c.Count >= 8000) {
        EXPECT_GE(built->Height(), 3);
    }
    for (int probe = 0; probe < 300; ++probe) {
        // No stored item has record number 0, so a probe whose word matches a stored one still
        // looks for an item that is not there.
        const TItem missing = StringItem(RandomWord(random, 30), 0);
        model.VerifyFind(*built, missing, buffer);
        model.VerifyFind(*inserted, missing, buffer);
    }

    // Reopened, then changed: inserts split full pages, deletes merge them.
    built = Reopen(std::move(built), u"built.tdbi");
    model.Verify(*built, buffer, random);
    std::vector<TItem> pool(items);
    for (int step = 0; step < 3000; ++step) {
        if (step % 2 == 0 || pool.empty()) {
            // Record numbers from 100000 on keep the new items apart from the original ones, which
            // end at 8000 at most.
            const TItem item = StringItem(RandomWord(random, 30), 100000 + step);
            ASSERT_TRUE(built->Insert(item));
            model.Insert(item);
            pool.push_back(item);
        } else {
            const size_t at = std::uniform_int_distribution<size_t>(0, pool.size() - 1)(random);
            ASSERT_TRUE(built->Delete(pool[at]));
            model.Erase(pool[at]);
            // Moving the last item into the gap removes the deleted one without shifting the rest
            // of the pool.
            pool[at] = pool.back();
            pool.pop_back();
        }
    }
    model.Verify(*built, buffer, random);
    built = Reopen(std::move(built), u"built.tdbi");
    model.Verify(*built, buffer, random);
}

// Covers an empty build, a single item, a small tree, a deep tree of small pages and a large tree
// of big pages. The test names read like Page512Items8000.
INSTANTIATE_TEST_SUITE_P(Sizes, BPlusTreeBuildCaseTest,
                         ::testing::Values(BuildCase{4096, 0}, BuildCase{4096, 1}, BuildCase{512, 40},
                                           BuildCase{512, 8000}, BuildCase{4096, 6000}),
                         [](const auto& info) {
                             return "Page" + std::to_string(info.param.PageSize) + "Items" +
                                    std::to_string(info.param.Count);
                         });

TEST_F(BPlusTreeBulkBuildTest, FillsLeavesLeftToRightAndBuildsSeveralInnerLevels) {
    auto tree = NewTree(u"levels.tdbi", 512);
    tree->BeginBulkBuild();
    char text[31];
    for (int i = 0; i < 20000; ++i) {
        // Zero-padding to 30 digits makes text order match number order, so BulkAppend gets the
        // items in ascending order.
        std::snprintf(text, sizeof text, "%030d", i);
        tree->BulkAppend(StringItem(text, 1));
    }
    tree->EndBulkBuild();
    // 35-byte items with their slots: 13 to a 512-byte leaf, 1539 leaves; an
    // inner page takes 12 children once full (11 keys and the leftmost child):
    // 129 pages above the leaves, 11 above those, and the root.
    EXPECT_EQ(tree->Height(), 4);
    EXPECT_EQ(tree->ItemCount(), 20000);
    const TTdbTreeCheck check = tree->Check();
    EXPECT_EQ(check.Fault, u"");
    EXPECT_EQ(check.ItemCount, 20000);
    EXPECT_EQ(check.WrongSortCount, 0);
    EXPECT_EQ(check.TreePages, tree->TreePageCount());
    TItem first(4 + 1 + 30);
    ASSERT_EQ(tree->FindFirst(first), kTreeFound);
    // The smallest item is found first, which fits leaves filled in the order the items were
    // given.
    EXPECT_EQ(TextOf(first), "000000000000000000000000000000");
}

TEST_F(BPlusTreeBulkBuildTest, ABuildNeedsAnEmptyTreeAndRefusesKeysTooLarge) {
    auto tree = NewTree(u"refuse.tdbi", 512);
    ASSERT_TRUE(tree->Insert(StringItem("a", 1)));
    // A build starts only on an empty tree, so it is accepted after Clear.
    EXPECT_THROW(tree->BeginBulkBuild(), ETdbEngine);
    tree->Clear();
    tree->BeginBulkBuild();
    try {
        // A 200-character key is refused during the build, and the tree is still empty and sound
        // after EndBulkBuild.
        tree->BulkAppend(StringItem(std::string(200, 'x'), 1));
        FAIL() << "a key too long went in";
    } catch (const ETdbEngine& error) {
        EXPECT_EQ(error.Code(), kTdbErrIndexItemTooLarge);
    }
    tree->EndBulkBuild();
    EXPECT_TRUE(tree->IsEmpty());
    EXPECT_EQ(tree->Check().Fault, u"");
}

// ---- the index file's bulk insert ----------------------------------------------------------------

class IndexBulkInsertTest : public PageManTest {
public:
    // Builds an index with one variable-size string level ordered by StringItemLess. Errors are
    // collected in FErrors rather than stopping the test, and the page size is chosen for a
    // capacity of 1000.
    std::unique_ptr<TTdbIndexFile> NewIndex(const std::u16string& FileName) {
        auto index = std::make_unique<TTdbIndexFile>(&FServices, 6, Client(FileName));
        index->SetName(u"ByKey");
        index->SetOnError([this](int16_t code, const TTdbMsgArgs&) { FErrors.push_back(code); });
        TTdbSortDef def;
        def.Items[def.LevelCount++] = TTdbSortItem{kTypeString, 2, 31, false};
        def.IsVarSize = true;
        def.CalcSize();
        index->SetIndexDefinition(std::move(def));
        index->SetCompareFunction(StringItemLess);
        EXPECT_EQ(index->NewStorage(index->CalcPageSizeForCapacity(1000)), 0);
        return index;
    }
    int16_t Insert(TTdbIndexFile& Index, const std::vector<TItem>& Items) {
        size_t next = 0;
        // BulkInsert pulls the items through the callback, which copies the next item into the
        // given span and returns its length, or 0 once all have been given.
        return Index.BulkInsert(static_cast<int32_t>(Items.size()), [&](std::span<uint8_t> item) -> int32_t {
            if (next == Items.size()) return 0;
            const TItem& made = Items[next++];
            std::copy(made.begin(), made.end(), item.begin());
            return static_cast<int32_t>(made.size());
        }, {});
    }

    TTdbServices FServices{1};
    std::vector<int16_t> FErrors;
};

TEST_F(IndexBulkInsertTest, ItemsOutOfOrderAndRepeatedOnesEndInTheSameIndex) {
    // Sorted, with one item repeated, then a tail out of order.
    std::vector<TItem> items = RandomItems(5000, 3);
    std::vector<TItem> sorted = items;
    std::sort(sorted.begin(), sorted.end(), [](const TItem& a, const TItem& b) { return StringItemLess(a, b); });
    std::vector<TItem> handed(sorted.begin(), sorted.begin() + 4000);
    // Item 1999 is repeated right after itself, at position 2000.
    handed.insert(handed.begin() + 2000, handed[1999]);
    // After the first 4000, the 1000 largest items follow in descending order, so the order breaks
    // there.
    handed.insert(handed.end(), sorted.rbegin(), sorted.rend() - 4000);

    auto index = NewIndex(u"bulk.tdbi");
    ASSERT_EQ(Insert(*index, handed), 0);
    EXPECT_TRUE(FErrors.empty());
    // The repeated item counts once: 5000 items and no error reported.
    EXPECT_EQ(index->ItemCount(), 5000);
    TTreeModel model(StringItemLess);
    for (const TItem& item : items) model.Insert(item);
    std::mt19937 random(1);
    model.Verify(*index->BTree(), 4 + 1 + 30, random);

    // Into an index that holds items already, one by one.
    auto more = NewIndex(u"more.tdbi");
    // sorted[10] is already in the index, so the full list arrives with one item present, and the
    // count still ends at 5000.
    ASSERT_EQ(Insert(*more, {sorted[10]}), 0);
    ASSERT_EQ(Insert(*more, sorted), 0);
    EXPECT_EQ(more->ItemCount(), 5000);
    model.Verify(*more->BTree(), 4 + 1 + 30, random);
}

} // namespace
