/*
 * Keeps a heap table file in which records follow the header at fixed size, with each record
 * number mapped to a byte offset only by arithmetic. Open and NewFile decode or encode the header
 * and then call TakeHeader, which copies the header's level, counts, record size, record start and
 * header field positions into the members every record method uses. The record count is held in
 * FRecordCount and in the header at RecordCountPosition. StoreRecordCount writes both and resizes
 * the storage's page count, so that inserting appends at the end and deleting lowers the count.
 * Record bytes are encrypted with the cryptor's block encryption on the way out and decrypted on
 * the way in.
 */
#include "engine/storage/TdbHeapDataFile.h"

#include "engine/core/TdbError.h"
#include "engine/storage/TdbFileNames.h"

#include <algorithm>
#include <climits>
#include <new>

// Must follow every header decode or encode; the record methods rely on the offsets and positions
// it sets.
void TTdbHeapDataFile::TakeHeader(const TTdbTableHeader& Header, TdwCryptor& Cryptor) {
    FLevel = Header.Level;
    FCryptor = &Cryptor;
    FPassword = Cryptor.Password();
    FIndexNames = Header.IndexNames;
    FNextRecordId = Header.NextRecordId;
    FRecordCount = Header.RecordCount;
    FRecordSize = Header.RecordSize;
    FFileOffset = Header.RecordsStart;
    FBerList = Header.RangeEntries;
    const TTdbRecordIdColumnDef* idColumn = Header.Columns.RecordIdColumn();
    // -1 when the table has no record id column.
    FRecordIdPosition = idColumn ? idColumn->Position : -1;
    // The header field positions depend on kind, level, record start and whether an id column
    // exists; RecordCountPosition and NextRecordIdPosition read them.
    FPositions = HeaderPositions(TTdbDataFileKind::Heap, FLevel, FFileOffset, idColumn != nullptr);
}

void TTdbHeapDataFile::RepairRecordCount() {
    // Whole records that fit between the record start and the file end: size 10000, offset 1000
    // and record size 100 give room 90, so a stored count of 95 becomes 90.
    const int64_t room = std::max<int64_t>(0, FFileSize - FFileOffset) / FRecordSize;
    // A count that fits is kept, even if the file holds more bytes.
    if (FRecordCount <= room) return;
    FRecordCount = static_cast<int32_t>(room);
    // A read-only open keeps the lowered count in memory only.
    if (FStorage->ReadOnly()) return;
    try {
        WriteInt32At(RecordCountPosition(), FRecordCount);
        FStorage->Flush();
    } catch (const ETdbPageManager&) {
        throw StorageError(kTdbErrWriteFile);
    }
}

int16_t TTdbHeapDataFile::Open(bool ReadOnly, bool Exclusive, TdwCryptor& Cryptor,
                               int32_t& Capacity, std::u16string& CollationName,
                               TTdbTypeDefs& Types, TTdbColumnDefs& ColumnDefs,
                               TTdbCheckDefs& CheckDefs, TTdbCandidateKeyDefs& KeyDefs,
                               TTdbForeignKeyDefs& ForeignKeyDefs) {
    // Drops any storage left from an earlier open before opening again.
    CloseStorage();
    try {
        OpenStorage(ReadOnly, Exclusive);
        TTdbStorageHeaderSource source(*FStorage);
        FFileSize = source.Size();
        // A B+ organised file is not a heap file, whatever else it holds.
        if (FFileSize >= 4 && ReadInt32At(0) == static_cast<int32_t>(kBPlusDataFileMagic))
            throw ETdbEngine(kTdbErrOldTableVersion, TTdbMsgArgs{});
        TTdbTableHeader header = ReadTableHeader(source, Cryptor, TableBaseName(FFileName));
        TakeHeader(header, Cryptor);
        // Needs FFileSize from the header source and FFileOffset and FRecordSize from TakeHeader.
        RepairRecordCount();

        HandOutDefinitions(header, Capacity, CollationName, Types, ColumnDefs, CheckDefs, KeyDefs,
                           ForeignKeyDefs);
    } catch (...) {
        // The catch-all closes the storage for every failure, including a bad header or password,
        // before OpenFailed makes the result.
        CloseStorage();
        return OpenFailed();
    }
    return 0;
}

int16_t TTdbHeapDataFile::NewFile(int16_t Level, TdwCryptor& Cryptor, int32_t Capacity,
                                  const std::u16string& CollationName,
                                  const TTdbTypeDefs& /*Types*/, TTdbColumnDefs& ColumnDefs,
                                  const TTdbCheckDefs& CheckDefs,
                                  const TTdbCandidateKeyDefs& KeyDefs,
                                  const TTdbForeignKeyDefs& ForeignKeyDefs) {
    // Checks run in order: level, capacity, encryption at that level, encryption setup, an
    // existing file, then the column layout; nothing is on disk before CreateStorage.
    CloseStorage();
    const std::u16string tableName = TableBaseName(FFileName);
    TTdbTableHeader header;
    std::vector<uint8_t> bytes;
    try {
        if (Level < 1 || Level > kMaxTableLevel)
            throw ETdbEngine(kTdbErrInvalidParameter, u"Level");
        if (Capacity <= 0) throw ETdbEngine(kTdbErrInvalidParameter, u"Capacity");
        const std::u16string_view feature =
            UnavailableEncryptionFeature(Level, Cryptor.EncryptionMethod());
        if (!feature.empty())
            throw ETdbEngine(kTdbErrLevelFeature, TTdbMsgArgs{tableName, std::u16string(feature)});
        if (!Cryptor.CreateEncryption()) throw ETdbEngine(kTdbErrInvalidPassword, TTdbMsgArgs{});
        if (FFileSystem->FileExists(FFileName)) throw ETdbEngine(kTdbErrFileExists, FFileName);

        // AssignPositions lays out the columns and returns the record size, which must fit the
        // format's limits.
        const int32_t recordSize = ColumnDefs.AssignPositions();
        if (recordSize <= 0 || recordSize > kMaxRecordSize || ColumnDefs.Count() > kMaxColumnCount)
            throw ETdbEngine(kTdbErrTooManyColumns, TTdbMsgArgs{});
        const TTdbRecordIdColumnDef* idColumn = ColumnDefs.RecordIdColumn();
        header.Level = Level;
        // Without an id column the next id stays at the current FNextRecordId.
        header.NextRecordId = idColumn ? idColumn->StartValue : FNextRecordId;
        // Index names and range entries come from what was set on this object before NewFile.
        header.IndexNames = FIndexNames;
        header.Capacity = Capacity;
        header.CollationName = CollationName;
        header.RecordSize = static_cast<uint16_t>(recordSize);
        header.Columns = ColumnDefs.Clone();
        header.Keys = KeyDefs;
        header.Checks = CheckDefs;
        header.ForeignKeys = ForeignKeyDefs;
        header.RangeEntries = FBerList;
        bytes = EncodeTableHeader(header, Cryptor, tableName);
        // Records start right after the encoded header, so a new table's file is exactly the
        // header bytes.
        header.RecordsStart = static_cast<int64_t>(bytes.size());
        CreateStorage();
    } catch (const ETdbEngine& error) {
        return Failed(error);
    }
    try {
        WriteBytes(0, bytes.data(), bytes.size());
        FStorage->Flush();
    } catch (const ETdbPageManager&) {
        // A failed first write is undone, closed and deleted, so that a later NewFile does not
        // stop at kTdbErrFileExists.
        FStorage->Undo();
        CloseStorage();
        FFileSystem->DeleteFile(FFileName);
        return Failed(StorageError(kTdbErrWriteFile));
    }
    // Runs only after the write succeeded, with RecordsStart now set in the header.
    TakeHeader(header, Cryptor);
    FFileSize = FStorage->Size();
    return 0;
}

int16_t TTdbHeapDataFile::RereadHeaderFields() {
    try {
        // A negative count read from disk counts as 0.
        FRecordCount = std::max(0, ReadInt32At(RecordCountPosition()));
    } catch (const ETdbPageManager&) {
        return Failed(StorageError(kTdbErrReadFile));
    }
    return TTdbDataFile::RereadHeaderFields();
}

// --- records ---------------------------------------------------------------------

int64_t TTdbHeapDataFile::StorageSize() const {
    // Computed in 64 bits: offset 512 and 3 records of 100 bytes give 812.
    return FFileOffset + int64_t{FRecordCount} * FRecordSize;
}

bool TTdbHeapDataFile::CanAppend() const {
    // Size after one more record, rounded up to whole pages, must stay a 32-bit page count.
    const int64_t end = StorageSize() + FRecordSize;
    return FRecordCount < INT32_MAX &&
           (end + kTableFilePageSize - 1) / kTableFilePageSize <= INT32_MAX;
}

int64_t TTdbHeapDataFile::RecordPosition(int32_t RecNo) const {
    // Record 3 with offset 512 and size 100 starts at 712; callers check RecNo first.
    return FFileOffset + int64_t{RecNo - 1} * FRecordSize;
}

int16_t TTdbHeapDataFile::CheckWritable() {
    // An unopened file reports kTdbErrCannotOpen before read-only is checked.
    if (!FStorage) return Failed(ETdbEngine(kTdbErrCannotOpen, FFileName));
    if (FStorage->ReadOnly()) return Failed(ETdbEngine(kTdbErrNoWriteAccess, FFileName));
    return 0;
}

void TTdbHeapDataFile::StoreRecordCount(int32_t Count) {
    // The header is written first, so a throw leaves FRecordCount and the page count unchanged.
    WriteHeaderInt32(RecordCountPosition(), Count);
    // A file that shrinks gives up its last pages: no site stays on them.
    if (Count < FRecordCount) FPage->UnloadPage();
    FRecordCount = Count;
    // Offset 512, record size 100 and count 50 give 5512 bytes, which round up to 2 pages.
    const int64_t pages = (StorageSize() + kTableFilePageSize - 1) / kTableFilePageSize;
    FStorage->SetPageCount(static_cast<int32_t>(pages));
}

int16_t TTdbHeapDataFile::Clear() {
    if (const int16_t result = CheckWritable(); result < 0) return result;
    try {
        // Count 0 leaves only the pages the header needs.
        StoreRecordCount(0);
    } catch (const ETdbPageManager&) {
        return Failed(StorageError(kTdbErrWriteFile));
    }
    return 0;
}

int32_t TTdbHeapDataFile::GetFirstRecordNo() {
    return GetNextRecordNo(0);
}

int32_t TTdbHeapDataFile::GetNextRecordNo(int32_t RecNo) {
    // 0 stands for the place before the first record, which GetFirstRecordNo passes; on an empty
    // table it already fails.
    if (RecNo < 0 || RecNo >= FRecordCount)
        return Failed(ETdbEngine(kTdbErrRecordNotFound, TTdbMsgArgs{}));
    return RecNo + 1;
}

int32_t TTdbHeapDataFile::GetPrevRecordNo(int32_t RecNo) {
    // Count + 1 is accepted as the place after the last record: with 5 records, RecNo 6 gives 5.
    if (RecNo <= 1 || int64_t{RecNo} - 1 > FRecordCount)
        return Failed(ETdbEngine(kTdbErrRecordNotFound, TTdbMsgArgs{}));
    return RecNo - 1;
}

int32_t TTdbHeapDataFile::GetLastRecordNo() {
    if (FRecordCount < 1) return Failed(ETdbEngine(kTdbErrRecordNotFound, TTdbMsgArgs{}));
    return FRecordCount;
}

int16_t TTdbHeapDataFile::ReadRecord(int32_t RecNo, uint8_t* Buffer) {
    if (!FStorage) return Failed(ETdbEngine(kTdbErrCannotOpen, FFileName));
    if (RecNo < 1 || RecNo > FRecordCount)
        return Failed(ETdbEngine(kTdbErrRecordNotFound, TTdbMsgArgs{}));
    try {
        // Ciphertext lands in the caller's buffer, which must hold FRecordSize bytes, and is
        // decrypted there in place.
        ReadBytes(RecordPosition(RecNo), Buffer, FRecordSize);
    } catch (const ETdbPageManager&) {
        return Failed(StorageError(kTdbErrReadFile));
    }
    FCryptor->Encryption().DecryptBlock(Buffer, FRecordSize);
    return 0;
}

int16_t TTdbHeapDataFile::WriteRecord(int32_t RecNo, const uint8_t* Buffer) {
    if (RecNo < 1) return Failed(StorageError(kTdbErrWriteFile));
    if (RecNo > FRecordCount) return Failed(ETdbEngine(kTdbErrRecordNotFound, TTdbMsgArgs{}));
    if (const int16_t result = CheckWritable(); result < 0) return result;
    // Encrypts a copy so that the caller's buffer keeps its plain bytes.
    std::vector<uint8_t> cipher(Buffer, Buffer + FRecordSize);
    FCryptor->Encryption().EncryptBlock(cipher.data(), cipher.size());
    try {
        WriteBytes(RecordPosition(RecNo), cipher.data(), cipher.size());
    } catch (const ETdbPageManager&) {
        return Failed(StorageError(kTdbErrWriteFile));
    }
    return 0;
}

int32_t TTdbHeapDataFile::InsertRecord(const uint8_t* RecBuffer) {
    if (const int16_t result = CheckWritable(); result < 0) return result;
    if (!CanAppend()) return Failed(StorageError(kTdbErrWriteFile));
    // A new record always takes the number after the last one, and that number is returned.
    const int32_t recNo = FRecordCount + 1;
    std::vector<uint8_t> cipher(RecBuffer, RecBuffer + FRecordSize);
    FCryptor->Encryption().EncryptBlock(cipher.data(), cipher.size());
    try {
        // The record bytes are written before the count, so a failure while storing the count
        // leaves them past the stored count, outside the table.
        WriteBytes(RecordPosition(recNo), cipher.data(), cipher.size());
        StoreRecordCount(recNo);
    } catch (const ETdbPageManager&) {
        return Failed(StorageError(kTdbErrWriteFile));
    }
    return recNo;
}

int16_t TTdbHeapDataFile::DeleteRecord(int32_t RecNo) {
    if (const int16_t result = CheckWritable(); result < 0) return result;
    if (RecNo < 1 || RecNo > FRecordCount)
        return Failed(ETdbEngine(kTdbErrRecordNotFound, TTdbMsgArgs{}));
    try {
        // Only the count drops by one and trailing pages go; no record bytes move, so the slot
        // that disappears is the one at the old count.
        StoreRecordCount(FRecordCount - 1);
    } catch (const ETdbPageManager&) {
        return Failed(StorageError(kTdbErrWriteFile));
    }
    return 0;
}
