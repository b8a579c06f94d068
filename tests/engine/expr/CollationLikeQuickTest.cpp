// The quick LIKE answers agree with the collation-aware matcher wherever they
// are given: every 8-bit character against every other in each pattern
// shape, and random texts and patterns, for the own ordering under every set
// of options and for system collations with and without contractions.
#include "engine/expr/TdbCollation.h"
#include "engine/expr/TdbLikeQuick.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Own ordering under every option set, and languages with digraphs (Hungarian,
// Czech), a doubled-letter contraction (Danish "aa") and none (German).
const std::vector<std::u16string> kCollations = {
    u"ZererAZ_CI_AI", u"ZererAZ_CI_AS", u"ZererAZ_CS_AI", u"ZererAZ_CS_AS", u"German_CI_AS", u"German_CS_AS",
    u"German_CI_AI",  u"Hungarian_CI_AS", u"Hungarian_CS_AS", u"Hungarian_CI_AI", u"Czech_CI_AS", u"Danish_CI_AS",
};

std::vector<TTdbCollation> AllCollations() {
    std::vector<TTdbCollation> all;
    for (const std::u16string& name : kCollations) all.push_back(RequireCollation(name));
    // The own ordering with ligatures not counting as well: LIKE counts them itself.
    for (TStrCmpOptions options = 0; options < 8; ++options) all.push_back({kOwnOrderLocaleId, options});
    return all;
}

template <typename Char>
std::string Codes(std::basic_string_view<Char> text) {
    std::string out;
    for (const Char ch : text) out += std::to_string(static_cast<unsigned>(static_cast<std::make_unsigned_t<Char>>(ch))) + " ";
    return out;
}

std::string Name(const TTdbCollation& c) {
    return "locale " + std::to_string(c.LocaleId) + " options " + std::to_string(c.Options);
}

// Checks one case; returns whether a quick answer was given.
template <typename Char>
bool Agrees(std::basic_string_view<Char> value, std::basic_string_view<Char> pattern, Char escape,
            const TTdbCollation& c) {
    const TTdbQuickLike quick = QuickCollationMatches(value, pattern, Char('%'), Char('_'), escape, c.Options, c.LocaleId);
    if (quick == TTdbQuickLike::Unknown) return false;
    const bool exact = CollationMatchesExactly(value, pattern, Char('%'), Char('_'), escape, c.Options, c.LocaleId);
    EXPECT_EQ(quick == TTdbQuickLike::Yes, exact) << Name(c) << " escape " << int(escape) << " value " << Codes(value)
                                                << "pattern " << Codes(pattern);
    return true;
}

TEST(CollationLikeQuick, EveryByteAgainstEveryByteInEachPatternShape) {
    for (const TTdbCollation& c : AllCollations()) {
        const bool own = c.LocaleId == kOwnOrderLocaleId;
        for (unsigned a = 1; a < 256; ++a) {
            for (unsigned b = 1; b < 256; ++b) {
                const char x = static_cast<char>(a), y = static_cast<char>(b);
                const std::string value{x, 's'};
                const std::vector<std::string> patterns = {
                    {y, 's'}, {y, '%'}, {'%', y, '%'}, {'_', y}, {y, 's', '%'}, {'%', 's', y, '%'}, {'\\', y, '%'}};
                for (const std::string& pattern : patterns) {
                    const bool answered = Agrees<char>(value, pattern, '\\', c);
                    // The own ordering answers every pattern that does not end in an escape.
                    if (own && pattern.back() != '\\') {
                        ASSERT_TRUE(answered) << Name(c) << " bytes " << a << " " << b;
                    }
                }
                if (HasFailure()) return;
            }
        }
    }
}

TEST(CollationLikeQuick, SystemCollationsAnswerQuicklyWhereTheyCan) {
    const TTdbCollation hungarian = RequireCollation(u"Hungarian");
    const TTdbCollation german = RequireCollation(u"German");
    struct TCase {
        TTdbCollation Collation;
        std::u16string Value, Pattern;
        TTdbQuickLike Expected;
    };
    const std::vector<TCase> cases = {
        {hungarian, u"ház", u"h%", TTdbQuickLike::Yes},
        {hungarian, u"Hajó", u"h%", TTdbQuickLike::Yes},
        {hungarian, u"csak", u"c%", TTdbQuickLike::Yes}, // the window is "c": no digraph inside it
        {hungarian, u"dal", u"c%", TTdbQuickLike::No},
        {hungarian, u"csak", u"cs%", TTdbQuickLike::Yes},
        {hungarian, u"ccsak", u"cs%", TTdbQuickLike::Unknown}, // "cc" may read as a digraph
        {hungarian, u"ölt", u"o%", TTdbQuickLike::Unknown},
        {german, u"Hausboot", u"%haus%", TTdbQuickLike::Yes},
        {german, u"Baumhaus", u"%boot%", TTdbQuickLike::No},
        {german, u"Straße", u"%strasse%", TTdbQuickLike::Unknown},
    };
    for (const TCase& test : cases) {
        const TTdbQuickLike quick = QuickCollationMatches(std::u16string_view(test.Value), test.Pattern, u'%', u'_', 0,
                                                          test.Collation.Options, test.Collation.LocaleId);
        EXPECT_EQ(static_cast<int>(quick), static_cast<int>(test.Expected))
            << std::string(test.Value.begin(), test.Value.end()) << " LIKE ";
        if (quick != TTdbQuickLike::Unknown) {
            EXPECT_EQ(quick == TTdbQuickLike::Yes,
                      CollationMatchesExactly(std::u16string_view(test.Value), test.Pattern, u'%', u'_', 0,
                                              test.Collation.Options, test.Collation.LocaleId));
        }
    }
}

// Random texts over letters, digraph parts, accented letters, ß, ligatures,
// ignorable and control characters; random patterns cut from them with jokers
// and escapes.
template <typename Char>
void RandomAgreement(const std::vector<Char>& alphabet, unsigned seed) {
    std::mt19937 random(seed);
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    for (const TTdbCollation& c : AllCollations()) {
        for (int round = 0; round < 20000; ++round) {
            std::basic_string<Char> value;
            // Every tenth text long, so that long literals are sought too.
            const size_t length = pick(round % 10 == 0 ? 48 : 9);
            for (size_t i = 0; i < length; ++i) value += alphabet[pick(alphabet.size())];
            std::basic_string<Char> pattern;
            if (pick(3) == 0) pattern += Char('%');
            const size_t from = value.empty() ? 0 : pick(value.size());
            const size_t count = value.empty() ? 0 : pick(value.size() - from + 1);
            for (size_t i = from; i < from + count; ++i) {
                switch (pick(12)) {
                case 0: pattern += Char('_'); break;
                case 1: pattern += Char('%'); break;
                case 2: pattern += Char('\\'); pattern += value[i]; break;
                case 3: pattern += alphabet[pick(alphabet.size())]; break;
                default: pattern += value[i];
                }
            }
            if (pick(2) == 0) pattern += Char('%');
            // Letter case flipped in half the patterns.
            if (pick(2) == 0)
                for (Char& ch : pattern) {
                    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) ch = static_cast<Char>(ch ^ 0x20);
                }
            Agrees<Char>(value, pattern, pick(2) ? Char('\\') : Char(0), c);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

TEST(CollationLikeQuick, RandomTextsAndPatternsAgree) {
    std::vector<char> bytes = {'a', 'c', 's', 'z', 'd', 'g', 'y', 'h', 'o', 'A', 'C', 'S', 'Z', 'H', 'e'};
    for (unsigned b = 1; b < 256; b += 7) bytes.push_back(static_cast<char>(b));
    for (unsigned b : {0xDF, 0xF6, 0xF5, 0xD6, 0xE1, 0xC1, 0xAD, 0x8A, 0x9A, 0xE9})
        bytes.push_back(static_cast<char>(b));
    RandomAgreement<char>(bytes, 11);
    std::vector<char16_t> wide = {u'a', u'c', u's', u'z', u'd', u'g', u'y', u'h', u'o', u'A', u'C', u'S', u'Z',
                                  u'H', u'e', u'ß', u'ö', u'ő', u'Ő', u'á', u'Á', u'æ', u'å', u'ø', u'\u00AD',
                                  u'\u0160', u'\u0161', u'\u0301', u'\u4E00', u'\uFB01', u'\u0001', u'^', u'-'};
    RandomAgreement<char16_t>(wide, 12);
}

} // namespace

namespace {

// Literals longer than the ones sought byte by byte go through memmem.
TEST(CollationLikeQuick, LongLiteralsInEightBitTextAreFound) {
    const TTdbCollation own = RequireCollation(u"ZererAZ");
    const std::string value = CollationToAnsi(u"Der Baumhaus-Schlüssel ist groß und alt", own.LocaleId);
    const struct {
        std::u16string Pattern;
        bool Expected;
    } cases[] = {{u"%BAUMHAUS-SCHLÜSSEL IST GROSS%", false}, // ß is one letter here
                 {u"%baumhaus-schlüssel ist groß u%", true},
                 {u"%BAUMHAUS-SCHLUSSEL IST%", false}, // the accent counts
                 {u"%Baumhaus-Schlüssel ist groß und alt!%", false}};
    for (const auto& c : cases) {
        const std::string pattern = CollationToAnsi(c.Pattern, own.LocaleId);
        EXPECT_EQ(static_cast<int>(QuickCollationMatches(value, pattern, '%', '_', 0, own.Options, own.LocaleId)),
                  static_cast<int>(c.Expected ? TTdbQuickLike::Yes : TTdbQuickLike::No));
        EXPECT_EQ(CollationMatchesExactly(value, pattern, '%', '_', 0, own.Options, own.LocaleId), c.Expected);
    }
}

} // namespace
