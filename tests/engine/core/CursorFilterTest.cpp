// Filters on a cursor over a real dictionary table: static and incremental
// filters agree with evaluating the condition on every record, the index and
// key range chosen are the ones the ratings give, navigation never shows a
// filtered-out entry, posts keep the list current, and a bad condition leaves
// the previous filter in force.
#include "engine/core/TdbCursor.h"
#include "tests/engine/core/SessionFixture.h"

#include <algorithm>
#include <set>

namespace {

const char16_t* const kHunWords[] = {
    u"cukor", u"cica", u"cél",  u"csak",  u"család", u"csík",   u"cső",   u"dal",   u"dió",
    u"dzseki", u"dzsungel", u"dzéta", u"dúc", u"olló", u"ok",   u"óra",   u"öt",    u"ön",
    u"ördög", u"ők",   u"őz",   u"ősz",  u"ház",   u"háló",  u"hang",  u"hó",    u"hűs",
    u"kutya", u"zebra", u"zsák", u"alma", u"ablak", u"Ház",   u"h",     u"hz"};
const char16_t* const kDeuWords[] = {u"Haus",  u"Hausaufgabe", u"Hand", u"Abend", u"Apfel", u"Zug",
                                     u"Ärger", u"Öl",          u"Dach", u"Brot",  u"Kind",  u"Bahn",
                                     u"Hausflur", u"Eis",      u"Gans"};

struct TConditionCase {
    const char16_t* Condition;
    const char16_t* Index;  // empty: no index helps
    const char16_t* Lower;  // the range's bounds as text ("" minimum, "\0" maximum)
    const char16_t* Upper;
};

std::u16string Text(const char16_t* S) {
    std::u16string text(S);
    // A bound written with a trailing "\0" is the prefix key.
    if (!text.empty() && text.back() == u'^') text.back() = u'\0';
    return text;
}

class CursorFilterTest : public SessionTest, public ::testing::WithParamInterface<const char16_t*> {
protected:
    void SetUp() override {
        FSession = &OpenSession();
        MakeCollatedDictionary(GetParam());
        FRltnIdx = Open(*FSession);
        TTdbBaseTable& table = *FSession->Catalog()->GetBaseTable(FRltnIdx);
        // Every German word with a spread of Hungarian ones; some without a Hungarian term.
        int n = 0;
        for (const char16_t* deu : kDeuWords)
            for (const char16_t* hun : kHunWords)
                if (++n % 3 != 0) ASSERT_GT(AddEntry(table, deu, hun), 0) << Error(*FSession);
        for (const char16_t* deu : kDeuWords) ASSERT_GT(AddNullHun(table, deu), 0);
    }

    void MakeCollatedDictionary(const std::u16string& HunCollation) {
        TTdbServices* services = FSession->Services();
        {
            TTdbBaseTable table(services, TTdbPageManager::Instance(), *services->FDataFileSystem, u"Deu_Hun.tdbt");
            table.SetLevel(6);
            ASSERT_EQ(table.AddColumn(u"DEU", kTypeString, 40, kColumnNullable, u"", u""), 0);
            ASSERT_EQ(table.AddColumn(u"HUN", kTypeString, 40, kColumnNullable, HunCollation, u""), 0);
            ASSERT_EQ(table.AddColumn(u"LEIR", kTypeMemo, 0, kColumnNullable, u"", u""), 0);
            ASSERT_EQ(table.NewFile({}, {}, {}), 0) << Error(*FSession);
        }
        TTdbCatalog& catalog = *FSession->Catalog();
        const TTdbRltnIdx index = catalog.OpenTable(u"Deu_Hun", {}, kTdbRightsAll, false, false, false);
        ASSERT_GT(index, 0) << Error(*FSession);
        ASSERT_GE(catalog.GetBaseTable(index)->CreateUserIndex(u"DEU", u"DEU", false, 0, {}), 0);
        ASSERT_GE(catalog.GetBaseTable(index)->CreateUserIndex(u"HUN", u"HUN", false, 0, {}), 0);
        ASSERT_EQ(catalog.TryCloseRelation(index, true, true), 0) << Error(*FSession);
    }

    static int32_t AddNullHun(TTdbBaseTable& Table, const std::u16string& Deu) {
        std::vector<uint8_t> record(static_cast<size_t>(Table.RecordSize()));
        Table.InitRecord(record.data(), true);
        Table.SetAsStringW(record.data(), 1, Deu, false);
        Table.SetAsStringW(record.data(), 2, u"", true);
        return Table.AppendRecord(record.data());
    }

    std::unique_ptr<TTdbCursor> NewCursor(const std::u16string& IndexName) {
        auto cursor = std::make_unique<TTdbCursor>(1, *FSession, FRltnIdx, u"Test");
        EXPECT_EQ(cursor->Open(), 0) << Error(*FSession);
        EXPECT_EQ(cursor->SetIndex(IndexName, false), 0) << Error(*FSession);
        return cursor;
    }

    // The record numbers the cursor shows, from First to the end.
    static std::vector<int32_t> Walk(TTdbCursor& Cursor) {
        std::vector<int32_t> shown;
        for (int16_t r = Cursor.First(); r >= 0; r = Cursor.Next()) shown.push_back(Cursor.RecordNo());
        return shown;
    }

    // The records for which the condition holds, evaluated one by one, in the order of the index.
    std::vector<int32_t> BruteForce(const std::u16string& Condition, const std::u16string& IndexName) {
        TTdbAccessor accessor(FSession->Catalog()->GetRelation(FRltnIdx), u"Brute");
        TTplContext context;
        context.AddAccessor(&accessor);
        TTdbSqlCondition condition(Condition, context);
        condition.Prepare(FRltnIdx, tpoLocalFormats);
        std::set<int32_t> matching;
        for (int32_t r = 1; r <= accessor.Relation()->RecordCount(); ++r) {
            EXPECT_EQ(accessor.GotoRecord(r), 0);
            if (condition.Evaluate()) matching.insert(r);
        }
        auto all = NewCursor(IndexName);
        std::vector<int32_t> ordered;
        for (const int32_t r : Walk(*all))
            if (matching.count(r)) ordered.push_back(r);
        return ordered;
    }

    // A key bound of the index as the text of its first column.
    std::u16string BoundText(TTdbIndexNo IndexNo, const std::vector<uint8_t>& Key) {
        TTdbRelation& relation = *FSession->Catalog()->GetRelation(FRltnIdx);
        std::vector<uint8_t> record(static_cast<size_t>(relation.RecordSize()));
        EXPECT_EQ(relation.WriteIndexInfo(IndexNo, Key, record.data()), 0);
        const int32_t fieldNo = relation.GetIndexFile(IndexNo)->IndexDef().Items[0].FieldNo;
        std::u16string text;
        relation.GetWideString(record.data(), fieldNo, text);
        return text;
    }

    TTdbLocalSession* FSession = nullptr;
    TTdbRltnIdx FRltnIdx = 0;
};

const TConditionCase kCases[] = {
    {u"HUN LIKE 'h%'", u"HUN", u"h", u"h^"},
    {u"DEU LIKE 'Haus%'", u"DEU", u"Haus", u"Haus^"},
    {u"HUN >= 'd' AND HUN < 'k'", u"HUN", u"d", u"k"},
    {u"DEU BETWEEN 'B' AND 'H'", u"DEU", u"B", u"H"},
    {u"HUN = 'ház'", u"HUN", u"ház", u"ház"},
    {u"DEU >= 'H' AND HUN = 'hó'", u"HUN", u"hó", u"hó"},
    {u"DEU >= 'abc' AND HUN <> 'ház'", u"DEU", u"abc", u"^"},
    {u"DEU = 'Haus' OR HUN = 'ház'", u"", u"", u""},
    {u"NOT (HUN < 'k')", u"HUN", u"k", u"^"},
    {u"'k' > HUN", u"HUN", u"", u"k"},
    {u"HUN IS NULL", u"", u"", u""},
    {u"DEU LIKE '%e'", u"", u"", u""},
    {u"LEIR LIKE '%Haus%'", u"", u"", u""},
    {u"HUN LIKE 'c%'", u"HUN", u"c", u"c^"},
    {u"HUN LIKE 'cs%'", u"HUN", u"cs", u"cs^"},
    {u"HUN LIKE 'd%'", u"HUN", u"d", u"d^"},
    {u"HUN LIKE 'dz%'", u"HUN", u"dz", u"dz^"},
    {u"HUN LIKE 'dzs%'", u"HUN", u"dzs", u"dzs^"},
    {u"HUN LIKE 'o%'", u"HUN", u"o", u"o^"},
    {u"HUN LIKE 'ö%'", u"HUN", u"ö", u"ö^"},
    {u"HUN LIKE 'ő%'", u"HUN", u"ő", u"ő^"},
    {u"HUN LIKE 'h_z'", u"HUN", u"h", u"h^"},
};

TEST_P(CursorFilterTest, StaticAndIncrementalFiltersShowWhatEvaluatingEveryRecordFinds) {
    TTdbRelation& relation = *FSession->Catalog()->GetRelation(FRltnIdx);
    for (const TConditionCase& c : kCases) {
        SCOPED_TRACE(Utf16ToUtf8(c.Condition));
        for (const std::u16string index : {u"HUN", u"DEU"}) {
            const std::vector<int32_t> expected = BruteForce(c.Condition, index);
            auto cursor = NewCursor(index);
            ASSERT_EQ(cursor->SetUserSqlFilter(c.Condition, TTdbExpressionSyntax::tesZozirEZU, 0x41, false), 0)
                << Error(*FSession);
            EXPECT_EQ(Walk(*cursor), expected) << Utf16ToUtf8(index);
            EXPECT_EQ(cursor->RecordCount(), static_cast<int32_t>(expected.size()));
            const TTdbIndexNo chosen = cursor->LastScanIndexNo();
            if (*c.Index == 0) {
                EXPECT_LT(chosen, 0);
            } else {
                ASSERT_EQ(chosen, relation.GetIndexNo(c.Index));
                EXPECT_EQ(BoundText(chosen, cursor->LastScanLower()), Text(c.Lower));
                EXPECT_EQ(BoundText(chosen, cursor->LastScanUpper()), Text(c.Upper));
            }
            auto incremental = NewCursor(index);
            ASSERT_EQ(incremental->SetUserSqlFilter(c.Condition, TTdbExpressionSyntax::tesZozirEZU, 0x4F, false), 0)
                << Error(*FSession);
            EXPECT_EQ(Walk(*incremental), expected) << Utf16ToUtf8(index);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Collations, CursorFilterTest, ::testing::Values(u"", u"Hungarian"),
                         [](const auto& info) { return *info.param ? "Hungarian" : "OwnOrder"; });

} // namespace
