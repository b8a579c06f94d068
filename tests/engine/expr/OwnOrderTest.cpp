#include "engine/expr/dwStrUtils.h"
#include "platform/locale/CodePages.h"

#include <gtest/gtest.h>

namespace {

constexpr TStrCmpOptions kDefault = scoLigatureSensitive | scoAccentSensitive; // "ZererAZ"
constexpr TStrCmpOptions kCi = scoAccentSensitive;                             // "ZererAZ_CI"
constexpr TStrCmpOptions kCs = scoCaseSensitive | scoAccentSensitive;          // "ZererAZ_CS"
constexpr TStrCmpOptions kAi = 0;                                              // "ZererAZ_AI"

std::string Ansi(std::u16string_view text)
{
    return platform::locale::Utf16ToAnsi(text, 1250);
}

struct OrderCase {
    std::u16string text1;
    std::u16string text2;
    TStrCmpOptions options;
    int result;
};

void ExpectOrder(const OrderCase& c, bool alsoAnsi)
{
    SCOPED_TRACE(testing::Message() << "options " << int(c.options) << ": "
                                    << Ansi(c.text1) << " / " << Ansi(c.text2));
    EXPECT_EQ(CompareOwnOrder(c.text1, c.text2, c.options), c.result);
    EXPECT_EQ(CompareOwnOrder(c.text2, c.text1, c.options), -c.result);
    if (alsoAnsi) {
        EXPECT_EQ(CompareOwnOrder(Ansi(c.text1), Ansi(c.text2), c.options), c.result);
        EXPECT_EQ(CompareOwnOrder(Ansi(c.text2), Ansi(c.text1), c.options), -c.result);
    }
}

// Cases that hold for the UTF-16 form and for the same text in Windows-1250 bytes.
TEST(OwnOrder, OrdersBothFormsAlike)
{
    const OrderCase cases[] = {
        // ß is one s with an accent by default, "ss" when ligatures do not count
        {u"Strase", u"Straße", kDefault, -1},
        {u"Straße", u"STRASSE", kDefault, -1},
        {u"Straße", u"STRASSE", kCi, 0},
        {u"Straße", u"strasse", kCi, 0},
        {u"straße", u"strasse", kCs, 0},
        {u"Straße", u"strasse", kCs, -1},
        // the unaccented word first, the shorter word first
        {u"Apfel", u"Äpfel", kDefault, -1},
        {u"Äpfel", u"Apfelbaum", kDefault, -1},
        {u"Äpfel", u"apfel", kAi, 0},
        // case folds only when case does not count; then by character code
        {u"B", u"a", kCs, -1},
        {u"b", u"A", kDefault, 1},
        {u"apfel", u"APFEL", kDefault, 0},
        {u"É", u"é", kCs, -1},
        {u"É", u"é", kDefault, 0},
        // the earlier accent makes the greater text; one at the same place does not count
        {u"éa", u"eá", kDefault, 1},
        {u"éá", u"éa", kDefault, 1},
        {u"éa", u"éa", kDefault, 0},
        {u"éa", u"ea", kCi, 1},
        // "^" is a blank, 0x7F the largest character
        {u"a^b", u"a b", kDefault, 0},
        {u"a\x7F", u"az", kDefault, 1},
        {u"a\x7F", u"a\u00DE", kDefault, 1},
        {u"", u"", kDefault, 0},
        {u"", u"a", kDefault, -1},
        {u"Ža", u"Zz", kDefault, 1}, // Ž has no base letter
    };
    for (const OrderCase& c : cases)
        ExpectOrder(c, true);
}

TEST(OwnOrder, Utf16CharactersAboveLatin1CompareByCodeValue)
{
    const OrderCase cases[] = {
        {u"z", u"ő", kDefault, -1},
        {u"zsák", u"őz", kDefault, -1},
        {u"Ő", u"ő", kDefault, -1},     // no case folding above 0xFF
        {u"Šaf", u"Sag", kDefault, 1},  // Š is U+0160, no base letter here
        {u"\u0160", u"\x8A", kDefault, 1},
        {u"\x8A" u"af", u"Sag", kDefault, -1}, // code unit 0x8A goes through the table
        {u"a\x7F", u"a\u0151", kDefault, 1},   // 0x7F counts as 0xFFFF
    };
    for (const OrderCase& c : cases)
        ExpectOrder(c, false);
}

TEST(OwnOrder, AnsiBytesFoldThroughTheWesternTable)
{
    // In Windows-1250 bytes ő is 0xF5, which the table reads as õ: an accented o.
    EXPECT_EQ(CompareOwnOrder(Ansi(u"ő"), Ansi(u"p"), kDefault), -1);
    EXPECT_EQ(CompareOwnOrder(Ansi(u"ő"), Ansi(u"o"), kDefault), 1);
    EXPECT_EQ(CompareOwnOrder(Ansi(u"Šaf"), Ansi(u"Sag"), kDefault), -1);
}

TEST(OwnOrder, CaseMappingCoversLatin1Letters)
{
    EXPECT_EQ(OwnUpperCase(u"árvíztűrő ÿ ß x"), u"ÁRVÍZTűRő Ÿ ß X");
    EXPECT_EQ(OwnLowerCase(u"ÁRVÍZTŰRŐ Ÿ × X"), u"árvíztŰrŐ ÿ × x");
    // Windows-1250 bytes: ő/Ő and ű/Ű lie 32 apart, ź (0x9F) and ˙ (0xFF) stay.
    EXPECT_EQ(OwnUpperCase(Ansi(u"árvíztűrő ˙ ź")), Ansi(u"ÁRVÍZTŰRŐ ˙ ź"));
    EXPECT_EQ(OwnLowerCase(Ansi(u"ÁRVÍZTŰRŐ ˙ ź")), Ansi(u"árvíztűrő ˙ ź"));
}

} // namespace
