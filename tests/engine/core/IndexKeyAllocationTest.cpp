// Key comparison runs for every key a search meets: comparing wide string
// parts must not allocate.
#include "engine/core/TdbIndexKeys.h"
#include "engine/expr/TdbTypeCodes.h"
#include "tests/engine/AllocationCounter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A nullable WideString field of a level 6 table: flag, length, characters;
// one byte in front, so that the characters lie at an odd address.
std::vector<uint8_t> WideField(std::u16string_view text, int32_t maxLength) {
    std::vector<uint8_t> field(1 + 1 + 2 + 2 * static_cast<size_t>(maxLength), 0);
    field[1] = 1;
    field[2] = static_cast<uint8_t>(text.size());
    field[3] = static_cast<uint8_t>(text.size() >> 8);
    for (size_t i = 0; i < text.size(); ++i) {
        field[4 + 2 * i] = static_cast<uint8_t>(text[i]);
        field[5 + 2 * i] = static_cast<uint8_t>(text[i] >> 8);
    }
    return field;
}

// -1, 0 or 1.
int Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t fieldSize) {
    const int result = CompareFields(a.data() + 1, b.data() + 1, kTypeWideString, fieldSize, fieldSize, fieldSize,
                         true, 6, kOwnOrderLocaleId, scoLigatureSensitive | scoAccentSensitive);
    return (result > 0) - (result < 0);
}

TEST(IndexKeys, WideStringPartsCompareWithoutAllocating) {
    const int32_t fieldSize = 1 + 2 + 2 * 40;
    const std::vector<uint8_t> apfel = WideField(u"Äpfel", 40);
    const std::vector<uint8_t> baum = WideField(u"Apfelbaum", 40);
    const std::vector<uint8_t> ort = WideField(u"Őrség", 40);
    const size_t before = AllocationCount();
    const int sum = Compare(apfel, baum, fieldSize) + Compare(baum, apfel, fieldSize) +
                    Compare(ort, apfel, fieldSize) + Compare(apfel, apfel, fieldSize);
    EXPECT_EQ(AllocationCount(), before);
    EXPECT_EQ(sum, 1);

    // Long texts still compare right.
    const std::u16string longText(600, u'x');
    const int32_t longSize = 1 + 2 + 2 * 700;
    EXPECT_LT(Compare(WideField(longText, 700), WideField(longText + u"y", 700), longSize), 0);
    EXPECT_EQ(Compare(WideField(longText, 700), WideField(longText, 700), longSize), 0);
}

} // namespace
