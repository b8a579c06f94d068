// The redo log of a table (".tdbr", ".tra", ".rtr" of a link table): the
// before-images of the changes one session makes inside a transaction, read
// backwards to roll them back, also by another process after a crash. Only the
// session holding the write lock writes it, so there is one writer at a time.
//
// Layout, little-endian: an 8-byte header, the magic 0xE0D0C0B0 and a 32-bit 0,
// then entries appended one after another:
//
//   size         field
//   1            kind: 0 insert, 1 update, 2 delete, 3 long value (bytes),
//                      4 long value (UTF-16)
//   4            record number (kinds 0 to 2) or 1-based column number (3, 4)
//   record size  kinds 1 and 2: the record as it was before the change
//   n            kinds 3 and 4: the value's bytes (UTF-16LE for kind 4)
//   4            the entry's length without this field: 5, 5 + record size, 5 + n
//
// The trailing length lets the log be read from its end. An update or delete
// entry is followed by one long-value entry per collected memo or blob column.
//
// Crash safety. An action and its long values are appended in one write. A
// program killed during that write leaves a torn last entry; Open finds the end
// of the last whole entry and ignores the bytes after it, which were never
// followed by a change on disk (below). Any other damage is reported. Write-ahead
// rule: Sync makes the appended entries durable, and the table calls it before
// it writes any page holding a change logged here (TTdbJournal::Flush does it
// first), so a crash never leaves a change on disk that the log cannot undo.
//
// Not thread-safe: one table object owns its redo log.
#pragma once

#include "engine/storage/TdbStream.h"
#include "engine/storage/dwFileSystem.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

enum class TTdbTableActionKind : uint8_t {
    takInsert = 0,
    takUpdate = 1,
    takDelete = 2,
    takBlob = 3,
    takWideMemo = 4
};

// One long value of a record: a column's bytes, or its UTF-16 text when the
// column holds text as UTF-16. ColumnNo 0 marks an entry that is not used.
struct TTdbBlobData {
    int32_t ColumnNo = 0;
    std::string Bytes;
    std::u16string WideText;
};
using TTdbBlobDataList = std::vector<TTdbBlobData>;

class TTdbRedoLog {
public:
    static constexpr uint32_t kMagic = 0xE0D0C0B0;
    static constexpr int kHeaderSize = 8;
    static constexpr int kEntryHead = 5;   // kind and number
    static constexpr int kLengthSize = 4;
    static constexpr int32_t kMaxColumnNo = 1000; // no table has more columns

    // TableName: the table's file name or base name; its extension is replaced
    // by the redo log's. FileSystem holds the table file (not owned).
    TTdbRedoLog(TdwFileSystem& FileSystem, const std::u16string& TableName, int16_t TableLevel,
                bool IsRel, int32_t RecordSize);

    // Creates or empties the log, exclusively open; 0 or the negated stream error.
    int16_t NewFile();
    // Opens an existing log exclusively to append to it or read it back; -1 for
    // a file that is not a redo log, else 0 or the negated stream error. A torn
    // last entry is left out (new entries overwrite it). Raises ETdbEngine 2 for
    // a log damaged elsewhere.
    int16_t Open();
    void Close();
    // Closes and deletes the log.
    void Erase();

    // Raise ETdbEngine 3 when the log cannot be written.
    void LogInsert(int32_t RecordNo);
    void LogUpdate(int32_t RecordNo, std::span<const uint8_t> RecBuffer,
                   const TTdbBlobDataList& BlobDataList);
    void LogDelete(int32_t RecordNo, std::span<const uint8_t> RecBuffer,
                   const TTdbBlobDataList& BlobData);
    // Makes every entry appended so far durable; nothing to do when they are.
    // Raises ETdbEngine 3 when the system cannot.
    void Sync();
    bool HasUnsyncedEntries() const { return FSyncedPosition < FPosition; }

    // Steps back over the newest action not yet read (one insert, update or
    // delete with the long values logged after it); false at the header.
    // Raises ETdbEngine 2 for a log that cannot be read or is damaged.
    bool ReadPriorAction();

    TTdbTableActionKind LastActionKind() const { return FLastActionKind; }
    int32_t LastActionRecordNo() const { return FLastActionRecordNo; }
    const std::vector<uint8_t>& LastActionRecBuffer() const { return FLastActionRecBuffer; }
    // Entry i holds column i + 1; entries stay filled from earlier calls until
    // overwritten.
    const TTdbBlobDataList& LastActionBlobs() const { return FLastActionBlobs; }
    const std::u16string& FileName() const { return FFileName; }

private:
    void Append(TTdbTableActionKind Kind, int32_t RecordNo, std::span<const uint8_t> RecBuffer,
                const TTdbBlobDataList& Blobs);
    void ReadAt(int64_t Pos, int32_t Count, void* Data);
    // The end of the last whole entry of a log of Size bytes.
    int64_t WholeEnd(int64_t Size);
    [[noreturn]] void RaiseDamaged();

    TdwFileSystem* FFileSystem; // not owned
    std::u16string FFileName;
    TdwFileSystemTdbStream FLogFile;
    int32_t FRecordSize;
    int64_t FPosition = 0;
    int64_t FSyncedPosition = 0; // entries before it are durable
    TTdbTableActionKind FLastActionKind = TTdbTableActionKind::takInsert;
    int32_t FLastActionRecordNo = 0;
    std::vector<uint8_t> FLastActionRecBuffer;
    TTdbBlobDataList FLastActionBlobs;
};
