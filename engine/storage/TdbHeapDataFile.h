// The heap organised table file: the header, then the records one after the
// other from FFileOffset on (record N at FFileOffset + (N - 1) * record size),
// numbered 1 to the record count without gaps. The storage's page count
// follows the records: ceiling((FFileOffset + count * record size) / 4096).
//
// Same threading and error rules as TTdbDataFile.
#pragma once

#include "engine/storage/TdbDataFile.h"

class TTdbHeapDataFile : public TTdbDataFile {
public:
    using TTdbDataFile::TTdbDataFile;

    // Also lowers a stored record count that the file cannot hold and writes
    // the lowered count back (unless read-only).
    int16_t Open(bool ReadOnly, bool Exclusive, TdwCryptor& Cryptor, int32_t& Capacity,
                 std::u16string& CollationName, TTdbTypeDefs& Types, TTdbColumnDefs& ColumnDefs,
                 TTdbCheckDefs& CheckDefs, TTdbCandidateKeyDefs& KeyDefs,
                 TTdbForeignKeyDefs& ForeignKeyDefs) override;
    // Levels 2 to 6; writes no user-defined types; levels 1 to 4 take their
    // range entries from the BerList.
    int16_t NewFile(int16_t Level, TdwCryptor& Cryptor, int32_t Capacity,
                    const std::u16string& CollationName, const TTdbTypeDefs& Types,
                    TTdbColumnDefs& ColumnDefs, const TTdbCheckDefs& CheckDefs,
                    const TTdbCandidateKeyDefs& KeyDefs,
                    const TTdbForeignKeyDefs& ForeignKeyDefs) override;

    bool CanDelete() const override { return false; }
    int32_t RecordCount() const override { return FRecordCount; }
    int64_t StorageSize() const override;
    // The count stays below 2147483647 and the pages within 32-bit numbers.
    bool CanAppend() const override;
    // The count becomes 0 and the file is cut after the header.
    int16_t Clear() override;
    int16_t Truncate() override { return 0; }
    // 1, RecNo + 1, RecNo - 1 and the record count; -19 beyond either end.
    int32_t GetFirstRecordNo() override;
    int32_t GetNextRecordNo(int32_t RecNo) override;
    int32_t GetPrevRecordNo(int32_t RecNo) override;
    int32_t GetLastRecordNo() override;
    // -19 for a number outside 1 .. count; -2 when the storage fails.
    int16_t ReadRecord(int32_t RecNo, uint8_t* Buffer) override;
    // -3 for a number below 1 or when the storage fails, -19 beyond the count.
    int16_t WriteRecord(int32_t RecNo, const uint8_t* Buffer) override;
    // Writes the record at count + 1 and stores the new count.
    int32_t InsertRecord(const uint8_t* RecBuffer) override;
    // Stores the count lowered by 1 (-19 for a number outside 1 .. count).
    int16_t DeleteRecord(int32_t RecNo) override;
    // Byte offset of the first record.
    int64_t RecordsStart() const { return FFileOffset; }
    const std::vector<TTdbRangeEntry>& BerList() const { return FBerList; }
    void SetBerList(std::vector<TTdbRangeEntry> Entries) { FBerList = std::move(Entries); }

    int64_t IndexNamesStart() const override { return FPositions.IndexNames; }
    int32_t IndexNamesSize() const override { return FPositions.IndexNamesSize; }
    int64_t RecordCountPosition() const override { return FPositions.RecordCount; }
    int64_t NextRecordIdPosition() const override { return FPositions.NextRecordId; }

protected:
    TTdbDataFileKind Kind() const override { return TTdbDataFileKind::Heap; }
    // Also the record count.
    int16_t RereadHeaderFields() override;

private:
    void TakeHeader(const TTdbTableHeader& Header, TdwCryptor& Cryptor);
    void RepairRecordCount();
    int64_t RecordPosition(int32_t RecNo) const;
    // Stores Count in the header and sets the page count to fit it.
    void StoreRecordCount(int32_t Count);
    // Refuses changes to a file opened read-only (115).
    int16_t CheckWritable();

    int32_t FRecordCount = 0;  // the format's "file size": records in the file
    int64_t FFileOffset = 0;
    std::vector<TTdbRangeEntry> FBerList;
    TTdbHeaderPositions FPositions;
};
