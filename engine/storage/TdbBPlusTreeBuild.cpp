// Building a B+ tree bottom-up from sorted items. The open page of every level
// is kept in memory and written once, when it is full or the build ends; page
// numbers are taken from the end of the file in the order pages are started,
// so a build of n items writes each page once and compares nothing. Leaves are
// filled as far as they go (a dictionary is mostly read); inner pages too.
//
// When an inner page is full, its last entry moves up instead of the incoming
// one: the separator between the full page and the new one is the last key of
// the full page, and the new page starts with that key's child as its leftmost
// child and then takes the incoming entry, so no inner page is left without a
// key.
#include "engine/storage/TdbBPlusTree.h"

#include "engine/core/TdbError.h"

#include <cstring>

namespace {

constexpr int32_t kChildSize = 4;

int32_t EndOf(const std::vector<uint8_t>& Bytes, int32_t PageSize, int32_t Index) {
    return GetLE16(Bytes.data() + PageSize - 2 - 2 * (Index + 1));
}

// Starts Page empty as page PageNo: the link at its head (a leaf's previous
// leaf, an inner page's leftmost child), its entries from DataStart on.
template <class TPage>
void StartPage(TPage& Page, int32_t PageSize, int32_t PageNo, int32_t Link, int32_t DataStart) {
    Page.PageNo = PageNo;
    Page.Bytes.assign(static_cast<size_t>(PageSize), 0);
    PutLE32(Page.Bytes.data(), static_cast<uint32_t>(Link));
    Page.Count = 0;
    Page.DataEnd = DataStart;
}

// Takes the Size bytes just written at the page's data end as its next entry:
// the entry's end goes into the offsets at the page's foot, and the count.
template <class TPage>
void EndEntry(TPage& Page, int32_t PageSize, int32_t Size) {
    Page.DataEnd += Size;
    PutLE16(Page.Bytes.data() + PageSize - 2 - 2 * (Page.Count + 1), static_cast<uint16_t>(Page.DataEnd));
    ++Page.Count;
    PutLE16(Page.Bytes.data() + PageSize - 2, static_cast<uint16_t>(Page.Count));
}

} // namespace

void TTdbBPlusTree::BeginBulkBuild() {
    GuardedChange(kTdbErrIndexWrite, FileName(), [&] {
        RequireOpen();
        if (FHeight != 0 || FItemCount != 0) Damaged(u"a bulk build needs an empty tree");
        ForgetPositions();
        FBuild.clear();
        FBuildActive = true;
    });
}

void TTdbBPlusTree::BuildWritePage(const TBuildPage& Page) {
    FFreeSite->InitPage(Page.PageNo + FPageBase);
    FFreeSite->Modify();
    std::memcpy(FFreeSite->GetAddress(0), Page.Bytes.data(), static_cast<size_t>(FPageSize));
    FFreeSite->UnloadPage();
}

void TTdbBPlusTree::BulkAppend(std::span<const uint8_t> Item) {
    const int64_t keySize = static_cast<int64_t>(Item.size()) - FValueSize;
    if (keySize < 1 || keySize > MaxKeySize()) throw ETdbEngine(kTdbErrIndexItemTooLarge, FileName());
    // No GuardedChange here: it would wrap every item in a function object.
    try {
        if (!FBuildActive) Damaged(u"no bulk build is running");
        const auto size = static_cast<int32_t>(Item.size());
        const auto startLeaf = [&](TBuildPage& Leaf, int32_t PageNo, int32_t Prev) {
            StartPage(Leaf, FPageSize, PageNo, Prev, TTdbBPlusLeafPage::kDataStart);
        };
        if (FBuild.empty()) {
            FBuild.emplace_back();
            startLeaf(FBuild[0], AllocPage(), 0);
            FBuild[0].FirstPageNo = FBuild[0].PageNo;
        } else if (FBuild[0].DataEnd + size + 2 > FPageSize - 2 - 2 * FBuild[0].Count) {
            // The leaf is full: the next one starts with this item, whose key goes up.
            const int32_t next = AllocPage();
            TBuildPage& leaf = FBuild[0];
            PutLE32(leaf.Bytes.data() + 4, static_cast<uint32_t>(next));
            BuildWritePage(leaf);
            startLeaf(leaf, next, leaf.PageNo);
            BuildAddToInner(1, Item.first(static_cast<size_t>(keySize)), next);
        }
        TBuildPage& leaf = FBuild[0];
        std::memcpy(leaf.Bytes.data() + leaf.DataEnd, Item.data(), Item.size());
        EndEntry(leaf, FPageSize, size);
        ++FItemCount;
    } catch (const ETdbTreeDamage& damage) {
        FTreeError = damage.TreeError();
        throw ETdbEngine(kTdbErrIndexWrite, FileName());
    } catch (const ETdbPageManager&) {
        FTreeError = kTreeErrWrite;
        throw ETdbEngine(kTdbErrIndexWrite, FileName());
    }
}

// Adds Key with the child page right of it to the open page of Level (1 the
// level above the leaves).
void TTdbBPlusTree::BuildAddToInner(size_t Level, std::span<const uint8_t> Key, int32_t Child) {
    const auto keySize = static_cast<int32_t>(Key.size());
    const auto startInner = [&](TBuildPage& Page, int32_t PageNo, int32_t Leftmost) {
        StartPage(Page, FPageSize, PageNo, Leftmost, TTdbBPlusInnerPage::kDataStart);
    };
    const auto append = [&](TBuildPage& Page, const uint8_t* KeyBytes, int32_t Size, int32_t ChildNo) {
        std::memcpy(Page.Bytes.data() + Page.DataEnd, KeyBytes, static_cast<size_t>(Size));
        PutLE32(Page.Bytes.data() + Page.DataEnd + Size, static_cast<uint32_t>(ChildNo));
        EndEntry(Page, FPageSize, Size + kChildSize);
    };
    if (Level > static_cast<size_t>(kMaxHeight - 1)) Damaged(u"the tree is too high");
    if (FBuild.size() <= Level) {
        // A new level: its first page's leftmost child is the first page below.
        const int32_t firstBelow = FBuild[Level - 1].FirstPageNo;
        FBuild.emplace_back();
        startInner(FBuild[Level], AllocPage(), firstBelow);
        FBuild[Level].FirstPageNo = FBuild[Level].PageNo;
    }
    TBuildPage& page = FBuild[Level];
    if (page.DataEnd + keySize + kChildSize + 2 <= FPageSize - 2 - 2 * page.Count) {
        append(page, Key.data(), keySize, Child);
        return;
    }
    // Full: its last entry goes up, its child leads the new page.
    const int32_t last = page.Count - 1;
    const int32_t start = last == 0 ? TTdbBPlusInnerPage::kDataStart : EndOf(page.Bytes, FPageSize, last - 1);
    const int32_t upSize = EndOf(page.Bytes, FPageSize, last) - start - kChildSize;
    std::vector<uint8_t> up(page.Bytes.begin() + start, page.Bytes.begin() + start + upSize);
    const auto upChild = static_cast<int32_t>(GetLE32(page.Bytes.data() + start + upSize));
    PutLE16(page.Bytes.data() + FPageSize - 2 - 2 * (last + 1), 0);
    page.Count = last;
    page.DataEnd = start;
    PutLE16(page.Bytes.data() + FPageSize - 2, static_cast<uint16_t>(page.Count));
    std::memset(page.Bytes.data() + start, 0, static_cast<size_t>(upSize + kChildSize));
    BuildWritePage(page);
    const int32_t next = AllocPage();
    startInner(page, next, upChild);
    append(page, Key.data(), keySize, Child);
    BuildAddToInner(Level + 1, up, next);
}

void TTdbBPlusTree::EndBulkBuild() {
    GuardedChange(kTdbErrIndexWrite, FileName(), [&] {
        if (!FBuildActive) return;
        FBuildActive = false;
        ForgetPositions(); // the build rewrites pages a kept position may point into
        for (const TBuildPage& page : FBuild) BuildWritePage(page);
        if (!FBuild.empty()) {
            FRootPage = FBuild.back().PageNo;
            FHeight = static_cast<int32_t>(FBuild.size());
        }
        FBuild.clear();
        WriteHeader();
    });
}
