/*
 * Checks locale-aware string comparison. CompareStrings takes a locale id, flags and two strings,
 * and must return exactly -1, 0 or 1. The tests cover Hungarian letter order, the ignore-case and
 * ignore-nonspace flags alone and together, German umlauts and ß, and the refusal of an unknown
 * locale.
 */
#include "platform/locale/LocaleError.h"
#include "platform/locale/StringComparison.h"

#include <gtest/gtest.h>

#include <vector>

using namespace platform::locale;

namespace {

constexpr uint32_t kHungarian = 0x040E;
constexpr uint32_t kGerman = 0x0407;

// Checks every neighbouring pair both ways and demands exactly -1 and 1, so a result that only has
// the right sign fails.
void ExpectAscending(uint32_t localeId, uint32_t flags, const std::vector<std::u16string>& words)
{
    for (size_t i = 0; i + 1 < words.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(CompareStrings(localeId, flags, words[i], words[i + 1]), -1);
        EXPECT_EQ(CompareStrings(localeId, flags, words[i + 1], words[i]), 1);
    }
}

TEST(StringComparison, HungarianWordsAreInHungarianOrder)
{
    // In Hungarian order cs comes after every other c word, so "cz" sorts before "cs"; likewise o
    // < ö < ő and zebra < zsák.
    ExpectAscending(kHungarian, 0, {u"c", u"cz", u"cs", u"csa", u"d"});
    ExpectAscending(kHungarian, 0, {u"o", u"ö", u"ő", u"p"});
    ExpectAscending(kHungarian, 0, {u"zebra", u"zsák"});
    ExpectAscending(kHungarian, kCompareIgnoreCase, {u"Ötös", u"őz", u"pap"});
}

TEST(StringComparison, CaseAndAccentsCountUnlessIgnored)
{
    struct Case {
        std::u16string a, b;
        uint32_t flags;
        int result;
    };
    // Without flags, lower case sorts before upper and an accented word after the bare one. Each
    // flag removes only its own kind of difference, and the empty string equals itself and sorts
    // before "a".
    const Case cases[] = {
        {u"alma", u"ALMA", 0, -1},
        {u"alma", u"ALMA", kCompareIgnoreCase, 0},
        {u"alma", u"ALMA", kCompareIgnoreNonSpace, -1},
        {u"kérdés", u"kerdes", 0, 1},
        {u"kérdés", u"kerdes", kCompareIgnoreCase, 1},
        {u"kérdés", u"kerdes", kCompareIgnoreNonSpace, 0},
        {u"kérdés", u"KERDES", kCompareIgnoreCase | kCompareIgnoreNonSpace, 0},
        {u"", u"", 0, 0},
        {u"", u"a", 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " case " << (&c - cases));
        EXPECT_EQ(CompareStrings(kHungarian, c.flags, c.a, c.b), c.result);
    }
}

TEST(StringComparison, GermanSortsUmlautsWithTheirBaseLetters)
{
    ExpectAscending(kGerman, kCompareIgnoreCase, {u"Apfel", u"Äpfel", u"Apfelbaum", u"Birne"});
    // With both flags, German compares "Straße" equal to "STRASSE".
    EXPECT_EQ(CompareStrings(kGerman, kCompareIgnoreCase | kCompareIgnoreNonSpace, u"Straße",
                             u"STRASSE"),
              0);
}

TEST(StringComparison, UnknownLocaleIsRefused)
{
    EXPECT_THROW(CompareStrings(4711, 0, u"a", u"b"), UnsupportedLocaleError);
}

} // namespace
