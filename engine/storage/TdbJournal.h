// The rollback journal of a table (".tdbj", ".jrn", ".rjn" of a link table): a
// flush writes pages of several files at once (table, indexes, memo, blob), and
// a program killed in the middle must not leave them disagreeing. Before a flush
// overwrites or cuts off any byte of those files, the journal receives the bytes
// that are there now and is synced; then the pages are written and synced; then
// the journal's tag is wiped, which ends the flush. Whoever finds a whole journal
// later (the next program opening the table, or the one that finds its writer
// dead in the lock file) writes the saved bytes back, so every file is as before
// the flush. A journal whose own writing was cut short was never followed by
// page writes: it is recognised by its checksum and deleted, as is a wiped one.
// The file stays between flushes (writing over it is cheaper to sync than a new
// file); the table calls Recover when it closes, which deletes it.
//
// Layout, little-endian:
//
//   offset  size  meaning
//   0       4     tag 0x4C4E524A ("JRNL")
//   4       2     version, 1
//   6       2     number of files F
//   8       4     number of saved ranges R
//   12      ...   F files, each:
//                   0   8    the file's size before the flush
//                   8   2    length L of its name in UTF-16 units
//                   10  2L   its name (as its storage opened it), UTF-16LE
//   ...     ...   R ranges, each:
//                   0   2    file number, 0 to F - 1
//                   2   8    position in the file
//                   10  4    byte count n
//                   14  n    the bytes there before the flush
//   end-8   4     CRC-32 (the common polynomial 0xEDB88320) of every byte
//   before it end-4   4     tag 0x4C4E524A again
//
// Restoring writes every range back, then cuts each file to its former size.
//
// The writer keeps the journal open exclusively from creating it until it is
// emptied, so a living writer's journal is never restored by someone else. A
// flush runs under the table's write lock, and so must Recover.
//
// Not thread-safe: the table object that owns the storages calls it.
#pragma once

#include "engine/storage/dwFileSystem.h"

#include <cstdint>
#include <span>
#include <string>

class TTdbClientStorage;
class TTdbRedoLog;

class TTdbJournal {
public:
    static constexpr uint32_t kTag = 0x4C4E524A;
    static constexpr uint16_t kVersion = 1;
    static constexpr int kHeaderSize = 12;
    static constexpr int kFileHead = 10;
    static constexpr int kRangeHead = 14;
    static constexpr int kTrailerSize = 8;
    static constexpr int kMaxFiles = 1000;

    enum class TRecovery {
        None,      // no journal
        Busy,      // a living program holds it: it is flushing
        Discarded, // an unfinished or a finished journal; left as it is
        Restored   // the files are as before the unfinished flush; its tag is gone
    };

    // FileSystem holds the table's files and the journal (not owned); FileName
    // comes from JournalFileName.
    TTdbJournal(TdwFileSystem& FileSystem, std::u16string FileName);

    // Writes the modified pages of every storage so that a program killed at
    // any instant leaves all of them as before or all as after. RedoLog, when
    // given, has its entries made durable before any page is written, and its
    // held end (the entries the files hold) written with the pages, as one more
    // file of the flush. On a failure the files are put back as before where
    // possible, the changes stay to be written again, and the failure is raised
    // (ETdbEngine 3 for the journal, ETdbPageManager for a storage).
    void Flush(std::span<TTdbClientStorage* const> Storages, TTdbRedoLog* RedoLog = nullptr);

    // Puts back the files of an unfinished flush. Raises ETdbEngine 3 when the
    // files cannot be written (the journal stays for the next attempt). OwnLog:
    // the redo log this program holds open, whose bytes go back through it.
    static TRecovery Recover(TdwFileSystem& FileSystem, const std::u16string& FileName,
                             TTdbRedoLog* OwnLog = nullptr);
    TRecovery Recover(TTdbRedoLog* OwnLog = nullptr);
    // A flush failed and its files are not put back yet.
    bool Unfinished() const { return FUnfinished; }

    const std::u16string& FileName() const { return FFileName; }

private:
    TdwFileSystem* FFileSystem; // not owned
    std::u16string FFileName;
    bool FUnfinished = false; // a flush failed and its files are not put back yet
};
