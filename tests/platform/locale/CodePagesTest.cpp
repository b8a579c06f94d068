#include "platform/locale/CodePages.h"
#include "platform/locale/LocaleError.h"

#include <gtest/gtest.h>

using namespace platform::locale;

namespace {

struct ConversionCase {
    uint32_t codePage;
    std::u16string text;
    std::string ansi;
};

// Text that the code page holds goes both ways unchanged.
TEST(CodePages, ConvertsBothWaysWhereTheCodePageHoldsTheText)
{
    const ConversionCase cases[] = {
        {1250, u"Árvíztűrő tükörfúrógép", "\xC1rv\xEDzt\xFBr\xF5 t\xFCk\xF6rf\xFAr\xF3g\xE9p"},
        {1250, u"Straße Ž š €", "Stra\xDF" "e \x8E \x9A \x80"},
        {1252, u"Äpfel Œ Ÿ €", "\xC4pfel \x8C \x9F \x80"},
        {1251, u"Привет", "\xCF\xF0\xE8\xE2\xE5\xF2"},
        {932, u"日本", "\x93\xFA\x96\x7B"},
        {65001, u"ő€", "\xC5\x91\xE2\x82\xAC"},
        {1250, std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
        {1250, u"", ""},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.codePage);
        EXPECT_EQ(Utf16ToAnsi(c.text, c.codePage), c.ansi);
        EXPECT_EQ(AnsiToUtf16(c.ansi, c.codePage), c.text);
    }
}

TEST(CodePages, CodePageZeroAndTheDefaultAreWindows1250)
{
    EXPECT_EQ(Utf16ToAnsi(u"ő"), "\xF5");
    EXPECT_EQ(Utf16ToAnsi(u"ő", kCodePageAnsi), "\xF5");
    EXPECT_EQ(AnsiToUtf16("\xFB"), u"ű");
}

// No best fit: a character the code page lacks becomes "?", never a look-alike.
TEST(CodePages, UnmappableCharactersBecomeQuestionMarks)
{
    const ConversionCase cases[] = {
        {1252, u"Lőrinc", "L?rinc"},
        {1250, u"Œuvre à Ÿ", "?uvre ? ?"},
        {1250, u"日本 x", "?? x"},
        {1250, u"\U0001F600!", "?!"},                      // one character, one "?"
        {1250, std::u16string(u"\xD800x", 2), "?x"},      // unpaired surrogate
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.ansi);
        EXPECT_EQ(Utf16ToAnsi(c.text, c.codePage), c.ansi);
    }
}

// The C1 bytes that Windows-1250 leaves unassigned keep their code value, so
// they survive a round trip; byte sequences without any mapping become "?".
TEST(CodePages, UndefinedBytesKeepTheirValueOrBecomeQuestionMarks)
{
    EXPECT_EQ(AnsiToUtf16("a\x81z", 1250), u"a\x81z");
    EXPECT_EQ(Utf16ToAnsi(u"a\x81z", 1250), "a\x81z");
    EXPECT_EQ(AnsiToUtf16("a\x85\x40z", 932), u"a?z");
    EXPECT_EQ(AnsiToUtf16("\xFF\xFF", 65001), u"??");
}

TEST(CodePages, UnknownCodePageIsRefusedWithTheSystemText)
{
    EXPECT_TRUE(IsValidCodePage(1250));
    EXPECT_TRUE(IsValidCodePage(874));
    EXPECT_FALSE(IsValidCodePage(4711));
    try {
        Utf16ToAnsi(u"x", 4711);
        FAIL() << "no error";
    } catch (const LocaleError& e) {
        EXPECT_STREQ(e.what(), "The parameter is incorrect.");
    }
    EXPECT_THROW(AnsiToUtf16("x", 4711), LocaleError);
}

} // namespace

// Single-byte code pages convert through tables read from the converter; a
// whole text of every byte goes there and back as each byte does alone.
TEST(CodePages, EveryByteOfASingleByteCodePageGoesBothWaysAloneAndInAText)
{
    for (const uint32_t codePage : {1250u, 1252u, 1251u}) {
        SCOPED_TRACE(codePage);
        std::string all;
        std::u16string each;
        for (int byte = 0; byte < 256; ++byte) {
            const std::string one(1, static_cast<char>(byte));
            const std::u16string text = AnsiToUtf16(one, codePage);
            ASSERT_EQ(text.size(), 1u) << byte;
            if (text != u"?" || byte == '?') {
                EXPECT_EQ(Utf16ToAnsi(text, codePage), one) << byte;
            }
            all += one;
            each += text;
        }
        EXPECT_EQ(AnsiToUtf16(all, codePage), each);
        // A character the code page lacks sends the text through the converter.
        EXPECT_EQ(Utf16ToAnsi(each + u"\u4E00", codePage).size(), 257u);
    }
}
