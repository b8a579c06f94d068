/*
 * Builds real dictionary tables for the data-access tests by running lexorda-admin as a child
 * process. create-dictionary makes the table with German and Hungarian collations, and import
 * fills it from a TSV written beside the directory. SampleLines supplies the rows, and
 * DictionaryTest::SetUp builds a "dict" table in the fixture's temporary directory. Bind then
 * creates a database component and a table on Deu_Hun with the chosen index, which tests open
 * themselves. TearDown releases both.
 */
#include "DictionaryFixture.h"

#include <filesystem>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

extern char** environ;

int RunAdminCommand(const std::vector<std::string>& args) {
    const std::string program = std::string(LEXORDA_BIN_DIR) + "/lexorda-admin";
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The argv pointers point into all, which must stay alive until posix_spawn has returned.
    for (std::string& arg : all)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only failures are worth seeing: progress and results go away.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // Gives -1 for a failed spawn or a child ended by a signal, so such a run never matches the 0
    // that the callers assert.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

std::string WriteTsv(const std::string& dir, const std::vector<std::string>& lines) {
    const std::string path = dir + "/words.tsv";
    std::ofstream out(path, std::ios::binary);
    out << "DEU\tHUN\tLEIR\n";
    for (const std::string& line : lines)
        out << line << '\n';
    return path;
}

}  // namespace

void MakeDictionary(const std::string& dir, const std::vector<std::string>& lines) {
    ASSERT_EQ(RunAdminCommand({"create-dictionary", dir, "--collation", "DEU:German", "--collation", "HUN:Hungarian"}), 0);
    if (!lines.empty()) {
        // The word file is written in dir's parent, not inside the dictionary directory itself.
        ASSERT_EQ(RunAdminCommand({"import", dir + "/Deu_Hun", WriteTsv(dir + "/..", lines)}), 0);
    }
}

std::vector<std::string> SampleLines() {
    std::vector<std::string> lines;
    char line[80];
    for (int i = 0; i < kSampleWords; ++i) {
        // Word i gets Hungarian number 29 - i. Two-digit numbers keep text order equal to numeric
        // order, which gives the reversed DEU and HUN orders.
        std::snprintf(line, sizeof line, "Wort%02d\tszó%02d\tLeírás %02d", i, kSampleWords - 1 - i, i);
        lines.push_back(line);
    }
    lines.push_back("Straße\tutca\tfőnév; ő, ű, ß\\nmásodik sor\\n\\nvége");
    return lines;
}

void DictionaryTest::SetUp() {
    std::filesystem::create_directory(FDir.File("dict"));
    MakeDictionary(FDir.File("dict"), SampleLines());
}

void DictionaryTest::TearDown() {
    // The table is released before the database it was bound to.
    FTable.reset();
    FDatabase.reset();
}

void DictionaryTest::Bind(const std::string& dir, const std::u16string& indexName) {
    FDatabase = std::make_unique<TTdbDatabase>();
    FDatabase->SetDatabaseName(u"TdbDatabase1");
    FDatabase->SetLocation(std::filesystem::path(dir).u16string());
    FTable = std::make_unique<TTdbTable>();
    FTable->Name = u"Table1";
    FTable->SetDatabaseName(u"TdbDatabase1");
    FTable->SetTableName(u"Deu_Hun");
    FTable->SetIndexName(indexName);
}
