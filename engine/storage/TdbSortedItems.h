// The index items of an index build in their index order, for a bottom-up
// build that needs every item in one ascending stream. Items are gathered in
// batches of at most BatchBytes bytes; a full batch is sorted and written to a
// scratch file as a run. Finish sorts the last batch in memory; Next then hands
// out the items of all runs and the last batch merged. Only one batch is in
// memory at any time; a build that fits in one batch writes nothing. The
// scratch file is an anonymous temporary file that vanishes however the
// process ends.
#pragma once

#include "engine/storage/TdbTreeBase.h"

#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

class TTdbSortedItems {
public:
    TTdbSortedItems(TTdbItemLess Less, size_t BatchBytes);
    ~TTdbSortedItems();
    TTdbSortedItems(const TTdbSortedItems&) = delete;
    TTdbSortedItems& operator=(const TTdbSortedItems&) = delete;

    // Raise ETdbEngine 3 when the scratch file cannot be written or read.
    void Add(std::span<const uint8_t> Item);
    void Finish();
    // The next item into Out: its size, 0 after the last; an item larger than
    // Out gives its size and is not taken.
    int32_t Next(std::span<uint8_t> Out);

    int64_t Count() const { return FCount; }
    int32_t RunCount() const { return static_cast<int32_t>(FRuns.size()); }

private:
    struct TRun {
        int64_t Position = 0; // next unread byte in the scratch file
        int64_t End = 0;
        std::vector<uint8_t> Buffer;
        size_t Offset = 0; // next unread byte in Buffer
        std::vector<uint8_t> Head; // the current item; empty at the end
    };

    void SortBatch();
    void WriteRun();
    bool Advance(TRun& Run);
    void Refill(TRun& Run, size_t Needed);
    [[noreturn]] void ScratchFailed() const;

    TTdbItemLess FLess;
    size_t FBatchBytes;
    std::vector<uint8_t> FBytes;
    std::vector<std::pair<uint32_t, uint32_t>> FItems; // offset and size in FBytes
    size_t FNextInBatch = 0;
    std::FILE* FScratch = nullptr;
    int64_t FScratchSize = 0;
    std::vector<TRun> FRuns;
    int64_t FCount = 0;
    bool FFinished = false;
};
