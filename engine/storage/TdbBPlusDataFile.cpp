/*
 * Stores a table's records in a B+ tree keyed by the RecordId held little-endian in each record's
 * first four bytes, so a record number is the id itself, not a position. The encoded table header
 * fills the pages before RecordsStart, and the tree numbers its pages from FPageBase. Open and
 * NewFile check or write that header, then call TakeHeader before AttachTree, because the tree's
 * value size comes from FRecordSize. Every search writes into the shared FItem buffer, which
 * RecordNoFrom and ReadRecord then read. Values are encrypted in the tree while keys stay plain,
 * and failures come back from Failed as negative results that callers test with < 0.
 */
#include "engine/storage/TdbBPlusDataFile.h"

#include "engine/core/TdbError.h"
#include "engine/expr/TdbTypeCodes.h"
#include "engine/storage/TdbFileNames.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace {

constexpr int32_t kTreeOffset = 11;  // the tree header in page 0
constexpr int32_t kKeySize = 4;      // the RecordId at the start of a record
constexpr int16_t kTdbErrNotUnique = 30;

// Reads the first four bytes as a signed little-endian int32; a shorter item is padded with zero
// bytes, so an empty span gives 0.
int32_t KeyOf(std::span<const uint8_t> Item) {
    uint8_t bytes[kKeySize] = {};
    std::memcpy(bytes, Item.data(), std::min(Item.size(), sizeof bytes));
    return static_cast<int32_t>(GetLE32(bytes));
}

// Tree order is by id as a signed number, the order in which the first, last, next and previous
// record searches walk.
bool KeyLess(std::span<const uint8_t> X, std::span<const uint8_t> Y) {
    return KeyOf(X) < KeyOf(Y);
}

// Widens each ASCII digit (and a leading minus) to one UTF-16 unit, e.g. -42 gives u"-42", for
// error messages.
std::u16string Decimal(int64_t Value) {
    const std::string digits = std::to_string(Value);
    return std::u16string(digits.begin(), digits.end());
}

}  // namespace

// Used both to reject an oversized record size read from a header in Open and to cap the record
// size in NewFile.
int32_t TTdbBPlusDataFile::MaxRecordSize() {
    // With a value of at least 4 bytes the room for the key shrinks byte by
    // byte as the value grows; the record is the 4-byte key and the value.
    return TTdbBPlusTree::MaxKeySizeFor(kTableFilePageSize, kKeySize) + kKeySize;
}

void TTdbBPlusDataFile::CloseAll() {
    // The tree holds a reference to *FStorage, so it is released before the storage closes.
    FTree.reset();
    CloseStorage();
}

int16_t TTdbBPlusDataFile::Close() {
    CloseAll();
    return 0;
}

void TTdbBPlusDataFile::AttachTree(int64_t TreeStart) {
    // The number of pages before the tree, minus one: a tree starting at page 2 gives FPageBase 1.
    FPageBase = static_cast<int32_t>(TreeStart / kTableFilePageSize) - 1;
    // The tree's value size is the record without its 4-byte key.
    FTree = std::make_unique<TTdbBPlusTree>(*FStorage, kTreeOffset, KeyLess, FRecordSize - kKeySize);
    FTree->SetPageBase(FPageBase);
    FTree->SetKeySizeLimit(kKeySize);
    // FItem is the scratch item that every tree search writes into, so it must hold a full record.
    FItem.assign(FRecordSize, 0);
}

void TTdbBPlusDataFile::TakeHeader(const TTdbTableHeader& Header, TdwCryptor& Cryptor) {
    FLevel = Header.Level;
    // Only a pointer is kept, so the cryptor must outlive the open file.
    FCryptor = &Cryptor;
    FPassword = Cryptor.Password();
    FIndexNames = Header.IndexNames;
    FNextRecordId = Header.NextRecordId;
    FRecordSize = Header.RecordSize;
    // The RecordId always sits at the start of the record, as Open and NewFile both require.
    FRecordIdPosition = 0;
    FIdColumnName = Header.Columns[0].Name;
    FPositions = HeaderPositions(TTdbDataFileKind::BPlus, FLevel, Header.RecordsStart, true);
}

int16_t TTdbBPlusDataFile::Open(bool ReadOnly, bool Exclusive, TdwCryptor& Cryptor,
                                int32_t& Capacity, std::u16string& CollationName,
                                TTdbTypeDefs& Types, TTdbColumnDefs& ColumnDefs,
                                TTdbCheckDefs& CheckDefs, TTdbCandidateKeyDefs& KeyDefs,
                                TTdbForeignKeyDefs& ForeignKeyDefs) {
    // Any earlier tree and storage are dropped first, so a failed open leaves nothing half
    // attached.
    CloseAll();
    try {
        OpenStorage(ReadOnly, Exclusive);
        TTdbStorageHeaderSource source(*FStorage);
        FFileSize = source.Size();
        TTdbTableHeader header = ReadTableHeader(source, Cryptor, TableBaseName(FFileName));
        if (header.Kind != TTdbDataFileKind::BPlus)
            throw ETdbEngine(kTdbErrOldTableVersion, TTdbMsgArgs{});
        // The records hang on their RecordId; the tree starts on a page boundary
        // after at least the two pages the fixed header fields need.
        const TTdbColumnDef& first = header.Columns[0];
        // Rejects a header whose first column is not a 4-byte RecordId at position 0, whose
        // records are larger than one tree page can hold, or whose tree would not start on a page
        // boundary at page 2 or later.
        if (first.TypeCode() != kTypeRecordId || first.Position != 0 || first.Size != kKeySize ||
            header.RecordSize > MaxRecordSize() || header.RecordsStart % kTableFilePageSize != 0 ||
            header.RecordsStart < 2 * kTableFilePageSize)
            throw ETdbEngine(kTdbErrCorruptHeader, TTdbMsgArgs{});
        TakeHeader(header, Cryptor);
        AttachTree(header.RecordsStart);
        try {
            // Damage found while opening the tree is reported as a corrupt header rather than as a
            // tree error.
            FTree->Open();
        } catch (const ETdbTreeDamage&) {
            throw ETdbEngine(kTdbErrCorruptHeader, TTdbMsgArgs{});
        }
        // A tree built with another page size could not share the table file's page numbering.
        if (FTree->PageSize() != kTableFilePageSize)
            throw ETdbEngine(kTdbErrCorruptHeader, TTdbMsgArgs{});

        HandOutDefinitions(header, Capacity, CollationName, Types, ColumnDefs, CheckDefs, KeyDefs,
                           ForeignKeyDefs);
    } catch (...) {
        CloseAll();
        return OpenFailed();
    }
    return 0;
}

int16_t TTdbBPlusDataFile::NewFile(int16_t Level, TdwCryptor& Cryptor, int32_t Capacity,
                                   const std::u16string& CollationName,
                                   const TTdbTypeDefs& /*Types*/, TTdbColumnDefs& ColumnDefs,
                                   const TTdbCheckDefs& CheckDefs,
                                   const TTdbCandidateKeyDefs& KeyDefs,
                                   const TTdbForeignKeyDefs& ForeignKeyDefs) {
    CloseAll();
    const std::u16string tableName = TableBaseName(FFileName);
    TTdbTableHeader header;
    header.Kind = TTdbDataFileKind::BPlus;
    std::vector<uint8_t> bytes;
    try {
        // Records keyed by id are only offered at the highest table level.
        if (Level != kMaxTableLevel)
            throw ETdbEngine(kTdbErrLevelFeature,
                             TTdbMsgArgs{tableName, u"records organised by their record id"});
        if (Capacity <= 0) throw ETdbEngine(kTdbErrInvalidParameter, u"Capacity");
        const std::u16string_view feature =
            UnavailableEncryptionFeature(Level, Cryptor.EncryptionMethod());
        if (!feature.empty())
            throw ETdbEngine(kTdbErrLevelFeature, TTdbMsgArgs{tableName, std::u16string(feature)});
        // A false result from creating the encryption is reported as a wrong password.
        if (!Cryptor.CreateEncryption()) throw ETdbEngine(kTdbErrInvalidPassword, TTdbMsgArgs{});
        if (FFileSystem->FileExists(FFileName)) throw ETdbEngine(kTdbErrFileExists, FFileName);

        // AssignPositions lays out the columns and returns the record size; the RecordId check
        // below relies on column 0 being at the start.
        const int32_t recordSize = ColumnDefs.AssignPositions();
        if (recordSize <= 0 || recordSize > kMaxRecordSize || ColumnDefs.Count() > kMaxColumnCount)
            throw ETdbEngine(kTdbErrTooManyColumns, TTdbMsgArgs{});
        if (ColumnDefs[0].TypeCode() != kTypeRecordId || ColumnDefs[0].Size != kKeySize)
            throw ETdbEngine(kTdbErrLevelFeature,
                             TTdbMsgArgs{tableName, u"First column must be a record id"});
        // Checked after the general column limits, so the message can name this organisation's
        // own, smaller maximum.
        if (recordSize > MaxRecordSize())
            throw ETdbEngine(kTdbErrLevelFeature,
                             TTdbMsgArgs{tableName, u"records of more than " +
                                                        Decimal(MaxRecordSize()) +
                                                        u" bytes organised by their record id"});
        header.Level = Level;
        // The first id handed out is the RecordId column's start value.
        header.NextRecordId = ColumnDefs.RecordIdColumn()->StartValue;
        header.IndexNames = FIndexNames;
        header.Capacity = Capacity;
        header.CollationName = CollationName;
        header.RecordSize = static_cast<uint16_t>(recordSize);
        header.Columns = ColumnDefs.Clone();
        header.Keys = KeyDefs;
        header.Checks = CheckDefs;
        header.ForeignKeys = ForeignKeyDefs;
        bytes = EncodeTableHeader(header, Cryptor, tableName);
        // The tree begins right after the encoded header bytes.
        header.RecordsStart = static_cast<int64_t>(bytes.size());
        CreateStorage();
    } catch (const ETdbEngine& error) {
        // Errors raised before the storage is written are returned as they are, and no file is
        // deleted.
        return Failed(error);
    }
    try {
        // The header goes at offset 0, and the empty tree is then created and flushed behind it.
        WriteBytes(0, bytes.data(), bytes.size());
        TakeHeader(header, Cryptor);
        AttachTree(header.RecordsStart);
        FTree->New(kTableFilePageSize);
        FTree->Flush();
    } catch (const ETdbTreeDamage&) {
        // On a tree or page failure the writes are undone, the file is closed and deleted, and a
        // write error is reported.
        FStorage->Undo();
        CloseAll();
        FFileSystem->DeleteFile(FFileName);
        return Failed(StorageError(kTdbErrWriteFile));
    } catch (const ETdbPageManager&) {
        FStorage->Undo();
        CloseAll();
        FFileSystem->DeleteFile(FFileName);
        return Failed(StorageError(kTdbErrWriteFile));
    }
    FFileSize = FStorage->Size();
    return 0;
}

int16_t TTdbBPlusDataFile::Flush() {
    // With no tree attached, the base class handles the call.
    if (!FTree) return TTdbDataFile::Flush();
    try {
        FTree->Flush();
    } catch (const ETdbPageManager&) {
        return Failed(StorageError(kTdbErrWriteFile));
    }
    return 0;
}

int16_t TTdbBPlusDataFile::Undo() {
    if (!FTree) return TTdbDataFile::Undo();
    try {
        FTree->Undo();
    } catch (const ETdbTreeDamage&) {
        return Failed(ETdbEngine(kTdbErrCorruptHeader, TTdbMsgArgs{}));
    } catch (const ETdbPageManager&) {
        return Failed(StorageError(kTdbErrReadFile));
    }
    // After the tree rolls back, header fields cached from the file are read again so they match
    // it.
    return RereadHeaderFields();
}

int16_t TTdbBPlusDataFile::Invalidate() {
    if (!FTree) return TTdbDataFile::Invalidate();
    try {
        // Uses the same error mapping and header refresh as Undo, but asks the tree to Update
        // instead of rolling back.
        FTree->Update();
    } catch (const ETdbTreeDamage&) {
        return Failed(ETdbEngine(kTdbErrCorruptHeader, TTdbMsgArgs{}));
    } catch (const ETdbPageManager&) {
        return Failed(StorageError(kTdbErrReadFile));
    }
    return RereadHeaderFields();
}

// --- records ---------------------------------------------------------------------

int32_t TTdbBPlusDataFile::RecordCount() const {
    // The tree's item count, or 0 when no tree is attached.
    return FTree ? FTree->ItemCount() : 0;
}

int64_t TTdbBPlusDataFile::StorageSize() const {
    if (!FTree) return 0;
    // Counts the tree pages plus the FPageBase + 1 pages in front of them; e.g. FPageBase 1 and 3
    // tree pages give 5 pages.
    return (FTree->TreePageCount() + 1 + FPageBase) * int64_t{kTableFilePageSize};
}

bool TTdbBPlusDataFile::CanAppend() const {
    // Stops at INT32_MAX items, so the count still fits the int32 that RecordCount returns.
    return FTree && FTree->ItemCount() < INT32_MAX;
}

int16_t TTdbBPlusDataFile::CheckWritable() {
    if (!FTree) return Failed(ETdbEngine(kTdbErrCannotOpen, FFileName));
    if (FStorage->ReadOnly()) return Failed(ETdbEngine(kTdbErrNoWriteAccess, FFileName));
    return 0;
}

// A tree that cannot change reports the table file's write error, except
// when it has run out of pages.
int16_t TTdbBPlusDataFile::TreeChangeFailed(const ETdbEngine& Error) {
    if (Error.Code() == kTdbErrIndexCapacity) return Failed(Error);
    return Failed(StorageError(kTdbErrWriteFile));
}

int16_t TTdbBPlusDataFile::Clear() {
    if (const int16_t result = CheckWritable(); result < 0) return result;
    try {
        FTree->Clear();
    } catch (const ETdbEngine& error) {
        return TreeChangeFailed(error);
    }
    return 0;
}

int32_t TTdbBPlusDataFile::RecordNoFrom(int16_t SearchResult) {
    // Maps a tree search result to a record number: the id of the item just found into FItem, or a
    // negative failure.
    if (SearchResult == kTreePageError) return Failed(StorageError(kTdbErrReadFile));
    if (SearchResult != kTreeFound) return Failed(ETdbEngine(kTdbErrRecordNotFound, TTdbMsgArgs{}));
    return KeyOf(FItem);
}

int32_t TTdbBPlusDataFile::GetFirstRecordNo() {
    if (!FTree) return Failed(ETdbEngine(kTdbErrCannotOpen, FFileName));
    return RecordNoFrom(FTree->FindFirst(FItem));
}

int32_t TTdbBPlusDataFile::GetLastRecordNo() {
    if (!FTree) return Failed(ETdbEngine(kTdbErrCannotOpen, FFileName));
    return RecordNoFrom(FTree->FindLast(FItem));
}

int32_t TTdbBPlusDataFile::GetNextRecordNo(int32_t RecNo) {
    if (!FTree) return Failed(ETdbEngine(kTdbErrCannotOpen, FFileName));
    // RecNo + 1 would overflow at INT32_MAX; RecNo 0 searches from 1 and so gives the first
    // record.
    if (RecNo < 0 || RecNo == INT32_MAX)
        return Failed(ETdbEngine(kTdbErrRecordNotFound, TTdbMsgArgs{}));
    uint8_t key[kKeySize];
    PutLE32(key, static_cast<uint32_t>(RecNo + 1));
    return RecordNoFrom(FTree->Find(key, FItem));
}

int32_t TTdbBPlusDataFile::GetPrevRecordNo(int32_t RecNo) {
    if (!FTree) return Failed(ETdbEngine(kTdbErrCannotOpen, FFileName));
    // Ids start at 1, so nothing can lie before record 1.
    if (RecNo <= 1) return Failed(ETdbEngine(kTdbErrRecordNotFound, TTdbMsgArgs{}));
    uint8_t key[kKeySize];
    PutLE32(key, static_cast<uint32_t>(RecNo));
    // The first record at or after RecNo; the one before it is the answer.
    const int16_t found = FTree->Find(key, FItem);
    // With no item at or after RecNo, every record is smaller, so the last one is the answer. With
    // ids 3, 7 and 9: RecNo 8 finds 9 and steps back to 7; RecNo 10 finds nothing and gives 9;
    // RecNo 3 finds 3, and FindPrev has nothing before it.
    if (found == kTreeNoItem) return RecordNoFrom(FTree->FindLast(FItem));
    if (found != kTreeFound) return RecordNoFrom(found);
    // Uses the key of the item found, so FindPrev starts from an id that exists.
    std::memcpy(key, FItem.data(), kKeySize);
    return RecordNoFrom(FTree->FindPrev(key, FItem));
}

// Makes no FTree check, so callers must test it first.
int16_t TTdbBPlusDataFile::Lookup(int32_t Key) {
    uint8_t key[kKeySize];
    PutLE32(key, static_cast<uint32_t>(Key));
    const int16_t found = FTree->Find(key, FItem);
    // Find returns the first item at or after the key, so an item with another id means the key
    // itself is absent.
    if (found == kTreeFound && KeyOf(FItem) != Key) return kTreeNoItem;
    return found;
}

bool TTdbBPlusDataFile::FindItem(int32_t Key, int16_t& Result) {
    // Result stays 0 on success; otherwise it holds the negative code from Failed.
    Result = 0;
    const int16_t found = Lookup(Key);
    if (found == kTreeFound) return true;
    Result = found == kTreePageError ? Failed(StorageError(kTdbErrReadFile))
                                     : Failed(ETdbEngine(kTdbErrRecordNotFound, TTdbMsgArgs{}));
    return false;
}

int16_t TTdbBPlusDataFile::ReadRecord(int32_t RecNo, uint8_t* Buffer) {
    if (!FTree) return Failed(ETdbEngine(kTdbErrCannotOpen, FFileName));
    // Stored ids start at 1, so lower numbers cannot be found.
    if (RecNo < 1) return Failed(ETdbEngine(kTdbErrRecordNotFound, TTdbMsgArgs{}));
    int16_t result = 0;
    if (!FindItem(RecNo, result)) return result;
    // Buffer must hold FRecordSize bytes; the key is copied as stored and only the value after it
    // is decrypted.
    std::memcpy(Buffer, FItem.data(), FRecordSize);
    if (FRecordSize > kKeySize)
        FCryptor->Encryption().DecryptBlock(Buffer + kKeySize, FRecordSize - kKeySize);
    return 0;
}

int16_t TTdbBPlusDataFile::InsertItem(const uint8_t* Record) {
    // The copy is encrypted, leaving the caller's record unchanged; the key stays plain so the
    // tree orders by the real id.
    std::vector<uint8_t> item(Record, Record + FRecordSize);
    if (FRecordSize > kKeySize)
        FCryptor->Encryption().EncryptBlock(item.data() + kKeySize, FRecordSize - kKeySize);
    try {
        // Insert returns false when the id is already taken.
        if (!FTree->Insert(item))
            return Failed(ETdbEngine(kTdbErrNotUnique, TTdbMsgArgs{FIdColumnName}));
    } catch (const ETdbEngine& error) {
        return TreeChangeFailed(error);
    }
    return 0;
}

int16_t TTdbBPlusDataFile::ReplaceItem(const uint8_t* Record) {
    std::vector<uint8_t> item(Record, Record + FRecordSize);
    if (FRecordSize > kKeySize)
        FCryptor->Encryption().EncryptBlock(item.data() + kKeySize, FRecordSize - kKeySize);
    try {
        // Replace returns false when no item has this record's id.
        if (!FTree->Replace(item)) return Failed(ETdbEngine(kTdbErrRecordNotFound, TTdbMsgArgs{}));
    } catch (const ETdbEngine& error) {
        return TreeChangeFailed(error);
    }
    return 0;
}

int32_t TTdbBPlusDataFile::InsertRecord(const uint8_t* RecBuffer) {
    if (const int16_t result = CheckWritable(); result < 0) return result;
    // The record number is the id in the buffer's first four bytes, and it is returned on success.
    const int32_t id = KeyOf({RecBuffer, kKeySize});
    // Record numbers 0 and below mean "none" and "before the first".
    if (id < 1)
        return Failed(ETdbEngine(kTdbErrValueOutOfRange,
                                 TTdbMsgArgs{Decimal(id), FIdColumnName, u"1", u"2147483647"}));
    if (!CanAppend()) return Failed(StorageError(kTdbErrWriteFile));
    if (const int16_t result = InsertItem(RecBuffer); result < 0) return result;
    return id;
}

int16_t TTdbBPlusDataFile::WriteRecord(int32_t RecNo, const uint8_t* Buffer) {
    // A zero or negative number reports a write error, not a missing record.
    if (RecNo < 1) return Failed(StorageError(kTdbErrWriteFile));
    if (const int16_t result = CheckWritable(); result < 0) return result;
    int16_t result = 0;
    if (!FindItem(RecNo, result)) return result;
    const int32_t id = KeyOf({Buffer, kKeySize});
    if (id != RecNo) {
        // Moving to another number must not cost the record standing there.
        if (id < 1)
            return Failed(ETdbEngine(kTdbErrValueOutOfRange,
                                     TTdbMsgArgs{Decimal(id), FIdColumnName, u"1", u"2147483647"}));
        // Lookup overwrites FItem, which is not read again before the item is replaced or moved.
        const int16_t taken = Lookup(id);
        if (taken == kTreePageError) return Failed(StorageError(kTdbErrReadFile));
        if (taken == kTreeFound)
            return Failed(ETdbEngine(kTdbErrNotUnique, TTdbMsgArgs{FIdColumnName}));
    }
    // When the id is unchanged, the item is overwritten in place.
    if (id == RecNo) return ReplaceItem(Buffer);
    // The record moves: the new item goes in before the old one goes, so a
    // failure leaves the record where it was.
    if (const int16_t inserted = InsertItem(Buffer); inserted < 0) return inserted;
    // If the old record cannot be removed, the new copy is deleted again so the same record does
    // not stand under two ids.
    if (const int16_t deleted = DeleteRecord(RecNo); deleted < 0) {
        uint8_t key[kKeySize];
        PutLE32(key, static_cast<uint32_t>(id));
        try {
            FTree->Delete(key);
        } catch (const ETdbEngine&) {
            // The error of the failed delete is the one reported.
        }
        return deleted;
    }
    return 0;
}

int16_t TTdbBPlusDataFile::DeleteRecord(int32_t RecNo) {
    if (const int16_t result = CheckWritable(); result < 0) return result;
    uint8_t key[kKeySize];
    PutLE32(key, static_cast<uint32_t>(RecNo));
    try {
        // A RecNo below 1 is reported as missing without touching the tree.
        if (RecNo < 1 || !FTree->Delete(key))
            return Failed(ETdbEngine(kTdbErrRecordNotFound, TTdbMsgArgs{}));
    } catch (const ETdbEngine& error) {
        return TreeChangeFailed(error);
    }
    return 0;
}
