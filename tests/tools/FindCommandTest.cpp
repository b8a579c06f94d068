// lexorda-admin find as a process: what the search windows show for a text.
#include <gtest/gtest.h>

#include "AdminProcess.h"
#include "tests/platform/os/TempDir.h"

#include <sstream>

namespace {

std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> lines;
    std::istringstream in(Text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string FirstField(const std::string& Line) { return Line.substr(0, Line.find('\t')); }

} // namespace

TEST(FindCommand, ShowsTheEntryAtOrAfterTheTextAndTheOnesAfterIt) {
    TempDir dir;
    const std::string table = dir.File("d") + "/Deu_Hun";
    ASSERT_EQ(RunAdmin({"create-dictionary", dir.File("d"), "--collation", "DEU:German"}).ExitCode, 0);
    dir.Write("words.tsv", "DEU\tHUN\tLEIR\nHausaufgabe\tházi feladat\t\nHaus\tház\tein\\nHaus\nZug\tvonat\t\n"
                           "\tsemmi\t\nApfel\talma\t\nHaus\totthon\t\nBaum\tfa\t\n");
    ASSERT_EQ(RunAdmin({"import", table, dir.File("words.tsv")}).ExitCode, 0);
    const auto byDeu = Lines(RunAdmin({"dump", table, "--index", "DEU"}).Out);
    ASSERT_EQ(byDeu.size(), 8u);
    // The lines of the dump in DEU order from From on, Count of them, after the header.
    auto dumpLines = [&](size_t From, size_t Count) {
        std::vector<std::string> lines{byDeu[0]};
        for (size_t i = From; i < From + Count && i < byDeu.size(); ++i) lines.push_back(byDeu[i]);
        return lines;
    };
    struct Case {
        std::string Text;
        std::string Count;
        std::vector<std::string> Expected;
    };
    const Case cases[] = {
        {"", "1", dumpLines(1, 1)},        // empty text: the first entry (DEU NULL)
        {"Haus", "3", dumpLines(4, 3)},    // both "Haus" in record order, then "Hausaufgabe"
        {"Hau", "1", dumpLines(4, 1)},     // a prefix: its first completion
        {"Hausa", "9", dumpLines(6, 9)},   // "Haus" comes before "Hausaufgabe"; the list ends
        {"Zzz", "3", dumpLines(7, 1)},     // after every term: the last entry
    };
    for (const Case& c : cases) {
        const auto found = RunAdmin({"find", table, "--index", "DEU", c.Text, "--count", c.Count});
        EXPECT_EQ(found.ExitCode, 0) << found.Err;
        EXPECT_EQ(Lines(found.Out), c.Expected) << "\"" << c.Text << "\"";
    }
    EXPECT_EQ(FirstField(dumpLines(4, 1)[1]), "Haus");
    EXPECT_EQ(dumpLines(4, 1)[1], "Haus\tház\tein\\nHaus"); // the memo's text, as dump writes it

    EXPECT_EQ(RunAdmin({"find", table, "--index", "NONE", "x"}).ExitCode, 1);
    EXPECT_EQ(RunAdmin({"find", table, "x"}).ExitCode, 2);
    EXPECT_EQ(RunAdmin({"find", table, "--index", "DEU", "x", "--count", "0"}).ExitCode, 2);
}
