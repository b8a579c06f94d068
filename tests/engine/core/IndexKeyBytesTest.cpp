// The bytes of index keys built from records: the null flag first at level 6
// and last below (0 at levels 1 to 3), Char's flag last at every level, parts
// cut to their level's size with the length lowered, string parts of
// variable-size keys only as long as their text; and the comparison of single
// key parts by type.
#include "tests/engine/core/RelationFixture.h"

#include <cmath>
#include <cstring>
#include <random>

namespace {

// Each test first calls Table to build a table at the level it checks, then builds keys through
// Key with a definition from Parsed or Cut. Every key starts with the record number 7 as four
// little-endian bytes, "07 00 00 00", and the parts follow.
class IndexKeyBytesTest : public RelationTest {
protected:
    // N Integer, S String(5), C Char, W WideString(3), all nullable.
    TestTable& Table(int16_t level) {
        // The cases use these columns as field numbers 1 to 4, in the order they are added: N 1, S
        // 2, C 3, W 4.
        TTdbColumnDefs columns;
        columns.Add(CreateStoredColumn(level, u"N", kTypeInteger, 0, true));
        columns.Add(CreateStoredColumn(level, u"S", kTypeString, 5, true));
        columns.Add(CreateStoredColumn(level, u"C", kTypeChar, 0, true));
        columns.Add(CreateStoredColumn(level, u"W", kTypeWideString, 3, true));
        return MakeTable(level, std::move(columns));
    }
    // The key of a record whose column fieldNo holds text (nullptr: NULL), record number 7.
    std::string Key(const TTdbSortDef& def, int32_t fieldNo, const char16_t* text) {
        // The record starts zeroed, so columns that are not set stay NULL. In the "N, S" case, N
        // gives "00 00 00 00 00": a 0 flag followed by four zero bytes.
        std::vector<uint8_t> record(static_cast<size_t>(FTable->RecordSize()));
        // A nullptr text is written as an empty string with the null flag set.
        EXPECT_EQ(FTable->SetAsStringW(record.data(), fieldNo, text ? text : u"", text == nullptr), 0);
        std::vector<uint8_t> key(kTdbMaxIndexItemSize);
        const int32_t size = FTable->CalcIndexInfo(record.data(), def, 7, key);
        EXPECT_GT(size, 0) << LastError();
        // A failing size is clamped to 0, so the key then compares as an empty string.
        return Hex(std::span<const uint8_t>(key.data(), static_cast<size_t>(std::max(size, 0))));
    }
    TTdbSortDef Parsed(const std::u16string& spec) {
        TTdbSortDef def;
        EXPECT_EQ(FTable->CalcIndexDefinition(spec, false, def), 0) << LastError();
        return def;
    }
    // One level over column fieldNo cut to size bytes.
    TTdbSortDef Cut(int32_t fieldNo, int16_t size) {
        TTdbSortDef def;
        def.LevelCount = 1;
        // Only item 0 is filled, and its type code is copied from the column, so the table accepts
        // it unless a test changes it.
        def.Items[0] = {static_cast<uint8_t>(FTable->GetDataType(fieldNo)), static_cast<int16_t>(fieldNo), size, false};
        // Runs after the item is filled, so the definition's size reflects it.
        def.CalcSize();
        return def;
    }
};

// Level 6, N = 5 gives flag 01 and then 05 00 00 00. Level 5 puts that flag after the value.
// String parts hold a length byte and, below level 6, all five characters padded with 00.
// WideString puts a 16-bit length before the characters, so "ő" is 01 00 51 01.
TEST_F(IndexKeyBytesTest, PartsCarryTheNullFlagWhereTheLevelKeepsIt) {
    struct Case {
        int16_t Level;
        const char16_t* Spec;
        int32_t FieldNo;
        const char16_t* Text;
        const char* Key;
    };
    const Case cases[] = {
        {6, u"N", 1, u"5", "07 00 00 00 01 05 00 00 00"},
        {6, u"N", 1, nullptr, "07 00 00 00 00 00 00 00 00"},
        {5, u"N", 1, u"5", "07 00 00 00 05 00 00 00 01"},
        {4, u"N", 1, nullptr, "07 00 00 00 00 00 00 00 00"},
        {3, u"N", 1, u"5", "07 00 00 00 05 00 00 00 00"}, // levels 1 to 3 keep no flag in keys
        {6, u"C", 3, u"x", "07 00 00 00 78 01"},           // Char: flag last at level 6 too
        {5, u"S", 2, u"ab", "07 00 00 00 02 61 62 00 00 00 01"},
        {6, u"S", 2, u"ab", "07 00 00 00 01 02 61 62"},    // level 6: only the text's length
        {6, u"S", 2, u"", "07 00 00 00 01 00"},
        {6, u"S", 2, nullptr, "07 00 00 00 00 00"},
        {6, u"W", 4, u"ő", "07 00 00 00 01 01 00 51 01"},
        {5, u"W", 4, u"ő", "07 00 00 00 01 00 51 01 00 00 00 00 01"},
        {6, u"N, S", 2, u"abc", "07 00 00 00 00 00 00 00 00 01 03 61 62 63"},
    };
    // The table is rebuilt for every case because each case names its own level.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.Level << " " << Utf16ToUtf8(c.Spec));
        Table(c.Level);
        EXPECT_EQ(Key(Parsed(c.Spec), c.FieldNo, c.Text), c.Key);
    }
}

// At level 6, a cut to 4 bytes of S leaves the flag, the length and two characters, so "abc" is
// stored with length 2. At level 5, the flag moves after the characters, and the same four bytes
// hold "02 61 62 01". For W cut to 6 at level 5, the 2-byte length and the flag leave 3 bytes.
// That is room for one UTF-16 unit, so the length drops from 2 to 1 and a zero byte fills the
// rest.
TEST_F(IndexKeyBytesTest, CutPartsLowerTheLengthAndKeepTheFlagOfTheLevel) {
    struct Case {
        int16_t Level;
        int32_t FieldNo;
        int16_t Size;
        const char16_t* Text;
        const char* Key;
    };
    const Case cases[] = {
        {6, 2, 4, u"abc", "07 00 00 00 01 02 61 62"},
        {5, 2, 4, u"abc", "07 00 00 00 02 61 62 01"},
        {5, 2, 4, nullptr, "07 00 00 00 00 00 00 00"},
        {3, 2, 4, u"abcd", "07 00 00 00 03 61 62 63"}, // no flag byte on strings below level 4
        {6, 2, 4, u"a", "07 00 00 00 01 01 61 00"},
        {5, 4, 6, u"őű", "07 00 00 00 01 00 51 01 00 01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.Level << " size " << c.Size);
        Table(c.Level);
        EXPECT_EQ(Key(Cut(c.FieldNo, c.Size), c.FieldNo, c.Text), c.Key);
    }
}

// An inconsistent definition makes CalcIndexInfo return -28 and sets the error code 28. Cut(1, 3)
// is shorter than the five bytes of a nullable Integer at level 6. Cut(2, 8) is longer than the
// seven bytes of S: flag, length and five characters.
TEST_F(IndexKeyBytesTest, DefinitionsThatDoNotFitTheirColumnsAreInconsistent) {
    Table(6);
    std::vector<uint8_t> record(static_cast<size_t>(FTable->RecordSize()));
    std::vector<uint8_t> key(kTdbMaxIndexItemSize);
    for (const TTdbSortDef& def : {Cut(1, 3), Cut(2, 8), Cut(2, 1)}) {
        EXPECT_EQ(FTable->CalcIndexInfo(record.data(), def, 1, key), -28);
        EXPECT_EQ(FServices.LastErrorCode(), 28);
    }
    // SmallInt here does not match the Integer column N, and field 9 lies past the four columns.
    TTdbSortDef wrongType = Cut(1, 5);
    wrongType.Items[0].TypeCode = kTypeSmallInt;
    TTdbSortDef noColumn = Cut(1, 5);
    noColumn.Items[0].FieldNo = 9;
    for (const TTdbSortDef* def : {&wrongType, &noColumn}) EXPECT_EQ(FTable->CalcIndexInfo(record.data(), *def, 1, key), -28);
}

// The fixed seed makes every run see the same bytes.
TEST_F(IndexKeyBytesTest, DamagedItemsCompareWithoutReadingPastTheirBytes) {
    Table(6);
    std::mt19937 random(17);
    for (const char16_t* spec : {u"S, -W, N", u"N, C"}) {
        const TTdbSortDef def = Parsed(spec);
        // Exactly sized buffers of random bytes, so that a read beyond one is caught.
        std::vector<std::vector<uint8_t>> items;
        for (int i = 0; i < 200; ++i) {
            // Lengths run from 0 to 39, so empty items and items shorter than one part are
            // included.
            std::vector<uint8_t> item(random() % 40);
            for (uint8_t& byte : item) byte = static_cast<uint8_t>(random());
            items.push_back(std::move(item));
        }
        for (const auto& x : items) {
            bool unique = true;
            // An item is never less than itself, and a pair is never less in both orders.
            EXPECT_FALSE(FTable->IndexLess(def, x, x, 0, unique));
            for (size_t j = 0; j < 20; ++j) {
                const auto& y = items[random() % items.size()];
                EXPECT_FALSE(FTable->IndexLess(def, x, y, 0, unique) && FTable->IndexLess(def, y, x, 0, unique));
                // The number of leading equal levels cannot exceed the number of levels, even for
                // damaged items.
                EXPECT_LE(FTable->FindSortKeyDiff(x, y, def), def.LevelCount);
            }
        }
    }
}

// Key parts as bytes, little-endian.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    // Each value is narrowed to one byte, so the cases use only values from 0 to 255.
    return std::vector<uint8_t>(values.begin(), values.end());
}

int Sign(int value) { return (value > 0) - (value < 0); }

// The sizes of A and B come from the vectors, while FieldSize is the part's full size. This lets
// the String case with length 9 carry only three bytes. Integer 0x80000000 is below 0x7FFFFFFF, so
// it is signed. Byte E9 is above 61, so it is unsigned. For TimeStamp, the first four bytes
// decide: 2 beats 1 although 0 < 9. With the null byte at level 3, the values 9 and 0 are compared
// before the flags.
TEST(CompareFields, PartsCompareByTheirTypeWithNullsFirst) {
    struct Case {
        int16_t Type;
        std::vector<uint8_t> A, B;
        int FieldSize;
        bool NullByte;
        int16_t Level;
        int Expected;
    };
    const double nan = std::nan("");
    std::vector<uint8_t> nanBytes(8), one(8);
    // Copies the doubles' bytes in the machine's byte order, so the Float cases hold raw bits.
    std::memcpy(nanBytes.data(), &nan, 8);
    const double oneValue = 1.0;
    std::memcpy(one.data(), &oneValue, 8);
    const Case cases[] = {
        {kTypeSmallInt, Bytes({0xFF, 0xFF}), Bytes({1, 0}), 2, false, 6, -1},
        {kTypeInteger, Bytes({0, 0, 0, 0x80}), Bytes({0xFF, 0xFF, 0xFF, 0x7F}), 4, false, 6, -1},
        {kTypeBigInt, Bytes({1, 0, 0, 0, 0, 0, 0, 0}), Bytes({0, 0, 0, 0, 0, 0, 0, 0x80}), 8, false, 6, 1},
        {kTypeByte, Bytes({0xE9}), Bytes({0x61}), 1, false, 6, 1},
        {kTypeChar, Bytes({0x61, 1}), Bytes({0x61, 1}), 2, true, 6, 0},
        {kTypeFloat, nanBytes, one, 8, false, 6, -1},
        {kTypeFloat, one, nanBytes, 8, false, 6, -1},
        {kTypeTime, Bytes({1, 0x80}), Bytes({0, 0}), 2, false, 6, -1},         // 16-bit minutes, signed
        {kTypeTime, Bytes({0, 0, 1, 0}), Bytes({0xFF, 0xFF, 0, 0}), 4, false, 6, 1},
        {kTypeTimeStamp, Bytes({2, 0, 0, 0, 0, 0, 0, 0}), Bytes({1, 0, 0, 0, 9, 0, 0, 0}), 8, false, 6, 1},
        {kTypeGuid, Bytes({0, 0, 0, 0x90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
         Bytes({0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), 16, false, 6, 1}, // first field unsigned
        {kTypeInteger, Bytes({0, 0, 0, 0, 0}), Bytes({1, 0, 0, 0x80, 0}), 5, true, 6, -1},  // NULL first at 6
        {kTypeInteger, Bytes({0, 9, 9, 9, 9}), Bytes({0, 0, 0, 0, 0}), 5, true, 6, 0},      // two NULLs
        {kTypeInteger, Bytes({9, 0, 0, 0, 0}), Bytes({0, 0, 0, 0x80, 1}), 5, true, 5, -1},  // flag last below 6
        {kTypeInteger, Bytes({9, 0, 0, 0, 0}), Bytes({1, 0, 0, 0, 1}), 5, true, 3, 1},     // values first at 3
        {kTypeInteger, Bytes({1, 0, 0, 0, 0}), Bytes({1, 0, 0, 0, 1}), 5, true, 3, -1},    // then the flags
        {kTypeString, Bytes({3, 'a', 'b', 'c', 0}), Bytes({2, 'A', 'B', 0, 0}), 5, false, 6, 1},
        {kTypeString, Bytes({9, 'a', 'b'}), Bytes({2, 'A', 'B', 0, 0}), 5, false, 6, 0}, // length bounded by the part
        {kTypeMemo, Bytes({1, 0, 0, 0}), Bytes({2, 0, 0, 0}), 4, false, 6, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // Sign reduces the result to -1, 0 or 1, because CompareFields may return any magnitude.
        EXPECT_EQ(Sign(CompareFields(c.A.data(), c.B.data(), c.Type, static_cast<int32_t>(c.A.size()),
                                     static_cast<int32_t>(c.B.size()), c.FieldSize, c.NullByte, c.Level,
                                     kOwnOrderLocaleId, 0)),
                  c.Expected)
            << "case " << i;
    }
}

} // namespace
