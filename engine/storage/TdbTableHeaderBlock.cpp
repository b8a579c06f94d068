// Levels 5 and 6: the fixed fields, the index name table and the enciphered
// definition block.
//
// Definition block content, in order: signature WIDE16 (40 lowercase letters,
// "t" at 8, "d" at 25, "b" at 38); password WIDE16 padded to 40, scrambled;
// collation WIDE16; capacity 32; reserved 32; record size 16; reserved 16;
// id index spec WIDE16 (+ unique byte when not empty); level 6: user
// types (count 16, then name WIDE16, type code 16, super type code 16); columns
// (count 16, then per column type 8, name WIDE16, options 32, size 16,
// calculation WIDE16, type extras); candidate keys; checks; foreign keys.
#include "engine/core/TdbError.h"
#include "engine/expr/TdbTypeCodes.h"
#include "engine/storage/TdbTableHeaderBytes.h"
#include "platform/os/Random.h"

#include <algorithm>
#include <optional>

namespace {

// Equals kBlockIndexNamesPos (23) plus kWideIndexNamesSize (4502) plus the 4-byte length written
// just before the block; EncodeBlockHeader measures the heap block's padded size from here.
constexpr int64_t kBlockStart = 4529;  // first byte of a heap file's definition block
// Byte offset inside TreeHeader of the tree's record count, a little-endian 32-bit value that
// ReadBlockHeader copies into header.RecordCount, since the B+ layout read here has no count field
// of its own.
constexpr size_t kBPlusItemCountInTree = 18;
// Heap records start on a multiple of this, so the enciphered block is padded up to such a
// boundary.
constexpr int64_t kRecordsAlignment = 8192;
// Added before rounding down to 8192, so the padded block always keeps at least 16384 - 8191 =
// 8193 spare bytes after its content.
constexpr int64_t kDefinitionGrowthRoom = 16384;
// A B+ organised file's definition block starts at 4539; the block runs to the
// end of a 4096-byte page, at least to the end of page 2, where the tree's
// pages begin.
constexpr int64_t kBPlusBlockStart = 4539;
// The B+ block is padded to end on a boundary of this size; its start, 4539, equals
// kBPlusIndexNamesPos (33) plus the 4502-byte wide name table plus the 4-byte length.
constexpr int64_t kBPlusHeaderPageSize = 4096;
// The padded header covers at least pages 0 to 2, so even a small definition block runs to byte
// 12288.
constexpr int64_t kBPlusMinHeaderPages = 3;

// Counted in 16-bit units; ReadCredentials also requires the stored length word to equal it.
constexpr size_t kSignatureLength = 40;
// The password field's width in 16-bit units: the text, then zero units up to this count.
constexpr size_t kPasswordFieldLength = 40;
// 0-based positions of the fixed signature letters.
constexpr struct {
    size_t Index;
    char16_t Letter;
} kSignatureMarks[] = {{7, u't'}, {24, u'd'}, {37, u'b'}};

// Raised when the file's structure is intact but the key does not fit: a wrong signature or
// password after deciphering, or an encryption the cryptor cannot create.
[[noreturn]] void RaiseWrongKey() {
    throw ETdbEngine(kTdbErrWrongKey, TTdbMsgArgs{});
}

// The scrambled password as stored: 16-bit at level 6; at level 5 through the
// 8-bit form of the text.
std::u16string ScrambleStoredPassword(int16_t level, std::u16string_view text) {
    // Level 6 scrambles the 16-bit text; below that the text goes to the 8-bit code page, is
    // scrambled there and converted back, so characters missing from the code page are lost.
    // ReadCredentials applies this same function to the stored field and compares the result with
    // the plain password, so a block written here passes only if scrambling twice gives back the
    // text.
    if (level >= 6) return ScramblePassword(text);
    return AnsiToText(ScramblePassword(std::string_view(TextToAnsi(text))));
}

// The password the cryptor expects, as it looks after a round trip through the
// stored form of the level.
std::u16string ExpectedPassword(int16_t level, const std::u16string& password) {
    // At level 5 the password is compared after the same 8-bit round trip the stored form went
    // through, so characters outside the code page do not by themselves cause a wrong-key error.
    return level >= 6 ? password : AnsiToText(TextToAnsi(password));
}

// Drops one leading '$' from each name: {"$a", "b"} becomes "a,b"; an empty list gives an empty
// text.
std::u16string JoinColumnList(const std::vector<std::u16string>& names) {
    std::u16string text;
    for (const std::u16string& name : names) {
        if (!text.empty()) text += u',';
        text += name.starts_with(u'$') ? name.substr(1) : name;
    }
    return text;
}

// Splits enumeration value names that WriteColumn joined with line feeds: "a\nb" gives {"a", "b"},
// "a\n" gives {"a", ""}, and an empty text gives no names at all.
std::vector<std::u16string> SplitLines(const std::u16string& text) {
    std::vector<std::u16string> lines;
    if (text.empty()) return lines;
    size_t start = 0;
    for (size_t lf; (lf = text.find(u'\n', start)) != text.npos; start = lf + 1)
        lines.push_back(text.substr(start, lf - start));
    lines.push_back(text.substr(start));
    return lines;
}

// Reads one column in the layout WriteColumn produces: type byte, the common fields, then the
// extras of its type; the two switches must stay in step. Obsolete types are accepted here and
// left for CheckAndTakeColumns to drop.
std::unique_ptr<TTdbColumnDef> ReadColumn(TTdbHeaderReader& reader) {
    const int16_t type = reader.U8();
    if (!IsKnownTypeCode(type) && type != kTypeObsolete14 && type != kTypeObsolete15)
        RaiseCorruptHeader();
    auto column = CreateColumnDef(type);
    column->Name = reader.Wide16();
    column->Options = reader.U32();
    column->Size = reader.U16();
    column->CalculationSource = reader.Wide16();
    switch (type) {
        case kTypeString:
        case kTypeWideString: {
            auto& text = static_cast<TTdbTextColumnDef&>(*column);
            text.CollationName = reader.Wide16();
            text.MaxLength = reader.U16();
            break;
        }
        case kTypeMemo:
        case kTypeWideMemo:
            static_cast<TTdbTextColumnDef&>(*column).CollationName = reader.Wide16();
            break;
        case kTypeFloat: static_cast<TTdbNumberColumnDef&>(*column).Scale = reader.U8(); break;
        case kTypeTime: static_cast<TTdbTimeColumnDef&>(*column).Precision = reader.U8(); break;
        case kTypeEnum:
            static_cast<TTdbEnumColumnDef&>(*column).ValueNames = SplitLines(reader.Wide16());
            break;
        case kTypeLink:
        case kTypeRelation:
            static_cast<TTdbAdlColumnDef&>(*column).LinkedTable = reader.Wide16();
            break;
        default: break;
    }
    return column;
}

void WriteColumn(const TTdbColumnDef& column, TTdbHeaderWriter& writer) {
    writer.U8(static_cast<uint8_t>(column.TypeCode()));
    writer.Wide16(column.Name);
    writer.U32(column.Options);
    writer.U16(column.Size);
    writer.Wide16(column.CalculationSource);
    switch (column.TypeCode()) {
        case kTypeString:
        case kTypeWideString: {
            const auto& text = static_cast<const TTdbTextColumnDef&>(column);
            writer.Wide16(text.CollationName);
            // MaxLength is clamped into the 16-bit field, so -5 is stored as 0 and 70000 as 65535.
            writer.U16(static_cast<uint16_t>(std::clamp(text.MaxLength, 0, 0xFFFF)));
            break;
        }
        case kTypeMemo:
        case kTypeWideMemo:
            writer.Wide16(static_cast<const TTdbTextColumnDef&>(column).CollationName);
            break;
        case kTypeFloat: writer.U8(static_cast<const TTdbNumberColumnDef&>(column).Scale); break;
        case kTypeTime: writer.U8(static_cast<const TTdbTimeColumnDef&>(column).Precision); break;
        case kTypeEnum: {
            std::u16string names;
            for (const std::u16string& name :
                 static_cast<const TTdbEnumColumnDef&>(column).ValueNames)
                names += (names.empty() ? u"" : u"\n") + name;
            writer.Wide16(names);
            break;
        }
        case kTypeLink:
        case kTypeRelation:
            writer.Wide16(static_cast<const TTdbAdlColumnDef&>(column).LinkedTable);
            break;
        default: break;
    }
}

// Signature and password; a key that does not fit makes either differ.
void ReadCredentials(TTdbHeaderReader& reader, TdwCryptor& cryptor, int16_t level) {
    // Room for the length word and all 40 units is checked first; a length other than 40 then
    // means the block was deciphered with the wrong key rather than that the file is damaged.
    if (reader.Remaining() < static_cast<int64_t>(2 + 2 * kSignatureLength)) RaiseCorruptHeader();
    if (reader.U16() != kSignatureLength) RaiseWrongKey();
    std::u16string signature;
    for (size_t i = 0; i < kSignatureLength; ++i) signature += static_cast<char16_t>(reader.U16());
    // Only the three fixed letters are compared; the other 37 are random on each write.
    for (const auto& mark : kSignatureMarks)
        if (signature[mark.Index] != mark.Letter) RaiseWrongKey();
    // Reads the password's own length and text, then skips the unused rest of its 40-unit field.
    const std::u16string stored = reader.WidePadded(kPasswordFieldLength);
    if (ScrambleStoredPassword(level, stored) != ExpectedPassword(level, cryptor.Password()))
        RaiseWrongKey();
}

// Parses the deciphered definition in the order EncodeDefinition writes it; the user-type table
// exists only at level 6, and the key, check and foreign-key counts are each read where their list
// starts.
void ReadDefinition(TTdbHeaderReader& reader, TdwCryptor& cryptor, TTdbTableHeader& header,
                    TTdbStoredColumns& columns) {
    ReadCredentials(reader, cryptor, header.Level);
    header.CollationName = reader.Wide16();
    header.Capacity = reader.I32();
    reader.Skip(4);
    header.RecordSize = reader.U16();
    reader.Skip(2);
    std::u16string idIndexSpec = reader.Wide16();
    if (!idIndexSpec.empty()) reader.U8();  // unique flag; the column's option 0x40 says the same
    if (header.Level >= 6) {
        const uint16_t count = reader.U16();
        for (uint16_t i = 0; i < count; ++i) {
            TTdbTypeDef type;
            type.Name = reader.Wide16();
            type.TypeCode = reader.I16();
            type.SuperTypeCode = reader.I16();
            header.Types.push_back(std::move(type));
        }
    }
    const uint16_t columnCount = reader.U16();
    // Stored columns, obsolete ones included, are counted here; a table needs at least one and at
    // most kMaxColumnCount.
    if (columnCount == 0 || columnCount > kMaxColumnCount) RaiseCorruptHeader();
    for (uint16_t i = 0; i < columnCount; ++i) columns.Items.push_back(ReadColumn(reader));

    for (uint16_t i = 0, count = reader.U16(); i < count; ++i) {
        TTdbCandidateKeyDef key;
        key.IsPrimary = reader.U8() == 1;
        key.Name = reader.Wide16();
        key.Columns = SplitColumnList(reader.Wide16());
        header.Keys.push_back(std::move(key));
    }
    for (uint16_t i = 0, count = reader.U16(); i < count; ++i) {
        TTdbCheckDef check;
        check.Name = reader.Wide16();
        check.Condition = reader.Wide16();
        reader.Wide16();  // reserved
        header.Checks.push_back(std::move(check));
    }
    for (uint16_t i = 0, count = reader.U16(); i < count; ++i) {
        TTdbForeignKeyDef rule;
        rule.Name = reader.Wide16();
        rule.Columns = SplitColumnList(reader.Wide16());
        rule.ParentTable = reader.Wide16();
        rule.ParentColumns = SplitColumnList(reader.Wide16());
        rule.UpdateAction = reader.U8();
        rule.DeleteAction = reader.U8();
        header.ForeignKeys.push_back(std::move(rule));
    }

    // The id index spec is attached only after CheckAndTakeColumns has moved the columns into
    // header.Columns, and only to the first RecordId column found there.
    CheckAndTakeColumns(header, columns, !idIndexSpec.empty());
    for (size_t i = 0; i < header.Columns.Count(); ++i)
        if (header.Columns[i].TypeCode() == kTypeRecordId) {
            static_cast<TTdbRecordIdColumnDef&>(header.Columns[i]).IndexSpec = idIndexSpec;
            break;
        }
}

// Builds the plain definition block without padding; both callers pad it to its size in the file
// and encipher it.
std::vector<uint8_t> EncodeDefinition(const TTdbTableHeader& header, TdwCryptor& cryptor) {
    TTdbHeaderWriter writer;
    std::u16string signature;
    for (size_t i = 0; i < kSignatureLength; ++i)
        signature += static_cast<char16_t>(u'a' + platform::os::Random(26));
    // Overwrites the three positions ReadCredentials checks with their fixed letters.
    for (const auto& mark : kSignatureMarks) signature[mark.Index] = mark.Letter;
    writer.Wide16(signature);
    writer.WidePadded(ScrambleStoredPassword(header.Level, cryptor.Password()),
                      kPasswordFieldLength);
    writer.Wide16(header.CollationName);
    writer.U32(static_cast<uint32_t>(header.Capacity));
    writer.U32(0);
    writer.U16(header.RecordSize);
    writer.U16(0);
    const TTdbRecordIdColumnDef* idColumn = header.Columns.RecordIdColumn();
    const std::u16string idIndexSpec = idColumn ? idColumn->IndexSpec : u"";
    writer.Wide16(idIndexSpec);
    // The unique flag byte follows the spec only when there is one, as ReadDefinition expects, and
    // mirrors kColumnUniqueIdInfo of the id column.
    if (!idIndexSpec.empty()) writer.U8((idColumn->Options & kColumnUniqueIdInfo) ? 1 : 0);
    if (header.Level >= 6) writer.U16(0);  // heap files keep no user-defined types
    writer.U16(static_cast<uint16_t>(header.Columns.Count()));
    for (size_t i = 0; i < header.Columns.Count(); ++i) WriteColumn(header.Columns[i], writer);

    writer.U16(static_cast<uint16_t>(header.Keys.size()));
    for (const TTdbCandidateKeyDef& key : header.Keys) {
        writer.U8(key.IsPrimary ? 1 : 0);
        writer.Wide16(key.Name);
        // Column lists are stored as plain comma lists with leading '$' removed and are read back
        // through SplitColumnList.
        writer.Wide16(JoinColumnList(key.Columns));
    }
    writer.U16(static_cast<uint16_t>(header.Checks.size()));
    for (const TTdbCheckDef& check : header.Checks) {
        writer.Wide16(check.Name);
        writer.Wide16(check.Condition);
        // Empty reserved text, matching the one ReadDefinition reads and discards.
        writer.Wide16(u"");
    }
    writer.U16(static_cast<uint16_t>(header.ForeignKeys.size()));
    for (const TTdbForeignKeyDef& rule : header.ForeignKeys) {
        writer.Wide16(rule.Name);
        writer.Wide16(JoinColumnList(rule.Columns));
        writer.Wide16(rule.ParentTable);
        writer.Wide16(JoinColumnList(rule.ParentColumns));
        writer.U8(rule.UpdateAction);
        writer.U8(rule.DeleteAction);
    }
    return std::move(writer.Bytes());
}

// Reads the length, then the block (deciphered) and its definition.
void ReadDefinitionBlock(TTdbHeaderReader& reader, TdwCryptor& cryptor, TTdbTableHeader& header,
                         TTdbStoredColumns& columns) {
    // Bytes checks the length against the file before making the buffer. Records begin right after
    // the block, so RecordsStart is taken here, before the block is parsed.
    const uint32_t length = reader.U32();
    std::vector<uint8_t> block = reader.Bytes(length);
    header.RecordsStart = reader.Position();
    // Deciphered in place, then parsed from offset 0 of a memory source, so each field is bounded
    // by the block rather than the file.
    cryptor.Encryption().DecryptBlock(block.data(), block.size());
    TTdbMemoryHeaderSource blockSource(block);
    TTdbHeaderReader blockReader(blockSource, 0);
    ReadDefinition(blockReader, cryptor, header, columns);
}

// Reads the method byte and sets up the cryptor's encryption; an unknown code is damage, while a
// failure to create the encryption counts as a wrong key. It must run before any block is
// deciphered.
void TakeMethod(TTdbHeaderReader& reader, TdwCryptor& cryptor) {
    const std::optional<TdwEncryptionMethod> method = EncryptionMethodFromCode(reader.U8());
    if (!method) RaiseCorruptHeader();
    cryptor.SetEncryptionMethod(*method);
    if (!cryptor.CreateEncryption()) RaiseWrongKey();
}

}  // namespace

// B+ files put the next record id before the method byte and take the record count from the copied
// tree header; heap files store the count and next id as fields of their own, each followed by a
// reserved word. Both then read the index name table and the definition block.
void ReadBlockHeader(TTdbHeaderReader& reader, TdwCryptor& cryptor, TTdbTableHeader& header,
                     TTdbStoredColumns& columns) {
    if (header.Kind == TTdbDataFileKind::BPlus) {
        header.NextRecordId = reader.I32();
        TakeMethod(reader, cryptor);
        reader.Bytes(header.TreeHeader.data(), header.TreeHeader.size());
        const uint8_t* count = header.TreeHeader.data() + kBPlusItemCountInTree;
        // Little-endian from four bytes; the top byte goes through uint32_t so a value of 0x80 or
        // more is not shifted into the sign bit of an int.
        header.RecordCount = static_cast<int32_t>(count[0] | (count[1] << 8) | (count[2] << 16) |
                                                  (uint32_t{count[3]} << 24));
        header.IndexNames = ReadIndexNameTable(reader, header.Kind, header.Level);
        ReadDefinitionBlock(reader, cryptor, header, columns);
        return;
    }
    TakeMethod(reader, cryptor);
    header.RecordCount = reader.I32();
    reader.Skip(4);
    header.NextRecordId = reader.I32();
    reader.Skip(4);
    header.IndexNames = ReadIndexNameTable(reader, header.Kind, header.Level);
    ReadDefinitionBlock(reader, cryptor, header, columns);
}

namespace {

// Writes the B+ fields in the order ReadBlockHeader reads them, then pads the definition block to
// whole pages.
void EncodeBPlusBlockHeader(const TTdbTableHeader& header, TdwCryptor& cryptor,
                            TTdbHeaderWriter& writer) {
    writer.U32(static_cast<uint32_t>(header.NextRecordId));
    writer.U8(EncryptionMethodCode(cryptor.EncryptionMethod()));
    writer.Append(header.TreeHeader.data(), header.TreeHeader.size());
    const std::vector<uint8_t> names =
        EncodeIndexNames(header.Kind, header.Level, header.IndexNames);
    writer.Append(names.data(), names.size());

    std::vector<uint8_t> block = EncodeDefinition(header, cryptor);
    // Example: a 2000-byte block ends at 6539, which needs 2 pages, raised to 3, so the block
    // becomes 12288 - 4539 = 7749 bytes; a 9000-byte block ends at 13539, needs 4 pages and
    // becomes 11845 bytes.
    const int64_t end = kBPlusBlockStart + static_cast<int64_t>(block.size());
    const int64_t pages = std::max(kBPlusMinHeaderPages,
                                   (end + kBPlusHeaderPageSize - 1) / kBPlusHeaderPageSize);
    block.resize(static_cast<size_t>(pages * kBPlusHeaderPageSize - kBPlusBlockStart), 0);
    // Padding comes before enciphering, so the zero fill is enciphered too and the stored length
    // covers it.
    cryptor.Encryption().EncryptBlock(block.data(), block.size());
    writer.U32(static_cast<uint32_t>(block.size()));
    writer.Append(block.data(), block.size());
}

}  // namespace

// Heap layout: method byte, record count, reserved zero, next record id, reserved zero, index
// names, then the length and the enciphered block.
void EncodeBlockHeader(const TTdbTableHeader& header, TdwCryptor& cryptor,
                       TTdbHeaderWriter& writer) {
    if (header.Kind == TTdbDataFileKind::BPlus) {
        EncodeBPlusBlockHeader(header, cryptor, writer);
        return;
    }
    writer.U8(EncryptionMethodCode(cryptor.EncryptionMethod()));
    writer.U32(static_cast<uint32_t>(header.RecordCount));
    writer.U32(0);
    writer.U32(static_cast<uint32_t>(header.NextRecordId));
    writer.U32(0);
    const std::vector<uint8_t> names =
        EncodeIndexNames(header.Kind, header.Level, header.IndexNames);
    writer.Append(names.data(), names.size());

    std::vector<uint8_t> block = EncodeDefinition(header, cryptor);
    const int64_t content = static_cast<int64_t>(block.size());
    // Example: 1000 bytes of content give (4529 + 1000 + 16384) / 8192 * 8192 = 16384, so the
    // block is resized to 11855 bytes and records begin at 16384.
    const int64_t recordsStart =
        (kBlockStart + content + kDefinitionGrowthRoom) / kRecordsAlignment * kRecordsAlignment;
    block.resize(static_cast<size_t>(recordsStart - kBlockStart), 0);
    cryptor.Encryption().EncryptBlock(block.data(), block.size());
    writer.U32(static_cast<uint32_t>(block.size()));
    writer.Append(block.data(), block.size());
}
