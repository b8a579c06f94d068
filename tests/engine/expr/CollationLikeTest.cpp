// LIKE matching: patterns with many multi jokers finish quickly, and the
// matcher agrees with a plain dynamic-programming model on random texts.
#include "engine/expr/TdbCollation.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Every sensitivity flag is set, so characters must be identical to match, which is the plain
// equality the model uses.
constexpr TStrCmpOptions kExact = scoCaseSensitive | scoAccentSensitive | scoLigatureSensitive;

// The model: match[i][j] = value[i..] matches pattern[j..]; no escape.
bool ModelMatches(const std::u16string& value, const std::u16string& pattern) {
    // One extra row and column stand for the empty rest of value and pattern. Cells start at 0, so
    // a pattern that is not yet used up never matches an exhausted value unless a % rule sets it.
    std::vector<std::vector<char>> match(value.size() + 1, std::vector<char>(pattern.size() + 1, 0));
    match[value.size()][pattern.size()] = 1;
    // `i-- > 0` makes value.size() the first row, so the empty-rest row is filled. Filling from
    // the back means match[i + 1] and match[..][j + 1] are ready before they are read.
    for (size_t i = value.size() + 1; i-- > 0;)
        for (size_t j = pattern.size(); j-- > 0;) {
            const char16_t c = pattern[j];
            // A % either matches nothing (move to j + 1) or takes value[i] and stays at j. For
            // "ab" LIKE "%b": match[0][0] = match[0][1] (false, 'b' != 'a') || match[1][0], which
            // reaches match[1][1] = true.
            if (c == u'%') match[i][j] = match[i][j + 1] || (i < value.size() && match[i + 1][j]);
            else if (i < value.size() && (c == u'_' || c == value[i])) match[i][j] = match[i + 1][j + 1];
        }
    return match[0][0];
}

TEST(CollationLike, ManyMultiJokersMatchInPolynomialTime) {
    const std::u16string value(2000, u'a');
    std::u16string pattern;
    for (int i = 0; i < 30; ++i) pattern += u"%a";
    // The trailing "%b" can never match, so a matcher that tried every way to split 2000
    // characters among 30 groups would run without end. The "%" ending must match.
    EXPECT_FALSE(CollationMatches(value, pattern + u"%b", u'%', u'_', 0, kExact, kOwnOrderLocaleId));
    EXPECT_TRUE(CollationMatches(value, pattern + u"%", u'%', u'_', 0, kExact, kOwnOrderLocaleId));
    const std::string ansi(2000, 'a');
    std::string ansiPattern;
    for (int i = 0; i < 30; ++i) ansiPattern += "%a";
    EXPECT_FALSE(CollationMatches(ansi, ansiPattern + "%b", '%', '_', 0, kExact, kOwnOrderLocaleId));
}

TEST(CollationLike, AgreesWithAModelOnRandomTexts) {
    // The fixed seed 7 repeats the same 20000 cases, so a failing pair comes back on every run.
    // Values are 0 to 7 of a/b and patterns are 0 to 6 of a/b/%/_, which includes empty values and
    // empty patterns.
    std::mt19937 random(7);
    const char16_t valueChars[] = {u'a', u'b'};
    const char16_t patternChars[] = {u'a', u'b', u'%', u'_'};
    for (int round = 0; round < 20000; ++round) {
        std::u16string value;
        std::u16string pattern;
        for (size_t n = random() % 8; n > 0; --n) value += valueChars[random() % 2];
        for (size_t n = random() % 7; n > 0; --n) pattern += patternChars[random() % 4];
        // The escape argument 0 pairs with the model, which knows no escape. The narrowing in the
        // message is fine because every character here is ASCII.
        ASSERT_EQ(CollationMatches(value, pattern, u'%', u'_', 0, kExact, kOwnOrderLocaleId),
                  ModelMatches(value, pattern))
            << std::string(value.begin(), value.end()) << " LIKE "
            << std::string(pattern.begin(), pattern.end());
    }
}

}  // namespace
