// Table files in a fresh temporary directory on a page manager of their own,
// and a sample definition with a column of nearly every kind for a level.
#pragma once

#include "engine/core/TdbServices.h"
#include "engine/expr/TdbTypeCodes.h"
#include "engine/storage/TdbHeapDataFile.h"
#include "engine/storage/TdbPageMan.h"
#include "engine/storage/dwFileSystem.h"
#include "tests/platform/os/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// Everything a table file's definition holds.
struct TableDefs {
    int32_t Capacity = 10000000;
    std::u16string Collation;
    TTdbTypeDefs Types;
    TTdbColumnDefs Columns;
    TTdbCheckDefs Checks;
    TTdbCandidateKeyDefs Keys;
    TTdbForeignKeyDefs ForeignKeys;
};

// A column with its type extras; length as for CreateStoredColumn.
inline TTdbColumnDef& AddColumn(TableDefs& defs, int16_t level, const char16_t* name, int16_t type,
                                int32_t length = 0, bool nullable = true) {
    return defs.Columns.Add(CreateStoredColumn(level, name, type, length, nullable));
}

// Columns of every type the level can store, a calculated column, constraints
// from level 4 on. Link columns point at "Customers".
inline TableDefs SampleDefs(int16_t level) {
    TableDefs defs;
    auto& id = static_cast<TTdbRecordIdColumnDef&>(AddColumn(defs, level, u"Id", kTypeRecordId));
    id.IndexSpec = u"${Id}";
    if (level >= 4) id.Options |= kColumnUniqueIdInfo;
    AddColumn(defs, level, u"Name", kTypeString, 40);
    if (level >= 3) AddColumn(defs, level, u"Long", kTypeString, 300, false);
    AddColumn(defs, level, u"Initial", kTypeChar);
    AddColumn(defs, level, u"Note", kTypeMemo);
    static_cast<TTdbNumberColumnDef&>(AddColumn(defs, level, u"Price", kTypeFloat)).Scale = 2;
    AddColumn(defs, level, u"Small", kTypeSmallInt);
    AddColumn(defs, level, u"Flag", kTypeBoolean, 0, false);
    AddColumn(defs, level, u"Day", kTypeDate);
    AddColumn(defs, level, u"Start", kTypeTime, 2);
    AddColumn(defs, level, u"Stop", kTypeTime, 3);
    static_cast<TTdbEnumColumnDef&>(AddColumn(defs, level, u"Size", kTypeEnum)).ValueNames = {
        u"klein", u"groß", u"nagyon nagy"};
    static_cast<TTdbAdlColumnDef&>(AddColumn(defs, level, u"Customer", kTypeLink)).LinkedTable =
        u"Customers";
    static_cast<TTdbAdlColumnDef&>(AddColumn(defs, level, u"Items", kTypeRelation)).LinkedTable =
        u"Items";
    AddColumn(defs, level, u"Picture", kTypeBlob);
    auto& total = AddColumn(defs, level, u"Total", kTypeFloat);
    total.Options |= kColumnCalculated;
    total.CalculationSource = level >= 5 ? u"@Price * 2" : u"Price * 2";
    if (level >= 3) {
        AddColumn(defs, level, u"Count", kTypeInteger);
        AddColumn(defs, level, u"Stamp", kTypeTimeStamp);
        AddColumn(defs, level, u"Text", kTypeWideString, 20);
        AddColumn(defs, level, u"WideNote", kTypeWideMemo);
        AddColumn(defs, level, u"Big", kTypeBigInt);
        AddColumn(defs, level, u"Key", kTypeGuid);
        AddColumn(defs, level, u"Raw", kTypeBinary, 8);
    }
    if (level >= 4) {
        defs.Collation = u"HU";
        defs.Capacity = 5000;
        defs.Keys = {{u"Primary", true, {u"Id"}}, {u"ByName", false, {u"Name", u"Day"}}};
        defs.Checks = {{u"PositivePrice", u"Price > 0"}, {u"Named", u"Name <> 'ő'"}};
        defs.ForeignKeys = {{u"ToCustomers", {u"Customer"}, u"Customers", {u"Id"}, 1, 2}};
    }
    if (level == 3) defs.Collation = u"DE";
    defs.Columns.AssignPositions();
    return defs;
}

inline std::u16string U(const std::string& text) {
    return Utf8ToUtf16(text);
}
inline std::string S(const std::u16string& text) {
    return Utf16ToUtf8(text);
}

// One line per definition field, so that a failing comparison shows where.
std::string Describe(const TTdbColumnDefs& columns);

class TableFileTest : public ::testing::Test {
protected:
    TableFileTest() { FManager.RegisterClient(1, 4096); }

    std::unique_ptr<TTdbHeapDataFile> DataFile(const std::u16string& name) {
        return std::make_unique<TTdbHeapDataFile>(FServices, FManager, FFs, name);
    }

    // Creates and closes a table file; the result of NewFile.
    int16_t Create(const std::u16string& name, int16_t level, TableDefs& defs,
                   TdwEncryptionMethod method = emNone, const std::u16string& key = u"") {
        TdwCryptor cryptor(method, key);
        auto file = DataFile(name);
        const int16_t result =
            file->NewFile(level, cryptor, defs.Capacity, defs.Collation, defs.Types, defs.Columns,
                          defs.Checks, defs.Keys, defs.ForeignKeys);
        file->Close();
        return result;
    }

    // Opens a table file into defs; the result of Open. The file stays open.
    int16_t Open(TTdbHeapDataFile& file, TableDefs& defs, TdwCryptor& cryptor,
                 bool readOnly = false, bool exclusive = false) {
        return file.Open(readOnly, exclusive, cryptor, defs.Capacity, defs.Collation, defs.Types,
                         defs.Columns, defs.Checks, defs.Keys, defs.ForeignKeys);
    }

    std::string Bytes(const std::u16string& name) const { return FDir.Read(S(name)); }
    void SetBytes(const std::u16string& name, const std::string& bytes) const {
        FDir.Write(S(name), bytes);
    }

    // No storage of the page manager and no handle of this process holds the file.
    bool FileIsFree(const std::u16string& name);

    TempDir FDir;
    TdwOSFileSystem FFs{U(FDir.Path())};
    TTdbPageManager FManager;
    TTdbServices FServices{1};
};

inline uint32_t Get32(const std::string& bytes, size_t pos) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes.at(pos + i));
    return value;
}
inline uint16_t Get16(const std::string& bytes, size_t pos) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes.at(pos)) |
                                 (static_cast<uint8_t>(bytes.at(pos + 1)) << 8));
}
inline void Put32(std::string& bytes, size_t pos, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.at(pos + i) = static_cast<char>(value >> (8 * i));
}
inline void Put16(std::string& bytes, size_t pos, uint16_t value) {
    bytes.at(pos) = static_cast<char>(value);
    bytes.at(pos + 1) = static_cast<char>(value >> 8);
}
