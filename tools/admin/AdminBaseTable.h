// A stored table opened by a subcommand through a session of its own on the
// table's directory: exclusively for the commands that change it, without
// modification rights and read-only for those that only look. The commands
// open tables through the handle API (AdminApiTable.h); this object serves
// stress alone, which needs what the API does not give: a flush right after
// each operation, inside a transaction too (through the API a change reaches
// the disk only when the unlock thread gives the write lock back, at commit or
// at close).
#pragma once

#include <iosfwd>
#include <string>

#include "engine/core/TdbLocSess.h"
#include "engine/storage/TdbBaseTable.h"
#include "engine/storage/dwFileSystem.h"

// A table file, or a table name that gets the level 6 extension (or ".dat"
// when only such a file exists).
std::u16string AdminTableFile(const std::string& table);

struct TAdminBaseTable {
    static constexpr uint16_t kChange = 0x10F;   // every right, exclusive use
    static constexpr uint16_t kInspect = 0x400;  // read only, beside other programs
    static constexpr uint16_t kShare = 0x0F;     // every right, beside other programs

    // Table: as AdminTableFile.
    TAdminBaseTable(const std::string& table, const std::string& key, uint16_t rights);
    ~TAdminBaseTable();
    TAdminBaseTable(const TAdminBaseTable&) = delete;
    TAdminBaseTable& operator=(const TAdminBaseTable&) = delete;

    // Opens the table in the session's catalog and sets it up; Table then
    // points to the catalog's table. On failure writes the engine's message to err.
    bool Open(std::ostream& err);
    // The session's last error message and its code.
    std::string LastError() const;
    int16_t LastErrorCode() const;
    // Writes the last error message to err and returns kAdminFailed.
    int Failed(std::ostream& err) const;

    // The session's catalog; only after Open.
    TTdbCatalog& Catalog() const { return *FSession->Catalog(); }
    TTdbBaseTable* Table = nullptr;

private:
    bool OpenSession(std::ostream& err);

    std::u16string FFileName;
    std::u16string FKey;
    uint16_t FRights;
    int16_t FSessionHdl = 0;
    TTdbLocalSession* FSession = nullptr;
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
