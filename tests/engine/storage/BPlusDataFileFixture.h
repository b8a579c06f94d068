// B+ organised table files in a temporary directory: a small definition whose
// first column is the record id "_XXX", and records made of an id and bytes
// that show in the file when stored plain.
#pragma once

#include "engine/storage/TdbBPlusDataFile.h"
#include "tests/engine/storage/TableFileFixture.h"

#include <memory>
#include <vector>

class BPlusDataFileTest : public TableFileTest {
protected:
    static TableDefs IdDefs(int32_t textLength = 30) {
        TableDefs defs;
        AddColumn(defs, 6, u"_XXX", kTypeRecordId);
        AddColumn(defs, 6, u"Text", kTypeString, textLength);
        AddColumn(defs, 6, u"N", kTypeInteger);
        defs.Columns.AssignPositions();
        return defs;
    }

    std::unique_ptr<TTdbBPlusDataFile> BPlusFile(const std::u16string& name) {
        return std::make_unique<TTdbBPlusDataFile>(FServices, FManager, FFs, name);
    }

    // Creates and closes the file; the result of NewFile.
    int16_t CreateBPlus(const std::u16string& name, TableDefs& defs, int16_t level = 6,
                        TdwEncryptionMethod method = emNone, const std::u16string& key = u"") {
        TdwCryptor cryptor(method, key);
        auto file = BPlusFile(name);
        const int16_t result =
            file->NewFile(level, cryptor, defs.Capacity, defs.Collation, defs.Types, defs.Columns,
                          defs.Checks, defs.Keys, defs.ForeignKeys);
        file->Close();
        return result;
    }

    // Opens the file with its own cryptor (kept in FCryptor); null when it does not open.
    std::unique_ptr<TTdbBPlusDataFile> OpenBPlus(const std::u16string& name,
                                                 const std::u16string& key = u"",
                                                 int16_t* result = nullptr) {
        FCryptor = std::make_unique<TdwCryptor>();
        FCryptor->SetKey(key);
        auto file = BPlusFile(name);
        TableDefs defs;
        const int16_t opened =
            file->Open(false, false, *FCryptor, defs.Capacity, defs.Collation, defs.Types,
                       defs.Columns, defs.Checks, defs.Keys, defs.ForeignKeys);
        if (result) *result = opened;
        if (opened != 0) return nullptr;
        return file;
    }

    // Record id, then "Geheim" with the id and a pattern the seed varies.
    static std::vector<uint8_t> MakeRecord(const TTdbDataFile& file, int32_t id, int seed = 0) {
        std::vector<uint8_t> record(file.RecordSize(), 0);
        for (int i = 0; i < 4; ++i) record[i] = static_cast<uint8_t>(static_cast<uint32_t>(id) >> (8 * i));
        const std::string text = "Geheim" + std::to_string(id);
        for (size_t i = 4; i < record.size(); ++i)
            record[i] = i - 4 < text.size() ? static_cast<uint8_t>(text[i - 4])
                                             : static_cast<uint8_t>(i * 31 + seed);
        return record;
    }

    static std::vector<uint8_t> Read(TTdbDataFile& file, int32_t recNo) {
        std::vector<uint8_t> record(file.RecordSize(), 0);
        EXPECT_EQ(file.ReadRecord(recNo, record.data()), 0) << "record " << recNo;
        return record;
    }

    std::unique_ptr<TdwCryptor> FCryptor;
};
