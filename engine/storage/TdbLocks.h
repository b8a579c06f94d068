// The lock file and the move file of a table: how the processes that have one
// table open coordinate. Both files live beside the table while at least one
// session has it open; the last session to leave deletes them.
//
// Lock file (".tdbl", ".net", ".rnt" of a link table), little-endian:
//
//   header, 30 bytes at 0           slot i, 56 bytes at 30 + 56 * i
//   off size field                  off size field
//    0   4   Tag  0x834BCF55         0   8   Id (station number; 0: free slot)
//    4   2   Version  7              8  41   Name (1 length byte + 40 ANSI bytes)
//    6   8   ChangeCount            49   1   TableLock (0 none .. 3 write)
//   14   2   IndexCount             50   1   DesiredLock (lock waited for, or 0)
//   16   2   ReadLocks              51   4   EditRecNo (record edited, or 0)
//   18   2   UpgradeLocks           55   1   VitalSign  255
//   20   2   WriteLocks
//   22   2   LockWaiters
//   24   2   WriteWaiters
//   26   2   ItemCount (slots)
//   28   2   SessionCount
//
// Byte-range locks on the lock file: bytes 0 to 3 are the mutex that every
// read-modify-write of header and slots holds ("entered"); the VitalSign byte
// of a slot is locked by its owner for as long as it is logged in, so a slot
// whose byte nobody holds belongs to a dead session. Because that byte is
// locked, slot reads and writes after login cover bytes 0 to 54 only.
//
// Move file (".tdbv", ".mov", ".rmv"): 8-byte entries appended at the end, the
// new record number (the deleted record's) and then the old one (the moved
// record's former number). Each session reads the entries written after its
// login by the others.
//
// One TTdbLockFile belongs to one table object of one session; its calls are
// serialised by that table's critical section, so it guards nothing itself.
// FEntered makes entering the mutex nestable within that one caller.
#pragma once

#include "engine/storage/TdbStream.h"
#include "engine/storage/dwFileSystem.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum class TTdbTableLockType : uint8_t { tltNone = 0, tltRead = 1, tltUpgrade = 2, tltWrite = 3 };

// Called after a scan cleared the slots of dead sessions.
using TTdbNetHijackEvent = std::function<void()>;

struct TTdbTableLockData {
    uint32_t Tag = 0;
    int16_t Version = 0;
    int64_t ChangeCount = 0; // +1 whenever an upgrade or write lock is released
    int16_t IndexCount = 0;
    int16_t ReadLocks = 0;
    int16_t UpgradeLocks = 0;
    int16_t WriteLocks = 0;
    int16_t LockWaiters = 0;
    int16_t WriteWaiters = 0;
    int16_t ItemCount = 0;
    int16_t SessionCount = 0;
};

struct TTdbSessionLockData {
    int64_t Id = 0;
    std::string Name; // ANSI bytes, at most 40
    uint8_t TableLock = 0;
    uint8_t DesiredLock = 0;
    int32_t EditRecNo = 0;
    uint8_t VitalSign = 0;
};

// One slot as GetLockInfo reports it.
struct TTdbUserInfo {
    std::u16string Name;
    int32_t Id = 0;     // low 32 bits of the station number
    bool InUse = false; // the slot's Id is not 0
    int32_t Lock = 0;   // 0 none, 1 read, 2 upgrade, -1 write
    int32_t EditRecNo = 0;
    bool Alive = false; // in use and its owner still holds the vital sign
};

struct TTdbTableUsage {
    int32_t ItemCount = 0;
    int32_t UserCount = 0;
    int32_t ReadCount = 0;
    int32_t UpgradeCount = 0;
    int32_t WriteCount = 0;
    int32_t WaitCount = 0;
    int32_t WaitWriteCount = 0;
    int32_t UpdateCount = 0; // low 32 bits of ChangeCount
    std::vector<TTdbUserInfo> UserInfo; // one per slot, in slot order
};

class TTdbLockFile {
public:
    static constexpr uint32_t kTag = 0x834BCF55;
    static constexpr int16_t kVersion = 7;
    static constexpr int kHeaderSize = 30;
    static constexpr int kSlotSize = 56;
    static constexpr int kSlotWriteSize = 55; // a slot without its VitalSign byte
    static constexpr int kVitalSignOffset = 55;
    static constexpr uint8_t kVitalSign = 255;
    static constexpr int kNameLength = 40;
    static constexpr int kMutexSize = 4;
    static constexpr int kLockWaits = 4000;
    static constexpr int kMoveEntrySize = 8;

    // FileSystem: the session's lock file system (not owned).
    explicit TTdbLockFile(TdwFileSystem& FileSystem);
    // Logs out if still logged in.
    ~TTdbLockFile();
    TTdbLockFile(const TTdbLockFile&) = delete;
    TTdbLockFile& operator=(const TTdbLockFile&) = delete;

    // Takes a slot in the lock file of BaseFileName (the table's file name
    // without extension), creating the file if needed, and opens the move file.
    // SessionId must be set and not 0, which marks a free slot.
    // Raises ETdbEngine 115 (lock file cannot be created), 185 (not a lock file
    // of this version), 106 (other failures) or 109 (inconsistent locks).
    void LogIn(const std::u16string& BaseFileName, int16_t TableLevel, bool IsRelTable);
    // Gives the slot back; the last session deletes lock and move file.
    void LogOut();
    // Closes the files and leaves the slot with its locks, as a killed program
    // would: the next scan of another session finds it dead and recovers.
    void Abandon();
    bool LoggedIn() const { return FSessionDataPos >= 0; }

    // Opens an existing lock file only to read it with GetLockInfo, without
    // taking a slot. False when there is no lock file (nobody has the table
    // open); raises ETdbEngine 185 for a file that is not a lock file. Unlike
    // a session, an inspection does not wait long for the mutex: it raises
    // ETdbEngine 104 when another session keeps it (exclusive use).
    bool OpenToInspect(const std::u16string& BaseFileName, int16_t TableLevel, bool IsRelTable);

    // Moves the held table lock from FromLock to ToLock. Unless Immediate, a
    // refused lock is waited for (kLockWaits pauses, a scan, one more try).
    bool LockTable(TTdbTableLockType FromLock, TTdbTableLockType ToLock, bool Immediate);
    void UnlockTable(TTdbTableLockType FromLock, TTdbTableLockType ToLock);
    // Releases only when some session waits for a table lock.
    bool UnlockTableIfRequired(TTdbTableLockType FromLock, TTdbTableLockType ToLock);

    // Succeeds when this is the only session; then keeps the mutex until
    // UnlockExclusive, so every other process waits.
    bool LockExclusive();
    void UnlockExclusive();

    bool LockRecord(int32_t RecordNo);
    void UnlockRecord(int32_t RecordNo);
    // Every session editing FromRecNo edits ToRecNo from now on.
    void SwitchRecordLock(int32_t FromRecNo, int32_t ToRecNo);
    int32_t GetLockedRecord();

    // True when another session released an upgrade or write lock since this
    // process last took notice (SetSessionChangeCount).
    bool CheckUpdate();

    void AddRecordMove(int32_t FromRecNo, int32_t ToRecNo);
    bool ReadRecordMove(int32_t& FromRecNo, int32_t& ToRecNo);

    void GetLockInfo(TTdbTableUsage& Usage);
    int16_t ReadLockWaiters();
    void WriteIndexCount(int16_t IndexCount);

    int64_t SessionId() const { return FSessionId; }
    void SetSessionId(int64_t Value) { FSessionId = Value; }
    const std::u16string& SessionName() const { return FSessionName; }
    void SetSessionName(const std::u16string& Value) { FSessionName = Value; }
    int64_t SessionChangeCount() const { return FChangeCount; }
    void SetSessionChangeCount(int64_t Value) { FChangeCount = Value; }
    // Header values as last read.
    int64_t TableChangeCount() const { return FTableLockData.ChangeCount; }
    int16_t TableIndexCount() const { return FTableLockData.IndexCount; }
    int32_t TableRecordCount() const { return 0; }
    int16_t SessionCount() const { return FTableLockData.SessionCount; }
    TTdbTableLockType TableLock() const { return FTableLock; }
    const std::u16string& LockFileName() const { return FLockFileName; }
    const std::u16string& MoveFileName() const { return FMoveFileName; }
    void SetOnHijack(TTdbNetHijackEvent Value) { FOnHijack = std::move(Value); }

private:
    class TEntered;

    void SetFileNames(const std::u16string& BaseFileName, int16_t TableLevel, bool IsRelTable);
    void OpenNetFile();
    void CheckHeader();
    void OpenMoveFile();
    void CloseFiles();
    void RequireLoggedIn() const;

    // The mutex: bytes 0 to 3. Entering re-reads the header and the own slot.
    void Enter();
    void Leave();
    // Byte-range locks of the lock file; a failing lock call raises ETdbEngine 110.
    bool LockBytes(int64_t Pos, int64_t Length);
    bool BytesLocked(int64_t Pos, int64_t Length);

    // Finds dead sessions, clears their slots and repairs the counts; true when
    // dead sessions were found.
    bool Scan();
    bool SlotIsAlive(int Slot);

    // Applies the grant rules to the header and own slot as last read.
    bool TryGrant(TTdbTableLockType FromLock, TTdbTableLockType ToLock);
    void Release(TTdbTableLockType Lock);
    void Take(TTdbTableLockType Lock);
    void SetHeldLock(TTdbTableLockType Lock);
    // Marks the own slot as waiting for For (Desired = For) or as done waiting
    // (Desired = none) and counts it in the header.
    void SetWaiting(TTdbTableLockType Desired, TTdbTableLockType For);
    bool TryLockRecord(int32_t RecordNo);

    void ReadHeader();
    void WriteHeader();
    TTdbSessionLockData ReadSlot(int Slot);
    void WriteSlot(int Slot, const TTdbSessionLockData& Data);
    void WriteOwnSlot() { WriteSlot(FSessionDataPos, FSessionLockData); }
    void ClearSlot(int Slot);
    void ReadAt(int64_t Pos, void* Data, int32_t Count);
    void WriteAt(int64_t Pos, const void* Data, int32_t Count);
    void RepairAfterFailedWrite();

    TdwFileSystem* FFileSystem; // not owned
    int64_t FSessionId = 0;
    std::u16string FSessionName;
    std::u16string FLockFileName;
    std::u16string FMoveFileName;
    std::unique_ptr<TdwFileSystemStream> FNetFile;
    std::unique_ptr<TdwFileSystemTdbStream> FMovFile;
    int64_t FChangeCount = 0;
    TTdbTableLockData FTableLockData;
    TTdbTableLockType FTableLock = TTdbTableLockType::tltNone;
    int FSessionDataPos = -1;
    TTdbSessionLockData FSessionLockData;
    int64_t FMovePos = 0;
    int16_t FEntered = 0;
    bool FInspecting = false; // open without a slot, only to be read
    bool FRecount = false;    // a write failed: repaired at the next enter
    TTdbNetHijackEvent FOnHijack;
};
