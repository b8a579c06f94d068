// The header of a table file: its bytes, read from any byte source and encoded
// into a buffer. The data file classes lay it over the file's storage pages.
//
// Every number is little-endian. Strings: ANSI16 = 16-bit length + 8-bit
// characters (Windows-1250); WIDE16 = 16-bit length in characters + UTF-16LE;
// SHORT(n) = length byte + exactly n bytes.
//
// Heap file, levels 5 and 6:
//   offset  size  contents
//   0       4     magic 64 AA 57 FF
//   4       2     level
//   6       1     encryption method code
//   7       4     record count
//   11      4     reserved, 0
//   15      4     next record id
//   19      4     reserved, 0
//   23      4502  index names: 16-bit count + 50 slots of 90 bytes (WIDE16, <= 44)
//   4525    4     length L of the definition block
//   4529    L     definition block, enciphered as one buffer; the records follow.
//                 L makes the records start at ((4529 + D + 16384) div 8192) * 8192
//                 for D bytes of definition content.
//
// Heap file, levels 2 to 4 (fields one after the other; records follow directly):
//   field                      level 2      level 3      level 4
//   magic, level               0-5          0-5          0-5
//   collation, SHORT(3)        -            6            6
//   record count               6            10           10
//   record size                10           14           14
//   column count (bit 15 off)  12           16           16
//   capacity                   -            -            18
//   index names (45-byte slots, SHORT(44))   14 (677)   18 (677)   22 (2252)
//   column descriptions        691          695          2274
//   then: password SHORT(10) scrambled; level 4: check block; enum value names;
//   calculations; 16-byte range entries; level 4: keys, checks, foreign keys;
//   with a RecordId column: 50-byte id index vector + next record id (last 4
//   bytes of the header).
//
// B+ organised file: 0 magic 20012002 (32-bit), 4 level, 6 next record id,
//   10 method byte, 11 tree header (22 bytes, item count at 29), 33 index names
//   (4502 bytes), 4535 length L, 4539 definition block up to the end of a
//   4096-byte page (at least page 2); the tree's pages follow.
#pragma once

#include "engine/storage/TdbDefinitions.h"
#include "engine/storage/dwCrypt.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

constexpr uint32_t kTableFileMagic = 0xFF57AA64;
constexpr uint32_t kBPlusDataFileMagic = 20012002;
constexpr int16_t kMaxTableLevel = 6;
constexpr int32_t kDefaultCapacity = 10000000;
constexpr size_t kMaxColumnCount = 1000;
constexpr int32_t kMaxRecordSize = 32767;
constexpr size_t kMaxIndexNameLength = 44;
constexpr size_t kBPlusTreeHeaderSize = 22;

// Engine error codes of the table file.
constexpr int16_t kTdbErrReadFile = 2;
constexpr int16_t kTdbErrWriteFile = 3;
constexpr int16_t kTdbErrWrongKey = 38;
constexpr int16_t kTdbErrTooManyColumns = 59;
constexpr int16_t kTdbErrTooManyIndexLevels = 61;
constexpr int16_t kTdbErrTooManyIndexes = 67;
constexpr int16_t kTdbErrFileExists = 72;
constexpr int16_t kTdbErrExpressionTooLong = 75;
constexpr int16_t kTdbErrInvalidIndexSpec = 98;
constexpr int16_t kTdbErrLevelFeature = 117;
constexpr int16_t kTdbErrOldTableVersion = 124;
constexpr int16_t kTdbErrCorruptHeader = 134;
constexpr int16_t kTdbErrInvalidIdentifier = 173;
constexpr int16_t kTdbErrInvalidPassword = 186;
constexpr int16_t kTdbErrNotSupported = 187;

enum class TTdbDataFileKind { Heap, BPlus };

// A 16-byte range entry of a level 1 to 4 header, kept for its column.
struct TTdbRangeEntry {
    int32_t ColumnNo = 0;  // 1-based
    std::array<uint8_t, 16> Data{};
    bool operator==(const TTdbRangeEntry&) const = default;
};

// Everything a table file's header holds.
struct TTdbTableHeader {
    TTdbDataFileKind Kind = TTdbDataFileKind::Heap;
    int16_t Level = kMaxTableLevel;
    int32_t RecordCount = 0;
    int32_t NextRecordId = 1;
    std::vector<std::u16string> IndexNames;
    int32_t Capacity = kDefaultCapacity;
    std::u16string CollationName;
    uint16_t RecordSize = 0;
    TTdbTypeDefs Types;
    TTdbColumnDefs Columns;
    TTdbCandidateKeyDefs Keys;
    TTdbCheckDefs Checks;
    TTdbForeignKeyDefs ForeignKeys;
    std::vector<TTdbRangeEntry> RangeEntries;
    std::array<uint8_t, kBPlusTreeHeaderSize> TreeHeader{};  // B+ organised files only
    // Byte offset of the first record; for a B+ organised file the end of the
    // definition block.
    int64_t RecordsStart = 0;
};

// Where the fields that change after creation lie.
struct TTdbHeaderPositions {
    int64_t IndexNames = 0;
    int32_t IndexNamesSize = 0;
    int64_t RecordCount = 0;
    int64_t NextRecordId = -1;  // -1: the file keeps no next record id
};

TTdbHeaderPositions HeaderPositions(TTdbDataFileKind kind, int16_t level, int64_t recordsStart,
                                    bool hasRecordId);

// The bytes of a table file, read at byte offsets.
class TTdbHeaderSource {
public:
    virtual ~TTdbHeaderSource() = default;
    virtual int64_t Size() = 0;
    // Fills data with count bytes at pos; pos + count never exceeds Size().
    virtual void Read(int64_t pos, uint8_t* data, size_t count) = 0;
};

class TTdbMemoryHeaderSource : public TTdbHeaderSource {
public:
    explicit TTdbMemoryHeaderSource(std::span<const uint8_t> bytes) : FBytes(bytes) {}
    int64_t Size() override { return static_cast<int64_t>(FBytes.size()); }
    void Read(int64_t pos, uint8_t* data, size_t count) override;

private:
    std::span<const uint8_t> FBytes;
};

// Reads and checks a whole header; a Link column's "@" table becomes
// ownTableName. The cryptor takes the file's method and must fit it. Raises
// ETdbEngine: 124 not a table file, 134 unknown level or a damaged header,
// 38 the key or password does not fit.
TTdbTableHeader ReadTableHeader(TTdbHeaderSource& source, TdwCryptor& cryptor,
                                const std::u16string& ownTableName);

// The bytes of a new file's header up to the first record (a heap file's
// records, a B+ organised file's tree pages), for the header's level (heap 2
// to 6, B+ organised 6) and the cryptor's method (its cipher created). A B+
// organised header fills whole 4096-byte pages, at least three.
// Column positions must be assigned. Raises ETdbEngine when the level cannot
// hold the definition: 59 column count or record size, 173 a name, 117 a
// feature, 61 an id index of too many levels, 75 a formula too long.
std::vector<uint8_t> EncodeTableHeader(const TTdbTableHeader& header, TdwCryptor& cryptor,
                                       const std::u16string& tableName);

// The index name table of the level, exactly as many bytes as the header
// reserves for it. Raises 67 for too many names, 173 for a name that does not fit.
std::vector<uint8_t> EncodeIndexNames(TTdbDataFileKind kind, int16_t level,
                                      const std::vector<std::u16string>& names);
// Reads the index name table at its position (134 when damaged).
std::vector<std::u16string> ReadIndexNames(TTdbHeaderSource& source, TTdbDataFileKind kind,
                                           int16_t level);
