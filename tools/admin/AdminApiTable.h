// A table opened by a subcommand through the engine's handle API, as the
// dictionary's data access opens it: a session on the table's directory, the
// table opened in it (a relation handle) and a cursor of its own (a table
// handle), freed in the reverse order however the command ends. Exclusively
// for the commands that change the table, read-only for those that only look,
// shared with every right for those that work beside other programs.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

class TAdminApiTable {
public:
    static constexpr uint16_t kChange = 0x10F;   // every right, exclusive use
    static constexpr uint16_t kInspect = 0x400;  // read only, beside other programs
    static constexpr uint16_t kShare = 0x0F;     // every right, beside other programs

    // Table: a table file, or a table name that gets the level 6 extension
    // (or ".dat" when only such a file exists).
    TAdminApiTable(const std::string& table, const std::string& key, uint16_t rights);
    ~TAdminApiTable();
    TAdminApiTable(const TAdminApiTable&) = delete;
    TAdminApiTable& operator=(const TAdminApiTable&) = delete;

    // Opens the database (the table's directory) in a session of its own;
    // on failure writes the engine's message to err.
    bool OpenDatabase(std::ostream& err);
    // Opens the database, the table and a cursor on it; on failure writes
    // the engine's message to err.
    bool Open(std::ostream& err);

    // Frees the cursor and closes the table (written to the disk); on failure
    // writes the engine's message to err.
    bool Close(std::ostream& err);

    int16_t SessHdl() const { return FSessHdl; }
    int16_t RltnHdl() const { return FRltnHdl; }
    int16_t TableHdl() const { return FTableHdl; }
    // The table file as the command names it (a whole path).
    const std::u16string& FileName() const { return FFileName; }

    // The session's last error message (TdbSessGetLastError) and its engine code.
    std::string LastError() const;
    int16_t LastErrorCode() const;
    // Writes the last error message to err and returns kAdminFailed.
    int Failed(std::ostream& err) const;

private:
    void ResolveFileName();

    std::string FTable;
    std::u16string FFileName;
    std::u16string FKey;
    uint16_t FRights;
    int16_t FSessHdl = 0;
    int16_t FRltnHdl = 0;
    int16_t FTableHdl = 0;
};
