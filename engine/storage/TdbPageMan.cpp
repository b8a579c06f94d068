/*
 * Caches the tiles of storage files for every client in the process. A tile is a block of the file
 * system's page size, and a buffer holds the one or more tiles of one page. Clients that open the
 * same expanded file name share one TTdbStorage through a reference count, and its handle is its
 * 1-based slot in FStorages. A page site attaches to a page by finding or reading its tile and
 * holding a lock count on it. A write links the tile into the storage's modified list, which
 * WriteStorage writes and MarkStorageFlushed clears. Locked tiles that are dropped turn stale and
 * are freed on their last unlock, and TrimCache gives clean unlocked tiles back to size-class free
 * lists against a limit that client registrations add up.
 */
#include "engine/storage/TdbPageMan.h"

#include "engine/storage/dwLog.h"
#include "platform/os/NameMatching.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>

namespace {

// Free buffers are kept in lists by size class: buffer bytes / 8192, rounded up.
constexpr int32_t kSizeClass = 8192;
// The largest page any file may ask for (index pages go up to 16 MiB).
constexpr int32_t kMaxPageSize = 16 * 1024 * 1024;
// Tile lookup buckets: about one per tile of the file, a power of two so that
// a bucket is the tile number's low bits; a chain of more than a tile or two
// costs a cache miss per tile on every page attach.
constexpr int32_t kMinHashBuckets = 64;
constexpr int32_t kMaxHashBuckets = 1 << 16;

// Finds the smallest power of two, at least 64, that reaches min(TileCount, 65536). For example 10
// tiles give 64, 1000 give 1024, and 200000 are capped at 65536.
size_t BucketCountFor(int32_t TileCount) {
    size_t count = kMinHashBuckets;
    while (count < static_cast<size_t>(std::min(TileCount, kMaxHashBuckets))) count *= 2;
    return count;
}

// Masking picks the low bits only because every bucket vector is sized by BucketCountFor, a power
// of two. With 64 buckets, tile 130 lands in bucket 2.
size_t BucketOf(const std::vector<TTdbStoragePage*>& Buckets, int32_t TileNo) {
    return static_cast<size_t>(TileNo) & (Buckets.size() - 1);
}
constexpr std::u16string_view kSubSystem = u"Page Manager";

// The block that two ciphers must agree on: the 32-bit values 0 to 999.
constexpr int32_t kCipherTestValues = 1000;

// Decimal text of a number, used only to build error and log messages.
std::u16string Num(int64_t Value) { return Utf8ToUtf16(std::to_string(Value)); }

std::u16string Quoted(const std::u16string& Text) { return u"\"" + Text + u"\""; }

// A page of one tile or less shares a single tile. A larger page covers PageSize / TileSize tiles,
// for example 16384 / 4096 = 4, which CheckPageSize keeps a whole number.
int32_t TilesPerPage(int32_t PageSize, int32_t TileSize) {
    return PageSize <= TileSize ? 1 : PageSize / TileSize;
}

// Rounds up to whole 8192-byte classes: 4096 gives 1, 8192 gives 1, 8193 gives 2, and 0 gives 0.
int32_t SizeClassOf(int32_t Size) { return (Size + kSizeClass - 1) / kSizeClass; }

// Where a page lies: its first tile, its tiles and its offset in their buffer.
struct TTileSpan {
    // First tile of the buffer, its tile count, and the page's byte offset in it (0 whenever the
    // page spans whole tiles).
    int32_t TileNo;
    int32_t TileCount;
    int32_t Offset;
};

// Nothing when the page's tiles lie beyond 32-bit tile numbers.
std::optional<TTileSpan> MapPage(int32_t PageNo, int32_t PageSize, int32_t TileSize) {
    // Example with small pages: page 5 of 1024 bytes and 4096-byte tiles starts at byte 5120, so
    // it lies in tile 1 at offset 1024. With large pages, page 3 of 16384 bytes starts at 49152,
    // which is tile 12 with offset 0.
    const int32_t tilesPerPage = TilesPerPage(PageSize, TileSize);
    const int64_t start = int64_t{PageNo} * PageSize;
    int64_t tileNo = start / TileSize;
    // Aligns the first tile down to a multiple of the page's tile count, so that the tiles of one
    // page are grouped the same way however they are reached.
    tileNo -= tileNo % tilesPerPage;
    // The page's last tile must still fit a 32-bit tile number, or the caller reports an invalid
    // page.
    if (tileNo + tilesPerPage > INT32_MAX) return std::nullopt;
    const int32_t offset = PageSize <= TileSize ? static_cast<int32_t>(start % TileSize) : 0;
    return TTileSpan{static_cast<int32_t>(tileNo), tilesPerPage, offset};
}

// Bytes of the buffer that holds one page of the storage.
int32_t BufferSizeOf(int32_t PageSize, int32_t TileSize) {
    // A page size of 0 (not yet set) counts as one tile. A 1024-byte page over 4096-byte tiles
    // needs a 4096-byte buffer.
    return TilesPerPage(PageSize == 0 ? TileSize : PageSize, TileSize) * TileSize;
}

// Page fields are stored little-endian whatever the host byte order; these four helpers put and
// get them byte by byte.
void PutUInt16(uint8_t* Data, uint16_t Value) {
    Data[0] = static_cast<uint8_t>(Value);
    Data[1] = static_cast<uint8_t>(Value >> 8);
}

uint16_t GetUInt16(const uint8_t* Data) { return static_cast<uint16_t>(Data[0] | Data[1] << 8); }

void PutUInt32(uint8_t* Data, uint32_t Value) {
    for (int i = 0; i < 4; ++i) Data[i] = static_cast<uint8_t>(Value >> (8 * i));
}

uint32_t GetUInt32(const uint8_t* Data) {
    return uint32_t{Data[0]} | uint32_t{Data[1]} << 8 | uint32_t{Data[2]} << 16 |
           uint32_t{Data[3]} << 24;
}

// True when Candidate deciphers what Existing enciphers.
bool CiphersAgree(TTdbEncryption& Existing, TTdbEncryption& Candidate) {
    // Enciphers a 4000-byte block of the counting values with Existing and deciphers it with
    // Candidate. Only identical plaintext afterwards counts as agreement, so two ciphers built
    // from different keys or methods are told apart without touching the file.
    std::vector<uint8_t> plain(kCipherTestValues * 4);
    for (int32_t i = 0; i < kCipherTestValues; ++i)
        PutUInt32(&plain[static_cast<size_t>(i) * 4], static_cast<uint32_t>(i));
    std::vector<uint8_t> block = plain;
    Existing.EncryptBlock(block.data(), block.size());
    Candidate.DecryptBlock(block.data(), block.size());
    return block == plain;
}

// Always throws; callers rely on it not returning.
[[noreturn]] void InvalidPage(int32_t PageNo, const std::u16string& Name) {
    throw ETdbPageManager(u"Loading page " + Num(PageNo) + u" of storage " + Quoted(Name),
                          u"Page no is invalid");
}

// File and file-system names match ignoring case, through the platform's comparison on their UTF-8
// forms.
bool SameName(const std::u16string& A, const std::u16string& B) {
    return platform::os::NamesEqualIgnoringCase(Utf16ToUtf8(A), Utf16ToUtf8(B));
}

} // namespace

// Joins the context and the reason into one message as "context: reason".
ETdbPageManager::ETdbPageManager(const std::u16string& Context, const std::u16string& Reason)
    : Exception(Context + u": " + Reason) {}

ETdbPageManager::ETdbPageManager(std::u16string Message) : Exception(std::move(Message)) {}

// ---- TTdbPageManager ------------------------------------------------------------

class TTdbPageManager::TLock {
public:
    // Enters the manager's critical section for the scope and leaves it on every exit, exceptions
    // included. Calls nest (SetPageSize calls PageCount, Attach runs under Modify's lock), so the
    // section is entered again by the thread that already holds it.
    explicit TLock(const TTdbPageManager& PageManager) : FSection(PageManager.FCriticalSection) {
        FSection.Enter();
    }
    ~TLock() { FSection.Leave(); }
    TLock(const TLock&) = delete;
    TLock& operator=(const TLock&) = delete;

private:
    platform::os::TdwCriticalSection& FSection;
};

TTdbPageManager& TTdbPageManager::Instance() {
    // Never destroyed: client storages of other static objects may outlive any
    // order of destruction at process end.
    static TTdbPageManager* instance = new TTdbPageManager;
    // The local static is set on the first call and later calls get the same object.
    return *instance;
}

TTdbPageManager::TTdbPageManager() = default;

// Deletes the resident tile objects and closes the files of storages still open. It runs only for
// a manager that is destroyed, which the one from Instance never is.
TTdbPageManager::~TTdbPageManager() {
    for (auto& storage : FStorages) {
        if (!storage) continue;
        for (TTdbStoragePage* tile : storage->FResidentTiles) delete tile;
        storage->FFileSystem->CloseFile(storage->FFileHdl);
    }
}

// Under the lock, so that a log swapped on one thread is not used half-set on another.
void TTdbPageManager::SetLog(TdwLog* Log) {
    TLock lock(*this);
    FLog = Log;
}

// A log that cannot be written must not fail the operation that reports.
void TTdbPageManager::Log(int32_t Severity, std::u16string_view Format, const TTdbMsgArgs& Args) {
    // Log itself takes no lock; it is called from methods that already hold one.
    if (FLog == nullptr) return;
    try {
        FLog->Log(Severity, kSubSystem, Format, Args);
    } catch (const Exception&) {
    }
}

// CacheSize is in KiB: registering 2048 raises the shared limit by 2 MiB. A negative size is
// refused before the lock is taken, and the handle appears only in the message.
void TTdbPageManager::RegisterClient(int32_t ClientHdl, int32_t CacheSize) {
    if (CacheSize < 0)
        throw ETdbPageManager(u"Registering client " + Num(ClientHdl),
                              u"Cache size " + Num(CacheSize) + u" is invalid");
    TLock lock(*this);
    FCacheLimit += int64_t{CacheSize} * 1024;
}

void TTdbPageManager::UnregisterClient(int32_t ClientHdl, int32_t CacheSize) {
    if (CacheSize < 0)
        throw ETdbPageManager(u"Unregistering client " + Num(ClientHdl),
                              u"Cache size " + Num(CacheSize) + u" is invalid");
    TLock lock(*this);
    // The limit never drops below 0. Trimming right away lets the cache shrink toward the reduced
    // limit instead of waiting for the next read.
    FCacheLimit = std::max<int64_t>(0, FCacheLimit - int64_t{CacheSize} * 1024);
    TrimCache();
}

// Bytes of every allocated buffer, those in free lists included, as counted at the last
// allocation, free or recount.
int64_t TTdbPageManager::CacheSize() const {
    TLock lock(*this);
    return FCacheSize;
}

int64_t TTdbPageManager::CacheLimit() const {
    TLock lock(*this);
    return FCacheLimit;
}

// ---- file-system registry ----

bool TTdbPageManager::AddFileSystem(const std::u16string& Name,
                                    std::unique_ptr<TdwFileSystem> FileSystem) {
    // On a duplicate name the call returns false, and the passed file system is destroyed when its
    // unique_ptr parameter goes out of scope.
    if (!FileSystem) throw ETdbPageManager(u"Adding file system", u"No file system given");
    TLock lock(*this);
    for (const auto& entry : FFileSystems)
        if (SameName(entry->FName, Name)) return false;
    auto entry = std::make_unique<TTdbFileSystemEntry>();
    entry->FName = Name;
    entry->FFileSystem = std::move(FileSystem);
    FFileSystems.push_back(std::move(entry));
    return true;
}

// Each successful lookup counts a reference, which ReleaseFileSystem gives back. A null result
// means no file system of that name was added.
TdwFileSystem* TTdbPageManager::GetFileSystem(const std::u16string& Name) {
    TLock lock(*this);
    for (const auto& entry : FFileSystems) {
        if (SameName(entry->FName, Name)) {
            ++entry->FReferenceCounter;
            return entry->FFileSystem.get();
        }
    }
    return nullptr;
}

void TTdbPageManager::ReleaseFileSystem(TdwFileSystem* FileSystem) {
    const std::u16string context = u"Releasing file system";
    TLock lock(*this);
    const auto found = std::find_if(FFileSystems.begin(), FFileSystems.end(), [&](const auto& e) {
        return e->FFileSystem.get() == FileSystem;
    });
    // A pointer that was never added, or was already removed, is an error and not a no-op.
    if (found == FFileSystems.end())
        throw ETdbPageManager(context,
                              u"File system " +
                                  Quoted(FileSystem ? FileSystem->GetBaseDirectory() : u"") +
                                  u" not fond");
    TTdbFileSystemEntry& entry = **found;
    // With more than one reference this only counts down. At a count of 1 or less the file system
    // is closed and removed, unless a storage still uses it.
    if (entry.FReferenceCounter > 1) {
        --entry.FReferenceCounter;
        return;
    }
    // Freeing it under an open storage would leave the storage without its files.
    for (const auto& storage : FStorages)
        if (storage && storage->FFileSystem == FileSystem)
            throw ETdbPageManager(context, u"File system " +
                                               Quoted(FileSystem->GetBaseDirectory()) +
                                               u" is still used by an open storage");
    // Erasing the entry destroys the file system it owned, so the pointer handed out by
    // GetFileSystem is dangling afterwards.
    FileSystem->Close();
    FFileSystems.erase(found);
}

// ---- storages ----

TTdbStorage& TTdbPageManager::Storage(int32_t StorageHdl, std::u16string_view Context) {
    // Callers hold the lock. Handle 0, a handle past the end and the handle of a closed storage
    // (its slot reset to null) all throw.
    if (StorageHdl < 1 || StorageHdl > static_cast<int32_t>(FStorages.size()) ||
        !FStorages[static_cast<size_t>(StorageHdl) - 1])
        throw ETdbPageManager(std::u16string(Context),
                              u"Storage handle " + Num(StorageHdl) + u" is invalid");
    return *FStorages[static_cast<size_t>(StorageHdl) - 1];
}

// A storage matches only through the same file-system object and the same expanded name, ignoring
// case. 0 means none, which is never a valid handle.
int32_t TTdbPageManager::FindStorage(TdwFileSystem* FileSystem,
                                     const std::u16string& ExpandedName) {
    for (size_t i = 0; i < FStorages.size(); ++i) {
        const auto& storage = FStorages[i];
        if (storage && storage->FFileSystem == FileSystem &&
            SameName(storage->FExpandedName, ExpandedName))
            return static_cast<int32_t>(i) + 1;
    }
    return 0;
}

int32_t TTdbPageManager::AddStorage(std::unique_ptr<TTdbStorage> Storage) {
    // Reuses the highest free slot first: with slots [A, null, B, null] the new storage gets
    // handle 4. Only a full table grows, and only growth is logged.
    for (size_t i = FStorages.size(); i-- > 0;) {
        if (!FStorages[i]) {
            FStorages[i] = std::move(Storage);
            return static_cast<int32_t>(i) + 1;
        }
    }
    FStorages.push_back(std::move(Storage));
    const auto count = static_cast<int64_t>(FStorages.size());
    Log(2, u"There are %d open storages", {count});
    return static_cast<int32_t>(count);
}

namespace {

// The storage's own copy of the client's cipher, or null without a cryptor.
std::unique_ptr<TdwCryptor> CopyCryptor(const TdwCryptor* Cryptor, const std::u16string& Name) {
    // Without a cryptor the storage is unencrypted. Otherwise its own copy is built from the
    // method and key, so the storage does not depend on the client's object living on.
    if (Cryptor == nullptr) return nullptr;
    auto copy = std::make_unique<TdwCryptor>(Cryptor->EncryptionMethod(), Cryptor->Key());
    // A client cryptor whose encryption is not ready, or a copy whose cipher cannot be built,
    // makes the open fail.
    if (!Cryptor->HasEncryption() || !copy->CreateEncryption())
        throw ETdbPageManager(u"Opening storage " + Quoted(Name), u"The encryption is not set up");
    return copy;
}

} // namespace

int32_t TTdbPageManager::OpenStorage(TTdbClientStorage& Client, bool ReadOnly, bool Exclusive) {
    TdwFileSystem& fileSystem = *Client.FFileSystem;
    const std::u16string& name = Client.FName;
    const std::u16string expanded = fileSystem.ExpandFileName(name);
    const std::u16string cannotOpen = u"Cannot open storage " + Quoted(name) + u": ";

    // A second opener shares the existing storage. Either side asking for exclusive use refuses
    // the share, and encryption must match both in presence and by test block, so one file is
    // never read through two ciphers.
    if (const int32_t hdl = FindStorage(&fileSystem, expanded)) {
        TTdbStorage& storage = *FStorages[static_cast<size_t>(hdl) - 1];
        if (Exclusive || storage.FExclusive)
            throw ETdbPMStorageAccessDenied(cannotOpen +
                                            u"May not be opened twice if one is exclusive");
        const bool clientEncrypts = Client.FCryptor != nullptr;
        if (clientEncrypts != (storage.FEncryption != nullptr))
            throw ETdbPMStorageAccessDenied(u"Wrong encryption");
        if (clientEncrypts) {
            const auto candidate = CopyCryptor(Client.FCryptor, name);
            if (!CiphersAgree(storage.FEncryption->Encryption(), candidate->Encryption()))
                throw ETdbPMStorageAccessDenied(u"Wrong encryption");
        }
        ++storage.FRefCounter;
        return hdl;
    }

    // Opening never creates a file; CreateStorage does that.
    if (!fileSystem.FileExists(name))
        throw ETdbPMStorageNotFound(u"Storage " + Quoted(name) + u" not found");
    auto storage = std::make_unique<TTdbStorage>();
    storage->FEncryption = CopyCryptor(Client.FCryptor, name);
    storage->FTileSize = fileSystem.GetPageSize();
    // Tiles must be 1 byte to 16 MiB, the same bound as pages, so one tile always fits a buffer.
    if (storage->FTileSize < 1 || storage->FTileSize > kMaxPageSize)
        throw ETdbPageManager(u"Opening storage " + Quoted(name),
                              u"Tile size " + Num(storage->FTileSize) + u" is invalid");
    // The share and access bits are kept, so that UpdateStorageDir reopens the file the same way.
    storage->FOpenMode = static_cast<uint16_t>((Exclusive ? kModeShareExclusive : kModeShareDenyNone) |
                                               (ReadOnly ? kModeRead : kModeReadWrite));
    storage->FFileHdl = fileSystem.OpenFile(name, storage->FOpenMode);
    if (!TdwFileSystem::IsValidHandle(storage->FFileHdl))
        throw ETdbPMStorageAccessDenied(cannotOpen +
                                        fileSystem.GetErrorMessage(fileSystem.GetLastError()));
    storage->FName = name;
    storage->FExpandedName = expanded;
    storage->FFileSystem = &fileSystem;
    storage->FReadOnly = ReadOnly;
    storage->FExclusive = Exclusive;
    // Counting tiles needs the open handle. If counting fails, the handle is closed before the
    // storage, not yet registered, is discarded.
    try {
        storage->FTileCount = TileCountOfFile(*storage, u"Opening storage " + Quoted(name));
    } catch (...) {
        fileSystem.CloseFile(storage->FFileHdl);
        throw;
    }
    // At open every tile on disk is readable; a later shrink lowers this until a flush.
    storage->FReadableTiles = storage->FTileCount;
    // About one bucket per tile of the file, within 64 to 65536.
    storage->FCachedPages.assign(BucketCountFor(storage->FTileCount), nullptr);
    storage->FRefCounter = 1;
    const int32_t hdl = AddStorage(std::move(storage));
    Log(1, u"Storage \"%s\" opened.", {name});
    return hdl;
}

// Creates the file and registers it under a new handle, starting with no tiles, 64 buckets and
// exclusive, read-write use.
int32_t TTdbPageManager::CreateStorage(TTdbClientStorage& Client) {
    TdwFileSystem& fileSystem = *Client.FFileSystem;
    const std::u16string& name = Client.FName;
    auto storage = std::make_unique<TTdbStorage>();
    storage->FEncryption = CopyCryptor(Client.FCryptor, name);
    storage->FTileSize = fileSystem.GetPageSize();
    if (storage->FTileSize < 1 || storage->FTileSize > kMaxPageSize)
        throw ETdbPageManager(u"Creating storage " + Quoted(name),
                              u"Tile size " + Num(storage->FTileSize) + u" is invalid");
    storage->FFileHdl = fileSystem.CreateFile(name);
    if (!TdwFileSystem::IsValidHandle(storage->FFileHdl))
        throw ETdbPageManager(u"Cannot create storage " + name,
                              u"Error " + Num(fileSystem.GetLastError()));
    storage->FName = name;
    storage->FExpandedName = fileSystem.ExpandFileName(name);
    storage->FFileSystem = &fileSystem;
    storage->FExclusive = true; // a created file is open without sharing
    storage->FOpenMode = kModeShareExclusive | kModeReadWrite;
    // A new file has 0 tiles; NewStorageTile rehashes as it grows.
    storage->FCachedPages.assign(BucketCountFor(0), nullptr);
    storage->FRefCounter = 1;
    return AddStorage(std::move(storage));
}

void TTdbPageManager::CloseStorage(int32_t StorageHdl) {
    TTdbStorage& storage = Storage(StorageHdl, u"Closing storage");
    // Only the last closer tears the storage down. Tiles go back to the free lists, keeping their
    // memory, and modified tiles are not written here, so callers flush first to keep their
    // changes.
    if (--storage.FRefCounter > 0) return;
    // Every client has detached its page sites, so no tile is locked any more.
    for (TTdbStoragePage* tile : storage.FResidentTiles) ReleaseBuffer(tile);
    storage.FResidentTiles.clear();
    std::fill(storage.FCachedPages.begin(), storage.FCachedPages.end(), nullptr);
    storage.FFirstModifiedPage = nullptr;
    storage.FFileSystem->CloseFile(storage.FFileHdl);
    // A null slot marks the handle as free for AddStorage to reuse.
    FStorages[static_cast<size_t>(StorageHdl) - 1].reset();
}

void TTdbPageManager::FlushStorage(int32_t StorageHdl) {
    // If writing throws, nothing is marked clean, so every modified tile stays in the list for
    // another try.
    WriteStorage(StorageHdl);
    MarkStorageFlushed(StorageHdl);
}

void TTdbPageManager::WriteStorage(int32_t StorageHdl) {
    TTdbStorage& storage = Storage(StorageHdl, u"Flushing storage");
    if (!storage.FReadOnly) {
        // Tiles given up by a shorter page count go, even if the storage has
        // grown again since.
        const int32_t keep = std::min(storage.FReadableTiles, storage.FTileCount);
        try {
            storage.FFileSystem->SetFileSize(storage.FFileHdl, int64_t{keep} * storage.FTileSize);
        } catch (const Exception& error) {
            throw ETdbPageManager(u"Flushing storage " + Quoted(storage.FName), error.Message());
        }
    }
    // A failed write leaves every tile in the list, also those written before.
    for (TTdbStoragePage* tile = storage.FFirstModifiedPage; tile; tile = tile->FNextModified)
        WriteTileData(storage, tile);
}

// Reports what WriteStorage would do without doing it: current file size, size after the cut
// (never above the current size, and equal to it when read-only), and each modified tile's byte
// offset and length in list order.
TTdbFlushPlan TTdbPageManager::PlanFlush(int32_t StorageHdl) {
    TTdbStorage& storage = Storage(StorageHdl, u"Planning a flush of storage");
    TTdbFlushPlan plan;
    try {
        plan.FileSize = storage.FFileSystem->GetFileSize(storage.FFileHdl);
    } catch (const Exception& error) {
        throw ETdbPageManager(u"Planning a flush of storage " + Quoted(storage.FName),
                              error.Message());
    }
    plan.CutSize = plan.FileSize;
    if (!storage.FReadOnly) {
        const int32_t keep = std::min(storage.FReadableTiles, storage.FTileCount);
        plan.CutSize = std::min(plan.FileSize, int64_t{keep} * storage.FTileSize);
    }
    for (const TTdbStoragePage* tile = storage.FFirstModifiedPage; tile; tile = tile->FNextModified)
        plan.Writes.emplace_back(int64_t{tile->FTileNo} * storage.FTileSize, tile->FMemorySize);
    return plan;
}

// Called once the writes have succeeded. Readable tiles catch up with the tile count and each
// modified tile is unlinked and set clean. Each unlocked one counts in FTilesFreed, which tells
// TrimCache that a recount may find something to give back.
void TTdbPageManager::MarkStorageFlushed(int32_t StorageHdl) {
    TTdbStorage& storage = Storage(StorageHdl, u"Flushing storage");
    if (!storage.FReadOnly) storage.FReadableTiles = storage.FTileCount;
    while (TTdbStoragePage* tile = storage.FFirstModifiedPage) {
        storage.FFirstModifiedPage = tile->FNextModified;
        tile->FNextModified = nullptr;
        tile->FClientHdl.store(TTdbStoragePage::kClean, std::memory_order_release);
        if (tile->FLocks == 0) ++FTilesFreed;
    }
}

void TTdbPageManager::UndoStorage(int32_t StorageHdl) {
    TTdbStorage& storage = Storage(StorageHdl, u"Undoing storage");
    // A positive client handle marks a modified tile, so all changes not yet flushed are
    // discarded.
    DropTiles(storage, [](const TTdbStoragePage& tile) { return tile.ClientHdl() > 0; });
    storage.FTileCount = TileCountOfFile(storage, u"Undoing storage " + Quoted(storage.FName));
    // Tiles given up by a shorter page count were cached as zeros; the file
    // still has their bytes, which count again.
    const int32_t readable = storage.FReadableTiles;
    const int32_t tileSize = storage.FTileSize;
    if (readable < storage.FTileCount)
        DropTiles(storage, [readable, tileSize](const TTdbStoragePage& tile) {
            return tile.FTileNo + tile.FMemorySize / tileSize > readable;
        });
    storage.FReadableTiles = storage.FTileCount;
}

void TTdbPageManager::InvalidateStorage(int32_t StorageHdl) {
    TTdbStorage& storage = Storage(StorageHdl, u"Invalidating storage");
    // Drops clean tiles too, so every page is reread from the file. Locked ones turn stale and
    // reload on their next use.
    DropTiles(storage, [](const TTdbStoragePage&) { return true; });
    storage.FTileCount =
        TileCountOfFile(storage, u"Invalidating storage " + Quoted(storage.FName));
    storage.FReadableTiles = storage.FTileCount;
}

void TTdbPageManager::SetStorageTileCount(int32_t StorageHdl, int32_t TileCount) {
    TTdbStorage& storage = Storage(StorageHdl, u"Setting page count");
    if (TileCount == storage.FTileCount) return;
    // Readable tiles shrink with the count but never grow here. Shrinking 100 tiles to 60 and
    // growing to 80 leaves tiles 60 to 79 reading as zeros, not their old file bytes, until a
    // flush.
    storage.FTileCount = TileCount;
    storage.FReadableTiles = std::min(storage.FReadableTiles, TileCount);
    DropTiles(storage,
              [TileCount](const TTdbStoragePage& tile) { return tile.FTileNo >= TileCount; });
}

void TTdbPageManager::SetStoragePageSize(int32_t StorageHdl, int32_t PageSize) {
    TTdbStorage& storage = Storage(StorageHdl, u"Setting page size");
    // Buffers are sized by tiles per page, so only a change in that number flushes and drops them.
    // With 4096-byte tiles, going from 1024- to 2048-byte pages keeps every buffer.
    const int32_t oldTilesPerPage =
        TilesPerPage(storage.FPageSize == 0 ? storage.FTileSize : storage.FPageSize,
                     storage.FTileSize);
    if (TilesPerPage(PageSize, storage.FTileSize) != oldTilesPerPage) {
        // Dropping the tiles must not drop changes not yet written.
        FlushStorage(StorageHdl);
        DropTiles(storage, [](const TTdbStoragePage&) { return true; });
    }
    storage.FPageSize = PageSize;
}

int32_t TTdbPageManager::TileCountOfFile(TTdbStorage& Storage, std::u16string_view Context) {
    int64_t size = 0;
    try {
        size = Storage.FFileSystem->GetFileSize(Storage.FFileHdl);
    } catch (const Exception& error) {
        throw ETdbPageManager(std::u16string(Context), error.Message());
    }
    // Rounds a partial last tile up: 10000 bytes in 4096-byte tiles count as 3 tiles.
    const int64_t tiles = (size + Storage.FTileSize - 1) / Storage.FTileSize;
    if (size < 0 || tiles > INT32_MAX)
        throw ETdbPageManager(std::u16string(Context),
                              u"File size " + Num(size) + u" is out of range");
    return static_cast<int32_t>(tiles);
}

void TTdbPageManager::UpdateStorageDir(int32_t StorageHdl) {
    TLock lock(*this);
    TTdbStorage& storage = Storage(StorageHdl, u"Updating directory");
    TdwFileSystem& fileSystem = *storage.FFileSystem;
    // Closes and reopens the handle by name; cached tiles and the modified list are kept as they
    // are.
    fileSystem.CloseFile(storage.FFileHdl);
    // Reopened as it was opened, so an exclusive file stays exclusive.
    storage.FFileHdl = fileSystem.OpenFile(storage.FName, storage.FOpenMode);
    if (!TdwFileSystem::IsValidHandle(storage.FFileHdl))
        throw ETdbPageManager(u"Updating directory of storage " + Quoted(storage.FName),
                              fileSystem.GetErrorMessage(fileSystem.GetLastError()));
}

// ---- tiles ----

TTdbStoragePage* TTdbPageManager::FindTile(TTdbStorage& Storage, int32_t TileNo) {
    // Stale copies are skipped, so a tile dropped while still locked can get a fresh copy under
    // the same number. The live copy is the one found.
    const size_t bucket = BucketOf(Storage.FCachedPages, TileNo);
    for (TTdbStoragePage* tile = Storage.FCachedPages[bucket]; tile; tile = tile->FNextInHash)
        if (tile->FTileNo == TileNo && tile->ClientHdl() != TTdbStoragePage::kStale) return tile;
    return nullptr;
}

void TTdbPageManager::LinkIntoBucket(TTdbStorage& Storage, TTdbStoragePage* Tile) {
    const size_t bucket = BucketOf(Storage.FCachedPages, Tile->FTileNo);
    // Appends at the chain's end, so an older copy of the same tile number is still found first
    // until it is dropped.
    TTdbStoragePage** link = &Storage.FCachedPages[bucket];
    while (*link != nullptr) link = &(*link)->FNextInHash;
    *link = Tile;
    Tile->FNextInHash = nullptr;
}

void TTdbPageManager::AppendToHash(TTdbStorage& Storage, TTdbStoragePage* Tile) {
    LinkIntoBucket(Storage, Tile);
    // The slot index allows removal without a search, by moving the last entry into the gap.
    Tile->FResidentSlot = Storage.FResidentTiles.size();
    Storage.FResidentTiles.push_back(Tile);
}

void TTdbPageManager::RemoveFromHash(TTdbStorage& Storage, TTdbStoragePage* Tile) {
    const size_t bucket = BucketOf(Storage.FCachedPages, Tile->FTileNo);
    // A tile missing from its bucket is left in FResidentTiles untouched.
    for (TTdbStoragePage** link = &Storage.FCachedPages[bucket]; *link;
         link = &(*link)->FNextInHash) {
        if (*link == Tile) {
            *link = Tile->FNextInHash;
            Tile->FNextInHash = nullptr;
            // The last resident tile takes its place.
            TTdbStoragePage* last = Storage.FResidentTiles.back();
            last->FResidentSlot = Tile->FResidentSlot;
            Storage.FResidentTiles[Tile->FResidentSlot] = last;
            Storage.FResidentTiles.pop_back();
            return;
        }
    }
}

void TTdbPageManager::RemoveFromModified(TTdbStorage& Storage, TTdbStoragePage* Tile) {
    // A linear walk of the singly linked modified list; a tile not in it is ignored.
    for (TTdbStoragePage** link = &Storage.FFirstModifiedPage; *link;
         link = &(*link)->FNextModified) {
        if (*link == Tile) {
            *link = Tile->FNextModified;
            Tile->FNextModified = nullptr;
            return;
        }
    }
}

void TTdbPageManager::MarkModified(TTdbStoragePage* Tile, int32_t ClientHdl) {
    // Only a clean tile is linked. A modified tile keeps the handle of the client that modified it
    // first, and a stale tile is not linked at all.
    if (Tile->ClientHdl() != TTdbStoragePage::kClean) return;
    TTdbStorage& storage = Storage(Tile->FStorageHdl, u"Modifying tile");
    Tile->FNextModified = storage.FFirstModifiedPage;
    storage.FFirstModifiedPage = Tile;
    Tile->FClientHdl.store(ClientHdl, std::memory_order_release);
    // A page that reaches past the end makes the file longer, so that a flush
    // does not cut off the part written beyond it.
    const int32_t endTile = Tile->FTileNo + Tile->FMemorySize / storage.FTileSize;
    storage.FTileCount = std::max(storage.FTileCount, endTile);
}

void TTdbPageManager::DropTile(TTdbStorage& Storage, TTdbStoragePage* Tile) {
    // The tile's unflushed changes are lost. A locked tile cannot be freed while sites point into
    // its memory, so it stays resident and marked stale, and UnlockTile frees it on the last
    // unlock.
    if (Tile->ClientHdl() > 0) RemoveFromModified(Storage, Tile);
    if (Tile->FLocks == 0) {
        RemoveFromHash(Storage, Tile);
        ReleaseBuffer(Tile);
    } else {
        Tile->FClientHdl.store(TTdbStoragePage::kStale, std::memory_order_release);
    }
}

template <class Predicate>
void TTdbPageManager::DropTiles(TTdbStorage& Storage, Predicate Selected) {
    // Candidates are collected first because DropTile swap-removes entries from FResidentTiles
    // while the list is walked. Tiles already stale are not dropped twice.
    std::vector<TTdbStoragePage*> selected;
    for (TTdbStoragePage* tile : Storage.FResidentTiles)
        if (tile->ClientHdl() != TTdbStoragePage::kStale && Selected(*tile)) selected.push_back(tile);
    for (TTdbStoragePage* tile : selected) DropTile(Storage, tile);
}

// Reads the buffer's bytes from From on; what lies beyond the end of the file or
// of its readable tiles reads as zero. Each tile-sized part that was read is
// deciphered on its own.
void TTdbPageManager::ReadTileData(TTdbStorage& Storage, TTdbStoragePage* Tile, int32_t From,
                                   std::u16string_view Context) {
    TdwFileSystem& fileSystem = *Storage.FFileSystem;
    uint8_t* memory = Tile->FMemory.get();
    const int64_t pos = int64_t{Tile->FTileNo} * Storage.FTileSize + From;
    // Example with 4096-byte tiles: a 2-tile buffer at tile 9 with 10 readable tiles starts at
    // byte 36864, so 4096 bytes are asked for and the second tile is zeroed. A short read with no
    // error set, such as at the end of file, is accepted.
    const int64_t readable = int64_t{Storage.FReadableTiles} * Storage.FTileSize - pos;
    const auto wanted =
        static_cast<int32_t>(std::clamp<int64_t>(readable, 0, Tile->FMemorySize - From));
    int32_t read = 0;
    if (wanted > 0) {
        // The error is cleared first so that a short read can be told apart from a failed one.
        fileSystem.SetLastError(0);
        read = fileSystem.FileRead(Storage.FFileHdl, pos, memory + From, wanted);
        if (read < 0 || (read < wanted && fileSystem.GetLastError() != 0))
            throw ETdbPageManager(std::u16string(Context), u"Cannot read tile from storage");
    }
    std::memset(memory + From + read, 0, static_cast<size_t>(Tile->FMemorySize - From - read));
    if (!Storage.FEncryption) return;
    TTdbEncryption& cipher = Storage.FEncryption->Encryption();
    // Each tile-sized part that holds read bytes is deciphered whole, so a partly read last tile
    // is deciphered over its zeros as well.
    for (int32_t part = From; part < From + read; part += Storage.FTileSize)
        cipher.DecryptBlock(memory + part, static_cast<size_t>(Storage.FTileSize));
}

void TTdbPageManager::ReadTilesAhead(TTdbStorage& Storage, TTdbStoragePage* Tile,
                                     std::vector<TTdbStoragePage*>& Ahead, std::u16string_view Context) {
    const int32_t size = Storage.FTileSize;
    std::vector<TdwReadPart>& parts = FReadParts;
    // The requested tile and the tiles ahead are filled by one call that reads one position range
    // into separate buffers.
    parts.assign(1, {Tile->FMemory.get(), size});
    for (TTdbStoragePage* ahead : Ahead) parts.push_back({ahead->FMemory.get(), size});
    TdwFileSystem& fileSystem = *Storage.FFileSystem;
    fileSystem.SetLastError(0);
    const int32_t read = fileSystem.FileReadParts(Storage.FFileHdl, int64_t{Tile->FTileNo} * size, parts);
    if (read < 0 || (read < size * static_cast<int32_t>(parts.size()) && fileSystem.GetLastError() != 0))
        throw ETdbPageManager(std::u16string(Context), u"Cannot read tile from storage");
    // The tile asked for reads as a single read gives it: what the file lacks is zeros.
    const int32_t first = std::min(read, size);
    std::memset(Tile->FMemory.get() + first, 0, static_cast<size_t>(size - first));
    // A tile read ahead is kept only whole.
    const auto whole = static_cast<size_t>((read - first) / size);
    for (size_t i = whole; i < Ahead.size(); ++i) ReleaseBuffer(Ahead[i]);
    Ahead.resize(std::min(whole, Ahead.size()));
    if (!Storage.FEncryption) return;
    TTdbEncryption& cipher = Storage.FEncryption->Encryption();
    // Nothing is deciphered when nothing was read, since the buffer holds only zeros.
    if (first > 0) cipher.DecryptBlock(Tile->FMemory.get(), static_cast<size_t>(size));
    for (TTdbStoragePage* ahead : Ahead) cipher.DecryptBlock(ahead->FMemory.get(), static_cast<size_t>(size));
}

// The buffer stays plain: an encrypted tile is enciphered in a scratch copy, so
// that a failed write or a reader on another thread never sees ciphertext.
void TTdbPageManager::WriteTileData(TTdbStorage& Storage, TTdbStoragePage* Tile) {
    // FEncryptBuffer is reused from one write to the next, so it does not grow anew for every
    // tile.
    const uint8_t* data = Tile->FMemory.get();
    const auto size = static_cast<size_t>(Tile->FMemorySize);
    if (Storage.FEncryption) {
        FEncryptBuffer.assign(data, data + size);
        TTdbEncryption& cipher = Storage.FEncryption->Encryption();
        for (size_t part = 0; part < size; part += static_cast<size_t>(Storage.FTileSize))
            cipher.EncryptBlock(FEncryptBuffer.data() + part,
                                static_cast<size_t>(Storage.FTileSize));
        data = FEncryptBuffer.data();
    }
    const int32_t written =
        Storage.FFileSystem->FileWrite(Storage.FFileHdl, int64_t{Tile->FTileNo} * Storage.FTileSize,
                                       data, Tile->FMemorySize);
    // A short write throws. The tile stays in the modified list because only MarkStorageFlushed
    // clears it.
    if (written != Tile->FMemorySize)
        throw ETdbPageManager(u"Saving tile", u"Cannot write tile to storage");
}

TTdbStoragePage* TTdbPageManager::ReadStorageTile(int32_t ClientHdl, int32_t StorageHdl,
                                                  int32_t TileNo, int32_t TileCount) {
    (void)ClientHdl;
    // The client handle is not used for reading; the lock guards the storage tables and the cache.
    TLock lock(*this);
    return ReadTile(Storage(StorageHdl, u"Loading tile"), StorageHdl, TileNo, TileCount);
}

TTdbStoragePage* TTdbPageManager::ReadTile(TTdbStorage& Storage, int32_t StorageHdl, int32_t TileNo,
                                           int32_t TileCount) {
    static const std::u16string context = u"Loading tile"; // one string, not one per page read
    // Only tiles the storage already counts can be read; pages beyond them come from
    // NewStorageTile.
    if (TileNo < 0 || TileNo >= Storage.FTileCount || TileCount < 1 ||
        int64_t{TileCount} * Storage.FTileSize > kMaxPageSize)
        throw ETdbPageManager(context, u"Tile " + Num(TileNo) + u" (" + Num(TileCount) +
                                           u" tiles) is invalid");
    const int32_t size = TileCount * Storage.FTileSize;

    // A buffer of a smaller page size gives way to one of this page's size. It
    // is not enlarged in place, since other sites may be reading it; its bytes
    // and its changes move into the new buffer. A modified one is dropped only
    // once the new buffer is read (trimming never takes a modified tile).
    std::vector<uint8_t> smallerBytes;
    TTdbStoragePage* smallerModified = nullptr;
    if (TTdbStoragePage* found = FindTile(Storage, TileNo)) {
        // A cached buffer at least this large serves as it is; only its age in the use clock
        // changes.
        if (found->FMemorySize >= size) {
            found->FLastUse = ++FUseClock;
            return found;
        }
        // The smaller buffer's bytes are copied before anything is freed. A clean one is dropped
        // now, and a modified one stays until the new buffer is read, so a failed read loses no
        // change.
        smallerBytes.assign(found->FMemory.get(), found->FMemory.get() + found->FMemorySize);
        if (found->ClientHdl() > 0)
            smallerModified = found;
        else
            DropTile(Storage, found);
    }

    // Trimming before taking buffers lets freed memory serve this read.
    TrimCache();
    TTdbStoragePage* tile = TakeBuffer(size);
    tile->FStorageHdl = StorageHdl;
    tile->FTileNo = TileNo;
    // A file read tile after tile (a scan) is read several tiles a call: the
    // system calls, not the copying, are what such a read costs most. Only
    // pages of one tile, and only tiles not cached and held by the file. At
    // most one tile in 64 of the cache is read ahead, so a small cache keeps
    // room for the tiles in use.
    FReadAhead.clear();
    // Reads ahead only on a sequential hit, for a one-tile page that is not replacing a smaller
    // buffer and when the storage's pages are one tile. Example: a limit of 8 MiB and 4096-byte
    // tiles allow min(7, 32) = 7 tiles ahead, while a 1 MiB limit allows 4.
    if (TileNo == Storage.FNextSequentialTile && size == Storage.FTileSize && smallerBytes.empty() &&
        BufferSizeOf(Storage.FPageSize, Storage.FTileSize) == Storage.FTileSize) {
        const auto tilesAhead = static_cast<int32_t>(std::min<int64_t>(7, FCacheLimit / (int64_t{64} * size)));
        // Stops at the first tile that is already cached, unreadable or beyond the tile count, so
        // the tiles ahead form one contiguous run after TileNo.
        for (int32_t next = TileNo + 1; next <= TileNo + tilesAhead && next < Storage.FReadableTiles &&
                                        next < Storage.FTileCount && !FindTile(Storage, next);
             ++next) {
            TTdbStoragePage* ahead = TakeBuffer(size);
            ahead->FStorageHdl = StorageHdl;
            ahead->FTileNo = next;
            FReadAhead.push_back(ahead);
        }
    }
    // Until hashed, the new buffers are owned only by this frame, so on failure each goes back to
    // the free lists and the cache is as it was.
    try {
        if (FReadAhead.empty()) ReadTileData(Storage, tile, 0, context);
        else ReadTilesAhead(Storage, tile, FReadAhead, context);
    } catch (...) {
        ReleaseBuffer(tile);
        for (TTdbStoragePage* ahead : FReadAhead) ReleaseBuffer(ahead);
        FReadAhead.clear();
        throw;
    }
    // The smaller buffer's content, changes included, overlays the start of what the file gave.
    if (!smallerBytes.empty())
        std::memcpy(tile->FMemory.get(), smallerBytes.data(), smallerBytes.size());
    tile->FLastUse = ++FUseClock;
    AppendToHash(Storage, tile);
    for (TTdbStoragePage* ahead : FReadAhead) {
        ahead->FLastUse = ++FUseClock;
        AppendToHash(Storage, ahead);
    }
    // The next read is counted as sequential only if it asks for the tile right after the last one
    // read ahead.
    Storage.FNextSequentialTile = TileNo + 1 + static_cast<int32_t>(FReadAhead.size());
    FReadAhead.clear();
    // The old copy leaves the modified list (turning stale if locked) and the new buffer takes
    // over its client handle, so the changes are written from the larger buffer.
    if (smallerModified != nullptr) {
        const int32_t clientHdl = smallerModified->ClientHdl();
        DropTile(Storage, smallerModified);
        MarkModified(tile, clientHdl);
    }
    return tile;
}

TTdbStoragePage* TTdbPageManager::NewStorageTile(int32_t ClientHdl, int32_t StorageHdl,
                                                 int32_t TileNo, int32_t TileCount) {
    (void)ClientHdl;
    static const std::u16string context = u"Creating tile";
    TLock lock(*this);
    TTdbStorage& storage = Storage(StorageHdl, context);
    // Unlike ReadTile, a new tile may lie past the current count, but its end must still fit a
    // 32-bit tile number and its size the page limit.
    if (TileNo < 0 || TileCount < 1 || int64_t{TileNo} + TileCount > INT32_MAX ||
        int64_t{TileCount} * storage.FTileSize > kMaxPageSize)
        throw ETdbPageManager(context, u"Tile " + Num(TileNo) + u" (" + Num(TileCount) +
                                           u" tiles) is invalid");
    const int32_t size = TileCount * storage.FTileSize;

    TTdbStoragePage* tile = FindTile(storage, TileNo);
    // A smaller buffer is dropped, stale if still locked, and a zeroed buffer of the full size
    // replaces it. A buffer large enough is returned with its bytes as they are, since only a
    // newly taken buffer is zeroed.
    if (tile != nullptr && tile->FMemorySize < size) {
        DropTile(storage, tile);
        tile = nullptr;
    }
    if (tile == nullptr) {
        TrimCache();
        tile = TakeBuffer(size);
        std::memset(tile->FMemory.get(), 0, static_cast<size_t>(size));
        tile->FStorageHdl = StorageHdl;
        tile->FTileNo = TileNo;
        AppendToHash(storage, tile);
    }
    tile->FLastUse = ++FUseClock;
    // Counting the new tiles makes them readable by ReadTile and keeps a flush from cutting them
    // off.
    storage.FTileCount = std::max(storage.FTileCount, TileNo + TileCount);
    // A file that grows keeps about one bucket per tile.
    if (BucketCountFor(storage.FTileCount) >= 4 * storage.FCachedPages.size())
        Rehash(storage, BucketCountFor(storage.FTileCount));
    return tile;
}

void TTdbPageManager::Rehash(TTdbStorage& Storage, size_t BucketCount) {
    // Every resident tile is relinked, stale tiles still locked included, so each can still be
    // removed from its bucket later.
    Storage.FCachedPages.assign(BucketCount, nullptr);
    for (TTdbStoragePage* tile : Storage.FResidentTiles) LinkIntoBucket(Storage, tile);
}

void TTdbPageManager::UnlockTile(TTdbStoragePage* Tile) {
    // Only the last unlock does anything; earlier ones leave the tile attached elsewhere.
    if (--Tile->FLocks > 0) return;
    Tile->FLastUse = ++FUseClock;
    // A clean tile that becomes unlocked can be trimmed, which is what FTilesFreed tells
    // TrimCache.
    if (Tile->ClientHdl() == TTdbStoragePage::kClean) ++FTilesFreed;
    TTdbStorage& storage = Storage(Tile->FStorageHdl, u"Unloading page");
    const bool stale = Tile->ClientHdl() == TTdbStoragePage::kStale;
    // A clean buffer whose size no longer matches the storage's page buffers, for example after a
    // page-size change, is freed instead of being kept for pages that map differently. A modified
    // one waits for its flush.
    const bool outsized =
        Tile->ClientHdl() == TTdbStoragePage::kClean &&
        Tile->FMemorySize != BufferSizeOf(storage.FPageSize, storage.FTileSize);
    if (stale || outsized) {
        RemoveFromHash(storage, Tile);
        ReleaseBuffer(Tile);
    }
}

// ---- buffers ----

TTdbStoragePage* TTdbPageManager::TakeBuffer(int32_t Size) {
    // Capacity is the size rounded up to 8192-byte classes, so a 4096-byte tile sits in an
    // 8192-byte buffer. FCacheSize grows only when memory is allocated, not when a free buffer is
    // reused, and the caller owns the returned pointer until AppendToHash or ReleaseBuffer.
    const int32_t sizeClass = SizeClassOf(Size);
    std::unique_ptr<TTdbStoragePage> tile;
    if (static_cast<size_t>(sizeClass) < FTileCaches.size() &&
        !FTileCaches[static_cast<size_t>(sizeClass)].empty()) {
        auto& freeList = FTileCaches[static_cast<size_t>(sizeClass)];
        tile = std::move(freeList.back());
        freeList.pop_back();
    } else {
        tile = std::make_unique<TTdbStoragePage>();
        tile->FCapacity = sizeClass * kSizeClass;
        // Not zeroed: every taker fills the bytes it hands out.
        tile->FMemory = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(tile->FCapacity));
        FCacheSize += tile->FCapacity;
    }
    tile->FMemorySize = Size;
    return tile.release();
}

void TTdbPageManager::ReleaseBuffer(TTdbStoragePage* Tile) {
    // Clears the tile's links, owner and locks and parks it in the free list of its capacity
    // class. The memory stays allocated and counted in FCacheSize.
    std::unique_ptr<TTdbStoragePage> owned(Tile);
    owned->FClientHdl.store(TTdbStoragePage::kClean, std::memory_order_relaxed);
    owned->FStorageHdl = 0;
    owned->FTileNo = 0;
    owned->FNextInHash = nullptr;
    owned->FNextModified = nullptr;
    owned->FLocks = 0;
    const auto sizeClass = static_cast<size_t>(owned->FCapacity / kSizeClass);
    if (FTileCaches.size() <= sizeClass) FTileCaches.resize(sizeClass + 1);
    FTileCaches[sizeClass].push_back(std::move(owned));
}

// While the cache holds 70 % of its limit or more, the upper half of the longest
// free list is freed.
void TTdbPageManager::DiscardFreeBuffers() {
    // Example with a 10 MiB limit: at 7.5 MiB (over 70 %) the longest free list is halved, and
    // again while the total stays over 7 MiB or until no free buffer is left.
    while (FCacheSize * 10 >= FCacheLimit * 7) {
        auto longest = FTileCaches.end();
        for (auto list = FTileCaches.begin(); list != FTileCaches.end(); ++list)
            if (!list->empty() && (longest == FTileCaches.end() || list->size() > longest->size()))
                longest = list;
        if (longest == FTileCaches.end()) return;
        const size_t keep = longest->size() / 2;
        while (longest->size() > keep) {
            FCacheSize -= longest->back()->FCapacity;
            longest->pop_back();
        }
    }
}

void TTdbPageManager::TrimCache() {
    // Below the limit nothing is trimmed; above it, free buffers are discarded first since they
    // cost no reread.
    if (FCacheSize < FCacheLimit) return;
    DiscardFreeBuffers();
    // If no tile became free since a recount that could not get under the limit, another recount
    // would find nothing. The value -1 after a successful trim lets the next one run.
    if (FCacheSize < FCacheLimit || FTilesFreed == FTilesFreedAtRecount) return;

    // Recount, then give back clean, unlocked tiles, the ones used longest ago
    // first, until the tiles in use fill at most four fifths of the limit (all
    // of them with a limit of 0). The fifth left free spares a recount (a walk
    // over every cached tile) for the next many tiles read.
    struct TUnused {
        uint64_t LastUse; // copied, so that ordering touches no tile
        TTdbStorage* Storage;
        TTdbStoragePage* Tile;
    };
    std::vector<TUnused> unused;
    int64_t inUse = 0;
    for (const auto& storage : FStorages) {
        if (!storage) continue;
        const std::vector<TTdbStoragePage*>& tiles = storage->FResidentTiles;
        for (size_t i = 0; i < tiles.size(); ++i) {
            // Each tile is a memory miss of its own: the ones a few places on are fetched meanwhile.
            constexpr size_t kAhead = 8;
            if (i + kAhead < tiles.size()) __builtin_prefetch(tiles[i + kAhead]);
            TTdbStoragePage* tile = tiles[i];
            if (tile->ClientHdl() == TTdbStoragePage::kClean && tile->FLocks == 0)
                unused.push_back({tile->FLastUse, storage.get(), tile});
            // Capacity of every resident tile counts, locked and modified ones too, because they
            // hold memory all the same.
            inUse += tile->FCapacity;
        }
    }
    // A heap hands out the tiles used longest ago one by one: only the few
    // given back are put in order, not every unused tile.
    const auto usedLater = [](const TUnused& A, const TUnused& B) { return A.LastUse > B.LastUse; };
    std::make_heap(unused.begin(), unused.end(), usedLater);
    // Four fifths of the limit: 10 MiB gives a target of 8 MiB, and a limit of 0 gives 0, so every
    // unused tile goes.
    const int64_t target = FCacheLimit - FCacheLimit / 5;
    for (auto end = unused.end(); end != unused.begin() && inUse >= target; --end) {
        std::pop_heap(unused.begin(), end, usedLater);
        const TUnused& entry = *(end - 1);
        inUse -= entry.Tile->FCapacity;
        RemoveFromHash(*entry.Storage, entry.Tile);
        ReleaseBuffer(entry.Tile);
    }
    // The size is recounted from the resident tiles and the free lists, each free buffer at class
    // × 8192, which equals its capacity.
    int64_t cached = inUse;
    for (size_t sizeClass = 0; sizeClass < FTileCaches.size(); ++sizeClass)
        cached += static_cast<int64_t>(sizeClass * FTileCaches[sizeClass].size()) * kSizeClass;
    FCacheSize = cached;
    // The buffers just given back are the ones the next reads take: only what
    // lies over the limit is freed, so that a scan larger than the cache does
    // not free and allocate a fifth of it over and over.
    while (FCacheSize >= FCacheLimit) {
        auto longest = std::max_element(FTileCaches.begin(), FTileCaches.end(),
                                        [](const auto& A, const auto& B) { return A.size() < B.size(); });
        if (longest == FTileCaches.end() || longest->empty()) break;
        FCacheSize -= longest->back()->FCapacity;
        longest->pop_back();
    }

    // A recount that stays over the limit remembers the freed count, so the next trim skips the
    // recount until some tile is freed again.
    FTilesFreedAtRecount = FCacheSize >= FCacheLimit ? FTilesFreed : -1;
    if (FCacheSize >= FCacheLimit) Log(2, u"Cache size is over limit (%d) but cannot be reduced", {FCacheLimit});
}

// ---- TTdbClientStorage ------------------------------------------------------------

TTdbClientStorage::TTdbClientStorage(TTdbPageManager& PageManager, TdwFileSystem& FileSystem,
                                     int32_t ClientHdl, const TdwCryptor* Cryptor)
    : FPageManager(&PageManager), FFileSystem(&FileSystem), FCryptor(Cryptor),
      FPageManClientHdl(ClientHdl) {
    // Handle 0 and negative handles are refused, since MarkModified stores the handle as a
    // positive mark on modified tiles.
    if (ClientHdl < 1)
        throw ETdbPageManager(u"Creating client storage",
                              u"Client handle " + Num(ClientHdl) + u" is invalid");
}

std::unique_ptr<TTdbClientStorage> TTdbClientStorage::CreateSibling(
    const TTdbClientStorage& Storage) {
    // The sibling shares the manager, the file system and the client handle but has its own name
    // and storage handle.
    return std::make_unique<TTdbClientStorage>(*Storage.FPageManager, *Storage.FFileSystem,
                                               Storage.FPageManClientHdl);
}

TTdbClientStorage::~TTdbClientStorage() {
    // A failing close must not escape a destructor, so its error is dropped.
    try {
        Close();
    } catch (const Exception&) {
    }
    TTdbPageManager::TLock lock(*FPageManager);
    // Sites that outlive the client lose their pointer, so their later destruction does not touch
    // this object.
    for (TTdbStoragePageSite* site : FSites) site->FClientStorage = nullptr;
}

void TTdbClientStorage::SetName(std::u16string Name) {
    TTdbPageManager::TLock lock(*FPageManager);
    // The name picks the file, so it may change only while no storage is open.
    if (FStorageHdl != 0)
        throw ETdbPageManager(u"Renaming storage " + Quoted(FName), u"The storage is open");
    FName = std::move(Name);
}

void TTdbClientStorage::NewStorage() {
    TTdbPageManager::TLock lock(*FPageManager);
    if (FStorageHdl != 0)
        throw ETdbPageManager(u"Creating storage " + Quoted(FName), u"The storage is open");
    // The work page site is used by MovePage as a second site on the same storage.
    FStorageHdl = FPageManager->CreateStorage(*this);
    AdoptPageSize(FPageManager->Storage(FStorageHdl, u"Creating storage"));
    FWorkPage = std::make_unique<TTdbStoragePageSite>(*this);
}

void TTdbClientStorage::Open(bool ReadOnly, bool Exclusive) {
    TTdbPageManager::TLock lock(*FPageManager);
    if (FStorageHdl != 0)
        throw ETdbPageManager(u"Opening storage " + Quoted(FName), u"The storage is open");
    // OpenStorage may hand back a handle shared with other clients of the same file.
    FStorageHdl = FPageManager->OpenStorage(*this, ReadOnly, Exclusive);
    AdoptPageSize(FPageManager->Storage(FStorageHdl, u"Opening storage"));
    FWorkPage = std::make_unique<TTdbStoragePageSite>(*this);
}

// The storage's page size wins; else this client's preset; else the tile size.
void TTdbClientStorage::AdoptPageSize(TTdbStorage& Storage) {
    // Example: a shared storage already reading in 2048-byte pages imposes 2048 on this client.
    // Otherwise a preset of 1024 becomes the storage's size, and with neither the tile size is
    // used.
    if (Storage.FPageSize != 0)
        FPageSize = Storage.FPageSize;
    else if (FPageSize != 0)
        Storage.FPageSize = FPageSize;
    else
        FPageSize = Storage.FPageSize = Storage.FTileSize;
}

void TTdbClientStorage::Close() {
    TTdbPageManager::TLock lock(*FPageManager);
    if (FStorageHdl == 0) return;
    // Every site is detached first, so no tile is locked when the last close puts them back in the
    // free lists.
    DetachSites();
    FWorkPage.reset();
    const int32_t hdl = FStorageHdl;
    // The handle is cleared before the close, so the client counts as closed even if CloseStorage
    // throws.
    FStorageHdl = 0;
    FPageManager->CloseStorage(hdl);
}

bool TTdbClientStorage::IsOpen() const {
    TTdbPageManager::TLock lock(*FPageManager);
    return FStorageHdl != 0;
}

TTdbStorage& TTdbClientStorage::OpenStorage(std::u16string_view Context) const {
    // Callers hold the lock. A closed client throws before its handle 0 reaches the manager.
    if (FStorageHdl == 0)
        throw ETdbPageManager(std::u16string(Context) + u" " + Quoted(FName),
                              u"The storage is not open");
    return FPageManager->Storage(FStorageHdl, Context);
}

void TTdbClientStorage::Flush() {
    TTdbPageManager::TLock lock(*FPageManager);
    OpenStorage(u"Flushing storage");
    // Writes every modified tile of the storage, also those of other clients sharing it, then
    // marks them clean.
    FPageManager->FlushStorage(FStorageHdl);
}

TTdbFlushPlan TTdbClientStorage::FlushPlan() const {
    TTdbPageManager::TLock lock(*FPageManager);
    OpenStorage(u"Planning a flush of storage");
    // With WriteModified and MarkFlushed, a caller can inspect a flush, write it, and mark it
    // clean only once the writes are known to have succeeded.
    return FPageManager->PlanFlush(FStorageHdl);
}

void TTdbClientStorage::WriteModified() {
    TTdbPageManager::TLock lock(*FPageManager);
    OpenStorage(u"Flushing storage");
    FPageManager->WriteStorage(FStorageHdl);
}

void TTdbClientStorage::MarkFlushed() {
    TTdbPageManager::TLock lock(*FPageManager);
    OpenStorage(u"Flushing storage");
    FPageManager->MarkStorageFlushed(FStorageHdl);
}

void TTdbClientStorage::Sync() {
    TTdbPageManager::TLock lock(*FPageManager);
    const TTdbStorage& storage = OpenStorage(u"Syncing storage");
    // Asks the file system to push the file's written data out and throws with its error text when
    // that fails.
    if (!FFileSystem->FlushFile(storage.FFileHdl))
        throw ETdbPageManager(u"Syncing storage " + Quoted(FName),
                              FFileSystem->GetErrorMessage(FFileSystem->GetLastError()));
}

void TTdbClientStorage::Undo() {
    TTdbPageManager::TLock lock(*FPageManager);
    OpenStorage(u"Undoing storage");
    FPageManager->UndoStorage(FStorageHdl);
}

void TTdbClientStorage::Invalidate() {
    TTdbPageManager::TLock lock(*FPageManager);
    OpenStorage(u"Invalidating storage");
    FPageManager->InvalidateStorage(FStorageHdl);
}

void TTdbClientStorage::UpdateDir() {
    TTdbPageManager::TLock lock(*FPageManager);
    OpenStorage(u"Updating directory of storage");
    FPageManager->UpdateStorageDir(FStorageHdl);
}

int32_t TTdbClientStorage::PageSize() const {
    TTdbPageManager::TLock lock(*FPageManager);
    return FPageSize;
}

// A page of at most one tile must divide the tile; a larger one must be a
// multiple of it, so that no page straddles a tile boundary.
void TTdbClientStorage::CheckPageSize(int32_t PageSize, std::u16string_view Context) const {
    // Uses the file system's tile size, so a size can be checked before any storage is open. With
    // 4096-byte tiles, 1024 and 8192 fit, while 3000 and 6144 do not.
    const int32_t tileSize = FFileSystem->GetPageSize();
    const bool fits = PageSize >= 1 && PageSize <= kMaxPageSize && tileSize >= 1 &&
                      (PageSize <= tileSize ? tileSize % PageSize == 0 : PageSize % tileSize == 0);
    if (!fits)
        throw ETdbPageManager(std::u16string(Context) + u" " + Quoted(FName),
                              u"Page size " + Num(PageSize) + u" does not fit the tile size " +
                                  Num(tileSize));
}

void TTdbClientStorage::SetPageSize(int32_t PageSize) {
    TTdbPageManager::TLock lock(*FPageManager);
    CheckPageSize(PageSize, u"Setting page size of storage");
    // While closed, or for an unchanged size, only the client's own value changes; it is applied
    // when a storage is opened.
    if (FStorageHdl == 0 || PageSize == FPageSize) {
        FPageSize = PageSize;
        return;
    }
    // Buffers are found by their first tile only, so every client of a file
    // must use the same page size.
    const TTdbStorage& storage = OpenStorage(u"Setting page size of storage");
    // With other clients sharing the storage, the size cannot change under their sites.
    if (storage.FRefCounter > 1)
        throw ETdbPageManager(u"Setting page size of storage " + Quoted(FName),
                              u"Another user reads it in pages of " + Num(storage.FPageSize) +
                                  u" bytes");
    FPageManager->SetStoragePageSize(FStorageHdl, PageSize);
    FPageSize = PageSize;
    // Sites stay on their page numbers, now mapped by the new size, as long as
    // those pages exist. A site's tile may still be live while its page lies
    // elsewhere now, so each attaches anew.
    const int64_t pageCount = PageCount();
    for (TTdbStoragePageSite* site : FSites) {
        const int32_t pageNo = site->FPageNo;
        if (pageNo < 0) continue;
        // FPageNo is cleared first so that Attach's shortcut for an unchanged page number cannot
        // keep a tile that the new size maps elsewhere.
        site->FPageNo = -1;
        if (pageNo < pageCount)
            site->Attach(pageNo, false);
        else
            site->Detach();
    }
}

int64_t TTdbClientStorage::Size() const {
    TTdbPageManager::TLock lock(*FPageManager);
    if (FStorageHdl == 0) return 0;
    const TTdbStorage& storage = OpenStorage(u"Reading size of storage");
    // Counts tiles not yet written as well, so the size can exceed the file's.
    return int64_t{storage.FTileCount} * storage.FTileSize;
}

int64_t TTdbClientStorage::PageCount() const {
    TTdbPageManager::TLock lock(*FPageManager);
    if (FStorageHdl == 0) return 0;
    const TTdbStorage& storage = OpenStorage(u"Reading size of storage");
    // Rounds up: 3 tiles of 4096 bytes in 8192-byte pages give 2 pages.
    return (int64_t{storage.FTileCount} * storage.FTileSize + FPageSize - 1) / FPageSize;
}

void TTdbClientStorage::SetPageCount(int32_t PageCount) {
    const std::u16string_view context = u"Setting page count of storage";
    TTdbPageManager::TLock lock(*FPageManager);
    const TTdbStorage& storage = OpenStorage(context);
    // Example: 5 pages of 1024 bytes over 4096-byte tiles need (5120 - 1) / 4096 + 1 = 2 tiles,
    // and 0 pages need 0 tiles.
    const int64_t tiles =
        PageCount <= 0 ? 0 : (int64_t{PageCount} * FPageSize - 1) / storage.FTileSize + 1;
    if (PageCount < 0 || tiles > INT32_MAX)
        throw ETdbPageManager(std::u16string(context) + u" " + Quoted(FName),
                              u"Page count " + Num(PageCount) + u" is invalid");
    if (tiles == storage.FTileCount) return;
    // The work site is detached before tiles past the new count are dropped.
    FWorkPage->Detach();
    FPageManager->SetStorageTileCount(FStorageHdl, static_cast<int32_t>(tiles));
}

bool TTdbClientStorage::ReadOnly() const {
    TTdbPageManager::TLock lock(*FPageManager);
    return FStorageHdl != 0 && OpenStorage(u"Reading storage").FReadOnly;
}

bool TTdbClientStorage::Exclusive() const {
    TTdbPageManager::TLock lock(*FPageManager);
    return FStorageHdl != 0 && OpenStorage(u"Reading storage").FExclusive;
}

std::unique_ptr<TTdbStoragePageSite> TTdbClientStorage::CreatePageSite() {
    return std::make_unique<TTdbStoragePageSite>(*this);
}

std::unique_ptr<TTdbStoragePageSite> TTdbClientStorage::ReadPage(int32_t PageNo) {
    // The new site registers with this client and is detached when destroyed.
    auto site = CreatePageSite();
    site->LoadPage(PageNo);
    return site;
}

std::unique_ptr<TTdbStoragePageSite> TTdbClientStorage::NewPage(int32_t PageNo) {
    auto site = CreatePageSite();
    site->InitPage(PageNo);
    return site;
}

int32_t TTdbClientStorage::ReadDirect(int64_t Pos, void* Buffer, int32_t Size) {
    const std::u16string_view context = u"Reading directly from storage";
    TTdbPageManager::TLock lock(*FPageManager);
    // Reads the file's bytes as stored, past the cache and the cipher. A short read without an
    // error, such as at the end of the file, returns fewer bytes and is no error.
    const TTdbStorage& storage = OpenStorage(context);
    if (Pos < 0 || Size < 0)
        throw ETdbPageManager(std::u16string(context) + u" " + Quoted(FName),
                              u"Position " + Num(Pos) + u" or size " + Num(Size) + u" is invalid");
    FFileSystem->SetLastError(0);
    const int32_t read = FFileSystem->FileRead(storage.FFileHdl, Pos, Buffer, Size);
    if (read < 0 || (read < Size && FFileSystem->GetLastError() != 0))
        throw ETdbPageManager(std::u16string(context) + u" " + Quoted(FName),
                              FFileSystem->GetErrorMessage(FFileSystem->GetLastError()));
    return read;
}

void TTdbClientStorage::WriteDirect(int64_t Pos, const void* Buffer, int32_t Size) {
    const std::u16string_view context = u"Writing directly to storage";
    TTdbPageManager::TLock lock(*FPageManager);
    TTdbStorage& storage = OpenStorage(context);
    // Example with 4096-byte tiles: 100 bytes at 10000 end in tile (10100 + 4095) / 4096 = 3. A
    // negative position or size yields -1 and is refused.
    const int64_t endTile = Pos < 0 || Size < 0 ? -1 : (Pos + Size + storage.FTileSize - 1) /
                                                           storage.FTileSize;
    if (endTile < 0 || endTile > INT32_MAX)
        throw ETdbPageManager(std::u16string(context) + u" " + Quoted(FName),
                              u"Position " + Num(Pos) + u" or size " + Num(Size) + u" is invalid");
    // Writes past the cache and the cipher, so any cached tile covering these bytes keeps its old
    // contents.
    if (FFileSystem->FileWrite(storage.FFileHdl, Pos, Buffer, Size) != Size)
        throw ETdbPageManager(std::u16string(context) + u" " + Quoted(FName),
                              FFileSystem->GetErrorMessage(FFileSystem->GetLastError()));
    // The next flush cuts the file to the tile count; it must keep these bytes.
    storage.FTileCount = std::max(storage.FTileCount, static_cast<int32_t>(endTile));
    storage.FReadableTiles = std::max(storage.FReadableTiles, static_cast<int32_t>(endTile));
}

void TTdbClientStorage::DetachSites() {
    // Each site unlocks its tile and forgets its page number.
    for (TTdbStoragePageSite* site : FSites) site->Detach();
}

// ---- TTdbStoragePageSite ------------------------------------------------------------

TTdbStoragePageSite::TTdbStoragePageSite(TTdbClientStorage& ClientStorage)
    : FClientStorage(&ClientStorage) {
    // Registering under the lock keeps FSites consistent with sites built on other threads.
    TTdbPageManager::TLock lock(*ClientStorage.FPageManager);
    ClientStorage.FSites.push_back(this);
}

TTdbStoragePageSite::~TTdbStoragePageSite() {
    // A site whose client has gone holds no tile and has no list to leave.
    if (FClientStorage == nullptr) return;
    TTdbPageManager::TLock lock(*FClientStorage->FPageManager);
    Detach();
    auto& sites = FClientStorage->FSites;
    sites.erase(std::remove(sites.begin(), sites.end(), this), sites.end());
}

int32_t TTdbStoragePageSite::PageSize() const {
    // 0 when the client has gone.
    return FClientStorage == nullptr ? 0 : FClientStorage->FPageSize;
}

void TTdbStoragePageSite::Fail(std::u16string_view Action, const std::u16string& Reason) const {
    // Always throws. The message carries the site's current page number, -1 when none is attached.
    const std::u16string name = FClientStorage == nullptr ? u"" : FClientStorage->FName;
    throw ETdbPageManager(std::u16string(Action) + u" page " + Num(FPageNo) + u" of storage " +
                              Quoted(name),
                          Reason);
}

// LoadPage needs a page inside the storage, while InitPage may create one past its end.
void TTdbStoragePageSite::LoadPage(int32_t PageNo) { Attach(PageNo, false); }

void TTdbStoragePageSite::InitPage(int32_t PageNo) { Attach(PageNo, true); }

void TTdbStoragePageSite::UnloadPage() { Detach(); }

// Moves the site onto PageNo, reading the page or, with Init, creating it past the end. The
// shortcut taken without the lock covers small pages inside the held tile: with 1024-byte pages in
// 4096-byte tiles, a site on page 4 (tile 1) moving to page 6 stays on tile 1 at offset 2048.
void TTdbStoragePageSite::Attach(int32_t PageNo, bool Init) {
    // Already on that page, or on another page of the same tile, with a live
    // tile: nothing to take or check, as on a typed read. A live tile lies
    // inside the storage (a shorter page count makes the tiles after it stale,
    // a new page size re-attaches every site). Pages smaller than the buffer
    // mean one tile per buffer, its size the tile size.
    if (FStorageTile != nullptr && FClientStorage != nullptr && PageNo >= 0 &&
        FStorageTile->ClientHdl() != TTdbStoragePage::kStale) {
        if (PageNo == FPageNo) return;
        const int32_t pageSize = FClientStorage->FPageSize;
        const int32_t tileSize = FStorageTile->FMemorySize;
        const int64_t position = int64_t{PageNo} * pageSize;
        if (pageSize > 0 && pageSize < tileSize && position / tileSize == FStorageTile->FTileNo) {
            FPageNo = PageNo;
            FTileOffset = static_cast<int32_t>(position % tileSize);
            return;
        }
    }
    // A site whose client has gone cannot attach, and throws.
    if (FClientStorage == nullptr) InvalidPage(PageNo, u"");
    TTdbClientStorage& client = *FClientStorage;
    TTdbPageManager& manager = *client.FPageManager;
    TTdbPageManager::TLock lock(manager);
    TTdbStorage& storage = client.OpenStorage(u"Loading page");
    const int32_t hdl = client.FStorageHdl;
    const int32_t tileSize = storage.FTileSize;
    const int64_t pageCount =
        (int64_t{storage.FTileCount} * tileSize + client.FPageSize - 1) / client.FPageSize;
    // Reading needs a page inside the storage; initialising may go beyond it.
    if (PageNo < 0 || (!Init && PageNo >= pageCount)) InvalidPage(PageNo, client.FName);
    const std::optional<TTileSpan> span = MapPage(PageNo, client.FPageSize, tileSize);
    if (!span) InvalidPage(PageNo, client.FName);
    const int32_t size = span->TileCount * tileSize;

    TTdbStoragePage* tile = FStorageTile;
    // The held tile is reused when it already covers the target page at the right size, without
    // unlocking and locking again.
    if (tile != nullptr && tile->FStorageHdl == hdl && tile->FTileNo == span->TileNo &&
        tile->FMemorySize == size) {
        const bool stale = tile->ClientHdl() == TTdbStoragePage::kStale;
        // A stale tile is reloaded, unless another site has made a fresh copy:
        // the general path below takes that one, so a tile never has two live
        // copies.
        if (!stale || manager.FindTile(storage, span->TileNo) == nullptr) {
            if (stale) {
                // A stale tile past the current count cannot be read, so it is zeroed and the
                // count grows to cover it, as for a new tile.
                if (span->TileNo < storage.FTileCount) {
                    manager.ReadTileData(storage, tile, 0, u"Reloading tile");
                } else {
                    std::memset(tile->FMemory.get(), 0, static_cast<size_t>(size));
                    storage.FTileCount = span->TileNo + span->TileCount;
                }
                tile->FClientHdl.store(TTdbStoragePage::kClean, std::memory_order_release);
            }
            FPageNo = PageNo;
            FTileOffset = span->Offset;
            return;
        }
    }

    // The old tile is unlocked before the new one is taken, so trimming may reclaim it meanwhile.
    Detach();
    if (span->TileNo < storage.FTileCount) {
        tile = manager.ReadTile(storage, hdl, span->TileNo, span->TileCount);
        // Counts pages fetched through the cache for this client, whether or not the tile was
        // already resident.
        ++client.FReadCount;
    } else {
        tile = manager.NewStorageTile(client.FPageManClientHdl, hdl, span->TileNo,
                                      span->TileCount);
    }
    // The lock keeps TrimCache from taking the tile and makes DropTile leave it stale instead of
    // freeing it.
    ++tile->FLocks;
    FStorageTile = tile;
    FPageNo = PageNo;
    FTileOffset = span->Offset;
}

void TTdbStoragePageSite::Detach() {
    // With no tile held, only the page number is reset and no lock is taken.
    if (FStorageTile == nullptr) {
        FPageNo = -1;
        return;
    }
    TTdbPageManager::TLock lock(*FClientStorage->FPageManager);
    FClientStorage->FPageManager->UnlockTile(FStorageTile);
    FStorageTile = nullptr;
    FPageNo = -1;
}

void TTdbStoragePageSite::MovePage(int32_t PageNo) {
    // Copies the site's page into PageNo through the work site and then moves this site there. The
    // work site keeps the target tile locked until this site has attached to it.
    if (FStorageTile == nullptr) Fail(u"Moving", u"No page is loaded");
    TTdbStoragePageSite& work = *FClientStorage->FWorkPage;
    work.InitPage(PageNo);
    work.CopyFrom(*this, 0, 0, PageSize());
    InitPage(PageNo);
    work.UnloadPage();
}

void TTdbStoragePageSite::Modify() {
    if (FStorageTile == nullptr) Fail(u"Modifying", u"No page is loaded");
    // A tile already modified needs neither the lock nor a check.
    if (FStorageTile->ClientHdl() > 0) return;
    TTdbPageManager& manager = *FClientStorage->FPageManager;
    TTdbPageManager::TLock lock(manager);
    // A stale tile is reattached, reread or created anew, before being marked, so the change lands
    // in the live copy that a flush writes.
    if (FStorageTile->ClientHdl() == TTdbStoragePage::kStale) Attach(FPageNo, true);
    if (FClientStorage->OpenStorage(u"Modifying page").FReadOnly)
        Fail(u"Modifying", u"The storage is read-only");
    manager.MarkModified(FStorageTile, FClientStorage->FPageManClientHdl);
}

uint8_t* TTdbStoragePageSite::Bytes(int32_t Offset, int32_t Count, std::u16string_view Action) {
    if (FStorageTile == nullptr) Fail(Action, u"No page is loaded");
    if (FStorageTile->ClientHdl() == TTdbStoragePage::kStale) Attach(FPageNo, true);
    // Offset and count must stay inside the page (not the buffer). The pointer is valid only while
    // the site stays on this tile.
    if (Offset < 0 || Count < 0 || int64_t{Offset} + Count > PageSize())
        Fail(Action, Num(Count) + u" bytes at offset " + Num(Offset) + u" lie outside the page");
    return FStorageTile->FMemory.get() + FTileOffset + Offset;
}

uint8_t* TTdbStoragePageSite::WritableBytes(int32_t Offset, int32_t Count) {
    // Bounds are checked before Modify, so an out-of-range write marks nothing as modified.
    Bytes(Offset, Count, u"Writing");
    Modify();
    return FStorageTile->FMemory.get() + FTileOffset + Offset;
}

// With a count of 0, the offset may equal the page size and address the page's end.
uint8_t* TTdbStoragePageSite::GetAddress(int32_t Offset) { return Bytes(Offset, 0, u"Addressing"); }

void TTdbStoragePageSite::Copy(int32_t OffsetFrom, int32_t OffsetTo, int32_t Count) {
    // memmove allows the source and target ranges to overlap.
    uint8_t* target = WritableBytes(OffsetTo, Count);
    std::memmove(target, Bytes(OffsetFrom, Count, u"Reading"), static_cast<size_t>(Count));
}

void TTdbStoragePageSite::CopyFrom(const void* Source, int32_t OffsetFrom, int32_t OffsetTo,
                                   int32_t Count) {
    // The source offset must not be negative; the source bytes themselves are not bounds-checked
    // here.
    if (OffsetFrom < 0) Fail(u"Writing", u"Source offset " + Num(OffsetFrom) + u" is invalid");
    std::memmove(WritableBytes(OffsetTo, Count), static_cast<const uint8_t*>(Source) + OffsetFrom,
                 static_cast<size_t>(Count));
}

void TTdbStoragePageSite::CopyFrom(TTdbStoragePageSite& Source, int32_t OffsetFrom,
                                   int32_t OffsetTo, int32_t Count) {
    // The target is marked modified before the source bytes are fetched. If the source tile is
    // stale, Bytes reattaches it first.
    uint8_t* target = WritableBytes(OffsetTo, Count);
    std::memmove(target, Source.Bytes(OffsetFrom, Count, u"Reading"), static_cast<size_t>(Count));
}

void TTdbStoragePageSite::CopyTo(int32_t OffsetFrom, void* Dest, int32_t OffsetTo, int32_t Count) {
    // The target offset must not be negative; Dest itself is not bounds-checked here.
    if (OffsetTo < 0) Fail(u"Reading", u"Target offset " + Num(OffsetTo) + u" is invalid");
    std::memmove(static_cast<uint8_t*>(Dest) + OffsetTo, Bytes(OffsetFrom, Count, u"Reading"),
                 static_cast<size_t>(Count));
}

// Values are read little-endian from the page's bytes.
int8_t TTdbStoragePageSite::ReadInt8(int32_t Offset) {
    return static_cast<int8_t>(*Bytes(Offset, 1, u"Reading"));
}

int16_t TTdbStoragePageSite::ReadInt16(int32_t Offset) {
    return static_cast<int16_t>(GetUInt16(Bytes(Offset, 2, u"Reading")));
}

int32_t TTdbStoragePageSite::ReadInt32(int32_t Offset) {
    return static_cast<int32_t>(GetUInt32(Bytes(Offset, 4, u"Reading")));
}

void TTdbStoragePageSite::WriteInt8(int32_t Offset, int8_t Value) {
    *WritableBytes(Offset, 1) = static_cast<uint8_t>(Value);
}

void TTdbStoragePageSite::WriteInt16(int32_t Offset, int16_t Value) {
    PutUInt16(WritableBytes(Offset, 2), static_cast<uint16_t>(Value));
}

void TTdbStoragePageSite::WriteInt32(int32_t Offset, int32_t Value) {
    PutUInt32(WritableBytes(Offset, 4), static_cast<uint32_t>(Value));
}

std::string TTdbStoragePageSite::ReadWPAnsiString(int32_t Offset) {
    // A 2-byte little-endian length followed by that many bytes: "abc" takes 5 bytes, and both
    // parts are bounds-checked against the page.
    const uint16_t length = GetUInt16(Bytes(Offset, 2, u"Reading"));
    const uint8_t* text = Bytes(Offset + 2, length, u"Reading");
    return std::string(reinterpret_cast<const char*>(text), length);
}

void TTdbStoragePageSite::WriteWPAnsiString(int32_t Offset, std::string_view Value) {
    // The length has to fit 2 bytes, so texts over 65535 bytes are refused before anything is
    // written.
    if (Value.size() > UINT16_MAX)
        Fail(u"Writing", u"A text of " + Num(static_cast<int64_t>(Value.size())) +
                             u" characters is too long");
    const auto length = static_cast<uint16_t>(Value.size());
    uint8_t* target = WritableBytes(Offset, 2 + length);
    PutUInt16(target, length);
    std::memcpy(target + 2, Value.data(), length);
}

void TTdbStoragePageSite::WriteWPAnsiString(int32_t* Offset, std::string_view Value) {
    // Advances Offset past the 2-byte length and the text, so the next field follows directly.
    WriteWPAnsiString(*Offset, Value);
    *Offset += 2 + static_cast<int32_t>(Value.size());
}

std::u16string TTdbStoragePageSite::ReadWPWideString(int32_t Offset) {
    // The length counts characters of 2 bytes each, little-endian: "ab" takes 6 bytes.
    const uint16_t length = GetUInt16(Bytes(Offset, 2, u"Reading"));
    const uint8_t* text = Bytes(Offset + 2, 2 * length, u"Reading");
    std::u16string value(length, u'\0');
    for (uint16_t i = 0; i < length; ++i) value[i] = static_cast<char16_t>(GetUInt16(text + 2 * i));
    return value;
}

void TTdbStoragePageSite::WriteWPWideString(int32_t Offset, std::u16string_view Value) {
    // More than 65535 characters cannot be stored in the 2-byte length and are refused.
    if (Value.size() > UINT16_MAX)
        Fail(u"Writing", u"A text of " + Num(static_cast<int64_t>(Value.size())) +
                             u" characters is too long");
    const auto length = static_cast<uint16_t>(Value.size());
    uint8_t* target = WritableBytes(Offset, 2 + 2 * length);
    PutUInt16(target, length);
    for (uint16_t i = 0; i < length; ++i)
        PutUInt16(target + 2 + 2 * i, static_cast<uint16_t>(Value[i]));
}

void TTdbStoragePageSite::WriteWPWideString(int32_t* Offset, std::u16string_view Value) {
    // Advances Offset by 2 plus twice the character count.
    WriteWPWideString(*Offset, Value);
    *Offset += 2 + 2 * static_cast<int32_t>(Value.size());
}
