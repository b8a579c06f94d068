// A stored table opened by a subcommand with all its files: exclusively for the
// commands that change it, shared read-only for those that only look. The tool
// is its own process, so it keeps a page manager and a session of its own.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>

#include "engine/core/TdbServices.h"
#include "engine/storage/TdbBaseTable.h"
#include "engine/storage/TdbPageMan.h"

// A table file, or a table name that gets the level 6 extension (or ".dat"
// when only such a file exists).
std::u16string AdminTableFile(const std::string& table);

struct TAdminBaseTable {
    static constexpr uint16_t kChange = 0x10F;   // every right, exclusive use
    static constexpr uint16_t kInspect = 0x400;  // shared read-only

    // Table: as AdminTableFile.
    TAdminBaseTable(const std::string& table, const std::string& key, uint16_t rights);

    // Opens and sets the table up; on failure writes the engine's message to err.
    bool Open(std::ostream& err);
    // The session's last error message.
    std::string LastError() const;
    // Writes the last error message to err and returns kAdminFailed.
    int Failed(std::ostream& err) const;

    TTdbPageManager Manager;
    TdwOSFileSystem FileSystem;
    TTdbServices Services{1};
    std::unique_ptr<TTdbBaseTable> Table;
};

// Prints "what: done of count" on err every Step items and at the end.
class TAdminProgress {
public:
    TAdminProgress(std::ostream& err, std::string what, int32_t step = 100000) : FErr(err), FWhat(std::move(what)), FStep(step) {}
    void operator()(int32_t done, int32_t count);

private:
    std::ostream& FErr;
    std::string FWhat;
    int32_t FStep;
    int32_t FLast = -1;
};
