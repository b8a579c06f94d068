/*
 * Gives table files their shared plumbing: opening, creating and closing the page-manager storage,
 * a byte stream that splits file positions into 4096-byte pages, and the header fields kept in
 * memory. Page-manager exceptions are turned into engine errors, recorded through Failed as the
 * session's last error and returned as negated codes. OpenStorage or CreateStorage must succeed
 * before the byte stream is used, since they set FStorage and FPage; CloseStorage releases the
 * page sites before the storage. TTdbStorageHeaderSource gives the header parser the file through
 * a page site of its own.
 */
#include "engine/storage/TdbDataFile.h"

#include "engine/core/TdbError.h"

#include <algorithm>
#include <climits>

namespace {

// Each digit character is widened to one char16_t, which holds because std::to_string produces
// only ASCII digits and a minus sign.
std::u16string Decimal(int64_t value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// The length of the file on disk: the cache counts whole tiles, so the last
// tile is measured directly. When the cache reaches beyond the disk (pages
// written but not yet flushed) the cache's size is the truth.
int64_t FileLength(TTdbClientStorage& storage) {
    const int64_t cached = storage.Size();
    const int32_t tile = storage.FileSystem().GetPageSize();
    // An empty storage or an unknown tile size gives the cached size unchanged, and no zero-length
    // buffer is read.
    if (cached <= 0 || tile <= 0) return cached;
    // E.g. a cached size of 12288 with a tile of 4096 reads from 8192; a read of 100 bytes gives
    // 8292, and a failed or empty read falls back to 12288. A file shorter than one tile is read
    // from 0.
    const int64_t lastTile = std::max<int64_t>(0, cached - tile);
    std::vector<uint8_t> buffer(static_cast<size_t>(tile));
    const int32_t read = storage.ReadDirect(lastTile, buffer.data(), tile);
    return read > 0 ? lastTile + read : cached;
}

}  // namespace

// --- header source over the storage ----------------------------------------

TTdbStorageHeaderSource::TTdbStorageHeaderSource(TTdbClientStorage& storage)
    : FPage(storage.CreatePageSite()), FSize(FileLength(storage)) {}

// Requests are split at page borders: pos 4090 with count 10 copies 6 bytes from page 0 at offset
// 4090, then 4 bytes from page 1 at offset 0.
void TTdbStorageHeaderSource::Read(int64_t pos, uint8_t* data, size_t count) {
    while (count > 0) {
        const int32_t offset = static_cast<int32_t>(pos % kTableFilePageSize);
        const size_t chunk =
            std::min<size_t>(count, static_cast<size_t>(kTableFilePageSize - offset));
        FPage->LoadPage(static_cast<int32_t>(pos / kTableFilePageSize));
        FPage->CopyTo(offset, data, 0, static_cast<int32_t>(chunk));
        pos += static_cast<int64_t>(chunk);
        data += chunk;
        count -= chunk;
    }
}

// --- data file -----------------------------------------------------------------

TTdbDataFile::TTdbDataFile(TTdbServices& Services, TTdbPageManager& PageManager,
                           TdwFileSystem& FileSystem, std::u16string FileName)
    : FServices(&Services),
      FPageManager(&PageManager),
      FFileSystem(&FileSystem),
      FFileName(std::move(FileName)) {}

// Releases the page sites and storage through the same path as Close, so a file dropped while open
// detaches from the page manager.
TTdbDataFile::~TTdbDataFile() {
    CloseStorage();
}

int16_t TTdbDataFile::Failed(const ETdbEngine& Error) {
    return FServices->SetLastError(Error);
}

ETdbEngine TTdbDataFile::StorageError(int16_t Code) const {
    return ETdbEngine(Code, FFileName);
}

// The bare throw rethrows the exception being handled, so its type picks the branch; types not
// listed leave through this method to the caller.
int16_t TTdbDataFile::OpenFailed() {
    try {
        throw;
    } catch (const ETdbEngine& error) {
        return Failed(error);
    } catch (const ETdbPageManager&) {
        return Failed(StorageError(kTdbErrReadFile));
    } catch (const std::bad_alloc&) {
        // A definition block as large as a huge file claims.
        return Failed(ETdbEngine(kTdbErrNotEnoughMemory, TTdbMsgArgs{}));
    }
}

// The lists are moved, so Header is left holding moved-from lists; only Capacity is copied.
void TTdbDataFile::HandOutDefinitions(TTdbTableHeader& Header, int32_t& Capacity,
                                      std::u16string& CollationName, TTdbTypeDefs& Types,
                                      TTdbColumnDefs& ColumnDefs, TTdbCheckDefs& CheckDefs,
                                      TTdbCandidateKeyDefs& KeyDefs,
                                      TTdbForeignKeyDefs& ForeignKeyDefs) {
    Capacity = Header.Capacity;
    CollationName = std::move(Header.CollationName);
    Types = std::move(Header.Types);
    ColumnDefs = std::move(Header.Columns);
    CheckDefs = std::move(Header.Checks);
    KeyDefs = std::move(Header.Keys);
    ForeignKeyDefs = std::move(Header.ForeignKeys);
}

// The storage stays in a local pointer until Open succeeds, so a failed open destroys it on
// unwinding and FStorage stays null.
void TTdbDataFile::OpenStorage(bool ReadOnly, bool Exclusive) {
    auto storage =
        std::make_unique<TTdbClientStorage>(*FPageManager, *FFileSystem, FServices->FSessionHdl);
    storage->SetName(FFileName);
    storage->SetPageSize(kTableFilePageSize);
    try {
        storage->Open(ReadOnly, Exclusive);
    } catch (const ETdbPMStorageNotFound&) {
        throw ETdbEngine(kTdbErrFileNotFound, FFileName);
    } catch (const ETdbPMStorageAccessDenied&) {
        throw ETdbEngine(kTdbErrNoWriteAccess, FFileName);
    } catch (const ETdbPageManager&) {
        throw ETdbEngine(kTdbErrCannotOpen, FFileName);
    }
    FStorage = std::move(storage);
    // The record page site is bound to the newly attached storage, ready for ReadBytes and
    // WriteBytes.
    FPage = FStorage->CreatePageSite();
}

void TTdbDataFile::CreateStorage() {
    // The existence check comes first, so NewStorage never runs against a file that is already
    // there.
    if (FFileSystem->FileExists(FFileName)) throw ETdbEngine(kTdbErrFileExists, FFileName);
    auto storage =
        std::make_unique<TTdbClientStorage>(*FPageManager, *FFileSystem, FServices->FSessionHdl);
    storage->SetName(FFileName);
    storage->SetPageSize(kTableFilePageSize);
    try {
        storage->NewStorage();
    } catch (const ETdbPageManager&) {
        throw ETdbEngine(kTdbErrCannotOpen, FFileName);
    }
    FStorage = std::move(storage);
    FPage = FStorage->CreatePageSite();
}

void TTdbDataFile::CloseStorage() {
    // Both page sites are dropped before the storage is closed, and FHeaderPage is dropped so the
    // next WriteHeaderInt32 makes a site on the next storage.
    FHeaderPage.reset();
    FPage.reset();
    if (FStorage) {
        try {
            FStorage->Close();
        } catch (const ETdbPageManager&) {
            // The storage is detached either way; nothing is left to release.
        }
        FStorage.reset();
    }
    // FLevel -1 and a null FCryptor mark the file as not open again, so a later Open starts from
    // scratch.
    FLevel = -1;
    FCryptor = nullptr;
}

int16_t TTdbDataFile::Close() {
    CloseStorage();
    return 0;
}

int16_t TTdbDataFile::Flush() {
    // A closed file has nothing to flush and reports success.
    if (!FStorage) return 0;
    try {
        FStorage->Flush();
    } catch (const ETdbPageManager&) {
        return Failed(StorageError(kTdbErrWriteFile));
    }
    return 0;
}

int16_t TTdbDataFile::Undo() {
    if (!FStorage) return 0;
    try {
        FStorage->Undo();
    } catch (const ETdbPageManager&) {
        return Failed(StorageError(kTdbErrReadFile));
    }
    // The storage has rolled its pages back, so the in-memory index names and next record id are
    // read again to match them; a failure there is returned as its negated code.
    return RereadHeaderFields();
}

int16_t TTdbDataFile::Invalidate() {
    if (!FStorage) return 0;
    try {
        FStorage->Invalidate();
    } catch (const ETdbPageManager&) {
        return Failed(StorageError(kTdbErrReadFile));
    }
    return RereadHeaderFields();
}

int16_t TTdbDataFile::RereadHeaderFields() {
    if (const int16_t result = ReadIndexNames(); result < 0) return result;
    // ReadNextRecordId already updates FNextRecordId, so the value handed out here is not needed;
    // a failed index name read stops before it.
    int32_t nextRecordId = 0;
    return ReadNextRecordId(nextRecordId);
}

int16_t TTdbDataFile::UpdateDir() {
    if (!FStorage) return 0;
    try {
        FStorage->UpdateDir();
    } catch (const ETdbPageManager&) {
        // A failed directory update is reported with the cannot-open code and the file name.
        return Failed(StorageError(kTdbErrCannotOpen));
    }
    return 0;
}

// --- byte stream -----------------------------------------------------------------

void TTdbDataFile::ReadBytes(int64_t Pos, uint8_t* Data, size_t Count) {
    while (Count > 0) {
        const int32_t offset = static_cast<int32_t>(Pos % kTableFilePageSize);
        const size_t chunk =
            std::min<size_t>(Count, static_cast<size_t>(kTableFilePageSize - offset));
        // Same page split as TTdbStorageHeaderSource::Read, through the record page site FPage.
        FPage->LoadPage(static_cast<int32_t>(Pos / kTableFilePageSize));
        FPage->CopyTo(offset, Data, 0, static_cast<int32_t>(chunk));
        Pos += static_cast<int64_t>(chunk);
        Data += chunk;
        Count -= chunk;
    }
}

void TTdbDataFile::WriteBytes(int64_t Pos, const uint8_t* Data, size_t Count) {
    while (Count > 0) {
        const int32_t offset = static_cast<int32_t>(Pos % kTableFilePageSize);
        const size_t chunk =
            std::min<size_t>(Count, static_cast<size_t>(kTableFilePageSize - offset));
        // Pages are obtained with InitPage rather than LoadPage, which per the class's rule lets a
        // write past the end create them.
        FPage->InitPage(static_cast<int32_t>(Pos / kTableFilePageSize));
        FPage->CopyFrom(Data, 0, offset, static_cast<int32_t>(chunk));
        Pos += static_cast<int64_t>(chunk);
        Data += chunk;
        Count -= chunk;
    }
}

int32_t TTdbDataFile::ReadInt32At(int64_t Pos) {
    uint8_t b[4];
    ReadBytes(Pos, b, 4);
    // Little-endian: bytes {1, 2, 0, 0} give 1 + 2 * 256 = 513.
    return static_cast<int32_t>(uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) |
                                (uint32_t{b[3]} << 24));
}

void TTdbDataFile::WriteInt32At(int64_t Pos, int32_t Value) {
    // Shifting the unsigned copy keeps the bytes well defined for negatives; -1 is written as four
    // 0xFF bytes.
    const auto v = static_cast<uint32_t>(Value);
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                          static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    WriteBytes(Pos, b, 4);
}

void TTdbDataFile::WriteHeaderInt32(int64_t Pos, int32_t Value) {
    const auto page = static_cast<int32_t>(Pos / kTableFilePageSize);
    const auto offset = static_cast<int32_t>(Pos % kTableFilePageSize);
    // A value crossing a page border, e.g. Pos 4094 with offset 4094 + 4 > 4096, goes through the
    // byte stream instead.
    if (offset + 4 > kTableFilePageSize) {
        WriteInt32At(Pos, Value);
        return;
    }
    if (!FHeaderPage) FHeaderPage = FStorage->CreatePageSite();
    // Still on that page, the site needs no new attach (a tile gone stale
    // meanwhile is reloaded by the write).
    if (FHeaderPage->PageNo() != page) FHeaderPage->InitPage(page);
    FHeaderPage->WriteInt32(offset, Value);
}

// --- index names -----------------------------------------------------------------

int16_t TTdbDataFile::ReadIndexNames() {
    if (!FStorage) return Failed(ETdbEngine(kTdbErrCannotOpen, FFileName));
    try {
        // A fresh source per call, so its Size() is the file length measured at this read.
        TTdbStorageHeaderSource source(*FStorage);
        // The :: prefix calls the free parser of that name, not this member, and FLevel selects
        // the layout it expects.
        FIndexNames = ::ReadIndexNames(source, Kind(), FLevel);
    } catch (const ETdbEngine& error) {
        return Failed(error);
    } catch (const ETdbPageManager&) {
        return Failed(StorageError(kTdbErrReadFile));
    }
    return 0;
}

int16_t TTdbDataFile::WriteIndexNames() {
    if (!FStorage) return Failed(ETdbEngine(kTdbErrCannotOpen, FFileName));
    // Read-only is refused before encoding, so nothing is written to a storage opened for reading.
    if (FStorage->ReadOnly()) return Failed(ETdbEngine(kTdbErrNoWriteAccess, FFileName));
    try {
        const std::vector<uint8_t> bytes = EncodeIndexNames(Kind(), FLevel, FIndexNames);
        WriteBytes(IndexNamesStart(), bytes.data(), bytes.size());
    } catch (const ETdbEngine& error) {
        return Failed(error);
    } catch (const ETdbPageManager&) {
        return Failed(StorageError(kTdbErrWriteFile));
    }
    return 0;
}

int16_t TTdbDataFile::DeleteIndexName(int32_t IndexNo) {
    if (IndexNo < 1 || IndexNo > static_cast<int32_t>(FIndexNames.size()))
        return Failed(ETdbEngine(kTdbErrIndexNotFound, Decimal(IndexNo)));
    // IndexNo counts from 1; e.g. 1 erases the first name. Only the in-memory list changes.
    FIndexNames.erase(FIndexNames.begin() + (IndexNo - 1));
    return 0;
}

// --- record ids --------------------------------------------------------------------

int16_t TTdbDataFile::ReadNextRecordId(int32_t& RecordId) {
    if (!FStorage) return Failed(ETdbEngine(kTdbErrCannotOpen, FFileName));
    try {
        // A negative position means the header keeps no next record id, and the value in memory is
        // handed out as it is.
        if (NextRecordIdPosition() >= 0) FNextRecordId = ReadInt32At(NextRecordIdPosition());
    } catch (const ETdbPageManager&) {
        return Failed(StorageError(kTdbErrReadFile));
    }
    RecordId = FNextRecordId;
    return 0;
}

int16_t TTdbDataFile::WriteNextRecordId(int32_t RecordId) {
    if (!FStorage) return Failed(ETdbEngine(kTdbErrCannotOpen, FFileName));
    if (FStorage->ReadOnly()) return Failed(ETdbEngine(kTdbErrNoWriteAccess, FFileName));
    try {
        if (NextRecordIdPosition() >= 0) WriteInt32At(NextRecordIdPosition(), RecordId);
    } catch (const ETdbPageManager&) {
        return Failed(StorageError(kTdbErrWriteFile));
    }
    // The in-memory value changes only after the write succeeded, so a failed write leaves both
    // unchanged.
    FNextRecordId = RecordId;
    return 0;
}

int16_t TTdbDataFile::ObtainNewRecordId(int32_t& RecordId) {
    int32_t next = 0;
    if (const int16_t result = ReadNextRecordId(next); result < 0) return result;
    // The id after 2147483647 would be the null id.
    if (next == INT32_MAX)
        return Failed(
            ETdbEngine(kTdbErrValueOutOfRange,
                       TTdbMsgArgs{u"2147483648", u"RecordId", u"-2147483647", u"2147483647"}));
    // E.g. a stored 7 is handed out and 8 is stored; RecordId is set only after both steps
    // succeed.
    if (const int16_t result = WriteNextRecordId(next + 1); result < 0) return result;
    RecordId = next;
    return 0;
}

int16_t TTdbDataFile::RevokeRecordId(int32_t RecordId) {
    int32_t next = 0;
    if (const int16_t result = ReadNextRecordId(next); result < 0) return result;
    // Only the id just handed out can be taken back: handed out 7 with 8 stored writes 7 back,
    // while 9 stored leaves everything as it is. The INT32_MAX check keeps RecordId + 1 from
    // overflowing.
    if (RecordId == INT32_MAX || next != RecordId + 1) return 0;
    return WriteNextRecordId(RecordId);
}
