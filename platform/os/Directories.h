// Directories, directory listings and the lookup of file names without regard to
// letter case. Paths are UTF-8 with "/" as the delimiter. Failing calls set the
// last error (platform/os/Errors.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::os {

constexpr uint32_t kAttributeReadOnly = 0x01;
constexpr uint32_t kAttributeDirectory = 0x10;
constexpr uint32_t kAttributeArchive = 0x20; // every plain file carries it

struct DirectoryEntry {
    std::string Name; // without the directory
    uint64_t Size = 0;
    uint32_t Attributes = 0;
    int64_t ModifiedTime = 0; // seconds since 1970-01-01 UTC
};

bool CreateDirectory(const std::string& path);
bool RemoveDirectory(const std::string& path); // only an empty one

// The entries of `directory` except "." and "..", in no particular order.
bool ListDirectory(const std::string& directory, std::vector<DirectoryEntry>& entries);

// The entry that `path` names (a symbolic link is followed).
bool GetEntryInfo(const std::string& path, DirectoryEntry& entry);

// `path` itself when it exists; otherwise the path with each component that does
// not exist replaced by the one entry of its directory that has the same name
// apart from letter case. A component with no such entry, or more than one, stays
// as it is.
std::string FindExistingCase(const std::string& path);

// A time as the 32-bit packed local date and time of directory records (date in
// the high word: years since 1980, month, day; time in the low word: hours,
// minutes, seconds / 2). Times before 1980 give 1 January 1980.
uint32_t ToPackedDateTime(int64_t unixTime);

// The directory for temporary files ($TMPDIR or /tmp), ending in "/".
std::string GetTempDirectory();

std::string GetCurrentDirectory();

} // namespace platform::os
