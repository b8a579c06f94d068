// Levels 2 to 4: the compact headers, read field by field from offset 6.
//
// Column descriptions:
//   level 2, 46 bytes: 0-1 zero; 2-42 SHORT(40) name (Link and Relation: name
//     "(" linked table ")", at most 35 characters); 43 size - 1; 44 Float 0xF0 or
//     scale, Time 5, Enum value count; 45 type (low 4 bits), old options (high 4).
//   level 3, 54 bytes: 0-1 zero; 2-42 SHORT(40) name (the same, at most 40);
//     43-44 size - 1 (0 for Relation); 45 as byte 44 of level 2; 47 type;
//     48 old options; the rest zero.
//   level 4, variable: name ANSI16; size - 1 (16); type (8); options (32, with
//     0x80); Link and Relation: table ANSI16; Float, Enum, Time: 16-bit whose
//     low 4 bits are scale, value count or precision.
#include "engine/core/TdbError.h"
#include "engine/expr/TdbSortDef.h"
#include "engine/expr/TdbTypeCodes.h"
#include "engine/storage/TdbTableHeaderBytes.h"
#include "platform/os/Random.h"

#include <algorithm>
#include <optional>
#include <set>

namespace {

// Fixed byte sizes of one column description at levels 2 and 3; ReadOldColumn reads a whole record
// of this size first and WriteOldColumn fills one to it.
constexpr size_t kLevel2ColumnSize = 46;
constexpr size_t kLevel3ColumnSize = 54;
// Width of the SHORT name field and also the longest column name the old levels accept.
constexpr size_t kColumnNameField = 40;
// At level 2 a link column's name plus its parenthesised table must fit in this many characters.
constexpr size_t kLevel2LinkNameLength = 35;
constexpr size_t kCollationLength = 3;
constexpr size_t kPasswordLength = 10;
constexpr size_t kCheckBlockLength = 40;  // characters
// Positions, in 16-bit characters, of the record size and the column count inside the level 4
// check block.
constexpr size_t kCheckRecordSizeIndex = 7;
constexpr size_t kCheckColumnCountIndex = 31;
constexpr size_t kEnumNameLength = 20;
constexpr size_t kFormulaLength = 255;
constexpr size_t kRangeEntrySize = 16;
// The top bit of the stored column count is masked off when reading.
constexpr uint16_t kColumnCountMask = 0x7FFF;
// Float's extra byte carries this in its high half and the scale in its low half; readers keep
// only the low half.
constexpr uint8_t kFloatExtraMark = 0xF0;
constexpr uint8_t kTimeExtra = 5;

bool IsObsolete(int16_t type) {
    return type == kTypeObsolete14 || type == kTypeObsolete15;
}

bool IsLinkType(int16_t type) {
    return type == kTypeLink || type == kTypeRelation;
}

[[noreturn]] void RaiseLevelFeature(const std::u16string& tableName,
                                    const std::u16string& feature) {
    throw ETdbEngine(kTdbErrLevelFeature, TTdbMsgArgs{tableName, feature});
}

// Options in the old form (levels 2 and 3, and level 4 without 0x80).
uint32_t FromOldOptions(uint32_t old, int16_t type, int16_t level) {
    const uint32_t low = old & 0x0F;
    uint32_t options = low;
    if ((low & kColumnHasNullByte) || TypeMayBeNullable(type, level)) options |= kColumnNullable;
    if ((type == kTypeRecordId || type == kTypeLink) && (low & kColumnHasNullByte))
        options = (options | kColumnUniqueIdInfo) & ~kColumnHasNullByte;
    return options;
}

// Reverse for writing: only the low four bits survive, and for RecordId and Link the null-byte bit
// is set exactly when kColumnUniqueIdInfo is.
uint8_t ToOldOptions(uint32_t options, int16_t type) {
    uint8_t old = options & 0x0F;
    if (type == kTypeRecordId || type == kTypeLink) {
        old &= ~kColumnHasNullByte;
        if (options & kColumnUniqueIdInfo) old |= kColumnHasNullByte;
    }
    return old;
}

// Letters, digits and the few signs that old column names may hold.
bool IsOldNameCharacter(char16_t c) {
    const char16_t u = UpperCaseName(std::u16string(1, c))[0];
    return (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-' || u == u'_' ||
           u == u'.' || u == u'@' || u == u'\u00C4' || u == u'\u00D6' || u == u'\u00DC' ||
           u == u'\u00DF';
}

// Keeps the longest run of allowed characters from the start, then drops trailing underscores:
// "Owner__(Person)" becomes "Owner", "First name" becomes "First".
std::u16string CleanOldName(std::u16string_view raw) {
    size_t end = 0;
    while (end < raw.size() && IsOldNameCharacter(raw[end])) ++end;
    while (end > 0 && raw[end - 1] == u'_') --end;
    return std::u16string(raw.substr(0, end));
}

// Takes the text between the first '(' and the next ')': "Owner(Person)" gives "Person"; with no
// ')' the rest of the text is taken, and with no '(' the result is empty.
std::u16string LinkedTableOfOldName(std::u16string_view raw) {
    const size_t open = raw.find(u'(');
    if (open == raw.npos) return {};
    const size_t close = raw.find(u')', open + 1);
    return std::u16string(raw.substr(open + 1, close == raw.npos ? raw.npos : close - open - 1));
}

std::u16string Digits(int64_t value) {
    return AnsiToText(std::to_string(value));
}

// The key part size of the length written after ":" in an index
// spec: characters for strings (as the index definition prints them).
int64_t KeySizeOfLength(int16_t type, int64_t length) {
    if (type == kTypeString) return length + 1;
    if (type == kTypeWideString) return (length + 1) * 2;
    return length;
}

// Empty names become "Column<n>", repeated ones get "_2", "_3" ...
void NameColumns(TTdbStoredColumns& columns) {
    std::set<std::u16string> used;
    size_t number = 0;
    for (auto& column : columns.Items) {
        if (IsObsolete(column->TypeCode())) continue;
        ++number;
        if (column->Name.empty()) column->Name = u"Column" + Digits(static_cast<int64_t>(number));
        std::u16string name = column->Name;
        for (int suffix = 2; used.contains(UpperCaseName(name)); ++suffix) {
            const std::u16string tail = u"_" + Digits(suffix);
            name = column->Name.substr(0, kColumnNameField - tail.size()) + tail;
        }
        used.insert(UpperCaseName(name));
        column->Name = std::move(name);
    }
}

// --- reading -----------------------------------------------------------------

std::unique_ptr<TTdbColumnDef> ReadOldColumn(TTdbHeaderReader& reader, int16_t level) {
    // The whole fixed-size record is read first and its fields are parsed from a memory copy, so a
    // bad name length cannot run past the record; parsing starts at byte 2, after the two zero
    // bytes.
    const size_t recordSize = level == 2 ? kLevel2ColumnSize : kLevel3ColumnSize;
    const std::vector<uint8_t> bytes = reader.Bytes(recordSize);
    TTdbMemoryHeaderSource source(bytes);
    TTdbHeaderReader field(source, 2);
    const std::u16string raw = AnsiToText(field.Short(kColumnNameField));
    // Size minus one is a single byte at level 2 and a little-endian word at level 3; level 2
    // packs type and old options into the two halves of byte 45.
    const uint16_t sizeLess1 =
        level == 2 ? bytes[43] : static_cast<uint16_t>(bytes[43] | (bytes[44] << 8));
    const uint8_t extra = bytes[level == 2 ? 44 : 45];
    const int16_t type = level == 2 ? bytes[45] & 0x0F : bytes[47];
    const uint8_t old = level == 2 ? bytes[45] >> 4 : bytes[48];
    if (!IsKnownTypeCode(type) && !IsObsolete(type)) RaiseCorruptHeader();

    auto column = CreateColumnDef(type);
    column->Name = CleanOldName(raw);
    column->Options = FromOldOptions(old, type, level);
    // Relation columns get size 0 whatever is stored; others add the one back, so a stored 9 means
    // a 10-byte field.
    column->Size = type == kTypeRelation ? 0 : static_cast<uint16_t>(sizeLess1 + 1);
    if (IsLinkType(type))
        static_cast<TTdbAdlColumnDef&>(*column).LinkedTable = LinkedTableOfOldName(raw);
    if (type == kTypeFloat) static_cast<TTdbNumberColumnDef&>(*column).Scale = extra & 0x0F;
    // No precision is stored at levels 2 and 3: a field of at most 3 bytes gets precision 2, a
    // larger one 3.
    if (type == kTypeTime)
        static_cast<TTdbTimeColumnDef&>(*column).Precision = sizeLess1 < 3 ? 2 : 3;
    // Only the value count is known here; the names are read later, after the password, into these
    // empty slots.
    if (type == kTypeEnum) static_cast<TTdbEnumColumnDef&>(*column).ValueNames.resize(extra);
    return column;
}

// Level 4 columns vary in length: name, size minus one, type and options, then the link table or a
// 16-bit extra only for the types that have one.
std::unique_ptr<TTdbColumnDef> ReadLevel4Column(TTdbHeaderReader& reader) {
    const std::u16string name = AnsiToText(reader.Ansi16());
    const uint16_t sizeLess1 = reader.U16();
    const int16_t type = reader.U8();
    const uint32_t options = reader.U32();
    if (!IsKnownTypeCode(type) && !IsObsolete(type)) RaiseCorruptHeader();
    // 0xFFFF would wrap to size 0 once one is added; only Relation may store it, and
    // WriteLevel4Column writes exactly that for a Relation of size 0.
    if (type != kTypeRelation && sizeLess1 == 0xFFFF) RaiseCorruptHeader();

    auto column = CreateColumnDef(type);
    column->Name = name;
    // Options carrying kColumnCurrentForm are already in the current form and only lose the mark;
    // others are converted like level 2 and 3 options.
    column->Options = (options & kColumnCurrentForm) ? options & ~kColumnCurrentForm
                                                     : FromOldOptions(options, type, 4);
    column->Size = type == kTypeRelation ? 0 : static_cast<uint16_t>(sizeLess1 + 1);
    if (IsLinkType(type))
        static_cast<TTdbAdlColumnDef&>(*column).LinkedTable = AnsiToText(reader.Ansi16());
    if (type == kTypeFloat || type == kTypeEnum || type == kTypeTime) {
        // Only the low four bits of the word count, matching the limit of 15 that
        // CheckColumnForLevel enforces.
        const uint8_t value = reader.U16() & 0x0F;
        if (type == kTypeFloat) static_cast<TTdbNumberColumnDef&>(*column).Scale = value;
        if (type == kTypeTime) static_cast<TTdbTimeColumnDef&>(*column).Precision = value;
        if (type == kTypeEnum) static_cast<TTdbEnumColumnDef&>(*column).ValueNames.resize(value);
    }
    return column;
}

// Compact headers store no string length, so MaxLength is derived from the field size and whether
// the field holds a null byte.
void SetStringLengths(TTdbStoredColumns& columns) {
    for (auto& column : columns.Items)
        if (column->TypeCode() == kTypeString || column->TypeCode() == kTypeWideString)
            static_cast<TTdbTextColumnDef&>(*column).MaxLength =
                StringMaxLengthOfSize(column->TypeCode(), column->Size, column->HasNullByte());
}

}  // namespace

namespace {

// The text of a calculated id index, kept as it is stored.
class TStoredCalculation : public TTdbSortCalculation {
public:
    explicit TStoredCalculation(std::u16string source) : FSource(std::move(source)) {}
    const std::u16string& Source() const override { return FSource; }
    bool IsProgramLanguage() const override { return false; }
    bool IsSame(const TTdbSortCalculation& other) const override {
        return FSource == other.Source();
    }

private:
    std::u16string FSource;
};

}  // namespace

// Turns the stored sort vector of the record-id index back into a spec text; any error FromVector
// raises is reported as a damaged header.
std::u16string DecodeIdIndexVector(const std::vector<uint8_t>& vector,
                                   const TTdbStoredColumns& columns, int16_t level) {
    TTdbSortVector stored{};
    // Copies the fixed vector size; ReadCompactHeader passes exactly kTdbSortVectorSize bytes.
    std::copy_n(vector.begin(), stored.size(), stored.begin());
    TTdbSortDef def;
    try {
        def = TTdbSortDef::FromVector(stored, level, [](std::u16string_view source, int16_t) {
            return std::make_unique<TStoredCalculation>(std::u16string(source));
        });
    } catch (const ETdbEngine&) {
        RaiseCorruptHeader();
    }
    std::vector<TTdbSortColumn> names;
    // Obsolete columns stay in this list so that the stored 1-based field numbers index it
    // directly.
    for (const auto& column : columns.Items) names.push_back({column->Name, column->Size});
    if (!def.IsCalculated)
        for (int i = 0; i < def.LevelCount; ++i) {
            const int16_t no = def.Items[static_cast<size_t>(i)].FieldNo;
            if (no < 1 || static_cast<size_t>(no) > names.size() ||
                IsObsolete(columns.Items[static_cast<size_t>(no - 1)]->TypeCode()))
                RaiseCorruptHeader();
        }
    return def.CalcSpecification(names, level, false, false, 1, false);
}

// Reads the compact header in stored order, names and checks the columns, and only at the end
// tests the password and, at level 4, the check block, so a wrong key is reported only for a
// header that parsed as well-formed.
void ReadCompactHeader(TTdbHeaderReader& reader, TdwCryptor& cryptor, TTdbTableHeader& header,
                       TTdbStoredColumns& columns) {
    const int16_t level = header.Level;
    // Level 2 has no collation field; levels 3 and 4 keep up to three 8-bit characters.
    if (level >= 3) header.CollationName = AnsiToText(reader.Short(kCollationLength));
    header.RecordCount = reader.I32();
    header.RecordSize = reader.U16();
    const uint16_t columnCount = reader.U16() & kColumnCountMask;
    if (columnCount == 0 || columnCount > kMaxColumnCount) RaiseCorruptHeader();
    // Capacity exists only at level 4.
    if (level == 4) header.Capacity = reader.I32();
    header.IndexNames = ReadIndexNameTable(reader, header.Kind, level);

    for (uint16_t i = 0; i < columnCount; ++i)
        columns.Items.push_back(level == 4 ? ReadLevel4Column(reader)
                                           : ReadOldColumn(reader, level));

    // The stored password is a 10-byte 8-bit field; it goes through ScramblePassword here and is
    // judged by AcceptCompactHeaderPassword only after all parsing.
    const std::u16string password =
        AnsiToText(ScramblePassword(std::string_view(reader.Short(kPasswordLength))));
    std::vector<uint8_t> checkBlock;
    if (level == 4) {
        // The stored length must be 40 characters; the block stays enciphered until the password
        // has been accepted.
        if (reader.U16() != kCheckBlockLength) RaiseCorruptHeader();
        checkBlock = reader.Bytes(2 * kCheckBlockLength);
    }
    // Enumeration value names follow in column order, 20 bytes each, filling the slots sized when
    // the columns were read.
    for (auto& column : columns.Items)
        if (column->TypeCode() == kTypeEnum)
            for (std::u16string& name : static_cast<TTdbEnumColumnDef&>(*column).ValueNames)
                name = AnsiToText(reader.Short(kEnumNameLength));
    if (level == 4) {
        // Level 4 lists only the calculated columns, each with its 1-based stored number and
        // 16-bit source; older levels store one 255-byte formula for each calculated column in
        // column order.
        for (uint16_t i = 0, count = reader.U16(); i < count; ++i) {
            const uint16_t columnNo = reader.U16();
            if (columnNo == 0 || columnNo > columns.Items.size()) RaiseCorruptHeader();
            columns.Items[columnNo - 1]->CalculationSource = reader.Wide16();
        }
    } else {
        for (auto& column : columns.Items)
            if (column->IsCalculated())
                column->CalculationSource = AnsiToText(reader.Short(kFormulaLength));
    }
    // A range entry follows for each column with kColumnHasRange, obsolete ones included, so the
    // reader stays aligned, while ColumnNo counts only kept columns. Example: A, an obsolete
    // column, then B with a range gives B's entry ColumnNo 2; an obsolete column's entry is read
    // and dropped.
    int32_t columnNo = 0;
    for (auto& column : columns.Items) {
        const bool kept = !IsObsolete(column->TypeCode());
        columnNo += kept ? 1 : 0;
        if (!(column->Options & kColumnHasRange)) continue;
        TTdbRangeEntry entry;
        entry.ColumnNo = columnNo;
        reader.Bytes(entry.Data.data(), kRangeEntrySize);
        if (kept) header.RangeEntries.push_back(entry);
    }
    if (level == 4) {
        for (uint16_t i = 0, count = reader.U16(); i < count; ++i) {
            TTdbCandidateKeyDef key;
            key.IsPrimary = reader.U8() == 1;
            key.Name = AnsiToText(reader.Ansi16());
            key.Columns = SplitColumnList(AnsiToText(reader.Ansi16()));
            header.Keys.push_back(std::move(key));
        }
        for (uint16_t i = 0, count = reader.U16(); i < count; ++i) {
            TTdbCheckDef check;
            check.Name = AnsiToText(reader.Ansi16());
            check.Condition = reader.Wide16();
            header.Checks.push_back(std::move(check));
        }
        for (uint16_t i = 0, count = reader.U16(); i < count; ++i) {
            TTdbForeignKeyDef rule;
            rule.Name = AnsiToText(reader.Ansi16());
            rule.ParentTable = AnsiToText(reader.Ansi16());
            rule.ParentColumns = SplitColumnList(reader.Wide16());
            rule.Columns = SplitColumnList(reader.Wide16());
            reader.U8();  // the update action again, as writers store it first
            rule.UpdateAction = reader.U8();
            rule.DeleteAction = reader.U8();
            header.ForeignKeys.push_back(std::move(rule));
        }
    }
    // Only the first RecordId column counts; the id index vector and the next record id are
    // present only when one exists.
    TTdbRecordIdColumnDef* idColumn = nullptr;
    for (auto& column : columns.Items)
        if (!idColumn && column->TypeCode() == kTypeRecordId)
            idColumn = static_cast<TTdbRecordIdColumnDef*>(column.get());
    std::vector<uint8_t> idVector;
    if (idColumn) {
        idVector = reader.Bytes(kTdbSortVectorSize);
        header.NextRecordId = reader.I32();
    }
    // Records start right after the last header field.
    header.RecordsStart = reader.Position();

    // Names come first because DecodeIdIndexVector prints column names, and decoding must precede
    // CheckAndTakeColumns, which moves the columns out and drops obsolete ones that the stored
    // field numbers still count.
    NameColumns(columns);
    SetStringLengths(columns);
    if (idColumn) idColumn->IndexSpec = DecodeIdIndexVector(idVector, columns, level);
    CheckAndTakeColumns(header, columns, false);

    // Raised as a wrong key only now, after the structure has been checked.
    if (!cryptor.AcceptCompactHeaderPassword(level, password))
        throw ETdbEngine(kTdbErrWrongKey, TTdbMsgArgs{});
    if (level == 4) {
        // The deciphered check block must carry the record size and column count just read;
        // deciphering with a wrong key yields other values.
        cryptor.Encryption().DecryptBlock(checkBlock.data(), checkBlock.size());
        auto character = [&checkBlock](size_t index) {
            return static_cast<uint16_t>(checkBlock[2 * index] | (checkBlock[2 * index + 1] << 8));
        };
        if (character(kCheckRecordSizeIndex) != header.RecordSize ||
            character(kCheckColumnCountIndex) != columnCount)
            throw ETdbEngine(kTdbErrWrongKey, TTdbMsgArgs{});
    }
}

// --- writing -----------------------------------------------------------------

namespace {

// Accepts 1 to 6 decimal digits only, so the result is at most 999999; an empty text, a sign or a
// space gives nullopt.
std::optional<int64_t> ParseDigits(std::u16string_view text) {
    if (text.empty() || text.size() > 6 || text.find_first_not_of(u"0123456789") != text.npos)
        return std::nullopt;
    int64_t value = 0;
    for (char16_t c : text) value = value * 10 + (c - u'0');
    return value;
}

// Trims spaces only, not tabs.
std::u16string_view Trimmed(std::u16string_view text) {
    while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
    return text;
}

// The index of the column an index item names ("${name}", "$number" or a
// name), or -1.
int FindIndexItemColumn(std::u16string_view item, const TTdbColumnDefs& columns) {
    if (item.size() >= 3 && item.starts_with(u"${") && item.ends_with(u"}"))
        return columns.FindColumn(item.substr(2, item.size() - 3));
    if (item.starts_with(u'$')) {
        const std::optional<int64_t> number = ParseDigits(item.substr(1));
        return number && *number >= 1 && *number <= static_cast<int64_t>(columns.Count())
                   ? static_cast<int>(*number - 1)
                   : -1;
    }
    return columns.FindColumn(item);
}

}  // namespace

// Parses a comma list of index items into a sort definition and returns its fixed-size vector; a
// spec starting with '(' is a calculated index, which compact levels cannot store. Each item may
// start with '-' for descending and end with ":length".
std::vector<uint8_t> EncodeIdIndexVector(const TTdbRecordIdColumnDef& idColumn,
                                         const TTdbColumnDefs& columns) {
    const std::u16string& spec = idColumn.IndexSpec;
    if (spec.starts_with(u"("))
        throw ETdbEngine(kTdbErrLevelFeature,
                         TTdbMsgArgs{idColumn.Name, u"a calculated record-id index"});
    TTdbSortDef def;
    def.IsUnique = (idColumn.Options & kColumnUniqueIdInfo) != 0;
    // The loop ends when start passes the end: once no comma is left, comma becomes spec.size()
    // and start one more; an empty spec gives a definition with no levels.
    for (size_t start = 0; !spec.empty() && start <= spec.size();) {
        const size_t comma = std::min(spec.find(u',', start), spec.size());
        std::u16string_view item = Trimmed(std::u16string_view(spec).substr(start, comma - start));
        start = comma + 1;
        const bool descending = item.starts_with(u'-');
        if (descending) item.remove_prefix(1);
        std::optional<int64_t> length;
        // The last colon splits off the length, so "-Name:10" on a String column becomes a
        // descending level of 11 key bytes.
        if (const size_t colon = item.rfind(u':'); colon != item.npos) {
            length = ParseDigits(item.substr(colon + 1));
            if (!length) throw ETdbEngine(kTdbErrInvalidIndexSpec, spec);
            item = item.substr(0, colon);
        }
        const int index = FindIndexItemColumn(item, columns);
        if (index < 0) throw ETdbEngine(kTdbErrInvalidIndexSpec, spec);
        if (def.LevelCount == kTdbSortVectorLevels)
            throw ETdbEngine(kTdbErrTooManyIndexLevels, TTdbMsgArgs{});
        const TTdbColumnDef& column = columns[static_cast<size_t>(index)];
        const int64_t keySize = length ? KeySizeOfLength(column.TypeCode(), *length) : column.Size;
        // A key part must be between 1 and 32767 bytes, fitting a positive signed 16-bit size.
        if (keySize <= 0 || keySize > 0x7FFF) throw ETdbEngine(kTdbErrInvalidIndexSpec, spec);
        // Field numbers in the vector are 1-based.
        def.Items[static_cast<size_t>(def.LevelCount++)] = {
            static_cast<uint8_t>(column.TypeCode()), static_cast<int16_t>(index + 1),
            static_cast<int16_t>(keySize), descending};
    }
    const TTdbSortVector vector = def.ToVector();
    return std::vector<uint8_t>(vector.begin(), vector.end());
}

namespace {

// What a column description of the level can hold; raises 173 or 117.
void CheckColumnForLevel(const TTdbColumnDef& column, int16_t level,
                         const std::u16string& tableName) {
    const int16_t type = column.TypeCode();
    const bool link = IsLinkType(type);
    if (level <= 3) {
        const std::u16string linked =
            link ? static_cast<const TTdbAdlColumnDef&>(column).LinkedTable : u"";
        const size_t limit = link && level == 2 ? kLevel2LinkNameLength : kColumnNameField;
        const size_t length = column.Name.size() + (link ? linked.size() + 2 : 0);
        if (column.Name.empty() || CleanOldName(column.Name) != column.Name || length > limit ||
            linked.find_first_of(u"()") != linked.npos)
            throw ETdbEngine(kTdbErrInvalidIdentifier, column.Name);
        AnsiName(linked, kColumnNameField);
    } else {
        AnsiName(column.Name, kColumnNameField);
        if (link) AnsiName(static_cast<const TTdbAdlColumnDef&>(column).LinkedTable, 0xFFFF);
    }
    // Level 2 keeps the type in four bits and size minus one in one byte, so types above 15 and
    // fields over 256 bytes cannot be stored.
    if (level == 2 && type > 0x0F)
        RaiseLevelFeature(tableName, u"the column type " + SqlTypeName(type));
    if (level == 2 && column.Size > 256)
        RaiseLevelFeature(tableName, u"fields of more than 256 bytes");
    // Scale travels in four bits at every compact level; time precision is checked only for level
    // 4, since levels 2 and 3 derive it from the size.
    if (type == kTypeFloat && static_cast<const TTdbNumberColumnDef&>(column).Scale > 0x0F)
        RaiseLevelFeature(tableName, u"a scale above 15");
    if (type == kTypeTime && level == 4 &&
        static_cast<const TTdbTimeColumnDef&>(column).Precision > 0x0F)
        RaiseLevelFeature(tableName, u"a time precision above 15");
    if (type == kTypeEnum) {
        const auto& names = static_cast<const TTdbEnumColumnDef&>(column).ValueNames;
        // Level 4 stores the value count in four bits, older levels in the whole extra byte.
        if (names.size() > (level == 4 ? 0x0Fu : 0xFFu))
            RaiseLevelFeature(
                tableName,
                u"an enumeration of " + Digits(static_cast<int64_t>(names.size())) + u" values");
        for (const std::u16string& name : names) AnsiName(name, kEnumNameLength);
    }
}

// The extra byte of level 2 and 3 descriptions; ReadOldColumn takes the scale from its low four
// bits and the value count from the whole byte.
uint8_t ExtraByte(const TTdbColumnDef& column) {
    switch (column.TypeCode()) {
        case kTypeFloat:
            return kFloatExtraMark | static_cast<const TTdbNumberColumnDef&>(column).Scale;
        case kTypeTime: return kTimeExtra;
        case kTypeEnum:
            return static_cast<uint8_t>(
                static_cast<const TTdbEnumColumnDef&>(column).ValueNames.size());
        default: return 0;
    }
}

// Rebuilds the stored form "Owner(Person)" that CleanOldName and LinkedTableOfOldName take apart
// when reading.
std::string OldColumnName(const TTdbColumnDef& column) {
    std::u16string name = column.Name;
    if (IsLinkType(column.TypeCode()))
        name += u"(" + static_cast<const TTdbAdlColumnDef&>(column).LinkedTable + u")";
    return TextToAnsi(name);
}

// Writes exactly the bytes ReadOldColumn parses: two zero bytes and the 41-byte name field, then
// at level 2 three bytes for 46 in all; at level 3 the size word, extra, a zero, type and options
// end at byte 49, and five zeros fill it to 54.
void WriteOldColumn(const TTdbColumnDef& column, int16_t level, TTdbHeaderWriter& writer) {
    const int16_t type = column.TypeCode();
    const uint16_t sizeLess1 = type == kTypeRelation ? 0 : static_cast<uint16_t>(column.Size - 1);
    const uint8_t old = ToOldOptions(column.Options, type);
    writer.U16(0);
    writer.Short(OldColumnName(column), kColumnNameField);
    if (level == 2) {
        writer.U8(static_cast<uint8_t>(sizeLess1));
        writer.U8(ExtraByte(column));
        writer.U8(static_cast<uint8_t>((type & 0x0F) | (old << 4)));
        return;
    }
    writer.U16(sizeLess1);
    writer.U8(ExtraByte(column));
    writer.U8(0);
    writer.U8(static_cast<uint8_t>(type));
    writer.U8(old);
    writer.Zeros(kLevel3ColumnSize - 49);
}

void WriteLevel4Column(const TTdbColumnDef& column, TTdbHeaderWriter& writer) {
    const int16_t type = column.TypeCode();
    writer.Ansi16(TextToAnsi(column.Name));
    // A Relation column of size 0 stores 0xFFFF here, the one case ReadLevel4Column lets through.
    writer.U16(static_cast<uint16_t>(column.Size - 1));
    writer.U8(static_cast<uint8_t>(type));
    // The kColumnCurrentForm mark tells ReadLevel4Column to take the options as they are.
    writer.U32(column.Options | kColumnCurrentForm);
    if (IsLinkType(type))
        writer.Ansi16(TextToAnsi(static_cast<const TTdbAdlColumnDef&>(column).LinkedTable));
    if (type == kTypeFloat) writer.U16(static_cast<const TTdbNumberColumnDef&>(column).Scale);
    if (type == kTypeTime) writer.U16(static_cast<const TTdbTimeColumnDef&>(column).Precision);
    if (type == kTypeEnum)
        writer.U16(
            static_cast<uint16_t>(static_cast<const TTdbEnumColumnDef&>(column).ValueNames.size()));
}

// Example: {"a", "b"} becomes "${a},${b}", a form SplitColumnList accepts.
std::u16string JoinBracedColumnList(const std::vector<std::u16string>& names) {
    std::u16string text;
    for (const std::u16string& name : names) text += (text.empty() ? u"${" : u",${") + name + u"}";
    return text;
}

std::u16string JoinColumnList(const std::vector<std::u16string>& names) {
    std::u16string text;
    for (const std::u16string& name : names) text += (text.empty() ? u"" : u",") + name;
    return text;
}

// An 8-bit text that must come back unchanged.
std::string ExactAnsi(std::u16string_view text, const std::u16string& tableName) {
    std::string bytes = TextToAnsi(text);
    if (AnsiToText(bytes) != text)
        RaiseLevelFeature(tableName, u"characters outside the code page");
    return bytes;
}

}  // namespace

// Checks the table's features and every column against the level before writing anything, then
// writes the fields in the order ReadCompactHeader reads them; later checks on the collation,
// formulas and names can still raise part way through.
void EncodeCompactHeader(const TTdbTableHeader& header, TdwCryptor& cryptor,
                         const std::u16string& tableName, TTdbHeaderWriter& writer) {
    const int16_t level = header.Level;
    const TTdbColumnDefs& columns = header.Columns;
    if (level == 2 && !header.CollationName.empty())
        RaiseLevelFeature(tableName, u"a table collation");
    if (level < 4 && !header.Keys.empty()) RaiseLevelFeature(tableName, u"candidate keys");
    if (level < 4 && !header.Checks.empty()) RaiseLevelFeature(tableName, u"check constraints");
    if (level < 4 && !header.ForeignKeys.empty()) RaiseLevelFeature(tableName, u"foreign keys");
    for (size_t i = 0; i < columns.Count(); ++i) CheckColumnForLevel(columns[i], level, tableName);

    if (level >= 3) {
        // The collation must survive the 8-bit round trip and fit three bytes.
        const std::string collation = ExactAnsi(header.CollationName, tableName);
        if (collation.size() > kCollationLength)
            RaiseLevelFeature(tableName, u"a collation name of more than 3 characters");
        writer.Short(collation, kCollationLength);
    }
    writer.U32(static_cast<uint32_t>(header.RecordCount));
    writer.U16(header.RecordSize);
    writer.U16(static_cast<uint16_t>(columns.Count()));
    if (level == 4) writer.U32(static_cast<uint32_t>(header.Capacity));
    const std::vector<uint8_t> names = EncodeIndexNames(header.Kind, level, header.IndexNames);
    writer.Append(names.data(), names.size());

    for (size_t i = 0; i < columns.Count(); ++i) {
        if (level == 4)
            WriteLevel4Column(columns[i], writer);
        else
            WriteOldColumn(columns[i], level, writer);
    }

    // The 8-bit password is scrambled and cut or padded to its 10-byte field.
    writer.Short(
        ScramblePassword(std::string_view(TextToAnsi(cryptor.CompactHeaderPassword(level)))),
        kPasswordLength);
    if (level == 4) {
        // Random lowercase low bytes with zero high bytes, except that the record size and column
        // count sit at their two positions; enciphered with the table's encryption, they let the
        // reader detect a wrong key.
        std::vector<uint8_t> check(2 * kCheckBlockLength);
        for (size_t i = 0; i < kCheckBlockLength; ++i)
            check[2 * i] = static_cast<uint8_t>('a' + platform::os::Random(26));
        check[2 * kCheckRecordSizeIndex] = static_cast<uint8_t>(header.RecordSize);
        check[2 * kCheckRecordSizeIndex + 1] = static_cast<uint8_t>(header.RecordSize >> 8);
        check[2 * kCheckColumnCountIndex] = static_cast<uint8_t>(columns.Count());
        check[2 * kCheckColumnCountIndex + 1] = static_cast<uint8_t>(columns.Count() >> 8);
        cryptor.Encryption().EncryptBlock(check.data(), check.size());
        writer.U16(kCheckBlockLength);
        writer.Append(check.data(), check.size());
    }
    for (size_t i = 0; i < columns.Count(); ++i)
        if (columns[i].TypeCode() == kTypeEnum)
            for (const std::u16string& name :
                 static_cast<const TTdbEnumColumnDef&>(columns[i]).ValueNames)
                writer.Short(TextToAnsi(name), kEnumNameLength);
    if (level == 4) {
        std::vector<size_t> calculated;
        for (size_t i = 0; i < columns.Count(); ++i)
            if (columns[i].IsCalculated()) calculated.push_back(i);
        writer.U16(static_cast<uint16_t>(calculated.size()));
        for (size_t i : calculated) {
            writer.U16(static_cast<uint16_t>(i + 1));
            writer.Wide16(columns[i].CalculationSource);
        }
    } else {
        for (size_t i = 0; i < columns.Count(); ++i) {
            if (!columns[i].IsCalculated()) continue;
            const std::string formula = ExactAnsi(columns[i].CalculationSource, tableName);
            // Raised when the 8-bit formula exceeds its 255-byte field.
            if (formula.size() > kFormulaLength)
                throw ETdbEngine(kTdbErrExpressionTooLong, TTdbMsgArgs{});
            writer.Short(formula, kFormulaLength);
        }
    }
    // Entries are matched by 1-based position in header.Columns; a column flagged for a range
    // without an entry gets 16 zero bytes.
    for (size_t i = 0; i < columns.Count(); ++i) {
        if (!(columns[i].Options & kColumnHasRange)) continue;
        const auto entry = std::find_if(
            header.RangeEntries.begin(), header.RangeEntries.end(),
            [i](const TTdbRangeEntry& e) { return e.ColumnNo == static_cast<int32_t>(i + 1); });
        if (entry == header.RangeEntries.end())
            writer.Zeros(kRangeEntrySize);
        else
            writer.Append(entry->Data.data(), kRangeEntrySize);
    }
    if (level == 4) {
        writer.U16(static_cast<uint16_t>(header.Keys.size()));
        for (const TTdbCandidateKeyDef& key : header.Keys) {
            writer.U8(key.IsPrimary ? 1 : 0);
            writer.Ansi16(AnsiName(key.Name, 0xFFFF));
            // Candidate key columns are written in the braced form.
            writer.Ansi16(ExactAnsi(JoinBracedColumnList(key.Columns), tableName));
        }
        writer.U16(static_cast<uint16_t>(header.Checks.size()));
        for (const TTdbCheckDef& check : header.Checks) {
            writer.Ansi16(AnsiName(check.Name, 0xFFFF));
            writer.Wide16(check.Condition);
        }
        writer.U16(static_cast<uint16_t>(header.ForeignKeys.size()));
        for (const TTdbForeignKeyDef& rule : header.ForeignKeys) {
            writer.Ansi16(AnsiName(rule.Name, 0xFFFF));
            writer.Ansi16(AnsiName(rule.ParentTable, 0xFFFF));
            writer.Wide16(JoinColumnList(rule.ParentColumns));
            writer.Wide16(JoinColumnList(rule.Columns));
            // The update action is written twice, matching the extra byte ReadCompactHeader reads
            // first and ignores.
            writer.U8(rule.UpdateAction);
            writer.U8(rule.UpdateAction);
            writer.U8(rule.DeleteAction);
        }
    }
    // Present only with a RecordId column, as the reader expects.
    if (const TTdbRecordIdColumnDef* idColumn = columns.RecordIdColumn()) {
        const std::vector<uint8_t> vector = EncodeIdIndexVector(*idColumn, columns);
        writer.Append(vector.data(), vector.size());
        writer.U32(static_cast<uint32_t>(header.NextRecordId));
    }
}
