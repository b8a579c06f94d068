// check-index PATH [--table TABLE] [--key K]
// Opens an index file read-only and prints one "name: value" per line (scripts
// read these names, keep them stable):
//   kind (B-tree or B+ tree), level (1-3 for a file of levels 1 to 3 whose
//   table is unknown), page size, height, page count (tree pages, page 0 not
//   counted), item count (as stored), definition (the stored index definition
//   in its text form), then walks the whole tree and prints items counted and
//   unordered pairs, and "fault: ..." when the walk met a damaged page.
// Exits with 1 when the file does not open, or the walk finds damage,
// unordered items or another item count than the stored one.
//
// Keys are compared part by part as the definition says, then by record
// number. The table file (TABLE, or the <table>.tdbt or <table>.dat next to an
// index file named <table>!<index>) gives column names, null flags and
// collations; without it string parts are compared by the own ordering and
// read as having no null flag. An encrypted level 6 table needs its key.
#include <cstring>
#include <memory>
#include <ostream>

#include "engine/core/TdbServices.h"
#include "engine/core/dwUtils.h"
#include "engine/expr/TdbCollation.h"
#include "engine/expr/TdbTypeCodes.h"
#include "engine/storage/TdbHeapDataFile.h"
#include "engine/storage/TdbIndexFile.h"
#include "engine/storage/TdbPageMan.h"
#include "tools/admin/AdminArgs.h"

namespace {

constexpr int16_t kTypeRelationLink = 25; // a link reached through a relation column: a record number

// How one key part is laid out and compared.
struct TKeyPart {
    int16_t Type = 0;
    size_t Size = 0; // bytes of the part as the definition gives them
    bool Descending = false;
    int FlagAt = 0;         // 0 none, 1 first byte, 2 last byte
    bool Shortened = false; // a string stored only as long as its content
    TTdbCollation Collation;
};

int Sign(int64_t difference) { return difference < 0 ? -1 : difference > 0 ? 1 : 0; }

int64_t Signed(std::span<const uint8_t> v) {
    if (v.empty()) return 0;
    uint64_t raw = 0;
    for (size_t i = std::min<size_t>(v.size(), 8); i-- > 0;) raw = raw << 8 | v[i];
    const size_t bits = 8 * std::min<size_t>(v.size(), 8);
    if (bits < 64 && (raw >> (bits - 1) & 1)) raw |= ~uint64_t{0} << bits;
    return static_cast<int64_t>(raw);
}

int64_t Unsigned(std::span<const uint8_t> v) {
    uint64_t raw = 0;
    for (size_t i = std::min<size_t>(v.size(), 7); i-- > 0;) raw = raw << 8 | v[i];
    return static_cast<int64_t>(raw);
}

// The order of an index's items, made from its definition once it is read.
class TKeyOrder {
public:
    void Prepare(const TTdbSortDef& def, int16_t level, const TTdbColumnDefs* columns,
                 const std::u16string& tableCollation) {
        const TTdbCollation tableOrder = ResolveCollationName(tableCollation).value_or(TTdbCollation{});
        FParts.clear();
        for (int i = 0; i < def.LevelCount; ++i) {
            const TTdbSortItem& item = def.Items[i];
            TKeyPart part;
            part.Type = item.TypeCode;
            part.Size = static_cast<size_t>(std::max<int16_t>(item.Size, 0));
            part.Descending = item.Descending;
            part.Collation = tableOrder;
            const TTdbColumnDef* column = columns && !def.IsCalculated && item.FieldNo >= 1 &&
                                                  static_cast<size_t>(item.FieldNo) <= columns->Count()
                                              ? &(*columns)[static_cast<size_t>(item.FieldNo - 1)]
                                              : nullptr;
            if (const auto* text = dynamic_cast<const TTdbTextColumnDef*>(column))
                part.Collation = ResolveCollationName(text->CollationName).value_or(tableOrder);
            const bool flag = column ? column->HasNullByte() : HasFlagBySize(part);
            if (flag && level >= 4) part.FlagAt = level >= 6 && part.Type != kTypeChar ? 1 : 2;
            part.Shortened = def.IsVarSize && (part.Type == kTypeString || part.Type == kTypeWideString);
            FParts.push_back(part);
        }
    }

    bool Less(std::span<const uint8_t> x, std::span<const uint8_t> y) const {
        size_t atX = 4, atY = 4;
        for (const TKeyPart& part : FParts) {
            const int order = ComparePart(part, Cut(part, x, atX), Cut(part, y, atY));
            if (order != 0) return part.Descending ? order > 0 : order < 0;
        }
        return Signed(x.first(std::min<size_t>(4, x.size()))) <
               Signed(y.first(std::min<size_t>(4, y.size())));
    }

private:
    // A fixed-size number one byte longer than its type carries a flag.
    static bool HasFlagBySize(const TKeyPart& part) {
        static const std::pair<int16_t, size_t> kSizes[] = {
            {kTypeSmallInt, 2}, {kTypeFloat, 8}, {kTypeByte, 1}, {kTypeBoolean, 1},  {kTypeInteger, 4},
            {kTypeBigInt, 8},   {kTypeGuid, 16}, {kTypeDate, 4}, {kTypeTimeStamp, 8}};
        for (const auto& [type, size] : kSizes)
            if (part.Type == type) return part.Size == size + 1;
        return part.Type == kTypeChar && part.Size == 2;
    }

    // The bytes of the part at At (cut at the end of the item); At moves past them.
    static std::span<const uint8_t> Cut(const TKeyPart& part, std::span<const uint8_t> item, size_t& at) {
        size_t size = part.Size;
        if (part.Shortened && at < item.size()) {
            const size_t flag = part.FlagAt == 1 ? 1 : 0;
            const size_t valueSize = part.Size - std::min(part.Size, flag);
            const size_t prefix = part.Type == kTypeWideString || valueSize > 256 ? 2 : 1;
            const auto length =
                Unsigned(item.subspan(std::min(item.size(), at + flag))
                             .first(std::min(prefix, item.size() - std::min(item.size(), at + flag))));
            size = flag + prefix + static_cast<size_t>(length) * (part.Type == kTypeWideString ? 2 : 1);
        }
        const size_t start = std::min(at, item.size());
        at += size;
        return item.subspan(start, std::min(size, item.size() - start));
    }

    static int ComparePart(const TKeyPart& part, std::span<const uint8_t> x, std::span<const uint8_t> y) {
        auto value = [&part](std::span<const uint8_t> bytes, bool& isNull) {
            isNull = false;
            if (part.FlagAt == 0 || bytes.empty()) return bytes;
            isNull = (part.FlagAt == 1 ? bytes.front() : bytes.back()) == 0;
            return part.FlagAt == 1 ? bytes.subspan(1) : bytes.first(bytes.size() - 1);
        };
        bool nullX = false, nullY = false;
        const auto vx = value(x, nullX), vy = value(y, nullY);
        if (nullX || nullY) return nullX == nullY ? 0 : nullX ? -1 : 1;
        switch (part.Type) {
        case kTypeChar:
        case kTypeString: return CompareText(part, vx, vy);
        case kTypeWideString: return CompareWide(part, vx, vy);
        case kTypeFloat: {
            double a = 0, b = 0;
            if (vx.size() >= 8) std::memcpy(&a, vx.data(), 8);
            if (vy.size() >= 8) std::memcpy(&b, vy.data(), 8);
            return a < b ? -1 : a > b ? 1 : 0;
        }
        case kTypeByte:
        case kTypeBoolean:
        case kTypeEnum: return Sign(Unsigned(vx) - Unsigned(vy));
        case kTypeTimeStamp: {
            const int date = Sign(Signed(vx.first(std::min<size_t>(4, vx.size()))) -
                                  Signed(vy.first(std::min<size_t>(4, vy.size()))));
            return date != 0 ? date
                             : Sign(Signed(vx.subspan(std::min<size_t>(4, vx.size()))) -
                                    Signed(vy.subspan(std::min<size_t>(4, vy.size()))));
        }
        case kTypeSmallInt:
        case kTypeDate:
        case kTypeMemo:
        case kTypeRecordId:
        case kTypeLink:
        case kTypeBlob:
        case kTypeTime:
        case kTypeInteger:
        case kTypeWideMemo:
        case kTypeBigInt:
        case kTypeRelationLink: {
            const int64_t a = Signed(vx), b = Signed(vy);
            return a < b ? -1 : a > b ? 1 : 0;
        }
        default: {
            const size_t common = std::min(vx.size(), vy.size());
            const int order = common == 0 ? 0 : std::memcmp(vx.data(), vy.data(), common);
            return order != 0 ? Sign(order)
                              : Sign(static_cast<int64_t>(vx.size()) - static_cast<int64_t>(vy.size()));
        }
        }
    }

    // 8-bit text: one character, or a length byte (a 16-bit length when the
    // value is longer than 256 bytes) and the characters.
    static int CompareText(const TKeyPart& part, std::span<const uint8_t> x, std::span<const uint8_t> y) {
        auto text = [&part](std::span<const uint8_t> v) {
            if (v.empty()) return std::string_view();
            const auto* chars = reinterpret_cast<const char*>(v.data());
            if (part.Type == kTypeChar || (!part.Shortened && v.size() == 1))
                return std::string_view(chars, v[0] != 0 ? 1 : 0);
            const size_t prefix = part.Shortened ? (part.Size - (part.FlagAt == 1 ? 1 : 0) > 256 ? 2 : 1)
                                                 : (v.size() > 256 ? 2 : 1);
            if (v.size() < prefix) return std::string_view();
            const size_t length = static_cast<size_t>(Unsigned(v.first(prefix)));
            return std::string_view(chars + prefix, std::min(length, v.size() - prefix));
        };
        return CollationCompare(text(x), text(y), part.Collation.Options, part.Collation.LocaleId);
    }

    static int CompareWide(const TKeyPart& part, std::span<const uint8_t> x, std::span<const uint8_t> y) {
        auto text = [](std::span<const uint8_t> v) {
            std::u16string result;
            if (v.size() < 2) return result;
            const size_t length = std::min(static_cast<size_t>(Unsigned(v.first(2))), (v.size() - 2) / 2);
            for (size_t i = 0; i < length; ++i)
                result += static_cast<char16_t>(v[2 + 2 * i] | v[3 + 2 * i] << 8);
            return result;
        };
        return CollationCompare(text(x), text(y), part.Collation.Options, part.Collation.LocaleId);
    }

    std::vector<TKeyPart> FParts;
};

// The table file named by an index file <dir>/<table>!<index>.<ext>, if any.
std::u16string TableOfIndexFile(const std::u16string& indexFile) {
    const size_t slash = indexFile.rfind(u'/');
    const size_t bang = indexFile.rfind(u'!');
    if (bang == std::u16string::npos || (slash != std::u16string::npos && bang < slash)) return {};
    std::u16string extension = indexFile.substr(
        indexFile.rfind(u'.') == std::u16string::npos ? indexFile.size() : indexFile.rfind(u'.'));
    for (char16_t& c : extension) c = static_cast<char16_t>(c >= u'A' && c <= u'Z' ? c + 32 : c);
    return indexFile.substr(0, bang) + (extension == u".tdbi" ? u".tdbt" : u".dat");
}

struct TTableFacts {
    bool Known = false;
    int16_t Level = 0;
    std::u16string Collation;
    TTdbColumnDefs Columns;
};

} // namespace

int RunCheckIndexCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err) {
    if (args.empty() || args[0].starts_with("--")) throw TAdminUsageError{"expected an index file"};
    const std::u16string path = Utf8ToUtf16(args[0]);
    const auto tableOption = OptionValue(args, "--table");
    const std::u16string key = Utf8ToUtf16(OptionValue(args, "--key").value_or(""));

    TTdbPageManager manager;
    manager.RegisterClient(1, 4096);
    TdwOSFileSystem fs;
    TTdbServices services(1);
    TdwCryptor cryptor(emNone, key);

    TTableFacts table;
    const std::u16string tableFile = tableOption ? Utf8ToUtf16(*tableOption) : TableOfIndexFile(path);
    if (!tableFile.empty() && (tableOption || fs.FileExists(tableFile))) {
        TTdbHeapDataFile file(services, manager, fs, tableFile);
        int32_t capacity = 0;
        TTdbTypeDefs types;
        TTdbCheckDefs checks;
        TTdbCandidateKeyDefs keys;
        TTdbForeignKeyDefs foreignKeys;
        if (file.Open(true, false, cryptor, capacity, table.Collation, types, table.Columns, checks, keys,
                      foreignKeys) < 0) {
            err << Utf16ToUtf8(services.LastErrorMsg()) << '\n';
            return kAdminFailed;
        }
        table.Known = true;
        table.Level = file.Level();
        if (!cryptor.HasEncryption() && !cryptor.CreateEncryption()) {
            err << "the table's cipher cannot be made\n";
            return kAdminFailed;
        }
    }

    const bool enciphered = table.Known && table.Level >= 6;
    auto storage = std::make_unique<TTdbClientStorage>(manager, fs, 1, enciphered ? &cryptor : nullptr);
    storage->SetName(path);
    TTdbIndexFile index(&services, table.Known ? table.Level : 6, std::move(storage));
    index.SetName(path);
    index.SetReadOnly(true);
    auto order = std::make_shared<TKeyOrder>();
    index.SetCompareFunction(
        [order](std::span<const uint8_t> x, std::span<const uint8_t> y) { return order->Less(x, y); });
    if (index.Open() < 0) {
        err << Utf16ToUtf8(services.LastErrorMsg()) << '\n';
        return kAdminFailed;
    }
    const int16_t level = table.Known ? table.Level : index.FileVersion();
    order->Prepare(index.IndexDef(), level, table.Known ? &table.Columns : nullptr, table.Collation);

    std::vector<TTdbSortColumn> names;
    for (size_t i = 0; i < table.Columns.Count(); ++i)
        names.push_back({table.Columns[i].Name, table.Columns[i].Size});
    const TTdbTreeBase& tree = *index.BTree();
    const int32_t stored = index.ItemCount();
    out << "kind: " << (index.FileKind() == TTdbIndexFileKind::BPlusTree ? "B+ tree" : "B-tree")
        << "\nlevel: " << (level == 1 && !table.Known ? std::string("1-3") : std::to_string(level))
        << "\npage size: " << tree.PageSize() << "\nheight: " << tree.Height()
        << "\npage count: " << tree.TreePageCount() << "\nitem count: " << stored << "\ndefinition: "
        << Utf16ToUtf8(index.IndexDef().CalcSpecification(names, level, table.Known, !table.Known, 0, false))
        << '\n';
    const TTdbTreeCheck check = index.Check();
    out << "items counted: " << check.ItemCount << "\nunordered pairs: " << check.WrongSortCount << '\n';
    if (!check.Fault.empty()) out << "fault: " << Utf16ToUtf8(check.Fault) << '\n';
    index.Close(false);
    const bool sound = check.Fault.empty() && check.WrongSortCount == 0 && check.ItemCount == stored;
    return sound ? kAdminOk : kAdminFailed;
}
