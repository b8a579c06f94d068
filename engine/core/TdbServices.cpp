/*
 * Keeps one session's last-error record and its engine log file. Every error setter funnels into
 * StoreLastError, which wipes the whole record, stores the code and message, logs the error and
 * returns the code negated. The positional and compiler variants add the expression, position,
 * unit and line after that call, because it clears them. SetLogLevel opens and closes the log,
 * first moving older generations up in the private directory. LogMessage writes timestamped lines
 * only while the level is above 0.
 */
#include "engine/core/TdbServices.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>

namespace {

std::filesystem::path ToPath(std::u16string_view path) {
    return std::filesystem::path(Utf16ToUtf8(path));
}

std::u16string Decimal(int64_t value) {
    return Utf8ToUtf16(std::to_string(value));
}

// Pads with spaces on the left up to width; text that is already as wide or wider comes back whole
// and is never cut.
std::u16string RightAligned(std::u16string_view text, size_t width) {
    std::u16string out;
    if (text.size() < width) out.assign(width - text.size(), u' ');
    out += text;
    return out;
}

// Day.month.year and the time of day, local time.
std::u16string CurrentDateTime() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%d.%m.%Y %H:%M:%S", &local);
    return Utf8ToUtf16(text);
}

// Each tab becomes exactly one blank, so the length and every character position stay the same.
std::u16string TabsToBlanks(std::u16string text) {
    std::replace(text.begin(), text.end(), u'\t', u' ');
    return text;
}

// Out-of-range values stop at the nearest bound instead of wrapping: -1 gives 0 and 70000 gives
// 65535.
uint16_t ClampToUInt16(int32_t value) {
    return static_cast<uint16_t>(std::clamp<int32_t>(value, 0, UINT16_MAX));
}

// When the template cannot be formatted with these arguments, the raw template comes back behind a
// prefix, so every stored error has some text.
std::u16string FormatOrInvalid(int16_t code, const TTdbMsgArgs& args) {
    std::u16string_view messageTemplate = TdbMessageTemplate(code);
    if (auto message = FormatTdbMessage(messageTemplate, args)) return *message;
    return u"Invalid error message: " + std::u16string(messageTemplate);
}

}  // namespace

TTdbServices::TTdbServices(int16_t sessionHdl) : FSessionHdl(sessionHdl) {
    // An empty directory selects the system temporary directory, so FPrivateDir holds a usable
    // path from construction on.
    SetPrivateDir(u"");
}

TTdbServices::~TTdbServices() { SetLogLevel(0); }

void TTdbServices::SetPrivateDir(std::u16string dir) {
    if (dir.empty()) {
        std::error_code error;
        dir = Utf8ToUtf16(std::filesystem::temp_directory_path(error).string());
        // On an error the returned path is ignored and "/tmp" is taken instead.
        if (error) dir = u"/tmp";
    }
    // The slash is added so that LogFilePath can join file names straight on.
    if (dir.back() != u'/') dir += u'/';
    FPrivateDir = std::move(dir);
}

int16_t TTdbServices::ClearLastError() {
    FLastErrorCode = 0;
    FLastErrorMsg.clear();
    FLastErrorUnitName.clear();
    FLastErrorLine.clear();
    FLastErrorLineNo = 0;
    FLastErrorPos = 0;
    return 0;
}

int16_t TTdbServices::StoreLastError(int16_t code, std::u16string message) {
    // The silent code leaves the whole previous record, its code included, untouched and writes no
    // log line.
    if (code != kTdbSilentErrorCode) {
        ClearLastError();
        FLastErrorCode = code;
        FLastErrorMsg = std::move(message);
        // A record not found is the expected end of many searches.
        if (code != kTdbRecordNotFound) LogMessage(2, u"Error " + Decimal(code), FLastErrorMsg);
    }
    // The result is negated so that a failing caller can return it directly; after the silent code
    // it is the earlier code, or 0 when none is recorded.
    return static_cast<int16_t>(-FLastErrorCode);
}

void TTdbServices::StorePosition(const std::u16string& expression, int32_t position) {
    FLastErrorLine = TabsToBlanks(expression);
    FLastErrorPos = ClampToUInt16(position);
}

int16_t TTdbServices::SetLastError(int16_t code, const std::u16string& description) {
    return SetLastError(code, TTdbMsgArgs{description});
}

int16_t TTdbServices::SetLastError(int16_t code, const TTdbMsgArgs& args) {
    if (code == kTdbSilentErrorCode) return StoreLastError(code, {});
    return StoreLastError(code, FormatOrInvalid(code, args));
}

int16_t TTdbServices::SetLastError(const ETdbEngine& exc) {
    // Compiler errors take the route that also records the unit, line and position.
    if (auto compilerError = dynamic_cast<const ETdbCompilerError*>(&exc))
        return SetLastCompilerError(*compilerError);
    return StoreLastError(exc.Code(), exc.Message());
}

int16_t TTdbServices::SetLastCompilerError(const ETdbCompilerError& exc) {
    int16_t result = StoreLastError(exc.Code(), exc.Message());
    // These fields must be set after StoreLastError, because that call clears them.
    if (exc.Code() != kTdbSilentErrorCode) {
        FLastErrorUnitName = exc.ErrorUnitName();
        FLastErrorLineNo = ClampToUInt16(exc.ErrorLineNo());
        StorePosition(exc.ErrorLine(), exc.ErrorCharNo());
    }
    return result;
}

int16_t TTdbServices::SetLastErrorPos(int16_t code, const std::u16string& description,
                                      uint16_t position, const std::u16string& expression,
                                      bool overwrite) {
    // With overwrite false and an error already pending, that error is kept; nothing new is
    // formatted, stored or logged.
    if (!overwrite && FLastErrorCode != 0) return static_cast<int16_t>(-FLastErrorCode);
    int16_t result = SetLastError(code, description);
    if (code != kTdbSilentErrorCode) StorePosition(expression, position);
    return result;
}

int16_t TTdbServices::SetLastErrorMsgPos(int16_t code, const std::u16string& msg, int32_t position,
                                         const std::u16string& expression) {
    // The message is stored exactly as given, without template formatting.
    int16_t result = StoreLastError(code, msg);
    if (code != kTdbSilentErrorCode) StorePosition(expression, position);
    return result;
}

std::unique_ptr<ETdbEngine> TTdbServices::CreateLastErrorExc() const {
    // A code of zero (no error) or a negative code yields no exception.
    if (FLastErrorCode <= 0) return nullptr;
    return std::make_unique<ETdbEngine>(ETdbEngine::CreateMsg(FLastErrorCode, FLastErrorMsg));
}

std::u16string TTdbServices::LogFilePath(int sequence) const {
    char name[64];
    // Station 3 and sequence 1 give "TdbLog3_01.txt"; the %.2d format pads the sequence to two
    // digits.
    std::snprintf(name, sizeof name, "TdbLog%u_%.2d.txt", static_cast<unsigned>(FStation),
                  sequence);
    return FPrivateDir + Utf8ToUtf16(name);
}

// The oldest generation goes, every other moves one up, so that generation 1
// is free for the new file.
void TTdbServices::RotateLogFiles() {
    std::error_code ignored;
    // The loop walks from the highest generation down, so each target name is freed before it is
    // used: 5 is deleted, then 4 becomes 5, and so on until 1 becomes 2. Filesystem errors are
    // ignored.
    for (int sequence = kTdbLogGenerations; sequence >= 1; --sequence) {
        std::filesystem::path file = ToPath(LogFilePath(sequence));
        if (!std::filesystem::exists(file, ignored)) continue;
        if (sequence == kTdbLogGenerations)
            std::filesystem::remove(file, ignored);
        else
            std::filesystem::rename(file, ToPath(LogFilePath(sequence + 1)), ignored);
    }
}

int16_t TTdbServices::SetLogLevel(int16_t value) {
    if (FLogLevel <= 0 && value > 0) {
        RotateLogFiles();
        std::u16string path = LogFilePath(1);
        FLogFile.open(ToPath(path), std::ios::out | std::ios::trunc | std::ios::binary);
        if (!FLogFile.is_open()) {
            // Resets the stream's failure state so that a later open starts clean. FLogLevel is
            // not raised, so logging stays off.
            FLogFile.clear();
            return SetLastError(3, path);
        }
        // Levels above the maximum are cut down; for example, 9 gives 4.
        FLogLevel = std::min(value, kTdbMaxLogLevel);
        // This line is logged only after FLogLevel is set, because LogMessage writes nothing while
        // the level is 0.
        LogMessage(1, u"Services", u"ZererAZ log file opened");
    } else if (FLogLevel > 0 && value <= 0) {
        // The closing line is written before the level drops to 0; afterwards LogMessage would
        // skip it.
        LogMessage(1, u"Services", u"ZererAZ log file closed");
        FLogFile.close();
        FLogFile.clear();
        FLogLevel = 0;
    } else {
        // Handles a level change while the log is open, or any value while it is off. Negative
        // values become 0, so the file stays open exactly while the level is above 0.
        FLogLevel = std::clamp(value, int16_t{0}, kTdbMaxLogLevel);
    }
    return 0;
}

void TTdbServices::LogMessage(int16_t level, std::u16string_view subSystem,
                              std::u16string_view msgText) {
    // Level-1 messages appear at every active level; level-4 messages appear only at level 4.
    if (FLogLevel <= 0 || FLogLevel < level) return;
    std::u16string line = RightAligned(CurrentDateTime(), 12) + RightAligned(Decimal(level), 2) +
                          RightAligned(subSystem, 20) + std::u16string(msgText) + u"\n";
    FLogFile << Utf16ToUtf8(line);
    // Each line is flushed so it is in the file by the time the call returns.
    FLogFile.flush();
}
