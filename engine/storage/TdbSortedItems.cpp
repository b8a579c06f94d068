/*
 * Sorts items that may not fit in memory and hands them back in order. AddKeyed collects items in
 * a memory batch. When the batch would grow past FBatchBytes, WriteRun sorts it and appends it to
 * a temporary scratch file as one run. Finish sorts the last batch and loads the first item of
 * each run. Next then merges the batch and every run, one item per call. Ordering uses the raw key
 * bytes when Keyed() holds, else FLess on the items.
 */
#include "engine/storage/TdbSortedItems.h"

#include "engine/core/TdbError.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int16_t kTdbErrScratchFile = 3;
constexpr size_t kRunBufferBytes = 1 << 20;
constexpr size_t kSizeBytes = 4;

// Packs the first 8 key bytes big-endian, padding short keys with zeros. For example, {1,2} gives
// 0x0102000000000000. Unequal heads order keys as KeyLess does; equal heads, as for {1} and {1,0},
// leave the decision to KeyLess.
uint64_t HeadOf(std::span<const uint8_t> Key) {
    uint64_t head = 0;
    for (size_t i = 0; i < 8; ++i) head = (head << 8) | (i < Key.size() ? Key[i] : 0);
    return head;
}

bool KeyLess(std::span<const uint8_t> X, std::span<const uint8_t> Y) {
    const size_t common = std::min(X.size(), Y.size());
    // The common == 0 test keeps memcmp off empty spans. When one key is a prefix of the other,
    // the shorter key comes first.
    const int order = common == 0 ? 0 : std::memcmp(X.data(), Y.data(), common);
    return order != 0 ? order < 0 : X.size() < Y.size();
}

} // namespace

TTdbSortedItems::TTdbSortedItems(TTdbItemLess Less, size_t BatchBytes)
    : FLess(std::move(Less)), FBatchBytes(std::max<size_t>(BatchBytes, 1)) {}

TTdbSortedItems::~TTdbSortedItems() {
    if (FScratch) std::fclose(FScratch);
}

void TTdbSortedItems::ScratchFailed() const {
    throw ETdbEngine(kTdbErrScratchFile, u"the scratch file of an index build");
}

bool TTdbSortedItems::Before(std::span<const uint8_t> KeyX, std::span<const uint8_t> ItemX,
                             std::span<const uint8_t> KeyY, std::span<const uint8_t> ItemY) const {
    return Keyed() ? KeyLess(KeyX, KeyY) : FLess(ItemX, ItemY);
}

void TTdbSortedItems::AddKeyed(std::span<const uint8_t> Key, std::span<const uint8_t> Item) {
    // Without keys nothing but the item is stored.
    if (!Keyed()) Key = {};
    const size_t size = Key.size() + Item.size();
    // The full batch is flushed before the new item is added, and only if the batch is not empty.
    // So an item larger than FBatchBytes still forms a batch of its own.
    if (!FBytes.empty() && FBytes.size() + size > FBatchBytes) WriteRun();
    FItems.push_back({Keyed() ? HeadOf(Key) : 0, static_cast<uint32_t>(FBytes.size()),
                      static_cast<uint32_t>(Key.size()), static_cast<uint32_t>(Item.size())});
    FBytes.insert(FBytes.end(), Key.begin(), Key.end());
    FBytes.insert(FBytes.end(), Item.begin(), Item.end());
    ++FCount;
}

void TTdbSortedItems::SortBatch() {
    if (Keyed()) {
        std::sort(FItems.begin(), FItems.end(), [&](const TEntry& a, const TEntry& b) {
            // Heads settle most comparisons cheaply; full keys break ties.
            if (a.Head != b.Head) return a.Head < b.Head;
            return KeyLess(KeyOf(a), KeyOf(b));
        });
    } else {
        std::sort(FItems.begin(), FItems.end(),
                  [&](const TEntry& a, const TEntry& b) { return FLess(ItemOf(a), ItemOf(b)); });
    }
}

// The batch, sorted, goes to the scratch file as one run: each item its key's
// size and its size (32-bit each), its key and its bytes.
void TTdbSortedItems::WriteRun() {
    SortBatch();
    // The scratch file is created only when the first run is written.
    if (!FScratch && !(FScratch = std::tmpfile())) ScratchFailed();
    std::vector<uint8_t> out;
    out.reserve(FBytes.size() + 2 * kSizeBytes * FItems.size());
    for (const TEntry& entry : FItems) {
        uint8_t head[2 * kSizeBytes];
        PutLE32(head, entry.KeySize);
        PutLE32(head + kSizeBytes, entry.ItemSize);
        out.insert(out.end(), head, head + 2 * kSizeBytes);
        const auto* bytes = FBytes.data() + entry.Offset;
        out.insert(out.end(), bytes, bytes + entry.KeySize + entry.ItemSize);
    }
    // Runs lie back to back in the scratch file, and each run's Position and End bound its bytes.
    if (std::fseek(FScratch, static_cast<long>(FScratchSize), SEEK_SET) != 0 ||
        std::fwrite(out.data(), 1, out.size(), FScratch) != out.size())
        ScratchFailed();
    TRun run;
    run.Position = FScratchSize;
    FScratchSize += static_cast<int64_t>(out.size());
    run.End = FScratchSize;
    FRuns.push_back(std::move(run));
    FBytes.clear();
    FItems.clear();
}

void TTdbSortedItems::Finish() {
    if (FFinished) return;
    FFinished = true;
    SortBatch();
    // Written data is flushed before any run is read back.
    if (FScratch && std::fflush(FScratch) != 0) ScratchFailed();
    // Loads the first item of every run so Next can compare them.
    for (TRun& run : FRuns) Advance(run);
}

// Makes at least Needed unread bytes available in the run's buffer (fewer at
// the run's end).
void TTdbSortedItems::Refill(TRun& Run, size_t Needed) {
    const size_t left = Run.Buffer.size() - Run.Offset;
    if (left >= Needed) return;
    // The unread tail is kept and moved to the front of the new buffer. The read takes at least
    // Needed bytes or 1 MiB, whichever is larger, but no more than the run has left.
    std::vector<uint8_t> buffer(Run.Buffer.begin() + static_cast<std::ptrdiff_t>(Run.Offset), Run.Buffer.end());
    const auto want = static_cast<size_t>(
        std::min<int64_t>(Run.End - Run.Position, static_cast<int64_t>(std::max(kRunBufferBytes, Needed))));
    buffer.resize(left + want);
    if (want > 0) {
        if (std::fseek(FScratch, static_cast<long>(Run.Position), SEEK_SET) != 0 ||
            std::fread(buffer.data() + left, 1, want, FScratch) != want)
            ScratchFailed();
        Run.Position += static_cast<int64_t>(want);
    }
    Run.Buffer = std::move(buffer);
    Run.Offset = 0;
}

bool TTdbSortedItems::Advance(TRun& Run) {
    Run.KeySize = Run.ItemSize = 0;
    Refill(Run, 2 * kSizeBytes);
    // Fewer than 8 bytes left means the run is exhausted. KeySize and ItemSize then stay 0, and
    // Next skips the run.
    if (Run.Buffer.size() - Run.Offset < 2 * kSizeBytes) return false;
    const uint32_t keySize = GetLE32(Run.Buffer.data() + Run.Offset);
    const uint32_t size = GetLE32(Run.Buffer.data() + Run.Offset + kSizeBytes);
    Run.Offset += 2 * kSizeBytes;
    const size_t both = static_cast<size_t>(keySize) + size;
    Refill(Run, both);
    // An item size of 0 is rejected, so ItemSize 0 can only mean an exhausted run.
    if (Run.Buffer.size() - Run.Offset < both || size == 0) ScratchFailed();
    Run.HeadAt = Run.Offset;
    Run.KeySize = keySize;
    Run.ItemSize = size;
    Run.Offset += both;
    return true;
}

int32_t TTdbSortedItems::Next(std::span<uint8_t> Out) {
    if (!FFinished) Finish();
    // The least of the heads: the batch in memory and each run (few runs: a
    // million dictionary items make two or three).
    int best = -1; // -1 none, 0 the batch, i + 1 run i
    std::span<const uint8_t> leastKey, least;
    if (FNextInBatch < FItems.size()) {
        leastKey = KeyOf(FItems[FNextInBatch]);
        least = ItemOf(FItems[FNextInBatch]);
        best = 0;
    }
    for (size_t i = 0; i < FRuns.size(); ++i) {
        const TRun& run = FRuns[i];
        if (run.ItemSize == 0) continue;
        // Only a strictly smaller item replaces the current choice. Equal items therefore come
        // from the batch first, then from runs in index order.
        if (best < 0 || Before(run.Key(), run.Item(), leastKey, least)) {
            leastKey = run.Key();
            least = run.Item();
            best = static_cast<int>(i) + 1;
        }
    }
    if (best < 0) return 0;
    const auto size = static_cast<int32_t>(least.size());
    // If Out is too small, the needed size is returned and nothing is consumed, so the caller can
    // retry with a larger buffer.
    if (least.size() > Out.size()) return size;
    std::memcpy(Out.data(), least.data(), least.size());
    // Only the source whose item was returned moves on to its next item.
    if (best == 0) ++FNextInBatch;
    else Advance(FRuns[static_cast<size_t>(best - 1)]);
    return size;
}
