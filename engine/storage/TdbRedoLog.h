// The redo log of a table (".tdbr", ".tra", ".rtr" of a link table): the
// before-images of the changes one session makes inside a transaction, read
// backwards to roll them back, also by another process after a crash. Only the
// session holding the write lock writes it, so there is one writer at a time.
//
// Layout, little-endian: an 8-byte header, the magic 0xE0D0C0B0 and the held
// end (below), then entries appended one after another:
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
// Crash safety. An entry is appended when its change is made in the page
// cache, but the change reaches the table's files only at the next flush, and a
// flush killed halfway is put back by the rollback journal. So the log says
// which of its entries the files hold: the held end, the second header word, is
// the end of the entries whose changes the files hold (8: none). The journaled
// flush syncs the entries, then writes the held end together with the pages
// (the journal saves its former value), so the files and the held end always
// agree; a rollback after a crash undoes exactly the entries before it. A held
// end of 0 (a log written by a program that does not keep it) means the whole
// log, whose torn last entry Open leaves out. Any other damage is reported.
//
// Not thread-safe: one table object owns its redo log.
#pragma once

#include "engine/storage/TdbStream.h"
#include "engine/storage/dwFileSystem.h"

#include <algorithm>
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
    // Opens an existing log exclusively to read back the entries the files hold
    // (before the held end; new entries are appended there); -1 for a file that
    // is not a redo log, else 0 or the negated stream error. Raises ETdbEngine 2
    // for a damaged log.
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

    // The held end as the file has it, and where the next entry goes (while
    // rolling back: the end of the entries not undone yet).
    int64_t HeldEnd() const { return FHeldEnd; }
    int64_t Position() const { return FPosition; }
    int64_t FileSize();
    // Writes Position as the held end (not synced: SyncFile). Raises ETdbEngine 3.
    void WriteHeldEnd();
    void SyncFile();
    // Leaves out the entries after the held end (their changes were dropped):
    // reading back starts at the held end, new entries go there.
    void ForgetUnheld() { FPosition = FHeldEnd; FSyncedPosition = std::min(FSyncedPosition, FPosition); }
    // Writes a held end of the header, synced: nothing to undo. Raises
    // ETdbEngine 3, the held end unchanged, when it cannot.
    void WriteNothingHeld();
    // Puts bytes a journal saved back through the open file, synced (the held
    // end follows them). Raises ETdbEngine 3.
    void RestoreBytes(int64_t Pos, std::span<const uint8_t> Bytes);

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
    int64_t FHeldEnd = kHeaderSize;
    TTdbTableActionKind FLastActionKind = TTdbTableActionKind::takInsert;
    int32_t FLastActionRecordNo = 0;
    std::vector<uint8_t> FLastActionRecBuffer;
    TTdbBlobDataList FLastActionBlobs;
};
