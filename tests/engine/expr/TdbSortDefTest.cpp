/*
 * Tests TTdbSortDef, which describes an index order. Each level has a field number, a direction, a
 * type code and a size; a calculated definition instead has one level whose source text belongs to
 * a TTdbSortCalculation. Covers decides whether an index can serve a wanted order, possibly read
 * backwards. Equals compares whole definitions, CalcSpecification prints the order as text, and
 * ToVector and FromVector convert to and from the fixed-size TTdbSortVector. TextCalculation
 * identifies a calculation by its source text and language flag alone.
 */
#include "engine/core/TdbError.h"
#include "engine/expr/TdbSortDef.h"
#include "engine/expr/TdbTypeCodes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A calculation known by its text, as the expression layer will supply it.
class TextCalculation : public TTdbSortCalculation {
public:
    TextCalculation(std::u16string source, bool programLanguage)
        : FText(std::move(source)), FProgramLanguage(programLanguage) {}
    const std::u16string& Source() const override { return FText; }
    bool IsProgramLanguage() const override { return FProgramLanguage; }
    // Equality looks only at the other object's Source and IsProgramLanguage, whatever its class.
    bool IsSame(const TTdbSortCalculation& other) const override
    {
        return other.Source() == FText && other.IsProgramLanguage() == FProgramLanguage;
    }

private:
    std::u16string FText;
    bool FProgramLanguage;
};

// Levels written as column numbers, negative for descending.
TTdbSortDef ColumnDef(std::initializer_list<int> levels, bool unique = false)
{
    TTdbSortDef def;
    def.IsUnique = unique;
    for (int level : levels) {
        // Every level gets the string type and Size 41, and some tests edit Items afterwards.
        TTdbSortItem& item = def.Items[def.LevelCount++];
        item.FieldNo = static_cast<int16_t>(level < 0 ? -level : level);
        item.Descending = level < 0;
        item.TypeCode = kTypeString;
        item.Size = 41;
    }
    // The vector tests expect FSize to be 4 plus the level sizes, e.g. 4 + 41 + 4 for a string and
    // an integer level.
    def.CalcSize();
    return def;
}

TTdbSortDef CalculatedDef(std::u16string source, bool programLanguage = false)
{
    TTdbSortDef def;
    def.IsCalculated = true;
    def.LevelCount = 1;
    // A calculated definition has a single level with field number 0, and it keeps the calculation
    // both as FSource text and as an object.
    def.Items[0] = {kTypeString, 0, 41, false};
    def.FSource = source;
    def.FCalculation = std::make_unique<TextCalculation>(std::move(source), programLanguage);
    def.CalcSize();
    return def;
}

TEST(TdbSortDef, CoversAnOrderOverItsFirstColumns)
{
    // The index orders by column 1 ascending, then column 2 descending.
    const TTdbSortDef index = ColumnDef({1, -2});
    struct Case {
        TTdbSortDef wanted;
        bool allowReverse;
        bool covers;
        bool reverse;
    };
    std::vector<Case> cases;
    cases.push_back({ColumnDef({1}), false, true, false});
    cases.push_back({ColumnDef({1, -2}), false, true, false});
    cases.push_back({ColumnDef({-1}), false, false, false});
    cases.push_back({ColumnDef({-1}), true, true, true});
    cases.push_back({ColumnDef({-1, 2}), true, true, true});
    cases.push_back({ColumnDef({-1, -2}), true, false, false}); // not reversed as a whole
    cases.push_back({ColumnDef({1, 2}), true, false, false});
    cases.push_back({ColumnDef({2}), true, false, false});
    cases.push_back({ColumnDef({1, -2, 3}), true, false, false}); // more levels than the index
    cases.push_back({ColumnDef({}), true, false, false});
    cases.push_back({CalculatedDef(u"UPPER(DEU)"), true, false, false});
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases.data());
        // reverse starts as the opposite of the expected value, so each check proves Covers writes
        // it. That includes the uncovered cases, where it must end up false.
        bool reverse = !c.reverse;
        EXPECT_EQ(index.Covers(c.wanted, c.allowReverse, reverse), c.covers);
        EXPECT_EQ(reverse, c.reverse);
    }
}

TEST(TdbSortDef, CalculatedIndexCoversTheSameCalculationOnly)
{
    const TTdbSortDef index = CalculatedDef(u"UPPER(DEU)");
    bool reverse = true;
    EXPECT_TRUE(index.Covers(CalculatedDef(u"UPPER(DEU)"), true, reverse));
    EXPECT_FALSE(reverse);
    EXPECT_FALSE(index.Covers(CalculatedDef(u"UPPER(HUN)"), true, reverse));
    EXPECT_FALSE(index.Covers(ColumnDef({1}), true, reverse));
}

TEST(TdbSortDef, EqualsNeedsTheSameFlagsLevelsAndCalculation)
{
    bool reverse = true;
    EXPECT_TRUE(ColumnDef({1, -2}).Equals(ColumnDef({1, -2}), reverse));
    EXPECT_FALSE(reverse);
    EXPECT_FALSE(ColumnDef({1, -2}).Equals(ColumnDef({1, 2}), reverse));
    EXPECT_FALSE(ColumnDef({1, -2}).Equals(ColumnDef({1}), reverse));
    // The unique flag counts, and so does a level's size: changing Size alone makes two
    // definitions unequal.
    EXPECT_FALSE(ColumnDef({1}, true).Equals(ColumnDef({1}), reverse));
    TTdbSortDef shorter = ColumnDef({1});
    shorter.Items[0].Size = 21;
    EXPECT_FALSE(ColumnDef({1}).Equals(shorter, reverse));
    EXPECT_TRUE(CalculatedDef(u"UPPER(DEU)").Equals(CalculatedDef(u"UPPER(DEU)"), reverse));
    EXPECT_FALSE(CalculatedDef(u"UPPER(DEU)").Equals(CalculatedDef(u"LOWER(DEU)"), reverse));
}

TEST(TdbSortDef, TextForm)
{
    // Field 9 has no entry among these columns, so it prints as ?.
    const std::vector<TTdbSortColumn> columns = {{u"DEU", 42}, {u"HUN", 42}, {u"SZAM", 82}};
    TTdbSortDef index = ColumnDef({1, -2});
    TTdbSortDef sized = ColumnDef({1, 3, 9});
    sized.Items[0].Size = 21;
    sized.Items[1] = {kTypeWideString, 3, 82, false};
    struct Case {
        const TTdbSortDef& def;
        bool readable, fieldNumbers;
        int withSize;
        bool reverse;
        std::u16string text;
    };
    // readable drops the ${...} wrapping, fieldNumbers prints numbers instead of names, and
    // reverse flips every direction. With withSize 1, a size appears only where the level's Size
    // differs from a known column's size, as DEU:20 shows; withSize 2 prints it for every level.
    // The printed size in these cases is Size - 1 for strings and (Size - 2) / 2 for wide strings,
    // e.g. 82 gives 40.
    const Case cases[] = {
        {index, true, false, 0, false, u"DEU, -HUN"},
        {index, true, false, 0, true, u"-DEU, HUN"},
        {index, false, false, 0, false, u"${DEU}, -${HUN}"},
        {index, false, true, 0, false, u"$1, -$2"},
        {index, true, true, 0, false, u"1, -2"},
        {sized, true, false, 0, false, u"DEU, SZAM, ?"},
        {sized, true, false, 1, false, u"DEU:20, SZAM, ?"},
        {sized, true, false, 2, false, u"DEU:20, SZAM:40, ?:40"},
        {sized, false, true, 1, false, u"$1:20, $3, $9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        EXPECT_EQ(c.def.CalcSpecification(columns, 6, c.readable, c.fieldNumbers, c.withSize,
                                          c.reverse),
                  c.text);
    }
    EXPECT_EQ(CalculatedDef(u"UPPER(DEU)").CalcSpecification(columns, 6, true, false, 2, false),
              u"(UPPER(DEU))");
    const TTdbSortDef program = CalculatedDef(u"Upper(DEU)", true);
    // The same program-language calculation prints with a leading @ when the second argument is 5,
    // and without it at 4.
    EXPECT_EQ(program.CalcSpecification(columns, 5, true, false, 0, false), u"(@Upper(DEU))");
    EXPECT_EQ(program.CalcSpecification(columns, 4, true, false, 0, false), u"(Upper(DEU))");
}

TTdbSortVector VectorOf(std::initializer_list<uint8_t> head)
{
    TTdbSortVector vector{};
    std::copy(head.begin(), head.end(), vector.begin());
    return vector;
}

std::unique_ptr<TTdbSortCalculation> CreateSqlCalculation(std::u16string_view source, int16_t)
{
    return std::make_unique<TextCalculation>(std::u16string(source), false);
}

TEST(TdbSortDef, VectorFormOfAColumnIndex)
{
    TTdbSortDef index = ColumnDef({1, -2}, true);
    index.Items[1].TypeCode = kTypeInteger;
    index.Items[1].Size = 4;
    index.CalcSize();
    const TTdbSortVector expected =
        VectorOf({1, 0, 41, 0, kTypeString, 2, 0x80, 4, 0, kTypeInteger, 0, 0, 0, 0, 0xFF});
    EXPECT_EQ(index.ToVector(), expected);

    // FromVector must restore every level and the unique flag well enough for Equals to hold. The
    // name is passed in separately rather than read from the vector.
    const TTdbSortDef read = TTdbSortDef::FromVector(expected, 3, CreateSqlCalculation, u"DEU");
    bool reverse;
    EXPECT_TRUE(read.Equals(index, reverse));
    EXPECT_EQ(read.FName, u"DEU");
    EXPECT_EQ(read.FSize, 4 + 41 + 4);
    EXPECT_FALSE(TTdbSortDef::FromVector(ColumnDef({1}).ToVector(), 3, CreateSqlCalculation)
                     .IsUnique);
}

TEST(TdbSortDef, VectorFormHoldsTenLevelsAtMost)
{
    const TTdbSortDef ten = ColumnDef({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, true);
    const TTdbSortDef read = TTdbSortDef::FromVector(ten.ToVector(), 3, CreateSqlCalculation);
    EXPECT_EQ(read.LevelCount, 10);
    EXPECT_FALSE(read.IsUnique); // no room left for the terminating entry
    try {
        // Eleven levels make ToVector raise code 61 instead of returning a vector.
        ColumnDef({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}).ToVector();
        FAIL() << "no error";
    } catch (const ETdbEngine& e) {
        EXPECT_EQ(e.Code(), 61);
    }
}

TEST(TdbSortDef, VectorFormOfACalculatedIndex)
{
    const TTdbSortDef index = CalculatedDef(u"UPPER(DEU)");
    const TTdbSortVector vector = index.ToVector();
    EXPECT_EQ(vector, VectorOf({0xFF, 0xFF, 41, 0, kTypeString, 10, 'U', 'P', 'P', 'E', 'R', '(',
                                'D', 'E', 'U', ')'}));

    std::u16string seenSource;
    int16_t seenLevel = 0;
    const TTdbSortDef read = TTdbSortDef::FromVector(
        vector, 2, [&](std::u16string_view source, int16_t level) {
            seenSource = source;
            seenLevel = level;
            return CreateSqlCalculation(source, level);
        });
    EXPECT_EQ(seenSource, u"UPPER(DEU)");
    EXPECT_EQ(seenLevel, 2);
    bool reverse;
    EXPECT_TRUE(read.Equals(index, reverse));
    EXPECT_EQ(read.FSize, 4 + 41);

    // A 45-character source makes ToVector raise.
    EXPECT_THROW(CalculatedDef(std::u16string(45, u'x')).ToVector(), ETdbEngine);
    TTdbSortVector damaged = vector;
    // Changing this single byte of a valid vector is enough to make FromVector raise code 28.
    damaged[5] = 45;
    try {
        TTdbSortDef::FromVector(damaged, 2, CreateSqlCalculation, u"X");
        FAIL() << "no error";
    } catch (const ETdbEngine& e) {
        EXPECT_EQ(e.Code(), 28);
    }
}

} // namespace
