/*
 * Keeps fixed-size items in sorted order in a paged B-tree on a client storage: page 0 carries the
 * tree header at FOffset and the free-list head, page 1 is always the root, and other pages are
 * nodes or free pages. A node page starts with its leftmost child link and a 16-bit count,
 * followed by slots that each hold a right child link and then an item, links being 32-bit in the
 * wide layout and 16-bit otherwise. New or Open must come first; Search fills FPath and FPathSites
 * from the root down, and finding, sequence numbers, inserting and deleting all work from that
 * path. Inserts split full pages upward after checking that enough pages can be had, deletes merge
 * or rotate pages upward, freed pages are chained through negated first links, and WriteHeader
 * stores the changed counts back into page 0.
 */
#include "engine/storage/TdbBTree.h"

#include "engine/core/TdbError.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Smallest page size CheckPageSize accepts.
constexpr int32_t kMinPageSize = 256;
// Page-size and page-count ceilings come in pairs: the wide values apply from Version 4 on and the
// narrow ones before it, as GetMaxPageSize and MaxPageCount choose.
constexpr int32_t kWideMaxPageSize = 16 * 1024 * 1024;
constexpr int32_t kNarrowMaxPageSize = 16384;
constexpr int32_t kWideMaxPageCount = 1073741822;
constexpr int32_t kNarrowMaxPageCount = 32766;
// Bytes the tree header takes after FOffset in page 0, wide and narrow; CheckPageSize and
// ReadHeader reject pages too small to hold it there.
constexpr int32_t kWideHeaderSize = 24;
constexpr int32_t kNarrowHeaderSize = 14;
// CalcPageSize starts from this size and only ever doubles it.
constexpr int32_t kFirstPageSize = 4096;
// CalcPageSize grows the page until at least this many slots fit.
constexpr int32_t kMinSlotsPerPage = 39;
// Up to this many pages CalcItemSequenceNo counts items exactly; above it, it estimates from the
// root alone.
constexpr int32_t kExactSequenceLimit = 1000;
// The root always lives in page 1, so a root split moves the old contents out instead of moving
// the root; ChildPage refuses links to it.
constexpr int32_t kRootPage = 1;

// Turns a number into UTF-16 text for the damage messages.
std::u16string Num(int64_t Value) { return Utf8ToUtf16(std::to_string(Value)); }

} // namespace

// The comparer passed as Less decides item order, equality (neither is less) and the sort check;
// the tree stays closed until New or Open.
TTdbBTree::TTdbBTree(TTdbClientStorage& Storage, int16_t Version, int32_t Offset, TTdbItemLess Less)
    : TTdbTreeBase(Storage), FVersion(Version), FOffset(Offset), FLess(std::move(Less)) {}

// Releases every page site the tree holds.
TTdbBTree::~TTdbBTree() { Close(); }

// Version 4 and later use the wide limits, earlier versions the narrow ones; HeaderSize and
// MaxPageCount switch on the same test.
int32_t TTdbBTree::GetMaxPageSize(int16_t Version) {
    return Version >= 4 ? kWideMaxPageSize : kNarrowMaxPageSize;
}

int32_t TTdbBTree::MaxPageCount(int16_t Version) {
    return Version >= 4 ? kWideMaxPageCount : kNarrowMaxPageCount;
}

int32_t TTdbBTree::HeaderSize(int16_t Version) { return Version >= 4 ? kWideHeaderSize : kNarrowHeaderSize; }

// A slot is the item plus its 4- or 2-byte link; starting at 4096 the size doubles until a slot
// and 8 more bytes fit, until 39 slots fit and, before Version 4, until (size - 4) / slot x 65535
// reaches twice Capacity, never beyond the version's maximum. Example: Version 4 with KeySize 200
// gives slot 204; 4096 holds 20 slots, 8192 holds 40, so the result is 8192.
int32_t TTdbBTree::CalcPageSize(int16_t Version, int32_t KeySize, int32_t Capacity) {
    const int64_t slot = int64_t{KeySize} + (Version >= 4 ? 4 : 2);
    const int64_t maxSize = GetMaxPageSize(Version);
    int64_t size = kFirstPageSize;
    while (size < slot + 8 && size < maxSize) size *= 2;
    while (size / slot < kMinSlotsPerPage && size < maxSize) size *= 2;
    if (Version < 4)
        while ((size - 4) / slot * 65535 < 2 * int64_t{Capacity} && size < maxSize) size *= 2;
    return static_cast<int32_t>(std::min(size, maxSize));
}

// ---- header ---------------------------------------------------------------

int32_t TTdbBTree::OrderFor(int32_t PageSize) const {
    // Order is half the number of whole slots that fit after the page header, so a node holds at
    // most 2 x order items; e.g. room for 81 slots gives order 40 and at most 80 items. Before a
    // slot size is known the result is 0.
    if (FSlotSize <= 0) return 0;
    return (PageSize - PageHeaderSize()) / FSlotSize / 2;
}

void TTdbBTree::CheckPageSize(int32_t PageSize) const {
    // The file system's page size: a tree page must either divide it or be a whole multiple of it,
    // so with 4096 both 1024 and 8192 pass but 6144 does not.
    const int32_t tile = FStorage->FileSystem().GetPageSize();
    if (PageSize < kMinPageSize || PageSize > GetMaxPageSize(FVersion) ||
        (PageSize <= tile ? tile % PageSize != 0 : PageSize % tile != 0) ||
        FOffset + HeaderSize(FVersion) > PageSize)
        throw ETdbTreeDamage(kTreeErrPageSize,
                             u"Invalid page size " + Num(PageSize) + u" in index \"" + FileName() + u"\"");
}

// Starts an empty tree: page 0 with the header is the only page, height and page count are 0 and
// the free list is empty.
void TTdbBTree::New(int32_t PageSize) {
    Close();
    FTreeError = kTreeErrNone;
    CheckPageSize(PageSize);
    // The slot size must be set before OrderFor, which divides by it.
    FSlotSize = FKeySize + LinkSize();
    FPageSize = PageSize;
    FOrder = FKeySize >= 1 ? OrderFor(PageSize) : 0;
    // The header keeps the key size in 16 bits, so wider items are refused, and an order below 1
    // means not even two slots fit a page.
    if (FOrder < 1 || FKeySize > 0xFFFF)
        throw ETdbTreeDamage(kTreeErrPageSize,
                             u"Items of " + Num(FKeySize) + u" bytes do not fit pages of " + Num(PageSize));
    FHeight = 0;
    FPageCount = 0;
    FFreeHead = 0;
    FStorage->SetPageSize(PageSize);
    FStorage->SetPageCount(1);
    // FHeaderSite keeps page 0 loaded while the tree is open; WriteHeader writes through it.
    FHeaderSite = FStorage->CreatePageSite();
    FHeaderSite->InitPage(0);
    FOpen = true;
    WriteHeader();
}

void TTdbBTree::Open() {
    Close();
    FTreeError = kTreeErrNone;
    FHeaderSite = FStorage->CreatePageSite();
    FOpen = true;
    // On any failure Close undoes the partial open and the exception passes on, so the object is
    // left closed.
    try {
        FHeaderSite->LoadPage(0);
        ReadHeader();
    } catch (...) {
        Close();
        throw;
    }
}

// The destructor, New and Open all begin here, so no page site from a former tree survives.
void TTdbBTree::Close() {
    FHeaderSite.reset();
    for (auto& site : FPathSites) site.reset();
    for (auto& site : FWalkSites) site.reset();
    FSiblingSite.reset();
    FNewSite.reset();
    FFreeSite.reset();
    FOpen = false;
}

// Wide layout: 32-bit page size at 0, 16-bit key size, slot size and height at 4, 6 and 8, 32-bit
// page count at 10, 16-bit order and capacity at 14 and 16; the narrow layout uses 16-bit fields
// at 0 to 12.
void TTdbBTree::ReadHeader() {
    if (FOffset + HeaderSize(FVersion) > FHeaderSite->PageSize())
        Damaged(u"the tree header lies outside page 0");
    const uint8_t* h = Bytes(*FHeaderSite) + FOffset;
    int32_t pageSize, keySize, slotSize, height, pageCount, order, capacity;
    if (Wide()) {
        pageSize = static_cast<int32_t>(GetLE32(h));
        keySize = GetLE16(h + 4);
        slotSize = GetLE16(h + 6);
        height = GetLE16(h + 8);
        pageCount = static_cast<int32_t>(GetLE32(h + 10));
        order = GetLE16(h + 14);
        capacity = GetLE16(h + 16);
    } else {
        pageSize = GetLE16(h);
        keySize = GetLE16(h + 2);
        slotSize = GetLE16(h + 4);
        height = GetLE16(h + 6);
        pageCount = GetLE16(h + 8);
        order = GetLE16(h + 10);
        capacity = GetLE16(h + 12);
    }
    CheckPageSize(pageSize);
    // Both are stored before the checks below because OrderFor reads FSlotSize.
    FKeySize = keySize;
    FSlotSize = slotSize;
    // Slot size, order and capacity must all agree with what New would derive from the key and
    // page size, capacity being twice the order.
    if (keySize < 1 || slotSize != keySize + LinkSize() || order < 1 || order != OrderFor(pageSize) ||
        capacity != 2 * order)
        throw ETdbTreeDamage(kTreeErrPageSize,
                             u"Invalid item size or order in index \"" + FileName() + u"\"");
    // A tree of height h needs at least h pages, one per level.
    if (height > kMaxHeight || pageCount < 0 || pageCount > MaxPageCount(FVersion) ||
        (height > 0 && pageCount < height))
        Damaged(u"height " + Num(height) + u" and page count " + Num(pageCount) + u" contradict");
    FPageSize = pageSize;
    FOrder = order;
    FHeight = height;
    FPageCount = pageCount;
    // The storage takes the header's page size so later page loads match it.
    if (FStorage->PageSize() != pageSize) FStorage->SetPageSize(pageSize);
    // The file must hold page 0 plus every counted page.
    if (FStorage->PageCount() < int64_t{pageCount} + 1)
        Damaged(u"the file is shorter than its " + Num(pageCount) + u" pages");
    const uint8_t* page0 = Bytes(*FHeaderSite);
    // The free-list head is read at the layout's link width; 0 means the list is empty.
    FFreeHead =
        Wide() ? static_cast<int32_t>(GetLE32(page0 + FreeHeadOffset())) : GetLE16(page0 + FreeHeadOffset());
    if (FFreeHead < 0 || FFreeHead > pageCount) Damaged(u"the free list starts outside the file");
}

// Stores the fields in the layout ReadHeader expects, capacity always as twice the order; Writable
// marks page 0 modified first. Insert, Delete and Clear call it after changing height, page count
// or free list.
void TTdbBTree::WriteHeader() {
    uint8_t* page0 = Writable(*FHeaderSite);
    uint8_t* h = page0 + FOffset;
    if (Wide()) {
        PutLE32(h, static_cast<uint32_t>(FPageSize));
        PutLE16(h + 4, static_cast<uint16_t>(FKeySize));
        PutLE16(h + 6, static_cast<uint16_t>(FSlotSize));
        PutLE16(h + 8, static_cast<uint16_t>(FHeight));
        PutLE32(h + 10, static_cast<uint32_t>(FPageCount));
        PutLE16(h + 14, static_cast<uint16_t>(FOrder));
        PutLE16(h + 16, static_cast<uint16_t>(2 * FOrder));
        PutLE32(h + 18, static_cast<uint32_t>(FFreeHead));
    } else {
        PutLE16(h, static_cast<uint16_t>(FPageSize));
        PutLE16(h + 2, static_cast<uint16_t>(FKeySize));
        PutLE16(h + 4, static_cast<uint16_t>(FSlotSize));
        PutLE16(h + 6, static_cast<uint16_t>(FHeight));
        PutLE16(h + 8, static_cast<uint16_t>(FPageCount));
        PutLE16(h + 10, static_cast<uint16_t>(FOrder));
        PutLE16(h + 12, static_cast<uint16_t>(2 * FOrder));
        PutLE16(page0 + FreeHeadOffset(), static_cast<uint16_t>(FFreeHead));
    }
}

// Loads pages 1 to FPageCount in turn through one page site, each load replacing the one before.
void TTdbBTree::Preload() {
    RequireOpen();
    auto site = FStorage->CreatePageSite();
    for (int32_t page = 1; page <= FPageCount; ++page) site->LoadPage(page);
}

// After writing the storage out, sets the file to page 0 plus FPageCount pages when it differs,
// e.g. after Clear or after pages at the end were given up, and flushes that change too; read-only
// storage keeps its length.
void TTdbBTree::Flush() {
    RequireOpen();
    FStorage->Flush();
    if (!FStorage->ReadOnly() && FStorage->PageCount() != int64_t{FPageCount} + 1) {
        FStorage->SetPageCount(FPageCount + 1);
        FStorage->Flush();
    }
}

// ---- pages ----------------------------------------------------------------

void TTdbBTree::Damaged(const std::u16string& What) const {
    // Never returns: every check that calls it relies on the throw to stop the operation.
    throw ETdbTreeDamage(kTreeErrStructure, u"Index \"" + FileName() + u"\" is damaged: " + What);
}

uint8_t* TTdbBTree::Bytes(TTdbStoragePageSite& Site) { return Site.GetAddress(0); }

uint8_t* TTdbBTree::Writable(TTdbStoragePageSite& Site) {
    // Modify comes before the address so the change is recorded for writing.
    Site.Modify();
    return Site.GetAddress(0);
}

// Page 0 and pages past FPageCount are refused, and a count above 2 x order is damage, so slot
// arithmetic on the page stays inside it.
uint8_t* TTdbBTree::Load(TTdbStoragePageSite& Site, int32_t PageNo) {
    if (PageNo < 1 || PageNo > FPageCount)
        Damaged(u"a link leads to page " + Num(PageNo) + u" outside the file");
    Site.LoadPage(PageNo);
    uint8_t* page = Bytes(Site);
    if (Count(page) > 2 * FOrder) Damaged(u"page " + Num(PageNo) + u" holds " + Num(Count(page)) + u" items");
    return page;
}

// The 16-bit item count sits right after the leftmost link at the start of the page.
int32_t TTdbBTree::Count(const uint8_t* Page) const { return GetLE16(Page + LinkSize()); }

void TTdbBTree::SetCount(uint8_t* Page, int32_t Count) const {
    PutLE16(Page + LinkSize(), static_cast<uint16_t>(Count));
}

// Slot Index starts with the link to the child right of item Index, followed by the item; Item
// skips that link.
uint8_t* TTdbBTree::Slot(uint8_t* Page, int32_t Index) const {
    return Page + PageHeaderSize() + Index * FSlotSize;
}

const uint8_t* TTdbBTree::Item(const uint8_t* Page, int32_t Index) const {
    return Page + PageHeaderSize() + Index * FSlotSize + LinkSize();
}

// Link 0 is the leftmost child at the page start; link k (k >= 1) starts slot k - 1, right of item
// k - 1, so Link(page, 3) reads slot 2. Narrow links are read as signed 16-bit so negated
// free-list links come back negative.
int32_t TTdbBTree::Link(const uint8_t* Page, int32_t Index) const {
    const uint8_t* at = Index == 0 ? Page : Page + PageHeaderSize() + (Index - 1) * FSlotSize;
    return Wide() ? static_cast<int32_t>(GetLE32(at)) : static_cast<int16_t>(GetLE16(at));
}

void TTdbBTree::SetLink(uint8_t* Page, int32_t Index, int32_t Value) const {
    uint8_t* at = Index == 0 ? Page : Page + PageHeaderSize() + (Index - 1) * FSlotSize;
    if (Wide())
        PutLE32(at, static_cast<uint32_t>(Value));
    else
        PutLE16(at, static_cast<uint16_t>(Value));
}

// A child link must lie in 2..FPageCount; 0, a negative free-list link or the root page all count
// as damage.
int32_t TTdbBTree::ChildPage(const uint8_t* Page, int32_t Index) const {
    const int32_t child = Link(Page, Index);
    if (child <= kRootPage || child > FPageCount) Damaged(u"a child link leads to page " + Num(child));
    return child;
}

// Both overloads view a raw item as FKeySize bytes and hand it to the comparer in the order given.
bool TTdbBTree::Less(const uint8_t* X, std::span<const uint8_t> Y) const {
    return FLess(std::span<const uint8_t>(X, static_cast<size_t>(FKeySize)), Y);
}

bool TTdbBTree::Less(std::span<const uint8_t> X, const uint8_t* Y) const {
    return FLess(X, std::span<const uint8_t>(Y, static_cast<size_t>(FKeySize)));
}

// ---- searching -------------------------------------------------------------

// Fills the path from the root; true when the item was met (at FPath[FDepth]).
bool TTdbBTree::Search(std::span<const uint8_t> Item) {
    // FDepth 0 tells ItemAtOrAfter and ItemBefore there is no path, so they report no item.
    FDepth = 0;
    if (FHeight == 0) return false;
    int32_t pageNo = kRootPage;
    for (int32_t depth = 1;; ++depth) {
        // Each depth keeps its own page site, so every page on the path stays loaded for the later
        // steps that read it.
        auto& site = FPathSites[depth];
        if (!site) site = FStorage->CreatePageSite();
        const uint8_t* page = Load(*site, pageNo);
        int32_t low = 0, high = Count(page);
        // Finds the first item not less than Item; with items 10, 20, 30 and Item 25, low ends at
        // 2.
        while (low < high) {
            const int32_t middle = (low + high) / 2;
            if (Less(this->Item(page, middle), Item))
                low = middle + 1;
            else
                high = middle;
        }
        // In inner pages Index is both the item's position and the link to the subtree left of it,
        // so the same entry serves a hit and a descent.
        FPath[depth] = {pageNo, low};
        FDepth = depth;
        // An item neither less nor greater than Item is equal under the comparer.
        if (low < Count(page) && !Less(Item, this->Item(page, low))) return true;
        // A miss always ends at a leaf with Index at the insert position.
        if (depth == FHeight) return false;
        // With 25 in the example this follows link 2, the subtree between 20 and 30.
        pageNo = ChildPage(page, low);
    }
}

// Continues the path from FromDepth down to a leaf along the link at each
// step's index, then along leftmost links.
void TTdbBTree::DescendLeftmost(int32_t FromDepth) {
    for (int32_t depth = FromDepth; depth < FHeight; ++depth) {
        // Reads the link from the page still loaded at this depth; the steps below start at index
        // 0.
        const int32_t child = ChildPage(Bytes(*FPathSites[depth]), FPath[depth].Index);
        auto& site = FPathSites[depth + 1];
        if (!site) site = FStorage->CreatePageSite();
        Load(*site, child);
        FPath[depth + 1] = {child, 0};
        FDepth = depth + 1;
    }
}

// The same along rightmost links; the leaf position is after its last item.
void TTdbBTree::DescendRightmost(int32_t FromDepth) {
    for (int32_t depth = FromDepth; depth < FHeight; ++depth) {
        const int32_t child = ChildPage(Bytes(*FPathSites[depth]), FPath[depth].Index);
        auto& site = FPathSites[depth + 1];
        if (!site) site = FStorage->CreatePageSite();
        const uint8_t* page = Load(*site, child);
        // At inner pages index Count is the rightmost link for the next pass; at the leaf it is
        // the position after the last item.
        FPath[depth + 1] = {child, Count(page)};
        FDepth = depth + 1;
    }
}

// At an ancestor the step's index is the link followed; the item right of it
// comes after the whole subtree.
bool TTdbBTree::ItemAtOrAfter(std::span<uint8_t> Out) {
    // At the deepest step the index names an item directly; an index equal to the count hands over
    // to the nearest ancestor with an item right of the link followed. False when every step is
    // past its end.
    for (int32_t depth = FDepth; depth >= 1; --depth) {
        const uint8_t* page = Bytes(*FPathSites[depth]);
        const int32_t index = FPath[depth].Index;
        if (index < Count(page)) {
            CopyItemOut(Item(page, index), FKeySize, Out);
            return true;
        }
    }
    return false;
}

// Mirror of ItemAtOrAfter: the first step from the bottom with an item left of its index supplies
// item index - 1; false when the path lies before every item.
bool TTdbBTree::ItemBefore(std::span<uint8_t> Out) {
    for (int32_t depth = FDepth; depth >= 1; --depth) {
        const uint8_t* page = Bytes(*FPathSites[depth]);
        const int32_t index = FPath[depth].Index;
        if (index > 0 && index <= Count(page)) {
            CopyItemOut(Item(page, index - 1), FKeySize, Out);
            return true;
        }
    }
    return false;
}

// Index 0 at the root and below reaches item 0 of the leftmost leaf, the smallest item.
int16_t TTdbBTree::FindFirst(std::span<uint8_t> Out) {
    return GuardedSearch([&]() -> int16_t {
        RequireOpen();
        if (FHeight == 0) return kTreeNoItem;
        auto& site = FPathSites[1];
        if (!site) site = FStorage->CreatePageSite();
        Load(*site, kRootPage);
        FPath[1] = {kRootPage, 0};
        FDepth = 1;
        DescendLeftmost(1);
        return ItemAtOrAfter(Out) ? kTreeFound : kTreeNoItem;
    });
}

// The path runs along the last links to the end of the rightmost leaf, and ItemBefore takes the
// item before that position.
int16_t TTdbBTree::FindLast(std::span<uint8_t> Out) {
    return GuardedSearch([&]() -> int16_t {
        RequireOpen();
        if (FHeight == 0) return kTreeNoItem;
        auto& site = FPathSites[1];
        if (!site) site = FStorage->CreatePageSite();
        const uint8_t* root = Load(*site, kRootPage);
        FPath[1] = {kRootPage, Count(root)};
        FDepth = 1;
        DescendRightmost(1);
        return ItemBefore(Out) ? kTreeFound : kTreeNoItem;
    });
}

int16_t TTdbBTree::FindNext(std::span<const uint8_t> Item, std::span<uint8_t> Out) {
    return GuardedSearch([&]() -> int16_t {
        RequireOpen();
        // Unlike Find, FindNext and FindPrev need Item itself in the tree.
        if (!Search(Item)) return kTreeItemMissing;
        const int32_t depth = FDepth;
        // In an inner page this selects the link right of the item and the descent reaches its
        // successor at the start of that subtree; in a leaf nothing is descended and the next item
        // lies beside it or in an ancestor.
        ++FPath[depth].Index;
        DescendLeftmost(depth);
        return ItemAtOrAfter(Out) ? kTreeFound : kTreeNoItem;
    });
}

int16_t TTdbBTree::FindPrev(std::span<const uint8_t> Item, std::span<uint8_t> Out) {
    return GuardedSearch([&]() -> int16_t {
        RequireOpen();
        if (!Search(Item)) return kTreeItemMissing;
        // At the found step Index is also the link left of the item, so descending rightmost ends
        // just after the predecessor; in a leaf ItemBefore simply takes item index - 1.
        DescendRightmost(FDepth);
        return ItemBefore(Out) ? kTreeFound : kTreeNoItem;
    });
}

int16_t TTdbBTree::Find(std::span<const uint8_t> Item, std::span<uint8_t> Out) {
    return GuardedSearch([&]() -> int16_t {
        RequireOpen();
        // The hit flag is ignored: the path points at Item or at the first greater item, so Find
        // returns the smallest item not less than Item, e.g. 30 for 25 among 10, 20, 30.
        Search(Item);
        return ItemAtOrAfter(Out) ? kTreeFound : kTreeNoItem;
    });
}

// ---- positions ------------------------------------------------------------

int32_t TTdbBTree::CalcItemSequenceNo(std::span<const uint8_t> Item) {
    // Gives a 1-based position, or 0 when the tree is closed or has no pages; the exact count also
    // gives 0 for a missing item or damage, while the estimate does not look for the item.
    if (!FOpen || FPageCount == 0) return 0;
    return FPageCount > kExactSequenceLimit ? EstimateSequenceNo(Item) : CalcExactSequenceNo(Item);
}

int64_t TTdbBTree::SubtreeItemCount(int32_t PageNo, int32_t Depth, int64_t& Visits) {
    // More visits than pages can only happen when pages are reached twice, which also stops a
    // cycle.
    if (++Visits > FPageCount) Damaged(u"pages are shared between subtrees");
    // Walk sites are apart from path sites, so counting leaves FPath intact, and each depth has
    // its own so this page stays loaded while deeper levels are counted.
    auto& site = FWalkSites[Depth];
    if (!site) site = FStorage->CreatePageSite();
    const int32_t count = Count(Load(*site, PageNo));
    int64_t total = count;
    if (Depth < FHeight)
        for (int32_t link = 0; link <= count; ++link)
            total += SubtreeItemCount(ChildPage(Bytes(*site), link), Depth + 1, Visits);
    return total;
}

// Items before the found one: at each step of the path the items left of it
// and the subtrees left of it.
int32_t TTdbBTree::CalcExactSequenceNo(std::span<const uint8_t> Item) {
    try {
        if (!FOpen || FHeight == 0 || !Search(Item)) return 0;
        int64_t before = 0, visits = 0;
        for (int32_t depth = 1; depth <= FDepth; ++depth) {
            const int32_t index = FPath[depth].Index;
            // The Index items left of this step come before the item, at ancestors and at the
            // found step alike.
            before += index;
            if (depth == FHeight) continue;
            // Subtrees left of the step: links 0..Index-1 at an ancestor, but 0..Index at the
            // found step, whose link Index lies just left of the item. Example: root [20, 40] over
            // leaves, 30 at index k of leaf 1 gives 1 + count of leaf 0 + k, plus 1.
            const int32_t lastLink = depth == FDepth ? index : index - 1;
            for (int32_t link = 0; link <= lastLink; ++link)
                before += SubtreeItemCount(ChildPage(Bytes(*FPathSites[depth]), link), depth + 1, visits);
        }
        // Totals beyond INT32_MAX give 0 rather than a wrong position.
        return before + 1 > INT32_MAX ? 0 : static_cast<int32_t>(before + 1);
    } catch (const ETdbTreeDamage& damage) {
        // Damage and read failures are kept in FTreeError and give 0 instead of throwing.
        FTreeError = damage.TreeError();
    } catch (const ETdbPageManager&) {
        FTreeError = kTreeErrRead;
    }
    return 0;
}

int32_t TTdbBTree::EstimateSequenceNo(std::span<const uint8_t> Item) {
    try {
        if (!FOpen || FHeight == 0) return 0;
        auto& site = FPathSites[1];
        if (!site) site = FStorage->CreatePageSite();
        const uint8_t* root = Load(*site, kRootPage);
        const int32_t rootCount = Count(root);
        if (rootCount == 0) return 0;
        // low ends as the count of root items not greater than Item, between 0 and rootCount.
        int32_t low = 0, high = rootCount; // root items not greater than Item
        while (low < high) {
            const int32_t middle = (low + high) / 2;
            if (Less(Item, this->Item(root, middle)))
                high = middle;
            else
                low = middle + 1;
        }
        // Scales the page count by 1.5 x order items per page and by the share of root items not
        // greater than Item: 2000 pages, order 40 and 5 of 10 give 60000, returned as 60001.
        const double estimate = std::nearbyint(double(FPageCount) * 1.5 * FOrder * low / rootCount) + 1;
        return estimate > INT32_MAX ? INT32_MAX : static_cast<int32_t>(estimate);
    } catch (const ETdbTreeDamage& damage) {
        FTreeError = damage.TreeError();
    } catch (const ETdbPageManager&) {
        FTreeError = kTreeErrRead;
    }
    return 0;
}

// ---- inserting -------------------------------------------------------------

bool TTdbBTree::Insert(std::span<const uint8_t> Item) {
    bool inserted = false;
    // An item of the wrong length is refused before anything is touched.
    if (static_cast<int64_t>(Item.size()) != FKeySize) throw ETdbEngine(kTdbErrIndexWrite, FileName());
    GuardedChange(kTdbErrIndexWrite, FileName(), [&] {
        RequireOpen();
        inserted = InsertItem(Item);
        // The header is rewritten even when the item was already present.
        WriteHeader();
    });
    return inserted;
}

bool TTdbBTree::InsertItem(std::span<const uint8_t> Item) {
    // FCarry is the slot being placed: a zero link, since new items go into a leaf, then the item.
    FCarry.assign(static_cast<size_t>(FSlotSize), 0);
    std::memcpy(FCarry.data() + LinkSize(), Item.data(), Item.size());
    if (FHeight == 0) {
        // Pages are only counted from zero here; a counted page 1 is reused for the root.
        if (FPageCount == 0) {
            if (MaxPageCount(FVersion) < 1) throw ETdbEngine(kTdbErrIndexCapacity, FileName());
            FPageCount = 1;
        }
        auto& site = FPathSites[1];
        if (!site) site = FStorage->CreatePageSite();
        site->InitPage(kRootPage);
        uint8_t* root = Writable(*site);
        SetLink(root, 0, 0);
        SetCount(root, 1);
        std::memcpy(Slot(root, 0), FCarry.data(), FCarry.size());
        FHeight = 1;
        return true;
    }
    // Duplicates are refused; otherwise the path ends at the leaf insert position.
    if (Search(Item)) return false;
    // Must come before InsertIntoPage, which changes pages as it splits.
    CheckRoomForSplits();
    InsertIntoPage(FDepth, FPath[FDepth].Index, FCarry.data());
    return true;
}

// The pages the splits of this insert will take must be there before any page
// changes, so that running out of them leaves the tree as it was.
void TTdbBTree::CheckRoomForSplits() {
    int32_t needed = 0;
    for (int32_t depth = FDepth; depth >= 1; --depth) {
        // A split reaches the parent only when the page was full, so the count stops at the first
        // page with room.
        if (Count(Bytes(*FPathSites[depth])) < 2 * FOrder) break;
        // A root split takes two pages, the new right page and the page the old root's lower half
        // moves to; a full leaf and parent under a root with room need 2, all three full need 1 +
        // 1 + 2 = 4.
        needed += depth == 1 ? 2 : 1;
    }
    // Obtainable pages are those the version's ceiling still allows plus free pages, which are
    // walked only until enough are found.
    int32_t available = MaxPageCount(FVersion) - FPageCount;
    auto site = FStorage->CreatePageSite();
    for (int32_t free = FFreeHead, steps = 0; free != 0 && available < needed; ++steps) {
        // More steps than pages means the list loops.
        if (free < 1 || free > FPageCount || steps > FPageCount) Damaged(u"the free list is broken");
        site->LoadPage(free);
        // A free page stores the next free page negated in its first link.
        free = -Link(Bytes(*site), 0);
        ++available;
    }
    if (available < needed) throw ETdbEngine(kTdbErrIndexCapacity, FileName());
}

// Puts a slot (right link, item) at Position of the page at Depth of the path,
// splitting full pages upwards.
void TTdbBTree::InsertIntoPage(int32_t Depth, int32_t Position, const uint8_t* NewSlot) {
    // Each pass places NewSlot in the page at Depth; a full page is split and the loop moves one
    // level up with the middle slot.
    for (;;) {
        TTdbStoragePageSite& site = *FPathSites[Depth];
        uint8_t* page = Writable(site);
        const int32_t count = Count(page);
        if (count < 2 * FOrder) {
            // With room left, slots from Position on shift right by one and NewSlot, with its
            // right link, takes Position.
            std::memmove(Slot(page, Position + 1), Slot(page, Position),
                         static_cast<size_t>((count - Position) * FSlotSize));
            std::memcpy(Slot(page, Position), NewSlot, static_cast<size_t>(FSlotSize));
            SetCount(page, count + 1);
            return;
        }
        // 2 x order + 1 slots: the lower order stay, the middle one moves up,
        // the upper order go to a new page.
        const size_t slot = static_cast<size_t>(FSlotSize);
        // Holds the full page's slots with NewSlot merged in at Position, 2 x order + 1 slots in
        // all.
        FSplitBuffer.resize(slot * (2 * FOrder + 1));
        uint8_t* all = FSplitBuffer.data();
        std::memcpy(all, Slot(page, 0), slot * Position);
        std::memcpy(all + slot * Position, NewSlot, slot);
        std::memcpy(all + slot * (Position + 1), Slot(page, Position), slot * (count - Position));

        const int32_t rightNo = AllocPage();
        if (!FNewSite) FNewSite = FStorage->CreatePageSite();
        FNewSite->InitPage(rightNo);
        uint8_t* right = Writable(*FNewSite);
        page = Writable(site);
        // With order 2 and slots s0..s4, s0 and s1 stay, s2 goes up, and s3 and s4 move to the new
        // page.
        const uint8_t* middle = all + slot * FOrder;
        // The middle slot's own link becomes the right page's leftmost link, since that child
        // holds items between the middle item and the right page's first item.
        SetLink(right, 0,
                Wide() ? static_cast<int32_t>(GetLE32(middle)) : static_cast<int16_t>(GetLE16(middle)));
        SetCount(right, FOrder);
        std::memcpy(Slot(right, 0), middle + slot, slot * FOrder);
        std::memcpy(Slot(page, 0), all, slot * FOrder);
        SetCount(page, FOrder);

        // Copied from FSplitBuffer: NewSlot may point into FCarry and was already copied into the
        // buffer before FCarry is overwritten here.
        FCarry.assign(middle, middle + slot);
        // The carried slot now links to the new right page, so in the parent it points right of
        // the middle item.
        SetLink(FCarry.data(), 0, rightNo);
        if (Depth > 1) {
            NewSlot = FCarry.data();
            // The link followed down to this page is where the middle item goes in the parent,
            // with the right page as the link after it.
            Position = FPath[Depth - 1].Index;
            --Depth;
            continue;
        }
        // The root split: its lower half moves out, page 1 becomes the new root.
        const int32_t leftNo = AllocPage();
        // FNewSite moves from the right page, already written, to the new left page.
        FNewSite->InitPage(leftNo);
        FNewSite->CopyFrom(site, 0, 0, FPageSize);
        page = Writable(site);
        SetLink(page, 0, leftNo);
        SetCount(page, 1);
        std::memcpy(Slot(page, 0), FCarry.data(), slot);
        // Only a root split makes the tree taller.
        ++FHeight;
        return;
    }
}

// Takes the free-list head first, reading its successor from its negated first link; otherwise
// grows the page count up to the version's ceiling. The caller initialises the page.
int32_t TTdbBTree::AllocPage() {
    if (FFreeHead != 0) {
        const int32_t pageNo = FFreeHead;
        if (!FSiblingSite) FSiblingSite = FStorage->CreatePageSite();
        if (pageNo < 1 || pageNo > FPageCount) Damaged(u"the free list is broken");
        FSiblingSite->LoadPage(pageNo);
        const int32_t next = -Link(Bytes(*FSiblingSite), 0);
        // The successor must be 0 or another page in the file.
        if (next < 0 || next > FPageCount || next == pageNo) Damaged(u"the free list is broken");
        FFreeHead = next;
        FSiblingSite->UnloadPage();
        return pageNo;
    }
    if (FPageCount >= MaxPageCount(FVersion)) throw ETdbEngine(kTdbErrIndexCapacity, FileName());
    return ++FPageCount;
}

// A page at the end of the file is given up, any other goes on the free list.
void TTdbBTree::FreePage(TTdbStoragePageSite& Site) {
    const int32_t pageNo = Site.PageNo();
    if (pageNo == FPageCount) {
        --FPageCount;
        GiveUpFreeTail();
        return;
    }
    // Count 0 and a link that is 0 or negative mark a free page; GiveUpFreeTail tells free pages
    // from tree pages by these marks.
    uint8_t* page = Writable(Site);
    // The previous head is stored negated.
    SetLink(page, 0, -FFreeHead);
    SetCount(page, 0);
    FFreeHead = pageNo;
}

// After the last page was given up, free pages that are now at the end of the
// file leave the free list and the file as well.
void TTdbBTree::GiveUpFreeTail() {
    if (FFreeHead == 0 || FPageCount == 0) return;
    if (!FFreeSite) FFreeSite = FStorage->CreatePageSite();
    const uint8_t* last = Load(*FFreeSite, FPageCount);
    // The new last page is still in the tree if it holds items or a positive link.
    if (Count(last) != 0 || Link(last, 0) > 0) return; // in the tree
    std::vector<int32_t> list;
    // Collects the list in order, refusing entries outside the file and more entries than pages,
    // which would mean a loop.
    for (int32_t free = FFreeHead; free != 0;) {
        if (free < 1 || free > FPageCount || static_cast<int64_t>(list.size()) >= FPageCount)
            Damaged(u"the free list is broken");
        list.push_back(free);
        FFreeSite->LoadPage(free);
        free = -Link(Bytes(*FFreeSite), 0);
    }
    std::vector<int32_t> sorted = list;
    std::sort(sorted.begin(), sorted.end());
    int32_t count = FPageCount;
    while (count > 0 && std::binary_search(sorted.begin(), sorted.end(), count)) --count;
    if (count == FPageCount) return;
    int32_t next = 0; // the list keeps its order without the pages cut off
    // Rebuilds from the list's end so each kept page learns its new successor: in the example 9
    // and 10 are skipped, 3's stored link to 9 becomes 0, and 3 becomes the head.
    for (auto page = list.rbegin(); page != list.rend(); ++page) {
        if (*page > count) continue;
        FFreeSite->LoadPage(*page);
        // Only pages whose successor changed are rewritten.
        if (-Link(Bytes(*FFreeSite), 0) != next) SetLink(Writable(*FFreeSite), 0, -next);
        next = *page;
    }
    FFreeHead = next;
    FPageCount = count;
}

// ---- deleting --------------------------------------------------------------

bool TTdbBTree::Delete(std::span<const uint8_t> Item) {
    bool deleted = false;
    GuardedChange(kTdbErrIndexDelete, FileName(), [&] {
        RequireOpen();
        deleted = DeleteItem(Item);
        // The header is written only when something was removed.
        if (deleted) WriteHeader();
    });
    return deleted;
}

bool TTdbBTree::DeleteItem(std::span<const uint8_t> Item) {
    if (!Search(Item)) return false;
    int32_t depth = FDepth;
    int32_t index = FPath[depth].Index;
    if (depth < FHeight) {
        // An inner item is replaced by its successor, which leaves its leaf.
        ++FPath[depth].Index;
        DescendLeftmost(depth);
        const uint8_t* leaf = Bytes(*FPathSites[FDepth]);
        if (Count(leaf) == 0) Damaged(u"page " + Num(FPath[FDepth].Page) + u" holds no items");
        uint8_t* inner = Writable(*FPathSites[depth]);
        // Overwrites only the item bytes, keeping the inner slot's right link.
        std::memcpy(Slot(inner, index) + LinkSize(), this->Item(leaf, 0), static_cast<size_t>(FKeySize));
        depth = FDepth;
        index = 0;
    }
    // Removal always happens in a leaf here; later slots shift left over the removed one.
    uint8_t* page = Writable(*FPathSites[depth]);
    const int32_t count = Count(page);
    std::memmove(Slot(page, index), Slot(page, index + 1),
                 static_cast<size_t>((count - index - 1) * FSlotSize));
    SetCount(page, count - 1);
    Rebalance(depth);
    return true;
}

// Restores the fill of the page at Depth of the path after it lost an item.
void TTdbBTree::Rebalance(int32_t Depth) {
    // Each pass checks the page at Depth; a merge takes an item from the parent, so the loop
    // continues one level up, while a rotation or a page with enough items ends it.
    const size_t slot = static_cast<size_t>(FSlotSize);
    if (!FSiblingSite) FSiblingSite = FStorage->CreatePageSite();
    for (;; --Depth) {
        TTdbStoragePageSite& site = *FPathSites[Depth];
        const int32_t count = Count(Bytes(site));
        // The root may hold any count; only an empty root over a lower level changes.
        if (Depth == 1) {
            if (count == 0 && FHeight > 1) {
                // The empty root takes over its only child.
                const int32_t child = ChildPage(Bytes(site), 0);
                Load(*FSiblingSite, child);
                site.CopyFrom(*FSiblingSite, 0, 0, FPageSize);
                FreePage(*FSiblingSite);
                --FHeight;
            }
            return;
        }
        // Pages below the root must keep at least order items.
        if (count >= FOrder) return;

        TTdbStoragePageSite& parentSite = *FPathSites[Depth - 1];
        const int32_t link = FPath[Depth - 1].Index;
        const int32_t parentCount = Count(Bytes(parentSite));
        if (parentCount == 0) Damaged(u"page " + Num(FPath[Depth - 1].Page) + u" holds no items");
        // The separator joins the left page A and the right page B.
        const bool hasRight = link < parentCount;
        // The right sibling is used when there is one, otherwise the left; separator is the parent
        // item between the two pages.
        const int32_t separator = hasRight ? link : link - 1;
        Load(*FSiblingSite, ChildPage(Bytes(parentSite), hasRight ? link + 1 : link - 1));
        // A and B name the left and right page, whichever of them lost the item.
        TTdbStoragePageSite& left = hasRight ? site : *FSiblingSite;
        TTdbStoragePageSite& right = hasRight ? *FSiblingSite : site;
        uint8_t* a = Writable(left);
        uint8_t* b = Writable(right);
        uint8_t* parent = Writable(parentSite);
        const int32_t countA = Count(a), countB = Count(b);
        uint8_t* separatorSlot = Slot(parent, separator);

        // Merges when A's items, the separator and B's items fit in 2 x order: with order 2, A
        // holding 1 and B holding 2 make 4.
        if (countA + countB < 2 * FOrder) {
            // Merge B and the separator into A; B is freed, the separator leaves the parent.
            std::memcpy(Slot(a, countA) + LinkSize(), separatorSlot + LinkSize(),
                        static_cast<size_t>(FKeySize));
            // B's leftmost link becomes the separator's right link, so B's first child follows the
            // separator in A.
            SetLink(a, countA + 1, Link(b, 0));
            std::memcpy(Slot(a, countA + 1), Slot(b, 0), slot * countB);
            SetCount(a, countA + countB + 1);
            // B's page goes on the free list or off the end of the file.
            FreePage(right);
            // Removing the separator slot also drops its link to B.
            std::memmove(separatorSlot, separatorSlot + slot, slot * (parentCount - separator - 1));
            SetCount(parent, parentCount - 1);
            continue;
        }
        // Rotation: one item passes through the parent.
        if (hasRight) {
            // The separator joins the end of A with B's leftmost child as its right link, B's
            // first item becomes the separator, and B's second link becomes its leftmost.
            std::memcpy(Slot(a, countA) + LinkSize(), separatorSlot + LinkSize(),
                        static_cast<size_t>(FKeySize));
            SetLink(a, countA + 1, Link(b, 0));
            SetCount(a, countA + 1);
            std::memcpy(separatorSlot + LinkSize(), Item(b, 0), static_cast<size_t>(FKeySize));
            SetLink(b, 0, Link(b, 1));
            std::memmove(Slot(b, 0), Slot(b, 1), slot * (countB - 1));
            SetCount(b, countB - 1);
        } else {
            // B opens slot 0 for the separator, whose right link is B's old leftmost link; A's
            // last link becomes B's leftmost and A's last item becomes the separator.
            std::memmove(Slot(b, 1), Slot(b, 0), slot * countB);
            std::memcpy(Slot(b, 0) + LinkSize(), separatorSlot + LinkSize(), static_cast<size_t>(FKeySize));
            SetLink(b, 1, Link(b, 0));
            SetLink(b, 0, Link(a, countA));
            SetCount(b, countB + 1);
            std::memcpy(separatorSlot + LinkSize(), Item(a, countA - 1), static_cast<size_t>(FKeySize));
            SetCount(a, countA - 1);
        }
        return;
    }
}

// Empties the tree by counts alone; page contents stay, and Flush then cuts writable storage back
// to page 0.
void TTdbBTree::Clear() {
    GuardedChange(kTdbErrIndexWrite, FileName(), [&] {
        RequireOpen();
        FHeight = 0;
        FPageCount = 0;
        FFreeHead = 0;
        WriteHeader();
    });
}

// ---- checking --------------------------------------------------------------

struct TTdbBTree::TCheckWalk {
    // Counts gathered so far; Check returns them also when a fault stops the walk.
    TTdbTreeCheck Result;
    // Compared with each item in walk order.
    std::vector<uint8_t> Last; // the item met before
    // Indexed by page number and shared with the free-list walk, so a page cannot be both in the
    // tree and free.
    std::vector<bool> Used;    // the pages met, by number
};

// Walks the subtree in order, each child before the item right of it, so a sound tree yields items
// sorted.
void TTdbBTree::CheckPage(int32_t PageNo, int32_t Depth, TCheckWalk& Walk) {
    // Marked before the page is read, so a cycle back to it is caught.
    if (Walk.Used[static_cast<size_t>(PageNo)]) Damaged(u"page " + Num(PageNo) + u" is used twice");
    Walk.Used[static_cast<size_t>(PageNo)] = true;
    ++Walk.Result.TreePages;
    auto& site = FWalkSites[Depth];
    if (!site) site = FStorage->CreatePageSite();
    const int32_t count = Count(Load(*site, PageNo));
    // Only the root may be empty.
    if (count == 0 && Depth > 1) Damaged(u"page " + Num(PageNo) + u" holds no items");
    for (int32_t index = 0; index <= count; ++index) {
        if (Depth < FHeight) CheckPage(ChildPage(Bytes(*site), index), Depth + 1, Walk);
        if (index == count) break;
        const uint8_t* item = Item(Bytes(*site), index);
        // Each item must be strictly greater than the one before, so an equal item counts as wrong
        // sort; the first item has nothing to compare with.
        if (Walk.Result.ItemCount > 0 && !FLess(Walk.Last, std::span<const uint8_t>(item, Walk.Last.size())))
            ++Walk.Result.WrongSortCount;
        std::memcpy(Walk.Last.data(), item, Walk.Last.size());
        ++Walk.Result.ItemCount;
    }
}

// Structural damage or a read failure ends the walk, records the error in FTreeError and returns
// the counts so far with the fault message.
TTdbTreeCheck TTdbBTree::Check() {
    TCheckWalk walk;
    try {
        RequireOpen();
        walk.Last.resize(static_cast<size_t>(FKeySize));
        // Room for page 0 plus every counted page.
        walk.Used.resize(static_cast<size_t>(FPageCount) + 1);
        if (FHeight > 0) CheckPage(kRootPage, 1, walk);
        auto site = FStorage->CreatePageSite();
        // Each free page counts once; a page met before is damage, which also ends loops.
        for (int32_t free = FFreeHead; free != 0; ++walk.Result.FreePages) {
            if (free < 1 || free > FPageCount) Damaged(u"the free list leaves the file");
            if (walk.Used[static_cast<size_t>(free)])
                Damaged(u"free page " + Num(free) + u" is in the tree or twice in the free list");
            walk.Used[static_cast<size_t>(free)] = true;
            site->LoadPage(free);
            free = -Link(Bytes(*site), 0);
        }
    } catch (const ETdbTreeDamage& damage) {
        FTreeError = damage.TreeError();
        walk.Result.Fault = damage.Message();
    } catch (const ETdbPageManager& failure) {
        FTreeError = kTreeErrRead;
        walk.Result.Fault = failure.Message();
    }
    return walk.Result;
}
