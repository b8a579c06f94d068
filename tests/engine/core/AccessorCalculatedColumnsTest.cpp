// Calculated columns of a table get their values from their formulas when an
// accessor starts a new record and whenever it posts one.
#include "tests/engine/core/AccessorFixture.h"

namespace {

// Each test gets a fresh Calc.tdbt table with DEU (string), NR (integer) and KEY, a string column
// that is both nullable and calculated from the formula the test passes in.
class AccessorCalculatedColumnsTest : public AccessorTest {
protected:
    static constexpr const char16_t* kCalcFile = u"Calc.tdbt";

    // The inner block creates the file and destroys its table object before a second object opens
    // it for use. Returns null when Open or Setup fails, and the tests report LastError in that
    // case.
    std::unique_ptr<TTdbBaseTable> MakeCalcTable(const std::u16string& Formula) {
        {
            TTdbBaseTable table(&FServices, FManager, FFs, kCalcFile);
            table.SetLevel(6);
            EXPECT_EQ(table.AddColumn(u"DEU", kTypeString, 20, kColumnNullable, u"", u""), 0) << LastError();
            EXPECT_EQ(table.AddColumn(u"NR", kTypeInteger, 4, kColumnNullable, u"", u""), 0) << LastError();
            EXPECT_EQ(table.AddColumn(u"KEY", kTypeString, 40, kColumnNullable | kColumnCalculated, u"", Formula), 0)
                << LastError();
            EXPECT_EQ(table.NewFile({}, {}, {}), 0) << LastError();
        }
        auto table = std::make_unique<TTdbBaseTable>(&FServices, FManager, FFs, kCalcFile);
        table->SetRights(0x0F);
        if (table->Open(false) < 0 || table->Setup(false) < 0) return nullptr;
        return table;
    }
    // Converts the column's UTF-16 text to UTF-8 so the tests can compare it with plain string
    // literals.
    static std::string Text(TTdbAccessor& Accessor, int32_t FieldNo) {
        std::u16string text;
        Accessor.GetAsString(FieldNo, text);
        return Utf16ToUtf8(text);
    }
};

TEST_F(AccessorCalculatedColumnsTest, FormulasAreComputedAtAppendAndAtEveryPost) {
    // Traced: DEU "haus" and NR 7 give UPPER "HAUS", then "-", then "7", which is "HAUS-7". After
    // the edit, "baum" gives "BAUM-7".
    auto table = MakeCalcTable(u"UPPER(DEU) || '-' || CAST(NR AS VARCHAR(10))");
    ASSERT_NE(table, nullptr) << LastError();
    TTdbAccessor a(table.get(), u"A");
    ASSERT_EQ(a.Append(), 0) << LastError();
    a.SetAsStringW(1, u"haus", false);
    a.WriteInt32(2, 7, false);
    ASSERT_EQ(a.Post(), 0) << LastError();
    EXPECT_EQ(Text(a, 3), "HAUS-7");
    ASSERT_EQ(a.Edit(), 0) << LastError();
    a.SetAsStringW(1, u"baum", false);
    // A value written into the calculated column is replaced by the formula's.
    a.SetAsStringW(3, u"anything", false);
    ASSERT_EQ(a.Post(), 0) << LastError();
    EXPECT_EQ(Text(a, 3), "BAUM-7");
    // A second accessor reading the first record sees "BAUM-7", so the computed value is stored in
    // the table and not only in A's work record.
    TTdbAccessor b(table.get(), u"B");
    ASSERT_EQ(b.First(), 0);
    EXPECT_EQ(Text(b, 3), "BAUM-7");
}

TEST_F(AccessorCalculatedColumnsTest, AFormulaThatDoesNotCompileRefusesTheNewRecord) {
    auto table = MakeCalcTable(u"NOSUCH || 'x'");
    ASSERT_NE(table, nullptr) << LastError();
    TTdbAccessor a(table.get(), u"A");
    // NOSUCH names no column, so Append fails. The accessor stays in browse state and no record is
    // added.
    EXPECT_LT(a.Append(), 0);
    EXPECT_EQ(a.EditState(), esBrowse);
    EXPECT_EQ(table->RecordCount(), 0);
}

} // namespace
