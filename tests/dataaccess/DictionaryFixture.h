// A real dictionary table (DEU collated German, HUN Hungarian, LEIR memo) in a
// fresh temporary directory, made and filled by lexorda-admin, and a table
// dataset bound to it the way the program binds Table1.
#pragma once

#include "dataaccess/TdbDatabase.h"
#include "dataaccess/TdbTable.h"
#include "tests/platform/os/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Runs lexorda-admin with the arguments; its exit code.
int RunAdminCommand(const std::vector<std::string>& args);
// Makes the table Deu_Hun in dir and imports the lines (DEU \t HUN \t LEIR, escaped).
void MakeDictionary(const std::string& dir, const std::vector<std::string>& lines);

// Thirty words whose DEU order is the reverse of their HUN order (Wort00 is
// szó29), and "Straße" first in DEU order and last in HUN order, with a memo
// of accented letters and line breaks.
std::vector<std::string> SampleLines();
inline constexpr int kSampleWords = 30;
inline constexpr char16_t kStrasseMemo[] = u"főnév; ő, ű, ß\r\nmásodik sor\r\n\r\nvége";

class DictionaryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A database component on the directory and a table on Deu_Hun with the index.
    void Bind(const std::string& dir, const std::u16string& indexName);

    TempDir FDir;
    std::unique_ptr<TTdbDatabase> FDatabase;
    std::unique_ptr<TTdbTable> FTable;
};
