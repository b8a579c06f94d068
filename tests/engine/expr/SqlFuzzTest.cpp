// Thousands of mutated and random condition texts: every one must end in a
// value or an engine error (no other exception, crash or hang). The same
// input runner serves the libFuzzer target fuzz_expression.
#include "fuzz/ExpressionFuzzInput.h"

#include "engine/core/dwUtils.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// These are the starting texts that mutations begin from. They mix the dialect's spellings:
// bracketed, quoted and $ names, comments, parameters, and the # and .. forms.
const char16_t* const kSeeds[] = {
    u"DEU >= 'abc' And HUN <> 'x'",
    u"NOT (I BETWEEN 1 AND 10) OR F IN (1, 2.5, NULL)",
    u"DEU LIKE 'H_u%' ESCAPE '!' AND W HAS 'zi'",
    u"CASE I WHEN 42 THEN 'a' ELSE DEU END = 'a' AND D < 1.3.2000",
    u"SUBSTRING(DEU FROM 2 FOR 2) || TRIM(LEADING 'x' FROM HUN) = 'au'",
    u"EXTRACT(week FROM D) + CAST('7' AS INTEGER) * 3 / 2 DIV 1 MOD 5 > -I",
    u"STR(F, 10, 2, ',', '*', ';') <> DIGITSTR(I) AND ROUND(F, 1) = ABS(-2.5)",
    u"MakeDateTime(2000, 2, 29, 23, 59) > 1.1.2000_12:00 AND TimeStr(T, 4) = '23:59:59.999'",
    u"[DEU] = \"HUN\" OR $LEIR IS NULL -- comment\n AND :P = 1 /* block */",
    u"(I + 1) * 2 = 86 AND T = 23:59:59.999 AND LEIR IS NOT NULL",
    u"not (I # 42 or DEU < 'h') and $HUN >= \"g\" .. comment\n and {F} * 2 = -5",
    u"(I + 1) / 2 <= 21.5 and D + 1 > 1.3.2000 or T = 23:59:59.999",
};

// Fragments a mutation inserts: operators, keywords, unbalanced quotes and brackets, and literals
// at or past the limits of numbers, dates and string functions.
const char16_t* const kPieces[] = {
    u"(", u")", u"'", u"\"", u"[", u"]", u",", u".", u":", u"_", u"*", u"/", u"%", u"-", u"+",
    u"||", u"=", u"<>", u"!=", u"<=", u">=", u" AND ", u" OR ", u" NOT ", u" LIKE ", u" IN ",
    u" BETWEEN ", u" IS NULL", u" HAS ", u"CASE ", u" WHEN ", u" THEN ", u" ELSE ", u" END",
    u"NULL", u"TRUE", u"1e308", u"9223372036854775808", u"1.2.3", u"31.12.9999", u"24:00",
    u"0", u"-0.0", u"ABS(", u"CAST(", u" AS ", u"VARCHAR(0)", u"EXTRACT(", u" FROM ", u" FOR ",
    u"TRIM(", u"NTIMES('ab', 99999)", u"FILLSTR('a', 'b', 2147483647)", u"RANDOM(", u"CHR(",
    u"DATE '", u"TIMESTAMP '", u"Ő", u"ß", u"\u4e2d", u"\n", u"--", u"/*", u"?", u"$", u"ESCAPE ''",
    u" and ", u" or ", u" not ", u"#", u"..", u"{", u"}", u"\"", u":=",
};

// Applies one to four random edits. Each edit picks a position from 0 to the text's length, then
// does one of five things: inserts a piece, erases up to 7 characters, copies up to 11 characters
// of the text itself, overwrites one character with a code below 0x180, or inserts a whole seed.
// pick treats 0 as 1, so an empty text is handled, and substr and erase accept the end position.
std::u16string Mutate(std::u16string text, std::mt19937& random) {
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % (n == 0 ? 1 : n)); };
    const int steps = 1 + static_cast<int>(pick(4));
    for (int i = 0; i < steps; ++i) {
        const size_t at = pick(text.size() + 1);
        switch (pick(5)) {
        case 0: text.insert(at, kPieces[pick(std::size(kPieces))]); break;
        case 1: text.erase(at, pick(8)); break;
        case 2: text.insert(at, text.substr(pick(text.size() + 1), pick(12))); break;
        case 3:
            // At the end position there is no character to replace, so this edit does nothing
            // there.
            if (at < text.size()) text[at] = static_cast<char16_t>(pick(0x180));
            break;
        default: text.insert(at, kSeeds[pick(std::size(kSeeds))]); break;
        }
    }
    return text;
}

// Builds up to 39 parts. About a third of them are pieces; the rest are printable ASCII characters
// from 0x20 to 0x7F.
std::u16string RandomText(std::mt19937& random) {
    std::u16string text;
    const size_t length = random() % 40;
    for (size_t i = 0; i < length; ++i) {
        if (random() % 3 == 0) text += kPieces[random() % std::size(kPieces)];
        else text += static_cast<char16_t>(0x20 + random() % 0x60);
    }
    return text;
}

// The fixed seed makes every run see the same 5512 texts. For each text, RunExpressionFuzzInput
// returns how many of four runs ended in a value, and the remainder count as errors. Any
// std::exception that escapes fails the test and names the text.
TEST(SqlFuzz, EveryTextEndsInAValueOrAnEngineError) {
    std::mt19937 random(20261213);
    int values = 0;
    int errors = 0;
    auto run = [&](const std::u16string& text) {
        try {
            const int valued = RunExpressionFuzzInput(text);
            values += valued;
            errors += 4 - valued;
        } catch (const std::exception& e) {
            ADD_FAILURE() << Utf16ToUtf8(text) << ": " << e.what();
        }
    };
    for (const char16_t* seed : kSeeds) run(seed);
    for (int i = 0; i < 4000; ++i) run(Mutate(kSeeds[i % std::size(kSeeds)], random));
    for (int i = 0; i < 1500; ++i) run(RandomText(random));
    // Both ends are reached: the mutations keep some texts valid.
    EXPECT_GT(values, 50);
    EXPECT_GT(errors, 1000);
}

}  // namespace
