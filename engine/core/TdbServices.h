// TTdbServices: one session's settings, its last-error record and its log.
//
// Owned by the session; one thread at a time drives a session, so nothing
// here is guarded. The last-error record describes exactly one error: every
// store replaces all of it. The log file is open exactly while FLogLevel is
// above 0.
#pragma once

#include "engine/core/TdbError.h"

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

enum class TTdbIsolationLevel { tilNone, tilDirtyRead, tilReadCommited, tilRepeatableRead };
enum class TTdbDatabaseType { dbtDbDirectory = 0, dbtSingleFile = 1 };

class TdwFileSystem;

// Supplies the key of a table: the session handle, the table name and a buffer
// of 256 characters to fill; a non-zero answer ends the attempts.
using TTdbPasswordCallback = std::function<int32_t(int16_t SessionHdl, const std::u16string& TableName,
                                                   char16_t* Buffer)>;

constexpr int16_t kTdbRecordNotFound = 19;
constexpr int16_t kTdbMaxLogLevel = 4;
constexpr int kTdbLogGenerations = 5;

class TTdbServices {
public:
    explicit TTdbServices(int16_t sessionHdl);
    // Closes the log (with its closing line) if it is open.
    ~TTdbServices();
    TTdbServices(const TTdbServices&) = delete;
    TTdbServices& operator=(const TTdbServices&) = delete;

    // Plain settings of the session.
    int16_t FSessionHdl;
    bool FCaseSensitive = false;
    char16_t FDecimalChar = u',';
    bool FAutoCreateIndexes = true;
    uint32_t FStation = 0;
    std::u16string FIDName;
    std::u16string FGetCD;   // read-only directories
    std::u16string FNetDrv;  // network directories
    TTdbIsolationLevel FIsolationLevel = TTdbIsolationLevel::tilNone;
    TTdbDatabaseType FDataBaseType = TTdbDatabaseType::dbtDbDirectory;
    int32_t FLockingTimeout = 0;  // milliseconds
    int32_t DefBlobBlockSize = 512;
    int32_t DefIndPageSize = 4096;
    TTdbPasswordCallback FPasswordCallback;

    // The file systems of the open database (not owned): the table files, the
    // lock files, plain files. The session is open exactly while
    // FDataFileSystem is set.
    TdwFileSystem* FDataFileSystem = nullptr;
    TdwFileSystem* FLockFileSystem = nullptr;
    TdwFileSystem* FOSFileSystem = nullptr;

    // The directory for log and temporary files, always with a trailing "/";
    // an empty one means the system temporary directory.
    const std::u16string& PrivateDir() const { return FPrivateDir; }
    void SetPrivateDir(std::u16string dir);

    // Last error. Every operation returns the stored code negated, so that a
    // failing operation can hand it straight back as its own result. Code 9999
    // stores nothing (and returns the previous code negated); every other code
    // but 19 writes a log line at level 2.
    int16_t ClearLastError();
    int16_t SetLastError(int16_t code, const std::u16string& description);
    int16_t SetLastError(int16_t code, const TTdbMsgArgs& args);
    int16_t SetLastError(const ETdbEngine& exc);
    int16_t SetLastCompilerError(const ETdbCompilerError& exc);
    // As SetLastError with a description, plus the expression and the position
    // in it. With overwrite false an error already recorded is kept.
    int16_t SetLastErrorPos(int16_t code, const std::u16string& description, uint16_t position,
                            const std::u16string& expression, bool overwrite);
    // Stores msg as it is, plus the expression and the position in it.
    int16_t SetLastErrorMsgPos(int16_t code, const std::u16string& msg, int32_t position,
                               const std::u16string& expression);
    // The last error as an exception to raise, or nullptr when none is recorded.
    std::unique_ptr<ETdbEngine> CreateLastErrorExc() const;

    int16_t LastErrorCode() const { return FLastErrorCode; }
    const std::u16string& LastErrorMsg() const { return FLastErrorMsg; }
    const std::u16string& LastErrorUnitName() const { return FLastErrorUnitName; }
    const std::u16string& LastErrorLine() const { return FLastErrorLine; }
    uint16_t LastErrorLineNo() const { return FLastErrorLineNo; }
    uint16_t LastErrorPos() const { return FLastErrorPos; }

    // Engine log. Turning it on rotates the generations of the log file and
    // starts a fresh one; values are clamped to 0..4. Returns 0, or the negated
    // error when the log file cannot be created (logging then stays off).
    int16_t SetLogLevel(int16_t value);
    int16_t LogLevel() const { return FLogLevel; }
    // Writes one line when logging is on and level is not above the log level.
    void LogMessage(int16_t level, std::u16string_view subSystem, std::u16string_view msgText);
    // The log file of one generation (1 is the current one).
    std::u16string LogFilePath(int sequence) const;

private:
    int16_t StoreLastError(int16_t code, std::u16string message);
    void StorePosition(const std::u16string& expression, int32_t position);
    void RotateLogFiles();

    std::u16string FPrivateDir;

    int16_t FLastErrorCode = 0;
    std::u16string FLastErrorMsg;
    std::u16string FLastErrorUnitName;
    std::u16string FLastErrorLine;
    uint16_t FLastErrorLineNo = 0;
    uint16_t FLastErrorPos = 0;

    int16_t FLogLevel = 0;
    std::ofstream FLogFile;
};
