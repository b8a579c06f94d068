// The B+ organised table file: its records are the items of a B+ tree in the
// table file itself, ordered by the RecordId field at the start of the record
// (the first column must be the RecordId column). A record's number is its
// RecordId, so numbers stay with their records and deleting leaves no move.
//
//   storage pages 0 .. H - 1   the header (TdbTableHeader.h): magic 20012002,
//                              level, next record id, method, the tree header
//                              at byte 11 (its item count is the record
//                              count), index names, definition block up to
//                              the end of page H - 1 (H at least 3)
//   storage pages H ..         tree pages 1 .. (page size 4096); the storage
//                              holds the tree's page count + H - 1 pages
//
// A tree item is one record: the 4-byte RecordId as the key, kept plain so
// that it orders the tree, then the rest of the record enciphered as one
// buffer with the table's cipher. Three records must fit into a tree page,
// which bounds the record size well below the header's limit (MaxRecordSize).
//
// Same threading and error rules as TTdbDataFile; damage in the tree gives
// error 2 when reading and 3 when writing, damage in the header 134.
#pragma once

#include "engine/storage/TdbBPlusTree.h"
#include "engine/storage/TdbDataFile.h"

class TTdbBPlusDataFile : public TTdbDataFile {
public:
    using TTdbDataFile::TTdbDataFile;

    // 124 for a file that is not B+ organised, 134 for a damaged header or tree header.
    int16_t Open(bool ReadOnly, bool Exclusive, TdwCryptor& Cryptor, int32_t& Capacity,
                 std::u16string& CollationName, TTdbTypeDefs& Types, TTdbColumnDefs& ColumnDefs,
                 TTdbCheckDefs& CheckDefs, TTdbCandidateKeyDefs& KeyDefs,
                 TTdbForeignKeyDefs& ForeignKeyDefs) override;
    // Level 6 only; 117 when the first column is not a RecordId column or a
    // record is larger than MaxRecordSize.
    int16_t NewFile(int16_t Level, TdwCryptor& Cryptor, int32_t Capacity,
                    const std::u16string& CollationName, const TTdbTypeDefs& Types,
                    TTdbColumnDefs& ColumnDefs, const TTdbCheckDefs& CheckDefs,
                    const TTdbCandidateKeyDefs& KeyDefs,
                    const TTdbForeignKeyDefs& ForeignKeyDefs) override;
    int16_t Close() override;
    // Also cuts the file to the pages the tree uses.
    int16_t Flush() override;
    int16_t Undo() override;
    // Also rereads the tree header (another process changed the file).
    int16_t Invalidate() override;

    // The largest record three of which fit into one tree page.
    static int32_t MaxRecordSize();

    bool CanDelete() const override { return true; }
    int32_t RecordCount() const override;
    int64_t StorageSize() const override;
    bool CanAppend() const override;
    // The tree becomes empty; the next flush cuts the file after the header.
    int16_t Clear() override;
    int16_t Truncate() override { return 0; }
    // RecordIds in ascending order; -19 beyond either end. Next and previous
    // also work from a number that has no record.
    int32_t GetFirstRecordNo() override;
    int32_t GetNextRecordNo(int32_t RecNo) override;
    int32_t GetPrevRecordNo(int32_t RecNo) override;
    int32_t GetLastRecordNo() override;
    // -19 when no record has the RecordId RecNo.
    int16_t ReadRecord(int32_t RecNo, uint8_t* Buffer) override;
    // Replaces record RecNo; -3 for RecNo below 1, -19 when it has no record.
    // A buffer with another RecordId moves the record to that number, refused
    // with 30 when that number has a record already.
    int16_t WriteRecord(int32_t RecNo, const uint8_t* Buffer) override;
    // The record's RecordId; 81 for an id below 1, 30 for an id in use.
    int32_t InsertRecord(const uint8_t* RecBuffer) override;
    // -19 when no record has the RecordId RecNo.
    int16_t DeleteRecord(int32_t RecNo) override;

    int64_t IndexNamesStart() const override { return FPositions.IndexNames; }
    int32_t IndexNamesSize() const override { return FPositions.IndexNamesSize; }
    int64_t RecordCountPosition() const override { return FPositions.RecordCount; }
    int64_t NextRecordIdPosition() const override { return FPositions.NextRecordId; }
    // Storage pages before the tree's page 1, less the header's page 0.
    int32_t PageBase() const { return FPageBase; }

protected:
    TTdbDataFileKind Kind() const override { return TTdbDataFileKind::BPlus; }

private:
    void TakeHeader(const TTdbTableHeader& Header, TdwCryptor& Cryptor);
    // Builds the tree over the open storage after the header's pages.
    void AttachTree(int64_t TreeStart);
    void CloseAll();
    int16_t CheckWritable();
    // Searches the record of RecordId Key into FItem (still enciphered):
    // kTreeFound, kTreeNoItem or kTreePageError; records no error.
    int16_t Lookup(int32_t Key);
    // The same, recording 19 or 2 in Result when it fails.
    bool FindItem(int32_t Key, int16_t& Result);
    // Inserts Record (plain) as a tree item; 0 or a negated code.
    int16_t InsertItem(const uint8_t* Record);
    // Overwrites the record with the same RecordId in place.
    int16_t ReplaceItem(const uint8_t* Record);
    // A record number from a tree search result that filled FItem.
    int32_t RecordNoFrom(int16_t SearchResult);
    int16_t TreeChangeFailed(const ETdbEngine& Error);

    std::unique_ptr<TTdbBPlusTree> FTree;
    std::vector<uint8_t> FItem;  // one record as a tree item (FTempItemPtr)
    std::u16string FIdColumnName;
    int32_t FPageBase = 0;
    TTdbHeaderPositions FPositions;
};
