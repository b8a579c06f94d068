// The table file of a table (its header layout is in TdbTableHeader.h):
// TTdbDataFile is what heap and B+ organised files share: the record
// operations, the header fields that change after creation (index names, next
// record id) and the byte stream over the file's 4096-byte storage pages.
//
// A data file object belongs to one table object and is used by one thread at
// a time; the page manager guards the pages underneath. Operations return 0 or
// the negated engine error code, which they also record as the session's last
// error; they never throw. FLevel is -1 and FStorage null while the file is
// not open; on any failure of Open or NewFile the file is left closed and no
// storage stays attached.
#pragma once

#include "engine/core/TdbServices.h"
#include "engine/storage/TdbDefinitions.h"
#include "engine/storage/TdbPageMan.h"
#include "engine/storage/TdbTableHeader.h"
#include "engine/storage/dwCrypt.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr int32_t kTableFilePageSize = 4096;

// Engine error codes of opening a file.
constexpr int16_t kTdbErrCannotOpen = 1;
constexpr int16_t kTdbErrRecordNotFound = 19;
constexpr int16_t kTdbErrIndexNotFound = 36;
constexpr int16_t kTdbErrFileNotFound = 37;
constexpr int16_t kTdbErrInvalidParameter = 49;
constexpr int16_t kTdbErrTextConversion = 55;
constexpr int16_t kTdbErrValueOutOfRange = 81;
constexpr int16_t kTdbErrNotEnoughMemory = 99;
constexpr int16_t kTdbErrNoWriteAccess = 115;

// The bytes of an open table file through its storage pages; Size() is the
// length of the file on disk.
class TTdbStorageHeaderSource : public TTdbHeaderSource {
public:
    explicit TTdbStorageHeaderSource(TTdbClientStorage& storage);
    int64_t Size() override { return FSize; }
    void Read(int64_t pos, uint8_t* data, size_t count) override;

private:
    std::unique_ptr<TTdbStoragePageSite> FPage;
    int64_t FSize;
};

class TTdbDataFile {
public:
    // FileName is relative to the file system's base directory.
    TTdbDataFile(TTdbServices& Services, TTdbPageManager& PageManager, TdwFileSystem& FileSystem,
                 std::u16string FileName);
    virtual ~TTdbDataFile();
    TTdbDataFile(const TTdbDataFile&) = delete;
    TTdbDataFile& operator=(const TTdbDataFile&) = delete;

    // Reads the header and fills the lists; Cryptor takes the file's method and
    // stays in use (not owned) until Close.
    virtual int16_t Open(bool ReadOnly, bool Exclusive, TdwCryptor& Cryptor, int32_t& Capacity,
                         std::u16string& CollationName, TTdbTypeDefs& Types,
                         TTdbColumnDefs& ColumnDefs, TTdbCheckDefs& CheckDefs,
                         TTdbCandidateKeyDefs& KeyDefs, TTdbForeignKeyDefs& ForeignKeyDefs) = 0;
    // Creates the file and writes its header; ColumnDefs get their positions.
    virtual int16_t NewFile(int16_t Level, TdwCryptor& Cryptor, int32_t Capacity,
                            const std::u16string& CollationName, const TTdbTypeDefs& Types,
                            TTdbColumnDefs& ColumnDefs, const TTdbCheckDefs& CheckDefs,
                            const TTdbCandidateKeyDefs& KeyDefs,
                            const TTdbForeignKeyDefs& ForeignKeyDefs) = 0;

    // Delegated to the storage. Close drops what was not flushed. Undo and
    // Invalidate also read the header fields kept in memory again, so the file
    // is exactly as it was at the last flush (or as another program left it).
    virtual int16_t Close();
    virtual int16_t Flush();
    virtual int16_t Undo();
    virtual int16_t Invalidate();
    int16_t UpdateDir();
    bool IsOpen() const { return FStorage != nullptr; }

    // --- records -------------------------------------------------------------
    // Record numbers run from 1. Buffers hold RecordSize() bytes, plain; the
    // file keeps each record enciphered on its own with the table's cipher.

    // Whether DeleteRecord removes a record in place (else it only drops the
    // last one: the caller moves the last record into the gap first).
    virtual bool CanDelete() const = 0;
    virtual int32_t RecordCount() const = 0;
    // The bytes the header and the records take.
    virtual int64_t StorageSize() const = 0;
    virtual bool CanAppend() const = 0;
    // No records any more.
    virtual int16_t Clear() = 0;
    virtual int16_t Truncate() = 0;
    // A record number, or -19 when there is no such record.
    virtual int32_t GetFirstRecordNo() = 0;
    virtual int32_t GetNextRecordNo(int32_t RecNo) = 0;
    virtual int32_t GetPrevRecordNo(int32_t RecNo) = 0;
    virtual int32_t GetLastRecordNo() = 0;
    virtual int16_t ReadRecord(int32_t RecNo, uint8_t* Buffer) = 0;
    virtual int16_t WriteRecord(int32_t RecNo, const uint8_t* Buffer) = 0;
    // The new record's number, or a negated code.
    virtual int32_t InsertRecord(const uint8_t* RecBuffer) = 0;
    virtual int16_t DeleteRecord(int32_t RecNo) = 0;

    // The index name table of the header.
    int16_t ReadIndexNames();
    int16_t WriteIndexNames();
    // Removes entry IndexNo - 1 from the list (WriteIndexNames stores it).
    int16_t DeleteIndexName(int32_t IndexNo);

    // Hands out the stored next record id and stores it incremented by 1.
    int16_t ObtainNewRecordId(int32_t& RecordId);
    // Undoes the last ObtainNewRecordId if it handed out RecordId.
    int16_t RevokeRecordId(int32_t RecordId);
    int16_t ReadNextRecordId(int32_t& RecordId);
    int16_t WriteNextRecordId(int32_t RecordId);
    // The value the header gets when it is written.
    void SetNextRecordId(int32_t RecordId) { FNextRecordId = RecordId; }

    const std::u16string& FileName() const { return FFileName; }
    int16_t Level() const { return FLevel; }
    std::vector<std::u16string>& IndexNames() { return FIndexNames; }
    int32_t NextRecordId() const { return FNextRecordId; }
    uint16_t RecordSize() const { return FRecordSize; }
    int64_t RecordIdPosition() const { return FRecordIdPosition; }
    int64_t FileSize() const { return FFileSize; }
    TTdbClientStorage* Storage() const { return FStorage.get(); }

    // Where the header keeps the index name table (start and size), the record
    // count and the next record id (-1: nowhere).
    virtual int64_t IndexNamesStart() const = 0;
    virtual int32_t IndexNamesSize() const = 0;
    virtual int64_t RecordCountPosition() const = 0;
    virtual int64_t NextRecordIdPosition() const = 0;

protected:
    virtual TTdbDataFileKind Kind() const = 0;

    // The byte stream over the storage pages: page X div 4096 at X mod 4096.
    // Writing beyond the end creates the pages. Raise ETdbPageManager.
    void ReadBytes(int64_t Pos, uint8_t* Data, size_t Count);
    void WriteBytes(int64_t Pos, const uint8_t* Data, size_t Count);
    int32_t ReadInt32At(int64_t Pos);
    void WriteInt32At(int64_t Pos, int32_t Value);
    // The same through a page site of its own, for a header field written
    // with every record: the record's site stays on its page.
    void WriteHeaderInt32(int64_t Pos, int32_t Value);

    // Opens the storage; raises ETdbEngine 37, 115 or 1 with the file name.
    void OpenStorage(bool ReadOnly, bool Exclusive);
    // Creates the file; raises ETdbEngine 72 when it exists, 1 when it cannot be made.
    void CreateStorage();
    // Closes the storage and forgets the open file's state.
    void CloseStorage();
    // Reads the header fields kept in memory (index names, next record id)
    // from the storage again.
    virtual int16_t RereadHeaderFields();
    // Records the error of a failed operation as the last error; returns its negated code.
    int16_t Failed(const ETdbEngine& Error);
    // The error of a page-manager failure while reading (2) or writing (3).
    ETdbEngine StorageError(int16_t Code) const;
    // Called inside a catch block of Open: records what opening threw (engine
    // error, page-manager failure as 2, lack of memory as 99) as the last error
    // and returns its negated code; anything else is thrown on.
    int16_t OpenFailed();
    // Moves the definitions of a header read by Open into Open's out parameters.
    static void HandOutDefinitions(TTdbTableHeader& Header, int32_t& Capacity,
                                   std::u16string& CollationName, TTdbTypeDefs& Types,
                                   TTdbColumnDefs& ColumnDefs, TTdbCheckDefs& CheckDefs,
                                   TTdbCandidateKeyDefs& KeyDefs,
                                   TTdbForeignKeyDefs& ForeignKeyDefs);

    TTdbServices* FServices;
    TTdbPageManager* FPageManager;
    TdwFileSystem* FFileSystem;
    std::u16string FFileName;
    int16_t FLevel = -1;
    std::unique_ptr<TTdbClientStorage> FStorage;
    std::unique_ptr<TTdbStoragePageSite> FPage;
    std::unique_ptr<TTdbStoragePageSite> FHeaderPage; // made on the first WriteHeaderInt32
    TdwCryptor* FCryptor = nullptr;
    std::u16string FPassword;
    std::vector<std::u16string> FIndexNames;
    int32_t FNextRecordId = 1;
    int64_t FFileSize = 0;  // bytes on disk when opened or created
    uint16_t FRecordSize = 0;
    int64_t FRecordIdPosition = -1;  // offset of the RecordId field in the record
};
