// The heap organised table file: the header, then the records one after the
// other from FFileOffset on (record N at FFileOffset + (N - 1) * record size).
// This class reads and writes the header; the records are the record layer's.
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
    // Also rereads the record count.
    int16_t Invalidate() override;

    int32_t RecordCount() const { return FRecordCount; }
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

private:
    void TakeHeader(const TTdbTableHeader& Header, TdwCryptor& Cryptor);
    void RepairRecordCount();

    int32_t FRecordCount = 0;  // the format's "file size": records in the file
    int64_t FFileOffset = 0;
    std::vector<TTdbRangeEntry> FBerList;
    TTdbHeaderPositions FPositions;
};
