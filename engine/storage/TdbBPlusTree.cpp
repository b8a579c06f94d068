/*
 * Keeps a B+ tree inside a page storage: page 0 holds a small tree header at FOffset, tree pages
 * are numbered from 1 and sit at their number plus FPageBase in the storage, and freed pages form
 * a singly linked free list. Each tree page packs entries upward from a fixed data start; an entry
 * is a key followed by a fixed tail, which is the value in leaves and a child page number in inner
 * pages. Their 16-bit end offsets grow downward from a count held in the page's last two bytes.
 * Searches descend from the root and record the child index taken at each depth in FPath; inserts
 * and deletes reuse that path to split upward, grow the root, or merge under-filled pages with a
 * neighbour. Leaves are chained both ways, so steps and walks run along them, and damage is thrown
 * as ETdbTreeDamage. Check marks trees in which it found disorder or damage, so that later steps
 * descend by key instead of trusting a kept leaf position.
 */
#include "engine/storage/TdbBPlusTree.h"

#include "engine/core/TdbError.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <set>

namespace {

// The trees whose check found items out of order (rare): their steps take
// the descent by key, never a kept leaf position. Forgotten when the tree is
// opened, made or cleared again.
std::mutex gDoubtfulMutex;
// Addresses of the marked trees; an entry must be dropped before its tree object dies, or a later
// tree built at the same address would inherit the mark.
std::set<const TTdbBPlusTree*> gDoubtfulTrees;
// Size of the set, read without the lock, so that in the common case of no marked tree a lookup
// costs no locking.
std::atomic<int32_t> gDoubtfulCount{0};

bool OrderDoubtful(const TTdbBPlusTree* Tree) {
    // The relaxed read is only a fast path; the lookup in the set under the lock decides.
    if (gDoubtfulCount.load(std::memory_order_relaxed) == 0) return false;
    const std::lock_guard<std::mutex> lock(gDoubtfulMutex);
    return gDoubtfulTrees.count(Tree) != 0;
}

void SetOrderDoubtful(const TTdbBPlusTree* Tree, bool Doubtful) {
    const std::lock_guard<std::mutex> lock(gDoubtfulMutex);
    // The count moves only when the set really changed, so marking a tree twice or clearing an
    // unmarked tree keeps the count equal to the set's size.
    if (Doubtful ? gDoubtfulTrees.insert(Tree).second : gDoubtfulTrees.erase(Tree) != 0)
        gDoubtfulCount.fetch_add(Doubtful ? 1 : -1, std::memory_order_relaxed);
}

} // namespace

namespace {

// Page size bounds, checked in New and ReadHeader together with the rule that the size divides the
// file system's page size or is a multiple of it.
constexpr int32_t kMinPageSize = 256;
constexpr int32_t kMaxPageSize = 65536; // end offsets are 16-bit
constexpr int32_t kMaxPageCount = 1073741823;
constexpr int32_t kFirstPageSize = 4096;
// Bytes of a child page number, stored little-endian as an inner entry's tail, and at the start of
// an inner page for child 0.
constexpr int32_t kChildSize = 4;
// Zero bytes that Check appends behind a key, to test that padding does not change how the key
// compares.
constexpr size_t kReadOutSlack = 16;

// Decimal text of a number, for damage messages.
std::u16string Num(int64_t Value) { return Utf8ToUtf16(std::to_string(Value)); }

} // namespace

// ---- pages -----------------------------------------------------------------

TTdbBPlusPage::TTdbBPlusPage(TTdbClientStorage& Storage, int32_t DataStart, int32_t TailSize)
    : FStorage(&Storage), FSite(Storage.CreatePageSite()), FDataStart(DataStart), FTailSize(TailSize) {}

// Always throws, so a call ends the caller's path; the message names the storage and this page's
// number.
void TTdbBPlusPage::Damaged(const std::u16string& What) const {
    throw ETdbTreeDamage(kTreeErrStructure, u"Index \"" + FStorage->Name() + u"\" is damaged: page " +
                                                Num(FPageNo) + u" " + What);
}

void TTdbBPlusPage::LoadPage(int32_t PageNo) {
    // State is cleared first, so a load that throws leaves the object looking unloaded rather than
    // pointing at the previous page.
    FPageNo = -1;
    FBytes = nullptr;
    FChecked = false;
    // Tree page numbers are shifted by FPageBase to reach the storage page.
    FSite->LoadPage(PageNo + FPageBase);
    FPageNo = PageNo;
    FPageSize = FSite->PageSize();
    FBytes = FSite->GetAddress(0);
    // Each entry needs at least a 2-byte slot, so at most (page size - data start - 2) / 2 entries
    // can exist. A larger count is damage, and it is caught before any slot is read.
    if (Count() > (FPageSize - FDataStart - 2) / 2) Damaged(u"counts " + Num(Count()) + u" entries");
    PrefetchSlots();
}

// A search in a page that is not in the processor's cache waits for memory at
// every step: for the slot, then for the key. The slots are fetched together
// at once, and so are the keys of the first two steps, where they lie when
// the entries fill the page evenly; while one key is compared both keys the
// next step may need are fetched.
void TTdbBPlusPage::PrefetchSlots() const {
    constexpr int32_t kLine = 64;
    // Offset of the lowest slot; the slots run from there up to the count at the end of the page.
    const int32_t slots = SlotOffset(Count() - 1);
    // One prefetch per 64-byte cache line covers every slot and the count.
    for (int32_t offset = slots; offset < FPageSize; offset += kLine)
        __builtin_prefetch(FBytes + offset);
    // Keys at a quarter, a half and three quarters of the data area, where the first two binary
    // search steps land on an evenly filled page.
    for (int32_t quarter = 1; quarter < 4; ++quarter)
        __builtin_prefetch(FBytes + FDataStart + (slots - FDataStart) * quarter / 4);
}

void TTdbBPlusPage::PrefetchKey(int32_t Index) const {
    // A broken slot is found when the entry is read; a hint must stay inside the page.
    const int32_t start = Start(Index);
    // Start(Index) comes from a slot that is not yet validated, so a hint that would point past
    // the page is not issued.
    if (start < FPageSize) __builtin_prefetch(FBytes + start);
}

// Binary search for the first entry for which GoesRight is false; GoesRight must hold for a prefix
// of the entries. Example: with 8 entries the first middle is 4, and keys 2 and 6, the middles of
// either half, are prefetched while key 4 is compared.
template <class Predicate> int32_t TTdbBPlusPage::PartitionPoint(Predicate GoesRight) const {
    int32_t low = 0, high = Count();
    while (low < high) {
        const int32_t middle = (low + high) / 2;
        if (low < middle) PrefetchKey((low + middle) / 2);
        if (middle + 1 < high) PrefetchKey((middle + 1 + high) / 2);
        if (GoesRight(GetKey(middle)))
            low = middle + 1;
        else
            high = middle;
    }
    // Count() when GoesRight holds for every entry, 0 on an empty page.
    return low;
}

// Checks the whole slot table once per load: the ends must rise by at least a tail plus one key
// byte each and stay below the slot table. FChecked caches the result until the next load or
// unload.
void TTdbBPlusPage::Validate() {
    if (FChecked) return;
    const int32_t count = Count();
    // First byte of the slot table; entry data must end at or before it.
    const int32_t limit = FPageSize - 2 - 2 * count;
    int32_t start = FDataStart;
    for (int32_t index = 0; index < count; ++index) {
        const int32_t end = End(index);
        if (end - start < FTailSize + 1 || end > limit) Damaged(u"has a broken slot");
        start = end;
    }
    FChecked = true;
}

// Bounds of one entry, checked alone, so reads need not validate the whole page.
std::pair<int32_t, int32_t> TTdbBPlusPage::Entry(int32_t Index) const {
    const int32_t count = Count();
    if (Index < 0 || Index >= count) Damaged(u"has no entry " + Num(Index));
    const int32_t start = Start(Index), end = End(Index);
    if (start < FDataStart || end - start < FTailSize + 1 || end > FPageSize - 2 - 2 * count)
        Damaged(u"has a broken slot");
    return {start, end};
}

void TTdbBPlusPage::CreatePage(int32_t PageNo) {
    FPageNo = -1;
    FSite->InitPage(PageNo + FPageBase);
    FPageNo = PageNo;
    FPageSize = FSite->PageSize();
    // InitializePage goes through Writable, which validates, but a fresh page still holds whatever
    // bytes it had before; marking it checked skips that validation.
    FChecked = true; // about to be emptied
    InitializePage();
}

// Zeroes the fixed part before the data (the leaf links or child 0) and sets the count to 0; old
// entry bytes stay, but no slot reaches them.
void TTdbBPlusPage::InitializePage() {
    uint8_t* page = Writable();
    std::memset(page, 0, static_cast<size_t>(FDataStart));
    PutLE16(page + FPageSize - 2, 0);
}

void TTdbBPlusPage::UnloadPage() {
    FSite->UnloadPage();
    FPageNo = -1;
    FBytes = nullptr;
    FChecked = false;
}

// Every change goes through here: the page is marked modified, its address is taken anew, and the
// slots are validated, so an edit never works from a broken table.
uint8_t* TTdbBPlusPage::Writable() {
    FSite->Modify();
    FBytes = FSite->GetAddress(0);
    Validate();
    return FBytes;
}

// Whether Source's entries and their slots fit into this page's free bytes, together with, for an
// inner merge, the separator key plus a child tail and a slot.
bool TTdbBPlusPage::CanMerge(int32_t ExtraKeySize, const TTdbBPlusPage& Source) const {
    int32_t needed = Source.DataBytes() + 2 * Source.Count();
    if (ExtraKeySize > 0) needed += ExtraKeySize + FTailSize + 2;
    return needed <= FreeBytes();
}

void TTdbBPlusPage::InsertKey(int32_t Index, const uint8_t* Key, int32_t KeySize, const uint8_t* Tail) {
    uint8_t* page = Writable();
    const int32_t count = Count();
    const int32_t size = KeySize + FTailSize;
    // Index may equal the count, which appends; the entry and one more 2-byte slot must fit.
    if (Index < 0 || Index > count || size + 2 > FreeBytes()) Damaged(u"has no room for an entry");
    const int32_t start = Start(Index);
    // Entries from Index on move up by the size of the new entry.
    std::memmove(page + start + size, page + start, static_cast<size_t>(DataEnd() - start));
    std::memcpy(page + start, Key, static_cast<size_t>(KeySize));
    if (FTailSize > 0) std::memcpy(page + start + KeySize, Tail, static_cast<size_t>(FTailSize));
    // Slots are shifted from the last one down, so each End is read before its slot is
    // overwritten. Example: with ends 20 and 35, inserting 10 bytes at index 1 (start 20) makes
    // slot 2 become 45 and slot 1 become 30; slot 0 stays 20 and the count becomes 3.
    for (int32_t index = count - 1; index >= Index; --index)
        PutLE16(page + SlotOffset(index + 1), static_cast<uint16_t>(End(index) + size));
    PutLE16(page + SlotOffset(Index), static_cast<uint16_t>(start + size));
    PutLE16(page + FPageSize - 2, static_cast<uint16_t>(count + 1));
}

void TTdbBPlusPage::DeleteKey(int32_t Index) {
    uint8_t* page = Writable();
    const int32_t count = Count();
    if (Index < 0 || Index >= count) Damaged(u"has no entry " + Num(Index));
    const int32_t start = Start(Index), end = End(Index);
    // The gap closes by moving the later entries down; their ends drop by the removed size, and
    // the slots are rewritten going up, so each slot is read before it is overwritten.
    std::memmove(page + start, page + end, static_cast<size_t>(DataEnd() - end));
    for (int32_t index = Index + 1; index < count; ++index)
        PutLE16(page + SlotOffset(index - 1), static_cast<uint16_t>(End(index) - (end - start)));
    PutLE16(page + FPageSize - 2, static_cast<uint16_t>(count - 1));
}

// Adds a whole entry (key and tail) after the last one; callers keep the key order themselves.
void TTdbBPlusPage::AppendEntry(const uint8_t* Entry, int32_t EntrySize) {
    uint8_t* page = Writable();
    const int32_t count = Count();
    if (EntrySize + 2 > FreeBytes()) Damaged(u"has no room for an entry");
    const int32_t start = DataEnd();
    std::memmove(page + start, Entry, static_cast<size_t>(EntrySize));
    PutLE16(page + SlotOffset(count), static_cast<uint16_t>(start + EntrySize));
    PutLE16(page + FPageSize - 2, static_cast<uint16_t>(count + 1));
}

// Overwrites only the tail: the value in a leaf, or the child after the key in an inner page.
void TTdbBPlusPage::SetTail(int32_t Index, const uint8_t* Tail) {
    uint8_t* page = Writable();
    if (Index < 0 || Index >= Count()) Damaged(u"has no entry " + Num(Index));
    std::memcpy(page + Entry(Index).second - FTailSize, Tail, static_cast<size_t>(FTailSize));
}

void TTdbBPlusPage::AppendKeys(const TTdbBPlusPage& Source, int32_t First, int32_t Last) {
    for (int32_t index = First; index < Last; ++index)
        AppendEntry(Source.GetItem(index), Source.GetKeySize(index) + Source.FTailSize);
}

// Child 0 lies at the page start, and child i for i above 0 is the tail of key i - 1, so key i - 1
// separates children i - 1 and i.
int32_t TTdbBPlusInnerPage::GetChildPageNo(int32_t Index) const {
    return static_cast<int32_t>(GetLE32(Index == 0 ? FBytes : GetTail(Index - 1)));
}

void TTdbBPlusInnerPage::SetChildPageNo(int32_t Index, int32_t PageNo) {
    uint8_t* page = Writable();
    PutLE32(Index == 0 ? page : page + Entry(Index - 1).second - kChildSize, static_cast<uint32_t>(PageNo));
}

// Index of the child to follow: the first key greater than Key. A key equal to a separator
// therefore goes to the child right of it, which is where a leaf split put that key.
int32_t TTdbBPlusInnerPage::FindFollowUpIndex(std::span<const uint8_t> Key, const TTdbItemLess& Less) const {
    return PartitionPoint([&](std::span<const uint8_t> Stored) { return !Less(Key, Stored); });
}

// Leaf links: the previous page number is in bytes 0..3 and the next in bytes 4..7, with 0 for
// none.
void TTdbBPlusLeafPage::SetPrevPage(int32_t PageNo) { PutLE32(Writable(), static_cast<uint32_t>(PageNo)); }

void TTdbBPlusLeafPage::SetNextPage(int32_t PageNo) {
    PutLE32(Writable() + 4, static_cast<uint32_t>(PageNo));
}

// First entry not less than Key; Count() when every entry is less.
int32_t TTdbBPlusLeafPage::LowerBound(std::span<const uint8_t> Key, const TTdbItemLess& Less) const {
    return PartitionPoint([&](std::span<const uint8_t> Stored) { return Less(Stored, Key); });
}

// ---- the tree: header -------------------------------------------------------

// The entries of an overfull page, the new one among them, in order.
struct TTdbBPlusTree::TGathered {
    // Entries stored back to back; Ends[i] is the end offset of entry i in Bytes.
    std::vector<uint8_t> Bytes;
    std::vector<int32_t> Ends;

    void Add(const uint8_t* Data, int32_t Size) {
        Bytes.insert(Bytes.end(), Data, Data + Size);
        Ends.push_back(static_cast<int32_t>(Bytes.size()));
    }
    int32_t Count() const { return static_cast<int32_t>(Ends.size()); }
    int32_t Start(int32_t Index) const { return Index == 0 ? 0 : Ends[Index - 1]; }
    int32_t Size(int32_t Index) const { return Ends[Index] - Start(Index); }
    const uint8_t* Entry(int32_t Index) const { return Bytes.data() + Start(Index); }
    // Bytes of entries First .. Last - 1 with their slots.
    int32_t Cost(int32_t First, int32_t Last) const {
        // The cost includes 2 slot bytes per entry; an empty range costs nothing.
        return First >= Last ? 0 : Start(Last) - Start(First) + 2 * (Last - First);
    }
};

TTdbBPlusTree::TTdbBPlusTree(TTdbClientStorage& Storage, int32_t Offset, TTdbItemLess Less, int32_t ValueSize)
    : TTdbTreeBase(Storage), FOffset(Offset), FLess(std::move(Less)), FValueSize(ValueSize) {}

TTdbBPlusTree::~TTdbBPlusTree() {
    Close();
    // Removes the mark, so another tree later built at this address starts unmarked.
    SetOrderDoubtful(this, false);
}

int32_t TTdbBPlusTree::MaxKeySizeFor(int32_t PageSize, int32_t ValueSize) {
    // Any three entries fit into a page, so every split finds room on both sides.
    const int32_t area = PageSize - TTdbBPlusLeafPage::kDataStart - 2;
    // Uses the leaf data start and the larger of the value size and the child size, so the bound
    // suits both kinds of page. Example: with an area of 3000 bytes and a 4-byte value, keys may
    // be up to 3000 / 3 - 2 - 4 = 994 bytes.
    return area / 3 - 2 - std::max(ValueSize, kChildSize);
}

int32_t TTdbBPlusTree::MaxKeySize() const {
    return std::min(MaxKeySizeFor(FPageSize, FValueSize), FKeySizeLimit);
}

void TTdbBPlusTree::Damaged(const std::u16string& What) const {
    throw ETdbTreeDamage(kTreeErrStructure, u"Index \"" + FileName() + u"\" is damaged: " + What);
}

// Page 0 holds the header, so a link must lie in 1 .. FPageCount - 1.
void TTdbBPlusTree::CheckPageNo(int32_t PageNo) const {
    if (PageNo < 1 || PageNo >= FPageCount)
        Damaged(u"a link leads to page " + Num(PageNo) + u" outside the file");
}

// Makes an empty tree: the header on page 0 with page count 1, height 0 and no free pages, and the
// storage cut to the header pages.
void TTdbBPlusTree::New(int32_t PageSize) {
    Close();
    ForgetPositions();
    SetOrderDoubtful(this, false);
    FTreeError = kTreeErrNone;
    const int32_t tile = FStorage->FileSystem().GetPageSize();
    // The size must lie within the bounds and divide the file system's page size or be a multiple
    // of it. With 4096 there, 1024 and 8192 pass and 6144 fails. The tree header must also fit on
    // page 0 after FOffset.
    if (PageSize < kMinPageSize || PageSize > kMaxPageSize ||
        (PageSize <= tile ? tile % PageSize != 0 : PageSize % tile != 0) || FOffset + HeaderSize() > PageSize)
        throw ETdbTreeDamage(kTreeErrPageSize, u"Invalid page size " + Num(PageSize));
    FPageSize = PageSize;
    FPageCount = 1;
    FHeight = 0;
    FRootPage = 0;
    FFreeHead = 0;
    FItemCount = 0;
    FStorage->SetPageSize(PageSize);
    // The storage keeps 1 + FPageBase pages: the header pages before tree page 1.
    FStorage->SetPageCount(1 + FPageBase);
    CreateSites();
    FHeaderSite->InitPage(0);
    FOpen = true;
    WriteHeader();
}

// FOpen is set before the header is read; any failure closes the tree again and rethrows, so no
// half-open tree is left.
void TTdbBPlusTree::Open() {
    Close();
    ForgetPositions();
    SetOrderDoubtful(this, false);
    FTreeError = kTreeErrNone;
    CreateSites();
    FOpen = true;
    try {
        FHeaderSite->LoadPage(0);
        ReadHeader();
    } catch (...) {
        Close();
        throw;
    }
}

// FLeaf holds the page a search ends on, FOtherLeaf and FOtherInner hold neighbours and new pages
// during splits and merges, and FFreeSite reads free-list pages. Inner pages along the path are
// made on demand by Inner.
void TTdbBPlusTree::CreateSites() {
    FHeaderSite = FStorage->CreatePageSite();
    FLeaf = std::make_unique<TTdbBPlusLeafPage>(*FStorage, FValueSize);
    FOtherLeaf = std::make_unique<TTdbBPlusLeafPage>(*FStorage, FValueSize);
    FOtherInner = std::make_unique<TTdbBPlusInnerPage>(*FStorage);
    FLeaf->SetPageBase(FPageBase);
    FOtherLeaf->SetPageBase(FPageBase);
    FOtherInner->SetPageBase(FPageBase);
    FFreeSite = FStorage->CreatePageSite();
}

void TTdbBPlusTree::Close() {
    FHeaderSite.reset();
    for (auto& page : FInnerPath) page.reset();
    FLeaf.reset();
    FOtherLeaf.reset();
    FOtherInner.reset();
    FFreeSite.reset();
    FOpen = false;
}

// Little-endian fields at these offsets: 0 page count, 4 height (16-bit), 6 root, 10 free head, 14
// page size, 18 item count.
void TTdbBPlusTree::ReadHeader() {
    ForgetPositions();
    // Checked against page 0 as loaded, before the stored page size is known.
    if (FOffset + HeaderSize() > FHeaderSite->PageSize()) Damaged(u"the tree header lies outside page 0");
    const uint8_t* h = FHeaderSite->GetAddress(FOffset);
    const int32_t pageCount = static_cast<int32_t>(GetLE32(h));
    const int32_t height = GetLE16(h + 4);
    const int32_t root = static_cast<int32_t>(GetLE32(h + 6));
    const int32_t freeHead = static_cast<int32_t>(GetLE32(h + 10));
    const int32_t pageSize = static_cast<int32_t>(GetLE32(h + 14));
    const int32_t itemCount = static_cast<int32_t>(GetLE32(h + 18));
    const int32_t tile = FStorage->FileSystem().GetPageSize();
    if (pageSize < kMinPageSize || pageSize > kMaxPageSize ||
        (pageSize <= tile ? tile % pageSize != 0 : pageSize % tile != 0) || FOffset + HeaderSize() > pageSize)
        throw ETdbTreeDamage(kTreeErrPageSize,
                             u"Invalid page size " + Num(pageSize) + u" in index \"" + FileName() + u"\"");
    // Height 0 and root 0 go together (the empty tree), and a root or free head must name an
    // existing page.
    if (pageCount < 1 || pageCount > kMaxPageCount || height > kMaxHeight || itemCount < 0 ||
        (height == 0) != (root == 0) || (height > 0 && (root < 1 || root >= pageCount)) || freeHead < 0 ||
        freeHead >= pageCount)
        Damaged(u"the tree header contradicts itself");
    // The storage takes the stored page size, so later page loads use it.
    if (FStorage->PageSize() != pageSize) FStorage->SetPageSize(pageSize);
    // A longer file is accepted; Flush cuts it down to the tree's pages.
    if (FStorage->PageCount() < int64_t{pageCount} + FPageBase)
        Damaged(u"the file is shorter than its " + Num(pageCount) + u" pages");
    // The members change only after every check has passed.
    FPageSize = pageSize;
    FPageCount = pageCount;
    FHeight = height;
    FRootPage = root;
    FFreeHead = freeHead;
    FItemCount = itemCount;
}

// Writes the same layout that ReadHeader reads; callers call it after changes that altered these
// members.
void TTdbBPlusTree::WriteHeader() {
    FHeaderSite->Modify();
    uint8_t* h = FHeaderSite->GetAddress(FOffset);
    PutLE32(h, static_cast<uint32_t>(FPageCount));
    PutLE16(h + 4, static_cast<uint16_t>(FHeight));
    PutLE32(h + 6, static_cast<uint32_t>(FRootPage));
    PutLE32(h + 10, static_cast<uint32_t>(FFreeHead));
    PutLE32(h + 14, static_cast<uint32_t>(FPageSize));
    PutLE32(h + 18, static_cast<uint32_t>(FItemCount));
}

// Loads each tree page once through a site of its own, which is dropped on return; page 0 is not
// among them.
void TTdbBPlusTree::Preload() {
    RequireOpen();
    auto site = FStorage->CreatePageSite();
    for (int32_t page = 1; page < FPageCount; ++page) site->LoadPage(page + FPageBase);
}

// Besides flushing, brings the storage to exactly FPageCount + FPageBase pages, so pages given up
// by deletes or by Clear leave the file; a read-only storage is only flushed.
void TTdbBPlusTree::Flush() {
    RequireOpen();
    ForgetPositions();
    FStorage->Flush();
    if (!FStorage->ReadOnly() && FStorage->PageCount() != int64_t{FPageCount} + FPageBase) {
        FStorage->SetPageCount(FPageCount + FPageBase);
        FStorage->Flush();
    }
}

// ---- searching -------------------------------------------------------------

TTdbBPlusInnerPage& TTdbBPlusTree::Inner(int32_t Depth) {
    // One inner page object per depth, made on first use. Because they are kept per depth, a split
    // or merge can go back to a parent still loaded from the descent, and CheckSubtree can read a
    // parent's keys after its children were checked.
    auto& page = FInnerPath[Depth];
    if (!page) {
        page = std::make_unique<TTdbBPlusInnerPage>(*FStorage);
        page->SetPageBase(FPageBase);
    }
    return *page;
}

// Depths 1 .. FHeight - 1 are inner pages and depth FHeight is the leaf. FPath[d] is the child
// index taken at depth d, and FPath[FHeight] is Key's lower-bound position in the leaf. With
// height 1 the root is the leaf; FHeight must be above 0.
void TTdbBPlusTree::Descend(std::span<const uint8_t> Key) {
    int32_t pageNo = FRootPage;
    for (int32_t depth = 1; depth < FHeight; ++depth) {
        TTdbBPlusInnerPage& inner = Inner(depth);
        CheckPageNo(pageNo);
        inner.LoadPage(pageNo);
        FPath[depth] = inner.FindFollowUpIndex(Key, FLess);
        pageNo = inner.GetChildPageNo(FPath[depth]);
    }
    CheckPageNo(pageNo);
    FLeaf->LoadPage(pageNo);
    FPath[FHeight] = FLeaf->LowerBound(Key, FLess);
}

// Like Descend, but it always takes the first or the last child, ending before the first item or
// after the last one.
void TTdbBPlusTree::DescendEdge(bool Rightmost) {
    int32_t pageNo = FRootPage;
    for (int32_t depth = 1; depth < FHeight; ++depth) {
        TTdbBPlusInnerPage& inner = Inner(depth);
        CheckPageNo(pageNo);
        inner.LoadPage(pageNo);
        FPath[depth] = Rightmost ? inner.Count() : 0;
        pageNo = inner.GetChildPageNo(FPath[depth]);
    }
    CheckPageNo(pageNo);
    FLeaf->LoadPage(pageNo);
    FPath[FHeight] = Rightmost ? FLeaf->Count() : 0;
}

// Moves Leaf to page Link, where 0 ends the chain. Steps counts the moves already made; more moves
// than the tree has pages means a cycle.
bool TTdbBPlusTree::FollowLeafLink(TTdbBPlusLeafPage& Leaf, int32_t Link, int32_t Steps) {
    if (Link == 0) return false;
    if (Steps >= FPageCount) Damaged(u"the leaf chain runs in a circle");
    CheckPageNo(Link);
    Leaf.LoadPage(Link);
    return true;
}

// Hands out the item at Index, or the first one after it across the leaf links, skipping empty
// leaves; false past the last leaf. The item is the key and the value together.
bool TTdbBPlusTree::ItemFrom(TTdbBPlusLeafPage& Leaf, int32_t Index, std::span<uint8_t> Out) {
    for (int32_t steps = 0; Index >= Leaf.Count(); ++steps) {
        if (!FollowLeafLink(Leaf, Leaf.NextPage(), steps)) return false;
        Index = 0;
    }
    CopyItemOut(Leaf.GetItem(Index), Leaf.GetKeySize(Index) + FValueSize, Out);
    // Only a position on FLeaf is kept, since AtKeptPosition reads the kept entry back through
    // FLeaf.
    if (&Leaf == FLeaf.get()) KeepPosition(Index);
    return true;
}

// Index is one past the wanted item: this hands out the item before Index, stepping back across
// leaves.
bool TTdbBPlusTree::ItemBefore(TTdbBPlusLeafPage& Leaf, int32_t Index, std::span<uint8_t> Out) {
    for (int32_t steps = 0; Index <= 0; ++steps) {
        if (!FollowLeafLink(Leaf, Leaf.PrevPage(), steps)) return false;
        Index = Leaf.Count();
    }
    CopyItemOut(Leaf.GetItem(Index - 1), Leaf.GetKeySize(Index - 1) + FValueSize, Out);
    if (&Leaf == FLeaf.get()) KeepPosition(Index - 1);
    return true;
}

bool TTdbBPlusTree::HasKey(const TTdbBPlusPage& Page, int32_t Index, std::span<const uint8_t> Key) const {
    // The position comes from LowerBound, so the stored key is not less than Key; if Key is not
    // less than it either, the two are equal.
    return Index < Page.Count() && !FLess(Key, Page.GetKey(Index));
}

int16_t TTdbBPlusTree::FindFirst(std::span<uint8_t> Out) {
    return GuardedSearch([&]() -> int16_t {
        RequireOpen();
        if (FHeight == 0) return kTreeNoItem;
        DescendEdge(false);
        return ItemFrom(*FLeaf, 0, Out) ? kTreeFound : kTreeNoItem;
    });
}

int16_t TTdbBPlusTree::FindLast(std::span<uint8_t> Out) {
    return GuardedSearch([&]() -> int16_t {
        RequireOpen();
        if (FHeight == 0) return kTreeNoItem;
        DescendEdge(true);
        return ItemBefore(*FLeaf, FLeaf->Count(), Out) ? kTreeFound : kTreeNoItem;
    });
}

// Shortcut for FindNext and FindPrev: true when the leaf position kept by the last step still
// holds Item, so no descent is needed. Marked trees never take it.
bool TTdbBPlusTree::AtKeptPosition(std::span<const uint8_t> Item) {
    if (FKeptPage <= 0 || OrderDoubtful(this)) return false;
    try {
        CheckPageNo(FKeptPage);
        FLeaf->LoadPage(FKeptPage);
        // The page may have changed since the position was kept.
        if (FKeptIndex >= FLeaf->Count()) return false;
        // The stored item, byte for byte, with nothing but zeros after it in
        // Item: then it is Item (items are distinct), and the descent for
        // Item would arrive at this very entry.
        const uint8_t* stored = FLeaf->GetItem(FKeptIndex);
        const size_t size = static_cast<size_t>(FLeaf->GetKeySize(FKeptIndex) + FValueSize);
        if (size > Item.size() || std::memcmp(stored, Item.data(), size) != 0) return false;
        return std::all_of(Item.begin() + static_cast<std::ptrdiff_t>(size), Item.end(),
                           [](uint8_t b) { return b == 0; });
    } catch (const ETdbTreeDamage&) {
        return false; // the descent finds out what is wrong
    } catch (const ETdbPageManager&) {
        // A failed page read also sends the search to the descent.
        return false;
    }
}

// Index of Item in FLeaf, which is left on Item's page, or -1 when Item is not in the tree.
int32_t TTdbBPlusTree::PositionOf(std::span<const uint8_t> Item) {
    if (AtKeptPosition(Item)) return FKeptIndex;
    Descend(Item);
    const int32_t position = FPath[FHeight];
    return HasKey(*FLeaf, position, Item) ? position : -1;
}

int16_t TTdbBPlusTree::FindNext(std::span<const uint8_t> Item, std::span<uint8_t> Out) {
    return GuardedSearch([&]() -> int16_t {
        RequireOpen();
        if (FHeight == 0) return kTreeItemMissing;
        // kTreeItemMissing when Item itself is not in the tree, kTreeNoItem when Item is the last
        // item.
        const int32_t position = PositionOf(Item);
        if (position < 0) return kTreeItemMissing;
        return ItemFrom(*FLeaf, position + 1, Out) ? kTreeFound : kTreeNoItem;
    });
}

int16_t TTdbBPlusTree::FindPrev(std::span<const uint8_t> Item, std::span<uint8_t> Out) {
    return GuardedSearch([&]() -> int16_t {
        RequireOpen();
        if (FHeight == 0) return kTreeItemMissing;
        const int32_t position = PositionOf(Item);
        if (position < 0) return kTreeItemMissing;
        return ItemBefore(*FLeaf, position, Out) ? kTreeFound : kTreeNoItem;
    });
}

// Not an exact match: hands out the first item not less than Item, and gives kTreeNoItem when
// every item is less.
int16_t TTdbBPlusTree::Find(std::span<const uint8_t> Item, std::span<uint8_t> Out) {
    return GuardedSearch([&]() -> int16_t {
        RequireOpen();
        if (FHeight == 0) return kTreeNoItem;
        Descend(Item);
        return ItemFrom(*FLeaf, FPath[FHeight], Out) ? kTreeFound : kTreeNoItem;
    });
}

int16_t TTdbBPlusTree::Walk(std::span<const uint8_t> From, size_t,
                            const std::function<bool(std::span<const uint8_t>)>& Visit) {
    // Visits each entry in order, from the first not less than From (from the first entry when
    // From is empty), until Visit returns false or the items end. The size argument is unused.
    // Positions are forgotten before and after, since the walk moves FLeaf without keeping one.
    ForgetPositions();
    const int16_t result = GuardedSearch([&]() -> int16_t {
        RequireOpen();
        // An empty tree counts as a completed walk.
        if (FHeight == 0) return kTreeFound;
        int32_t index = 0;
        if (From.empty()) {
            DescendEdge(false);
        } else {
            Descend(From);
            index = FPath[FHeight];
        }
        TTdbBPlusLeafPage& leaf = *FLeaf;
        for (int32_t steps = 0;; ++steps) {
            const int32_t count = leaf.Count();
            for (; index < count; ++index)
                if (!Visit(leaf.GetEntry(index)))
                    return kTreeFound;
            if (!FollowLeafLink(leaf, leaf.NextPage(), steps)) return kTreeFound;
            index = 0;
        }
    });
    ForgetPositions();
    return result;
}

// Counts the items of the leaves in order up to the first one not less than Item.
int32_t TTdbBPlusTree::CalcItemSequenceNo(std::span<const uint8_t> Item) {
    // Gives the 1-based place of Item, or 0 when Item is missing, the tree is closed or empty, the
    // place exceeds int32, or a failure occurs; failures set FTreeError instead of throwing.
    try {
        if (!FOpen || FHeight == 0) return 0;
        DescendEdge(false);
        int64_t before = 0;
        for (int32_t steps = 0;; ++steps) {
            const int32_t count = FLeaf->Count();
            // Whole leaves whose last key is less than Item are skipped and counted. Example: with
            // leaves of 3 and 5 items and Item second in the second leaf, before is 3 and position
            // is 1, so the result is 5.
            if (count > 0 && !FLess(FLeaf->GetKey(count - 1), Item)) {
                const int32_t position = FLeaf->LowerBound(Item, FLess);
                if (!HasKey(*FLeaf, position, Item)) return 0;
                return before + position + 1 > INT32_MAX ? 0 : static_cast<int32_t>(before + position + 1);
            }
            before += count;
            if (!FollowLeafLink(*FLeaf, FLeaf->NextPage(), steps)) return 0;
        }
    } catch (const ETdbTreeDamage& damage) {
        FTreeError = damage.TreeError();
    } catch (const ETdbPageManager&) {
        FTreeError = kTreeErrRead;
    }
    return 0;
}

// ---- inserting -------------------------------------------------------------

bool TTdbBPlusTree::Insert(std::span<const uint8_t> Item) {
    // The key is the item less its fixed-size value and must be 1 .. MaxKeySize bytes; a closed
    // tree skips this test and fails in RequireOpen instead.
    const int64_t keySize = static_cast<int64_t>(Item.size()) - FValueSize;
    if (FOpen && (keySize < 1 || keySize > MaxKeySize()))
        throw ETdbEngine(kTdbErrIndexItemTooLarge, FileName());
    ForgetPositions();
    bool inserted = false;
    GuardedChange(kTdbErrIndexWrite, FileName(), [&] {
        RequireOpen();
        inserted = InsertItem(Item);
        // A duplicate key returns false and leaves the header as it was.
        if (inserted) WriteHeader();
    });
    return inserted;
}

bool TTdbBPlusTree::InsertItem(std::span<const uint8_t> Item) {
    const int32_t keySize = static_cast<int32_t>(Item.size()) - FValueSize;
    const std::span<const uint8_t> key = Item.first(static_cast<size_t>(keySize));
    const uint8_t* value = Item.data() + keySize;
    // The first item makes a leaf that is also the root.
    if (FHeight == 0) {
        const int32_t pageNo = AllocPage();
        FLeaf->CreatePage(pageNo);
        FLeaf->InsertKey(0, key.data(), keySize, value);
        FRootPage = pageNo;
        FHeight = 1;
        FItemCount = 1;
        return true;
    }
    Descend(key);
    const int32_t position = FPath[FHeight];
    // The key is already present; only keys are compared, not values.
    if (HasKey(*FLeaf, position, key)) return false;
    // The slot table is validated before its free space is measured.
    FLeaf->Validate();
    if (FLeaf->CanInsert(keySize)) {
        FLeaf->InsertKey(position, key.data(), keySize, value);
        ++FItemCount;
        return true;
    }
    // Every page a split may need is checked for before anything changes, so a split never stops
    // halfway for want of a page.
    CheckRoomForSplits();
    ++FItemCount;

    // The leaf splits: the upper entries move to a new page, whose first key
    // goes up into the parent.
    TGathered all;
    // All entries in key order, with the new item placed at its lower-bound position.
    for (int32_t index = 0; index <= FLeaf->Count(); ++index) {
        if (index == position) all.Add(Item.data(), static_cast<int32_t>(Item.size()));
        if (index < FLeaf->Count()) all.Add(FLeaf->GetItem(index), FLeaf->GetKeySize(index) + FValueSize);
    }
    const int32_t split = SplitPoint(all, true);
    const int32_t rightNo = AllocPage();
    const int32_t leftNo = FLeaf->PageNo();
    const int32_t prev = FLeaf->PrevPage(), next = FLeaf->NextPage();
    // The new right page goes between the leaf and its old next page.
    FOtherLeaf->CreatePage(rightNo);
    FOtherLeaf->SetPrevPage(leftNo);
    FOtherLeaf->SetNextPage(next);
    for (int32_t index = split; index < all.Count(); ++index)
        FOtherLeaf->AppendEntry(all.Entry(index), all.Size(index));
    // The leaf keeps its page number and its previous link, and is refilled with the lower
    // entries.
    FLeaf->InitializePage();
    FLeaf->SetPrevPage(prev);
    FLeaf->SetNextPage(rightNo);
    for (int32_t index = 0; index < split; ++index) FLeaf->AppendEntry(all.Entry(index), all.Size(index));
    // The old next leaf must point back at the new page, or the chain would skip that page going
    // backwards.
    if (next != 0) {
        CheckPageNo(next);
        FOtherLeaf->LoadPage(next);
        FOtherLeaf->SetPrevPage(rightNo);
    }
    // The separator is the right page's first key without its value, so keys equal to it descend
    // to the right page.
    FCarry.assign(all.Entry(split), all.Entry(split) + all.Size(split) - FValueSize);
    // The separator goes into the parent at the index of the child taken, so it lands right after
    // the link to the split leaf; at height 1, depth 0 grows a new root.
    InsertIntoInner(FHeight - 1, FHeight > 1 ? FPath[FHeight - 1] : 0, FCarry, rightNo);
    return true;
}

// Every level may split and the root may grow: the pages for that must be
// there before any page changes.
void TTdbBPlusTree::CheckRoomForSplits() {
    // A new root would make the tree higher than kMaxHeight.
    if (FHeight >= kMaxHeight) Damaged(u"the tree is too high");
    // Each of the FHeight levels may split and a new root may be added, so FHeight + 1 pages are
    // needed. Pages still allowed under kMaxPageCount count first, and the free list is walked
    // only until the need is met. Example: height 2 needs 3 pages; with one page left under the
    // limit, two free pages are looked for.
    const int32_t needed = FHeight + 1;
    int64_t available = int64_t{kMaxPageCount} - FPageCount;
    for (int32_t free = FFreeHead, steps = 0; free != 0 && available < needed; ++steps) {
        CheckPageNo(free);
        if (steps >= FPageCount) Damaged(u"the free list runs in a circle");
        LoadFreePage(free);
        free = static_cast<int32_t>(GetLE32(FFreeSite->GetAddress(0)));
        ++available;
    }
    if (available < needed) throw ETdbEngine(kTdbErrIndexCapacity, FileName());
}

// Chooses the split that makes the fuller side smallest while both sides fit. A leaf keeps the
// entries below split on the left and the rest on the right. An inner split sends entry split up,
// so that entry belongs to neither side and split stops before the last entry. Example: leaf
// entries costing 100, 100, 100 and 300 bytes with slots give 100/500 at split 1, 200/400 at split
// 2 and 300/300 at split 3, so split 3 wins.
int32_t TTdbBPlusTree::SplitPoint(const TGathered& Entries, bool IsLeaf) const {
    const int32_t dataStart = IsLeaf ? TTdbBPlusLeafPage::kDataStart : TTdbBPlusInnerPage::kDataStart;
    const int32_t room = FPageSize - dataStart - 2;
    const int32_t count = Entries.Count();
    int32_t best = -1, bestLoad = 0;
    for (int32_t split = 1; split < count - (IsLeaf ? 0 : 1); ++split) {
        const int32_t left = Entries.Cost(0, split);
        const int32_t right = Entries.Cost(IsLeaf ? split : split + 1, count);
        if (left > room || right > room) continue;
        const int32_t load = std::max(left, right);
        if (best < 0 || load < bestLoad) {
            best = split;
            bestLoad = load;
        }
    }
    // Cannot happen while three entries fit into a page; here it means damage.
    if (best < 0) Damaged(u"an overfull page cannot be split");
    return best;
}

// Puts Key with the child right of it at Index of the inner page at Depth of
// the path, splitting full pages upwards; depth 0 grows a new root.
void TTdbBPlusTree::InsertIntoInner(int32_t Depth, int32_t Index, std::span<const uint8_t> Key,
                                    int32_t Child) {
    uint8_t childBytes[kChildSize];
    // One pass per level; after a split, the separator and the new page go one level up.
    for (;;) {
        if (Depth == 0) {
            GrowRoot(Key, Child);
            return;
        }
        TTdbBPlusInnerPage& inner = Inner(Depth);
        const int32_t keySize = static_cast<int32_t>(Key.size());
        PutLE32(childBytes, static_cast<uint32_t>(Child));
        inner.Validate();
        if (inner.CanInsert(keySize)) {
            inner.InsertKey(Index, Key.data(), keySize, childBytes);
            return;
        }
        // The inner page splits: one key moves up, the keys after it go to a
        // new page whose leftmost child is the child of the key moving up.
        TGathered all;
        // Entries in order, with the new key and its child tail placed at Index.
        for (int32_t index = 0; index <= inner.Count(); ++index) {
            if (index == Index) {
                std::vector<uint8_t> entry(Key.begin(), Key.end());
                entry.insert(entry.end(), childBytes, childBytes + kChildSize);
                all.Add(entry.data(), static_cast<int32_t>(entry.size()));
            }
            if (index < inner.Count()) all.Add(inner.GetItem(index), inner.GetKeySize(index) + kChildSize);
        }
        const int32_t split = SplitPoint(all, false);
        const int32_t rightNo = AllocPage();
        // Child 0 lives outside the entries and would be lost by InitializePage, so it is read
        // first.
        const int32_t leftmost = inner.GetChildPageNo(0);
        const uint8_t* up = all.Entry(split);
        const int32_t upKeySize = all.Size(split) - kChildSize;
        FOtherInner->CreatePage(rightNo);
        // The right page's child 0 is the child of the key moving up; that key itself leaves both
        // pages.
        FOtherInner->SetChildPageNo(0, static_cast<int32_t>(GetLE32(up + upKeySize)));
        for (int32_t index = split + 1; index < all.Count(); ++index)
            FOtherInner->AppendEntry(all.Entry(index), all.Size(index));
        inner.InitializePage();
        inner.SetChildPageNo(0, leftmost);
        for (int32_t index = 0; index < split; ++index) inner.AppendEntry(all.Entry(index), all.Size(index));
        // Key may point into FCarry from the level below, but its bytes were already copied into
        // all, so FCarry can be overwritten now.
        FCarry.assign(up, up + upKeySize);
        Key = FCarry;
        Child = rightNo;
        // The parent takes the new key at the child index the descent took there.
        Index = Depth > 1 ? FPath[Depth - 1] : 0;
        --Depth;
    }
}

// The new root has the old root as child 0 and Child after Key; the item count does not change.
void TTdbBPlusTree::GrowRoot(std::span<const uint8_t> Key, int32_t Child) {
    const int32_t rootNo = AllocPage();
    uint8_t childBytes[kChildSize];
    PutLE32(childBytes, static_cast<uint32_t>(Child));
    FOtherInner->CreatePage(rootNo);
    FOtherInner->SetChildPageNo(0, FRootPage);
    FOtherInner->InsertKey(0, Key.data(), static_cast<int32_t>(Key.size()), childBytes);
    FRootPage = rootNo;
    ++FHeight;
}

// Takes the head of the free list, or else a new page at the end of the tree.
int32_t TTdbBPlusTree::AllocPage() {
    if (FFreeHead != 0) {
        const int32_t pageNo = FFreeHead;
        CheckPageNo(pageNo);
        LoadFreePage(pageNo);
        const int32_t next = static_cast<int32_t>(GetLE32(FFreeSite->GetAddress(0)));
        // A link to itself or outside the tree means the free list is broken.
        if (next < 0 || next >= FPageCount || next == pageNo) Damaged(u"the free list is broken");
        FFreeHead = next;
        FFreeSite->UnloadPage();
        return pageNo;
    }
    if (FPageCount >= kMaxPageCount) throw ETdbEngine(kTdbErrIndexCapacity, FileName());
    return FPageCount++;
}

void TTdbBPlusTree::LoadFreePage(int32_t PageNo) {
    FFreeSite->LoadPage(PageNo + FPageBase);
}

// The last page is dropped from the tree instead of being listed, and free pages then left at the
// end are dropped too. Any other page becomes the head of the free list: its first 4 bytes link to
// the old head and its count is set to 0.
void TTdbBPlusTree::ReleasePage(int32_t PageNo) {
    if (PageNo == FPageCount - 1) {
        --FPageCount;
        GiveUpFreeTail();
        return;
    }
    LoadFreePage(PageNo);
    FFreeSite->Modify();
    uint8_t* page = FFreeSite->GetAddress(0);
    PutLE32(page, static_cast<uint32_t>(FFreeHead));
    PutLE16(page + FPageSize - 2, 0);
    FFreeSite->UnloadPage();
    FFreeHead = PageNo;
}

// After the last page was given up, free pages that are now at the end of the
// file leave the free list and the file as well.
void TTdbBPlusTree::GiveUpFreeTail() {
    if (FFreeHead == 0 || FPageCount <= 1) return;
    LoadFreePage(FPageCount - 1);
    // A page with entries is in the tree, so no page at the end is free and the list need not be
    // read.
    if (GetLE16(FFreeSite->GetAddress(0) + FPageSize - 2) != 0) return; // holds entries
    std::vector<int32_t> list;
    // The list is collected whole; more entries than the tree has pages means a cycle.
    for (int32_t free = FFreeHead; free != 0;) {
        CheckPageNo(free);
        if (static_cast<int64_t>(list.size()) >= FPageCount) Damaged(u"the free list runs in a circle");
        list.push_back(free);
        LoadFreePage(free);
        free = static_cast<int32_t>(GetLE32(FFreeSite->GetAddress(0)));
    }
    std::vector<int32_t> sorted = list;
    std::sort(sorted.begin(), sorted.end());
    int32_t count = FPageCount;
    while (count > 1 && std::binary_search(sorted.begin(), sorted.end(), count - 1)) --count;
    if (count == FPageCount) return;
    int32_t next = 0; // the list keeps its order without the pages cut off
    // Walking the list backwards, each kept page is linked to the next kept page after it, so the
    // order stays; only links that change are written.
    for (auto page = list.rbegin(); page != list.rend(); ++page) {
        if (*page >= count) continue;
        LoadFreePage(*page);
        if (static_cast<int32_t>(GetLE32(FFreeSite->GetAddress(0))) != next) {
            FFreeSite->Modify();
            PutLE32(FFreeSite->GetAddress(0), static_cast<uint32_t>(next));
        }
        next = *page;
    }
    FFreeSite->UnloadPage();
    FFreeHead = next;
    FPageCount = count;
}

// ---- deleting --------------------------------------------------------------

bool TTdbBPlusTree::Delete(std::span<const uint8_t> Item) {
    ForgetPositions();
    bool deleted = false;
    // Failures are reported with the delete error code, and the header is written only when an
    // item was removed.
    GuardedChange(kTdbErrIndexDelete, FileName(), [&] {
        RequireOpen();
        deleted = DeleteItem(Item);
        if (deleted) WriteHeader();
    });
    return deleted;
}

// Overwrites in place the value of the item with the same key, or returns false when the key is
// absent. The structure and item count stay, so the header is not written.
bool TTdbBPlusTree::Replace(std::span<const uint8_t> Item) {
    const int64_t keySize = static_cast<int64_t>(Item.size()) - FValueSize;
    if (FOpen && (keySize < 1 || keySize > MaxKeySize()))
        throw ETdbEngine(kTdbErrIndexItemTooLarge, FileName());
    ForgetPositions();
    bool replaced = false;
    GuardedChange(kTdbErrIndexWrite, FileName(), [&] {
        RequireOpen();
        if (FHeight == 0) return;
        const std::span<const uint8_t> key = Item.first(static_cast<size_t>(keySize));
        Descend(key);
        const int32_t position = FPath[FHeight];
        if (!HasKey(*FLeaf, position, key)) return;
        FLeaf->SetTail(position, Item.data() + keySize);
        replaced = true;
    });
    return replaced;
}

bool TTdbBPlusTree::DeleteItem(std::span<const uint8_t> Item) {
    if (FHeight == 0) return false;
    Descend(Item);
    const int32_t position = FPath[FHeight];
    if (!HasKey(*FLeaf, position, Item)) return false;
    FLeaf->DeleteKey(position);
    --FItemCount;
    // A root leaf left empty is released, and the tree becomes empty.
    if (FHeight == 1) {
        if (FLeaf->Count() == 0) {
            ReleasePage(FRootPage);
            FRootPage = 0;
            FHeight = 0;
        }
        return true;
    }
    // A leaf that uses less than 30% of its page tries to merge. Example: with 4096-byte pages, a
    // leaf using 1228 bytes or fewer merges.
    if (FLeaf->UsedBytes() * 10 < FPageSize * 3) MergeUpwards(FHeight);
    return true;
}

// Merges the under-filled page at Depth of the path with its neighbour under
// the same parent (the right one, the left one for the last child) when both
// fit into one page; the right page of the two is released. Goes on with the
// parent while it falls below half.
void TTdbBPlusTree::MergeUpwards(int32_t Depth) {
    for (; Depth > 1; --Depth) {
        TTdbBPlusInnerPage& parent = Inner(Depth - 1);
        const int32_t parentCount = parent.Count();
        // A parent with no key has only one child, so there is no neighbour to merge with.
        if (parentCount == 0) return;
        const int32_t link = FPath[Depth - 1];
        // For child index link, the right neighbour is child link + 1 with separator link; the
        // last child instead uses child link - 1 and separator link - 1.
        const bool hasRight = link < parentCount;
        const int32_t separator = hasRight ? link : link - 1;
        const int32_t neighbour = parent.GetChildPageNo(hasRight ? link + 1 : link - 1);
        CheckPageNo(neighbour);
        const bool isLeaf = Depth == FHeight;
        TTdbBPlusPage& self = isLeaf ? static_cast<TTdbBPlusPage&>(*FLeaf) : Inner(Depth);
        TTdbBPlusPage& other = isLeaf ? static_cast<TTdbBPlusPage&>(*FOtherLeaf) : *FOtherInner;
        other.LoadPage(neighbour);
        TTdbBPlusPage& left = hasRight ? self : other;
        TTdbBPlusPage& right = hasRight ? other : self;
        // Leaf merges drop the separator, as leaf keys stand for themselves; inner merges pull it
        // down between the two pages' children.
        const int32_t separatorSize = isLeaf ? 0 : parent.GetKeySize(separator);
        left.Validate();
        right.Validate();
        // Nothing changes when the two pages do not fit into one.
        if (!left.CanMerge(separatorSize, right)) return;

        const int32_t rightNo = right.PageNo();
        if (isLeaf) {
            auto& leftLeaf = static_cast<TTdbBPlusLeafPage&>(left);
            auto& rightLeaf = static_cast<TTdbBPlusLeafPage&>(right);
            leftLeaf.AppendKeys(rightLeaf, 0, rightLeaf.Count());
            const int32_t next = rightLeaf.NextPage();
            leftLeaf.SetNextPage(next);
            // The page after the right leaf must point back at the left leaf.
            if (next != 0) {
                CheckPageNo(next);
                rightLeaf.LoadPage(next);
                rightLeaf.SetPrevPage(leftLeaf.PageNo());
            }
        } else {
            auto& rightInner = static_cast<TTdbBPlusInnerPage&>(right);
            uint8_t childBytes[kChildSize];
            PutLE32(childBytes, static_cast<uint32_t>(rightInner.GetChildPageNo(0)));
            // The separator comes down with the right page's child 0 as its tail, and the right
            // page's entries follow it.
            left.InsertKey(left.Count(), parent.GetItem(separator), separatorSize, childBytes);
            left.AppendKeys(right, 0, right.Count());
        }
        const int32_t leftNo = left.PageNo();
        ReleasePage(rightNo);
        // Deleting key separator also removes the child after it, which is the right page.
        parent.DeleteKey(separator);
        // The parent is the root: merging stops here, and a root left with no key is replaced by
        // the merged page.
        if (Depth - 1 == 1) {
            if (parent.Count() == 0) {
                // The empty root gives way to its only child.
                ReleasePage(FRootPage);
                FRootPage = leftNo;
                --FHeight;
            }
            return;
        }
        // Merging goes on upward only when the parent is now below half full.
        if (parent.UsedBytes() * 2 >= FPageSize) return;
    }
}

// Only the header is reset; the pages stay in the storage until Flush cuts it back to the header
// pages. The doubtful mark is dropped along with the items.
void TTdbBPlusTree::Clear() {
    ForgetPositions();
    SetOrderDoubtful(this, false);
    GuardedChange(kTdbErrIndexWrite, FileName(), [&] {
        RequireOpen();
        FPageCount = 1;
        FHeight = 0;
        FRootPage = 0;
        FFreeHead = 0;
        FItemCount = 0;
        WriteHeader();
    });
}

// ---- checking --------------------------------------------------------------

struct TTdbBPlusTree::TCheckWalk {
    TTdbTreeCheck Result;
    std::vector<uint8_t> Last;   // the key met before
    std::vector<uint8_t> Padded; // a key read out
    std::vector<bool> Used;      // the pages met, by number
    // Page of the previous leaf in key order, or 0 before the first leaf.
    int32_t LastLeaf = 0;
};

// Every key of the subtree must lie at or above Lower and below Upper (the
// keys around it in the parents; no data: no bound).
void TTdbBPlusTree::CheckSubtree(int32_t PageNo, int32_t Depth, std::span<const uint8_t> Lower,
                                 std::span<const uint8_t> Upper, TCheckWalk& Walk) {
    CheckPageNo(PageNo);
    // A page met twice is shared or part of a cycle; Used also stops endless recursion.
    if (Walk.Used[static_cast<size_t>(PageNo)]) Damaged(u"page " + Num(PageNo) + u" is used twice");
    Walk.Used[static_cast<size_t>(PageNo)] = true;
    ++Walk.Result.TreePages;
    if (Depth < FHeight) {
        TTdbBPlusInnerPage& inner = Inner(Depth);
        inner.LoadPage(PageNo);
        inner.Validate();
        const int32_t count = inner.Count();
        for (int32_t index = 0; index < count; ++index)
            if (inner.GetKeySize(index) > MaxKeySize())
                Damaged(u"page " + Num(PageNo) + u" holds a key longer than any item");
        // Child i must hold keys from key i - 1 up to, but not including, key i, and the outer
        // children take the parent's own bounds. This depth's page object stays loaded while the
        // children use deeper ones.
        for (int32_t index = 0; index <= count; ++index)
            CheckSubtree(inner.GetChildPageNo(index), Depth + 1, index == 0 ? Lower : inner.GetKey(index - 1),
                         index == count ? Upper : inner.GetKey(index), Walk);
        return;
    }
    FLeaf->LoadPage(PageNo);
    FLeaf->Validate();
    // Leaves are met in key order, so each must link back to the one before it, and that one must
    // link forward to it.
    if (FLeaf->PrevPage() != Walk.LastLeaf) Damaged(u"the leaf chain skips page " + Num(PageNo));
    if (Walk.LastLeaf != 0) {
        FOtherLeaf->LoadPage(Walk.LastLeaf);
        if (FOtherLeaf->NextPage() != PageNo) Damaged(u"the leaf chain skips page " + Num(PageNo));
    }
    Walk.LastLeaf = PageNo;
    for (int32_t index = 0; index < FLeaf->Count(); ++index) {
        const std::span<const uint8_t> key = FLeaf->GetKey(index);
        if (static_cast<int32_t>(key.size()) > MaxKeySize())
            Damaged(u"page " + Num(PageNo) + u" holds an item longer than any item");
        // Read out into a larger buffer (the rest zero), as searches hand items
        // out, a sound item stays the same item.
        Walk.Padded.assign(key.begin(), key.end());
        Walk.Padded.resize(key.size() + kReadOutSlack, 0);
        // The comparator must treat trailing zeros as no change, which AtKeptPosition relies on as
        // well.
        if (FLess(key, Walk.Padded) || FLess(Walk.Padded, key))
            Damaged(u"page " + Num(PageNo) + u" holds an item that changes when it is read out");
        // Lower is inclusive and Upper exclusive, matching FindFollowUpIndex, which sends equal
        // keys to the right.
        const bool outside =
            (Lower.data() != nullptr && FLess(key, Lower)) || (Upper.data() != nullptr && !FLess(key, Upper));
        // Order faults are counted, not thrown, so the check goes on.
        if (outside || (Walk.Result.ItemCount > 0 && !FLess(Walk.Last, key))) ++Walk.Result.WrongSortCount;
        Walk.Last.assign(key.begin(), key.end());
        ++Walk.Result.ItemCount;
    }
}

// Walks the whole tree and the free list, counting pages, items and order faults. Damage stops the
// walk and is kept in Fault and FTreeError, and the counts gathered so far are returned.
TTdbTreeCheck TTdbBPlusTree::Check() {
    TCheckWalk walk;
    try {
        RequireOpen();
        walk.Used.resize(static_cast<size_t>(FPageCount));
        if (FHeight > 0) {
            // Empty spans have no data pointer, so the root's keys have no bounds.
            CheckSubtree(FRootPage, 1, {}, {}, walk);
            FLeaf->LoadPage(walk.LastLeaf);
            // The last leaf in key order must end the chain.
            if (FLeaf->NextPage() != 0) Damaged(u"the leaf chain runs past the last leaf");
        }
        // Free pages must be neither tree pages nor listed twice; Used also stops a cycling list.
        for (int32_t free = FFreeHead; free != 0; ++walk.Result.FreePages) {
            CheckPageNo(free);
            if (walk.Used[static_cast<size_t>(free)])
                Damaged(u"free page " + Num(free) + u" is in the tree or twice in the free list");
            walk.Used[static_cast<size_t>(free)] = true;
            LoadFreePage(free);
            free = static_cast<int32_t>(GetLE32(FFreeSite->GetAddress(0)));
        }
    } catch (const ETdbTreeDamage& damage) {
        FTreeError = damage.TreeError();
        walk.Result.Fault = damage.Message();
    } catch (const ETdbPageManager& failure) {
        FTreeError = kTreeErrRead;
        walk.Result.Fault = failure.Message();
    }
    // Items out of order: a step goes from key to next greater key by a
    // descent, as it would in an ordered tree, not along the leaves.
    if (walk.Result.WrongSortCount > 0 || !walk.Result.Fault.empty()) SetOrderDoubtful(this, true);
    return walk.Result;
}
