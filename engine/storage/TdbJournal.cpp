#include "engine/storage/TdbJournal.h"

#include "engine/core/TdbError.h"
#include "engine/storage/TdbPageMan.h"
#include "engine/storage/TdbRedoLog.h"
#include "platform/os/Clock.h"
#include "platform/os/Errors.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <vector>

namespace {

constexpr int16_t kErrorRead = 2;
constexpr int16_t kErrorWrite = 3;
constexpr uint16_t kModeExclusive = kModeReadWrite | kModeShareExclusive;
constexpr uint16_t kModeShared = kModeReadWrite | kModeShareDenyNone;
constexpr int64_t kChunk = 1 << 20; // bytes per file call
constexpr int kBusyAttempts = 400;  // waits for a journal another program is putting back
constexpr uint32_t kBusyPause = 5;  // ms

constexpr std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = c & 1 ? 0xEDB88320 ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

uint32_t Crc32(const uint8_t* data, size_t size) {
    static constexpr std::array<uint32_t, 256> kTable = MakeCrcTable();
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < size; ++i) crc = kTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFF;
}

void Put(std::vector<uint8_t>& out, uint64_t value, int size) {
    for (int i = 0; i < size; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint64_t Get(const uint8_t* p, int size) {
    uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

// The saved bytes of one file.
struct TSavedFile {
    std::u16string Name;
    int64_t Size = 0;
    struct TRange {
        int64_t Pos;
        std::vector<uint8_t> Bytes;
    };
    std::vector<TRange> Ranges;
};

std::vector<uint8_t> Encode(const std::vector<TSavedFile>& files) {
    std::vector<uint8_t> out;
    size_t ranges = 0;
    for (const TSavedFile& file : files) ranges += file.Ranges.size();
    Put(out, TTdbJournal::kTag, 4);
    Put(out, TTdbJournal::kVersion, 2);
    Put(out, files.size(), 2);
    Put(out, ranges, 4);
    for (const TSavedFile& file : files) {
        Put(out, static_cast<uint64_t>(file.Size), 8);
        Put(out, file.Name.size(), 2);
        for (const char16_t c : file.Name) Put(out, c, 2);
    }
    for (size_t i = 0; i < files.size(); ++i) {
        for (const TSavedFile::TRange& range : files[i].Ranges) {
            Put(out, i, 2);
            Put(out, static_cast<uint64_t>(range.Pos), 8);
            Put(out, range.Bytes.size(), 4);
            out.insert(out.end(), range.Bytes.begin(), range.Bytes.end());
        }
    }
    Put(out, Crc32(out.data(), out.size()), 4);
    Put(out, TTdbJournal::kTag, 4);
    return out;
}

// The files of a journal, or false when it is not whole.
bool Decode(const std::vector<uint8_t>& in, std::vector<TSavedFile>& files) {
    const size_t size = in.size();
    if (size < TTdbJournal::kHeaderSize + TTdbJournal::kTrailerSize) return false;
    const size_t body = size - TTdbJournal::kTrailerSize;
    if (Get(in.data(), 4) != TTdbJournal::kTag || Get(&in[size - 4], 4) != TTdbJournal::kTag ||
        Get(&in[body], 4) != Crc32(in.data(), body) || Get(&in[4], 2) != TTdbJournal::kVersion)
        return false;
    const auto fileCount = static_cast<size_t>(Get(&in[6], 2));
    const auto rangeCount = static_cast<size_t>(Get(&in[8], 4));
    if (fileCount > TTdbJournal::kMaxFiles) return false;
    size_t pos = TTdbJournal::kHeaderSize;
    files.assign(fileCount, {});
    for (TSavedFile& file : files) {
        if (body - pos < TTdbJournal::kFileHead) return false;
        file.Size = static_cast<int64_t>(Get(&in[pos], 8));
        const auto length = static_cast<size_t>(Get(&in[pos + 8], 2));
        pos += TTdbJournal::kFileHead;
        if (file.Size < 0 || length == 0 || (body - pos) / 2 < length) return false;
        for (size_t i = 0; i < length; ++i, pos += 2)
            file.Name += static_cast<char16_t>(Get(&in[pos], 2));
    }
    for (size_t r = 0; r < rangeCount; ++r) {
        if (body - pos < TTdbJournal::kRangeHead) return false;
        const auto fileNo = static_cast<size_t>(Get(&in[pos], 2));
        const auto at = static_cast<int64_t>(Get(&in[pos + 2], 8));
        const auto count = static_cast<size_t>(Get(&in[pos + 10], 4));
        pos += TTdbJournal::kRangeHead;
        if (fileNo >= fileCount || at < 0 || body - pos < count) return false;
        files[fileNo].Ranges.push_back({at,
                                        {in.begin() + static_cast<ptrdiff_t>(pos),
                                         in.begin() + static_cast<ptrdiff_t>(pos + count)}});
        pos += count;
    }
    return pos == body;
}

// Transfers in chunks, as a file call moves at most 2 GiB.
bool ReadAll(TdwFileSystem& fs, int32_t handle, int64_t pos, uint8_t* data, int64_t count) {
    for (int64_t done = 0; done < count;) {
        const auto part = static_cast<int32_t>(std::min(kChunk, count - done));
        if (fs.FileRead(handle, pos + done, data + done, part) != part) return false;
        done += part;
    }
    return true;
}

bool WriteAll(TdwFileSystem& fs, int32_t handle, int64_t pos, const uint8_t* data, int64_t count) {
    for (int64_t done = 0; done < count;) {
        const auto part = static_cast<int32_t>(std::min(kChunk, count - done));
        if (fs.FileWrite(handle, pos + done, data + done, part) != part) return false;
        done += part;
    }
    return true;
}

// Saves what the flush of Storage will overwrite or cut off; false when it
// changes nothing.
bool Save(TTdbClientStorage& storage, TSavedFile& file) {
    const TTdbFlushPlan plan = storage.FlushPlan();
    if (plan.Writes.empty() && plan.CutSize >= plan.FileSize) return false;
    file.Name = storage.Name();
    file.Size = plan.FileSize;
    auto save = [&](int64_t from, int64_t to) {
        if (from >= to) return;
        std::vector<uint8_t> bytes(static_cast<size_t>(to - from));
        for (int64_t done = 0; done < to - from;) {
            const auto part = static_cast<int32_t>(std::min(kChunk, to - from - done));
            if (storage.ReadDirect(from + done, bytes.data() + done, part) != part)
                throw ETdbPageManager(u"Saving the pages of storage \"" + storage.Name() + u"\"",
                                      u"The file is shorter than it was");
            done += part;
        }
        file.Ranges.push_back({from, std::move(bytes)});
    };
    // Bytes past the cut come back with the cut-off part.
    for (const auto& [pos, count] : plan.Writes) save(pos, std::min(pos + count, plan.CutSize));
    save(plan.CutSize, plan.FileSize);
    return true;
}

} // namespace

TTdbJournal::TTdbJournal(TdwFileSystem& FileSystem, std::u16string FileName)
    : FFileSystem(&FileSystem), FFileName(std::move(FileName)) {}

void TTdbJournal::Flush(std::span<TTdbClientStorage* const> Storages, TTdbRedoLog* RedoLog) {
    // An earlier flush failed and could not put the files back; its changes
    // are still waiting in the cache, so the files go back first.
    if (FUnfinished && Recover(RedoLog) == TRecovery::Busy)
        throw ETdbEngine(kErrorWrite, FFileSystem->ExpandFileName(FFileName));
    std::vector<TTdbClientStorage*> changed;
    std::vector<TSavedFile> files;
    for (TTdbClientStorage* storage : Storages) {
        if (&storage->FileSystem() != FFileSystem)
            throw std::invalid_argument("a storage of another file system");
        TSavedFile file;
        if (!Save(*storage, file)) continue;
        changed.push_back(storage);
        files.push_back(std::move(file));
    }
    // The log's held end moves with the pages: to the end of its entries, or,
    // while a rollback reads it back, to the end of those not undone yet.
    const bool logMoves = RedoLog && RedoLog->HeldEnd() != RedoLog->Position();
    if (changed.empty() && !logMoves) return;
    if (changed.size() >= kMaxFiles) throw std::invalid_argument("too many storages");
    // Write-ahead: the before-images first.
    if (RedoLog) RedoLog->Sync();
    if (logMoves) {
        TSavedFile log;
        log.Name = RedoLog->FileName();
        log.Size = RedoLog->FileSize();
        std::vector<uint8_t> held;
        Put(held, static_cast<uint64_t>(RedoLog->HeldEnd()), 4);
        log.Ranges.push_back({4, std::move(held)});
        files.push_back(std::move(log));
    }

    const std::vector<uint8_t> journal = Encode(files);
    const auto size = static_cast<int64_t>(journal.size());
    // The journal of the last flush is written over, which is cheaper to sync
    // than a new file.
    // Another program restoring a dead one's flush holds the journal for a
    // moment: wait for it rather than fail the flush.
    int32_t handle = FFileSystem->OpenFile(FFileName, kModeExclusive);
    for (int attempt = 0; attempt < kBusyAttempts && !TdwFileSystem::IsValidHandle(handle) &&
                          static_cast<uint32_t>(FFileSystem->GetLastError()) ==
                              platform::os::kErrorSharingViolation;
         ++attempt) {
        platform::os::Sleep(kBusyPause);
        handle = FFileSystem->OpenFile(FFileName, kModeExclusive);
    }
    const bool created = !TdwFileSystem::IsValidHandle(handle);
    if (created) handle = FFileSystem->CreateFile(FFileName);
    if (!TdwFileSystem::IsValidHandle(handle))
        throw ETdbEngine(kErrorWrite, FFileSystem->ExpandFileName(FFileName));
    bool written = WriteAll(*FFileSystem, handle, 0, journal.data(), size);
    try {
        written =
            written && (FFileSystem->SetFileSize(handle, size), FFileSystem->FlushFile(handle));
    } catch (const Exception&) {
        written = false;
    }
    // A new journal's name must be durable too, or a crash could lose the
    // journal while keeping pages written after it.
    if (written && created) {
        const size_t slash = FFileName.find_last_of(u'/');
        written = FFileSystem->SyncDirectory(
            slash == std::u16string::npos ? std::u16string() : FFileName.substr(0, slash));
    }
    if (!written) {
        // No page was written: the journal is of no use.
        FFileSystem->CloseFile(handle);
        FFileSystem->DeleteFile(FFileName);
        throw ETdbEngine(kErrorWrite, FFileSystem->ExpandFileName(FFileName));
    }
    FUnfinished = true;
    try {
        for (TTdbClientStorage* storage : changed) storage->WriteModified();
        if (logMoves) RedoLog->WriteHeldEnd();
        for (TTdbClientStorage* storage : changed) storage->Sync();
        if (logMoves) RedoLog->SyncFile();
        // The flush is done once the journal's tag is gone.
        const uint8_t noTag[4] = {};
        if (FFileSystem->FileWrite(handle, 0, noTag, 4) != 4)
            throw ETdbEngine(kErrorWrite, FFileSystem->ExpandFileName(FFileName));
    } catch (...) {
        FFileSystem->CloseFile(handle);
        try {
            Recover(RedoLog);
        } catch (...) {
            // The journal stays; the next flush or the next program puts the
            // files back.
        }
        throw;
    }
    FUnfinished = false;
    FFileSystem->CloseFile(handle);
    for (TTdbClientStorage* storage : changed) storage->MarkFlushed();
}

TTdbJournal::TRecovery TTdbJournal::Recover(TTdbRedoLog* OwnLog) {
    const TRecovery recovery = Recover(*FFileSystem, FFileName, OwnLog);
    if (recovery != TRecovery::Busy) FUnfinished = false;
    return recovery;
}

TTdbJournal::TRecovery TTdbJournal::Recover(TdwFileSystem& FileSystem,
                                            const std::u16string& FileName, TTdbRedoLog* OwnLog) {
    namespace os = platform::os;
    const std::u16string expanded = FileSystem.ExpandFileName(FileName);
    const int32_t handle = FileSystem.OpenFile(FileName, kModeExclusive);
    if (!TdwFileSystem::IsValidHandle(handle)) {
        const auto error = static_cast<uint32_t>(FileSystem.GetLastError());
        if (error == os::kErrorFileNotFound || error == os::kErrorPathNotFound)
            return TRecovery::None;
        if (error == os::kErrorSharingViolation) return TRecovery::Busy;
        throw ETdbEngine(kErrorWrite, expanded);
    }
    // A journal that cannot be read stays, to be tried again.
    std::vector<uint8_t> journal;
    bool read = false;
    try {
        journal.resize(static_cast<size_t>(FileSystem.GetFileSize(handle)));
        read = ReadAll(FileSystem, handle, 0, journal.data(), static_cast<int64_t>(journal.size()));
    } catch (const Exception&) {
    }
    if (!read) {
        FileSystem.CloseFile(handle);
        throw ETdbEngine(kErrorRead, expanded);
    }
    std::vector<TSavedFile> files;
    if (!Decode(journal, files)) {
        // Finished, or unfinished and so no page was written after it. It stays:
        // deleting it after letting go of it could delete a journal a living
        // program has written since.
        FileSystem.CloseFile(handle);
        return TRecovery::Discarded;
    }
    // The journal stays open, exclusively, until the files are back and its
    // tag is gone: a living program's flush waits for the journal meanwhile,
    // so no page of a newer flush is overwritten with these older bytes.
    try {
        for (const TSavedFile& file : files) {
            if (OwnLog && file.Name == OwnLog->FileName()) {
                // Held open exclusively by this program; the entries after the
                // restored held end are simply not held.
                for (const TSavedFile::TRange& range : file.Ranges) OwnLog->RestoreBytes(range.Pos, range.Bytes);
                continue;
            }
            const int32_t target = FileSystem.OpenFile(file.Name, kModeShared);
            if (!TdwFileSystem::IsValidHandle(target)) {
                if (static_cast<uint32_t>(FileSystem.GetLastError()) == os::kErrorFileNotFound)
                    continue; // dropped since: nothing to put back
                throw ETdbEngine(kErrorWrite, FileSystem.ExpandFileName(file.Name));
            }
            bool restored = true;
            for (const TSavedFile::TRange& range : file.Ranges)
                restored = restored && WriteAll(FileSystem, target, range.Pos, range.Bytes.data(),
                                                static_cast<int64_t>(range.Bytes.size()));
            try {
                if (restored) FileSystem.SetFileSize(target, file.Size);
            } catch (const Exception&) {
                restored = false;
            }
            restored = restored && FileSystem.FlushFile(target);
            FileSystem.CloseFile(target);
            if (!restored) throw ETdbEngine(kErrorWrite, FileSystem.ExpandFileName(file.Name));
        }
        // Put back: the journal's tag goes, durably, before anyone else may
        // open the journal.
        const uint8_t noTag[4] = {};
        bool finished = FileSystem.FileWrite(handle, 0, noTag, 4) == 4;
        try {
            finished = finished && FileSystem.FlushFile(handle);
        } catch (const Exception&) {
            finished = false;
        }
        if (!finished) throw ETdbEngine(kErrorWrite, expanded);
    } catch (...) {
        FileSystem.CloseFile(handle);
        throw;
    }
    // The finished journal stays, as after every flush: deleting it after
    // letting go of it could delete one a living program has written since.
    FileSystem.CloseFile(handle);
    return TRecovery::Restored;
}
