// A condition evaluated against a record buffer that stands in for the
// current record reads the buffer's memo values too; the key calculation of
// a calculated index gives every thread its own record's key.
#include "engine/core/TdbCalculation.h"
#include "engine/core/TdbSqlCondition.h"
#include "tests/engine/core/AccessorFixture.h"

#include <atomic>
#include <thread>

namespace {

// Each test starts from three records. Record 1 has a memo containing "Haus", record 2 an empty
// memo, which the conditions below treat as null, and record 3 another memo.
class ConditionRecordBufferTest : public AccessorTest {
protected:
    void SetUp() override {
        FTable = MakeTable();
        ASSERT_NE(FTable, nullptr);
        FAccessor = std::make_unique<TTdbAccessor>(FTable.get(), u"A");
        ASSERT_EQ(Insert(*FAccessor, 1, u"Haus", u"Ein Haus am See"), 0) << LastError();
        ASSERT_EQ(Insert(*FAccessor, 2, u"Baum", u""), 0) << LastError();
        ASSERT_EQ(Insert(*FAccessor, 3, u"Zug", u"Kein Gebäude"), 0) << LastError();
    }
    // The accessor is released before the table it reads from.
    void TearDown() override {
        FAccessor.reset();
        FTable.reset();
    }
    // Moves the accessor to the record and copies the whole record, RecordSize bytes, into a new
    // buffer. The accessor stays on that record afterwards.
    std::vector<uint8_t> RecordOf(int32_t RecordNo) {
        std::vector<uint8_t> record(static_cast<size_t>(FTable->RecordSize()));
        EXPECT_EQ(FAccessor->GotoRecord(RecordNo), 0);
        EXPECT_EQ(FAccessor->GetRecord(record.data()), 0);
        return record;
    }

    std::unique_ptr<TTdbBaseTable> FTable;
    std::unique_ptr<TTdbAccessor> FAccessor;
};

TEST_F(ConditionRecordBufferTest, MemoValuesOfTheBufferAreRead) {
    const auto withHaus = RecordOf(1);
    const auto withoutMemo = RecordOf(2);
    const auto other = RecordOf(3);
    TTplContext context;
    context.AddAccessor(FAccessor.get());
    struct TCase {
        const char16_t* Condition;
        bool WithHaus, WithoutMemo, Other;
    };
    for (const TCase& c : {TCase{u"LEIR LIKE '%Haus%'", true, false, false},
                           TCase{u"LEIR IS NULL", false, true, false},
                           TCase{u"LEIR = 'Kein Gebäude'", false, false, true},
                           TCase{u"DEU = 'Zug' AND LEIR LIKE 'Kein%'", false, false, true}}) {
        SCOPED_TRACE(Utf16ToUtf8(c.Condition));
        TTdbSqlCondition condition(c.Condition, context);
        condition.Prepare(FTable->RltnIdx(), 0);
        // The accessor stands on record 2 throughout: only the buffers count.
        ASSERT_EQ(FAccessor->GotoRecord(2), 0);
        EXPECT_EQ(condition.Evaluate(FTable->RltnIdx(), withHaus.data()), c.WithHaus);
        EXPECT_EQ(condition.Evaluate(FTable->RltnIdx(), withoutMemo.data()), c.WithoutMemo);
        EXPECT_EQ(condition.Evaluate(FTable->RltnIdx(), other.data()), c.Other);
        // Without a buffer, Evaluate reads the accessor's current record, which is record 2, so
        // its result must match the WithoutMemo column.
        EXPECT_EQ(condition.Evaluate(), c.WithoutMemo);
    }
}

TEST_F(ConditionRecordBufferTest, AValueStagedForTheWorkRecordIsRead) {
    TTplContext context;
    context.AddAccessor(FAccessor.get());
    TTdbSqlCondition condition(u"LEIR LIKE '%boot%'", context);
    condition.Prepare(FTable->RltnIdx(), 0);
    ASSERT_EQ(FAccessor->GotoRecord(3), 0);
    ASSERT_EQ(FAccessor->Edit(), 0) << LastError();
    // The memo is only staged in the edit, not posted, and GetRecord copies the work record
    // together with that value.
    ASSERT_EQ(FAccessor->SetMemo(kLeirField, u"Hausboot"), 0);
    std::vector<uint8_t> staged(static_cast<size_t>(FTable->RecordSize()));
    ASSERT_EQ(FAccessor->GetRecord(staged.data()), 0);
    // A staged value is marked by the reference -1, as the handle API hands the record out.
    FTable->SetBlockIdx(staged.data(), kLeirField, -1);
    EXPECT_TRUE(condition.Evaluate(FTable->RltnIdx(), staged.data()));
    // Cancel discards the staged memo, so record 3 keeps its stored text.
    EXPECT_EQ(FAccessor->Cancel(), 0);
}

TEST_F(ConditionRecordBufferTest, KeysAreComputedRightByThreadsAtOnce) {
    // The calculation upper-cases only DEU, so the first record's key is "HAUS-ház" and the
    // second's "BAUMSCHULE-faiskola".
    const auto calculation = CompileKeyCalculation(*FTable, u"UPPER(DEU) || '-' || HUN");
    std::vector<std::vector<uint8_t>> records;
    std::vector<std::string> expected;
    for (int i = 0; i < 2; ++i) {
        records.emplace_back(static_cast<size_t>(FTable->RecordSize()));
        FTable->InitRecord(records.back().data(), true);
        const std::u16string deu = i == 0 ? u"haus" : u"baumschule";
        FTable->SetAsStringW(records.back().data(), kDeuField, deu, false);
        FTable->SetAsStringW(records.back().data(), kHunField, i == 0 ? u"ház" : u"faiskola", false);
        expected.push_back(i == 0 ? "HAUS-ház" : "BAUMSCHULE-faiskola");
    }
    std::atomic<int> wrong{0};
    // Both threads share one compiled calculation and evaluate it 20000 times each on their own
    // record. Any key that does not match its own record counts as wrong, and the counter is
    // atomic because both threads increment it.
    const auto work = [&](int Which) {
        for (int n = 0; n < 20000; ++n) {
            TTdbDataValue key;
            calculation->Evaluate(records[static_cast<size_t>(Which)].data(), key);
            if (Utf16ToUtf8(calculation->ResultType()->ConvertToString(key)) != expected[static_cast<size_t>(Which)])
                ++wrong;
        }
    };
    std::thread first(work, 0), second(work, 1);
    first.join();
    second.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
