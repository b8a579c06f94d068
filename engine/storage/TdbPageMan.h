// The page manager: one process-wide cache through which every paged file of the
// engine (table, index, memo, blob and full-text files) is read and written.
//
// Each physical file is opened once per process as a TTdbStorage and cached in
// tiles of the file system's page size T (8192 for plain files); tile N holds file
// bytes N*T up to (N+1)*T. A user sees the file as a TTdbClientStorage: pages of
// its own page size S, numbered from 0, reached through TTdbStoragePageSite
// cursors. A page of S <= T bytes lies inside one tile (S must divide T); a larger
// page (a multiple of T) spans S/T adjacent tiles held in one buffer. So 4096-byte
// page 3 lies in tile 1 at offset 4096, and a 16384-byte page is one buffer of two
// tiles. Every client of one file uses the same page size: a client that opens
// the file takes the size it is read in already, and only the file's one client
// may change it.
//
// Tile states: 0 clean, > 0 modified by that client handle, -1 stale (reloaded
// before its next use). Modified tiles of a storage form its modified list; a
// flush writes them all, whoever changed them. Unused buffers are kept in free
// lists by size class (buffer bytes / 8192) and trimmed whenever the cache reaches
// its limit, the sum of the registered clients' cache sizes. A cache full of
// clean tiles gives back the ones used longest ago, down to four fifths of the
// limit, so that a working set a little larger than the cache keeps its most
// used tiles (the upper levels of an index, say) instead of reading all again.
//
// Buffers are zero-filled: bytes nobody wrote, and bytes beyond the end of the
// file, read as zero. Every page number, size and count from a caller or a file
// is checked; a bad one raises ETdbPageManager naming what was done and why.
#pragma once

#include "engine/core/TdbMessages.h"
#include "engine/core/dwUtils.h"
#include "engine/storage/dwCrypt.h"
#include "engine/storage/dwFileSystem.h"
#include "platform/os/CriticalSection.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TdwLog;
class TTdbPageManager;
class TTdbClientStorage;
class TTdbStoragePageSite;

// Every page-manager failure. The message is a context, ": " and a reason
// ("Loading tile: Cannot read tile from storage"), or one whole sentence.
class ETdbPageManager : public Exception {
public:
    ETdbPageManager(const std::u16string& Context, const std::u16string& Reason);
    explicit ETdbPageManager(std::u16string Message);
};
class ETdbPMStorageNotFound : public ETdbPageManager {
public:
    using ETdbPageManager::ETdbPageManager;
};
class ETdbPMStorageAccessDenied : public ETdbPageManager {
public:
    using ETdbPageManager::ETdbPageManager;
};

// What the next flush of a storage does to its file: it cuts the file to
// CutSize bytes when the file is longer, then writes the byte ranges of Writes
// (position and byte count).
struct TTdbFlushPlan {
    int64_t FileSize = 0;
    int64_t CutSize = 0;
    std::vector<std::pair<int64_t, int32_t>> Writes;
};

// A file system registered under a name (a directory or a database file path).
// Owns the file system; FReferenceCounter counts the users that got it.
struct TTdbFileSystemEntry {
    std::u16string FName;
    std::unique_ptr<TdwFileSystem> FFileSystem;
    int32_t FReferenceCounter = 0;
};

// One tile buffer: the first tile FTileNo of a storage and, for a page larger
// than a tile, the tiles after it. Every field except the contents of FMemory is
// guarded by the page manager's critical section; FClientHdl is atomic because
// page sites read it without that lock. While FLocks > 0 the buffer is neither
// recycled nor moved.
class TTdbStoragePage {
public:
    static constexpr int32_t kClean = 0;
    static constexpr int32_t kStale = -1;

    uint8_t* Memory() const { return FMemory.get(); }
    int32_t ClientHdl() const { return FClientHdl.load(std::memory_order_acquire); }
    int32_t StorageHdl() const { return FStorageHdl; }
    int32_t TileNo() const { return FTileNo; }
    int32_t MemorySize() const { return FMemorySize; }
    int32_t Locks() const { return FLocks; }

private:
    friend class TTdbPageManager;
    friend class TTdbStoragePageSite;

    std::unique_ptr<uint8_t[]> FMemory;
    int32_t FCapacity = 0;   // bytes allocated: the size class times 8192
    int32_t FMemorySize = 0; // bytes in use: tiles per page times T
    std::atomic<int32_t> FClientHdl{kClean};
    int32_t FStorageHdl = 0;
    int32_t FTileNo = 0;
    TTdbStoragePage* FNextInHash = nullptr;
    size_t FResidentSlot = 0; // its place in the storage's resident tiles
    int32_t FLocks = 0;
    TTdbStoragePage* FNextModified = nullptr;
    uint64_t FLastUse = 0; // the page manager's use clock when a site last took or left it
};

// One open physical file, shared by every client storage of the process that
// opened it. Owned by the page manager and guarded by its critical section.
// Owns its cipher and its cached tiles (through the hash chains). A tile is in
// the modified list exactly while its state is above 0; at most one tile that
// is not stale exists per first tile number.
class TTdbStorage {
private:
    friend class TTdbPageManager;
    friend class TTdbClientStorage;
    friend class TTdbStoragePageSite;

    std::u16string FName;
    std::u16string FExpandedName; // the name resolved by the file system, for matching
    TdwFileSystem* FFileSystem = nullptr;
    bool FReadOnly = false;
    bool FExclusive = false;
    uint16_t FOpenMode = 0;
    int32_t FFileHdl = kInvalidFileHandle;
    std::unique_ptr<TdwCryptor> FEncryption; // null for a plain file
    int32_t FTileSize = 0;
    int32_t FTileCount = 0;
    // Tiles at the start of the file whose bytes still belong to the storage. A
    // shorter page count gives up the tiles after it at once (they read as zero
    // if the storage grows again); the next flush cuts them off the file.
    int32_t FReadableTiles = 0;
    int32_t FPageSize = 0; // 0 until a client sets one
    int32_t FRefCounter = 0;
    // The tile after the last ones read from the file: a read there goes on
    // sequentially, and the tiles after it are read with it.
    int32_t FNextSequentialTile = -1;
    std::vector<TTdbStoragePage*> FCachedPages; // hash buckets (a power of two): tile number mod count
    // Every tile in the hash chains, in no order: what a trim or a drop walks
    // (the buckets outnumber the cached tiles of a large file many times).
    std::vector<TTdbStoragePage*> FResidentTiles;
    TTdbStoragePage* FFirstModifiedPage = nullptr;
};

// The process-wide page manager. Owns the registered file systems, the storages
// and every tile buffer. One critical section serialises every operation of the
// manager, of every storage and of every page attach or detach; typed reads and
// writes through a page site go without it (a locked tile is never recycled).
class TTdbPageManager {
public:
    // The one instance of the process, created on first use.
    static TTdbPageManager& Instance();

    TTdbPageManager();
    ~TTdbPageManager();
    TTdbPageManager(const TTdbPageManager&) = delete;
    TTdbPageManager& operator=(const TTdbPageManager&) = delete;

    // The diagnostic sink (not owned, may be null); subsystem "Page Manager".
    void SetLog(TdwLog* Log);

    // A client adds (and later removes) CacheSize KiB to the cache limit.
    void RegisterClient(int32_t ClientHdl, int32_t CacheSize);
    void UnregisterClient(int32_t ClientHdl, int32_t CacheSize);

    // False when Name is registered already. The entry owns the file system
    // either way: a refused one is destroyed.
    bool AddFileSystem(const std::u16string& Name, std::unique_ptr<TdwFileSystem> FileSystem);
    // The file system registered under Name (counting one more user), or null.
    TdwFileSystem* GetFileSystem(const std::u16string& Name);
    // One user less; the last one closes and frees the file system.
    void ReleaseFileSystem(TdwFileSystem* FileSystem);

    // The cached buffer of the page starting at tile TileNo (TileCount tiles),
    // read from the file when not cached. The caller takes a lock on it.
    TTdbStoragePage* ReadStorageTile(int32_t ClientHdl, int32_t StorageHdl, int32_t TileNo,
                                     int32_t TileCount);
    // A zero-filled buffer for a page that may lie beyond the end of the file.
    TTdbStoragePage* NewStorageTile(int32_t ClientHdl, int32_t StorageHdl, int32_t TileNo,
                                    int32_t TileCount);
    // Closes and reopens the file so that its directory entry is up to date.
    void UpdateStorageDir(int32_t StorageHdl);

    int64_t CacheSize() const;
    int64_t CacheLimit() const;

private:
    friend class TTdbClientStorage;
    friend class TTdbStoragePageSite;

    class TLock;

    void Log(int32_t Severity, std::u16string_view Format, const TTdbMsgArgs& Args = {});

    // Storages.
    TTdbStorage& Storage(int32_t StorageHdl, std::u16string_view Context);
    int32_t FindStorage(TdwFileSystem* FileSystem, const std::u16string& ExpandedName);
    int32_t AddStorage(std::unique_ptr<TTdbStorage> Storage);
    int32_t OpenStorage(TTdbClientStorage& Client, bool ReadOnly, bool Exclusive);
    int32_t CreateStorage(TTdbClientStorage& Client);
    void CloseStorage(int32_t StorageHdl);
    void FlushStorage(int32_t StorageHdl);
    void WriteStorage(int32_t StorageHdl);
    TTdbFlushPlan PlanFlush(int32_t StorageHdl);
    void MarkStorageFlushed(int32_t StorageHdl);
    void UndoStorage(int32_t StorageHdl);
    void InvalidateStorage(int32_t StorageHdl);
    void SetStorageTileCount(int32_t StorageHdl, int32_t TileCount);
    void SetStoragePageSize(int32_t StorageHdl, int32_t PageSize);
    int32_t TileCountOfFile(TTdbStorage& Storage, std::u16string_view Context);

    // Tiles.
    // ReadStorageTile for a caller that holds the lock and has the storage.
    TTdbStoragePage* ReadTile(TTdbStorage& Storage, int32_t StorageHdl, int32_t TileNo,
                              int32_t TileCount);
    TTdbStoragePage* FindTile(TTdbStorage& Storage, int32_t TileNo);
    void AppendToHash(TTdbStorage& Storage, TTdbStoragePage* Tile);
    void Rehash(TTdbStorage& Storage, size_t BucketCount);
    void RemoveFromHash(TTdbStorage& Storage, TTdbStoragePage* Tile);
    static void LinkIntoBucket(TTdbStorage& Storage, TTdbStoragePage* Tile);
    void RemoveFromModified(TTdbStorage& Storage, TTdbStoragePage* Tile);
    void MarkModified(TTdbStoragePage* Tile, int32_t ClientHdl);
    // Drops a tile: freed when unlocked, else marked stale. Either way it leaves
    // the modified list.
    void DropTile(TTdbStorage& Storage, TTdbStoragePage* Tile);
    // Drops every live cached tile of a storage for which Selected is true.
    template <class Predicate> void DropTiles(TTdbStorage& Storage, Predicate Selected);
    void ReadTileData(TTdbStorage& Storage, TTdbStoragePage* Tile, int32_t From,
                      std::u16string_view Context);
    // Reads the one-tile page Tile and the tiles in Ahead after it in one file
    // call; a tile of Ahead the file does not hold whole goes back to the free
    // lists and leaves Ahead.
    void ReadTilesAhead(TTdbStorage& Storage, TTdbStoragePage* Tile, std::vector<TTdbStoragePage*>& Ahead,
                        std::u16string_view Context);
    void WriteTileData(TTdbStorage& Storage, TTdbStoragePage* Tile);
    // Takes one lock off a page site's buffer; a stale or outsized one that is no
    // longer locked goes back to the free lists.
    void UnlockTile(TTdbStoragePage* Tile);

    // Buffers.
    TTdbStoragePage* TakeBuffer(int32_t Size);
    void ReleaseBuffer(TTdbStoragePage* Tile);
    void TrimCache();
    void DiscardFreeBuffers();

    mutable platform::os::TdwCriticalSection FCriticalSection;
    std::vector<std::unique_ptr<TTdbFileSystemEntry>> FFileSystems;
    std::vector<std::unique_ptr<TTdbStorage>> FStorages; // a handle is the slot + 1
    std::vector<std::vector<std::unique_ptr<TTdbStoragePage>>> FTileCaches; // by size class
    std::vector<uint8_t> FEncryptBuffer; // ciphertext of a tile being written
    std::vector<TTdbStoragePage*> FReadAhead; // the tiles read with the one asked for
    std::vector<TdwReadPart> FReadParts;       // their buffers for the file call
    TdwLog* FLog = nullptr;
    int64_t FCacheLimit = 0;
    int64_t FCacheSize = 0;
    // Tiles that became clean and unlocked, the ones a recount can give back.
    // A recount that could not get below the limit remembers the count (else
    // -1): until another tile becomes free to give back a recount would find
    // nothing new, so filling a cache of modified tiles does not rescan it per tile.
    int64_t FTilesFreed = 0;
    int64_t FTilesFreedAtRecount = -1;
    // Counts tile uses; trimming gives back the tiles used longest ago first.
    uint64_t FUseClock = 0;
};

// One user's view of one file: pages of FPageSize bytes. Used by one thread at a
// time; every public operation takes the page manager's critical section, which
// also guards FStorageHdl and the list of this client's page sites. Once open,
// FStorageHdl names a storage whose reference count includes this client.
class TTdbClientStorage {
public:
    // ClientHdl is the session handle (positive). Cryptor, when given, is the
    // table's cryptor with its cipher created; pages are then enciphered tile by
    // tile on disk. Neither the file system nor the cryptor is owned.
    TTdbClientStorage(TTdbPageManager& PageManager, TdwFileSystem& FileSystem, int32_t ClientHdl,
                      const TdwCryptor* Cryptor = nullptr);
    // Same page manager, file system and client handle; not opened.
    static std::unique_ptr<TTdbClientStorage> CreateSibling(const TTdbClientStorage& Storage);
    ~TTdbClientStorage(); // closes
    TTdbClientStorage(const TTdbClientStorage&) = delete;
    TTdbClientStorage& operator=(const TTdbClientStorage&) = delete;

    const std::u16string& Name() const { return FName; }
    void SetName(std::u16string Name); // only while closed

    // Creates the file (replacing an existing one) and opens it, exclusive and
    // read-write.
    void NewStorage();
    // Opens the existing file, or attaches to the storage already open for it.
    void Open(bool ReadOnly, bool Exclusive);
    // Detaches; the last client's close drops unflushed changes and closes the file.
    void Close();
    bool IsOpen() const;

    // Cuts the file to the tile count and writes the modified tiles of every client.
    void Flush();
    // The two halves of Flush, for a caller that puts a step between writing the
    // changes and forgetting them (the journal syncs the files there):
    // WriteModified cuts the file and writes every modified tile but keeps them
    // modified, so after a failure anywhere every change is written again;
    // MarkFlushed makes them clean. Nothing may change the storage in between.
    TTdbFlushPlan FlushPlan() const;
    void WriteModified();
    void MarkFlushed();
    // Makes the bytes written to the file durable.
    void Sync();
    // Forgets every unflushed change; the next read sees the file's contents.
    void Undo();
    // Forgets every cached tile (another process changed the file).
    void Invalidate();
    void UpdateDir();

    int32_t PageSize() const;
    // Refused (ETdbPageManager) while another client has the file open.
    void SetPageSize(int32_t PageSize);
    int64_t PageCount() const;
    // The file shrinks at the next flush; it grows as pages are written.
    void SetPageCount(int32_t PageCount);
    int64_t Size() const; // tile count times T

    bool ReadOnly() const;
    bool Exclusive() const;
    int32_t ClientHdl() const { return FPageManClientHdl; }
    TTdbPageManager& PageManager() const { return *FPageManager; }
    TdwFileSystem& FileSystem() const { return *FFileSystem; }
    int32_t StorageHdl() const { return FStorageHdl; }
    int64_t ReadCount() const { return FReadCount; }

    std::unique_ptr<TTdbStoragePageSite> CreatePageSite();
    // A site on an existing page.
    std::unique_ptr<TTdbStoragePageSite> ReadPage(int32_t PageNo);
    // A site on a page that may lie beyond the end.
    std::unique_ptr<TTdbStoragePageSite> NewPage(int32_t PageNo);

    // Unbuffered access at a byte position, plain (never enciphered); it bypasses
    // the cache, so callers must not mix it with cached pages of the same bytes.
    // ReadDirect returns the bytes read (short at the end of the file).
    int32_t ReadDirect(int64_t Pos, void* Buffer, int32_t Size);
    void WriteDirect(int64_t Pos, const void* Buffer, int32_t Size);

private:
    friend class TTdbPageManager;
    friend class TTdbStoragePageSite;

    TTdbStorage& OpenStorage(std::u16string_view Context) const;
    void AdoptPageSize(TTdbStorage& Storage);
    void CheckPageSize(int32_t PageSize, std::u16string_view Context) const;
    void DetachSites();

    TTdbPageManager* FPageManager;
    TdwFileSystem* FFileSystem;
    const TdwCryptor* FCryptor;
    int32_t FPageSize = 0;
    int32_t FPageManClientHdl;
    int32_t FStorageHdl = 0;
    std::u16string FName;
    std::unique_ptr<TTdbStoragePageSite> FWorkPage;
    std::vector<TTdbStoragePageSite*> FSites; // every site on this client, the work page too
    int64_t FReadCount = 0;
};

// A cursor on one page of a client storage. Holds its tile buffer locked by one
// count while attached. Used by one thread at a time. Attach and detach take the
// page manager's critical section; typed reads and writes do not, except to
// reload a stale tile or to put a clean one on the modified list. Offsets are
// bytes from the start of the page and are checked against the page size.
class TTdbStoragePageSite {
public:
    explicit TTdbStoragePageSite(TTdbClientStorage& ClientStorage);
    ~TTdbStoragePageSite(); // detaches
    TTdbStoragePageSite(const TTdbStoragePageSite&) = delete;
    TTdbStoragePageSite& operator=(const TTdbStoragePageSite&) = delete;

    // Attaches to an existing page: 0 <= PageNo < page count.
    void LoadPage(int32_t PageNo);
    // Attaches to a page, creating zero-filled tiles beyond the end of the file.
    void InitPage(int32_t PageNo);
    void UnloadPage();
    // Copies this page's bytes to page PageNo and attaches to it.
    void MovePage(int32_t PageNo);
    // Marks the tile modified by this client (writes below do it themselves).
    void Modify();

    int32_t PageNo() const { return FPageNo; }
    int32_t PageSize() const;

    // A pointer into the page, valid while the site stays on it; the caller marks
    // writes with Modify.
    uint8_t* GetAddress(int32_t Offset);
    void Copy(int32_t OffsetFrom, int32_t OffsetTo, int32_t Count);
    void CopyFrom(const void* Source, int32_t OffsetFrom, int32_t OffsetTo, int32_t Count);
    void CopyFrom(TTdbStoragePageSite& Source, int32_t OffsetFrom, int32_t OffsetTo,
                  int32_t Count);
    void CopyTo(int32_t OffsetFrom, void* Dest, int32_t OffsetTo, int32_t Count);

    int8_t ReadInt8(int32_t Offset);
    int16_t ReadInt16(int32_t Offset);
    int32_t ReadInt32(int32_t Offset);
    void WriteInt8(int32_t Offset, int8_t Value);
    void WriteInt16(int32_t Offset, int16_t Value);
    void WriteInt32(int32_t Offset, int32_t Value);

    // 16-bit length, then that many 8-bit characters.
    std::string ReadWPAnsiString(int32_t Offset);
    void WriteWPAnsiString(int32_t Offset, std::string_view Value);
    // The same at *Offset, which then moves past the string (2 + length).
    void WriteWPAnsiString(int32_t* Offset, std::string_view Value);
    // 16-bit length in characters, then UTF-16LE characters.
    std::u16string ReadWPWideString(int32_t Offset);
    void WriteWPWideString(int32_t Offset, std::u16string_view Value);
    // The same at *Offset, which then moves past the string (2 + 2 * length).
    void WriteWPWideString(int32_t* Offset, std::u16string_view Value);

private:
    friend class TTdbClientStorage;

    void Attach(int32_t PageNo, bool Init);
    void Detach();
    // The page's bytes [Offset, Offset + Count), the tile reloaded when stale.
    uint8_t* Bytes(int32_t Offset, int32_t Count, std::u16string_view Action);
    // The same after marking the tile modified.
    uint8_t* WritableBytes(int32_t Offset, int32_t Count);
    // Raises ETdbPageManager "<Action> page <n> of storage "<name>": <Reason>".
    [[noreturn]] void Fail(std::u16string_view Action, const std::u16string& Reason) const;

    TTdbClientStorage* FClientStorage; // null once the client storage is gone
    int32_t FPageNo = -1;
    int32_t FTileOffset = 0;
    TTdbStoragePage* FStorageTile = nullptr;
};
