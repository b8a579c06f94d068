// ANSI text of a system locale is compared through a per-code-page table of
// characters instead of a code page conversion per comparison. The ANSI form
// must give exactly what the UTF-16 form gives for the converted texts (which
// is how ANSI text was always compared): every pair of generated dictionary
// terms and of all 8-bit characters (alone, as the first difference, before
// it and among contractions), in both orders, as whole texts, as prefix keys,
// as prefixes and as LIKE patterns.
#include "engine/core/dwUtils.h"
#include "engine/expr/TdbCollation.h"
#include "platform/locale/CodePages.h"
#include "platform/locale/StringComparison.h"
#include "tools/admin/SampleWords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> SampleTexts(uint32_t codePage)
{
    std::vector<std::string> texts;
    TSampleWords words(11);
    for (int i = 0; i < 300; ++i) {
        const TSampleEntry entry = words.Next();
        for (const std::string& utf8 : {entry.Deu, entry.Hun}) {
            const std::string ansi = platform::locale::Utf16ToAnsi(Utf8ToUtf16(utf8), codePage);
            texts.push_back(ansi);
            texts.push_back(ansi.substr(0, ansi.size() / 2)); // a prefix of a term
        }
    }
    for (int c = 1; c < 256; ++c) {
        texts.emplace_back(1, static_cast<char>(c));
        texts.push_back(std::string("cs") + static_cast<char>(c));
        texts.push_back(std::string("Str") + static_cast<char>(c) + "e");
        // The character before the first difference, and among contractions.
        texts.push_back(static_cast<char>(c) + std::string("b"));
        texts.push_back(static_cast<char>(c) + std::string("C"));
        texts.push_back(std::string("d") + static_cast<char>(c) + "zs");
    }
    texts.push_back("");
    for (const char* word : {"c", "cs", "ccs", "d", "dz", "dzs", "o", "\xF6", "\xF5", "Stra\xDF" "e", "STRASSE",
                             "Strasse", "\xC4pfel", "Apfel", "Apfelbaum", "ly", "lly", "nny", "ty", "cz", "csz", "Csak",
                             "CSAK", "dza", "dzsa", "ddzs", "gy", "ggy", "gya", "sz", "ssz", "sza", "zs", "zsz", "ny",
                             "nyk", "tty", "hossz", "Haus", "hausen", "Hausaufgabe", "HAUSE", "a-b", "ab", "a b",
                             // An "l" and a middle dot are one contraction; an "l" alone is a letter.
                             "l\xB7l", "L\xB7" "a", "al\xB7", "la", "lb", "Lehr", "lehr", "Lehrer", "Stra\xDF" "en",
                             "Stran", "Strasx", "Ma\xDF", "Mast"})
        texts.push_back(word);
    return texts;
}

std::u16string Wide(const std::string& ansi, uint32_t localeId)
{
    return CollationToUtf16(ansi, localeId);
}

struct TCollationCase {
    const char16_t* Name;
    bool System; // a system locale: results equal the UTF-16 form's
};

class CollationAnsiTable : public ::testing::TestWithParam<TCollationCase> {};

TEST_P(CollationAnsiTable, AnsiFormAgreesWithTheUtf16FormOfEveryPair)
{
    const TTdbCollation collation = RequireCollation(GetParam().Name);
    const uint32_t locale = collation.LocaleId;
    const TStrCmpOptions options = collation.Options;
    const std::vector<std::string> texts = SampleTexts(CollationCodePage(locale));
    std::vector<std::u16string> wide;
    for (const std::string& text : texts)
        wide.push_back(Wide(text, locale));

    int64_t differences = 0;
    auto expectSame = [&](int ansi, int utf16, const std::string& a, const std::string& b, const char* what) {
        if (ansi == utf16)
            return;
        if (++differences <= 10)
            ADD_FAILURE() << what << " differs for \"" << a << "\" and \"" << b << "\": " << ansi << " vs " << utf16;
    };
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string& a = texts[i];
        for (size_t j = 0; j < texts.size(); ++j) {
            const std::string& b = texts[j];
            const TTdbPrefixComparison ansiPrefix = CollationComparePrefix(a, b, options, locale);
            const TTdbPrefixComparison widePrefix = CollationComparePrefix(wide[i], wide[j], options, locale);
            expectSame(static_cast<int>(ansiPrefix.Covered), static_cast<int>(widePrefix.Covered), a, b,
                       "covered length of the prefix");
            if (!GetParam().System)
                continue; // the own ordering has ANSI rules of its own; only the lengths must agree
            expectSame(CollationCompare(a, b, options, locale), CollationCompare(wide[i], wide[j], options, locale),
                       a, b, "comparison");
            expectSame(ansiPrefix.Result, widePrefix.Result, a, b, "prefix comparison");
            if (j % 7 == 0) {
                const std::string key = b + '\0';
                const std::u16string wideKey = wide[j] + u'\0';
                expectSame(CollationCompare(a, key, options, locale), CollationCompare(wide[i], wideKey, options, locale),
                           a, key, "comparison with a prefix key");
                expectSame(CollationCompare(key, a, options, locale), CollationCompare(wideKey, wide[i], options, locale),
                           key, a, "comparison of a prefix key");
                const std::string pattern = "%" + b.substr(0, 2) + "%";
                const std::u16string widePattern = u"%" + wide[j].substr(0, 2) + u"%";
                expectSame(CollationMatches(a, pattern, '%', '_', 0, options, locale),
                           CollationMatches(wide[i], widePattern, u'%', u'_', 0, options, locale), a, pattern,
                           "LIKE");
            }
        }
    }
    EXPECT_EQ(differences, 0);
}

INSTANTIATE_TEST_SUITE_P(Collations, CollationAnsiTable,
                         ::testing::Values(TCollationCase{u"Hungarian", true}, TCollationCase{u"Hungarian_CS_AI", true},
                                           TCollationCase{u"German", true}, TCollationCase{u"German_CS", true},
                                           TCollationCase{u"ZererAZ_CI", false}),
                         [](const auto& info) {
                             std::string name;
                             for (const char16_t* p = info.param.Name; *p; ++p) name += static_cast<char>(*p);
                             return name;
                         });

// The letter rules that let most comparisons of dictionary keys go without
// the system: German orders the letters plainly (few begin a contraction);
// Hungarian too, but its digraphs (cs, dz, dzs, gy, ly, ny, sz, ty, zs) are
// contractions.
TEST(CollationAnsiTable, LetterRulesOfGermanAndHungarian)
{
    namespace loc = platform::locale;
    const TTdbCollation german = RequireCollation(u"German");
    const loc::LetterRules& germanRules = loc::CollatorLetterRules(loc::FindCollator(german.LocaleId, loc::kCompareIgnoreCase));
    EXPECT_TRUE(germanRules.Usable);
    for (char c : std::string("aehsAEHS")) EXPECT_FALSE(germanRules.StartsContraction[static_cast<size_t>(c)]) << c;
    const TTdbCollation hungarian = RequireCollation(u"Hungarian");
    const loc::LetterRules& hungarianRules =
        loc::CollatorLetterRules(loc::FindCollator(hungarian.LocaleId, loc::kCompareIgnoreCase));
    EXPECT_TRUE(hungarianRules.Usable);
    for (char c : std::string("cdglnstzCDGLNSTZ")) EXPECT_TRUE(hungarianRules.StartsContraction[static_cast<size_t>(c)]) << c;
    for (char c : std::string("aehAEH")) EXPECT_FALSE(hungarianRules.StartsContraction[static_cast<size_t>(c)]) << c;
    EXPECT_GE(hungarianRules.LongestContraction, 3);
}

TEST(CollationAnsiTable, UnknownLocaleStillRaisesForEqualTexts)
{
    EXPECT_THROW(CollationCompare(std::string_view("abc"), std::string_view("abc"), 0, 0x7FFF), Exception);
}

} // namespace
