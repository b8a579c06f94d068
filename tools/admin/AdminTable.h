// A table file opened read-only and shared by an inspecting subcommand, with
// its definitions. The tool is its own process, so it keeps a page manager of
// its own.
#pragma once

#include <iosfwd>
#include <string>

#include "engine/core/TdbServices.h"
#include "engine/storage/TdbHeapDataFile.h"
#include "engine/storage/TdbPageMan.h"

struct TAdminTable {
    TAdminTable(const std::u16string& fileName, const std::u16string& key, int32_t cacheKb);

    // Opens the file; on failure writes the engine's message to err and
    // returns false.
    bool Open(std::ostream& err);

    TTdbPageManager Manager;
    TdwOSFileSystem FileSystem;
    TTdbServices Services{1};
    TdwCryptor Cryptor;
    TTdbHeapDataFile File;
    int32_t Capacity = 0;
    std::u16string Collation;
    TTdbTypeDefs Types;
    TTdbColumnDefs Columns;
    TTdbCheckDefs Checks;
    TTdbCandidateKeyDefs Keys;
    TTdbForeignKeyDefs ForeignKeys;
};
