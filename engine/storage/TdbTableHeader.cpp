/*
 * Lays out and checks table headers. IndexNameTable gives, for each kind and level, where the
 * index name table lies, its byte size, how many names it holds and whether its slots are wide;
 * HeaderPositions, ReadIndexNameTable and EncodeIndexNames build on it. ReadTableHeader checks the
 * magic and level, then hands the rest to the block reader (levels 5 and up) or the compact
 * reader, which use CheckAndTakeColumns and SplitColumnList. EncodeTableHeader checks the
 * definition before writing the magic and level and dispatching in the same way.
 */
#include "engine/storage/TdbTableHeader.h"

#include "engine/core/TdbError.h"
#include "engine/expr/TdbTypeCodes.h"
#include "engine/storage/TdbTableHeaderBytes.h"

#include <algorithm>
#include <cstring>

namespace {

// Index name tables of the compact levels: 45-byte slots of ANSI text.
constexpr size_t kAnsiIndexSlotSize = 45;
// A wide slot is a 2-byte length plus 44 UTF-16 characters, matching kMaxIndexNameLength.
constexpr size_t kWideIndexSlotSize = 90;

// Position is the offset of the table's 16-bit name count. Size is the table's byte length
// including that count, Slots is the most names it accepts, and Wide selects 90-byte WIDE16 slots
// over 45-byte SHORT(44) slots.
struct TIndexNameTable {
    int64_t Position;
    int32_t Size;
    size_t Slots;
    bool Wide;
};

// Each compact size is the 2-byte count plus its slots: 677 = 2 + 15 × 45, and 2252 = 2 + 50 × 45.
// Level 1 has no slots, so reading any nonzero count or encoding any name fails.
TIndexNameTable IndexNameTable(TTdbDataFileKind kind, int16_t level) {
    if (kind == TTdbDataFileKind::BPlus)
        return {kBPlusIndexNamesPos, kWideIndexNamesSize, kIndexNameSlots, true};
    switch (level) {
        case 1: return {8, 67, 0, false};
        case 2: return {14, 677, 15, false};
        case 3: return {18, 677, 15, false};
        case 4: return {22, 2252, kIndexNameSlots, false};
        default: return {kBlockIndexNamesPos, kWideIndexNamesSize, kIndexNameSlots, true};
    }
}

// Level 1 keeps its count at offset 0, where later levels put the magic. Levels 5 and 6 keep it at
// 7, after the method byte.
int64_t RecordCountPosition(int16_t level) {
    switch (level) {
        case 1: return 0;
        case 2: return 6;
        case 3:
        case 4: return 10;
        default: return 7;
    }
}

}  // namespace

TTdbHeaderPositions HeaderPositions(TTdbDataFileKind kind, int16_t level, int64_t recordsStart,
                                    bool hasRecordId) {
    const TIndexNameTable table = IndexNameTable(kind, level);
    TTdbHeaderPositions positions;
    positions.IndexNames = table.Position;
    positions.IndexNamesSize = table.Size;
    if (kind == TTdbDataFileKind::BPlus) {
        // The tree header starts at offset 11, and its item count is at byte 18 within it, which
        // places it at 29.
        positions.RecordCount = 11 + 18;  // the tree's item count
        positions.NextRecordId = 6;
    } else if (level >= 5) {
        positions.RecordCount = RecordCountPosition(level);
        positions.NextRecordId = 15;
    } else {
        positions.RecordCount = RecordCountPosition(level);
        // A compact header with a RecordId column ends with the next record id, so it lies 4 bytes
        // before the records; for example, records starting at 3000 put it at 2996.
        positions.NextRecordId = hasRecordId ? recordsStart - 4 : -1;
    }
    return positions;
}

void TTdbMemoryHeaderSource::Read(int64_t pos, uint8_t* data, size_t count) {
    // Nothing is checked here: the base class's rule that pos + count stays within Size() is the
    // only bound.
    std::memcpy(data, FBytes.data() + pos, count);
}

// --- index names -------------------------------------------------------------

std::vector<std::u16string> ReadIndexNameTable(TTdbHeaderReader& reader, TTdbDataFileKind kind,
                                               int16_t level) {
    const TIndexNameTable table = IndexNameTable(kind, level);
    // The end is taken before the count is read, so the final Seek skips the unused slots whatever
    // the count.
    const int64_t end = reader.Position() + table.Size;
    const uint16_t count = reader.U16();
    // A count above the slot number means damage (134); at level 1 any count above 0 does.
    if (count > table.Slots) RaiseCorruptHeader();
    std::vector<std::u16string> names;
    for (size_t i = 0; i < count; ++i) {
        // The next slot's start is fixed before the name is read, so the reader moves slot by slot
        // however many bytes the string used.
        const int64_t slot =
            reader.Position() +
            static_cast<int64_t>(table.Wide ? kWideIndexSlotSize : kAnsiIndexSlotSize);
        if (table.Wide) {
            std::u16string name = reader.Wide16();
            // ANSI names are bounded by their SHORT(44) field, but a wide string carries its own
            // length, so it is checked against 44 characters.
            if (name.size() > kMaxIndexNameLength) RaiseCorruptHeader();
            names.push_back(std::move(name));
        } else {
            names.push_back(AnsiToText(reader.Short(kMaxIndexNameLength)));
        }
        reader.Seek(slot);
    }
    reader.Seek(end);
    return names;
}

std::vector<std::u16string> ReadIndexNames(TTdbHeaderSource& source, TTdbDataFileKind kind,
                                           int16_t level) {
    TTdbHeaderReader reader(source, IndexNameTable(kind, level).Position);
    return ReadIndexNameTable(reader, kind, level);
}

std::vector<uint8_t> EncodeIndexNames(TTdbDataFileKind kind, int16_t level,
                                      const std::vector<std::u16string>& names) {
    const TIndexNameTable table = IndexNameTable(kind, level);
    // Level 1 rejects even a single name with 67.
    if (names.size() > table.Slots) throw ETdbEngine(kTdbErrTooManyIndexes, TTdbMsgArgs{});
    TTdbHeaderWriter writer;
    writer.U16(static_cast<uint16_t>(names.size()));
    for (const std::u16string& name : names) {
        if (table.Wide) {
            if (name.size() > kMaxIndexNameLength) throw ETdbEngine(kTdbErrInvalidIdentifier, name);
            // The name is padded to (90 − 2) / 2 = 44 characters, which fills the rest of the
            // 90-byte slot after the 2-byte length.
            writer.WidePadded(name, (kWideIndexSlotSize - 2) / 2);
        } else {
            writer.Short(AnsiName(name, kMaxIndexNameLength), kMaxIndexNameLength);
        }
    }
    // The result is padded to exactly the reserved size: at level 2 with 3 names, 2 + 3 × 45 = 137
    // bytes are written, followed by 540 zeros to reach 677.
    writer.Zeros(static_cast<size_t>(table.Size) - writer.Size());
    return std::move(writer.Bytes());
}

// --- checks shared by every level --------------------------------------------

void CheckAndTakeColumns(TTdbTableHeader& header, TTdbStoredColumns& columns, bool hasIdIndexSpec) {
    // Both the count and the record size must be nonzero and within their limits, and a negative
    // record count or a capacity of zero or less is damage.
    if (columns.Items.empty() || columns.Items.size() > kMaxColumnCount) RaiseCorruptHeader();
    if (header.RecordSize == 0 || header.RecordSize > kMaxRecordSize) RaiseCorruptHeader();
    if (header.RecordCount < 0 || header.Capacity <= 0) RaiseCorruptHeader();
    int32_t position = 0;
    bool hasRecordId = false;
    for (auto& column : columns.Items) {
        const int16_t type = column->TypeCode();
        // Obsolete type codes 14 and 15 skip the type and size checks, but their bytes still
        // advance position, so later columns keep their true offsets.
        if (type != kTypeObsolete14 && type != kTypeObsolete15) {
            if (!IsKnownTypeCode(type) || type == kTypeNull) RaiseCorruptHeader();
            if (column->Size < MinimumFieldSize(*column)) RaiseCorruptHeader();
        }
        hasRecordId = hasRecordId || type == kTypeRecordId;
        column->Position = position;
        position += column->Size;
    }
    // The column sizes must add up to exactly the stored record size.
    if (position != header.RecordSize) RaiseCorruptHeader();
    if (hasIdIndexSpec && !hasRecordId) RaiseCorruptHeader();

    // Only the live columns move into the header; the obsolete ones are left behind and dropped by
    // the clear below.
    header.Columns.Clear();
    for (auto& column : columns.Items) {
        const int16_t type = column->TypeCode();
        if (type != kTypeObsolete14 && type != kTypeObsolete15)
            header.Columns.Add(std::move(column));
    }
    columns.Items.clear();
    // A header whose columns are all obsolete has nothing usable and counts as damaged.
    if (header.Columns.Count() == 0) RaiseCorruptHeader();
}

// Splits at every comma and trims spaces at both ends. For example, "a, ${b c} ,d" gives "a", "b
// c", "d", and "a,," gives "a" and two empty names; empty text gives no names.
std::vector<std::u16string> SplitColumnList(std::u16string_view text) {
    std::vector<std::u16string> names;
    if (text.empty()) return names;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(u',', start);
        std::u16string_view item =
            text.substr(start, comma == text.npos ? text.npos : comma - start);
        while (!item.empty() && item.front() == u' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == u' ') item.remove_suffix(1);
        // At least 3 characters are needed, so "${}" becomes an empty name while "${" stays as it
        // is.
        if (item.size() >= 3 && item.starts_with(u"${") && item.ends_with(u"}"))
            item = item.substr(2, item.size() - 3);
        names.emplace_back(item);
        if (comma == text.npos) break;
        start = comma + 1;
    }
    return names;
}

// --- whole header ------------------------------------------------------------

TTdbTableHeader ReadTableHeader(TTdbHeaderSource& source, TdwCryptor& cryptor,
                                const std::u16string& ownTableName) {
    // A source too short for the magic is treated as a foreign file (124), not a damaged one.
    if (source.Size() < 4) throw ETdbEngine(kTdbErrOldTableVersion, TTdbMsgArgs{});
    TTdbHeaderReader reader(source, 0);
    const uint32_t magic = reader.U32();
    TTdbTableHeader header;
    // The magic alone decides the kind; any other value means a foreign or level 1 file.
    if (magic == kBPlusDataFileMagic)
        header.Kind = TTdbDataFileKind::BPlus;
    else if (magic != kTableFileMagic)
        throw ETdbEngine(kTdbErrOldTableVersion, TTdbMsgArgs{});
    header.Level = reader.I16();
    // Level 1 files keep their record count where the magic is: a file with
    // the magic cannot be one.
    const int16_t lowest = header.Kind == TTdbDataFileKind::BPlus ? 5 : 2;
    if (header.Level < lowest || header.Level > kMaxTableLevel) RaiseCorruptHeader();

    TTdbStoredColumns columns;
    // Levels 5 and up use the enciphered definition block; lower levels use the compact layout.
    if (header.Level >= 5)
        ReadBlockHeader(reader, cryptor, header, columns);
    else
        ReadCompactHeader(reader, cryptor, header, columns);

    // "@" in a link column stands for the table itself and is replaced by the name the caller
    // gives.
    for (size_t i = 0; i < header.Columns.Count(); ++i) {
        auto* link = dynamic_cast<TTdbAdlColumnDef*>(&header.Columns[i]);
        if (link && link->LinkedTable == u"@") link->LinkedTable = ownTableName;
    }
    return header;
}

std::vector<uint8_t> EncodeTableHeader(const TTdbTableHeader& header, TdwCryptor& cryptor,
                                       const std::u16string& tableName) {
    const bool bplus = header.Kind == TTdbDataFileKind::BPlus;
    // A B+ organised table can only be created at level 6; heap tables can be created at levels 2
    // to 6. The error message names the rejected level.
    if (header.Level < (bplus ? kMaxTableLevel : 2) || header.Level > kMaxTableLevel)
        throw ETdbEngine(kTdbErrNotSupported,
                         u"creating tables of level " + AnsiToText(std::to_string(header.Level)));
    // The columns' own record size must equal the header's, so the positions must already be
    // assigned.
    if (header.Columns.Count() == 0 || header.Columns.Count() > kMaxColumnCount ||
        header.RecordSize == 0 || header.RecordSize > kMaxRecordSize ||
        header.Columns.RecordSize() != header.RecordSize)
        throw ETdbEngine(kTdbErrTooManyColumns, TTdbMsgArgs{});
    for (size_t i = 0; i < header.Columns.Count(); ++i) {
        const TTdbColumnDef& column = header.Columns[i];
        if (column.Name.empty() || column.Name.size() > kMaxColumnNameLength)
            throw ETdbEngine(kTdbErrInvalidIdentifier, column.Name);
        if (!IsKnownTypeCode(column.TypeCode()) || column.TypeCode() == kTypeNull ||
            column.Size < MinimumFieldSize(column))
            throw ETdbEngine(kTdbErrLevelFeature,
                             TTdbMsgArgs{tableName, u"the column " + column.Name});
    }
    TTdbHeaderWriter writer;
    writer.U32(bplus ? kBPlusDataFileMagic : kTableFileMagic);
    writer.U16(static_cast<uint16_t>(header.Level));
    if (header.Level >= 5)
        EncodeBlockHeader(header, cryptor, writer);
    else
        EncodeCompactHeader(header, cryptor, tableName, writer);
    return std::move(writer.Bytes());
}
