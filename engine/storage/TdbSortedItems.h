// The index items of an index build in their index order, for a bottom-up
// build that needs every item in one ascending stream. Items are gathered in
// batches of at most BatchBytes bytes; a full batch is sorted and written to a
// scratch file as a run. Finish sorts the last batch in memory; Next then hands
// out the items of all runs and the last batch merged. Only one batch is in
// memory at any time; a build that fits in one batch writes nothing. The
// scratch file is an anonymous temporary file that vanishes however the
// process ends.
//
// Items are ordered either by a comparison (Add) or, made with no comparison,
// by a sort key given with each item (AddKeyed): bytes compared as memcmp
// does, the shorter first when one begins the other. Keys are kept beside
// their items and compared instead of the items, run files included.
#pragma once

#include "engine/storage/TdbTreeBase.h"

#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

class TTdbSortedItems {
public:
    // Less empty: the items come with sort keys (AddKeyed).
    TTdbSortedItems(TTdbItemLess Less, size_t BatchBytes);
    ~TTdbSortedItems();
    TTdbSortedItems(const TTdbSortedItems&) = delete;
    TTdbSortedItems& operator=(const TTdbSortedItems&) = delete;

    // Raise ETdbEngine 3 when the scratch file cannot be written or read.
    void Add(std::span<const uint8_t> Item) { AddKeyed({}, Item); }
    void AddKeyed(std::span<const uint8_t> Key, std::span<const uint8_t> Item);
    void Finish();
    // The next item into Out: its size, 0 after the last; an item larger than
    // Out gives its size and is not taken.
    int32_t Next(std::span<uint8_t> Out);

    int64_t Count() const { return FCount; }
    int32_t RunCount() const { return static_cast<int32_t>(FRuns.size()); }

private:
    // An item of the batch in memory: its key's first 8 bytes (big-endian,
    // zero-padded) for quick comparisons, then where key and item lie in FBytes.
    struct TEntry {
        uint64_t Head = 0;
        uint32_t Offset = 0;
        uint32_t KeySize = 0;
        uint32_t ItemSize = 0;
    };
    struct TRun {
        int64_t Position = 0; // next unread byte in the scratch file
        int64_t End = 0;
        std::vector<uint8_t> Buffer;
        size_t Offset = 0; // next unread byte in Buffer
        // The current item's key and the item in Buffer (valid until the next
        // Advance); ItemSize 0 at the end.
        size_t HeadAt = 0;
        uint32_t KeySize = 0;
        uint32_t ItemSize = 0;
        std::span<const uint8_t> Key() const { return {Buffer.data() + HeadAt, KeySize}; }
        std::span<const uint8_t> Item() const { return {Buffer.data() + HeadAt + KeySize, ItemSize}; }
    };

    bool Keyed() const { return !FLess; }
    bool Before(std::span<const uint8_t> KeyX, std::span<const uint8_t> ItemX, std::span<const uint8_t> KeyY,
                std::span<const uint8_t> ItemY) const;
    std::span<const uint8_t> KeyOf(const TEntry& Entry) const { return {FBytes.data() + Entry.Offset, Entry.KeySize}; }
    std::span<const uint8_t> ItemOf(const TEntry& Entry) const {
        return {FBytes.data() + Entry.Offset + Entry.KeySize, Entry.ItemSize};
    }
    void SortBatch();
    void WriteRun();
    bool Advance(TRun& Run);
    void Refill(TRun& Run, size_t Needed);
    [[noreturn]] void ScratchFailed() const;

    TTdbItemLess FLess;
    size_t FBatchBytes;
    std::vector<uint8_t> FBytes;
    std::vector<TEntry> FItems;
    size_t FNextInBatch = 0;
    std::FILE* FScratch = nullptr;
    int64_t FScratchSize = 0;
    std::vector<TRun> FRuns;
    int64_t FCount = 0;
    bool FFinished = false;
};
