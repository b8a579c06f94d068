// Filters on a cursor over a real dictionary table: static and incremental
// filters agree with evaluating the condition on every record, the index and
// key range chosen are the ones the ratings give, navigation never shows a
// filtered-out entry, posts keep the list current, and a bad condition leaves
// the previous filter in force.
#include "engine/core/TdbCalculation.h"
#include "engine/core/TdbCursor.h"
#include "engine/core/TdbKeyCondition.h"
#include "platform/locale/CodePages.h"
#include "tests/engine/core/SessionFixture.h"

#include <algorithm>
#include <set>

namespace {

// The 43 Hungarian words start with c, cs, d, dz, dzs, o, ö, ő, h and others, so prefix bounds are
// tried where the Hungarian collation and the own order sort letters differently.
const char16_t* const kHunWords[] = {
    u"cukor", u"cica", u"cél",  u"csak",  u"család", u"csík",   u"cső",   u"dal",   u"dió",
    u"dzseki", u"dzsungel", u"dzéta", u"dúc", u"olló", u"ok",   u"óra",   u"öt",    u"ön",
    u"ördög", u"ők",   u"őz",   u"ősz",  u"ház",   u"háló",  u"hang",  u"hó",    u"hűs",
    u"kutya", u"zebra", u"zsák", u"alma", u"ablak", u"Ház",   u"h",     u"hz",
    // Letter case inside digraphs, doubled digraphs, jokers as letters, and a
    // leading soft hyphen (ignored by the Hungarian order, not by LIKE).
    u"Csak", u"CSAK", u"cSak", u"ccsa", u"Dzsem", u"h_z", u"h%z", u"\u00ADhát"};
const char16_t* const kDeuWords[] = {u"Haus",  u"Hausaufgabe", u"Hand", u"Abend", u"Apfel", u"Zug",
                                     u"Ärger", u"Öl",          u"Dach", u"Brot",  u"Kind",  u"Bahn",
                                     u"Hausflur", u"Eis",      u"Gans"};

// One row of kCases: a condition, the index its rating must choose, and the expected bounds of the
// key range as text.
struct TConditionCase {
    const char16_t* Condition;
    const char16_t* Index;  // empty: no index helps
    const char16_t* Lower;  // the range's bounds as text ("" minimum, "\0" maximum)
    const char16_t* Upper;
};

// Cases write '^' at the end of a bound whose key text ends in a zero character: "h^" becomes "h"
// followed by '\0', and "^" alone becomes the single '\0' used as the maximum.
std::u16string Text(const char16_t* S) {
    std::u16string text(S);
    // A bound written with a trailing "\0" is the prefix key.
    if (!text.empty() && text.back() == u'^') text.back() = u'\0';
    return text;
}

class CursorFilterTest : public SessionTest, public ::testing::WithParamInterface<const char16_t*> {
protected:
    // The session is opened first because MakeCollatedDictionary reaches the services and the
    // catalog through FSession.
    void SetUp() override {
        FSession = &OpenSession();
        MakeCollatedDictionary(GetParam());
        FRltnIdx = Open(*FSession);
        TTdbBaseTable& table = *FSession->Catalog()->GetBaseTable(FRltnIdx);
        // Every German word with a spread of Hungarian ones; some without a Hungarian term.
        int n = 0;
        // n counts across all 15 × 43 pairs and every third pair is left out, so 645 − 215 = 430
        // entries get a Hungarian word. Since 43 is not a multiple of 3, the words left out shift
        // from one German word to the next.
        for (const char16_t* deu : kDeuWords)
            for (const char16_t* hun : kHunWords)
                if (++n % 3 != 0) {
                    ASSERT_GT(AddEntry(table, deu, hun), 0) << Error(*FSession);
                }
        // Each German word also gets one record whose HUN is null, 15 more, for 445 records in
        // all.
        for (const char16_t* deu : kDeuWords) ASSERT_GT(AddNullHun(table, deu), 0);
    }

    // The table object lives in its own scope so that its file is closed before the catalog opens
    // it by name. Only HUN gets the collation under test. Field numbers follow the column order:
    // DEU is 1, HUN 2 and LEIR 3.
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
        // Both user indexes are created on the open table, and the relation is then closed again
        // before SetUp opens it.
        ASSERT_GE(catalog.GetBaseTable(index)->CreateUserIndex(u"DEU", u"DEU", false, 0, {}), 0);
        ASSERT_GE(catalog.GetBaseTable(index)->CreateUserIndex(u"HUN", u"HUN", false, 0, {}), 0);
        ASSERT_EQ(catalog.TryCloseRelation(index, true, true), 0) << Error(*FSession);
    }

    // The final true of the second SetAsStringW stores HUN as null rather than as an empty string.
    // AppendRecord returns the new record number, which SetUp requires to be positive.
    static int32_t AddNullHun(TTdbBaseTable& Table, const std::u16string& Deu) {
        std::vector<uint8_t> record(static_cast<size_t>(Table.RecordSize()));
        Table.InitRecord(record.data(), true);
        Table.SetAsStringW(record.data(), 1, Deu, false);
        Table.SetAsStringW(record.data(), 2, u"", true);
        return Table.AppendRecord(record.data());
    }

    std::unique_ptr<TTdbCursor> NewCursor(const std::u16string& IndexName) {
        // Failures are reported but are not fatal, so the caller still gets the cursor.
        auto cursor = std::make_unique<TTdbCursor>(1, *FSession, FRltnIdx, u"Test");
        EXPECT_EQ(cursor->Open(), 0) << Error(*FSession);
        EXPECT_EQ(cursor->SetIndex(IndexName, false), 0) << Error(*FSession);
        return cursor;
    }

    // The record numbers the cursor shows, from First to the end.
    static std::vector<int32_t> Walk(TTdbCursor& Cursor) {
        std::vector<int32_t> shown;
        // First and Next return a negative value once no further entry is shown.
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
        // Record numbers run from 1 to RecordCount, and each record is evaluated through its own
        // accessor, with no index or filter involved.
        std::set<int32_t> matching;
        for (int32_t r = 1; r <= accessor.Relation()->RecordCount(); ++r) {
            EXPECT_EQ(accessor.GotoRecord(r), 0);
            if (condition.Evaluate()) matching.insert(r);
        }
        // The matching set is put into the order an unfiltered cursor on the index shows, which is
        // the order a filtered cursor must keep.
        auto all = NewCursor(IndexName);
        std::vector<int32_t> ordered;
        for (const int32_t r : Walk(*all))
            if (matching.count(r)) ordered.push_back(r);
        return ordered;
    }

    // A key bound of the index as the text of its first column.
    std::u16string BoundText(TTdbIndexNo IndexNo, const std::vector<uint8_t>& Key) {
        // WriteIndexInfo spreads the key into the columns of an empty record buffer. The first
        // item of the index names the column that is read back, so a scan bound compares as plain
        // text.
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

// Equality outranks a range, so "DEU >= 'H' AND HUN = 'hó'" picks HUN with both bounds "hó". An
// OR, a leading joker, IS NULL or a memo column leaves no index. LIKE bounds stop at the first
// joker, so 'h_z' gives "h" to "h^", while an escaped joker stays in the prefix.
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
    {u"HUN LIKE 'H%'", u"HUN", u"H", u"H^"},
    {u"HUN LIKE 'há%'", u"HUN", u"há", u"há^"},
    {u"HUN LIKE 'CS%'", u"HUN", u"CS", u"CS^"},
    {u"HUN LIKE 'cS%'", u"HUN", u"cS", u"cS^"},
    {u"HUN LIKE 'ccs%'", u"HUN", u"ccs", u"ccs^"},
    {u"HUN LIKE 'h\\_%' ESCAPE '\\'", u"HUN", u"h_", u"h_^"},
    {u"HUN LIKE 'h%%'", u"HUN", u"h", u"h^"},
};

TEST_P(CursorFilterTest, StaticAndIncrementalFiltersShowWhatEvaluatingEveryRecordFinds) {
    TTdbRelation& relation = *FSession->Catalog()->GetRelation(FRltnIdx);
    for (const TConditionCase& c : kCases) {
        SCOPED_TRACE(Utf16ToUtf8(c.Condition));
        // Each case runs under both sort indexes. The scan index chosen must not depend on the
        // cursor's order, but the entries must come in the cursor's own order.
        for (const std::u16string index : {u"HUN", u"DEU"}) {
            const std::vector<int32_t> expected = BruteForce(c.Condition, index);
            auto cursor = NewCursor(index);
            // 0x41 builds a static list and 0x4F filters incrementally, as ActiveFilterKind shows
            // in the invalid-condition test. Both must show exactly the brute-force result.
            ASSERT_EQ(cursor->SetUserSqlFilter(c.Condition, TTdbExpressionSyntax::tesZozirEZU, 0x41, false), 0)
                << Error(*FSession);
            EXPECT_EQ(Walk(*cursor), expected) << Utf16ToUtf8(index);
            EXPECT_EQ(cursor->RecordCount(), static_cast<int32_t>(expected.size()));
            const TTdbIndexNo chosen = cursor->LastScanIndexNo();
            // An empty Index marks a case with no usable index, which the cursor reports as a
            // negative index number.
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

// A condition on an index's own columns is answered from that index's keys
// (the static filter then reads no records): for every condition of the table,
// on every entry of both indexes, the answer from the key is the answer from
// the stored record; conditions reading a column the key lacks are not
// answered from keys at all.
TEST_P(CursorFilterTest, ConditionsOnKeyColumnsGiveFromTheKeyWhatTheRecordGives) {
    TTdbRelation& relation = *FSession->Catalog()->GetRelation(FRltnIdx);
    std::vector<const char16_t*> conditions;
    for (const TConditionCase& c : kCases) conditions.push_back(c.Condition);
    for (const char16_t* more : {u"HUN IS NOT NULL AND HUN LIKE '%s%'", u"UPPER(HUN) = 'HÁZ'", u"DEU LIKE 'H%s'",
                                 u"LEIR LIKE '%a%'", u"HUN LIKE 'ő%' OR HUN LIKE 'dz%'"})
        conditions.push_back(more);
    for (const char16_t* text : conditions) {
        SCOPED_TRACE(Utf16ToUtf8(text));
        for (const std::u16string index : {u"HUN", u"DEU"}) {
            const TTdbIndexNo indexNo = relation.GetIndexNo(index);
            TTdbAccessor accessor(&relation, u"Keys");
            TTplContext context;
            context.AddAccessor(&accessor);
            TTdbSqlCondition condition(text, context);
            condition.Prepare(FRltnIdx, tpoLocalFormats);
            // Create returns null when the condition reads a column that the index's key lacks.
            // Each index covers only its own column and LEIR is in neither, so the expectation is
            // derived from the condition's text.
            const std::unique_ptr<TTdbKeyCondition> onKeys = TTdbKeyCondition::Create(condition, relation, indexNo);
            const std::u16string source(text);
            const bool readsOther = source.find(index == u"HUN" ? u"DEU" : u"HUN") != std::u16string::npos ||
                                    source.find(u"LEIR") != std::u16string::npos;
            EXPECT_EQ(onKeys == nullptr, readsOther) << Utf16ToUtf8(index);
            if (!onKeys) continue;
            accessor.SetAccess(static_cast<TTdbSortNo>(indexNo), false);
            int32_t entries = 0;
            // First and Next return 0 while an entry exists. For each entry, the answer from its
            // key is compared with the answer from the record the accessor stands on.
            for (int16_t r = accessor.First(); r == 0; r = accessor.Next(), ++entries) {
                const std::vector<uint8_t> key(accessor.CurrentIndexInfo().begin(), accessor.CurrentIndexInfo().end());
                EXPECT_EQ(onKeys->Evaluate(key), condition.Evaluate()) << "record " << accessor.RecordNo();
            }
            // Both indexes hold one entry per record, the records with a null HUN included.
            EXPECT_EQ(entries, relation.RecordCount());
        }
    }
}

// A memo is read for a condition as it is stored in the memo file: every
// character of the code page reaches the condition as it was written.
TEST_P(CursorFilterTest, AMemoConditionSeesEveryCharacterOfTheCodePage) {
    // Every byte from the space upwards except the apostrophe, which would end the SQL literal, is
    // converted from code page 1250 into one memo text.
    std::string bytes;
    for (int b = 0x20; b < 0x100; ++b)
        if (b != '\'') bytes += static_cast<char>(b);
    const std::u16string text = platform::locale::AnsiToUtf16(bytes, 1250);
    TTdbBaseTable& table = *FSession->Catalog()->GetBaseTable(FRltnIdx);
    std::vector<uint8_t> record(static_cast<size_t>(table.RecordSize()));
    table.InitRecord(record.data(), true);
    table.SetAsStringW(record.data(), 1, u"Memo", false);
    ASSERT_EQ(table.WriteMemoString(record.data(), 3, text), 0) << Error(*FSession);
    const int32_t recordNo = table.AppendRecord(record.data());
    ASSERT_GT(recordNo, 0) << Error(*FSession);
    std::u16string unaccented = text;
    // Replacing a single accented letter must make the equality fail, so the memo comparison does
    // not ignore accents.
    unaccented[unaccented.find(u'ő')] = u'o';
    const struct {
        std::u16string Condition;
        std::vector<int32_t> Expected;
    } cases[] = {{u"LEIR = '" + text + u"'", {recordNo}},
                 {u"LEIR = '" + unaccented + u"'", {}},
                 {u"LEIR LIKE '%ő%' AND LEIR LIKE '%€%' AND LEIR LIKE '%" + text.substr(text.size() - 1) + u"'", {recordNo}}};
    // The third case also anchors a literal at the very end of the memo with a pattern that ends
    // in that character.
    for (const auto& c : cases) {
        auto cursor = NewCursor(u"DEU");
        ASSERT_EQ(cursor->SetUserSqlFilter(c.Condition, TTdbExpressionSyntax::tesZozirEZU, 0x41, false), 0)
            << Error(*FSession);
        EXPECT_EQ(Walk(*cursor), c.Expected) << Utf16ToUtf8(c.Condition);
    }
}

// A full scan matching memo texts as they are read gives what evaluating the
// condition on every record gives: texts long enough to span blocks and the
// sixteen-byte steps of the search, letter case and accents, line breaks,
// literals at either end, jokers, empty and missing texts.
TEST_P(CursorFilterTest, MemoLikeScansFindWhatEvaluatingEveryRecordFinds) {
    TTdbBaseTable& table = *FSession->Catalog()->GetBaseTable(FRltnIdx);
    // Four fillers before "Hausaufgabe" place the match far from the start of the memo.
    const std::u16string filler = u"Ein langer Text über das Wetter, der nichts Besonderes sagt und weitergeht. ";
    const std::u16string texts[] = {u"Haus",
                                    u"das HAUS am See",
                                    u"Häuser und Hausflur",
                                    u"hau s",
                                    u"Zeile eins\rHaus in Zeile zwei",
                                    filler + filler + filler + filler + u"am Ende: Hausaufgabe",
                                    u"hausHAUShaus" + filler,
                                    u"Hás",
                                    u"",
                                    u"ha_us und ha%us"};
    int32_t added = 0;
    for (const std::u16string& text : texts) {
        // Each text is stored three ways: alone, followed by "\r", and behind the filler. DEU
        // numbers the records "Memo 1" onward so that they differ in the DEU index.
        for (const std::u16string& written : {text, text + u"\r", filler + text}) {
            std::vector<uint8_t> record(static_cast<size_t>(table.RecordSize()));
            table.InitRecord(record.data(), true);
            table.SetAsStringW(record.data(), 1, Utf8ToUtf16("Memo " + std::to_string(++added)), false);
            // An empty text writes no memo at all, so LEIR stays missing rather than empty.
            if (!written.empty()) {
                ASSERT_EQ(table.WriteMemoString(record.data(), 3, written), 0) << Error(*FSession);
            }
            ASSERT_GT(table.AppendRecord(record.data()), 0) << Error(*FSession);
        }
    }
    for (const char16_t* condition : {u"LEIR LIKE '%Haus%'", u"LEIR LIKE '%haus%'", u"LEIR LIKE 'Haus%'",
                                      u"LEIR LIKE '%aufgabe'", u"LEIR LIKE '%'", u"LEIR LIKE '%h_us%'",
                                      u"LEIR LIKE '%ha\\_us%' ESCAPE '\\'", u"LEIR LIKE '%Häus%'",
                                      u"LEIR LIKE '%s%e%'", u"LEIR LIKE '%nichts Besonderes sagt%'"}) {
        SCOPED_TRACE(Utf16ToUtf8(condition));
        // The expectation comes from evaluating the condition record by record, and the scan has
        // to agree with it.
        const std::vector<int32_t> expected = BruteForce(condition, u"DEU");
        auto cursor = NewCursor(u"DEU");
        ASSERT_EQ(cursor->SetUserSqlFilter(condition, TTdbExpressionSyntax::tesZozirEZU, 0x41, false), 0)
            << Error(*FSession);
        EXPECT_EQ(Walk(*cursor), expected);
    }
}

// The live entries of a list in order.
std::vector<int32_t> ListEntries(const TTdbBookmarkList& List) {
    std::vector<int32_t> entries;
    // FindFirst and FindNext return a negative slot at the end, and Items maps a slot to its
    // record number.
    for (int32_t slot = List.FindFirst(); slot >= 0; slot = List.FindNext(slot)) entries.push_back(List.Items(slot));
    return entries;
}

TEST_P(CursorFilterTest, AFilteredCursorNeverLandsOnAnEntryTheFilterLeavesOut) {
    const std::u16string condition = u"HUN LIKE 'h%'";
    const std::vector<int32_t> expected = BruteForce(condition, u"HUN");
    // The checks below index into the list and step through it, so it must be well filled.
    ASSERT_GT(expected.size(), 10u);
    for (const int16_t mode : {0x41, 0x4F}) {
        SCOPED_TRACE(mode);
        auto cursor = NewCursor(u"HUN");
        ASSERT_EQ(cursor->SetUserSqlFilter(condition, TTdbExpressionSyntax::tesZozirEZU, mode, false), 0);
        // Backwards.
        std::vector<int32_t> backwards;
        for (int16_t r = cursor->Last(); r >= 0; r = cursor->Prior()) backwards.push_back(cursor->RecordNo());
        EXPECT_EQ(backwards, std::vector<int32_t>(expected.rbegin(), expected.rend()));
        // Going to a record the filter leaves out fails and stays.
        int32_t outside = 1;
        while (std::find(expected.begin(), expected.end(), outside) != expected.end()) ++outside;
        // outside is the lowest record number the list leaves out. SetRecordNo returns the record
        // number on success; for a filtered-out record it returns kTdbApiNoRecord, and the cursor
        // stays on expected[3].
        ASSERT_EQ(cursor->SetRecordNo(expected[3]), expected[3]);
        EXPECT_EQ(cursor->SetRecordNo(outside), kTdbApiNoRecord);
        EXPECT_EQ(cursor->RecordNo(), expected[3]);
        // Nearest-key searches land on the first shown entry at or after the key.
        TTdbRelation& relation = cursor->Relation();
        const TTdbIndexNo indexNo = cursor->SortIndexNo();
        std::vector<uint8_t> key(kTdbMaxIndexItemSize);
        bool exact = false;
        // "a" sorts before every word starting with h, so the nearest shown entry is the first
        // one. "zz" lies after all of them and finds nothing.
        ASSERT_EQ(relation.StringToIndex(indexNo, u"a", 1, u',', key), 0);
        EXPECT_EQ(cursor->FindNearest(key, 1, exact), expected.front());
        ASSERT_EQ(relation.StringToIndex(indexNo, u"hb", 1, u',', key), 0);
        const int32_t found = cursor->FindNearest(key, 1, exact);
        ASSERT_GT(found, 0);
        EXPECT_NE(std::find(expected.begin(), expected.end(), found), expected.end());
        // Sequence numbers start at 1.
        EXPECT_GE(cursor->GetSequenceNo(), 1);
        ASSERT_EQ(relation.StringToIndex(indexNo, u"zz", 1, u',', key), 0);
        EXPECT_EQ(cursor->FindNearest(key, 1, exact), kTdbApiNoRecord);
        if (mode == 0x41) {
            // A static filter numbers and counts its own entries.
            EXPECT_EQ(cursor->RecordCount(), static_cast<int32_t>(expected.size()));
            // Sequence number i + 1 lands on expected[i], checked at every seventh entry; one past
            // the end fails.
            for (size_t i = 0; i < expected.size(); i += 7) {
                EXPECT_EQ(cursor->SetSequenceNo(static_cast<int32_t>(i + 1)), static_cast<int32_t>(i + 1));
                EXPECT_EQ(cursor->RecordNo(), expected[i]);
            }
            EXPECT_EQ(cursor->SetSequenceNo(static_cast<int32_t>(expected.size() + 1)), kTdbApiNoRecord);
        } else {
            EXPECT_EQ(cursor->RecordCount(), static_cast<int32_t>(expected.size()));
        }
    }
}

TEST_P(CursorFilterTest, PostingKeepsTheStaticListCurrentWithoutARebuild) {
    const std::u16string condition = u"HUN LIKE 'h%'";
    auto cursor = NewCursor(u"HUN");
    ASSERT_EQ(cursor->SetUserSqlFilter(condition, TTdbExpressionSyntax::tesZozirEZU, 0x41, false), 0);
    std::vector<int32_t> before = Walk(*cursor);
    // Another cursor adds a matching entry: this one is dirty but does not rebuild on posting.
    auto other = NewCursor(u"");
    ASSERT_EQ(other->Append(), 0);
    ASSERT_EQ(other->Accessor().SetAsStringW(1, u"Heim", false), 0);
    ASSERT_EQ(other->Accessor().SetAsStringW(2, u"hon", false), 0);
    ASSERT_EQ(other->AppendConfirm(), 0) << Error(*FSession);
    const int32_t othersRecord = other->RecordNo();
    EXPECT_TRUE(cursor->Dirty());

    // An edit that takes the entry out of the filter: gone, the cursor on its neighbour.
    ASSERT_EQ(cursor->SetRecordNo(before[5]), before[5]);
    ASSERT_EQ(cursor->Edit(), 0) << Error(*FSession);
    ASSERT_EQ(cursor->Accessor().SetAsStringW(2, u"zsír", false), 0);
    ASSERT_EQ(cursor->EditConfirm(), 0) << Error(*FSession);
    EXPECT_EQ(cursor->RecordNo(), before[6]);
    std::vector<int32_t> expected = before;
    expected.erase(expected.begin() + 5);
    EXPECT_EQ(ListEntries(cursor->Accessor().Bookmarks()), expected);
    // An appended entry that the filter takes goes to its place in the sort order.
    ASSERT_EQ(cursor->Append(), 0);
    ASSERT_EQ(cursor->Accessor().SetAsStringW(1, u"Hof", false), 0);
    ASSERT_EQ(cursor->Accessor().SetAsStringW(2, u"háza", false), 0);
    ASSERT_EQ(cursor->AppendConfirm(), 0) << Error(*FSession);
    // The list still lacks the other cursor's record because posting never rebuilt it, so it
    // equals the brute-force result minus that record.
    std::vector<int32_t> all = BruteForce(condition, u"HUN");
    std::vector<int32_t> withoutOthers = all;
    std::erase(withoutOthers, othersRecord);
    EXPECT_EQ(ListEntries(cursor->Accessor().Bookmarks()), withoutOthers);
    // The other cursor's entry comes with the rebuild that the change notification asked for.
    EXPECT_TRUE(cursor->Dirty());
    // Walk starts with First, which performs the rebuild and clears Dirty.
    EXPECT_EQ(Walk(*cursor), all);
    EXPECT_FALSE(cursor->Dirty());
}

TEST_P(CursorFilterTest, AnInvalidConditionFailsWithTheParsersMessageAndKeepsThePreviousFilter) {
    for (const int16_t mode : {0x41, 0x4F}) {
        SCOPED_TRACE(mode);
        auto cursor = NewCursor(u"HUN");
        ASSERT_EQ(cursor->SetUserSqlFilter(u"HUN LIKE 'h%'", TTdbExpressionSyntax::tesZozirEZU, mode, false), 0);
        const std::vector<int32_t> shown = Walk(*cursor);
        // The parse error returns -25 and leaves the positive code 25 as the last error. rfind
        // from position 0 tests that the message starts with the prefix, and the size check
        // requires the failing text inside the quotes.
        EXPECT_EQ(cursor->SetUserSqlFilter(u"DEU >=", TTdbExpressionSyntax::tesZozirEZU, mode, false), -25);
        EXPECT_EQ(FSession->Services()->LastErrorCode(), 25);
        EXPECT_EQ(Error(*FSession).rfind("Syntax error in expression \"", 0), 0u) << Error(*FSession);
        EXPECT_GT(Error(*FSession).size(), std::string("Syntax error in expression \"\"").size());
        // A condition on a name that is no column of the table fails with -50. After either
        // failure the previous filter stays active, with the same kind and the same entries.
        EXPECT_EQ(cursor->SetUserSqlFilter(u"NOSUCH = 1", TTdbExpressionSyntax::tesZozirEZU, mode, false), -50);
        EXPECT_EQ(cursor->ActiveFilterKind(), mode == 0x41 ? tfkStatic : tfkIncremental);
        EXPECT_EQ(Walk(*cursor), shown);
    }
    // A condition that did not compile cannot be evaluated.
    TTplContext context;
    context.AddAccessor(FSession->Catalog()->GetAccessor(FRltnIdx));
    TTdbSqlCondition condition(u"DEU >=", context);
    // Prepare throws on the parse error, and evaluating the condition afterwards throws code 7
    // with the condition's text.
    EXPECT_THROW(condition.Prepare(FRltnIdx, 0), ETdbEngine);
    try {
        condition.Evaluate();
        ADD_FAILURE() << "evaluated";
    } catch (const ETdbEngine& error) {
        EXPECT_EQ(error.Code(), 7);
        EXPECT_EQ(Utf16ToUtf8(error.Message()), "The search-condition is invalid: DEU >=");
    }
    // An empty condition takes every record and proposes no index.
    TTdbSqlCondition empty(u"", context);
    empty.Prepare(FRltnIdx, 0);
    EXPECT_TRUE(empty.Evaluate());
    std::vector<uint8_t> lower(kTdbMaxIndexItemSize), upper(kTdbMaxIndexItemSize);
    // -1 from FindBestIndexAndBounds means that no index is proposed.
    EXPECT_EQ(empty.FindBestIndexAndBounds(FRltnIdx, lower, upper), -1);
}

TEST_P(CursorFilterTest, MarksFormAListTheCursorCanWalk) {
    auto cursor = NewCursor(u"HUN");
    // Record 0 is no record, so marking it fails with -19 and leaves nothing marked.
    EXPECT_EQ(cursor->AddMark(0), -19);
    EXPECT_FALSE(cursor->IsMarked(0));
    for (const int32_t r : {9, 3, 40}) EXPECT_EQ(cursor->AddMark(r), 0);
    // ToggleMark removes an existing mark and adds a missing one, which leaves 9, 12 and 40.
    EXPECT_EQ(cursor->ToggleMark(3), 0);
    EXPECT_EQ(cursor->ToggleMark(12), 0);
    EXPECT_TRUE(cursor->IsMarked(12));
    EXPECT_FALSE(cursor->IsMarked(3));
    EXPECT_EQ(cursor->CountMarks(), 3);
    // GotoMark walks the sort order and stops on marked records only.
    std::set<int32_t> reached;
    // GotoMark returns 1 while it reaches a marked record. The first call passes true and later
    // calls pass false. The set ignores the order in which the marks are reached.
    for (int16_t r = cursor->GotoMark(1, true); r == 1; r = cursor->GotoMark(1, false)) reached.insert(cursor->RecordNo());
    EXPECT_EQ(reached, (std::set<int32_t>{9, 12, 40}));
    // Marks by condition: keep the marked entries with HUN from 'a' to 'k'.
    ASSERT_EQ(cursor->SetUserSqlFilter(u"HUN < 'k'", TTdbExpressionSyntax::tesZozirEZU, 0x46, true), 0) << Error(*FSession);
    std::set<int32_t> kept;
    for (const int32_t r : {9, 12, 40}) {
        TTdbAccessor& accessor = *FSession->Catalog()->GetAccessor(FRltnIdx);
        accessor.GotoRecord(r);
        std::u16string hun;
        accessor.GetAsString(2, hun);
        // The expected marks apply the condition by hand: a null HUN reads as empty and never
        // matches, and other words compare in the own order, sensitive to ligatures and accents.
        if (!hun.empty() && CompareOwnOrder(hun, u"k", scoLigatureSensitive | scoAccentSensitive) < 0) kept.insert(r);
        accessor.Reset();
    }
    std::vector<int32_t> marks = ListEntries(cursor->Marks());
    EXPECT_EQ(std::set<int32_t>(marks.begin(), marks.end()), kept);
    // ActivateFilter makes the narrowed marks the shown entries, so the count equals the kept set.
    ASSERT_EQ(cursor->ActivateFilter(), 0);
    EXPECT_EQ(cursor->RecordCount(), static_cast<int32_t>(kept.size()));
}

TEST_P(CursorFilterTest, ARecordDeletedThroughOneCursorLeavesTheOthersStaticListOnItsNextFirst) {
    auto first = NewCursor(u"HUN");
    auto second = NewCursor(u"HUN");
    ASSERT_EQ(second->SetUserSqlFilter(u"HUN LIKE 'h%'", TTdbExpressionSyntax::tesZozirEZU, 0x41, false), 0);
    const std::vector<int32_t> before = Walk(*second);
    // before[2] is one of the second cursor's entries. Deleting it through the first cursor leaves
    // that one clean, but the second stays dirty until its next First rebuilds the list, which
    // then matches the brute-force result with one entry less.
    ASSERT_EQ(first->SetRecordNo(before[2]), before[2]);
    ASSERT_EQ(first->DeleteRecord(), 0) << Error(*FSession);
    EXPECT_FALSE(first->Dirty());
    EXPECT_TRUE(second->Dirty());
    const std::vector<int32_t> after = Walk(*second);
    EXPECT_EQ(after, BruteForce(u"HUN LIKE 'h%'", u"HUN"));
    EXPECT_EQ(after.size(), before.size() - 1);
}

TEST_P(CursorFilterTest, LinksAndWordFiltersAreRefused) {
    auto cursor = NewCursor(u"HUN");
    // Word filters and links are refused with -9. An unknown index name fails without disturbing
    // the cursor, which still accepts HUN afterwards.
    EXPECT_EQ(cursor->SetWordFilter(u"Haus", 0, false), -9);
    EXPECT_EQ(cursor->SetLink(2, 1, u"", u""), -9);
    EXPECT_EQ(cursor->SetIndex(u"NOSUCH", false), kTdbApiIndexNotFound);
    EXPECT_EQ(cursor->SetIndex(u"HUN", false), 0);
}

TEST_P(CursorFilterTest, ProgramSyntaxConditionsFilterWithoutAnIndex) {
    auto cursor = NewCursor(u"DEU");
    // In the tesDerozUV syntax no index is chosen, yet the entries still match the brute-force
    // result.
    ASSERT_EQ(cursor->SetUserSqlFilter(u"DEU = 'Haus'", TTdbExpressionSyntax::tesDerozUV, 0x41, false), 0)
        << Error(*FSession);
    EXPECT_LT(cursor->LastScanIndexNo(), 0);
    EXPECT_EQ(Walk(*cursor), BruteForce(u"DEU = 'Haus'", u"DEU"));
}

TEST_P(CursorFilterTest, ACalculatedIndexCompilesThroughTheExpressionLanguage) {
    TTdbBaseTable& table = *FSession->Catalog()->GetBaseTable(FRltnIdx);
    // The index expression in parentheses is compiled through the expression language, and the
    // walk below recalculates UPPER(HUN) for each record in index order.
    ASSERT_GE(table.CreateUserIndex(u"HUNUPPER", u"(UPPER(HUN))", false, 0, {}), 0) << Error(*FSession);
    auto cursor = NewCursor(u"HUNUPPER");
    // The keys as the same calculation gives them for each record the index order reaches.
    TTplContext context;
    context.AddAccessor(&cursor->Accessor());
    context.SetPrimaryRltnIdx(FRltnIdx);
    TTdbSqlCalculation upper(u"UPPER(HUN)", context);
    upper.Prepare(0);
    // String columns hold ANSI text: the keys compare as that.
    std::vector<std::string> keys;
    for (int16_t r = cursor->First(); r >= 0; r = cursor->Next())
        keys.push_back(platform::locale::Utf16ToAnsi(upper.ResultType()->ConvertToString(upper.Calculate())));
    // Every record gets a key, the records with a null HUN included.
    ASSERT_EQ(keys.size(), static_cast<size_t>(table.RecordCount()));
    // The order is checked only under the own-order parameter, the empty collation name.
    if (*GetParam() == 0) {
        for (size_t i = 1; i < keys.size(); ++i)
            EXPECT_LE(CompareOwnOrder(keys[i - 1], keys[i], scoLigatureSensitive | scoAccentSensitive), 0)
                << keys[i - 1] << " " << keys[i];
    }
    TTdbRelation& relation = cursor->Relation();
    TTdbSortDef def;
    // CalcIndexDefinition reports the same codes as the filters: -25 for the unbalanced
    // parenthesis and -50 for the unknown name.
    ASSERT_EQ(relation.CalcIndexDefinition(u"(UPPER(HUN))", false, def), 0) << Error(*FSession);
    EXPECT_EQ(relation.CalcIndexDefinition(u"(UPPER(HUN)", false, def), -25);
    EXPECT_EQ(relation.CalcIndexDefinition(u"(NOSUCH + 1)", false, def), -50);
}

// The empty parameter leaves HUN in the default order and names the run "OwnOrder"; the other
// parameter runs it under the Hungarian collation.
INSTANTIATE_TEST_SUITE_P(Collations, CursorFilterTest, ::testing::Values(u"", u"Hungarian"),
                         [](const auto& info) { return *info.param ? "Hungarian" : "OwnOrder"; });

} // namespace
