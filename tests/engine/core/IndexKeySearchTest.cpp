// Search keys and searches: keys from text with the bounds of missing parts,
// range bounds, keys completed upwards and downwards, keys written back into
// records, the readable key of a record, searching an index for a key, finding
// a record's own entry, and the range test.
#include "tests/engine/core/RelationFixture.h"

#include <cstring>

namespace {

// Fixture for key tests over the dictionary table. FIndex must be set (usually by MakeIndex)
// before Key, Def or RecordKey are called, since all three read the definition of that index.
class IndexKeySearchTest : public RelationTest {
protected:
    // Keeps only the bytes the key layout counts as used, so the unused tail of a
    // kTdbMaxIndexItemSize buffer never shows up in the expected hex.
    std::string Key(std::span<const uint8_t> key) {
        return Hex(key.first(static_cast<size_t>(FTable->KeyLayout(Def()).UsedSize(key))));
    }
    const TTdbSortDef& Def() { return FTable->GetIndexFile(FIndex)->IndexDef(); }
    // Fills column 1 (DEU) and column 2 (HUN). A nullptr writes an empty text with the NULL flag
    // set, so NULL stays distinct from "".
    std::vector<uint8_t> Record(const char16_t* deu, const char16_t* hun) {
        std::vector<uint8_t> record(static_cast<size_t>(FTable->RecordSize()));
        FTable->SetAsStringW(record.data(), 1, deu ? deu : u"", deu == nullptr);
        FTable->SetAsStringW(record.data(), 2, hun ? hun : u"", hun == nullptr);
        return record;
    }
    // Builds the index item a stored record would get. CalcIndexInfo returns the item size, so a
    // result of 0 or less fails the test here.
    std::vector<uint8_t> RecordKey(const char16_t* deu, const char16_t* hun, int32_t recordNo) {
        std::vector<uint8_t> key(kTdbMaxIndexItemSize);
        EXPECT_GT(FTable->CalcIndexInfo(Record(deu, hun).data(), Def(), recordNo, key), 0);
        return key;
    }
    // The expected keys start with the record number in four bytes, for example "01 00 00 00" for
    // 1 and "FF FF FF 7F" for kTdbUpperRecordNo.
    static int32_t RecordNo(const std::vector<uint8_t>& key) {
        int32_t recordNo = 0;
        std::memcpy(&recordNo, key.data(), 4);
        return recordNo;
    }

    // -1 until a test creates its index.
    TTdbIndexNo FIndex = -1;
};

// Key bytes: the record number, then for each part a flag byte, a length byte and the characters.
// "Haus, ház" gives 01 04 48 61 75 73 for DEU and 01 03 68 E1 7A for HUN. Spaces around the parts
// are trimmed. A missing part takes whichever end suits the record number: the low end when
// building a lower bound, the high end at kTdbUpperRecordNo. Because HUN is descending, those ends
// are swapped for that part.
TEST_F(IndexKeySearchTest, TextBecomesAKeyAndMissingPartsTakeTheBoundsEnd) {
    MakeDictionary(6);
    FIndex = MakeIndex(u"Both", u"DEU, -HUN");
    struct Case {
        std::u16string Text;
        int32_t RecordNo;
        const char* Key;
    };
    const Case cases[] = {
        {u"Haus, ház", 1, "01 00 00 00 01 04 48 61 75 73 01 03 68 E1 7A"},
        {u" Haus ,ház ", 5, "05 00 00 00 01 04 48 61 75 73 01 03 68 E1 7A"},
        {u"Haus", 1, "01 00 00 00 01 04 48 61 75 73 01 01 00"},                   // descending HUN: its maximum
        {u"Haus", kTdbUpperRecordNo, "FF FF FF 7F 01 04 48 61 75 73 00 00"},      // and at the upper end its minimum
        {u"", 1, "01 00 00 00 00 00 01 01 00"},                                    // DEU NULL is the lower end
        {u"", kTdbUpperRecordNo, "FF FF FF 7F 01 01 00 00 00"},                    // the string maximum: "" and NUL
        {u"Haus,", 1, "01 00 00 00 01 04 48 61 75 73 01 00"},                      // an empty part is the empty text
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> key(kTdbMaxIndexItemSize);
        // The comma passed here is what splits the text into parts, and a 0 result means success.
        ASSERT_EQ(FTable->StringToIndex(FIndex, c.Text, c.RecordNo, u',', key), 0) << LastError();
        EXPECT_EQ(Key(key), c.Key) << Utf16ToUtf8(c.Text);
    }
    std::vector<uint8_t> key(kTdbMaxIndexItemSize);
    // The result and the last error agree, and the message says why.
    EXPECT_EQ(FTable->StringToIndex(9, u"Haus", 1, u',', key), -28);
    EXPECT_EQ(FServices.LastErrorCode(), 28);
    EXPECT_EQ(LastError(), "Inconsistent definition for index \"Index#9\". Index \"Index#9\" was not found or is invalid");
}

// At table level 5 the flag follows the value: record 1, then 12 as 0C 00 00 00, then the flag 01.
TEST_F(IndexKeySearchTest, TextThatDoesNotConvertFailsWithTheConversionsError) {
    TTdbColumnDefs columns;
    columns.Add(CreateStoredColumn(5, u"N", kTypeInteger, 0, true));
    MakeTable(5, std::move(columns));
    FIndex = MakeIndex(u"N", u"N");
    std::vector<uint8_t> key(kTdbMaxIndexItemSize);
    EXPECT_EQ(FTable->StringToIndex(FIndex, u"12", 1, u';', key), 0);
    EXPECT_EQ(Key(key), "01 00 00 00 0C 00 00 00 01");
    // A text that is not a number fails with the number conversion's own error code, not with an
    // index error.
    EXPECT_LT(FTable->StringToIndex(FIndex, u"zwölf", 1, u';', key), 0);
    EXPECT_EQ(FServices.LastErrorCode(), kTdbErrInvalidNumber);
}

// In index mode the bool picks the bound. With true, "Ha" gets record number 1 and only its given
// characters. With false, "" becomes the string maximum at kTdbUpperRecordNo. In record-number
// mode the trimmed text is parsed as the number itself.
TEST_F(IndexKeySearchTest, RangeBoundsAreKeysInIndexOrderAndRecordNumbersOtherwise) {
    MakeDictionary(6);
    FIndex = MakeIndex(u"DEU", u"DEU");
    std::vector<uint8_t> key(kTdbMaxIndexItemSize);
    ASSERT_EQ(FTable->CalcRangeInfo(tatIndex, FIndex, u"Ha", key, u',', true), 0);
    EXPECT_EQ(Key(key), "01 00 00 00 01 02 48 61");
    ASSERT_EQ(FTable->CalcRangeInfo(tatIndex, FIndex, u"", key, u',', false), 0);
    EXPECT_EQ(Key(key), "FF FF FF 7F 01 01 00");
    ASSERT_EQ(FTable->CalcRangeInfo(tatRecordNo, FIndex, u" 12 ", key, u',', true), 0);
    EXPECT_EQ(RecordNo(key), 12);
    EXPECT_EQ(FTable->CalcRangeInfo(tatRecordNo, FIndex, u"12x", key, u',', true), -46);
    EXPECT_EQ(LastError(), "\"12x\" is not a valid number");
}

TEST_F(IndexKeySearchTest, APartialKeyCompletesToTheLowestOrHighestKeyWithItsLeadingParts) {
    for (int16_t level : {int16_t{6}, int16_t{4}}) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        MakeDictionary(level);
        FIndex = MakeIndex(u"Both", u"DEU, -HUN");
        // A full key for Haus/ház at record 9. The loops below complete it from its first part
        // only.
        const auto lower = RecordKey(u"Haus", u"ház", 9);
        auto completed = lower;
        // With one part given, DEU and record number 9 are kept and only HUN is replaced by a
        // bound value.
        ASSERT_EQ(FTable->CompleteIndexInfo(completed, FIndex, 1, false), 0) << LastError();
        EXPECT_EQ(RecordNo(completed), 9);
        // Upper = false: the descending HUN takes its maximum, so the key comes first among the Haus keys.
        bool unique = true;
        // HUN is descending, so its maximum sorts before any real HUN text. The completed key
        // therefore precedes even Haus/zz at record 0.
        const auto first = RecordKey(u"Haus", u"zz", 0);
        EXPECT_TRUE(FTable->IndexLess(Def(), completed, first, 0, unique));
        // Writing the key back into a blank record restores DEU. GetAsStringW returns 1 for a
        // non-NULL value.
        std::vector<uint8_t> written(static_cast<size_t>(FTable->RecordSize()));
        ASSERT_EQ(FTable->WriteIndexInfo(FIndex, completed, written.data()), 0);
        std::u16string deu, hun;
        EXPECT_EQ(FTable->GetAsStringW(written.data(), 1, deu), 1);
        EXPECT_EQ(deu, u"Haus");

        // Completing upwards puts NULL in HUN, which GetAsStringW reports by returning 0.
        ASSERT_EQ(FTable->CompleteIndexInfo(completed = lower, FIndex, 1, true), 0);
        EXPECT_EQ(FTable->WriteIndexInfo(FIndex, completed, written.data()), 0);
        EXPECT_EQ(FTable->GetAsStringW(written.data(), 2, hun), 0); // the minimum of a nullable string: NULL
        // Haus with an empty HUN at the highest record number still sorts before the
        // upward-completed key, whose descending NULL comes last.
        const auto last = RecordKey(u"Haus", u"", kTdbUpperRecordNo);
        EXPECT_TRUE(FTable->IndexLess(Def(), last, completed, 0, unique));

        // Nothing to complete when every part is given.
        ASSERT_EQ(FTable->CompleteIndexInfo(completed = lower, FIndex, 2, true), 0);
        EXPECT_EQ(completed, lower);
    }
}

// Levels 6, 5 and 3 lay out fields differently (flag first at 6, flag last below). Writing a key
// back must still yield the column values at each level.
TEST_F(IndexKeySearchTest, WrittenBackKeysGiveTheColumnsValuesAtEveryLevel) {
    for (int16_t level : {int16_t{6}, int16_t{5}, int16_t{3}}) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        MakeDictionary(level);
        FIndex = MakeIndex(u"Both", u"HUN, DEU");
        std::vector<uint8_t> written(static_cast<size_t>(FTable->RecordSize()));
        ASSERT_EQ(FTable->WriteIndexInfo(FIndex, RecordKey(u"Haus", u"ház", 3), written.data()), 0);
        std::u16string deu, hun;
        EXPECT_EQ(FTable->GetAsStringW(written.data(), 1, deu), 1);
        EXPECT_EQ(FTable->GetAsStringW(written.data(), 2, hun), 1);
        EXPECT_EQ(deu + u"/" + hun, u"Haus/ház");
    }
}

TEST_F(IndexKeySearchTest, TheReadableKeyJoinsTheTrimmedColumnTexts) {
    MakeDictionary(6);
    // Without this factory the calculated index made below could not be compiled.
    FTable->SetKeyCalculationFactory(CompileUpper);
    FIndex = MakeIndex(u"Both", u"DEU, HUN");
    EXPECT_EQ(FTable->IndString(Record(u"Haus", u"ház").data(), FIndex), u"Haus, ház");
    // Column texts are trimmed and joined with ", ". A NULL HUN contributes an empty text.
    EXPECT_EQ(FTable->IndString(Record(u"  Haus ", nullptr).data(), FIndex), u"Haus, ");
    TTdbSortDef cut;
    cut.LevelCount = 1;
    // A five-byte item holds one flag byte, one length byte and three characters, so "Hausboot"
    // reads back as "Hau".
    cut.Items[0] = {kTypeString, 1, 5, false}; // flag, length and three characters
    // Sizes must be computed before NewIndex takes the definition. A negative result from NewIndex
    // means failure.
    cut.CalcSize();
    const int16_t cutIndex = FTable->NewIndex(u"Cut", cut, 100);
    ASSERT_GE(cutIndex, 0) << LastError();
    EXPECT_EQ(FTable->IndString(Record(u"Hausboot", u"").data(), static_cast<TTdbIndexNo>(cutIndex)), u"Hau");
    const TTdbIndexNo upper = MakeIndex(u"Upper", u"(UPPER(DEU))");
    EXPECT_EQ(FTable->IndString(Record(u"Haus", u"").data(), upper), u"HAUS");
    // An index number with no index behind it yields an empty text.
    EXPECT_EQ(FTable->IndString(Record(u"Haus", u"").data(), 12), u"");
}

TEST_F(IndexKeySearchTest, SearchingFindsTheSameKeyTheNextGreaterOrNothing) {
    MakeDictionary(6);
    // Adds Haus, Apfel and Haus again. The expectations below show Haus as records 1 and 3 and
    // Apfel as record 2.
    for (auto [deu, hun] : {std::pair{u"Haus", u"ház"}, std::pair{u"Apfel", u"alma"}, std::pair{u"Haus", u"ház"}})
        ASSERT_GT(AddEntry(deu, hun), 0);
    FIndex = MakeIndex(u"DEU", u"DEU");
    std::vector<uint8_t> found(kTdbMaxIndexItemSize);
    // The result is 3 for an equal key, 1 for the next greater key ("B" finds Haus at record 1)
    // and 0 when no key is greater ("Zug").
    EXPECT_EQ(FTable->FindSortInfo(FIndex, RecordKey(u"Haus", nullptr, 0), found), 3);
    EXPECT_EQ(RecordNo(found), 1); // record number 0 finds the first of equal keys
    EXPECT_EQ(FTable->FindSortInfo(FIndex, RecordKey(u"B", nullptr, 0), found), 1);
    EXPECT_EQ(RecordNo(found), 1);
    EXPECT_EQ(FTable->FindSortInfo(FIndex, RecordKey(u"Zug", nullptr, 0), found), 0);
    // The native sort order cannot be searched and returns -6.
    EXPECT_EQ(FTable->FindSortInfo(kTdbNativeSortNo, RecordKey(u"Haus", nullptr, 0), found), -6);
    EXPECT_EQ(LastError(), "No suitable index found for \"Index#100\"");

    // Only DEU is indexed, so a different HUN still finds record 1. A key with no exact match
    // returns 0 even when a greater key exists, as for "Birne".
    EXPECT_EQ(FTable->LocateRecord(Record(u"Haus", u"egal").data(), FIndex), 1);
    EXPECT_EQ(FTable->LocateRecord(Record(u"Apfel", nullptr).data(), FIndex), 2);
    EXPECT_EQ(FTable->LocateRecord(Record(u"Birne", nullptr).data(), FIndex), 0);
    EXPECT_EQ(FTable->LocateRecord(Record(u"Zug", nullptr).data(), FIndex), 0);
}

// TestFilterRange returns 0 inside the range and 1 outside. The lower bound B is at record 1 and
// the upper bound D at the upper record number, so B and D at record 5 are inside while A and "Da"
// are outside. The keys built with record number 0 act as no bound at all, as the cases with none
// show.
TEST_F(IndexKeySearchTest, TheRangeTestLooksAtTheBoundsInForce) {
    MakeDictionary(5);
    FIndex = MakeIndex(u"DEU", u"DEU");
    const auto lower = RecordKey(u"B", nullptr, 1);
    const auto upper = RecordKey(u"D", nullptr, kTdbUpperRecordNo);
    const auto none = RecordKey(u"X", nullptr, 0);
    struct Case {
        const char16_t* Deu;
        int16_t Expected;
    };
    for (const Case& c : {Case{u"A", 1}, Case{u"B", 0}, Case{u"C", 0}, Case{u"D", 0}, Case{u"Da", 1}}) {
        const auto test = RecordKey(c.Deu, nullptr, 5);
        EXPECT_EQ(FTable->TestFilterRange(FIndex, lower, upper, test, 0), c.Expected) << Utf16ToUtf8(c.Deu);
        EXPECT_EQ(FTable->TestFilterRange(FIndex, none, none, test, 0), 0);
    }
    EXPECT_EQ(FTable->TestFilterRange(FIndex, lower, none, RecordKey(u"A", nullptr, 5), 0), 1);
    EXPECT_EQ(FTable->TestFilterRange(FIndex, none, upper, RecordKey(u"A", nullptr, 5), 0), 0);
}

} // namespace
