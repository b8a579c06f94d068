// Index specifications: every written form parsed into levels and printed
// back (readable, with column numbers, with sizes, reversed), the errors of bad
// specifications with the last one winning, level limits per table level,
// calculated specifications, and what an index name says about its kind.
#include "tests/engine/core/RelationFixture.h"

#include "engine/core/TdbIndexSpec.h"

namespace {

// Joins count copies of the item with ", ". A count of 0 gives an empty text.
std::u16string Repeated(const std::u16string& item, int count) {
    std::u16string text;
    for (int i = 0; i < count; ++i) text += (i > 0 ? u", " : u"") + item;
    return text;
}

// Table(level) rebuilds the table, so the column numbers are 1 to 3, or 1 to 5 from level 4 on.
class IndexSpecTest : public RelationTest {
protected:
    // DEU, HUN, LEIR, then from level 4 on (where such names are allowed) an
    // Integer column named "2" and a SmallInt named "A,B".
    TestTable& Table(int16_t level) {
        TTdbColumnDefs columns;
        columns.Add(CreateStoredColumn(level, u"DEU", kTypeString, 40, true));
        columns.Add(CreateStoredColumn(level, u"HUN", kTypeString, 40, true));
        columns.Add(CreateStoredColumn(level, u"LEIR", kTypeMemo, 0, true));
        if (level >= 4) {
            columns.Add(CreateStoredColumn(level, u"2", kTypeInteger, 0, true));
            columns.Add(CreateStoredColumn(level, u"A,B", kTypeSmallInt, 0, true));
        }
        return MakeTable(level, std::move(columns));
    }
    // Collects name and size for columns 1..ColumnCount in order, so the definition's column
    // numbers line up with this list.
    std::u16string Print(const TTdbSortDef& def, bool readable, bool numbers = false, int withSize = 0,
                         bool reverse = false) {
        std::vector<TTdbSortColumn> columns;
        for (int32_t i = 1; i <= FTable->ColumnCount(); ++i)
            columns.push_back({FTable->GetFieldName(i), static_cast<uint16_t>(FTable->GetFieldSize(i))});
        return def.CalcSpecification(columns, FTable->Level(), readable, numbers, withSize, reverse);
    }
};

// Readable output uses plain names, while the other form wraps them as ${...}. Numbers print
// positions instead of names, and Reverse flips each sign. WithSize 1 adds no size, 2 adds each
// column's field size. Index 7 does not exist and prints as "".
TEST_F(IndexSpecTest, TheDictionaryIndexPrintsReadableReversedAndWithColumnReferences) {
    MakeDictionary(6);
    const TTdbIndexNo index = MakeIndex(u"ByBoth", u"DEU, -HUN");
    struct Case {
        bool Readable, Numbers;
        int WithSize;
        bool Reverse;
        std::u16string Text;
    };
    const Case cases[] = {
        {true, false, 0, false, u"DEU, -HUN"},   {true, false, 0, true, u"-DEU, HUN"},
        {false, false, 0, false, u"${DEU}, -${HUN}"}, {true, true, 0, false, u"1, -2"},
        {false, true, 0, false, u"$1, -$2"},     {true, false, 1, false, u"DEU, -HUN"},
        {true, false, 2, false, u"DEU:41, -HUN:41"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf16ToUtf8(FTable->GetIndexSpecification(index, c.Readable, c.Numbers, c.WithSize, c.Reverse)),
                  Utf16ToUtf8(c.Text));
    EXPECT_EQ(FTable->GetIndexSpecification(7, true, false, 0, false), u"");
}

TEST_F(IndexSpecTest, EveryWrittenFormParsesToTheLevelsItNames) {
    Table(6);
    struct Case {
        std::u16string Spec;
        std::u16string Readable;
        bool ByName = true; // the column names read back as the same columns
    };
    const Case cases[] = {
        {u"DEU, -HUN", u"DEU, -HUN"},
        {u"${DEU},-${HUN}", u"DEU, -HUN"},
        {u"$1, -$2", u"DEU, -HUN"},
        {u"1,-2", u"DEU, -HUN"},
        {u" DEU:40 ,\t-HUN:12\r\n", u"DEU, -HUN"},
        {u"-{HUN}, {DEU}", u"-HUN, DEU"},
        {u"{A,B}, -DEU", u"A,B, -DEU"},   // the comma inside braces does not divide
        {u"2", u"HUN"},                   // a number names a position before a name
        {u"$4, 2", u"2, HUN", false},     // "2" and "${2}" name column 2, not the column "2"
        {u"-${A,B}:2", u"-A,B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.Spec));
        TTdbSortDef def;
        // The true argument is what makes IsUnique hold below.
        ASSERT_EQ(FTable->CalcIndexDefinition(c.Spec, true, def), 0) << LastError();
        EXPECT_EQ(Utf16ToUtf8(Print(def, true)), Utf16ToUtf8(c.Readable));
        EXPECT_TRUE(def.IsUnique);
        // Each printed form must parse back to an equal definition. The by-name form is skipped
        // for "$4, 2", because printing column 4 by its name "2" would read back as column 2.
        std::vector<std::u16string> forms = {Print(def, false, true), Print(def, true, true)};
        if (c.ByName) forms.push_back(Print(def, false));
        for (const std::u16string& printed : forms) {
            TTdbSortDef again;
            ASSERT_EQ(FTable->CalcIndexDefinition(printed, true, again), 0) << Utf16ToUtf8(printed);
            bool reverse = true;
            EXPECT_TRUE(again.Equals(def, reverse)) << Utf16ToUtf8(printed);
        }
    }
}

// The ":3" size is ignored, and each level takes its column's full size: 42 for a 40-character
// string, 5 for the Integer. FSize adds the 4 bytes of the record number, so 4 + 42 + 5 = 51. Only
// a level 6 table with a string part is variable-size.
TEST_F(IndexSpecTest, LevelsTakeTheColumnsTypeAndFullSizeAndStringsMakeLevel6KeysVariable) {
    for (int16_t level : {int16_t{5}, int16_t{6}}) {
        Table(level);
        TTdbSortDef def;
        ASSERT_EQ(FTable->CalcIndexDefinition(u"-HUN:3, $4", false, def), 0);
        ASSERT_EQ(def.LevelCount, 2);
        EXPECT_EQ(def.Items[0], (TTdbSortItem{kTypeString, 2, 42, true}));
        EXPECT_EQ(def.Items[1], (TTdbSortItem{kTypeInteger, 4, 5, false}));
        EXPECT_EQ(def.FSize, 4 + 42 + 5);
        EXPECT_EQ(def.IsVarSize, level == 6);
        ASSERT_EQ(FTable->CalcIndexDefinition(u"$4", false, def), 0);
        EXPECT_FALSE(def.IsVarSize);
    }
}

// Bad-name errors (98) and too-many-levels errors (61) both return the negated code and set the
// last error. A level count over the limit is reported even when an unknown column comes first or
// last. Calculations fail with 98 here because no key calculation factory is set.
TEST_F(IndexSpecTest, BadSpecificationsRecordTheLastErrorAndDeliverNothing) {
    const std::u16string tooMany = u"Hierarchical index has too many levels (maximum is 10 for table level 1-4 "
                                   u"and 256 from table level 5 on)";
    struct Case {
        int16_t Level;
        std::u16string Spec;
        int16_t Code;
        std::u16string Message;
    };
    const Case cases[] = {
        {6, u"", 98, u"Invalid index specification \"\""},
        {6, u"DEU,", 98, u"Invalid index specification \"DEU,\""},
        {6, u"XYZ", 98, u"Invalid index specification \"XYZ\""},
        {6, u"XYZ, DEU", 98, u"Invalid index specification \"XYZ, DEU\""},
        {6, u"DEU:abc", 98, u"Invalid index specification \"DEU:abc\""},
        {6, u"DEU, {HUN", 98, u"Invalid index specification \"DEU, {HUN\""},
        {6, u"-", 98, u"Invalid index specification \"-\""},
        {6, u"0", 98, u"Invalid index specification \"0\""},
        {6, u"(UPPER(DEU)", 98, u"Invalid index specification \"(UPPER(DEU)\""},
        {6, u"(UPPER(DEU))", 98, u"Invalid index specification \"(UPPER(DEU))\""}, // nothing compiles calculations
        {3, Repeated(u"DEU", 11), 61, tooMany},
        {3, u"XYZ, " + Repeated(u"DEU", 10), 61, tooMany},
        {3, Repeated(u"DEU", 10) + u", XYZ", 61, tooMany},
        {4, Repeated(u"HUN", 257), 61, tooMany},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.Spec.substr(0, 40)));
        Table(c.Level);
        TTdbSortDef def;
        // A sentinel: on failure the definition must keep this 7 unchanged.
        def.LevelCount = 7;
        EXPECT_EQ(FTable->CalcIndexDefinition(c.Spec, false, def), -c.Code);
        EXPECT_EQ(FServices.LastErrorCode(), c.Code);
        EXPECT_EQ(LastError(), Utf16ToUtf8(c.Message));
        EXPECT_EQ(def.LevelCount, 7);
    }
}

// The limit is inclusive: count levels pass and count + 1 fail with -61.
TEST_F(IndexSpecTest, TheLevelLimitIs10BelowTableLevel4And256FromThereOn) {
    for (auto [level, count] : {std::pair{3, 10}, std::pair{4, 256}, std::pair{6, 256}}) {
        Table(static_cast<int16_t>(level));
        TTdbSortDef def;
        EXPECT_EQ(FTable->CalcIndexDefinition(Repeated(u"-HUN", count), false, def), 0) << level;
        EXPECT_EQ(def.LevelCount, count);
        EXPECT_EQ(FTable->CalcIndexDefinition(Repeated(u"-HUN", count + 1), false, def), -61) << level;
    }
}

// One 20000-character part fits, but two exceed the largest index item and fail with -11.
TEST_F(IndexSpecTest, AnIndexLargerThanTheLargestItemIsRefused) {
    TTdbColumnDefs columns;
    columns.Add(CreateStoredColumn(6, u"Long", kTypeString, 20000, false));
    MakeTable(6, std::move(columns));
    TTdbSortDef def;
    EXPECT_EQ(FTable->CalcIndexDefinition(u"Long", false, def), 0);
    EXPECT_EQ(FTable->CalcIndexDefinition(u"Long, Long", false, def), -11);
    EXPECT_EQ(LastError(), "Index data too large: Long, Long");
}

TEST_F(IndexSpecTest, ColumnNamesFollowTheSessionsCaseSetting) {
    Table(6);
    TTdbSortDef def;
    EXPECT_EQ(FTable->CalcIndexDefinition(u"deu, -Hun", false, def), 0);
    // With the session's case setting off, "deu" matched DEU above. With it on, only the exact
    // case matches.
    FServices.FCaseSensitive = true;
    EXPECT_EQ(FTable->CalcIndexDefinition(u"deu", false, def), -98);
    EXPECT_EQ(FTable->CalcIndexDefinition(u"DEU", false, def), 0);
}

// A parenthesized specification compiles through the factory into one variable-size String level
// on column 0 with size 42. CompileUpper cannot compile LOWER, so that one is a syntax error
// (-25).
TEST_F(IndexSpecTest, ACalculatedSpecificationCompilesThroughTheRelationsFactory) {
    MakeDictionary(6);
    FTable->SetKeyCalculationFactory(CompileUpper);
    TTdbSortDef def;
    ASSERT_EQ(FTable->CalcIndexDefinition(u" (UPPER(DEU)) ", true, def), 0) << LastError();
    EXPECT_TRUE(def.IsCalculated);
    EXPECT_TRUE(def.IsVarSize);
    EXPECT_EQ(def.LevelCount, 1);
    EXPECT_EQ(def.Items[0], (TTdbSortItem{kTypeString, 0, 42, false}));
    EXPECT_EQ(Utf16ToUtf8(Print(def, true)), "(UPPER(DEU))");
    EXPECT_EQ(FTable->CalcIndexDefinition(u"(LOWER(DEU))", false, def), -25);
    EXPECT_EQ(LastError(), "Syntax error in expression \"LOWER(DEU)\"");
}

// At level 5 and up, names starting with sys_ and tmp are classified by the rest of the name. At
// low levels the extension after the dot decides. Letter case is ignored but accented letters are
// not, so "sýs_Id" is a user index while "sys_Íd" is still a constraint.
TEST(IndexNames, TheKindFollowsTheNameAndTheTableLevel) {
    struct Case {
        const char16_t* Name;
        int16_t Level;
        TTdbIndexKind Kind;
    };
    const Case cases[] = {
        {u"DEU", 6, tikUser},         {u"sys_Id", 6, tikAdl},      {u"SYS_inr", 5, tikAdl},
        {u"sys_In3", 4, tikAdl},      {u"sys_In0", 6, tikConstraint}, {u"sys_In", 6, tikConstraint},
        {u"sys_Primary", 6, tikConstraint}, {u"sys_FKOrders", 6, tikConstraint},
        {u"tmp001", 6, tikTemporary}, {u"Tmp001", 6, tikUser},     {u"sys_Id.ind", 5, tikUser},
        {u"DEU", 3, tikUser},         {u"DEU.IND", 2, tikUser},    {u"X.$$i", 1, tikUser},
        {u"Deu_Hun.$01", 3, tikTemporary}, {u"T.inr", 3, tikAdl}, {u"T.ID", 3, tikAdl},
        {u"T.in9", 3, tikAdl},        {u"T.in0", 3, tikUnknown},   {u"T.xyz", 3, tikUnknown},
        // only letter case is ignored, accents count
        {u"sýs_Id", 6, tikUser},      {u"sys_Íd", 6, tikConstraint}, {u"T.ínr", 3, tikUnknown},
        {u"T.\u00EDd", 3, tikUnknown}, {u"SYS_ID", 6, tikAdl},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IndexKindOfName(c.Name, c.Level), c.Kind) << Utf16ToUtf8(c.Name) << " at " << c.Level;
}

// From level 4 on the name is "tmp" plus three digits. Below that it is the table name, ".$" and
// two digits.
TEST(IndexNames, TemporaryIndexesAreNumberedInTheFormOfTheLevel) {
    EXPECT_EQ(TemporaryIndexName(u"Deu_Hun", 1, 6), u"tmp001");
    EXPECT_EQ(TemporaryIndexName(u"Deu_Hun", 99, 4), u"tmp099");
    EXPECT_EQ(TemporaryIndexName(u"Deu_Hun", 1, 3), u"Deu_Hun.$01");
    EXPECT_EQ(TemporaryIndexName(u"Deu_Hun", 42, 1), u"Deu_Hun.$42");
}

} // namespace
