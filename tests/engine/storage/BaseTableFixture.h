// Stored tables for the tests: a fresh directory with its own page manager and
// a session's services; the dictionary table Deu_Hun made through the table's
// own definition operations, with its indexes DEU and HUN.
#pragma once

#include "engine/core/dwUtils.h"
#include "engine/expr/TdbTypeCodes.h"
#include "engine/storage/TdbBaseTable.h"
#include "engine/storage/TdbFileNames.h"
#include "engine/storage/dwFaultFileSystem.h"
#include "platform/locale/CodePages.h"
#include "tests/platform/os/TempDir.h"

#include <gtest/gtest.h>

#include "platform/os/Clock.h"

#include <atomic>
#include <fstream>
#include <thread>
#include <memory>
#include <string>
#include <vector>

// Collects the findings of a table check.
class TFindings : public ITdbCheckReport {
public:
    void AddFinding(const TTdbCheckFinding& Finding) override { Items.push_back(Finding); }
    // "Index DEU 2 Index has wrong number of items"
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (const auto& f : Items)
            lines.push_back(Utf16ToUtf8(f.ObjectType + u" " + f.ObjectName + u" ") + std::to_string(f.Severity) +
                            " " + Utf16ToUtf8(f.Description));
        return lines;
    }
    std::vector<TTdbCheckFinding> Items;
};

// Stands in for the catalog's unlock thread: lets the table give back the
// lock-file locks it keeps after its last use, every 5 ms.
class TUnlockThread {
public:
    explicit TUnlockThread(TTdbBaseTable& Table)
        : FThread([this, &Table] {
              while (!FStop) {
                  Table.CheckUnlock(platform::os::GetTickCount());
                  platform::os::Sleep(5);
              }
          }) {}
    ~TUnlockThread() {
        FStop = true;
        FThread.join();
    }
    TUnlockThread(const TUnlockThread&) = delete;
    TUnlockThread& operator=(const TUnlockThread&) = delete;

private:
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

class BaseTableTest : public ::testing::Test {
protected:
    BaseTableTest() {
        FManager.RegisterClient(1, 4096);
        FServices.FStation = 4711;
    }

    std::unique_ptr<TTdbBaseTable> NewTable(const std::u16string& FileName, uint16_t Rights = 0x0F) {
        auto table = std::make_unique<TTdbBaseTable>(&FServices, FManager, FFs, FileName);
        table->SetRights(Rights);
        return table;
    }
    // Deu_Hun at level 6 with DEU and HUN String(40) NULL and LEIR Memo, opened
    // and set up, with the indexes DEU and HUN.
    std::unique_ptr<TTdbBaseTable> MakeDictionary(uint16_t Rights = 0x0F, std::u16string Name = u"Deu_Hun") {
        const std::u16string file = TableFileName(Name, 6);
        auto table = NewTable(file);
        table->SetLevel(6);
        EXPECT_EQ(table->AddColumn(u"DEU", kTypeString, 40, kColumnNullable, u"", u""), 0) << LastError();
        EXPECT_EQ(table->AddColumn(u"HUN", kTypeString, 40, kColumnNullable, u"", u""), 0) << LastError();
        EXPECT_EQ(table->AddColumn(u"LEIR", kTypeMemo, 0, kColumnNullable, u"", u""), 0) << LastError();
        EXPECT_EQ(table->NewFile({}, {}, {}), 0) << LastError();
        table = NewTable(file, Rights);
        EXPECT_EQ(table->Open(false), 0) << LastError();
        EXPECT_EQ(table->Setup(false), 0) << LastError();
        EXPECT_GE(table->CreateUserIndex(u"DEU", u"DEU", false, 0, {}), 0) << LastError();
        EXPECT_GE(table->CreateUserIndex(u"HUN", u"HUN", false, 0, {}), 0) << LastError();
        return table;
    }
    std::unique_ptr<TTdbBaseTable> Reopen(std::unique_ptr<TTdbBaseTable> Table, uint16_t Rights = 0x0F) {
        const std::u16string file = Table->FileName();
        Table.reset();
        auto table = NewTable(file, Rights);
        EXPECT_EQ(table->Open(false), 0) << LastError();
        EXPECT_EQ(table->Setup(false), 0) << LastError();
        return table;
    }

    // Appends an entry; nullptr stands for NULL.
    int32_t AddEntry(TTdbBaseTable& Table, const char16_t* Deu, const char16_t* Hun, std::string Leir = {}) {
        std::vector<uint8_t> record(static_cast<size_t>(Table.RecordSize()));
        Table.InitRecord(record.data(), true);
        Table.SetAsStringW(record.data(), 1, Deu ? Deu : u"", Deu == nullptr);
        Table.SetAsStringW(record.data(), 2, Hun ? Hun : u"", Hun == nullptr);
        TTdbBlobDataList blobs;
        // Memo values travel as Windows-1250 bytes.
        if (!Leir.empty()) blobs.push_back({3, platform::locale::Utf16ToAnsi(Utf8ToUtf16(Leir)), {}});
        return Table.AppendRecord(record.data(), blobs);
    }
    std::vector<uint8_t> Read(TTdbBaseTable& Table, int32_t RecNo) {
        std::vector<uint8_t> record(static_cast<size_t>(Table.RecordSize()));
        EXPECT_EQ(Table.ReadRecord(RecNo, record.data()), 0) << LastError();
        return record;
    }
    std::string Text(TTdbBaseTable& Table, const std::vector<uint8_t>& Record, int32_t FieldNo) {
        std::u16string text;
        Table.GetAsStringW(Record.data(), FieldNo, text);
        return Utf16ToUtf8(text);
    }
    std::string Memo(TTdbBaseTable& Table, const std::vector<uint8_t>& Record) {
        int32_t block = 0;
        Table.GetBlockIdx(Record.data(), 3, block);
        std::u16string text;
        EXPECT_EQ(Table.ReadMemoString(3, block, -1, false, text), 0) << LastError();
        return Utf16ToUtf8(text);
    }
    // Walks an index: "record number:DEU" per item, in index order.
    std::vector<std::string> IndexWalk(TTdbBaseTable& Table, const std::u16string& IndexName, int32_t FieldNo) {
        std::vector<std::string> walk;
        const int16_t indexNo = Table.GetIndexNo(IndexName);
        EXPECT_GE(indexNo, 0) << LastError();
        if (indexNo < 0) return walk;
        TTdbIndexFile* index = Table.GetIndexFile(static_cast<TTdbIndexNo>(indexNo));
        std::vector<uint8_t> item = index->CreateLongIndexInfo();
        for (int16_t r = index->Erster_Index(item); r == 0; r = index->Naechster_Index(item)) {
            const int32_t recNo = static_cast<int32_t>(item[0] | item[1] << 8 | item[2] << 16 | item[3] << 24);
            walk.push_back(std::to_string(recNo) + ":" + Text(Table, Read(Table, recNo), FieldNo));
        }
        return walk;
    }
    std::string LastError() const { return Utf16ToUtf8(FServices.LastErrorMsg()); }
    std::string FileBytes(const std::u16string& Name) const {
        std::ifstream in(FDir.File(Utf16ToUtf8(Name)), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool Exists(const std::u16string& Name) const { return std::filesystem::exists(FDir.File(Utf16ToUtf8(Name))); }

    TempDir FDir;
    // Plain files; a test may make chosen calls fail.
    TdwFaultFileSystem FFs{Utf8ToUtf16(FDir.Path())};
    TTdbPageManager FManager;
    TTdbServices FServices{1};
};
