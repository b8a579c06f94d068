/*
 * Handles directories with POSIX calls: creating, removing and listing them, describing one entry,
 * and finding the on-disk spelling of a path that differs only in letter case. Entries are built
 * from stat results with attribute bits and the modification time. Failures set the last error
 * through SetLastErrorFromErrno with the path, so a missing parent directory reports
 * path-not-found.
 */
#include "platform/os/Directories.h"

#include "platform/os/Errors.h"
#include "platform/os/NameMatching.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::os {

namespace {

DirectoryEntry EntryFromStat(std::string name, const struct stat& st) {
    DirectoryEntry entry;
    entry.Name = std::move(name);
    entry.ModifiedTime = st.st_mtime;
    // A directory gets only the directory bit and size 0. Anything else is treated as a file, with
    // the archive bit and its byte size.
    if (S_ISDIR(st.st_mode)) {
        entry.Attributes = kAttributeDirectory;
    } else {
        entry.Attributes = kAttributeArchive;
        entry.Size = static_cast<uint64_t>(st.st_size);
    }
    // Read-only means the owner's write bit is clear; group and other bits are not looked at.
    if ((st.st_mode & S_IWUSR) == 0) entry.Attributes |= kAttributeReadOnly;
    return entry;
}

// `dir` + the one entry of `dir` that equals `name` apart from letter case, or
// `dir` + `name` when there is none or more than one.
std::string FindInDirectory(const std::string& dir, const std::string& name) {
    DIR* handle = ::opendir(dir.empty() ? "." : dir.c_str());
    if (handle == nullptr) return dir + name;
    std::string match;
    int matches = 0;
    while (const dirent* item = ::readdir(handle)) {
        // An exact match counts like any other, so a directory holding both "a" and "A" gives two
        // matches and the name stays as given.
        if (NamesEqualIgnoringCase(item->d_name, name) && ++matches == 1) match = item->d_name;
    }
    ::closedir(handle);
    return dir + (matches == 1 ? match : name);
}

} // namespace

bool CreateDirectory(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    SetLastErrorFromErrno(errno, path);
    return false;
}

bool RemoveDirectory(const std::string& path) {
    if (::rmdir(path.c_str()) == 0) return true;
    SetLastErrorFromErrno(errno, path);
    return false;
}

bool ListDirectory(const std::string& directory, std::vector<DirectoryEntry>& entries) {
    entries.clear();
    DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) {
        SetLastErrorFromErrno(errno, directory);
        return false;
    }
    // fstatat relative to the open directory resolves each name inside it, whatever the current
    // directory is.
    const int dirFd = ::dirfd(dir);
    while (const dirent* item = ::readdir(dir)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        // A dangling symbolic link is listed as itself.
        if (::fstatat(dirFd, name.c_str(), &st, 0) != 0 &&
            ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        entries.push_back(EntryFromStat(name, st));
    }
    ::closedir(dir);
    return true;
}

bool GetEntryInfo(const std::string& path, DirectoryEntry& entry) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        SetLastErrorFromErrno(errno, path);
        return false;
    }
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const auto slash = trimmed.rfind('/');
    entry = EntryFromStat(slash == std::string::npos ? trimmed : trimmed.substr(slash + 1), st);
    return true;
}

std::string FindExistingCase(const std::string& path) {
    struct stat st;
    // lstat counts a dangling symbolic link as existing, so such a path is returned as it stands.
    if (path.empty() || ::lstat(path.c_str(), &st) == 0) return path;
    if (path.back() == '/') return FindExistingCase(path.substr(0, path.size() - 1)) + "/";
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return FindInDirectory("", path);
    // The directory may itself be spelt in another case.
    const std::string dir = slash == 0 ? "/" : FindExistingCase(path.substr(0, slash)) + "/";
    return FindInDirectory(dir, path.substr(slash + 1));
}

uint32_t ToPackedDateTime(int64_t unixTime) {
    const time_t seconds = static_cast<time_t>(unixTime);
    struct tm local {};
    if (::localtime_r(&seconds, &local) == nullptr || local.tm_year < 80)
        return (1u << 5 | 1u) << 16;
    const uint32_t date =
        static_cast<uint32_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    const uint32_t time =
        static_cast<uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
    return date << 16 | time;
}

std::string GetTempDirectory() {
    const char* env = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    std::string dir = env != nullptr && *env != '\0' ? env : "/tmp";
    if (dir.back() != '/') dir += '/';
    return dir;
}

std::string GetCurrentDirectory() {
    std::string buffer(256, '\0');
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            SetLastErrorFromErrno(errno);
            return {};
        }
        // Only ERANGE means the buffer was too short; the buffer doubles from 256 until the path
        // fits.
        buffer.resize(buffer.size() * 2);
    }
    // getcwd ends the path with a NUL, and everything from it on is cut.
    buffer.resize(buffer.find('\0'));
    return buffer;
}

} // namespace platform::os
