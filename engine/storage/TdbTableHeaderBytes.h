// Field-by-field reading and writing of table file headers (used only by the
// header code). The reader checks every field against the end of its source:
// a field that runs past it raises error 134, so a damaged header can never
// make the reader leave its bytes or allocate more than the file holds.
#pragma once

#include "engine/storage/TdbTableHeader.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Raises ETdbEngine 134 (unknown level or damaged header).
[[noreturn]] void RaiseCorruptHeader();

// 8-bit text of headers is Windows-1250.
std::u16string AnsiToText(std::string_view ansi);
std::string TextToAnsi(std::u16string_view text);
// The ANSI bytes of a text that must survive the round trip and fit maxBytes;
// raises 173 with the text otherwise.
std::string AnsiName(std::u16string_view text, size_t maxBytes);

class TTdbHeaderReader {
public:
    TTdbHeaderReader(TTdbHeaderSource& source, int64_t position);

    int64_t Position() const { return FPosition; }
    int64_t Remaining() const { return FSize - FPosition; }
    void Seek(int64_t position);
    void Skip(int64_t count);

    uint8_t U8();
    uint16_t U16();
    int16_t I16() { return static_cast<int16_t>(U16()); }
    uint32_t U32();
    int32_t I32() { return static_cast<int32_t>(U32()); }
    void Bytes(uint8_t* data, size_t count);
    std::vector<uint8_t> Bytes(size_t count);

    std::u16string Wide16();
    // A WIDE16 of at most n characters followed by n - length unused units.
    std::u16string WidePadded(size_t n);
    std::string Ansi16();
    // A length byte (at most n) and n bytes; the text is the first length bytes.
    std::string Short(size_t n);

private:
    void Need(int64_t count) const;

    TTdbHeaderSource& FSource;
    int64_t FPosition;
    int64_t FSize;
};

class TTdbHeaderWriter {
public:
    const std::vector<uint8_t>& Bytes() const { return FBytes; }
    std::vector<uint8_t>& Bytes() { return FBytes; }
    size_t Size() const { return FBytes.size(); }

    void U8(uint8_t value) { FBytes.push_back(value); }
    void U16(uint16_t value);
    void U32(uint32_t value);
    void Append(const uint8_t* data, size_t count) {
        FBytes.insert(FBytes.end(), data, data + count);
    }
    void Zeros(size_t count) { FBytes.resize(FBytes.size() + count, 0); }

    // Raises 187 for a text of more than 65535 units (the length is 16-bit).
    void Wide16(std::u16string_view text);
    void WidePadded(std::u16string_view text, size_t n);
    void Ansi16(std::string_view bytes);
    void Short(std::string_view bytes, size_t n);

private:
    std::vector<uint8_t> FBytes;
};

// --- the formats, one file each -----------------------------------------------

constexpr int64_t kBlockIndexNamesPos = 23;
constexpr int64_t kBPlusIndexNamesPos = 33;
constexpr int32_t kWideIndexNamesSize = 4502;  // 2 + 50 * 90
constexpr size_t kIndexNameSlots = 50;

// A column as the header stores it, before obsolete columns are dropped.
struct TTdbStoredColumns {
    std::vector<std::unique_ptr<TTdbColumnDef>> Items;
};

// Levels 5 and 6 (heap and B+ organised): from offset 6 on.
void ReadBlockHeader(TTdbHeaderReader& reader, TdwCryptor& cryptor, TTdbTableHeader& header,
                     TTdbStoredColumns& columns);
void EncodeBlockHeader(const TTdbTableHeader& header, TdwCryptor& cryptor,
                       TTdbHeaderWriter& writer);

// Levels 2 to 4: from offset 6 on.
void ReadCompactHeader(TTdbHeaderReader& reader, TdwCryptor& cryptor, TTdbTableHeader& header,
                       TTdbStoredColumns& columns);
void EncodeCompactHeader(const TTdbTableHeader& header, TdwCryptor& cryptor,
                         const std::u16string& tableName, TTdbHeaderWriter& writer);

// The index name table in its stored form at the reader's position.
std::vector<std::u16string> ReadIndexNameTable(TTdbHeaderReader& reader, TTdbDataFileKind kind,
                                               int16_t level);

// Checks what a reader must never accept (raises 134): column count, record
// size, capacity, known types, field sizes that fit their types and add up to
// the record size, an id index only with a RecordId column. Then lays the
// stored columns out, drops obsolete ones (their bytes stay in the record) and
// moves the rest into header.Columns.
void CheckAndTakeColumns(TTdbTableHeader& header, TTdbStoredColumns& columns, bool hasIdIndexSpec);

// The 50-byte vector form of the record-id index (levels 1 to 4).
std::vector<uint8_t> EncodeIdIndexVector(const TTdbRecordIdColumnDef& idColumn,
                                         const TTdbColumnDefs& columns);
std::u16string DecodeIdIndexVector(const std::vector<uint8_t>& vector,
                                   const TTdbStoredColumns& columns, int16_t level);

// A comma-separated column list; each name may be written "${name}".
std::vector<std::u16string> SplitColumnList(std::u16string_view text);
