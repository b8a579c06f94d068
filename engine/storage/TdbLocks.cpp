/*
 * Coordinates table locks, record edit locks and record moves among processes through two shared
 * files. The lock file holds a header of counters and one slot per session. Its first kMutexSize
 * bytes, byte-range locked, serve as a mutex, and each living session keeps one vital-sign byte of
 * its slot locked. Every call enters the mutex through Enter, which re-reads the header and the
 * own slot, changes the in-memory copies, and writes them back through WriteAt. A failed write
 * sets FRecount, and the next outer Enter repairs the file before anything else runs. LogIn must
 * come first; the move file is an append-only list of record moves that each session reads from
 * its own position.
 */
#include "engine/storage/TdbLocks.h"

#include "engine/core/TdbError.h"
#include "engine/core/dwUtils.h"
#include "engine/storage/TdbFileNames.h"
#include "platform/locale/CodePages.h"
#include "platform/os/Clock.h"
#include "platform/os/Errors.h"
#include "platform/os/Random.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace {

// The lock and move files are opened read-write with no share denial, so every process using the
// table can hold them open at once.
constexpr uint16_t kModeShared = kModeReadWrite | kModeShareDenyNone; // 0x42
// Opening lock or move file is retried this often while another process is
// creating or deleting it, about 2 to 6 seconds.
constexpr int kOpenRounds = 1000;
// An inspection gives up on a mutex held this long (about 0.5 to 1.5 seconds),
// by a session in exclusive use for instance.
constexpr int kInspectionWaits = 250;

// Engine error codes used below; RaiseWithReason puts the template text of the code in front of
// the underlying message.
constexpr int16_t kErrorCannotOpen = 1;
constexpr int16_t kErrorRead = 2;
constexpr int16_t kErrorWrite = 3;
constexpr int16_t kErrorTableLocked = 104;
constexpr int16_t kErrorLogin = 106;
constexpr int16_t kErrorNetwork = 109;
constexpr int16_t kErrorLocking = 110;
constexpr int16_t kErrorNoWriteAccess = 115;
constexpr int16_t kErrorInvalidLockFile = 185;

// ---- bytes ----------------------------------------------------------------------

void PutUInt(uint8_t* p, uint64_t value, int size) {
    for (int i = 0; i < size; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Reverses PutUInt and zero-extends, so the signed readers below reinterpret by truncation: the
// 16-bit bytes FF FF read as int16 give -1.
uint64_t GetUInt(const uint8_t* p, int size) {
    uint64_t value = 0;
    for (int i = 0; i < size; ++i) value |= uint64_t{p[i]} << (8 * i);
    return value;
}

int16_t GetInt16(const uint8_t* p) { return static_cast<int16_t>(GetUInt(p, 2)); }
int32_t GetInt32(const uint8_t* p) { return static_cast<int32_t>(GetUInt(p, 4)); }
int64_t GetInt64(const uint8_t* p) { return static_cast<int64_t>(GetUInt(p, 8)); }

// ---- errors ----------------------------------------------------------------------

// The message of code followed by what went wrong underneath.
[[noreturn]] void RaiseWithReason(int16_t code, const std::u16string& reason) {
    throw ETdbEngine::CreateMsg(code, std::u16string(TdbMessageTemplate(code)) + u". " + reason);
}

// Header layout: tag at 0 (4 bytes), version at 4 (2), change count at 6 (8), then eight 16-bit
// counts at 14 to 29 in the order of the array below. Any further header bytes stay zero.
std::array<uint8_t, TTdbLockFile::kHeaderSize> EncodeHeader(const TTdbTableLockData& h) {
    std::array<uint8_t, TTdbLockFile::kHeaderSize> b{};
    PutUInt(&b[0], h.Tag, 4);
    PutUInt(&b[4], static_cast<uint16_t>(h.Version), 2);
    PutUInt(&b[6], static_cast<uint64_t>(h.ChangeCount), 8);
    const int16_t counts[] = {h.IndexCount,  h.ReadLocks,    h.UpgradeLocks, h.WriteLocks,
                              h.LockWaiters, h.WriteWaiters, h.ItemCount,    h.SessionCount};
    for (int i = 0; i < 8; ++i) PutUInt(&b[14 + 2 * i], static_cast<uint16_t>(counts[i]), 2);
    return b;
}

// Mirrors EncodeHeader field for field; b must hold at least the 30 bytes it reads.
TTdbTableLockData DecodeHeader(const uint8_t* b) {
    TTdbTableLockData h;
    h.Tag = static_cast<uint32_t>(GetUInt(&b[0], 4));
    h.Version = GetInt16(&b[4]);
    h.ChangeCount = GetInt64(&b[6]);
    int16_t* counts[] = {&h.IndexCount,  &h.ReadLocks,    &h.UpgradeLocks, &h.WriteLocks,
                         &h.LockWaiters, &h.WriteWaiters, &h.ItemCount,    &h.SessionCount};
    for (int i = 0; i < 8; ++i) *counts[i] = GetInt16(&b[14 + 2 * i]);
    return h;
}

// Slot layout: id at 0 (8 bytes), name length at 8, name bytes from 9, held lock at 49, desired
// lock at 50, edited record at 51 (4), vital sign at kVitalSignOffset. A longer name is silently
// cut to kNameLength.
std::array<uint8_t, TTdbLockFile::kSlotSize> EncodeSlot(const TTdbSessionLockData& s) {
    std::array<uint8_t, TTdbLockFile::kSlotSize> b{};
    PutUInt(&b[0], static_cast<uint64_t>(s.Id), 8);
    const size_t length = std::min<size_t>(s.Name.size(), TTdbLockFile::kNameLength);
    b[8] = static_cast<uint8_t>(length);
    std::copy_n(s.Name.begin(), length, &b[9]);
    b[49] = s.TableLock;
    b[50] = s.DesiredLock;
    PutUInt(&b[51], static_cast<uint32_t>(s.EditRecNo), 4);
    b[TTdbLockFile::kVitalSignOffset] = s.VitalSign;
    return b;
}

// From the first 55 bytes of a slot; the VitalSign byte is not read.
TTdbSessionLockData DecodeSlot(const uint8_t* b) {
    TTdbSessionLockData s;
    s.Id = GetInt64(&b[0]);
    // The stored length is clamped again, so a corrupt length byte cannot read past the name
    // field.
    const size_t length = std::min<size_t>(b[8], TTdbLockFile::kNameLength);
    s.Name.assign(reinterpret_cast<const char*>(&b[9]), length);
    s.TableLock = b[49];
    s.DesiredLock = b[50];
    s.EditRecNo = GetInt32(&b[51]);
    return s;
}

// Slots follow the header back to back: slot 2 starts at kHeaderSize + 2 * kSlotSize.
int64_t SlotPos(int slot) {
    return TTdbLockFile::kHeaderSize + int64_t{TTdbLockFile::kSlotSize} * slot;
}

// The byte a living session keeps locked; other processes only test it with BytesLocked.
int64_t VitalSignPos(int slot) { return SlotPos(slot) + TTdbLockFile::kVitalSignOffset; }

// Sleeps a randomised short while, so processes contending for the same bytes do not retry in
// step.
void Pause() { platform::os::Sleep(platform::os::Random(5) + 2); }

// Whether a request can be granted at all, whatever the other sessions hold.
bool IsPossible(TTdbTableLockType from, TTdbTableLockType to) {
    using enum TTdbTableLockType;
    switch (to) {
    case tltRead: return from == tltNone;
    case tltUpgrade: return from == tltNone || from == tltRead;
    case tltWrite: return from != tltWrite;
    default: return false;
    }
}

} // namespace

// ---- entering the mutex ------------------------------------------------------------

// Holds the lock file mutex for a scope; Pause lets the others in for a moment.
class TTdbLockFile::TEntered {
public:
    // If Enter throws, FHeld stays false and, since the constructor did not finish, no Leave runs.
    explicit TEntered(TTdbLockFile& LockFile) : F(LockFile) {
        F.Enter();
        FHeld = true;
    }
    ~TEntered() {
        if (FHeld) F.Leave();
    }
    TEntered(const TEntered&) = delete;
    TEntered& operator=(const TEntered&) = delete;

    // Leave only decrements the entry count, so the mutex is released to others only when this is
    // the outermost entry of the process.
    void Pause() {
        F.Leave();
        FHeld = false;
        ::Pause();
        Reenter();
    }
    // Goes through Enter again, so after a pause the header and own slot are re-read and reflect
    // what other sessions changed meanwhile.
    void Reenter() {
        F.Enter();
        FHeld = true;
    }
    bool Held() const { return FHeld; }

private:
    TTdbLockFile& F;
    bool FHeld = false;
};

// Entry is counted so nested scopes share one hold. The first entry polls the mutex bytes with
// Pause between tries; an inspector gives up after kInspectionWaits tries with kErrorTableLocked.
// It then reads the header and own slot fresh. If that read fails, the mutex is unlocked directly,
// because FEntered is still 0 and Leave would not do it.
void TTdbLockFile::Enter() {
    if (FEntered == 0) {
        for (int wait = 0; !LockBytes(0, kMutexSize); ++wait) {
            if (FInspecting && wait == kInspectionWaits)
                throw ETdbEngine(kErrorTableLocked, TTdbMsgArgs{});
            Pause();
        }
        try {
            ReadHeader();
            if (LoggedIn()) FSessionLockData = ReadSlot(FSessionDataPos);
        } catch (...) {
            FNetFile->UnlockRange(0, kMutexSize, true);
            throw;
        }
        // Counted before the repair, so the repair runs as entered, and the Leave in its catch
        // finds a count of 1 and unlocks the mutex.
        ++FEntered;
        if (FRecount && LoggedIn()) {
            try {
                RepairAfterFailedWrite();
            } catch (...) {
                Leave();
                throw;
            }
        }
        return;
    }
    ++FEntered;
}

// Unlocks the mutex bytes only when the count falls back to zero.
void TTdbLockFile::Leave() {
    if (--FEntered == 0) FNetFile->UnlockRange(0, kMutexSize, true);
}

// Returns false when another holds the range; stream failures become kErrorLocking carrying the
// stream's message.
bool TTdbLockFile::LockBytes(int64_t Pos, int64_t Length) {
    try {
        return FNetFile->LockRange(Pos, Length, true);
    } catch (const EStreamError& error) {
        RaiseWithReason(kErrorLocking, error.Message());
    }
}

// Answers whether the range is locked; SlotIsAlive relies on this for other sessions' vital-sign
// bytes.
bool TTdbLockFile::BytesLocked(int64_t Pos, int64_t Length) {
    try {
        return FNetFile->IsRangeLocked(Pos, Length);
    } catch (const EStreamError& error) {
        RaiseWithReason(kErrorLocking, error.Message());
    }
}

// ---- login and logout --------------------------------------------------------------

TTdbLockFile::TTdbLockFile(TdwFileSystem& FileSystem) : FFileSystem(&FileSystem) {}

// A destructor must not throw, so a failing LogOut is swallowed here.
TTdbLockFile::~TTdbLockFile() {
    try {
        LogOut();
    } catch (...) {
        // The files are closed whatever failed; the next scan of another
        // session finds the slot dead.
    }
}

// Both names come from the same base name, table level and link-table flag, so every process
// derives the same pair.
void TTdbLockFile::SetFileNames(const std::u16string& BaseFileName, int16_t TableLevel,
                                bool IsRelTable) {
    // The base name has no extension, so the extension is appended.
    FLockFileName = ::LockFileName(BaseFileName, TableLevel, IsRelTable);
    FMoveFileName = ::MoveFileName(BaseFileName, TableLevel, IsRelTable);
}

// Order: open or create the lock file, enter the mutex, check the header, scan away dead slots,
// take the first free slot or append one, lock its vital sign, write the slot, then count the
// session in the header. The move file is opened after the mutex is left; if that fails, the whole
// login is undone by LogOut.
void TTdbLockFile::LogIn(const std::u16string& BaseFileName, int16_t TableLevel,
                         bool IsRelTable) {
    if (FNetFile) throw std::logic_error("lock file already open");
    // Id 0 marks a free slot in every scan, so a session with number 0 would look absent.
    if (FSessionId == 0) throw std::invalid_argument("station number 0 marks a free slot");
    SetFileNames(BaseFileName, TableLevel, IsRelTable);
    OpenNetFile();
    try {
        TEntered entered(*this);
        CheckHeader();
        Scan();
        int slot = 0;
        while (slot < FTableLockData.ItemCount && ReadSlot(slot).Id != 0) ++slot;
        // No free slot: the count grows by one, and the new slot lies past the file end until
        // WriteAt extends the file. ItemCount is int16, hence the cap at INT16_MAX.
        if (slot == FTableLockData.ItemCount) {
            if (slot == INT16_MAX) RaiseWithReason(kErrorLogin, u"Too many sessions");
            ++FTableLockData.ItemCount;
        }
        // The vital sign is locked before the slot shows a session, so no scan
        // can ever see this slot in use but unguarded.
        if (!LockBytes(VitalSignPos(slot), 1))
            RaiseWithReason(kErrorLogin, u"The session slot is locked by another process");
        FSessionLockData = TTdbSessionLockData{};
        FSessionLockData.Id = FSessionId;
        // Converted to the ANSI code page and cut to kNameLength bytes; EncodeSlot clamps again.
        FSessionLockData.Name = platform::locale::Utf16ToAnsi(FSessionName).substr(0, kNameLength);
        FSessionLockData.VitalSign = kVitalSign;
        const auto bytes = EncodeSlot(FSessionLockData);
        WriteAt(SlotPos(slot), bytes.data(), kSlotSize);
        FSessionDataPos = slot;
        ++FTableLockData.SessionCount;
        WriteHeader();
        // A new session holds nothing and has seen change count 0, so its first CheckUpdate
        // reports an update whenever the header's count is above 0.
        FTableLock = TTdbTableLockType::tltNone;
        FChangeCount = 0;
        FMovePos = 0;
    } catch (...) {
        // Closing the file gives the locks back; a half-written slot is then
        // found dead by the next scan.
        CloseFiles();
        throw;
    }
    try {
        OpenMoveFile();
    } catch (...) {
        LogOut();
        throw;
    }
}

// Each round either opens an existing file or creates one. A file deleted between the check and
// the open, or held by a creator (a sharing violation), leads to another round; any other open
// error is raised. After kOpenRounds rounds without success, it gives up.
void TTdbLockFile::OpenNetFile() {
    using platform::os::kErrorSharingViolation;
    for (int round = 0; round < kOpenRounds; ++round) {
        if (FFileSystem->FileExists(FLockFileName)) {
            try {
                FNetFile = std::make_unique<TdwFileSystemStream>(FLockFileName, kModeShared,
                                                                 *FFileSystem);
                return;
            } catch (const EdwFileNotFoundError&) {
                continue; // deleted by the last session meanwhile
            } catch (const EFileOpenError& error) {
                // Another process is creating it right now.
                if (FFileSystem->GetLastError() != static_cast<int32_t>(kErrorSharingViolation))
                    RaiseWithReason(kErrorLogin, error.Message());
                Pause();
                continue;
            }
        }
        const std::u16string directory = TableDirectory(FLockFileName);
        if (!directory.empty()) FFileSystem->ForcePath(directory);
        // Written whole under a name of this session's own, then renamed: a
        // program killed meanwhile never leaves a torn lock file that would
        // keep everyone out.
        const std::u16string staged =
            FLockFileName + u"." + Utf8ToUtf16(std::to_string(FSessionId)) + u"~";
        try {
            // The stream is closed at the end of this block, before the rename.
            TdwFileSystemStream created(staged, kModeCreate, *FFileSystem);
            TTdbTableLockData header;
            header.Tag = kTag;
            header.Version = kVersion;
            const auto bytes = EncodeHeader(header);
            created.WriteBuffer(bytes.data(), kHeaderSize);
        } catch (const EFileCreateError&) {
            // Creation failed because another process made the lock file meanwhile; only otherwise
            // is missing write access reported.
            if (FFileSystem->FileExists(FLockFileName)) continue;
            throw ETdbEngine(kErrorNoWriteAccess, FFileSystem->ExpandFileName(FLockFileName));
        } catch (const EStreamError& error) {
            // The staged file is removed so no stray file remains beside the table.
            FFileSystem->DeleteFile(staged);
            RaiseWithReason(kErrorLogin, error.Message());
        }
        if (!FFileSystem->RenameFile(staged, FLockFileName)) {
            FFileSystem->DeleteFile(staged);
            // Another process created it first; open it next round.
            if (FFileSystem->FileExists(FLockFileName)) continue;
            RaiseWithReason(kErrorLogin, u"The lock file \"" + FFileSystem->ExpandFileName(FLockFileName) +
                                             u"\" cannot be made");
        }
    }
    RaiseWithReason(kErrorLogin, u"The lock file \"" + FFileSystem->ExpandFileName(FLockFileName) +
                                     u"\" stays in use by another process");
}

// Checks the header as Enter last read it, so it must run inside an entered scope.
void TTdbLockFile::CheckHeader() {
    if (FTableLockData.Tag != kTag || FTableLockData.Version != kVersion)
        throw ETdbEngine(kErrorInvalidLockFile, FFileSystem->ExpandFileName(FLockFileName));
}

// Reset returning 0 means opened; a negative size counts as failure and ends in kErrorCannotOpen.
// A missing file is created empty and opened next round; an existing one that cannot be opened is
// waited for.
void TTdbLockFile::OpenMoveFile() {
    FMovFile = std::make_unique<TdwFileSystemTdbStream>(*FFileSystem);
    for (int round = 0; round < kOpenRounds; ++round) {
        if (FMovFile->Reset(FMoveFileName, kModeShared) == 0) {
            const int64_t size = FMovFile->Size();
            if (size < 0) break;
            FMovePos = size; // moves published before this login are not replayed
            return;
        }
        if (!FFileSystem->FileExists(FMoveFileName)) {
            // Fails harmlessly when another process has just created it.
            FFileSystem->CloseFile(FFileSystem->CreateFile(FMoveFileName));
        } else {
            Pause();
        }
    }
    throw ETdbEngine(kErrorCannotOpen, FFileSystem->ExpandFileName(FMoveFileName));
}

// Opens the lock file without logging in, for GetLockInfo for instance. Returns false when no lock
// file exists. On success the file stays open until CloseFiles or Abandon.
bool TTdbLockFile::OpenToInspect(const std::u16string& BaseFileName, int16_t TableLevel,
                                 bool IsRelTable) {
    if (FNetFile) throw std::logic_error("lock file already open");
    SetFileNames(BaseFileName, TableLevel, IsRelTable);
    if (!FFileSystem->FileExists(FLockFileName)) return false;
    try {
        FNetFile =
            std::make_unique<TdwFileSystemStream>(FLockFileName, kModeShared, *FFileSystem);
    } catch (const EdwFileNotFoundError&) {
        return false;
    } catch (const EStreamError& error) {
        RaiseWithReason(kErrorCannotOpen, error.Message());
    }
    // Set before entering, so this Enter already gives up on a long-held mutex, and ReadHeader
    // does not write to an empty file.
    FInspecting = true;
    try {
        TEntered entered(*this);
        CheckHeader();
    } catch (...) {
        CloseFiles();
        throw;
    }
    return true;
}

// The vital sign is unlocked and the slot cleared under the mutex, so no scan sees a cleared slot
// still guarded or a guarded slot half cleared. The Scan that follows recounts the remaining
// sessions; last is true when none is left.
void TTdbLockFile::LogOut() {
    if (!FNetFile) return;
    bool last = false;
    try {
        if (LoggedIn()) {
            TEntered entered(*this);
            FNetFile->UnlockRange(VitalSignPos(FSessionDataPos), 1, true);
            const int slot = FSessionDataPos;
            FSessionDataPos = -1;
            ClearSlot(slot);
            --FTableLockData.SessionCount;
            WriteHeader();
            Scan();
            last = FTableLockData.SessionCount <= 0;
        }
    } catch (...) {
        CloseFiles();
        throw;
    }
    // A delete fails while another process has the file open: it has just
    // logged in, and the file stays.
    if (FMovFile && last) FMovFile->Erase();
    CloseFiles();
    if (last) FFileSystem->DeleteFile(FLockFileName);
}

void TTdbLockFile::Abandon() { CloseFiles(); }

// Dropping the streams closes the files, which gives up this process's byte-range locks on them.
// The state is reset so the object can log in again.
void TTdbLockFile::CloseFiles() {
    FMovFile.reset();
    FNetFile.reset();
    FSessionDataPos = -1;
    FEntered = 0;
    FTableLock = TTdbTableLockType::tltNone;
    FInspecting = false;
}

// ---- the scan ---------------------------------------------------------------------

bool TTdbLockFile::SlotIsAlive(int Slot) {
    return Slot == FSessionDataPos || BytesLocked(VitalSignPos(Slot), 1);
}

// Runs under the mutex. It first fits ItemCount to the file size. Then it clears dead slots,
// raising the change count for a dead one that held upgrade or write. It recounts locks, waiters
// and sessions from the living slots and writes the header only when something changed. It returns
// whether a dead session was found, after calling FOnHijack in that case.
bool TTdbLockFile::Scan() {
    auto& h = FTableLockData;
    bool repaired = false;
    bool deadFound = false;
    int16_t reads = 0, upgrades = 0, writes = 0, waiters = 0, writeWaiters = 0, sessions = 0;
    const int64_t size = FNetFile->Size();
    // Example: ItemCount 5 but the file ends halfway through slot 2: the count becomes 2, and the
    // file is cut to the end of slot 1, dropping the partial slot.
    if (h.ItemCount < 0 || size < SlotPos(h.ItemCount)) {
        // The slot count is wrong: the file holds fewer slots.
        h.ItemCount = static_cast<int16_t>(std::max<int64_t>(0, (size - kHeaderSize) / kSlotSize));
        try {
            FNetFile->SetSize(SlotPos(h.ItemCount));
        } catch (const Exception& error) {
            RaiseWithReason(kErrorWrite, error.Message());
        }
        repaired = true;
    }
    for (int i = 0; i < h.ItemCount; ++i) {
        const TTdbSessionLockData slot = ReadSlot(i);
        if (slot.Id == 0) continue;
        if (!SlotIsAlive(i)) {
            // What a dead writer flushed was never announced by a release:
            // raising the change count makes every process read it again.
            if (slot.TableLock >= static_cast<uint8_t>(TTdbTableLockType::tltUpgrade)) {
                ++h.ChangeCount;
                repaired = true;
            }
            ClearSlot(i);
            deadFound = true;
            continue;
        }
        const auto fail = [](const char16_t* what) {
            RaiseWithReason(kErrorNetwork, u"net file contains " + std::u16string(what));
        };
        // Inconsistent live slots raise kErrorNetwork whichever comes first: a read after a write
        // hits writes > 0, and a write after a read hits the reads + upgrades + writes check.
        switch (static_cast<TTdbTableLockType>(slot.TableLock)) {
        case TTdbTableLockType::tltRead:
            if (writes > 0) fail(u"read and write locks");
            ++reads;
            break;
        case TTdbTableLockType::tltUpgrade:
            if (upgrades > 0 || writes > 0) fail(u"upgrade and write locks");
            ++upgrades;
            break;
        case TTdbTableLockType::tltWrite:
            if (reads + upgrades + writes > 0) fail(u"read and write locks");
            ++writes;
            break;
        default: break;
        }
        // Any non-zero desired lock counts as a waiter; a desired write also counts as a write
        // waiter, which TryGrant uses to keep new readers out.
        if (slot.DesiredLock != 0) {
            ++waiters;
            if (slot.DesiredLock == static_cast<uint8_t>(TTdbTableLockType::tltWrite))
                ++writeWaiters;
        }
        ++sessions;
    }
    // A consistent file is not written, so routine scans cost only reads.
    if (repaired || h.ReadLocks != reads || h.UpgradeLocks != upgrades || h.WriteLocks != writes ||
        h.LockWaiters != waiters || h.WriteWaiters != writeWaiters || h.SessionCount != sessions) {
        h.ReadLocks = reads;
        h.UpgradeLocks = upgrades;
        h.WriteLocks = writes;
        h.LockWaiters = waiters;
        h.WriteWaiters = writeWaiters;
        h.SessionCount = sessions;
        WriteHeader();
    }
    if (deadFound && FOnHijack) FOnHijack();
    return deadFound;
}

// ---- table locks ------------------------------------------------------------------

void TTdbLockFile::RequireLoggedIn() const {
    if (!LoggedIn()) throw std::logic_error("not logged in to the lock file");
}

// Read locks are counted, while upgrade and write are single, so their count is zeroed. Giving up
// upgrade or write raises the change count that CheckUpdate compares against.
void TTdbLockFile::Release(TTdbTableLockType Lock) {
    auto& h = FTableLockData;
    switch (Lock) {
    case TTdbTableLockType::tltRead: --h.ReadLocks; break;
    case TTdbTableLockType::tltUpgrade:
    case TTdbTableLockType::tltWrite:
        (Lock == TTdbTableLockType::tltUpgrade ? h.UpgradeLocks : h.WriteLocks) = 0;
        // Taken as seen, so this process does not mistake its own change for
        // another's.
        FChangeCount = ++h.ChangeCount;
        break;
    default: break;
    }
    SetHeldLock(TTdbTableLockType::tltNone);
}

void TTdbLockFile::Take(TTdbTableLockType Lock) {
    auto& h = FTableLockData;
    switch (Lock) {
    case TTdbTableLockType::tltRead: ++h.ReadLocks; break;
    case TTdbTableLockType::tltUpgrade: h.UpgradeLocks = 1; break;
    case TTdbTableLockType::tltWrite: h.WriteLocks = 1; break;
    default: break;
    }
    SetHeldLock(Lock);
}

// Changes memory only; WriteOwnSlot makes it visible to others.
void TTdbLockFile::SetHeldLock(TTdbTableLockType Lock) {
    FTableLock = Lock;
    FSessionLockData.TableLock = static_cast<uint8_t>(Lock);
}

// Decides against the header as last read and, on success, moves this session from FromLock to
// ToLock in memory; the caller writes the slot and header. Example: write from read while one
// other reader holds gives held = 2 > 1, so it is refused.
bool TTdbLockFile::TryGrant(TTdbTableLockType FromLock, TTdbTableLockType ToLock) {
    using enum TTdbTableLockType;
    const auto& h = FTableLockData;
    const int held = h.ReadLocks + h.UpgradeLocks + h.WriteLocks;
    switch (ToLock) {
    case tltRead:
        // Waiting writers keep new readers out.
        if (FromLock != tltNone || h.WriteLocks != 0 || h.WriteWaiters != 0) return false;
        break;
    case tltUpgrade:
        if (FromLock == tltNone && (h.UpgradeLocks != 0 || h.WriteLocks != 0)) return false;
        if (FromLock == tltRead && h.UpgradeLocks + h.WriteLocks != 0) return false;
        if (FromLock != tltNone && FromLock != tltRead) return false;
        break;
    case tltWrite:
        if (FromLock == tltNone && held != 0) return false;
        // held includes this session's own lock, so more than 1 means another session holds one.
        if ((FromLock == tltRead || FromLock == tltUpgrade) && held > 1) return false;
        if (FromLock == tltWrite) return false;
        break;
    default: return false;
    }
    Release(FromLock);
    Take(ToLock);
    return true;
}

// Desired none undoes an earlier mark (step -1). For picks whether WriteWaiters moves too, so the
// undo must pass the same For as the mark.
void TTdbLockFile::SetWaiting(TTdbTableLockType Desired, TTdbTableLockType For) {
    const int16_t step = Desired == TTdbTableLockType::tltNone ? -1 : 1;
    FSessionLockData.DesiredLock = static_cast<uint8_t>(Desired);
    FTableLockData.LockWaiters += step;
    if (For == TTdbTableLockType::tltWrite) FTableLockData.WriteWaiters += step;
    WriteOwnSlot();
    WriteHeader();
}

// FromLock must be the lock now held. An immediate grant is written at once. Otherwise, unless
// Immediate or the request is impossible, the session marks itself waiting and retries up to
// kLockWaits times, releasing the mutex between tries. One Scan then clears dead holders before a
// last try, and the mark is removed either way. It returns false when not granted.
bool TTdbLockFile::LockTable(TTdbTableLockType FromLock, TTdbTableLockType ToLock,
                             bool Immediate) {
    RequireLoggedIn();
    if (FromLock != FTableLock) throw std::logic_error("table lock requested from a lock not held");
    TEntered entered(*this);
    if (TryGrant(FromLock, ToLock)) {
        try {
            WriteOwnSlot();
            WriteHeader();
        } catch (...) {
            // Not granted where others can see it: not held.
            SetHeldLock(FromLock);
            throw;
        }
        return true;
    }
    if (Immediate || !IsPossible(FromLock, ToLock)) return false;
    SetWaiting(ToLock, ToLock);
    bool granted = false;
    try {
        for (int wait = 0; wait < kLockWaits && !granted; ++wait) {
            entered.Pause();
            granted = TryGrant(FromLock, ToLock);
        }
        // A true Scan means dead sessions were cleared, whose locks may be what kept the grant
        // out.
        if (!granted && Scan()) granted = TryGrant(FromLock, ToLock);
        SetWaiting(TTdbTableLockType::tltNone, ToLock);
    } catch (...) {
        SetHeldLock(FromLock);
        // Leave no waiting mark behind that would keep readers out.
        try {
            // The failure may have come from the Enter inside Pause, leaving the mutex not held,
            // so it is taken again before the waiting mark is removed.
            if (!entered.Held()) entered.Reenter();
            SetWaiting(TTdbTableLockType::tltNone, ToLock);
        } catch (...) {
        }
        throw;
    }
    return granted;
}

// Gives up FromLock and takes ToLock without TryGrant's checks, for a step down such as write to
// read.
void TTdbLockFile::UnlockTable(TTdbTableLockType FromLock, TTdbTableLockType ToLock) {
    RequireLoggedIn();
    if (FromLock != FTableLock) throw std::logic_error("table lock released that is not held");
    TEntered entered(*this);
    Release(FromLock);
    Take(ToLock);
    try {
        WriteOwnSlot();
        WriteHeader();
    } catch (...) {
        // Still held as far as others may see: given back next time.
        SetHeldLock(FromLock);
        throw;
    }
}

// Gives way only when some session waits; the nested UnlockTable re-enters the mutex already held.
bool TTdbLockFile::UnlockTableIfRequired(TTdbTableLockType FromLock, TTdbTableLockType ToLock) {
    RequireLoggedIn();
    TEntered entered(*this);
    if (FTableLockData.LockWaiters <= 0) return false;
    UnlockTable(FromLock, ToLock);
    return true;
}

// When this is the only session, it returns true with the mutex still held. Every login and lock
// request must enter it, so others are kept out until UnlockExclusive. Scan failures are swallowed
// and give false.
bool TTdbLockFile::LockExclusive() {
    RequireLoggedIn();
    Enter();
    try {
        Scan();
        if (FTableLockData.SessionCount == 1) return true; // stays entered
    } catch (const Exception&) {
    }
    Leave();
    return false;
}

void TTdbLockFile::UnlockExclusive() {
    if (FEntered > 0) Leave();
}

// ---- record edit locks --------------------------------------------------------------

bool TTdbLockFile::TryLockRecord(int32_t RecordNo) {
    if (FTableLockData.WriteLocks != 0 && FTableLock != TTdbTableLockType::tltWrite) return false;
    for (int i = 0; i < FTableLockData.ItemCount; ++i) {
        if (i == FSessionDataPos) continue;
        const TTdbSessionLockData slot = ReadSlot(i);
        if (slot.Id != 0 && slot.EditRecNo == RecordNo) return false;
    }
    FSessionLockData.EditRecNo = RecordNo;
    WriteOwnSlot();
    return true;
}

// Tries once, again after one pause, and a third time only if a Scan cleared dead sessions whose
// edits could have blocked.
bool TTdbLockFile::LockRecord(int32_t RecordNo) {
    RequireLoggedIn();
    TEntered entered(*this);
    if (TryLockRecord(RecordNo)) return true;
    entered.Pause();
    if (TryLockRecord(RecordNo)) return true;
    return Scan() && TryLockRecord(RecordNo);
}

// Clears whatever record the own slot holds, whatever RecordNo says.
void TTdbLockFile::UnlockRecord(int32_t /*RecordNo*/) {
    RequireLoggedIn();
    TEntered entered(*this);
    FSessionLockData.EditRecNo = 0;
    WriteOwnSlot();
}

// Rewrites every used slot editing FromRecNo, other sessions' included, and keeps the own
// in-memory copy in step.
void TTdbLockFile::SwitchRecordLock(int32_t FromRecNo, int32_t ToRecNo) {
    RequireLoggedIn();
    TEntered entered(*this);
    for (int i = 0; i < FTableLockData.ItemCount; ++i) {
        TTdbSessionLockData slot = ReadSlot(i);
        if (slot.Id == 0 || slot.EditRecNo != FromRecNo) continue;
        slot.EditRecNo = ToRecNo;
        WriteSlot(i, slot);
        if (i == FSessionDataPos) FSessionLockData.EditRecNo = ToRecNo;
    }
}

// Entering re-reads the own slot, so a switch made by another session is seen.
int32_t TTdbLockFile::GetLockedRecord() {
    RequireLoggedIn();
    TEntered entered(*this); // another session may have switched it
    return FSessionLockData.EditRecNo;
}

// ---- change count, moves, usage ------------------------------------------------------

bool TTdbLockFile::CheckUpdate() {
    RequireLoggedIn();
    TEntered entered(*this);
    return FTableLockData.ChangeCount > FChangeCount;
}

// An entry is the target then the source record, 4 bytes each, little-endian, appended at the
// file's end under the mutex so appends of processes never interleave. The read position is moved
// past this entry.
void TTdbLockFile::AddRecordMove(int32_t FromRecNo, int32_t ToRecNo) {
    RequireLoggedIn();
    TEntered entered(*this);
    uint8_t entry[kMoveEntrySize];
    PutUInt(&entry[0], static_cast<uint32_t>(ToRecNo), 4);
    PutUInt(&entry[4], static_cast<uint32_t>(FromRecNo), 4);
    const int64_t end = FMovFile->Size();
    if (end < 0 || FMovFile->WriteNBytes(end, kMoveEntrySize, entry, false) != 0)
        throw ETdbEngine(kErrorWrite, FFileSystem->ExpandFileName(FMoveFileName));
    FMovePos = end + kMoveEntrySize; // the own moves are not read back
}

// Returns the next unread entry and advances past it; false when no whole entry follows the read
// position, so a partly written entry is not read.
bool TTdbLockFile::ReadRecordMove(int32_t& FromRecNo, int32_t& ToRecNo) {
    RequireLoggedIn();
    TEntered entered(*this);
    const int64_t size = FMovFile->Size();
    if (size < 0) throw ETdbEngine(kErrorRead, FFileSystem->ExpandFileName(FMoveFileName));
    if (FMovePos + kMoveEntrySize > size) return false;
    uint8_t entry[kMoveEntrySize];
    if (FMovFile->ReadNBytes(FMovePos, kMoveEntrySize, entry, false) != 0)
        throw ETdbEngine(kErrorRead, FFileSystem->ExpandFileName(FMoveFileName));
    ToRecNo = GetInt32(&entry[0]);
    FromRecNo = GetInt32(&entry[4]);
    FMovePos += kMoveEntrySize;
    return true;
}

// Needs only an open file, so it works after OpenToInspect too. Slots are listed up to the file's
// end; a write lock shows as -1 and other locks as their raw value. The change count is cut to 32
// bits.
void TTdbLockFile::GetLockInfo(TTdbTableUsage& Usage) {
    if (!FNetFile) throw std::logic_error("lock file not open");
    TEntered entered(*this);
    const auto& h = FTableLockData;
    Usage.ItemCount = h.ItemCount;
    Usage.UserCount = h.SessionCount;
    Usage.ReadCount = h.ReadLocks;
    Usage.UpgradeCount = h.UpgradeLocks;
    Usage.WriteCount = h.WriteLocks;
    Usage.WaitCount = h.LockWaiters;
    Usage.WaitWriteCount = h.WriteWaiters;
    Usage.UpdateCount = static_cast<int32_t>(h.ChangeCount);
    Usage.UserInfo.clear();
    const int64_t size = FNetFile->Size();
    for (int i = 0; i < h.ItemCount && SlotPos(i + 1) <= size; ++i) {
        const TTdbSessionLockData slot = ReadSlot(i);
        TTdbUserInfo info;
        info.Name = platform::locale::AnsiToUtf16(slot.Name);
        info.Id = static_cast<int32_t>(slot.Id);
        info.InUse = slot.Id != 0;
        info.Lock = slot.TableLock == static_cast<uint8_t>(TTdbTableLockType::tltWrite)
                        ? -1
                        : slot.TableLock;
        info.EditRecNo = slot.EditRecNo;
        info.Alive = info.InUse && SlotIsAlive(i);
        Usage.UserInfo.push_back(info);
    }
}

int16_t TTdbLockFile::ReadLockWaiters() {
    RequireLoggedIn();
    TEntered entered(*this);
    return FTableLockData.LockWaiters;
}

void TTdbLockFile::WriteIndexCount(int16_t IndexCount) {
    RequireLoggedIn();
    TEntered entered(*this);
    FTableLockData.IndexCount = IndexCount;
    WriteHeader();
}

// ---- file access -------------------------------------------------------------------

void TTdbLockFile::ReadAt(int64_t Pos, void* Data, int32_t Count) {
    // A short read raises kErrorRead naming the lock file.
    FNetFile->SetPosition(Pos);
    if (FNetFile->Read(Data, Count) != Count)
        throw ETdbEngine(kErrorRead, FFileSystem->ExpandFileName(FLockFileName));
}

// A throw or a short write both end in kErrorWrite, after FRecount is set so the next outer Enter
// repairs the file.
void TTdbLockFile::WriteAt(int64_t Pos, const void* Data, int32_t Count) {
    bool written = false;
    try {
        FNetFile->SetPosition(Pos);
        written = FNetFile->Write(Data, Count) == Count;
    } catch (const Exception&) {
    }
    if (!written) {
        // The own slot and the header may now disagree with what this session holds.
        FRecount = true;
        throw ETdbEngine(kErrorWrite, FFileSystem->ExpandFileName(FLockFileName));
    }
}

// After a failed write of the lock file: the own slot gets what this session
// holds (FTableLock, waiting for nothing) and the header is counted again from
// the slots, so no lock, waiter or grant that never was keeps anyone out, this
// session included.
void TTdbLockFile::RepairAfterFailedWrite() {
    // FRecount is cleared only after the repair succeeds, so a failed repair is tried again at the
    // next Enter.
    FSessionLockData.TableLock = static_cast<uint8_t>(FTableLock);
    FSessionLockData.DesiredLock = 0;
    WriteOwnSlot();
    Scan();
    FRecount = false;
}

// A size from 1 to kHeaderSize - 1 is no empty file and is rejected as invalid; an inspector never
// writes the missing header.
void TTdbLockFile::ReadHeader() {
    // An empty file is one whose creator was killed before it wrote the header
    // (a living creator keeps the file to itself until then): it gets one now,
    // else no program could open the table again.
    if (FNetFile->Size() == 0) {
        FTableLockData = TTdbTableLockData{};
        FTableLockData.Tag = kTag;
        FTableLockData.Version = kVersion;
        if (!FInspecting) WriteHeader();
        return;
    }
    if (FNetFile->Size() < kHeaderSize)
        throw ETdbEngine(kErrorInvalidLockFile, FFileSystem->ExpandFileName(FLockFileName));
    uint8_t bytes[kHeaderSize];
    ReadAt(0, bytes, kHeaderSize);
    FTableLockData = DecodeHeader(bytes);
}

void TTdbLockFile::WriteHeader() {
    const auto bytes = EncodeHeader(FTableLockData);
    WriteAt(0, bytes.data(), kHeaderSize);
}

// Reads the kSlotWriteSize bytes DecodeSlot uses; a slot past the file end gives a short read and
// kErrorRead.
TTdbSessionLockData TTdbLockFile::ReadSlot(int Slot) {
    uint8_t bytes[kSlotWriteSize];
    ReadAt(SlotPos(Slot), bytes, kSlotWriteSize);
    return DecodeSlot(bytes);
}

// Writes the same kSlotWriteSize bytes ReadSlot reads; only LogIn writes a whole slot.
void TTdbLockFile::WriteSlot(int Slot, const TTdbSessionLockData& Data) {
    const auto bytes = EncodeSlot(Data);
    WriteAt(SlotPos(Slot), bytes.data(), kSlotWriteSize);
}

// Zeroing makes Id 0, marking the slot free, with no lock, waiting mark or edited record left
// behind.
void TTdbLockFile::ClearSlot(int Slot) {
    const uint8_t zeros[kSlotWriteSize] = {};
    WriteAt(SlotPos(Slot), zeros, kSlotWriteSize);
}
