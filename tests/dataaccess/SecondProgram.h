// The dictionary table Deu_Hun in a directory as a second program has it: a
// database component of its own ("Other", edit locks on for Deu_Hun) and the
// table on it in DEU order, not yet open. Made in a forked child, it has a
// session of its own.
#pragma once

#include "dataaccess/TdbDatabase.h"
#include "dataaccess/TdbTable.h"

#include <filesystem>
#include <string>

struct TSecondProgram {
    explicit TSecondProgram(const std::string& Dir) {
        Database.SetDatabaseName(u"Other");
        Database.SetLocation(std::filesystem::path(Dir).u16string());
        Database.TableDefs.push_back({u"Deu_Hun", true});
        Table.SetDatabaseName(u"Other");
        Table.SetTableName(u"Deu_Hun");
        Table.SetIndexName(u"DEU");
    }
    TTdbDatabase Database;
    TTdbTable Table;  // closed before the database goes
};
