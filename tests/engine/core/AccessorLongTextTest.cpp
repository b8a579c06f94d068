// Text into memo and blob columns through an accessor: a character the code
// page cannot hold is refused (55) and the value stays as it was, never
// stored as "?".
#include "tests/engine/core/AccessorFixture.h"

namespace {

// Column numbers of this file's own table (NR, TEXT, DATA), not the fixture's layout, where field
// 2 is DEU and field 3 is HUN.
constexpr int32_t kTextField = 2; // Memo
constexpr int32_t kDataField = 3; // Blob

class AccessorLongTextTest : public AccessorTest {
protected:
    // Builds a separate table instead of MakeTable's. It posts one record, NR 1, with "alt" in
    // both long columns, so each case starts from a known stored value.
    void SetUp() override {
        {
            TTdbBaseTable table(&FServices, FManager, FFs, kFile);
            table.SetLevel(6);
            ASSERT_EQ(table.AddColumn(u"NR", kTypeInteger, 4, 0, u"", u""), 0) << LastError();
            ASSERT_EQ(table.AddColumn(u"TEXT", kTypeMemo, 0, kColumnNullable, u"", u""), 0) << LastError();
            ASSERT_EQ(table.AddColumn(u"DATA", kTypeBlob, 0, kColumnNullable, u"", u""), 0) << LastError();
            ASSERT_EQ(table.NewFile({}, {}, {}), 0) << LastError();
        }
        FTable = OpenTable(FServices, FManager, FFs);
        ASSERT_NE(FTable, nullptr) << LastError();
        TTdbAccessor writer(FTable.get(), u"W");
        ASSERT_EQ(writer.Append(), 0);
        writer.WriteInt32(1, 1, false);
        ASSERT_EQ(writer.SetMemo(kTextField, u"alt"), 0);
        // The blob gets its text through SetAsStringW, the same call the blob cases use.
        ASSERT_EQ(writer.SetAsStringW(kDataField, u"alt", false), 0);
        ASSERT_EQ(writer.Post(), 0) << LastError();
    }
    // Reads through GetAsString, so it sees the staged value during an edit and the stored one
    // otherwise.
    std::string Value(TTdbAccessor& Accessor, int32_t FieldNo) {
        std::u16string text;
        EXPECT_GE(Accessor.GetAsString(FieldNo, text), 0) << LastError();
        return Utf16ToUtf8(text);
    }

    std::unique_ptr<TTdbBaseTable> FTable;
};

} // namespace

TEST_F(AccessorLongTextTest, TextTheCodePageCannotHoldIsRefusedAndTheValueKept) {
    struct TCase {
        int32_t FieldNo;
        bool ThroughSetMemo; // else SetAsStringW
        const char16_t* Text;
        bool Accepted;
    };
    const TCase cases[] = {
        {kTextField, true, u"tűzoltó őrség – 5 €", true}, // Hungarian letters, dash and euro are in the code page
        {kTextField, true, u"Tokio 東京", false},
        {kTextField, false, u"Привет", false},
        {kDataField, false, u"Grüße, Ő", true},
        {kDataField, false, u"snow ☃", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.Text));
        // Each case uses a fresh accessor on record 1 in edit mode. So `before` holds whatever
        // earlier cases posted: after the first case, TEXT holds the Hungarian text, which becomes
        // the second case's expected kept value.
        TTdbAccessor A(FTable.get(), u"A");
        ASSERT_EQ(A.GotoRecord(1), 0);
        ASSERT_EQ(A.Edit(), 0) << LastError();
        const std::string before = Value(A, c.FieldNo);
        const int16_t result = c.ThroughSetMemo ? A.SetMemo(c.FieldNo, c.Text) : A.SetAsStringW(c.FieldNo, c.Text, false);
        if (c.Accepted) {
            EXPECT_EQ(result, 0) << LastError();
            EXPECT_EQ(Value(A, c.FieldNo), Utf16ToUtf8(c.Text));
        } else {
            // A refusal returns the negated code -55 and leaves 55 as the services' last error
            // code.
            EXPECT_EQ(result, -55);
            EXPECT_EQ(FServices.LastErrorCode(), 55);
            EXPECT_EQ(Value(A, c.FieldNo), before); // the staged value is untouched
        }
        // Posts even after a refusal, then rereads record 1 to check that the stored value matches
        // the staged one.
        ASSERT_EQ(A.Post(), 0) << LastError();
        ASSERT_EQ(A.GotoRecord(1), 0);
        EXPECT_EQ(Value(A, c.FieldNo), c.Accepted ? Utf16ToUtf8(c.Text) : before);
    }
}
