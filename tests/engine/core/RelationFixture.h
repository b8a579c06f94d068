// A small stored relation for the tests: a real heap table file and one real
// index file per index in a fresh temporary directory, on a page manager of
// its own. Indexes live as long as the relation (the table header does not
// list them); every record change keeps them up to date.
#pragma once

#include "engine/core/TdbRelation.h"
#include "engine/expr/TdbDataTypes.h"
#include "engine/storage/TdbFileNames.h"
#include "engine/storage/TdbHeapDataFile.h"
#include "engine/storage/dwFileSystem.h"
#include "tests/platform/os/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// A TTdbRelation over a heap data file, with its indexes held as TTdbIndexFile objects in
// FIndexes. Lock calls only log their kind into LockCalls and return 0.
class TestTable : public TTdbRelation {
public:
    TestTable(TTdbServices& Services, TTdbPageManager& Manager, TdwFileSystem& Fs, std::u16string FileName)
        : TTdbRelation(&Services), FManager(Manager), FFs(Fs), FFileName(std::move(FileName)) {}
    // Closing here shuts the index and table files while FFile and FIndexes still own them.
    ~TestTable() override { Close(); }

    // Writes a new table file with these columns; Open reads them back.
    int16_t Create(int16_t Level, TTdbColumnDefs Columns, std::u16string Collation = {}) {
        // Default-constructed, like FCryptor, which OpenStorage passes when reading.
        TdwCryptor cryptor;
        TTdbHeapDataFile file(*FServices, FManager, FFs, FFileName);
        // Positions must be assigned before NewFile writes the layout. Open later reads the
        // columns back into FColumnDefs.
        Columns.AssignPositions();
        const int16_t result = file.NewFile(Level, cryptor, FCapacity, Collation, {}, Columns, {}, {}, {});
        // The file is closed at once; Open builds its own TTdbHeapDataFile over the same name.
        file.Close();
        return result;
    }

    // The system index numbers are set by hand, because no header lists indexes. The tests pass -1
    // for slots they do not use.
    void SetSystemIndexes(TTdbIndexNo Inr, TTdbIndexNo Id, TTdbIndexNo Primary) {
        FInrIndexNo = Inr;
        FIdIndexNo = Id;
        FPrimIndexNo = Primary;
    }
    void SetNativeSortDef(TTdbSortDef Def) { FNativeSortDef = std::move(Def); }
    void SetReadOnly(bool Value) { FReadOnly = Value; }
    // Each Lock call appends its kind followed by " wait" or " check", for example "write wait".
    std::vector<std::u16string> LockCalls;

    // FFile exists only between OpenStorage and CloseStorage.
    bool Active() const override { return FFile && FFile->IsOpen(); }
    bool ReadOnly() const override { return FReadOnly; }
    bool Exclusive() const override { return false; }
    std::u16string FullName() const override { return FFileName; }
    std::u16string Name() const override { return CalcStdTableName(FFileName); }
    int16_t Level() const override { return FFile ? FFile->Level() : 0; }
    int32_t RecordSize() const override { return FFile ? FFile->RecordSize() : 0; }
    int32_t RecordCount() override { return FFile ? FFile->RecordCount() : -1; }
    int32_t GetCapacity() override { return FCapacity; }
    std::u16string CollationName() const override { return FCollation; }

    TTdbIndexNo FirstIndexNo() const override { return 0; }
    // With no indexes this is -1, below FirstIndexNo.
    TTdbIndexNo LastIndexNo() const override { return static_cast<TTdbIndexNo>(FIndexes.size()) - 1; }
    int32_t IndexCount() const override { return static_cast<int32_t>(FIndexes.size()); }
    TTdbIndexFile* GetIndexFile(TTdbIndexNo IndexNo) const override {
        if (IndexNo < 0 || static_cast<size_t>(IndexNo) >= FIndexes.size()) return nullptr;
        return FIndexes[static_cast<size_t>(IndexNo)].get();
    }
    const TTdbSortDef& GetNativeSortDef() const override { return FNativeSortDef; }
    // As a stored table searches.
    using TTdbRelation::FindIndex;
    TTdbSortNo FindIndex(const TTdbSortDef& IndexDef, TTdbIndexFindOptions Options, bool& Reverse) override {
        return FindStoredIndex(IndexDef, Options, Reverse);
    }

    // Builds an index over every existing record and appends it. The returned number is its
    // position in FIndexes.
    int16_t NewIndex(const std::u16string& IndexName, const TTdbSortDef& IndexDef, int32_t Capacity) override {
        for (const auto& index : FIndexes)
            if (index->IsSameName(IndexName)) return Fail(kTdbErrIndexAlreadyOpen, {IndexName});
        const std::u16string fileName = IndexFileName(FFileName, IndexName, Level());
        // An index file already on disk is refused, not overwritten.
        if (FFs.FileExists(fileName)) return Fail(kTdbErrIndexFileExists, {fileName});
        std::unique_ptr<TTdbIndexFile> index = MakeIndexFile(IndexName);
        try {
            // This replaces the compare function that MakeIndexFile set. A definition
            // CreateIndexCompare rejects throws, and the throw becomes a failing return.
            index->SetCompareFunction(CreateIndexCompare(IndexDef));
        } catch (const ETdbEngine& error) {
            return Fail(error);
        }
        index->SetIndexDefinition(CopySortDef(IndexDef));
        int16_t result = index->NewStorage(index->CalcPageSizeForCapacity(Capacity));
        std::vector<uint8_t> record(static_cast<size_t>(RecordSize()));
        // Records 1 to RecordCount are added under their own numbers; the first failure stops the
        // loop.
        for (int32_t recNo = 1; result == 0 && recNo <= RecordCount(); ++recNo) {
            result = ReadRecord(recNo, record.data());
            if (result == 0) result = AddItem(*index, record.data(), recNo);
        }
        // On failure the new index is destroyed with its unique_ptr, so FIndexes is unchanged.
        if (result < 0) return result;
        FIndexes.push_back(std::move(index));
        return static_cast<int16_t>(FIndexes.size() - 1);
    }

    int16_t BeginRead(bool Wait) override { return Lock(u"read", Wait); }
    int16_t BeginUpgrade(bool Wait) override { return Lock(u"upgrade", Wait); }
    int16_t BeginWrite(bool Wait) override { return Lock(u"write", Wait); }
    int16_t BeginExclusive() override { return Lock(u"exclusive", true); }
    int16_t EndRead() override { return 0; }
    int16_t EndUpgrade() override { return 0; }
    int16_t EndWrite() override { return 0; }
    int16_t EndExclusive() override { return 0; }

    int32_t GetFirstRecordNo() override { return FFile->GetFirstRecordNo(); }
    int32_t GetNextRecordNo(int32_t RecNo) override { return FFile->GetNextRecordNo(RecNo); }
    int32_t GetPrevRecordNo(int32_t RecNo) override { return FFile->GetPrevRecordNo(RecNo); }
    int32_t GetLastRecordNo() override { return FFile->GetLastRecordNo(); }
    int16_t ReadRecord(int32_t RecNo, uint8_t* RecBuffer) override { return FFile->ReadRecord(RecNo, RecBuffer); }
    // A record number of 0 or below skips the indexes and is returned as is. Otherwise each index
    // gets the item, and the first index error is returned.
    int32_t AppendRecord(const uint8_t* RecBuffer) override {
        const int32_t recNo = FFile->InsertRecord(RecBuffer);
        for (size_t i = 0; recNo > 0 && i < FIndexes.size(); ++i) {
            const int16_t result = AddItem(*FIndexes[i], RecBuffer, recNo);
            if (result < 0) return result;
        }
        return recNo;
    }
    // Heap files leave no hole: the last record moves into the gap.
    int16_t DeleteRecord(const uint8_t*, int32_t RecNo) override {
        const int32_t last = FFile->RecordCount();
        std::vector<uint8_t> record(static_cast<size_t>(RecordSize()));
        // Items of the deleted record and of the last record are removed from every index, because
        // the last one changes number. Afterwards the buffer holds the last record.
        for (int32_t recNo : {RecNo, last}) {
            if (int16_t result = ReadRecord(recNo, record.data()); result < 0) return result;
            for (auto& index : FIndexes)
                if (int16_t result = RemoveItem(*index, record.data(), recNo); result < 0) return result;
        }
        // Deleting record 1 of 3 removes the items of 1 and 3, writes record 3's bytes at 1 and
        // re-adds them under 1, then deletes record 3.
        if (RecNo != last) {
            if (int16_t result = FFile->WriteRecord(RecNo, record.data()); result < 0) return result;
            for (auto& index : FIndexes)
                if (int16_t result = AddItem(*index, record.data(), RecNo); result < 0) return result;
        }
        const int16_t result = FFile->DeleteRecord(last);
        // The base is told both numbers only after the file deletion succeeds.
        if (result == 0) NotifyRecordDeleted(RecNo, last);
        return result;
    }

protected:
    // The columns are read into FColumnDefs. The type, check and key definitions are read into
    // locals and dropped.
    int16_t OpenStorage(bool) override {
        FFile = std::make_unique<TTdbHeapDataFile>(*FServices, FManager, FFs, FFileName);
        TTdbTypeDefs types;
        TTdbCheckDefs checks;
        TTdbCandidateKeyDefs keys;
        TTdbForeignKeyDefs foreignKeys;
        return FFile->Open(false, false, FCryptor, FCapacity, FCollation, types, FColumnDefs, checks, keys,
                           foreignKeys);
    }
    int16_t CloseStorage() override {
        // Indexes are closed before the data file, and resetting FFile makes Active false.
        for (auto& index : FIndexes) index->Close(true);
        if (FFile) FFile->Close();
        FFile.reset();
        return 0;
    }

private:
    std::unique_ptr<TTdbIndexFile> MakeIndexFile(const std::u16string& IndexName) {
        auto storage = std::make_unique<TTdbClientStorage>(FManager, FFs, FServices->FSessionHdl);
        storage->SetName(IndexFileName(FFileName, IndexName, Level()));
        auto index = std::make_unique<TTdbIndexFile>(FServices, Level(), std::move(storage));
        index->SetName(IndexName);
        index->SetKind(GetIndexKind(IndexName));
        // Index errors become the services' last error, which LastError reads.
        index->SetOnError([this](int16_t Code, const TTdbMsgArgs& Args) { FServices->SetLastError(Code, Args); });
        // The default compare reads the index definition through the raw pointer at each call. The
        // object does not move when the unique_ptr moves into FIndexes.
        index->SetCompareFunction([this, raw = index.get()](std::span<const uint8_t> X, std::span<const uint8_t> Y) {
            bool unique = true;
            return IndexLess(raw->IndexDef(), X, Y, 0, unique);
        });
        return index;
    }
    int16_t AddItem(TTdbIndexFile& Index, const uint8_t* Record, int32_t RecNo) {
        std::vector<uint8_t> item(kTdbMaxIndexItemSize);
        // CalcIndexInfo writes the key for this record number into the buffer and returns its
        // length or a negative error.
        const int32_t size = CalcIndexInfo(Record, Index.IndexDef(), RecNo, item);
        if (size < 0) return static_cast<int16_t>(size);
        return Index.Add_Index(std::span<const uint8_t>(item.data(), static_cast<size_t>(size)));
    }
    // Removal needs the same key bytes as Add, so Record must hold the values the item was added
    // with.
    int16_t RemoveItem(TTdbIndexFile& Index, const uint8_t* Record, int32_t RecNo) {
        std::vector<uint8_t> item(kTdbMaxIndexItemSize);
        const int32_t size = CalcIndexInfo(Record, Index.IndexDef(), RecNo, item);
        if (size < 0) return static_cast<int16_t>(size);
        return Index.Loesche_Index(std::span<const uint8_t>(item.data(), static_cast<size_t>(size)));
    }
    int16_t Lock(const std::u16string& Kind, bool Wait) {
        LockCalls.push_back(Kind + (Wait ? u" wait" : u" check"));
        return 0;
    }

    TTdbPageManager& FManager;
    TdwFileSystem& FFs;
    std::u16string FFileName;
    TdwCryptor FCryptor;
    int32_t FCapacity = 100000;
    std::u16string FCollation;
    std::unique_ptr<TTdbHeapDataFile> FFile;
    std::vector<std::unique_ptr<TTdbIndexFile>> FIndexes;
    TTdbSortDef FNativeSortDef;
    bool FReadOnly = false;
};

// A fresh directory with a page manager, a session's services and a test table.
class RelationTest : public ::testing::Test {
protected:
    // The client is registered here, before any table or index file uses the page manager.
    RelationTest() { FManager.RegisterClient(1, 4096); }

    // Creates and opens table T at the level with the columns; fails the test when it cannot.
    // A table made before goes, with all its files.
    TestTable& MakeTable(int16_t Level, TTdbColumnDefs Columns, std::u16string Collation = {}) {
        // The old table is reset first, so its files are closed before the directory is emptied.
        FTable.reset();
        // Every entry goes, including the previous table's index files.
        for (const auto& entry : std::filesystem::directory_iterator(FDir.Path())) std::filesystem::remove(entry);
        FTable = std::make_unique<TestTable>(FServices, FManager, FFs, TableFileName(u"T", Level));
        // EXPECT lets the test go on after a failure, with the last error shown, and the table is
        // still returned.
        EXPECT_EQ(FTable->Create(Level, std::move(Columns), std::move(Collation)), 0) << LastError();
        EXPECT_EQ(FTable->Open(false), 0) << LastError();
        return *FTable;
    }
    // The dictionary's table: DEU and HUN String(40) NULL, LEIR Memo.
    TestTable& MakeDictionary(int16_t Level) {
        TTdbColumnDefs columns;
        columns.Add(CreateStoredColumn(Level, u"DEU", kTypeString, 40, true));
        columns.Add(CreateStoredColumn(Level, u"HUN", kTypeString, 40, true));
        columns.Add(CreateStoredColumn(Level, u"LEIR", kTypeMemo, 0, true));
        return MakeTable(Level, std::move(columns));
    }
    // Appends a dictionary entry; a null pointer stands for NULL.
    int32_t AddEntry(const char16_t* Deu, const char16_t* Hun) {
        std::vector<uint8_t> record(static_cast<size_t>(FTable->RecordSize()));
        // An empty text with the NULL flag set stores NULL.
        FTable->SetAsStringW(record.data(), 1, Deu ? Deu : u"", Deu == nullptr);
        FTable->SetAsStringW(record.data(), 2, Hun ? Hun : u"", Hun == nullptr);
        return FTable->AppendRecord(record.data());
    }
    TTdbIndexNo MakeIndex(const std::u16string& Name, const std::u16string& Spec, bool Unique = false) {
        TTdbSortDef def;
        EXPECT_EQ(FTable->CalcIndexDefinition(Spec, Unique, def), 0) << LastError();
        const int16_t indexNo = FTable->NewIndex(Name, def, 1000);
        // On failure the test is marked failed and the negative result is still returned as the
        // index number.
        EXPECT_GE(indexNo, 0) << LastError();
        return static_cast<TTdbIndexNo>(indexNo);
    }
    std::string LastError() const { return Utf16ToUtf8(FServices.LastErrorMsg()); }

    // FDir is declared before FFs, which takes its path. FTable comes last, so it is destroyed
    // first, while services and page manager still live.
    TempDir FDir;
    TdwOSFileSystem FFs{Utf8ToUtf16(FDir.Path())};
    TTdbPageManager FManager;
    TTdbServices FServices{1};
    std::unique_ptr<TestTable> FTable;
};

// Writes upper-case hex pairs separated by single spaces: {0xFE, 0x0A} gives "FE 0A", and an empty
// span gives "".
inline std::string Hex(std::span<const uint8_t> Bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : Bytes) {
        if (!text.empty()) text += ' ';
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// UPPER(column) over a String column: the one calculation the tests compile.
// Anything else is a syntax error (25).
class UpperCalculation : public TTdbKeyCalculation {
public:
    // Keeps a reference, so the relation must outlive the calculation.
    UpperCalculation(const TTdbRelation& Relation, int32_t FieldNo, std::u16string Source)
        : FRelation(Relation), FFieldNo(FieldNo), FSource(std::move(Source)) {}
    const std::u16string& Source() const override { return FSource; }
    bool IsProgramLanguage() const override { return false; }
    // Two calculations count as the same when their source texts are equal.
    bool IsSame(const TTdbSortCalculation& Other) const override { return Other.Source() == FSource; }
    const TTdbDataType* ResultType() const override { return FRelation.GetColumnType(FFieldNo); }
    void Evaluate(const uint8_t* Record, TTdbDataValue& Result) const override {
        std::u16string text;
        // A NULL column gives a NULL result; otherwise the text is upper-cased with OwnUpperCase
        // in the column's own type.
        if (!FRelation.GetWideString(Record, FFieldNo, text)) return ResultType()->SetNull(Result);
        ResultType()->SetWideString(Result, OwnUpperCase(text));
    }

private:
    const TTdbRelation& FRelation;
    int32_t FFieldNo;
    std::u16string FSource;
};

inline std::unique_ptr<TTdbKeyCalculation> CompileUpper(const TTdbRelation& Relation, std::u16string_view Source) {
    const std::u16string_view head = u"UPPER(";
    // The prefix test fails first on text shorter than "UPPER(", so back() is reached only on text
    // of at least six characters.
    if (Source.substr(0, head.size()) == head && Source.back() == u')') {
        // For "UPPER(DEU)", of length 10, the name is the 10 - 6 - 1 = 3 characters from index 6,
        // "DEU".
        const int32_t fieldNo = Relation.FindColumn(Source.substr(head.size(), Source.size() - head.size() - 1), false);
        if (fieldNo > 0 && Relation.GetDataType(fieldNo) == kTypeString)
            return std::make_unique<UpperCalculation>(Relation, fieldNo, std::u16string(Source));
    }
    // Any other form, an unknown column, or a column that is not String throws error 25 with the
    // whole source.
    throw ETdbEngine(25, std::u16string(Source));
}
