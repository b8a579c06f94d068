// Sessions on a fresh directory database, and the dictionary table Deu_Hun
// (DEU, HUN String(40) NULL, LEIR Memo; indexes DEU and HUN) made in it.
#pragma once

#include "engine/core/TdbLocSess.h"
#include "engine/core/dwUtils.h"
#include "engine/expr/TdbTypeCodes.h"
#include "engine/storage/TdbDefinitions.h"
#include "tests/platform/os/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Fixture for session tests: each test gets its own TempDir, and every handle made through
// NewSession is kept in FHandles so the destructor can remove it from the process-wide
// TSessionList.
class SessionTest : public ::testing::Test {
protected:
    // Deletes each handle still listed; handles already removed through DeleteSession are no
    // longer in FHandles, so no handle is deleted twice.
    ~SessionTest() override {
        for (const int16_t handle : FHandles) TSessionList::Instance().DeleteSession(handle);
    }

    // The temp directory as UTF-16, the form CreateSession and the catalog's FLocation take.
    std::u16string Dir() const { return Utf8ToUtf16(FDir.Path()); }

    // A new session with the database at Location (default: the test's directory) open.
    TTdbLocalSession& OpenSession(std::u16string Location = {}) {
        TTdbLocalSession& session = NewSession();
        // FLocation has to be set before OpenDb, because OpenDb opens whatever the catalog holds;
        // an empty Location falls back to the test's directory.
        session.Catalog()->FLocation = Location.empty() ? Dir() : Location;
        EXPECT_EQ(session.OpenDb(), 0) << Error(session);
        return session;
    }
    TTdbLocalSession& NewSession() {
        // The session is registered with the test directory; a handle above 0 means creation
        // worked.
        const int16_t handle = CreateSession(Dir());
        EXPECT_GT(handle, 0);
        FHandles.push_back(handle);
        return *LocalSession(handle);
    }
    void DeleteSession(TTdbLocalSession& Session) {
        const int16_t handle = Session.Handle();
        // The handle leaves FHandles first so the destructor does not delete it a second time;
        // Session must not be used after this call.
        std::erase(FHandles, handle);
        TSessionList::Instance().DeleteSession(handle);
    }

    static std::string Error(const TTdbLocalSession& Session) {
        return Utf16ToUtf8(Session.Services()->LastErrorMsg());
    }

    // Creates the dictionary table in the session's database and closes it again.
    void MakeDictionary(TTdbLocalSession& Session, const std::u16string& Name = u"Deu_Hun") {
        TTdbServices* services = Session.Services();
        {
            // The table object lives in its own block, so it is destroyed before the catalog opens
            // the same file by name below.
            TTdbBaseTable table(services, TTdbPageManager::Instance(), *services->FDataFileSystem, Name + u".tdbt");
            // NewFile writes the file with the level and the three columns set on the object
            // before it; DEU and HUN are columns 1 and 2, LEIR is column 3.
            table.SetLevel(6);
            EXPECT_EQ(table.AddColumn(u"DEU", kTypeString, 40, kColumnNullable, u"", u""), 0) << Error(Session);
            EXPECT_EQ(table.AddColumn(u"HUN", kTypeString, 40, kColumnNullable, u"", u""), 0) << Error(Session);
            EXPECT_EQ(table.AddColumn(u"LEIR", kTypeMemo, 0, kColumnNullable, u"", u""), 0) << Error(Session);
            EXPECT_EQ(table.NewFile({}, {}, {}), 0) << Error(Session);
        }
        TTdbCatalog& catalog = *Session.Catalog();
        // ASSERT_GT returns only from this void helper, so a failed open skips the index creation
        // but not the rest of the test.
        const TTdbRltnIdx index = catalog.OpenTable(Name, {}, kTdbRightsAll, false, false, false);
        ASSERT_GT(index, 0) << Error(Session);
        // Each index is named like its single key column, so tests can select "DEU" or "HUN" by
        // name; success is any non-negative result.
        EXPECT_GE(catalog.GetBaseTable(index)->CreateUserIndex(u"DEU", u"DEU", false, 0, {}), 0) << Error(Session);
        EXPECT_GE(catalog.GetBaseTable(index)->CreateUserIndex(u"HUN", u"HUN", false, 0, {}), 0) << Error(Session);
        // The relation is closed so later code opens the table afresh, with both indexes in place.
        EXPECT_EQ(catalog.TryCloseRelation(index, true, true), 0) << Error(Session);
    }

    static TTdbRltnIdx Open(TTdbLocalSession& Session, const std::u16string& Name = u"Deu_Hun") {
        // A failed open gives 0 or a negative code, which is returned after EXPECT_GT reports it.
        const TTdbRltnIdx index = Session.Catalog()->TryOpenTable(Name, {}, kTdbRightsAll, false, false);
        EXPECT_GT(index, 0) << Error(Session);
        return index;
    }

    static int32_t AddEntry(TTdbBaseTable& Table, const std::u16string& Deu, const std::u16string& Hun) {
        // The buffer is RecordSize bytes, InitRecord sets it to an empty record, and only DEU and
        // HUN are filled; LEIR keeps its initial value.
        std::vector<uint8_t> record(static_cast<size_t>(Table.RecordSize()));
        Table.InitRecord(record.data(), true);
        Table.SetAsStringW(record.data(), 1, Deu, false);
        Table.SetAsStringW(record.data(), 2, Hun, false);
        // The result is compared by the tests with the expected record number, e.g. 1 for the
        // first entry of an empty table.
        return Table.AppendRecord(record.data());
    }
    // The record count as the table sees it after taking its next lock.
    static int32_t CountAfterLock(TTdbBaseTable& Table) {
        // If the lock cannot be taken the method returns -1 without calling EndRead.
        if (Table.BeginRead(true) < 0) return -1;
        const int32_t count = Table.RecordCount();
        Table.EndRead();
        return count;
    }
    // "DEU/HUN" of every record in record order.
    static std::vector<std::string> Entries(TTdbBaseTable& Table) {
        std::vector<std::string> entries;
        std::vector<uint8_t> record(static_cast<size_t>(Table.RecordSize()));
        Table.BeginRead(true);
        // Record numbers run from 1 to RecordCount under the read lock taken above; a record
        // Haus/ház becomes the entry "Haus/ház".
        for (int32_t r = 1; r <= Table.RecordCount(); ++r) {
            std::u16string deu, hun;
            Table.ReadRecord(r, record.data());
            Table.GetAsStringW(record.data(), 1, deu);
            Table.GetAsStringW(record.data(), 2, hun);
            entries.push_back(Utf16ToUtf8(deu + u"/" + hun));
        }
        Table.EndRead();
        return entries;
    }

    TempDir FDir;
    std::vector<int16_t> FHandles;
};
