// An accessor's per-column reference values: they point into the record the
// accessor stands on (the work record while appending or editing).
#include "tests/engine/core/AccessorFixture.h"

#include "engine/expr/TdbData.h"

namespace {

class AccessorFieldsTest : public AccessorTest {
protected:
    // The column's reference value as text, "NULL" for a null value.
    static std::string Field(TTdbAccessor& Accessor, int32_t FieldNo) {
        const TTdbDataValue& value = Accessor.GetField(FieldNo);
        const TTdbDataType* type = Accessor.Relation()->GetColumnType(FieldNo);
        return type->IsNull(value) ? "NULL" : Utf16ToUtf8(type->ConvertToString(value));
    }
};

TEST_F(AccessorFieldsTest, FieldsReferToTheCurrentRecordAndFollowTheAccessor) {
    auto table = MakeTable();
    ASSERT_NE(table, nullptr) << LastError();
    TTdbAccessor a(table.get(), u"A");
    ASSERT_EQ(Insert(a, 1, u"Haus", u"ein Gebäude"), 0) << LastError();
    ASSERT_EQ(Insert(a, 2, nullptr), 0) << LastError();

    ASSERT_EQ(a.First(), 0);
    EXPECT_EQ(Field(a, kNrField), "1");
    EXPECT_EQ(Field(a, kDeuField), "Haus");
    EXPECT_TRUE(a.GetField(kDeuField).IsReference());
    EXPECT_TRUE(a.GetField(kLeirField).IsEmpty()) << "long values are not in the record";
    ASSERT_EQ(a.Next(), 0);
    EXPECT_EQ(Field(a, kNrField), "2");
    EXPECT_EQ(Field(a, kDeuField), "NULL");

    // While editing, the work record; after a cancel, the stored one again.
    ASSERT_EQ(a.Edit(), 0) << LastError();
    a.SetAsStringW(kDeuField, u"Baum", false);
    EXPECT_EQ(Field(a, kDeuField), "Baum");
    ASSERT_EQ(a.Cancel(), 0);
    EXPECT_EQ(Field(a, kDeuField), "NULL");

    EXPECT_THROW(a.GetField(0), ETdbEngine);
    EXPECT_THROW(a.GetField(5), ETdbEngine);
}

} // namespace
