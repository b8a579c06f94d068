/*
 * Checks the system locale list. It must hold more than 50 entries in strictly ascending id order.
 * Lookup is by id, returning null when no entry matches, or by English language name, ignoring
 * case and returning an optional id. Each entry also carries its English language name and its
 * ANSI code page.
 */
#include "platform/locale/Locales.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace platform::locale;

namespace {

constexpr uint32_t kHungarian = 0x040E;
constexpr uint32_t kGermanGermany = 0x0407;
constexpr uint32_t kEnglishUs = 0x0409;

TEST(Locales, AreListedOnceEachInAscendingIdOrder)
{
    const std::vector<SystemLocale>& locales = SystemLocales();
    ASSERT_GT(locales.size(), 50u);
    // adjacent_find looks for a pair whose first id is not below the next, so finding none proves
    // the ids both ascend and are unique.
    EXPECT_TRUE(std::adjacent_find(locales.begin(), locales.end(),
                                   [](const SystemLocale& a, const SystemLocale& b) {
                                       return a.Id >= b.Id;
                                   }) == locales.end());
    EXPECT_EQ(FindLocale(4711), nullptr);
}

// Names must match whole, ignoring case, so "Hungarian_CS" and the empty name find nothing. Where
// several locales share a language, the lowest id wins.
TEST(Locales, AreFoundByEnglishLanguageNameWithoutRegardToCase)
{
    struct Case {
        std::u16string name;
        std::optional<uint32_t> id;
    };
    const Case cases[] = {
        {u"Hungarian", kHungarian},
        {u"HUNGARIAN", kHungarian},
        {u"german", kGermanGermany},  // the first German locale in id order
        {u"English", kEnglishUs},
        {u"Klingonese", std::nullopt},
        {u"Hungarian_CS", std::nullopt},
        {u"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        EXPECT_EQ(FindLocaleByEnglishLanguage(c.name), c.id);
    }
}

TEST(Locales, CarryTheirEnglishLanguageNameAndAnsiCodePage)
{
    struct Case {
        uint32_t id;
        std::u16string language;
        uint32_t codePage;
    };
    const Case cases[] = {
        {kHungarian, u"Hungarian", 1250},  {kGermanGermany, u"German", 1252},
        {0x0419, u"Russian", 1251},        {0x0408, u"Greek", 1253},
        {0x041F, u"Turkish", 1254},        {0x0426, u"Latvian", 1257},
        {0x0411, u"Japanese", 932},        {0x0804, u"Chinese", 936},
        {0x0439, u"Hindi", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const SystemLocale* locale = FindLocale(c.id);
        // ASSERT ends the test here, so a missing locale is never dereferenced.
        ASSERT_NE(locale, nullptr);
        EXPECT_EQ(locale->EnglishLanguage, c.language);
        EXPECT_EQ(locale->AnsiCodePage, c.codePage);
    }
}

} // namespace
