#include <gtest/gtest.h>

#include "engine/core/dwUtils.h"

TEST(TextConversion, Utf8AndUtf16RoundTripAndReplaceBrokenInput) {
    // Valid text of every sequence length survives both directions.
    const std::u16string valid = u"Straße ő ű € 𝄞";
    EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(valid)), valid);
    // ASCII runs longer than eight bytes before, between and after other characters.
    const std::u16string runs = u"DonaudampfschiffäApfelbaumschule𝄞abcdefghij";
    EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(runs)), runs);
    EXPECT_EQ(Utf16ToUtf8(u"ő"), "\xC5\x91");

    struct Case {
        const char* Utf8;
        std::u16string Utf16;
    } broken[] = {
        {"a\xC5", u"a\uFFFD"},               // cut short
        {"\xC0\xAF", u"\uFFFD\uFFFD"},       // overlong "/"
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // a surrogate encoded
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
        {"\xFFx", u"\uFFFDx"},
        {"\xC3x\xC3\xA4", u"\uFFFDx\u00E4"},  // a two-byte form without its second byte
        {"abcdefgh\xC5", u"abcdefgh\uFFFD"},   // cut short after an ASCII run
    };
    for (const auto& c : broken) EXPECT_EQ(Utf8ToUtf16(c.Utf8), c.Utf16) << c.Utf8;

    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xD800') + u"x"), "\xEF\xBF\xBDx");  // lone surrogate
}

TEST(EngineException, CarriesTheMessageInBothEncodings) {
    const Exception error(u"Fájl nem található");
    EXPECT_EQ(error.Message(), u"Fájl nem található");
    EXPECT_STREQ(error.what(), "Fájl nem található");
}
