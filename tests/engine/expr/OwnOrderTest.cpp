#include "engine/expr/dwStrUtils.h"
#include "platform/locale/CodePages.h"

#include <gtest/gtest.h>

#include <vector>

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
        {u"Ža", u"Zz", kDefault, -1}, // Ž is Z with an accent
    };
    for (const OrderCase& c : cases)
        ExpectOrder(c, true);
}

// Every letter of Windows-1250 folds by what it is, in both forms; German and
// Hungarian letters keep their place among their base letters.
TEST(OwnOrder, Windows1250LettersFoldToTheirBaseLetters)
{
    const OrderCase cases[] = {
        {u"Čapek", u"Cb", kDefault, -1},   {u"Čapek", u"Ca", kDefault, 1},
        {u"Řeka", u"Rf", kDefault, -1},    {u"Řeka", u"Od", kDefault, 1},
        {u"źdźbło", u"zf", kDefault, -1},  {u"źdźbło", u"ya", kDefault, 1},
        {u"Łódź", u"Lp", kDefault, -1},    {u"Şa", u"Sb", kDefault, -1},
        {u"Ťa", u"Tb", kDefault, -1},      {u"ďa", u"db", kDefault, -1},
        {u"ő", u"p", kDefault, -1},        {u"ő", u"o", kDefault, 1},
        {u"zsák", u"őz", kDefault, 1},     {u"Ő", u"ő", kDefault, 0},
        {u"Ő", u"ő", kCs, -1},             {u"űr", u"ur", kDefault, 1},
        {u"Öl", u"Ol", kDefault, 1},       {u"Öl", u"Om", kDefault, -1},
        {u"Šaf", u"Sag", kDefault, -1},    {u"Ärger", u"Arh", kDefault, -1},
        {u"a\x7F", u"a\u0151", kDefault, 1},   // 0x7F stays the largest
        {u"a€", u"az", kDefault, 1},            // symbols after the letters
    };
    for (const OrderCase& c : cases)
        ExpectOrder(c, true);
}

// UTF-16 text must compare as the same text stored in 8-bit: every pair of
// Windows-1250 characters, alone and between letters, under every option.
TEST(OwnOrder, BothFormsAgreeOnEveryWindows1250Character)
{
    std::vector<std::string> ansi;
    std::vector<std::u16string> wide;
    for (int byte = 0x20; byte <= 0xFF; ++byte) {
        ansi.emplace_back(1, static_cast<char>(byte));
        wide.push_back(platform::locale::AnsiToUtf16(ansi.back(), 1250));
        ASSERT_EQ(wide.back().size(), 1u) << byte;
    }
    for (TStrCmpOptions options = 0; options <= 7; ++options) {
        for (size_t i = 0; i < ansi.size(); ++i) {
            for (size_t j = 0; j < ansi.size(); ++j) {
                ASSERT_EQ(CompareOwnOrder(ansi[i], ansi[j], options),
                          CompareOwnOrder(wide[i], wide[j], options))
                    << "bytes " << i + 0x20 << " and " << j + 0x20 << " options " << int(options);
                ASSERT_EQ(CompareOwnOrder("a" + ansi[i] + "b", "a" + ansi[j], options),
                          CompareOwnOrder(u"a" + wide[i] + u"b", u"a" + wide[j], options))
                    << "bytes " << i + 0x20 << " and " << j + 0x20 << " options " << int(options);
            }
        }
    }
}

// UTF-16 characters Windows-1250 lacks: Latin-1 letters by their base letter,
// anything else by code.
TEST(OwnOrder, Utf16CharactersOutsideWindows1250)
{
    const OrderCase cases[] = {
        {u"Àa", u"Ab", kDefault, -1},
        {u"ña", u"nb", kDefault, -1},
        {u"Œ", u"z", kDefault, 1},
        {u"\u0152", u"\u0153", kDefault, -1},
    };
    for (const OrderCase& c : cases)
        ExpectOrder(c, false);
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
