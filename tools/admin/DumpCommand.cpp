// dump PATH [--key K] [--limit N] [--index NAME]: the records of a table in
// record-number order (record-id order for a table organised by its record id)
// or in the order of one of its indexes, as UTF-8 TSV: a line of column names,
// then one line per record with every value in its text form. NULL is an empty field; memo and wide memo
// columns show their text, blob columns the value's size in bytes, fixed
// binary columns their bytes as hex digits, relation columns nothing. Inside
// a value a tab is written \t, a line break (CR LF, CR or LF) \n and a
// backslash \\, so a dump reads back like the sample word list.
//
// The file is opened read-only and shared. A value that cannot be read (a
// damaged memo chain) is left empty and named on stderr; the dump goes on and
// exits 1.
#include <algorithm>
#include <climits>
#include <optional>
#include <ostream>
#include <span>
#include <vector>

#include "engine/core/TdbServices.h"
#include "engine/core/dwUtils.h"
#include "engine/expr/TdbDataTypes.h"
#include "engine/storage/TdbBPlusDataFile.h"
#include "engine/storage/TdbBlobFile.h"
#include "engine/storage/TdbFileNames.h"
#include "engine/storage/TdbHeapDataFile.h"
#include "engine/storage/TdbPageMan.h"
#include "tools/admin/AdminArgs.h"
#include "tools/admin/AdminBaseTable.h"
#include "tools/admin/AdminTable.h"
#include "tools/admin/TsvText.h"

namespace {

constexpr int16_t kErrCannotOpenMemo = 31;
constexpr int16_t kErrCannotOpenBlob = 111;

std::string HexDigits(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// The memo and blob files of a table, opened when a value first needs them.
class TLongValues {
public:
    TLongValues(TTdbPageManager& manager, TdwFileSystem& fs, const std::u16string& tableFile,
                int16_t level, TTdbEncryption& cipher)
        : FManager(manager), FFs(fs), FTableFile(tableFile), FLevel(level), FCipher(cipher) {}

    std::u16string Memo(int32_t block) {
        std::u16string text;
        Check(Open(FMemo, MemoFileName(FTableFile, FLevel), kErrCannotOpenMemo)
                  .ReadMemo(block, text, -1, false),
              MemoFileName(FTableFile, FLevel));
        return text;
    }

    std::u16string WideMemo(int32_t block) {
        std::string bytes;
        Check(Blob().ReadString(block, bytes), BlobFileName(FTableFile, FLevel));
        std::u16string text(bytes.size() / 2, u'\0');
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                            static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
        return text;
    }

    int32_t BlobSize(int32_t block) {
        const int32_t size = Blob().CalcBlobLength(block);
        Check(size, BlobFileName(FTableFile, FLevel));
        return size;
    }

private:
    TTdbBlobFile& Blob() {
        return Open(FBlob, BlobFileName(FTableFile, FLevel), kErrCannotOpenBlob);
    }

    template <class File>
    File& Open(std::unique_ptr<File>& file, const std::u16string& name, int16_t errorCode) {
        if (file) return *file;
        auto storage = std::make_unique<TTdbClientStorage>(FManager, FFs, 1);
        storage->SetName(name);
        auto opened = std::make_unique<File>(std::move(storage));
        opened->SetVersion(FLevel);
        opened->SetEncryption(&FCipher);
        if (opened->Open(true, false) < 0)
            throw ETdbEngine(errorCode, errorCode == kErrCannotOpenMemo ? name
                                                                       : TableBaseName(FTableFile));
        file = std::move(opened);
        return *file;
    }

    // Raises the engine error of a negative result: a read error names the
    // file, damage the table.
    void Check(int32_t result, const std::u16string& fileName) const {
        if (result >= 0) return;
        const auto code = static_cast<int16_t>(-result);
        throw ETdbEngine(code, code == TTdbBlockedBinaryFile::kErrRead ? fileName
                                                                       : TableBaseName(FTableFile));
    }

    TTdbPageManager& FManager;
    TdwFileSystem& FFs;
    std::u16string FTableFile;
    int16_t FLevel;
    TTdbEncryption& FCipher;
    std::unique_ptr<TTdbMemoFile> FMemo;
    std::unique_ptr<TTdbBlobFile> FBlob;
};

std::u16string FieldText(const TTdbRecordFields& fields, size_t index, int16_t type,
                         std::span<const uint8_t> record, TLongValues& longValues) {
    if (type == kTypeRelation || fields.IsNull(record, index)) return {};
    if (IsLongValueType(type)) {
        // Block 0 is the empty value of a column that does not accept NULL.
        const int32_t block = fields.GetBlockNumber(record, index);
        if (type == kTypeMemo) return block == 0 ? u"" : longValues.Memo(block);
        if (type == kTypeWideMemo) return block == 0 ? u"" : longValues.WideMemo(block);
        const std::string size = std::to_string(block == 0 ? 0 : longValues.BlobSize(block));
        return std::u16string(size.begin(), size.end());
    }
    TTdbDataValue value;
    fields.GetValue(record, index, value);
    if (type == kTypeBinary) {
        const std::string hex = HexDigits(fields.DataType(index)->GetBytes(value));
        return std::u16string(hex.begin(), hex.end());
    }
    return fields.DataType(index)->ConvertToString(value);
}

// The record numbers of an index's items in its order; nothing after writing
// the reason to err.
std::optional<std::vector<int32_t>> IndexOrder(const std::string& tableName, const std::string& key,
                                               const std::u16string& indexName, std::ostream& err) {
    TAdminBaseTable source(tableName, key, TAdminBaseTable::kInspect);
    if (!source.Open(err)) return std::nullopt;
    TTdbBaseTable& table = *source.Table;
    const int16_t indexNo = table.GetIndexNo(indexName);
    if (indexNo < 0 || table.CheckIndexOpen(static_cast<TTdbIndexNo>(indexNo)) < 0) {
        source.Failed(err);
        return std::nullopt;
    }
    TTdbIndexFile& index = *table.GetIndexFile(static_cast<TTdbIndexNo>(indexNo));
    std::vector<uint8_t> item = index.CreateLongIndexInfo();
    std::vector<int32_t> order;
    int16_t step = index.Erster_Index(item);
    for (; step == 0; step = index.Naechster_Index(item))
        order.push_back(static_cast<int32_t>(item[0] | item[1] << 8 | item[2] << 16 | uint32_t{item[3]} << 24));
    if (step < 0) {
        source.Failed(err);
        return std::nullopt;
    }
    return order;
}

}  // namespace

int RunDumpCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err) {
    if (args.empty() || args[0].starts_with("--")) throw TAdminUsageError{"expected a table file"};
    for (size_t i = 1; i < args.size(); i += 2)
        if (args[i] != "--key" && args[i] != "--limit" && args[i] != "--index")
            throw TAdminUsageError{"unexpected argument " + args[i]};
    const std::u16string name = AdminTableFile(args[0]);
    const std::u16string key = Utf8ToUtf16(OptionValue(args, "--key").value_or(""));
    std::optional<long long> limit;
    if (const auto text = OptionValue(args, "--limit")) {
        limit = ParseInteger(*text);
        if (!limit || *limit < 0) throw TAdminUsageError{"--limit takes a number of records"};
    }

    // In an index's order: the record numbers of its items, read first.
    std::optional<std::vector<int32_t>> order;
    if (const auto index = OptionValue(args, "--index")) {
        order = IndexOrder(args[0], Utf16ToUtf8(key), Utf8ToUtf16(*index), err);
        if (!order) return kAdminFailed;
    }

    TAdminTable table(name, key, 4096);
    // A table organised by its record id is tried first; any other table
    // file is a heap file.
    TTdbBPlusDataFile bplus(table.Services, table.Manager, table.FileSystem, name);
    const int16_t opened =
        bplus.Open(true, false, table.Cryptor, table.Capacity, table.Collation, table.Types,
                   table.Columns, table.Checks, table.Keys, table.ForeignKeys);
    if (opened < 0 && opened != -kTdbErrOldTableVersion) {
        err << Utf16ToUtf8(table.Services.LastErrorMsg()) << '\n';
        return kAdminFailed;
    }
    if (opened < 0 && !table.Open(err)) return kAdminFailed;
    TTdbDataFile& file = opened >= 0 ? static_cast<TTdbDataFile&>(bplus) : table.File;
    const TTdbColumnDefs& columns = table.Columns;
    std::unique_ptr<TTdbRecordFields> fields;
    try {
        fields = std::make_unique<TTdbRecordFields>(columns, file.Level(), table.Collation);
    } catch (const ETdbEngine& error) {
        err << error.what() << '\n';
        return kAdminFailed;
    }
    TLongValues longValues(table.Manager, table.FileSystem, name, file.Level(), table.Cryptor.Encryption());

    for (size_t i = 0; i < columns.Count(); ++i)
        out << (i ? "\t" : "") << EscapeTsv(columns[i].Name);
    out << '\n';
    int result = kAdminOk;
    const int64_t count = limit.value_or(INT64_MAX);
    std::vector<uint8_t> record(file.RecordSize());
    size_t position = 0;
    const auto next = [&](int32_t current) -> int32_t {
        if (!order) return current == 0 ? file.GetFirstRecordNo() : file.GetNextRecordNo(current);
        return position < order->size() ? (*order)[position++] : -kTdbErrRecordNotFound;
    };
    int32_t recNo = count > 0 ? next(0) : -kTdbErrRecordNotFound;
    for (int64_t dumped = 0; recNo > 0 && dumped < count; ++dumped, recNo = dumped < count ? next(recNo) : 0) {
        if (file.ReadRecord(recNo, record.data()) < 0) {
            err << Utf16ToUtf8(table.Services.LastErrorMsg()) << '\n';
            return kAdminFailed;
        }
        for (size_t i = 0; i < columns.Count(); ++i) {
            std::u16string text;
            try {
                text = FieldText(*fields, i, columns[i].TypeCode(), record, longValues);
            } catch (const Exception& error) {
                err << "record " << recNo << ", column " << Utf16ToUtf8(columns[i].Name) << ": "
                    << Utf16ToUtf8(error.Message()) << '\n';
                result = kAdminFailed;
            }
            out << (i ? "\t" : "") << EscapeTsv(text);
        }
        out << '\n';
    }
    if (recNo < 0 && recNo != -kTdbErrRecordNotFound) {
        err << Utf16ToUtf8(table.Services.LastErrorMsg()) << '\n';
        return kAdminFailed;
    }
    return result;
}
