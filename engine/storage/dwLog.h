// TdwLog: a diagnostic log of text lines, the optional sink of the page manager.
//
// A message is written when its severity is at or below the threshold (the
// default -1 writes nothing). A line holds the severity label ("ERR" for 1,
// "War" for 2, three blanks otherwise), the local time "yyyy-mm-dd hh:nn:ss.zzz",
// in CSV form also the subsystem, and the message, separated by " " (formatted)
// or ";" (CSV), ended by CR LF.
//
// Files are numbered: the path "/tmp/Log.txt" gives "/tmp/Log0001.txt",
// "/tmp/Log0002.txt", ... Writing continues in the highest-numbered file; once
// it has reached the size limit the next number is started and the oldest files
// beyond the count limit are deleted. After 9999 the remaining files are
// renumbered from 0001. A CSV file starts with a header line. A path that begins
// with "%TEMP%" lies in the system's temporary directory.
//
// Lines are ANSI text (the platform's code page, Windows-1250; characters it
// cannot hold become "?"); file names stay UTF-8. One internal mutex guards every field, so a log may
// be shared by several threads.
#pragma once

#include "engine/core/TdbMessages.h"
#include "engine/core/dwUtils.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

class TdwLog {
public:
    static constexpr int32_t kFormatted = 0;
    static constexpr int32_t kCsv = 1;
    static constexpr int32_t kMaxFileNumber = 9999;

    TdwLog() = default;
    ~TdwLog();
    TdwLog(const TdwLog&) = delete;
    TdwLog& operator=(const TdwLog&) = delete;

    // Changing the path or the format closes the current file; the next message
    // opens the right one.
    std::u16string FilePath() const;
    void SetFilePath(std::u16string Value);
    int32_t Format() const;
    void SetFormat(int32_t Value); // kFormatted or kCsv, else std::invalid_argument
    int32_t SeverityThreshold() const;
    void SetSeverityThreshold(int32_t Value);
    int64_t LogFileSize() const;
    void SetLogFileSize(int64_t Value); // bytes, at least 1
    int32_t LogFileCount() const;
    void SetLogFileCount(int32_t Value); // at least 1
    // The CSV header's columns after "SEVERITY", "TIMESTAMP" and "SUBSYSTEM".
    void SetHeader(std::u16string Value);

    // Writes one line when Severity is at or below the threshold. Format is a
    // message template with %s and %d filled from Args (taken as it is when they
    // do not fit). Raises Exception "Cannot create log file \"...\"" when a file
    // cannot be created.
    void Log(int32_t Severity, std::u16string_view SubSystem, std::u16string_view Format,
             const TTdbMsgArgs& Args = {});

    // The file the next line goes to (empty before the first line is written).
    std::string CurrentFileName() const;
    void Close();

private:
    void CloseFile();
    void OpenFile();
    void StartNewFile();
    std::string NumberedFileName(int32_t Number) const;
    std::string ExpandedPath() const;

    mutable std::mutex FMutex;
    std::u16string FFilePath = u"%TEMP%\\Log.txt";
    std::FILE* FFileHdl = nullptr;
    int32_t FFormat = kFormatted;
    int32_t FSeverityThreshold = -1;
    int64_t FLogFileSize = 20480000;
    int64_t FCurrentLogFileSize = 0;
    int32_t FLogFileCount = 5;
    int32_t FFileNumber = 0; // number of the open file, 0 when none is open
    std::u16string FHeader = u"\"MESSAGE\"";
    std::u16string FSeparator = u" ";
};
