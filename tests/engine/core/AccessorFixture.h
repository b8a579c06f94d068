// Accessors on a real stored table for the tests: a fresh directory with its
// own page manager; the table Woerter with NR Integer (each record's identity,
// indexed uniquely), DEU and HUN String(20) NULL and LEIR Memo NULL, and the
// indexes NR and DEU.
#pragma once

#include "engine/core/TdbAccessor.h"
#include "engine/core/dwUtils.h"
#include "engine/expr/TdbTypeCodes.h"
#include "engine/storage/TdbBaseTable.h"
#include "engine/storage/TdbFileNames.h"
#include "engine/storage/dwFileSystem.h"
#include "tests/platform/os/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

constexpr int32_t kNrField = 1;
constexpr int32_t kDeuField = 2;
constexpr int32_t kHunField = 3;
constexpr int32_t kLeirField = 4;

// A filter that takes every record whose DEU does not begin with "a".
class TNotAFilter : public TTdbCondition {
public:
    explicit TNotAFilter(TTdbAccessor& Accessor) : FAccessor(Accessor) {}
    bool Evaluate() override {
        ++Evaluations;
        std::u16string deu;
        if (FAccessor.GetAsString(kDeuField, deu) < 0) throw ETdbEngine(kTdbErrRecordNotFound, TTdbMsgArgs{});
        return deu.empty() || deu[0] != u'a';
    }
    TTdbIndexNo FindBestIndexAndBounds(int16_t, std::span<uint8_t>, std::span<uint8_t>) override { return -1; }
    int32_t Evaluations = 0;

private:
    TTdbAccessor& FAccessor;
};

// A filter given as a function of the accessor's current record.
class TFunctionFilter : public TTdbCondition {
public:
    explicit TFunctionFilter(std::function<bool()> Test) : FTest(std::move(Test)) {}
    bool Evaluate() override {
        ++Evaluations;
        return FTest();
    }
    TTdbIndexNo FindBestIndexAndBounds(int16_t, std::span<uint8_t>, std::span<uint8_t>) override { return -1; }
    int32_t Evaluations = 0;

private:
    std::function<bool()> FTest;
};

// Runs Body in a forked child; the child's exit code, or -1 when it did not
// end within the time allowed (it is killed then).
inline int RunInChild(const std::function<int()>& Body, std::chrono::seconds Allowed = std::chrono::seconds(60)) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(Body());
    if (pid < 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + Allowed;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class AccessorTest : public ::testing::Test {
protected:
    AccessorTest() {
        FManager.RegisterClient(1, 4096);
        FServices.FStation = 4711;
        FServices.FLockingTimeout = 300;
    }

    static constexpr const char16_t* kFile = u"Woerter.tdbt";

    std::unique_ptr<TTdbBaseTable> OpenTable(TTdbServices& Services, TTdbPageManager& Manager, TdwFileSystem& Fs,
                                             uint16_t Rights = 0x0F) {
        auto table = std::make_unique<TTdbBaseTable>(&Services, Manager, Fs, kFile);
        table->SetRights(Rights);
        if (table->Open(false) < 0 || table->Setup(false) < 0) return nullptr;
        return table;
    }
    // Creates the table and opens it.
    std::unique_ptr<TTdbBaseTable> MakeTable() {
        {
            TTdbBaseTable table(&FServices, FManager, FFs, kFile);
            table.SetLevel(6);
            EXPECT_EQ(table.AddColumn(u"NR", kTypeInteger, 4, 0, u"", u""), 0) << LastError();
            EXPECT_EQ(table.AddColumn(u"DEU", kTypeString, 20, kColumnNullable, u"", u""), 0) << LastError();
            EXPECT_EQ(table.AddColumn(u"HUN", kTypeString, 20, kColumnNullable, u"", u""), 0) << LastError();
            EXPECT_EQ(table.AddColumn(u"LEIR", kTypeMemo, 0, kColumnNullable, u"", u""), 0) << LastError();
            EXPECT_EQ(table.NewFile({}, {}, {}), 0) << LastError();
        }
        auto table = OpenTable(FServices, FManager, FFs);
        EXPECT_NE(table, nullptr) << LastError();
        if (!table) return nullptr;
        EXPECT_GE(table->CreateUserIndex(u"NR", u"NR", true, 0, {}), 0) << LastError();
        EXPECT_GE(table->CreateUserIndex(u"DEU", u"DEU", false, 0, {}), 0) << LastError();
        return table;
    }
    TTdbIndexNo IndexNo(TTdbRelation& Table, const std::u16string& Name) {
        return static_cast<TTdbIndexNo>(Table.GetIndexNo(Name));
    }

    // Appends through an accessor; nullptr DEU stands for NULL.
    static int16_t Insert(TTdbAccessor& Accessor, int32_t Nr, const char16_t* Deu, std::u16string Leir = {}) {
        if (const int16_t result = Accessor.Append(); result < 0) return result;
        Accessor.WriteInt32(kNrField, Nr, false);
        Accessor.SetAsStringW(kDeuField, Deu ? Deu : u"", Deu == nullptr);
        if (!Leir.empty()) Accessor.SetMemo(kLeirField, Leir);
        return Accessor.Post();
    }
    // The search key of a text in a one-level index, record number 0; an
    // empty text is the lowest key (NULL).
    static std::vector<uint8_t> SearchKey(TTdbRelation& Table, TTdbIndexNo Index, std::u16string_view Text) {
        std::vector<uint8_t> key(kTdbMaxIndexItemSize);
        if (Text.empty()) EXPECT_EQ(Table.CompleteIndexInfo(key, Index, 0, false), 0);
        else EXPECT_EQ(Table.StringToIndex(Index, Text, 0, u',', key), 0);
        return key;
    }
    static int32_t Nr(TTdbAccessor& Accessor) {
        int32_t nr = 0;
        return Accessor.ReadInt32(kNrField, nr) ? nr : 0;
    }
    static std::string Deu(TTdbAccessor& Accessor) {
        std::u16string deu;
        Accessor.GetAsString(kDeuField, deu);
        return Utf16ToUtf8(deu);
    }

    std::string LastError() const { return Utf16ToUtf8(FServices.LastErrorMsg()); }

    TempDir FDir;
    TdwOSFileSystem FFs{Utf8ToUtf16(FDir.Path())};
    TTdbPageManager FManager;
    TTdbServices FServices{1};
};
