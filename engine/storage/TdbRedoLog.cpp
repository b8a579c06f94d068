#include "engine/storage/TdbRedoLog.h"

#include "engine/core/TdbError.h"
#include "engine/storage/TdbFileNames.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

namespace {

constexpr uint16_t kModeExclusive = kModeReadWrite | kModeShareExclusive; // 0x12
constexpr int16_t kErrorRead = 2;
constexpr int16_t kErrorWrite = 3;

void PutUInt32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint32_t GetUInt32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Appends one entry: kind, number, data and the trailing length.
void PutEntry(std::vector<uint8_t>& out, TTdbTableActionKind kind, int32_t number,
              const uint8_t* data, size_t size) {
    out.push_back(static_cast<uint8_t>(kind));
    PutUInt32(out, static_cast<uint32_t>(number));
    out.insert(out.end(), data, data + size);
    PutUInt32(out, static_cast<uint32_t>(TTdbRedoLog::kEntryHead + size));
}

// An entry of a log held in memory, found from its end: Start is -1 when the
// bytes before the end are not a sound entry.
struct TEntryBefore {
    int64_t Start = -1;
    uint8_t Kind = 0;
};

TEntryBefore EntryBefore(const std::vector<uint8_t>& log, int64_t end, int32_t recordSize) {
    constexpr int64_t kSmallest = TTdbRedoLog::kEntryHead + TTdbRedoLog::kLengthSize;
    if (end - TTdbRedoLog::kHeaderSize < kSmallest) return {};
    const int64_t length = GetUInt32(&log[static_cast<size_t>(end - TTdbRedoLog::kLengthSize)]);
    const int64_t start = end - TTdbRedoLog::kLengthSize - length;
    if (length < TTdbRedoLog::kEntryHead || start < TTdbRedoLog::kHeaderSize) return {};
    const uint8_t kind = log[static_cast<size_t>(start)];
    const auto number = static_cast<int32_t>(GetUInt32(&log[static_cast<size_t>(start) + 1]));
    const int64_t dataSize = length - TTdbRedoLog::kEntryHead;
    switch (static_cast<TTdbTableActionKind>(kind)) {
    case TTdbTableActionKind::takInsert: return dataSize == 0 ? TEntryBefore{start, kind} : TEntryBefore{};
    case TTdbTableActionKind::takUpdate:
    case TTdbTableActionKind::takDelete:
        return dataSize == recordSize ? TEntryBefore{start, kind} : TEntryBefore{};
    case TTdbTableActionKind::takBlob:
    case TTdbTableActionKind::takWideMemo:
        if (number < 1 || number > TTdbRedoLog::kMaxColumnNo) return {};
        if (kind == static_cast<uint8_t>(TTdbTableActionKind::takWideMemo) && dataSize % 2 != 0)
            return {};
        return {start, kind};
    default: return {};
    }
}

// Whether the Size - End bytes at End can be the start of one entry cut short.
// GroupKind is the kind of the action whose group ends at End (none at the
// header): long values only follow an update or a delete.
bool IsTornEntry(const std::vector<uint8_t>& log, int64_t end, int32_t recordSize,
                 int groupKind) {
    const int64_t size = static_cast<int64_t>(log.size());
    const int64_t length = size - end;
    const uint8_t kind = log[static_cast<size_t>(end)];
    const int64_t whole = TTdbRedoLog::kEntryHead + TTdbRedoLog::kLengthSize;
    switch (static_cast<TTdbTableActionKind>(kind)) {
    case TTdbTableActionKind::takInsert: return length < whole;
    case TTdbTableActionKind::takUpdate:
    case TTdbTableActionKind::takDelete: return length < whole + recordSize;
    case TTdbTableActionKind::takBlob:
    case TTdbTableActionKind::takWideMemo: {
        if (groupKind != 1 && groupKind != 2) return false;
        if (length < TTdbRedoLog::kEntryHead) return true;
        const auto number = static_cast<int32_t>(GetUInt32(&log[static_cast<size_t>(end) + 1]));
        return number >= 1 && number <= TTdbRedoLog::kMaxColumnNo;
    }
    default: return false;
    }
}

} // namespace

TTdbRedoLog::TTdbRedoLog(TdwFileSystem& FileSystem, const std::u16string& TableName,
                         int16_t TableLevel, bool IsRel, int32_t RecordSize)
    : FFileSystem(&FileSystem),
      FFileName(RedoLogFileName(TableName, TableLevel, IsRel)),
      FLogFile(FileSystem),
      FRecordSize(RecordSize),
      FLastActionRecBuffer(static_cast<size_t>(RecordSize)) {
    if (RecordSize < 0) throw std::invalid_argument("negative record size");
}

int16_t TTdbRedoLog::NewFile() {
    if (const int16_t code = FLogFile.Rewrite(FFileName, kModeExclusive, 0)) return code;
    std::vector<uint8_t> header;
    PutUInt32(header, kMagic);
    PutUInt32(header, kHeaderSize); // the files hold none of its entries
    if (const int16_t code = FLogFile.WriteNBytes(0, kHeaderSize, header.data(), false))
        return code;
    FPosition = kHeaderSize;
    FHeldEnd = kHeaderSize;
    FSyncedPosition = 0; // the new header is not durable yet
    return 0;
}

int16_t TTdbRedoLog::Open() {
    if (const int16_t code = FLogFile.Reset(FFileName, kModeExclusive)) return code;
    uint8_t header[kHeaderSize];
    if (const int16_t code = FLogFile.ReadNBytes(0, kHeaderSize, header, false)) {
        FLogFile.Close();
        return code;
    }
    if (GetUInt32(header) != kMagic) {
        FLogFile.Close();
        return -1;
    }
    const int64_t size = FLogFile.Size();
    if (size < 0) {
        FLogFile.Close();
        return static_cast<int16_t>(size);
    }
    const int64_t held = GetUInt32(&header[4]);
    try {
        if (held == 0) {
            // Whole, but for a torn last entry, which new entries overwrite.
            FPosition = WholeEnd(size);
        } else {
            // The entries after the held end never reached the files.
            if (held < kHeaderSize || held > size || WholeEnd(held) != held) RaiseDamaged();
            FPosition = held;
        }
    } catch (...) {
        FLogFile.Close();
        throw;
    }
    // New entries must not leave bytes of the torn one after them.
    if (held == 0 && FPosition < size && FLogFile.Cut(FPosition) != 0) {
        FLogFile.Close();
        return static_cast<int16_t>(-kTdbStreamWriteFailed);
    }
    FSyncedPosition = FPosition;
    FHeldEnd = held == 0 ? FPosition : held;
    return 0;
}

int64_t TTdbRedoLog::WholeEnd(int64_t Size) {
    if (Size > static_cast<int64_t>(SIZE_MAX / 2)) RaiseDamaged();
    std::vector<uint8_t> log(static_cast<size_t>(Size));
    constexpr int64_t kChunk = 1 << 20;
    for (int64_t pos = 0; pos < Size; pos += kChunk)
        ReadAt(pos, static_cast<int32_t>(std::min(kChunk, Size - pos)), &log[static_cast<size_t>(pos)]);

    // The start and action kind of the group (an action and the long values
    // after it) that ends at End; start -1 when there is none.
    const auto groupBefore = [&](int64_t end, int& kind) -> int64_t {
        for (int64_t pos = end;;) {
            const TEntryBefore entry = EntryBefore(log, pos, FRecordSize);
            if (entry.Start < 0) return -1;
            if (entry.Kind >= static_cast<uint8_t>(TTdbTableActionKind::takBlob)) {
                pos = entry.Start;
                continue;
            }
            if (entry.Kind == 0 && pos != end) return -1; // long values after an insert
            kind = entry.Kind;
            return entry.Start;
        }
    };
    // Whether whole groups lead from End back to the header; each end is judged
    // once, so damage does not make the search slow.
    std::unordered_map<int64_t, bool> judged;
    const auto leadsToHeader = [&](int64_t end) {
        std::vector<int64_t> path;
        bool sound = false;
        for (int64_t pos = end;;) {
            if (pos == kHeaderSize) {
                sound = true;
                break;
            }
            if (const auto it = judged.find(pos); it != judged.end()) {
                sound = it->second;
                break;
            }
            path.push_back(pos);
            int kind = 0;
            pos = groupBefore(pos, kind);
            if (pos < 0) break;
        }
        for (const int64_t pos : path) judged[pos] = sound;
        return sound;
    };

    if (Size >= kHeaderSize && leadsToHeader(Size)) return Size;
    // The last sound end below the file's end: what follows it must be the
    // beginning of a single entry, else the log is damaged.
    for (int64_t end = Size - 1; end >= kHeaderSize; --end) {
        if (!leadsToHeader(end)) continue;
        int groupKind = -1;
        if (end > kHeaderSize) groupBefore(end, groupKind);
        if (IsTornEntry(log, end, FRecordSize, groupKind)) return end;
        break;
    }
    RaiseDamaged();
}

void TTdbRedoLog::Close() { FLogFile.Close(); }

void TTdbRedoLog::Erase() { FLogFile.Erase(); }

void TTdbRedoLog::LogInsert(int32_t RecordNo) {
    Append(TTdbTableActionKind::takInsert, RecordNo, {}, {});
}

void TTdbRedoLog::LogUpdate(int32_t RecordNo, std::span<const uint8_t> RecBuffer,
                            const TTdbBlobDataList& BlobDataList) {
    Append(TTdbTableActionKind::takUpdate, RecordNo, RecBuffer, BlobDataList);
}

void TTdbRedoLog::LogDelete(int32_t RecordNo, std::span<const uint8_t> RecBuffer,
                            const TTdbBlobDataList& BlobData) {
    Append(TTdbTableActionKind::takDelete, RecordNo, RecBuffer, BlobData);
}

void TTdbRedoLog::Append(TTdbTableActionKind Kind, int32_t RecordNo,
                         std::span<const uint8_t> RecBuffer, const TTdbBlobDataList& Blobs) {
    std::vector<uint8_t> entries;
    if (Kind == TTdbTableActionKind::takInsert) {
        PutEntry(entries, Kind, RecordNo, nullptr, 0);
    } else {
        if (RecBuffer.size() < static_cast<size_t>(FRecordSize))
            throw std::invalid_argument("record buffer smaller than the record");
        PutEntry(entries, Kind, RecordNo, RecBuffer.data(), static_cast<size_t>(FRecordSize));
        for (const TTdbBlobData& blob : Blobs) {
            if (blob.ColumnNo <= 0) continue;
            if (!blob.WideText.empty()) {
                std::vector<uint8_t> text;
                for (const char16_t c : blob.WideText) {
                    text.push_back(static_cast<uint8_t>(c));
                    text.push_back(static_cast<uint8_t>(c >> 8));
                }
                PutEntry(entries, TTdbTableActionKind::takWideMemo, blob.ColumnNo, text.data(),
                         text.size());
            } else {
                PutEntry(entries, TTdbTableActionKind::takBlob, blob.ColumnNo,
                         reinterpret_cast<const uint8_t*>(blob.Bytes.data()), blob.Bytes.size());
            }
        }
    }
    // One write, so the action and its long values reach the file together.
    if (FLogFile.WriteNBytes(FPosition, static_cast<int32_t>(entries.size()), entries.data(),
                             false) != 0) {
        FLogFile.Cut(FPosition); // a part that did reach the file must not stay after the end
        throw ETdbEngine(kErrorWrite, FFileSystem->ExpandFileName(FFileName));
    }
    FPosition += static_cast<int64_t>(entries.size());
}

void TTdbRedoLog::Sync() {
    if (!HasUnsyncedEntries()) return;
    if (FLogFile.Sync() != 0) throw ETdbEngine(kErrorWrite, FFileSystem->ExpandFileName(FFileName));
    FSyncedPosition = FPosition;
}

int64_t TTdbRedoLog::FileSize() {
    const int64_t size = FLogFile.Size();
    if (size < 0) throw ETdbEngine(kErrorRead, FFileSystem->ExpandFileName(FFileName));
    return size;
}

void TTdbRedoLog::WriteHeldEnd() {
    std::vector<uint8_t> held;
    PutUInt32(held, static_cast<uint32_t>(FPosition));
    if (FLogFile.WriteNBytes(4, 4, held.data(), false) != 0)
        throw ETdbEngine(kErrorWrite, FFileSystem->ExpandFileName(FFileName));
    FHeldEnd = FPosition;
}

void TTdbRedoLog::WriteNothingHeld() {
    std::vector<uint8_t> held;
    PutUInt32(held, kHeaderSize);
    // Only a held end of the header on the disk lets the entries go: until
    // then they still say what the files hold.
    if (FLogFile.WriteNBytes(4, 4, held.data(), false) != 0 || FLogFile.Sync() != 0) {
        std::vector<uint8_t> old;
        PutUInt32(old, static_cast<uint32_t>(FHeldEnd));
        FLogFile.WriteNBytes(4, 4, old.data(), false);
        throw ETdbEngine(kErrorWrite, FFileSystem->ExpandFileName(FFileName));
    }
    FHeldEnd = kHeaderSize;
}

void TTdbRedoLog::SyncFile() {
    if (FLogFile.Sync() != 0) throw ETdbEngine(kErrorWrite, FFileSystem->ExpandFileName(FFileName));
}

void TTdbRedoLog::RestoreBytes(int64_t Pos, std::span<const uint8_t> Bytes) {
    if (FLogFile.WriteNBytes(Pos, static_cast<int32_t>(Bytes.size()), Bytes.data(), false) != 0 ||
        FLogFile.Sync() != 0)
        throw ETdbEngine(kErrorWrite, FFileSystem->ExpandFileName(FFileName));
    if (Pos <= 4 && Pos + static_cast<int64_t>(Bytes.size()) >= 8)
        FHeldEnd = GetUInt32(&Bytes[static_cast<size_t>(4 - Pos)]);
}

bool TTdbRedoLog::ReadPriorAction() {
    for (bool longValuesRead = false;; longValuesRead = true) {
        if (FPosition < kHeaderSize) RaiseDamaged();
        // The header is reached; long values without the action they belong
        // to are damage.
        if (FPosition == kHeaderSize) {
            if (longValuesRead) RaiseDamaged();
            return false;
        }
        uint8_t lengthBytes[kLengthSize];
        ReadAt(FPosition - kLengthSize, kLengthSize, lengthBytes);
        const auto length = static_cast<int32_t>(GetUInt32(lengthBytes));
        if (length < 1) {
            // Long values without the action they belong to are damage as well.
            if (FPosition != kHeaderSize || longValuesRead) RaiseDamaged();
            return false;
        }
        const int64_t start = FPosition - kLengthSize - length;
        if (length < kEntryHead || start < kHeaderSize) RaiseDamaged();
        uint8_t head[kEntryHead];
        ReadAt(start, kEntryHead, head);
        const int32_t number = static_cast<int32_t>(GetUInt32(&head[1]));
        const int32_t dataSize = length - kEntryHead;
        switch (static_cast<TTdbTableActionKind>(head[0])) {
        case TTdbTableActionKind::takInsert:
            if (dataSize != 0) RaiseDamaged();
            break;
        case TTdbTableActionKind::takUpdate:
        case TTdbTableActionKind::takDelete:
            if (dataSize != FRecordSize) RaiseDamaged();
            ReadAt(start + kEntryHead, dataSize, FLastActionRecBuffer.data());
            break;
        case TTdbTableActionKind::takBlob:
        case TTdbTableActionKind::takWideMemo: {
            const bool wide = head[0] == static_cast<uint8_t>(TTdbTableActionKind::takWideMemo);
            if (number < 1 || number > kMaxColumnNo || (wide && dataSize % 2 != 0))
                RaiseDamaged();
            std::vector<uint8_t> data(static_cast<size_t>(dataSize));
            ReadAt(start + kEntryHead, dataSize, data.data());
            if (FLastActionBlobs.size() < static_cast<size_t>(number))
                FLastActionBlobs.resize(static_cast<size_t>(number));
            TTdbBlobData& blob = FLastActionBlobs[static_cast<size_t>(number - 1)];
            blob.ColumnNo = number;
            blob.Bytes.clear();
            blob.WideText.clear();
            if (wide) {
                for (size_t i = 0; i < data.size(); i += 2)
                    blob.WideText += static_cast<char16_t>(data[i] | data[i + 1] << 8);
            } else {
                blob.Bytes.assign(data.begin(), data.end());
            }
            FPosition = start;
            continue; // the action these long values belong to comes before them
        }
        default: RaiseDamaged();
        }
        FPosition = start;
        FLastActionKind = static_cast<TTdbTableActionKind>(head[0]);
        FLastActionRecordNo = number;
        return true;
    }
}

void TTdbRedoLog::ReadAt(int64_t Pos, int32_t Count, void* Data) {
    if (Count > 0 && FLogFile.ReadNBytes(Pos, Count, Data, false) != 0)
        throw ETdbEngine(kErrorRead, FFileSystem->ExpandFileName(FFileName));
}

void TTdbRedoLog::RaiseDamaged() {
    throw ETdbEngine(kErrorRead, FFileSystem->ExpandFileName(FFileName));
}
