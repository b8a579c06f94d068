// Table files opened for their records: the data file, its definition, its
// cryptor and the field codec of its columns.
#pragma once

#include "engine/expr/TdbData.h"
#include "tests/engine/storage/TableFileFixture.h"

#include <memory>
#include <vector>

struct OpenTable {
    TdwCryptor Cryptor;
    TableDefs Defs;
    std::unique_ptr<TTdbHeapDataFile> File;
    std::unique_ptr<TTdbRecordFields> Fields;

    std::vector<uint8_t> Blank() const { return std::vector<uint8_t>(File->RecordSize(), 0); }
    std::vector<uint8_t> Read(int32_t recNo) const {
        std::vector<uint8_t> record = Blank();
        EXPECT_EQ(File->ReadRecord(recNo, record.data()), 0) << "record " << recNo;
        return record;
    }
    // Column index by name.
    size_t Column(const std::u16string& name) const {
        return static_cast<size_t>(Defs.Columns.FindColumn(name));
    }
    // The field set from its text form.
    void SetText(std::vector<uint8_t>& record, size_t column, std::u16string_view text) const {
        const TTdbDataType* type = Fields->DataType(column);
        TTdbDataValue value;
        type->ConvertFromString(value, text);
        Fields->SetValue(record, column, value, type);
    }
    std::u16string Text(const std::vector<uint8_t>& record, size_t column) const {
        TTdbDataValue value;
        Fields->GetValue(record, column, value);
        return Fields->DataType(column)->ConvertToString(value);
    }
};

class RecordTest : public TableFileTest {
protected:
    // Opens a table file read-write; null (and a test failure) when it does not open.
    std::unique_ptr<OpenTable> OpenFile(const std::u16string& name, const std::u16string& key = u"",
                                        bool readOnly = false) {
        auto table = std::make_unique<OpenTable>();
        table->Cryptor.SetKey(key);
        table->File = DataFile(name);
        if (Open(*table->File, table->Defs, table->Cryptor, readOnly) != 0) {
            ADD_FAILURE() << S(FServices.LastErrorMsg());
            return nullptr;
        }
        table->Fields = std::make_unique<TTdbRecordFields>(
            table->Defs.Columns, table->File->Level(), table->Defs.Collation);
        return table;
    }

    // Creates the table, then opens it.
    std::unique_ptr<OpenTable> CreateFile(const std::u16string& name, int16_t level,
                                          TableDefs& defs, TdwEncryptionMethod method = emNone,
                                          const std::u16string& key = u"") {
        const int16_t created = Create(name, level, defs, method, key);
        if (created != 0) {
            ADD_FAILURE() << S(FServices.LastErrorMsg());
            return nullptr;
        }
        return OpenFile(name, key);
    }

    // The stored bytes of record recNo of a plain table file.
    std::string StoredRecord(const std::u16string& name, const OpenTable& table, int32_t recNo) {
        const size_t size = table.File->RecordSize();
        const size_t start = static_cast<size_t>(table.File->RecordsStart()) + (recNo - 1) * size;
        return Bytes(name).substr(start, size);
    }
};

inline std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char c : bytes) {
        if (!text.empty()) text += ' ';
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

inline std::string Hex(const std::vector<uint8_t>& bytes) {
    return Hex(std::string(bytes.begin(), bytes.end()));
}
