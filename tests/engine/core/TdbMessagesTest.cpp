/*
 * Checks the message lookups and the formatter. TdbMessageTemplate maps an engine code to its
 * template, or to empty text when there is none. TdbApiErrorTable and TdbApiErrorMessage cover the
 * API codes, and unlisted codes fall back to "Unknown error". FormatTdbMessage fills %s and %d
 * from typed arguments, or yields nullopt when the count or type does not fit.
 */
#include "engine/core/TdbMessages.h"
#include "engine/core/dwUtils.h"

#include <gtest/gtest.h>

TEST(TdbMessages, TemplatesByCode) {
    struct Case {
        int code;
        std::u16string_view text;
    };
    const Case cases[] = {
        {1, u"Cannot open file \"%s\""},
        {19, u"Record not found"},
        {56, u"\"%s\" expected but \"%s\" found"},
        {94, u"Cannot open more than 255 tables per session"},
        {135, u"%s"},
        {189, u"String type has a length of %d, which is outside the allowed range of %d to %d"},
        {190, u"Ungültige Relationstabelle"},
        {15, u""},
        {163, u""},
        {0, u""},
        {191, u""},
        {9999, u""},
        {-19, u""},
    };
    // Codes 15 and 163 lie inside the numbered range but have no text; 0, 191, 9999 and negative
    // codes are outside it. All of them must give empty text.
    for (const Case& c : cases) EXPECT_EQ(TdbMessageTemplate(c.code), c.text) << "code " << c.code;
}

TEST(TdbMessages, ApiTableOrderAndLookup) {
    auto table = TdbApiErrorTable();
    ASSERT_EQ(table.size(), 67u);
    EXPECT_EQ(table.front().Code, 1);
    EXPECT_EQ(table.front().Message, u"Unknown error");
    // The table is not sorted by code: code 1 comes before code 0, and negative codes follow down
    // to -205.
    EXPECT_EQ(table[1].Code, 0);
    EXPECT_EQ(table.back().Code, -205);

    EXPECT_EQ(TdbApiErrorMessage(0), u"No error");
    // Neither 5 nor 65535 is in the table, so both fall back to the text of code 1.
    EXPECT_EQ(TdbApiErrorMessage(5), u"Unknown error");
    EXPECT_EQ(TdbApiErrorMessage(65535), u"Unknown error");
    EXPECT_EQ(TdbApiErrorMessage(-59), u"The SQL command has an error at row %d, column %d");
    EXPECT_EQ(TdbApiErrorMessage(-100), u"Error in ZererAZ Engine");
    EXPECT_EQ(TdbApiErrorMessage(-205), u"Import failed");
}

TEST(TdbMessages, FormatFillsPlaceholdersOrReportsMismatch) {
    struct Case {
        std::u16string_view messageTemplate;
        TTdbMsgArgs args;
        std::optional<std::u16string> expected;
    };
    // Extra arguments are ignored. "%%" gives one "%". Argument text is not scanned again, so "%d"
    // inside an argument survives. A trailing lone "%" or an unknown "%x" makes the whole template
    // a mismatch.
    const Case cases[] = {
        {u"\"%s\" expected but \"%s\" found", {u"THEN", u"ELSE"}, u"\"THEN\" expected but \"ELSE\" found"},
        {u"\"%s\" expected but \"%s\" found", {u"THEN"}, std::nullopt},
        {u"%d of %d", {-3, 70000}, u"-3 of 70000"},
        {u"%d", {u"7"}, std::nullopt},
        {u"%s", {7}, std::nullopt},
        {u"100%% of %s", {u"Deu_Hun"}, u"100% of Deu_Hun"},
        {u"Record not found", {u"ignored"}, u"Record not found"},
        {u"%s", {u"%d"}, u"%d"},
        {u"ends in %", {}, std::nullopt},
        {u"%x", {u"a"}, std::nullopt},
        {u"", {}, u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatTdbMessage(c.messageTemplate, c.args), c.expected)
            << Utf16ToUtf8(c.messageTemplate);
}
