// The dictionary subcommands of lexorda-admin as processes: create-dictionary,
// import, dump --index, check, the index commands, rename-table, sample-words.
#include <gtest/gtest.h>

#include "AdminProcess.h"
#include "tests/platform/os/TempDir.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace {

// LEXORDA_SOURCE_DIR has to be defined as a macro at compile time; the admin process then reads
// the word list from that directory at run time.
const std::string kWordList = std::string(LEXORDA_SOURCE_DIR) + "/data/deu_hun.tsv";

// Splits Text at each '\n' and drops the newline. A final newline adds no empty line, so "a\nb\n"
// gives {"a", "b"}. A '\r' before a newline stays at the end of its line.
std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> lines;
    std::istringstream in(Text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The given column of every data line of a dump.
std::vector<std::string> Column(const std::string& Dump, size_t Index) {
    // Reads Index + 1 tab-separated fields from each line and keeps the last one read. For the
    // line "a\tb\tc" with Index 1 it reads "a", then "b", and yields "b".
    std::vector<std::string> values;
    const auto lines = Lines(Dump);
    for (size_t i = 1; i < lines.size(); ++i) {
        std::istringstream in(lines[i]);
        std::string field;
        for (size_t j = 0; j <= Index; ++j) std::getline(in, field, '\t');
        values.push_back(field);
    }
    return values;
}

// Each test gets its own TempDir, and every dictionary lives in a subdirectory of it. Several
// dictionaries in one test, such as "a" and "b", therefore do not clash.
class DictionaryCommandsTest : public ::testing::Test {
protected:
    // The admin commands take the table path without an extension. The files on disk carry one,
    // such as Deu_Hun.tdbt and Deu_Hun!HUN.tdbi.
    std::string Table(const std::string& Dir = "a") const { return FDir.File(Dir) + "/Deu_Hun"; }
    // DEU gets German collation and HUN gets Hungarian, and the HUN and DEU indexes used below
    // rely on that. An ASSERT here only returns from this helper, so the calling test goes on
    // after a failure.
    void MakeDictionary(const std::string& Dir, const std::string& Tsv) {
        const auto created = RunAdmin({"create-dictionary", FDir.File(Dir), "--collation", "DEU:German",
                                       "--collation", "HUN:Hungarian"});
        ASSERT_EQ(created.ExitCode, 0) << created.Err;
        const auto imported = RunAdmin({"import", Table(Dir), Tsv});
        ASSERT_EQ(imported.ExitCode, 0) << imported.Err;
    }
    TempDir FDir;
};

} // namespace

TEST_F(DictionaryCommandsTest, TheWordListImportsChecksCleanAndListsInCollationOrder) {
    MakeDictionary("a", kWordList);
    // A sound table makes check exit 0 with no output. Problems would print one tab-separated line
    // each, as the missing-index case below shows.
    const auto check = RunAdmin({"check", Table()});
    EXPECT_EQ(check.ExitCode, 0) << check.Out << check.Err;
    EXPECT_EQ(check.Out, "");

    // With --index HUN the records come out in that index's order, so column 1 shows the Hungarian
    // collation order.
    const auto byHun = RunAdmin({"dump", Table(), "--index", "HUN"});
    ASSERT_EQ(byHun.ExitCode, 0) << byHun.Err;
    const auto hun = Column(byHun.Out, 1);
    // 1770 is the number of data lines the word list gives; Column already left out the header.
    ASSERT_EQ(hun.size(), 1770u);
    // Hungarian readers expect cs after every c..., ö after o..., sz after s...
    const auto firstStarting = [&](const std::string& Prefix) {
        return std::find_if(hun.begin(), hun.end(), [&](const std::string& w) { return w.rfind(Prefix, 0) == 0; }) -
               hun.begin();
    };
    // Turns the reverse iterator of the last match into a forward position. With 10 words and the
    // last match at 7, the match is found 2 steps from rbegin, rend() - it is 8, and subtracting 1
    // gives 7.
    const auto lastStarting = [&](const std::string& Prefix) {
        return hun.rend() - std::find_if(hun.rbegin(), hun.rend(),
                                         [&](const std::string& w) { return w.rfind(Prefix, 0) == 0; }) - 1;
    };
    // In byte order "cs" sorts after "ci" but before "cu". The check on the next line is what
    // tells Hungarian collation, which puts cs after all other c-words, apart from byte order.
    EXPECT_LT(lastStarting("ci"), firstStarting("cs"));
    EXPECT_LT(lastStarting("cu"), firstStarting("cs"));
    EXPECT_LT(lastStarting("ot"), firstStarting("ö"));
    EXPECT_LT(lastStarting("sü"), firstStarting("sz"));
    EXPECT_LT(lastStarting("sz"), firstStarting("t"));

    const auto byDeu = RunAdmin({"dump", Table(), "--index", "DEU"});
    const auto deu = Column(byDeu.Out, 0);
    ASSERT_EQ(deu.size(), 1770u);
    // In UTF-8, ä starts with a byte above every ASCII letter, so byte order would put "ähnlich"
    // after "alle". German collation places it between "Affe" and "alle".
    EXPECT_EQ(deu.front(), "ab");
    EXPECT_LT(std::find(deu.begin(), deu.end(), "Affe"), std::find(deu.begin(), deu.end(), "ähnlich"));
    EXPECT_LT(std::find(deu.begin(), deu.end(), "ähnlich"), std::find(deu.begin(), deu.end(), "alle"));

    // A dump imported into a new dictionary gives the same dumps.
    const std::string dumpFile = FDir.File("dump.tsv");
    // A plain dump, without --index, is imported into a second dictionary "b". This checks that
    // dump output is valid import input.
    FDir.Write("dump.tsv", RunAdmin({"dump", Table()}).Out);
    MakeDictionary("b", dumpFile);
    // The comparison covers record order too, not only the set of entries.
    EXPECT_EQ(RunAdmin({"dump", Table("b")}).Out, RunAdmin({"dump", Table()}).Out);
    EXPECT_EQ(RunAdmin({"dump", Table("b"), "--index", "HUN"}).Out, byHun.Out);
    EXPECT_EQ(RunAdmin({"dump", Table("b"), "--index", "DEU"}).Out, byDeu.Out);
}

TEST_F(DictionaryCommandsTest, ABadFileIsRefusedWholeWithEveryBadLine) {
    MakeDictionary("a", kWordList);
    const std::string before = RunAdmin({"dump", Table()}).Out;
    FDir.Write("bad.tsv", "DEU\tHUN\tLEIR\n"
                          "gut\tjó\tjó szó\n"
                          "nur zwei\tfelder\n"
                          "Straße\tút\tEin ñ Zeichen\n"
                          "Zeichen\t" + std::string(41, 'x') + "\tlang\n"
                          "Euro\tñ\tx\n"
                          "Rück\\qstrich\tx\ty\n");
    // Refused data gives exit code 1; a bad command line gives 2 in the dump and eval tests.
    const auto imported = RunAdmin({"import", Table(), FDir.File("bad.tsv")});
    EXPECT_EQ(imported.ExitCode, 1);
    EXPECT_EQ(Lines(imported.Err),
              (std::vector<std::string>{"line 3: 2 fields where the first line names 3",
                                        "line 4: column LEIR: a character the table's code page cannot hold",
                                        "line 5: column HUN: text too long (41 characters, at most 40)",
                                        "line 6: column HUN: a character the column's code page cannot hold",
                                        "line 7: column DEU: a backslash that is not \\t, \\n or \\\\",
                                        "nothing imported"}));
    FDir.Write("unknown.tsv", "DEU\tNOPE\nx\ty\n");
    const auto unknown = RunAdmin({"import", Table(), FDir.File("unknown.tsv")});
    EXPECT_EQ(unknown.ExitCode, 1);
    EXPECT_EQ(Lines(unknown.Err).front(), "line 1: unknown column NOPE");
    // Neither refused import changed the table, since its dump matches the one taken before.
    EXPECT_EQ(RunAdmin({"dump", Table()}).Out, before);
}

TEST_F(DictionaryCommandsTest, ImportIntoAFilledTableKeepsTheIndexesCurrent) {
    MakeDictionary("a", kWordList);
    // The header can name the columns in any order; here HUN comes before DEU, and values go to
    // the columns by name.
    FDir.Write("more.tsv", "HUN\tDEU\naaa\tZzz\n");
    const auto imported = RunAdmin({"import", Table(), FDir.File("more.tsv")});
    ASSERT_EQ(imported.ExitCode, 0) << imported.Err;
    // check passing after the insert means every index took the new record.
    EXPECT_EQ(RunAdmin({"check", Table()}).ExitCode, 0);
    const auto hun = Column(RunAdmin({"dump", Table(), "--index", "HUN"}).Out, 1);
    EXPECT_EQ(hun.size(), 1771u);
    const auto aaa = std::find(hun.begin(), hun.end(), "aaa");
    ASSERT_NE(aaa, hun.end());
    // std::string's operator< compares bytes. The entry before "aaa" must be smaller in that
    // sense, and the entry after it is the word list's "abbahagy; befejeződik".
    EXPECT_LT(*(aaa - 1), "aaa");
    EXPECT_EQ(*(aaa + 1), "abbahagy; befejeződik");
    // "Zzz" sorts after every German word of the list.
    EXPECT_EQ(Column(RunAdmin({"dump", Table(), "--index", "DEU"}).Out, 0).back(), "Zzz");
}

TEST_F(DictionaryCommandsTest, IndexCommandsAndRename) {
    MakeDictionary("a", kWordList);
    // The arguments are the index name, then a comma-separated column list, then --unique. The
    // index file is named table!INDEX.tdbi and lies beside the table.
    const auto created = RunAdmin({"create-index", Table(), "BOTH", "HUN, DEU", "--unique"});
    EXPECT_EQ(created.ExitCode, 0) << created.Err;
    EXPECT_TRUE(std::filesystem::exists(FDir.File("a/Deu_Hun!BOTH.tdbi")));
    // A second create-index with a name already in use fails with exit 1 and the message below.
    const auto again = RunAdmin({"create-index", Table(), "BOTH", "HUN"});
    EXPECT_EQ(again.ExitCode, 1);
    EXPECT_EQ(again.Err, "Index \"BOTH\" already open\n");
    EXPECT_EQ(RunAdmin({"check", Table()}).ExitCode, 0);

    // Once an index file is deleted, check reports the index as a tab-separated line with the
    // table name, the word Index, the index name, a number and the message.
    std::filesystem::remove(FDir.File("a/Deu_Hun!HUN.tdbi"));
    const auto lost = RunAdmin({"check", Table()});
    EXPECT_EQ(lost.ExitCode, 1);
    EXPECT_EQ(lost.Out, "Deu_Hun\tIndex\tHUN\t1\tIndex cannot be found\n");
    // rebuild-indexes fails while an index file is missing. The index has to be dropped and
    // created again first, and then rebuilding succeeds.
    EXPECT_EQ(RunAdmin({"rebuild-indexes", Table()}).ExitCode, 1);
    EXPECT_EQ(RunAdmin({"drop-index", Table(), "HUN"}).ExitCode, 0);
    EXPECT_EQ(RunAdmin({"create-index", Table(), "HUN", "HUN"}).ExitCode, 0);
    const auto rebuilt = RunAdmin({"rebuild-indexes", Table()});
    EXPECT_EQ(rebuilt.ExitCode, 0) << rebuilt.Err;
    // The expected output fixes the order in which the rebuilt indexes are listed: DEU, BOTH, HUN.
    EXPECT_EQ(rebuilt.Out, "rebuilt: DEU\nrebuilt: BOTH\nrebuilt: HUN\n");
    EXPECT_EQ(RunAdmin({"check", Table()}).ExitCode, 0);

    // The new name is given without a directory. The table, memo and index files all take it, and
    // the old .tdbt is gone.
    const auto renamed = RunAdmin({"rename-table", Table(), "Szotar"});
    EXPECT_EQ(renamed.ExitCode, 0) << renamed.Err;
    EXPECT_FALSE(std::filesystem::exists(FDir.File("a/Deu_Hun.tdbt")));
    for (const char* file : {"Szotar.tdbt", "Szotar.tdbm", "Szotar!DEU.tdbi", "Szotar!HUN.tdbi", "Szotar!BOTH.tdbi"})
        EXPECT_TRUE(std::filesystem::exists(FDir.File(std::string("a/") + file))) << file;
    EXPECT_EQ(RunAdmin({"check", FDir.File("a/Szotar")}).ExitCode, 0);
}

TEST_F(DictionaryCommandsTest, SampleWordsAreDeterministicAndImport) {
    // The same count and seed must give byte-identical output, and a different seed must give
    // different output.
    const auto first = RunAdmin({"sample-words", "2000", "--seed", "7"});
    ASSERT_EQ(first.ExitCode, 0);
    EXPECT_EQ(RunAdmin({"sample-words", "2000", "--seed", "7"}).Out, first.Out);
    EXPECT_NE(RunAdmin({"sample-words", "2000", "--seed", "8"}).Out, first.Out);
    const auto lines = Lines(first.Out);
    // 2000 sample lines plus the header line.
    ASSERT_EQ(lines.size(), 2001u);
    EXPECT_EQ(lines[0], "DEU\tHUN\tLEIR");
    size_t withBreak = 0;
    for (const std::string& description : Column(first.Out, 2)) {
        std::string text = description;
        // Turns each escaped "\n" back into one newline, so an escaped line break counts as one
        // character.
        for (size_t at; (at = text.find("\\n")) != std::string::npos;) text.replace(at, 2, "\n");
        size_t chars = 0;
        // Counts UTF-8 characters by skipping continuation bytes (10xxxxxx). For example, "ő" is
        // two bytes, one of them a continuation byte, so it adds 1.
        for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
        EXPECT_GE(chars, 20u);
        EXPECT_LE(chars, 400u);
        withBreak += text.find('\n') != std::string::npos;
    }
    // At least 101 of the 2000 descriptions must hold a line break.
    EXPECT_GT(withBreak, 100u);
    FDir.Write("sample.tsv", first.Out);
    // The sample output must import into a fresh dictionary and check clean.
    MakeDictionary("s", FDir.File("sample.tsv"));
    EXPECT_EQ(RunAdmin({"check", Table("s")}).ExitCode, 0);
}

TEST_F(DictionaryCommandsTest, ImportReadsEveryLineEnding) {
    // All four files hold the same two records. They differ only in line endings: LF, CRLF, no
    // final newline, and an extra blank line at the end.
    const struct {
        const char* Name;
        std::string Text;
    } files[] = {
        {"lf", "DEU\tHUN\tLEIR\nHaus\th\xC3\xA1z\tein \\n Haus\nBaum\tfa\t\n"},
        {"crlf", "DEU\tHUN\tLEIR\r\nHaus\th\xC3\xA1z\tein \\n Haus\r\nBaum\tfa\t\r\n"},
        {"unended", "DEU\tHUN\tLEIR\nHaus\th\xC3\xA1z\tein \\n Haus\nBaum\tfa\t"},
        {"blank-last", "DEU\tHUN\tLEIR\nHaus\th\xC3\xA1z\tein \\n Haus\nBaum\tfa\t\n\n"},
    };
    std::string first;
    for (const auto& file : files) {
        SCOPED_TRACE(file.Name);
        const std::string dir = file.Name;
        // This dictionary is created without --collation options.
        ASSERT_EQ(RunAdmin({"create-dictionary", FDir.File(dir)}).ExitCode, 0);
        FDir.Write(dir + ".tsv", file.Text);
        const auto imported = RunAdmin({"import", Table(dir), FDir.File(dir + ".tsv")});
        ASSERT_EQ(imported.ExitCode, 0) << imported.Err;
        // Each file must give exactly 2 records. So the trailing blank line adds no record, and in
        // the CRLF file the final '\r' must not stay in the empty LEIR of "Baum".
        EXPECT_EQ(imported.Out, "imported: 2\n");
        const std::string dump = RunAdmin({"dump", Table(dir)}).Out;
        // The first file's dump is the reference, and every later dump must equal it.
        if (first.empty()) first = dump;
        EXPECT_EQ(dump, first);
    }
    // The escaped "\n" stays escaped in the dump, and the empty LEIR prints as an empty field.
    EXPECT_EQ(Column(first, 2), (std::vector<std::string>{"ein \\n Haus", ""}));
}
