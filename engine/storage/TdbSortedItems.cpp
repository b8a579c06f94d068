#include "engine/storage/TdbSortedItems.h"

#include "engine/core/TdbError.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int16_t kTdbErrScratchFile = 3;
constexpr size_t kRunBufferBytes = 1 << 20;
constexpr size_t kSizeBytes = 4;

} // namespace

TTdbSortedItems::TTdbSortedItems(TTdbItemLess Less, size_t BatchBytes)
    : FLess(std::move(Less)), FBatchBytes(std::max<size_t>(BatchBytes, 1)) {}

TTdbSortedItems::~TTdbSortedItems() {
    if (FScratch) std::fclose(FScratch);
}

void TTdbSortedItems::ScratchFailed() const {
    throw ETdbEngine(kTdbErrScratchFile, u"the scratch file of an index build");
}

void TTdbSortedItems::Add(std::span<const uint8_t> Item) {
    if (!FBytes.empty() && FBytes.size() + Item.size() > FBatchBytes) WriteRun();
    FItems.emplace_back(static_cast<uint32_t>(FBytes.size()), static_cast<uint32_t>(Item.size()));
    FBytes.insert(FBytes.end(), Item.begin(), Item.end());
    ++FCount;
}

void TTdbSortedItems::SortBatch() {
    const uint8_t* bytes = FBytes.data();
    std::sort(FItems.begin(), FItems.end(), [&](const auto& a, const auto& b) {
        return FLess({bytes + a.first, a.second}, {bytes + b.first, b.second});
    });
}

// The batch, sorted, goes to the scratch file as one run: each item its size
// (32-bit) and its bytes.
void TTdbSortedItems::WriteRun() {
    SortBatch();
    if (!FScratch && !(FScratch = std::tmpfile())) ScratchFailed();
    std::vector<uint8_t> out;
    out.reserve(FBytes.size() + kSizeBytes * FItems.size());
    for (const auto& [offset, size] : FItems) {
        uint8_t head[kSizeBytes];
        PutLE32(head, size);
        out.insert(out.end(), head, head + kSizeBytes);
        out.insert(out.end(), FBytes.begin() + offset, FBytes.begin() + offset + size);
    }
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
    if (FScratch && std::fflush(FScratch) != 0) ScratchFailed();
    for (TRun& run : FRuns) Advance(run);
}

// Makes at least Needed unread bytes available in the run's buffer (fewer at
// the run's end).
void TTdbSortedItems::Refill(TRun& Run, size_t Needed) {
    const size_t left = Run.Buffer.size() - Run.Offset;
    if (left >= Needed) return;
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
    Run.Head.clear();
    Refill(Run, kSizeBytes);
    if (Run.Buffer.size() - Run.Offset < kSizeBytes) return false;
    const uint32_t size = GetLE32(Run.Buffer.data() + Run.Offset);
    Run.Offset += kSizeBytes;
    Refill(Run, size);
    if (Run.Buffer.size() - Run.Offset < size) ScratchFailed();
    Run.Head.assign(Run.Buffer.begin() + static_cast<std::ptrdiff_t>(Run.Offset),
                    Run.Buffer.begin() + static_cast<std::ptrdiff_t>(Run.Offset + size));
    Run.Offset += size;
    return true;
}

int32_t TTdbSortedItems::Next(std::span<uint8_t> Out) {
    if (!FFinished) Finish();
    // The least of the heads: the batch in memory and each run (few runs: a
    // million dictionary items make two or three).
    int best = -1; // -1 none, 0 the batch, i + 1 run i
    std::span<const uint8_t> least;
    if (FNextInBatch < FItems.size()) {
        const auto& [offset, size] = FItems[FNextInBatch];
        least = {FBytes.data() + offset, size};
        best = 0;
    }
    for (size_t i = 0; i < FRuns.size(); ++i) {
        const TRun& run = FRuns[i];
        if (run.Head.empty()) continue;
        if (best < 0 || FLess(run.Head, least)) {
            least = run.Head;
            best = static_cast<int>(i) + 1;
        }
    }
    if (best < 0) return 0;
    const auto size = static_cast<int32_t>(least.size());
    if (least.size() > Out.size()) return size;
    std::memcpy(Out.data(), least.data(), least.size());
    if (best == 0) ++FNextInBatch;
    else Advance(FRuns[static_cast<size_t>(best - 1)]);
    return size;
}
