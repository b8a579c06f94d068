/*
 * Checks locale-aware case mapping and ligature expansion. ToUpper and ToLower, given a locale id,
 * must turn each string into its counterpart both ways, one character for one, including Turkish
 * dotted and dotless i and a letter outside the BMP. An unknown locale is refused with
 * UnsupportedLocaleError. Ligatures must expand into their letters, and the expanded length must
 * be reported to match.
 */
#include "platform/locale/CaseMapping.h"
#include "platform/locale/LocaleError.h"
#include "platform/locale/Ligatures.h"

#include <gtest/gtest.h>

using namespace platform::locale;

namespace {

constexpr uint32_t kHungarian = 0x040E;
constexpr uint32_t kTurkish = 0x041F;

TEST(CaseMapping, MapsEachCharacterUnderTheLocale)
{
    struct Case {
        uint32_t localeId;
        std::u16string lower, upper;
    };
    const Case cases[] = {
        {kHungarian, u"árvíztűrő tükörfúrógép 42", u"ÁRVÍZTŰRŐ TÜKÖRFÚRÓGÉP 42"},
        {kHungarian, u"iskola", u"ISKOLA"},
        {kTurkish, u"istanbul ıs", u"İSTANBUL IS"},
        {kHungarian, u"\U00010428", u"\U00010400"},  // outside the BMP: Deseret
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.localeId);
        EXPECT_EQ(ToUpper(c.localeId, c.lower), c.upper);
        EXPECT_EQ(ToLower(c.localeId, c.upper), c.lower);
    }
    // One character for one: ß has no single upper-case letter in common use.
    EXPECT_EQ(ToUpper(kHungarian, u"Straße"), u"STRAßE");
    EXPECT_THROW(ToUpper(4711, u"a"), UnsupportedLocaleError);
}

TEST(Ligatures, ExpandIntoTheirLetters)
{
    const std::u16string text = u"Æsop œuvre Straße ﬁx ĳs plain";
    const std::u16string expanded = u"AEsop oeuvre Strasse fix ijs plain";
    EXPECT_EQ(ExpandLigatures(text), expanded);
    // The length must equal the size of the expanded text, and an empty text gives 0.
    EXPECT_EQ(ExpandedLigatureLength(text), expanded.size());
    EXPECT_EQ(ExpandedLigatureLength(u""), 0u);
    // A plain letter has no ligature letters, so the result is empty.
    EXPECT_EQ(LigatureLetters(u'a'), u"");
}

} // namespace
