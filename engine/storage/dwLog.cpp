/*
 * Writes log lines to a rotating series of numbered files named from the configured path, such as
 * "app0001.txt", "app0002.txt". Every public method takes FMutex; OpenFile, StartNewFile,
 * CloseFile, NumberedFileName and ExpandedPath take no lock and run under a caller that holds it,
 * except the destructor, which calls CloseFile without it. Log drops lines above the severity
 * threshold, opens the newest file on first use, and moves to a new file once the current one
 * reaches FLogFileSize. Changing the path or the format closes the file, so the next Log call
 * reopens under the new settings.
 */
#include "engine/storage/dwLog.h"

#include "engine/core/dwUtils.h"
#include "platform/locale/CodePages.h"
#include "platform/os/Directories.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <vector>

namespace os = platform::os;

namespace {

constexpr std::u16string_view kTempPrefix = u"%TEMP%";

// Severity 1 and 2 get a label; every other value gets three spaces, so the timestamp column stays
// aligned.
std::string SeverityLabel(int32_t Severity) {
    if (Severity == 1) return "ERR";
    if (Severity == 2) return "War";
    return "   ";
}

std::string LocalTimestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Milliseconds since the epoch modulo 1000 give the fraction of the current second that time_t
    // drops.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millis));
    return text;
}

// A CSV field that holds the separator or a line break, or starts with a quote,
// is quoted, so that a message such as a path with ";" keeps its column.
std::string CsvField(const std::string& Text) {
    // Examples: "a;b" becomes "\"a;b\"" and "\"x\"" becomes "\"\"\"x\"\"\"", because each embedded
    // quote is doubled; text with a quote only in the middle passes unchanged.
    if (Text.find_first_of(";\r\n") == std::string::npos && (Text.empty() || Text[0] != '"'))
        return Text;
    std::string quoted = "\"";
    for (char c : Text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

struct PathParts {
    std::string Directory; // with a trailing "/", or empty for the current one
    std::string Base;
    std::string Extension; // with its dot, or empty
};

// Example: "logs/app.txt" gives "logs/", "app" and ".txt"; "a.b.c" gives base "a.b" and extension
// ".c"; a leading dot, as in ".log", counts as part of the base.
PathParts SplitPath(const std::string& Path) {
    PathParts parts;
    const size_t slash = Path.rfind('/');
    const std::string name = slash == std::string::npos ? Path : Path.substr(slash + 1);
    if (slash != std::string::npos) parts.Directory = Path.substr(0, slash + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        parts.Base = name;
    } else {
        parts.Base = name.substr(0, dot);
        parts.Extension = name.substr(dot);
    }
    return parts;
}

// The numbers of the existing log files, ascending.
std::vector<int32_t> ExistingNumbers(const PathParts& Parts) {
    std::vector<os::DirectoryEntry> entries;
    std::vector<int32_t> numbers;
    if (!os::ListDirectory(Parts.Directory.empty() ? "." : Parts.Directory, entries))
        return numbers;
    // Only names of exactly base, four digits and extension match, e.g. "app0007.txt". Number 0 is
    // ignored, and a directory that cannot be listed yields no numbers, so numbering starts at 1.
    const size_t length = Parts.Base.size() + 4 + Parts.Extension.size();
    for (const auto& entry : entries) {
        const std::string& name = entry.Name;
        if ((entry.Attributes & os::kAttributeDirectory) != 0 || name.size() != length ||
            name.compare(0, Parts.Base.size(), Parts.Base) != 0 ||
            name.compare(length - Parts.Extension.size(), Parts.Extension.size(),
                         Parts.Extension) != 0)
            continue;
        const std::string digits = name.substr(Parts.Base.size(), 4);
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const int32_t number = std::stoi(digits);
        if (number > 0) numbers.push_back(number);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

} // namespace

TdwLog::~TdwLog() { CloseFile(); }

std::u16string TdwLog::FilePath() const {
    std::lock_guard guard(FMutex);
    return FFilePath;
}

void TdwLog::SetFilePath(std::u16string Value) {
    std::lock_guard guard(FMutex);
    // Closing first means the next Log call searches the numbered files of the new path.
    CloseFile();
    FFilePath = std::move(Value);
}

int32_t TdwLog::Format() const {
    std::lock_guard guard(FMutex);
    return FFormat;
}

void TdwLog::SetFormat(int32_t Value) {
    // An invalid value throws before any state changes, and setting the current format keeps the
    // open file.
    if (Value != kFormatted && Value != kCsv) throw std::invalid_argument("log format");
    std::lock_guard guard(FMutex);
    if (Value == FFormat) return;
    CloseFile();
    FFormat = Value;
    FSeparator = Value == kCsv ? u";" : u" ";
}

int32_t TdwLog::SeverityThreshold() const {
    std::lock_guard guard(FMutex);
    return FSeverityThreshold;
}

void TdwLog::SetSeverityThreshold(int32_t Value) {
    std::lock_guard guard(FMutex);
    FSeverityThreshold = Value;
}

int64_t TdwLog::LogFileSize() const {
    std::lock_guard guard(FMutex);
    return FLogFileSize;
}

void TdwLog::SetLogFileSize(int64_t Value) {
    // Values below 1 are rejected, because StartNewFile computes the count minus one files to
    // keep.
    if (Value < 1) throw std::invalid_argument("log file size");
    std::lock_guard guard(FMutex);
    FLogFileSize = Value;
}

int32_t TdwLog::LogFileCount() const {
    std::lock_guard guard(FMutex);
    return FLogFileCount;
}

void TdwLog::SetLogFileCount(int32_t Value) {
    if (Value < 1) throw std::invalid_argument("log file count");
    std::lock_guard guard(FMutex);
    FLogFileCount = Value;
}

void TdwLog::SetHeader(std::u16string Value) {
    std::lock_guard guard(FMutex);
    FHeader = std::move(Value);
}

void TdwLog::Log(int32_t Severity, std::u16string_view SubSystem, std::u16string_view Format,
                 const TTdbMsgArgs& Args) {
    std::lock_guard guard(FMutex);
    // Lower numbers are more severe; a line whose severity is above the threshold is dropped
    // before any formatting work.
    if (Severity > FSeverityThreshold) return;
    const std::string message =
        platform::locale::Utf16ToAnsi(FormatTdbMessage(Format, Args).value_or(std::u16string(Format)));
    const std::string separator = platform::locale::Utf16ToAnsi(FSeparator);

    std::string line = SeverityLabel(Severity) + separator + LocalTimestamp() + separator;
    // Only CSV lines carry the subsystem, and only the subsystem and message are quoted, since the
    // label and timestamp never hold the separator.
    if (FFormat == kCsv)
        line += CsvField(platform::locale::Utf16ToAnsi(SubSystem)) + separator + CsvField(message);
    else
        line += message;
    line += "\r\n";

    // The size is checked before writing, so a file can exceed FLogFileSize by one line, and the
    // line that finds it full goes to the new file.
    if (FFileHdl == nullptr)
        OpenFile();
    else if (FCurrentLogFileSize >= FLogFileSize)
        StartNewFile();
    std::fwrite(line.data(), 1, line.size(), FFileHdl);
    std::fflush(FFileHdl);
    // The count includes the CRLF, so it matches the bytes on disk.
    FCurrentLogFileSize += static_cast<int64_t>(line.size());
}

std::string TdwLog::CurrentFileName() const {
    std::lock_guard guard(FMutex);
    // FFileNumber 0 means no file is open, which gives an empty name.
    return FFileNumber == 0 ? std::string() : NumberedFileName(FFileNumber);
}

void TdwLog::Close() {
    std::lock_guard guard(FMutex);
    CloseFile();
}

void TdwLog::CloseFile() {
    if (FFileHdl != nullptr) std::fclose(FFileHdl);
    FFileHdl = nullptr;
    FFileNumber = 0;
    FCurrentLogFileSize = 0;
}

// Continues the newest file unless it is full.
void TdwLog::OpenFile() {
    // The newest file is appended to unless its size cannot be read or has reached the limit, in
    // which case a new file is started.
    const std::vector<int32_t> numbers = ExistingNumbers(SplitPath(ExpandedPath()));
    if (numbers.empty()) return StartNewFile();
    const std::string name = NumberedFileName(numbers.back());
    os::DirectoryEntry entry;
    if (!os::GetEntryInfo(name, entry) || static_cast<int64_t>(entry.Size) >= FLogFileSize)
        return StartNewFile();
    FFileHdl = std::fopen(name.c_str(), "ab");
    // On failure FFileHdl stays null, so the next Log call tries again.
    if (FFileHdl == nullptr)
        throw Exception(u"Cannot create log file \"" + Utf8ToUtf16(name) + u"\"");
    FFileNumber = numbers.back();
    FCurrentLogFileSize = static_cast<int64_t>(entry.Size);
}

void TdwLog::StartNewFile() {
    CloseFile();
    const PathParts parts = SplitPath(ExpandedPath());
    std::vector<int32_t> numbers = ExistingNumbers(parts);
    // Room for the new file within the count limit.
    const size_t keep = static_cast<size_t>(FLogFileCount - 1);
    while (numbers.size() > keep) {
        std::remove(NumberedFileName(numbers.front()).c_str());
        numbers.erase(numbers.begin());
    }
    int32_t next = numbers.empty() ? 1 : numbers.back() + 1;
    // When the next number would pass kMaxFileNumber, the kept files are renumbered from 1; with
    // files 5 and 6 they become 1 and 2, and the new file is 3.
    if (next > kMaxFileNumber) {
        // Ascending, so a target name is always free when its turn comes.
        for (size_t i = 0; i < numbers.size(); ++i)
            std::rename(NumberedFileName(numbers[i]).c_str(),
                        NumberedFileName(static_cast<int32_t>(i) + 1).c_str());
        next = static_cast<int32_t>(numbers.size()) + 1;
    }
    const std::string name = NumberedFileName(next);
    FFileHdl = std::fopen(name.c_str(), "wb");
    if (FFileHdl == nullptr)
        throw Exception(u"Cannot create log file \"" + Utf8ToUtf16(name) + u"\"");
    FFileNumber = next;
    FCurrentLogFileSize = 0;
    if (FFormat == kCsv) {
        // Each new CSV file opens with a header row, with FHeader adding the remaining column
        // names; its bytes count toward the size limit.
        const std::string header =
            "\"SEVERITY\";\"TIMESTAMP\";\"SUBSYSTEM\";" + platform::locale::Utf16ToAnsi(FHeader) + "\r\n";
        std::fwrite(header.data(), 1, header.size(), FFileHdl);
        FCurrentLogFileSize = static_cast<int64_t>(header.size());
    }
}

std::string TdwLog::NumberedFileName(int32_t Number) const {
    const PathParts parts = SplitPath(ExpandedPath());
    char digits[8];
    // Four-digit padding matches the pattern ExistingNumbers accepts; 7 becomes "0007".
    std::snprintf(digits, sizeof digits, "%04d", static_cast<int>(Number));
    return parts.Directory + parts.Base + digits + parts.Extension;
}

// "%TEMP%\Log.txt" names Log.txt in the system's temporary directory.
std::string TdwLog::ExpandedPath() const {
    // Only a case-sensitive "%TEMP%" prefix is expanded; backslashes after it become "/", and one
    // leading separator is dropped before the rest is joined to the temporary directory.
    if (FFilePath.compare(0, kTempPrefix.size(), kTempPrefix) != 0) return Utf16ToUtf8(FFilePath);
    std::u16string rest = FFilePath.substr(kTempPrefix.size());
    std::replace(rest.begin(), rest.end(), u'\\', u'/');
    if (!rest.empty() && rest.front() == u'/') rest.erase(0, 1);
    return os::GetTempDirectory() + Utf16ToUtf8(rest);
}
