// The order index keys give: the dictionary's String columns at levels 6 and
// 5 in real index files ordered exactly as the collation says (NULL first,
// the empty string, accents, ß, equal keys by record number), prefix keys after every key they begin, descending levels and the
// record-number tie-break of IndexLess.
#include "tests/engine/core/RelationFixture.h"

#include <cstring>

namespace {

class IndexKeyOrderTest : public RelationTest {
protected:
    // The DEU texts of the records in the index's order; "<null>" for NULL.
    std::vector<std::string> Walk(TTdbIndexNo index) {
        std::vector<std::string> texts;
        std::vector<uint8_t> key(kTdbMaxIndexItemSize);
        std::vector<uint8_t> record(static_cast<size_t>(FTable->RecordSize()));
        for (int16_t result = FTable->FindFirstIndexInfo(index, key); result == 0;
             result = FTable->FindNextIndexInfo(index, key)) {
            int32_t recordNo = 0;
            std::memcpy(&recordNo, key.data(), 4);
            EXPECT_EQ(FTable->ReadRecord(recordNo, record.data()), 0);
            std::u16string text;
            texts.push_back(FTable->GetAsStringW(record.data(), 1, text) ? Utf16ToUtf8(text) : "<null>");
            texts.back() += "#" + std::to_string(recordNo);
        }
        return texts;
    }
    // The key of a record whose DEU holds text, as the column's type makes it, then NUL.
    std::vector<uint8_t> PrefixKey(const TTdbSortDef& def, std::string_view text) {
        std::vector<uint8_t> record(static_cast<size_t>(FTable->RecordSize()));
        const auto* type = static_cast<const TTdbStringType*>(FTable->GetColumnType(1));
        TTdbDataValue value;
        type->SetAnsiString(value, text);
        type->GetMaximumFill(value);
        EXPECT_EQ(FTable->SetValue(record.data(), 1, value, type), 0);
        std::vector<uint8_t> key(kTdbMaxIndexItemSize);
        EXPECT_GT(FTable->CalcIndexInfo(record.data(), def, 0, key), 0);
        return key;
    }
};

TEST_F(IndexKeyOrderTest, TheDictionaryIndexOrdersEntriesAsTheCollationSays) {
    for (int16_t level : {int16_t{6}, int16_t{5}}) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        MakeDictionary(level);
        // Appended out of order; record numbers in brackets below.
        const char16_t* entries[] = {u"Straße", u"abc", u"Äpfel", nullptr, u"STRASSE", u"Apfelbaum",
                                     u"", u"ABC", u"Strase", u"ő", u"Apfel", u"abcd", u"z", u"abc"};
        for (const char16_t* entry : entries) ASSERT_GT(AddEntry(entry, u"x"), 0) << LastError();
        const TTdbIndexNo index = MakeIndex(u"DEU", u"DEU");
        EXPECT_EQ(FTable->GetIndexFile(index)->FileKind(),
                  level == 6 ? TTdbIndexFileKind::BPlusTree : TTdbIndexFileKind::BTree);
        // ő is stored as the ANSI byte F5, which the own ordering folds to an accented o.
        const std::vector<std::string> expected = {
            "<null>#4", "#7",         "abc#2", "ABC#8",    "abc#14",   "abcd#12",   "Apfel#11",
            "Äpfel#3",  "Apfelbaum#6", "ő#10",  "Strase#9", "Straße#1", "STRASSE#5", "z#13"};
        EXPECT_EQ(Walk(index), expected);

        // A key that ends in NUL comes after every key it begins.
        const TTdbSortDef& def = FTable->GetIndexFile(index)->IndexDef();
        std::vector<uint8_t> found(kTdbMaxIndexItemSize);
        EXPECT_EQ(FTable->FindSortInfo(index, PrefixKey(def, "abc"), found), 1);
        int32_t recordNo = 0;
        std::memcpy(&recordNo, found.data(), 4);
        EXPECT_EQ(recordNo, 11); // Apfel
        EXPECT_EQ(FTable->FindSortInfo(index, PrefixKey(def, "Stra"), found), 1);
        std::memcpy(&recordNo, found.data(), 4);
        EXPECT_EQ(recordNo, 13); // z
        // The string maximum (a lone NUL) is after every string: no entry at or after it.
        EXPECT_EQ(FTable->FindSortInfo(index, PrefixKey(def, ""), found), 0);
    }
}

TEST_F(IndexKeyOrderTest, DescendingLevelsInvertAndEqualKeysOrderByRecordNumber) {
    MakeDictionary(6);
    const TTdbIndexNo index = MakeIndex(u"Both", u"DEU, -HUN");
    const TTdbSortDef& def = FTable->GetIndexFile(index)->IndexDef();
    auto key = [&](const char16_t* deu, const char16_t* hun, int32_t recordNo) {
        std::vector<uint8_t> record(static_cast<size_t>(FTable->RecordSize()));
        FTable->SetAsStringW(record.data(), 1, deu, false);
        FTable->SetAsStringW(record.data(), 2, hun, false);
        std::vector<uint8_t> item(kTdbMaxIndexItemSize);
        EXPECT_GT(FTable->CalcIndexInfo(record.data(), def, recordNo, item), 0);
        return item;
    };
    const auto hazA = key(u"Haus", u"ház", 1);
    const auto almaB = key(u"Haus", u"alma", 2);
    const auto hazC = key(u"Haus", u"ház", 3);
    const auto apfel = key(u"Apfel", u"alma", 4);
    bool unique = true;
    EXPECT_TRUE(FTable->IndexLess(def, hazA, almaB, 0, unique)); // HUN descending: ház before alma
    EXPECT_FALSE(FTable->IndexLess(def, almaB, hazA, 0, unique));
    EXPECT_TRUE(FTable->IndexLess(def, apfel, hazA, 0, unique));
    EXPECT_TRUE(unique);
    EXPECT_TRUE(FTable->IndexLess(def, hazA, hazC, 0, unique));
    EXPECT_FALSE(unique);
    unique = true;
    EXPECT_FALSE(FTable->IndexLess(def, hazC, hazA, 0, unique));
    EXPECT_FALSE(unique);

    EXPECT_TRUE(FTable->IsSameIndexKey(hazA, hazC, def));
    EXPECT_TRUE(FTable->IsSameIndexInfo(hazA, hazC, def));
    EXPECT_FALSE(FTable->IsSameIndexInfo(hazA, key(u"Haus", u"ház", 0), def));
    EXPECT_FALSE(FTable->IsSameIndexKey(hazA, almaB, def));
    EXPECT_EQ(FTable->FindSortKeyDiff(hazA, almaB, def), 1);
    EXPECT_EQ(FTable->FindSortKeyDiff(hazA, apfel, def), 0);
    EXPECT_EQ(FTable->FindSortKeyDiff(hazA, hazC, def), 2);

    // Options add to the column's own: case-sensitively ABC and abc differ.
    const auto lower = key(u"abc", u"x", 5);
    const auto upper = key(u"ABC", u"x", 6);
    unique = true;
    EXPECT_TRUE(FTable->IndexLess(def, upper, lower, scoCaseSensitive, unique));
    EXPECT_TRUE(unique);
    EXPECT_FALSE(FTable->IndexLess(def, lower, upper, scoCaseSensitive, unique));
}

} // namespace
