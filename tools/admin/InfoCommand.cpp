// info PATH [--key K]: what a table file's header holds, one "name: value" per
// line (scripts read these names, keep them stable):
//   level, encryption, record count, next record id, record size, capacity,
//   collation, records start (byte offset of the first record), index names
//   (comma-separated), then "column N: NAME CODE:SQLTYPE SIZE OPTIONS POSITION"
//   per column (options in hex).
// The file is opened read-only and shared; a record count the file cannot hold
// is shown lowered but not written back.
#include <cstdio>
#include <ostream>

#include "engine/core/TdbServices.h"
#include "engine/core/dwUtils.h"
#include "engine/expr/TdbTypeCodes.h"
#include "engine/storage/TdbFileNames.h"
#include "engine/storage/TdbHeapDataFile.h"
#include "engine/storage/TdbPageMan.h"
#include "tools/admin/AdminArgs.h"
#include "tools/admin/AdminTable.h"

namespace {

const char* MethodName(TdwEncryptionMethod method) {
    switch (method) {
        case emNone: return "none";
        case emProtection: return "protection";
        case emClassic1:
        case emClassic5: return "classic";
        case emFast: return "fast";
        case emBlowfish: return "blowfish";
        case emRijndael: return "rijndael";
    }
    return "unknown";
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

std::string TypeText(const TTdbColumnDef& column) {
    const auto* text = dynamic_cast<const TTdbTextColumnDef*>(&column);
    return std::to_string(column.TypeCode()) + ":" +
           Utf16ToUtf8(SqlTypeName(column.TypeCode(), text ? text->MaxLength : 0));
}

struct THeaderFacts {
    int16_t Level;
    int32_t RecordCount;
    int32_t NextRecordId;
    uint16_t RecordSize;
    int32_t Capacity;
    std::u16string Collation;
    int64_t RecordsStart;
    std::vector<std::u16string> IndexNames;
    const TTdbColumnDefs* Columns;
};

void Print(const THeaderFacts& facts, TdwEncryptionMethod method, std::ostream& out) {
    out << "level: " << facts.Level << "\nencryption: " << MethodName(method)
        << "\nrecord count: " << facts.RecordCount << "\nnext record id: " << facts.NextRecordId
        << "\nrecord size: " << facts.RecordSize << "\ncapacity: " << facts.Capacity
        << "\ncollation: " << Utf16ToUtf8(facts.Collation)
        << "\nrecords start: " << facts.RecordsStart << "\nindex names: ";
    for (size_t i = 0; i < facts.IndexNames.size(); ++i)
        out << (i ? "," : "") << Utf16ToUtf8(facts.IndexNames[i]);
    out << '\n';
    const TTdbColumnDefs& columns = *facts.Columns;
    for (size_t i = 0; i < columns.Count(); ++i) {
        const TTdbColumnDef& column = columns[i];
        out << "column " << i + 1 << ": " << Utf16ToUtf8(column.Name) << ' ' << TypeText(column)
            << ' ' << column.Size << ' ' << Hex(column.Options) << ' ' << column.Position << '\n';
    }
}

// A B+ organised file: its header through a read-only storage.
int PrintBPlusFile(TTdbPageManager& manager, TdwFileSystem& fs, const std::u16string& name,
                   TdwCryptor& cryptor, std::ostream& out, std::ostream& err) {
    try {
        TTdbClientStorage storage(manager, fs, 1);
        storage.SetName(name);
        storage.SetPageSize(kTableFilePageSize);
        storage.Open(true, false);
        TTdbStorageHeaderSource source(storage);
        const TTdbTableHeader header = ReadTableHeader(source, cryptor, TableBaseName(name));
        Print({header.Level, header.RecordCount, header.NextRecordId, header.RecordSize,
               header.Capacity, header.CollationName, header.RecordsStart, header.IndexNames,
               &header.Columns},
              cryptor.EncryptionMethod(), out);
    } catch (const ETdbEngine& error) {
        err << error.what() << '\n';
        return kAdminFailed;
    }
    return kAdminOk;
}

bool StartsWithBPlusMagic(TTdbPageManager& manager, TdwFileSystem& fs, const std::u16string& name) {
    try {
        TTdbClientStorage storage(manager, fs, 1);
        storage.SetName(name);
        storage.Open(true, false);
        uint8_t magic[4] = {};
        if (storage.ReadDirect(0, magic, 4) != 4) return false;
        return (magic[0] | (magic[1] << 8) | (magic[2] << 16) | (uint32_t{magic[3]} << 24)) ==
               kBPlusDataFileMagic;
    } catch (const ETdbPageManager&) {
        return false;  // the heap file's open reports why
    }
}

}  // namespace

int RunInfoCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err) {
    if (args.empty() || args[0].starts_with("--")) throw TAdminUsageError{"expected a table file"};
    const std::u16string name = Utf8ToUtf16(args[0]);
    const std::u16string key = Utf8ToUtf16(OptionValue(args, "--key").value_or(""));

    TAdminTable table(name, key, 1024);
    if (StartsWithBPlusMagic(table.Manager, table.FileSystem, name))
        return PrintBPlusFile(table.Manager, table.FileSystem, name, table.Cryptor, out, err);
    if (!table.Open(err)) return kAdminFailed;
    TTdbHeapDataFile& file = table.File;
    Print({file.Level(), file.RecordCount(), file.NextRecordId(), file.RecordSize(), table.Capacity,
           table.Collation, file.RecordsStart(), file.IndexNames(), &table.Columns},
          table.Cryptor.EncryptionMethod(), out);
    return kAdminOk;
}
