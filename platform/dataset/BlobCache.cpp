/*
 * Hands out numbered slots of blob entries and wraps one entry as a stream. TakeSlot gives the
 * lowest free slot, growing the list by kSlotGrowth when none is free, and fills it with one fresh
 * entry per blob field. ReleaseSlot empties a slot, and Entry reaches an entry by slot and blob
 * index. TCachedBlobStream reads and writes an entry's Content at its own position and, once
 * something was written, reports deFieldChange for its field when destroyed.
 */
#include "platform/dataset/BlobCache.h"

#include "platform/dataset/DataSet.h"

#include <algorithm>
#include <cstring>

TBlobCache::TBlobCache() {
    Grow();
}

void TBlobCache::Reset(int blobFieldCount) {
    FBlobFieldCount = blobFieldCount;
    FSlots.clear();
    Grow();
}

void TBlobCache::Grow() {
    for (int i = 0; i < kSlotGrowth; ++i)
        FSlots.push_back(std::make_unique<TSlot>());
}

int TBlobCache::TakeSlot() {
    auto free = std::find_if(FSlots.begin(), FSlots.end(), [](const auto& slot) { return !slot->InUse; });
    if (free == FSlots.end()) {
        Grow();
        // Grow appends, so the first new slot lies kSlotGrowth from the end: with 100 slots all
        // taken, slot 100 is returned.
        free = FSlots.end() - kSlotGrowth;
    }
    (*free)->InUse = true;
    (*free)->Entries.assign(static_cast<size_t>(FBlobFieldCount), TBlobCacheEntry{});
    return static_cast<int>(free - FSlots.begin());
}

void TBlobCache::ReleaseSlot(int& slot) {
    if (slot >= 0 && slot < Capacity()) {
        FSlots[static_cast<size_t>(slot)]->InUse = false;
        FSlots[static_cast<size_t>(slot)]->Entries.clear();
    }
    slot = -1;
}

// Throws std::out_of_range for a bad index, and also for any index into a free slot, since a free
// slot has no entries.
TBlobCacheEntry& TBlobCache::Entry(int slot, int blobIndex) {
    return FSlots.at(static_cast<size_t>(slot))->Entries.at(static_cast<size_t>(blobIndex));
}

const TBlobCacheEntry& TBlobCache::Entry(int slot, int blobIndex) const {
    return FSlots.at(static_cast<size_t>(slot))->Entries.at(static_cast<size_t>(blobIndex));
}

int TBlobCache::InUse() const {
    return static_cast<int>(std::count_if(FSlots.begin(), FSlots.end(), [](const auto& slot) { return slot->InUse; }));
}

TCachedBlobStream::TCachedBlobStream(TDataSet& dataSet, TField& field, TBlobCacheEntry& entry, TBlobStreamMode mode)
    : FDataSet(dataSet), FField(field), FEntry(entry), FWritable(mode != bmRead) {
    // Write mode empties the content and marks it modified at once, so even a stream closed
    // without writing reports a change.
    if (FWritable) {
        FEntry.Content.clear();
        FEntry.Loaded = true;
        FEntry.Modified = true;
        FModified = true;
    }
}

TCachedBlobStream::~TCachedBlobStream() {
    if (!FModified)
        return;
    try {
        FDataSet.DataEvent(deFieldChange, 0, &FField);
    } catch (...) {
        // A control failing to show the new content must not undo the write.
    }
}

int64_t TCachedBlobStream::Read(void* buffer, int64_t count) {
    const int64_t size = static_cast<int64_t>(FEntry.Content.size());
    // E.g. 10 bytes, position 8 and count 5 read 2 bytes; a position past the end or a negative
    // count reads 0.
    const int64_t n = std::clamp<int64_t>(size - FPosition, 0, std::max<int64_t>(count, 0));
    if (n > 0)
        std::memcpy(buffer, FEntry.Content.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int64_t TCachedBlobStream::Write(const void* buffer, int64_t count) {
    if (!FWritable || count <= 0)
        return 0;
    // The content ends exactly where the write ends: a gap left by a seek past the end is
    // zero-filled, and bytes beyond the write are dropped.
    FEntry.Content.resize(static_cast<size_t>(FPosition + count));
    std::memcpy(FEntry.Content.data() + FPosition, buffer, static_cast<size_t>(count));
    FPosition += count;
    FEntry.Modified = true;
    FModified = true;
    return count;
}

int64_t TCachedBlobStream::Seek(int64_t offset, TSeekOrigin origin) {
    const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? FPosition : static_cast<int64_t>(FEntry.Content.size());
    FPosition = std::max<int64_t>(0, base + offset);
    return FPosition;
}
