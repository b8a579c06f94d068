// lexorda-admin opens tables through a session as a client does: it sees what
// another program wrote into a table that program still has open, and is
// refused a table another program holds.
#include <gtest/gtest.h>

#include "AdminProcess.h"
#include "engine/core/TdbLocSess.h"
#include "engine/core/dwUtils.h"
#include "tests/platform/os/TempDir.h"

namespace {

class AdminSessionTest : public ::testing::Test {
protected:
    AdminSessionTest() {
        const auto created = RunAdmin({"create-dictionary", FDir.Path()});
        EXPECT_EQ(created.ExitCode, 0) << created.Err;
    }
    ~AdminSessionTest() override {
        if (FHandle > 0) TSessionList::Instance().DeleteSession(FHandle);
    }
    // Deu_Hun opened by a session of this process.
    TTdbBaseTable& OpenHere(bool Exclusive) {
        FHandle = CreateSession(Utf8ToUtf16(FDir.Path()));
        TTdbLocalSession& session = *LocalSession(FHandle);
        session.Catalog()->FExclusive = Exclusive;
        EXPECT_EQ(session.OpenDb(), 0);
        const TTdbRltnIdx index = session.Catalog()->TryOpenTable(u"Deu_Hun", {}, kTdbRightsAll, false, false);
        EXPECT_GT(index, 0) << Utf16ToUtf8(session.Services()->LastErrorMsg());
        return *session.Catalog()->GetBaseTable(index);
    }
    std::string Table() const { return FDir.File("Deu_Hun"); }

    TempDir FDir;
    int16_t FHandle = 0;
};

} // namespace

TEST_F(AdminSessionTest, DumpSeesWhatAnotherProgramWroteIntoTheTableItKeepsOpen) {
    TTdbBaseTable& table = OpenHere(false);
    std::vector<uint8_t> record(static_cast<size_t>(table.RecordSize()));
    table.InitRecord(record.data(), true);
    table.SetAsStringW(record.data(), 1, u"Haus", false);
    table.SetAsStringW(record.data(), 2, u"ház", false);
    ASSERT_EQ(table.AppendRecord(record.data()), 1);
    const auto dump = RunAdmin({"dump", Table()});
    EXPECT_EQ(dump.ExitCode, 0) << dump.Err;
    EXPECT_EQ(dump.Out, "DEU\tHUN\tLEIR\nHaus\tház\t\n");
}

TEST_F(AdminSessionTest, ATableAnotherProgramHoldsIsRefusedWithItsMessage) {
    const std::string inUse = "Table \"Deu_Hun\" is still in use by this or another application\n";
    {
        OpenHere(true);
        const auto dump = RunAdmin({"dump", Table()});
        EXPECT_EQ(dump.ExitCode, 1);
        EXPECT_EQ(dump.Err, inUse);
        TSessionList::Instance().DeleteSession(FHandle);
        FHandle = 0;
    }
    OpenHere(false);
    // Changing commands need the table for themselves.
    const auto rebuilt = RunAdmin({"rebuild-indexes", Table()});
    EXPECT_EQ(rebuilt.ExitCode, 1);
    EXPECT_EQ(rebuilt.Err, inUse);
    EXPECT_EQ(RunAdmin({"dump", Table()}).ExitCode, 0);
}
