// The per-buffer blob cache: blob and memo contents read for a record buffer
// stay with that buffer until it is refilled, so that repainting does not read
// them again, and contents written during an edit wait there until the post.
// A buffer owns at most one slot (its number stands in the buffer, -1 for
// none); a slot holds one entry per blob-like field. Slots come from a list
// that starts with 100 entries and grows by 100.
#pragma once

#include "platform/dataset/DataSetTypes.h"
#include "platform/dataset/Stream.h"

#include <memory>
#include <string>
#include <vector>

class TDataSet;
class TField;

struct TBlobCacheEntry {
    std::string Content;
    bool Loaded = false;
    bool Modified = false;
};

class TBlobCache {
public:
    static constexpr int kSlotGrowth = 100;

    TBlobCache();
    // Blob-like fields per slot; forgets every slot.
    void Reset(int blobFieldCount);
    int TakeSlot();
    // Gives the slot back (nothing for -1) and sets the number to -1.
    void ReleaseSlot(int& slot);
    TBlobCacheEntry& Entry(int slot, int blobIndex);
    const TBlobCacheEntry& Entry(int slot, int blobIndex) const;
    int Capacity() const { return static_cast<int>(FSlots.size()); }
    int InUse() const;

private:
    struct TSlot {
        bool InUse = false;
        std::vector<TBlobCacheEntry> Entries;
    };
    void Grow();

    int FBlobFieldCount = 0;
    std::vector<std::unique_ptr<TSlot>> FSlots;
};

// A stream over one cache entry. Opened for writing it starts empty; every
// write marks the entry modified, and closing a modified stream reports a
// change of its field to the dataset.
class TCachedBlobStream : public TStream {
public:
    TCachedBlobStream(TDataSet& dataSet, TField& field, TBlobCacheEntry& entry, TBlobStreamMode mode);
    ~TCachedBlobStream() override;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;

private:
    TDataSet& FDataSet;
    TField& FField;
    TBlobCacheEntry& FEntry;
    bool FWritable;
    bool FModified = false;
    int64_t FPosition = 0;
};
