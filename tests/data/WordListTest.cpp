// Checks the shipped German-Hungarian word list (data/deu_hun.tsv): one entry a line,
// DEU<TAB>HUN<TAB>LEIR, terms that fit the String(40) columns, and text the
// Windows-1250 tables can store without loss.
#include "engine/core/dwUtils.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Counted in characters through CharacterCount, not in UTF-8 bytes: "őrült" is 5 characters in 7
// bytes.
constexpr size_t MaxTermLength = 40;
constexpr size_t MinEntries = 1500;

struct Line {
    size_t Number;  // 1-based, as an editor shows it
    std::string Text;
    std::vector<std::string> Fields;
};

// An empty text gives one empty field, and adjacent or trailing tabs give empty fields, so
// "a\t\tb" has three. On the last field tab is npos, and substr cuts the oversized length off at
// the end of the text.
std::vector<std::string> SplitTabs(const std::string& text)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = text.find('\t', start);
        fields.push_back(text.substr(start, tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

std::vector<Line> ReadWordList()
{
    // The file is opened in binary so a CR before each LF is kept. getline strips only the LF, so
    // a kept CR is later caught as a control character. A missing file yields no lines.
    std::ifstream in(std::string(LEXORDA_SOURCE_DIR) + "/data/deu_hun.tsv", std::ios::binary);
    std::vector<Line> lines;
    std::string text;
    while (std::getline(in, text))
        lines.push_back({lines.size() + 1, text, SplitTabs(text)});
    return lines;
}

// Every character of a well-formed UTF-8 text has a Windows-1250 byte; no
// transliteration, so "õ" or "→" is refused rather than quietly changed.
bool FitsWindows1250(const std::string& utf8)
{
    iconv_t cd = iconv_open("WINDOWS-1250", "UTF-8");
    // No //TRANSLIT or //IGNORE suffix is given, so a character without a Windows-1250 byte stops
    // the conversion with an error.
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("iconv has no WINDOWS-1250");
    std::string in = utf8;
    // Windows-1250 uses one byte per character, and every UTF-8 character takes at least one byte,
    // so the output can never outgrow the input.
    std::string out(in.size() + 1, '\0');
    char* inPtr = in.data();
    size_t inLeft = in.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    size_t result = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    // An unmappable or cut-off sequence, such as a lone \xC3, makes iconv return -1. inLeft == 0
    // also requires that all of the input was consumed.
    return result != static_cast<size_t>(-1) && inLeft == 0;
}

// Windows-1250 holds only characters of the basic plane, so UTF-16 units are characters.
size_t CharacterCount(const std::string& utf8)
{
    return Utf8ToUtf16(utf8).size();
}

// Beyond ASCII the list uses only German and Hungarian letters, the Hungarian
// quotes and the en dash; other marks (…, ’, õ, û) are typing slips.
bool UsesOnlyAgreedCharacters(const std::string& utf8)
{
    static const std::u16string agreed =
        u"äöüßÄÖÜáéíóőúűÁÉÍÓŐÚŰ\u201E\u201D\u2013";
    // Only units above 0x7E are checked against the list. Tabs and other ASCII pass here and are
    // left to HasControlCharacter.
    for (char16_t c : Utf8ToUtf16(utf8))
        if (c > 0x7E && agreed.find(c) == std::u16string::npos)
            return false;
    return true;
}

bool HasControlCharacter(const std::string& text)
{
    // Works on bytes. A tab (0x09) counts, which is why fields are tested after splitting, while
    // UTF-8 bytes of 0x80 and above never count.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

bool HasSurroundingBlank(const std::string& text)
{
    return !text.empty() && (text.front() == ' ' || text.back() == ' ');
}

class WordList : public testing::Test {
protected:
    static void SetUpTestSuite() { FLines = ReadWordList(); }

    // The entries after the header line.
    static std::vector<Line> Entries()
    {
        // Drops the header line. With no lines, or only the header, the result is empty.
        return FLines.size() > 1 ? std::vector<Line>(FLines.begin() + 1, FLines.end())
                                 : std::vector<Line>();
    }

    static std::vector<Line> FLines;
};

std::vector<Line> WordList::FLines;

TEST(WordListChecks, Windows1250RefusesLookalikes)
{
    struct Case {
        const char* Text;
        bool Fits;
    };
    const Case cases[] = {
        {"Straße", true},       {"ÄÖÜ äöü", true},   {"tűz és vő", true},
        {"ŐŰ ÁÉÍÓÚ", true},     {"„idézet” – jel", true}, {"tõz", false},
        {"tûz", false},         {"a → b", false},     {"\xC3", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitsWindows1250(c.Text), c.Fits) << c.Text;
}

TEST(WordListChecks, OnlyAgreedMarksBeyondAscii)
{
    EXPECT_TRUE(UsesOnlyAgreedCharacters("Gruß – „köszönés” – tűz, Öl, Ő"));
    EXPECT_FALSE(UsesOnlyAgreedCharacters("Ich heiße …"));
    EXPECT_FALSE(UsesOnlyAgreedCharacters("it’s"));
    EXPECT_FALSE(UsesOnlyAgreedCharacters("tûz"));
}

TEST(WordListChecks, CharacterCountCountsCharactersNotBytes)
{
    EXPECT_EQ(CharacterCount("Häuser"), 6u);
    EXPECT_EQ(CharacterCount("őrült"), 5u);
}

TEST_F(WordList, FirstLineNamesTheColumns)
{
    ASSERT_FALSE(FLines.empty()) << "data/deu_hun.tsv is missing or empty";
    EXPECT_EQ(FLines.front().Text, "DEU\tHUN\tLEIR");
}

TEST_F(WordList, HoldsEnoughEntries)
{
    EXPECT_GE(Entries().size(), MinEntries);
}

TEST_F(WordList, EveryLineHasThreeFieldsWithoutControlCharacters)
{
    for (const Line& line : Entries()) {
        EXPECT_EQ(line.Fields.size(), 3u) << "line " << line.Number << ": " << line.Text;
        for (const std::string& field : line.Fields)
            EXPECT_FALSE(HasControlCharacter(field))
                << "line " << line.Number << " (a line break is written \\n): " << line.Text;
    }
}

TEST_F(WordList, TermsFitTheColumnsWithoutSurroundingBlanks)
{
    for (const Line& line : Entries()) {
        // Only the DEU and HUN fields are terms. The bound on the size keeps short lines, which
        // are reported elsewhere, from being indexed past their end.
        for (size_t i = 0; i < 2 && i < line.Fields.size(); ++i) {
            const std::string& term = line.Fields[i];
            size_t length = CharacterCount(term);
            EXPECT_TRUE(length >= 1 && length <= MaxTermLength)
                << "line " << line.Number << ": term \"" << term << "\" has " << length
                << " characters";
            EXPECT_FALSE(HasSurroundingBlank(term))
                << "line " << line.Number << ": term \"" << term << "\"";
        }
    }
}

TEST_F(WordList, DescriptionsAreNotEmpty)
{
    for (const Line& line : Entries()) {
        // Lines with the wrong field count are reported by the three-field test and skipped here.
        if (line.Fields.size() == 3) {
            EXPECT_FALSE(line.Fields[2].empty()) << "line " << line.Number;
        }
    }
}

TEST_F(WordList, EveryCharacterFitsWindows1250)
{
    // Runs over FLines with the header included, unlike the tests that use Entries.
    for (const Line& line : FLines)
        EXPECT_TRUE(FitsWindows1250(line.Text)) << "line " << line.Number << ": " << line.Text;
}

TEST_F(WordList, UsesOnlyLettersQuotesAndDashesBeyondAscii)
{
    for (const Line& line : FLines)
        EXPECT_TRUE(UsesOnlyAgreedCharacters(line.Text))
            << "line " << line.Number << ": " << line.Text;
}

TEST_F(WordList, NoLineIsRepeated)
{
    std::map<std::string, size_t> firstSeen;
    for (const Line& line : Entries()) {
        // emplace keeps the first number seen for a text, so a repeat is reported against the
        // earliest line with the same full text.
        auto [it, inserted] = firstSeen.emplace(line.Text, line.Number);
        EXPECT_TRUE(inserted) << "line " << line.Number << " repeats line " << it->second << ": "
                              << line.Text;
    }
}

}  // namespace
