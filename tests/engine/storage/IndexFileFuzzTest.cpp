// Index files under random damage: thousands of valid files of each kind with
// flipped bytes, broken links, counts and slots, and cut short. Each must be
// refused when opened or have its damage reported by Check, and no operation
// may crash, hang or let an exception escape. A file that Check finds sound
// must behave: its walk meets every item once, and items go in and out.
// (Run it under the address and undefined-behaviour sanitizers as well.)
#include "tests/engine/storage/BTreeModel.h"
#include "tests/engine/storage/PageManFixture.h"

#include "engine/expr/TdbTypeCodes.h"
#include "engine/storage/TdbIndexFile.h"

namespace {

// One file kind to fuzz: file name, level, string or integer keys, and the page size used both to
// create the file and to find page starts when mutating.
struct Sample {
    const char* File;
    int16_t Level;
    bool Strings;
    int32_t PageSize;
};

class IndexFileFuzzTest : public PageManTest, public ::testing::WithParamInterface<Sample> {
public:
    TTdbItemLess Less() const {
        // The comparison matches the sample's key type: string items or integer items.
        return GetParam().Strings ? TTdbItemLess(StringItemLess) : TTdbItemLess(IntItemLess);
    }
    TItem RandomItem(std::mt19937& random) const {
        // Record numbers stay in 1 to 30, so the extra item, numbered from 1000000, never equals a
        // stored one.
        const int32_t recordNo = std::uniform_int_distribution<int32_t>(1, 30)(random);
        if (!GetParam().Strings)
            return IntItem(std::uniform_int_distribution<int32_t>(0, 200)(random), recordNo);
        // Passes 0 at level 6, where string keys are variable size, and elsewhere 11, the fixed
        // width of the sort item in ValidFile.
        return StringItem(RandomWord(random, 10), recordNo, GetParam().Level == 6 ? 0 : 11);
    }
    std::unique_ptr<TTdbIndexFile> Index(const std::string& file) {
        auto index = std::make_unique<TTdbIndexFile>(&FServices, GetParam().Level, Client(Utf8ToUtf16(file)));
        index->SetName(u"Fuzz");
        index->SetCompareFunction(Less());
        return index;
    }
    // A valid file with a few hundred items and some free pages.
    std::string ValidFile(std::mt19937& random) {
        const Sample sample = GetParam();
        auto index = Index(sample.File);
        TTdbSortDef def;
        def.LevelCount = 1;
        def.Items[0] = sample.Strings ? TTdbSortItem{kTypeString, 1, 11, false}
                                      : TTdbSortItem{kTypeInteger, 1, 4, false};
        def.IsVarSize = sample.Level == 6 && sample.Strings;
        def.CalcSize();
        index->SetIndexDefinition(std::move(def));
        EXPECT_EQ(index->NewStorage(sample.PageSize), 0);
        std::vector<TItem> items;
        for (int i = 0; i < 700; ++i) {
            items.push_back(RandomItem(random));
            EXPECT_EQ(index->Add_Index(items.back()), 0);
        }
        // Every second item of the first 600 is deleted. The result is not checked: a random item
        // can repeat, and a second delete of the same item has nothing left to remove.
        for (int i = 0; i < 300; ++i) index->Loesche_Index(items[static_cast<size_t>(i) * 2]);
        EXPECT_EQ(index->Close(true), 0);
        return FDir.Read(sample.File);
    }

    TTdbServices FServices{1};
};

std::string Mutated(std::string bytes, int32_t pageSize, std::mt19937& random) {
    auto pick = [&random](int64_t n) { return std::uniform_int_distribution<int64_t>(0, n - 1)(random); };
    // Counts whole pages only; a trailing partial page is ignored.
    const int64_t pages = static_cast<int64_t>(bytes.size()) / pageSize;
    auto put = [&bytes](int64_t at, uint32_t value, int width) {
        // Writes value little-endian, width bytes long, clipped at the end of the data, since an
        // offset near a page end can lie past a short file.
        for (int i = 0; i < width && at + i < static_cast<int64_t>(bytes.size()); ++i)
            bytes[static_cast<size_t>(at + i)] = static_cast<char>(value >> (8 * i));
    };
    switch (pick(4)) {
    case 0: // a few bytes anywhere
        for (int64_t i = 0, n = 1 + pick(6); i < n; ++i)
            bytes[static_cast<size_t>(pick(static_cast<int64_t>(bytes.size())))] ^=
                static_cast<char>(1 + pick(255));
        break;
    case 1: { // a link, count or slot of a page set to a value at its edge
        // At least 1, so pick never gets an empty range when the file is shorter than one page.
        const int64_t page = pick(std::max<int64_t>(pages, 1));
        const uint32_t values[] = {0,
                                   1,
                                   2,
                                   3,
                                   static_cast<uint32_t>(page),
                                   static_cast<uint32_t>(pages - 1),
                                   static_cast<uint32_t>(pages),
                                   static_cast<uint32_t>(pages + 1),
                                   0x7FFF,
                                   0xFFFF,
                                   0x7FFFFFFF,
                                   0xFFFFFFFF,
                                   static_cast<uint32_t>(pageSize),
                                   static_cast<uint32_t>(pageSize - 2),
                                   8,
                                   4};
        const int64_t offsets[] = {0,
                                   2,
                                   4,
                                   6,
                                   8,
                                   10,
                                   14,
                                   16,
                                   18,
                                   20,
                                   22,
                                   24,
                                   28,
                                   pageSize - 2,
                                   pageSize - 4,
                                   pageSize - 6,
                                   pageSize - 8,
                                   pageSize - 12};
        // Offsets are relative to the page start; with 256-byte pages, pageSize - 12 lands at byte
        // 244 of the page.
        const int64_t at = page * pageSize + offsets[pick(std::size(offsets))];
        put(at, values[pick(std::size(values))], pick(2) == 0 ? 2 : 4);
        break;
    }
    case 2: // cut short
        // The new length is 0 to size - 1, so the file always loses at least one byte and may end
        // up empty.
        bytes.resize(static_cast<size_t>(pick(static_cast<int64_t>(bytes.size()))));
        break;
    default: { // a stretch of a page overwritten with another page's bytes
        // Copying between pages needs at least two; with fewer, this round leaves the bytes
        // unchanged.
        if (pages < 2) break;
        const int64_t from = pick(pages) * pageSize, to = pick(pages) * pageSize;
        const int64_t length = 1 + pick(pageSize);
        bytes.replace(static_cast<size_t>(to), static_cast<size_t>(length), bytes, static_cast<size_t>(from),
                      static_cast<size_t>(length));
        // The copied stretch never runs past the last whole page, so this only drops a trailing
        // partial page.
        bytes.resize(static_cast<size_t>(pages * pageSize));
        break;
    }
    }
    return bytes;
}

TEST_P(IndexFileFuzzTest, DamagedFilesAreRefusedOrReportedAndNeverCrash) {
    const Sample sample = GetParam();
    // The seed depends on the sample, so every run is repeatable. Level 2 with 256-byte pages
    // gives 2*7+256 = 270; levels 5 and 6 with 512-byte pages give 547 and 554.
    std::mt19937 random(static_cast<uint32_t>(sample.Level * 7 + sample.PageSize));
    const std::string valid = ValidFile(random);
    int refused = 0, reported = 0, sound = 0;
    for (int round = 0; round < 200; ++round) {
        FDir.Write(sample.File, Mutated(valid, sample.PageSize, random));
        auto index = Index(sample.File);
        // A file refused on opening is counted and takes no further steps.
        if (index->Open() != 0) {
            ++refused;
            continue;
        }
        const TTdbTreeCheck check = index->Check();
        // Clean means Check found neither a fault text nor items out of order.
        const bool clean = check.Fault.empty() && check.WrongSortCount == 0;
        (clean ? sound : reported) += 1;

        // A walk over whatever is there ends, also on a damaged file.
        std::vector<uint8_t> key(static_cast<size_t>(index->IndSize()));
        int64_t walked = 0;
        // The bound of ItemCount + 10 steps ends a walk that loops through damaged links; on a
        // clean file the count must match exactly.
        for (int16_t result = index->Erster_Index(key); result == 0 && walked <= check.ItemCount + 10;
             result = index->Naechster_Index(key))
            ++walked;
        for (int probe = 0; probe < 5; ++probe) {
            TItem item = RandomItem(random);
            // Probe items are sized to IndSize so every operation gets a whole key. Their results
            // are ignored: on a damaged file only the absence of a crash counts.
            item.resize(key.size());
            index->Suche_Index(item);
            index->CalcItemSequenceNo(item);
            index->Vorheriger_Index(item);
        }
        TItem extra = RandomItem(random); // with a record number no valid item has
        // The record number sits in the item's first four bytes, little-endian.
        PutLE32(extra.data(), static_cast<uint32_t>(1000000 + round));
        const int16_t added = index->Add_Index(extra);
        const int16_t removed = index->Loesche_Index(extra);
        // Only a clean file must keep its promises: the walk met every item, the extra item went
        // in and out, and a second Check sees the same count.
        if (clean) {
            EXPECT_EQ(walked, check.ItemCount) << "round " << round;
            EXPECT_EQ(added, 0) << "round " << round;
            EXPECT_EQ(removed, 0) << "round " << round;
            const TTdbTreeCheck after = index->Check();
            EXPECT_EQ(after.Fault, u"") << "round " << round;
            EXPECT_EQ(after.WrongSortCount, 0) << "round " << round;
            EXPECT_EQ(after.ItemCount, check.ItemCount) << "round " << round;
        }
        index->Close(true);
        // Stops at the first failure instead of repeating it for every remaining round.
        if (HasFailure()) break;
    }
    // Each outcome must occur at least once in 200 rounds, so the mutations reach refused opens,
    // reported damage and undamaged files alike.
    EXPECT_GT(refused, 0);
    EXPECT_GT(reported, 0);
    EXPECT_GT(sound, 0);
}

// Instances are named by level: Level2, Level5 and Level6.
INSTANTIATE_TEST_SUITE_P(Kinds, IndexFileFuzzTest,
                         ::testing::Values(Sample{"fuzz.ind", 2, false, 256},
                                           Sample{"fuzz5.ind", 5, true, 512},
                                           Sample{"fuzz.tdbi", 6, true, 512}),
                         [](const auto& info) { return "Level" + std::to_string(info.param.Level); });

} // namespace
