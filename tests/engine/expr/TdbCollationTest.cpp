/*
 * Tests the collation layer. ResolveCollationName and RequireCollation turn a name, with optional
 * case and accent suffixes, into a locale id and comparison options. The compare, prefix, LIKE,
 * case and text conversion functions all take that pair. Most checks run each call on UTF-16 text
 * and again on the same text converted to ANSI through code page 1250, and expect identical
 * answers. A text ending in a NUL is a prefix key, compared as if it sorts just after the texts
 * that begin with it. An unknown name raises error 138, and an unsupported locale raises
 * Exception.
 */
#include "engine/core/TdbError.h"
#include "engine/expr/TdbCollation.h"
#include "platform/locale/CodePages.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint32_t kHungarian = 0x040E;
constexpr uint32_t kGerman = 0x0407;
constexpr uint32_t kRussian = 0x0419;
// These are the options the own ordering's name resolves to when it has no suffix, as the first
// two cases expect.
constexpr TStrCmpOptions kDefault = scoLigatureSensitive | scoAccentSensitive;

std::string Ansi(std::u16string_view text)
{
    // Code page 1250 is what CollationCodePage reports for both the own ordering and kHungarian,
    // so the ANSI overloads are tested on the same words.
    return platform::locale::Utf16ToAnsi(text, 1250);
}

std::string Utf8(std::u16string_view text)
{
    // Used only to label SCOPED_TRACE output.
    return platform::locale::Utf16ToAnsi(text, 65001);
}

TEST(CollationName, ResolvesIntoLocaleAndOptions)
{
    struct Case {
        std::u16string name;
        std::optional<TTdbCollation> collation;
    };
    // Each name is paired with the collation it must resolve to, or nullopt when it must not
    // resolve. The cases expect CI to clear scoCaseSensitive and AI to clear scoAccentSensitive.
    // Locale names match without regard to case, but ZererAZ does not, and the case suffix must
    // come before the accent suffix. Only the bare own-ordering name keeps scoLigatureSensitive.
    const Case cases[] = {
        {u"", TTdbCollation{kOwnOrderLocaleId, kDefault}},
        {u"ZererAZ", TTdbCollation{kOwnOrderLocaleId, kDefault}},
        {u"ZererAZ_CI", TTdbCollation{kOwnOrderLocaleId, scoAccentSensitive}},
        {u"ZererAZ_CS", TTdbCollation{kOwnOrderLocaleId, scoCaseSensitive | scoAccentSensitive}},
        {u"ZererAZ_cs_ai", TTdbCollation{kOwnOrderLocaleId, scoCaseSensitive}},
        {u"ZererAZ_AS", TTdbCollation{kOwnOrderLocaleId, scoAccentSensitive}},
        {u"Hungarian", TTdbCollation{kHungarian, scoAccentSensitive}},
        {u"Hungarian_CS_AI", TTdbCollation{kHungarian, scoCaseSensitive}},
        {u"german_CI_AS", TTdbCollation{kGerman, scoAccentSensitive}},
        {u"HUNGARIAN_AI", TTdbCollation{kHungarian, 0}},
        {u"zererAZ", std::nullopt},          // the own ordering's name is case-sensitive
        {u"Hungarian_AS_CS", std::nullopt},  // the case suffix comes first
        {u"Klingonese", std::nullopt},
        {u"_CS", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.name));
        EXPECT_EQ(ResolveCollationName(c.name), c.collation);
    }
}

TEST(CollationName, UnknownNameIsError138)
{
    try {
        // Resolution fails for the whole name, so the message quotes it with its suffix included.
        RequireCollation(u"Klingonese_CI");
        FAIL() << "no error";
    } catch (const ETdbEngine& e) {
        EXPECT_EQ(e.Code(), 138);
        EXPECT_EQ(e.Message(), u"Collation \"Klingonese_CI\" does not exist");
    }
    EXPECT_EQ(RequireCollation(u"Hungarian").LocaleId, kHungarian);
}

TEST(CollationName, LanguageNameAndCodePageOfALocale)
{
    EXPECT_EQ(CollationLanguageName(kOwnOrderLocaleId), u"ZererAZ");
    EXPECT_EQ(CollationLanguageName(kGerman), u"German");
    EXPECT_EQ(CollationLanguageName(kHungarian), u""); // 9 letters do not fit
    EXPECT_EQ(CollationLanguageName(4711), u"");
    // The own ordering shares kHungarian's code page, which is why Ansi can feed both.
    EXPECT_EQ(CollationCodePage(kOwnOrderLocaleId), 1250u);
    EXPECT_EQ(CollationCodePage(kHungarian), 1250u);
    EXPECT_EQ(CollationCodePage(kGerman), 1252u);
    EXPECT_EQ(CollationCodePage(kRussian), 1251u);
}

// Each neighbouring pair is checked in both directions on UTF-16 text and once more on ANSI text.
// The list must therefore be strictly ascending, and two equal neighbours would fail.
void ExpectAscending(const TTdbCollation& collation, const std::vector<std::u16string>& words)
{
    for (size_t i = 0; i + 1 < words.size(); ++i) {
        SCOPED_TRACE(Utf8(words[i]) + " < " + Utf8(words[i + 1]));
        EXPECT_EQ(CollationCompare(words[i], words[i + 1], collation.Options, collation.LocaleId),
                  -1);
        EXPECT_EQ(CollationCompare(words[i + 1], words[i], collation.Options, collation.LocaleId),
                  1);
        EXPECT_EQ(CollationCompare(Ansi(words[i]), Ansi(words[i + 1]), collation.Options,
                                   collation.LocaleId),
                  -1);
    }
}

TEST(CollationCompare, HungarianCollationOrdersAsAHungarianReader)
{
    const TTdbCollation hungarian = RequireCollation(u"Hungarian");
    // The Hungarian ordering treats cs as a letter of its own after c, so cukor sorts before cs.
    ExpectAscending(hungarian, {u"c", u"cukor", u"cs", u"csak", u"d"});
    ExpectAscending(hungarian, {u"o", u"ö", u"ő", u"p"});
    ExpectAscending(hungarian, {u"orr", u"ötös", u"őz", u"pad"});
    ExpectAscending(hungarian, {u"zab", u"zsák"});
    // The bare Hungarian name resolves without scoCaseSensitive, so Alma equals alma. The _CS_AI
    // form keeps case but drops accents, so kérdés equals kerdes.
    EXPECT_EQ(CollationCompare(u"Alma", u"alma", hungarian.Options, kHungarian), 0);
    const TTdbCollation cs = RequireCollation(u"Hungarian_CS_AI");
    EXPECT_NE(CollationCompare(u"Alma", u"alma", cs.Options, kHungarian), 0);
    EXPECT_EQ(CollationCompare(u"kérdés", u"kerdes", cs.Options, kHungarian), 0);
}

TEST(CollationCompare, OwnOrderingThroughTheCollation)
{
    const TTdbCollation own = RequireCollation(u"");
    // With accent and ligature sensitivity, Äpfel still falls between Apfel and Apfelbaum, so the
    // accent only decides between otherwise equal words.
    ExpectAscending(own, {u"Apfel", u"Äpfel", u"Apfelbaum"});
    ExpectAscending(own, {u"Strase", u"Straße", u"STRASSE"});
    ExpectAscending(own, {u"o", u"ő", u"p", u"z"});
    const TTdbCollation ci = RequireCollation(u"ZererAZ_CI");
    // Without scoLigatureSensitive and scoCaseSensitive, ß compares equal to ss and case is
    // ignored.
    EXPECT_EQ(CollationCompare(u"Straße", u"strasse", ci.Options, ci.LocaleId), 0);
    const TTdbCollation cs = RequireCollation(u"ZererAZ_CS");
    // The case-sensitive own ordering puts B before a, so it does not order by the letter alone.
    EXPECT_EQ(CollationCompare(u"B", u"a", cs.Options, cs.LocaleId), -1);
}

TEST(CollationCompare, PrefixKeySortsJustAfterEveryTextBeginningWithIt)
{
    using namespace std::string_literals;
    struct Case {
        std::u16string text1;
        std::u16string text2;
        std::u16string collation;
        int result;
    };
    // A key ending in NUL compares greater than every plain text that begins with its letters,
    // including those letters alone, and otherwise like its letters. The empty key is greater than
    // any text. Each case is also checked swapped, where the result must be negated, and in ANSI
    // form.
    const Case cases[] = {
        {u"abc", u"abc\0"s, u"", -1},
        {u"abcd", u"abc\0"s, u"", -1},
        {u"abd", u"abc\0"s, u"", 1},
        {u"ab", u"abc\0"s, u"", -1},
        {u"abc\0"s, u"abcz", u"", 1},
        {u"ab\0"s, u"abc\0"s, u"", -1},
        {u"abc\0"s, u"ABC\0"s, u"", 0},
        {u"Äpfel", u"Apfel\0"s, u"", -1},  // accents do not count against a prefix
        {u"Äpfelbaum", u"Apfel\0"s, u"", -1},
        {u"Straße", u"Strass\0"s, u"", 1},     // ß is one letter here
        {u"Straße", u"Strass\0"s, u"ZererAZ_CI", -1}, // here it covers "ss"
        {u"csak", u"cs\0"s, u"Hungarian", -1},
        {u"cukor", u"cs\0"s, u"Hungarian", -1},
        {u"d", u"cs\0"s, u"Hungarian", 1},
        // the empty prefix key is the greatest text of all
        {u"zzz", u"\0"s, u"", -1},
        {u"", u"\0"s, u"", -1},
        {u"ő", u"\0"s, u"", -1},
        {u"zzz", u"\0"s, u"Hungarian", -1},
        {u"\0"s, u"\0"s, u"", 0},
        {u"", u"", u"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.text1) + " / " + Utf8(c.text2) + " " + Utf8(c.collation));
        const TTdbCollation collation = RequireCollation(c.collation);
        EXPECT_EQ(CollationCompare(c.text1, c.text2, collation.Options, collation.LocaleId),
                  c.result);
        EXPECT_EQ(CollationCompare(c.text2, c.text1, collation.Options, collation.LocaleId),
                  -c.result);
        EXPECT_EQ(CollationCompare(Ansi(c.text1), Ansi(c.text2), collation.Options,
                                   collation.LocaleId),
                  c.result);
    }
}

TEST(CollationComparePrefix, TellsHowMuchOfTheTextThePrefixCovers)
{
    struct Case {
        std::u16string text, prefix;
        TTdbCollation collation;
        int result;
        size_t covered;
    };
    // When Result is 0, Covered is how many text characters the prefix spans. For example, Strasse
    // spans the 6 characters Straße of Straßenbahn once ligatures are ignored. In every case here
    // with a non-zero Result, Covered equals the whole text's length.
    const Case cases[] = {
        {u"Apfelbaum", u"Apfel", {kOwnOrderLocaleId, kDefault}, 0, 5},
        {u"Ap", u"Apfel", {kOwnOrderLocaleId, kDefault}, -1, 2},
        {u"Birne", u"Apfel", {kOwnOrderLocaleId, kDefault}, 1, 5},
        {u"Straße", u"Strass", {kOwnOrderLocaleId, scoAccentSensitive}, 0, 5},
        {u"Straßenbahn", u"Strasse", {kOwnOrderLocaleId, scoAccentSensitive}, 0, 6},
        {u"Strasse", u"Strass", {kOwnOrderLocaleId, scoAccentSensitive}, 0, 6},
        {u"Straße", u"Strass", {kGerman, 0}, 0, 5},
        {u"Straße", u"Strass", {kOwnOrderLocaleId, kDefault}, 1, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.text) + " / " + Utf8(c.prefix));
        const TTdbPrefixComparison utf16 =
            CollationComparePrefix(c.text, c.prefix, c.collation.Options, c.collation.LocaleId);
        EXPECT_EQ(utf16.Result, c.result);
        EXPECT_EQ(utf16.Covered, c.covered);
        // The ANSI overload must give the same Result and the same Covered count, so both forms
        // must count covered characters the same way.
        const TTdbPrefixComparison ansi = CollationComparePrefix(
            Ansi(c.text), Ansi(c.prefix), c.collation.Options, c.collation.LocaleId);
        EXPECT_EQ(ansi.Result, c.result);
        EXPECT_EQ(ansi.Covered, c.covered);
    }
}

TEST(CollationMatches, LikePatternsWithJokersAndEscape)
{
    struct Case {
        std::u16string value, pattern;
        char16_t escape;
        std::u16string collation;
        bool matches;
    };
    // Here % matches any run of characters, _ matches one character, and the escape makes the
    // joker after it literal. Letters compare one at a time under the collation. So _ matches Ä,
    // and case follows the collation, yet Straße does not match Strasse even without ligature
    // sensitivity.
    const Case cases[] = {
        {u"a", u"a%", 0, u"", true},
        {u"abc", u"a%", 0, u"", true},
        {u"ba", u"a%", 0, u"", false},
        {u"", u"%", 0, u"", true},
        {u"", u"_", 0, u"", false},
        {u"x", u"_", 0, u"", true},
        {u"xy", u"_", 0, u"", false},
        {u"a%", u"a!%", u'!', u"", true},
        {u"ab", u"a!%", u'!', u"", false},
        {u"a", u"a!%", u'!', u"", false},
        {u"a_c", u"a!_c", u'!', u"", true},
        {u"abc", u"a!_c", u'!', u"", false},
        {u"ac", u"a%c", 0, u"", true},
        {u"abbc", u"a%c", 0, u"", true},
        {u"abcd", u"a%c", 0, u"", false},
        {u"Apfelbaum", u"%baum", 0, u"", true},
        {u"Apfelbaum", u"%b_um", 0, u"", true},
        {u"APFEL", u"apf%", 0, u"", true},
        {u"APFEL", u"apf%", 0, u"ZererAZ_CS", false},
        {u"Äpfel", u"Apfel", 0, u"", false},
        {u"Äpfel", u"Apfel", 0, u"ZererAZ_AI", true},
        {u"Äpfel", u"_pfel", 0, u"", true},
        {u"Straße", u"Strasse", 0, u"ZererAZ_CI", false}, // runs compare letter by letter
        {u"Őz", u"őz", 0, u"Hungarian", true},
        {u"csúcs", u"cs%cs", 0, u"Hungarian", true},
        {u"csúcs", u"%ú%", 0, u"Hungarian", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.value) + " LIKE " + Utf8(c.pattern) + " " + Utf8(c.collation));
        const TTdbCollation collation = RequireCollation(c.collation);
        EXPECT_EQ(CollationMatches(c.value, c.pattern, u'%', u'_', c.escape, collation.Options,
                                   collation.LocaleId),
                  c.matches);
        // For the ANSI overload the jokers are plain chars and the escape is narrowed to char.
        EXPECT_EQ(CollationMatches(Ansi(c.value), Ansi(c.pattern), '%', '_',
                                   static_cast<char>(c.escape), collation.Options,
                                   collation.LocaleId),
                  c.matches);
    }
}

TEST(CollationCase, UpperAndLowerByTheCollation)
{
    // Under the own ordering's locale, the UTF-16 form leaves ű and ő lower case, while its ANSI
    // form upper-cases them. Under kHungarian both forms upper-case every letter.
    EXPECT_EQ(CollationUpperCase(u"árvíztűrő", kOwnOrderLocaleId), u"ÁRVÍZTűRő");
    EXPECT_EQ(CollationUpperCase(u"árvíztűrő", kHungarian), u"ÁRVÍZTŰRŐ");
    EXPECT_EQ(CollationLowerCase(u"ÁRVÍZTŰRŐ", kHungarian), u"árvíztűrő");
    EXPECT_EQ(CollationUpperCase(Ansi(u"árvíztűrő"), kOwnOrderLocaleId), Ansi(u"ÁRVÍZTŰRŐ"));
    EXPECT_EQ(CollationUpperCase(Ansi(u"árvíztűrő"), kHungarian), Ansi(u"ÁRVÍZTŰRŐ"));
    EXPECT_EQ(CollationLowerCase(std::string("\xCF\xD0\xC8"), kRussian), "\xEF\xF0\xE8"); // ПРИ
}

TEST(CollationText, AnsiTextInTheCollationsCodePage)
{
    // CollationToAnsi converts through the locale's code page and writes ? for characters that
    // page lacks, as Lőrinc under kGerman and the Cyrillic under kHungarian show.
    EXPECT_EQ(CollationToAnsi(u"Lőrinc", kOwnOrderLocaleId), "L\xF5rinc");
    EXPECT_EQ(CollationToAnsi(u"Lőrinc", kGerman), "L?rinc");
    EXPECT_EQ(CollationToAnsi(u"Привет €", kHungarian), "?????? \x80");
    EXPECT_EQ(CollationToUtf16("\xCF\xF0\xE8", kRussian), u"При");
    EXPECT_EQ(CollationToUtf16("\xF5\xFB", kOwnOrderLocaleId), u"őű");
}

TEST(CollationCompare, UnsupportedLocaleIsReported)
{
    try {
        // The empty parentheses in the message match CollationLanguageName returning an empty name
        // for 4711. The ANSI compare and case conversion raise the same Exception type.
        CollationCompare(u"a", u"b", 0, 4711);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Locale 4711 () is not supported on this computer.");
    }
    EXPECT_THROW(CollationCompare("a", "b", 0, 4711), Exception);
    EXPECT_THROW(CollationUpperCase(u"a", 4711), Exception);
}

} // namespace
