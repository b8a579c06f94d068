/*
 * Keeps the last error for each thread and turns errno values into the engine's error numbers and
 * their messages. ErrorFromErrno maps several errno values onto one number. SetLastErrorFromErrno
 * refines ENOENT by checking with stat whether the directory part of the path exists.
 * GetErrorMessage returns fixed text for each known number and a generic text for the rest.
 */
#include "platform/os/Errors.h"

#include <cerrno>
#include <sys/stat.h>

namespace platform::os {

namespace {
// thread_local, so an error set on one thread never shows on another, and each thread starts at
// success.
thread_local uint32_t tLastError = kErrorSuccess;

// Trailing slashes are dropped first, so "a/b/" checks "a". For "missing/file.db" this stats
// "missing", and for "/x" it stats "/". A name with no slash lives in the current directory and
// counts as present.
bool ParentDirectoryExists(const std::string& path) {
    std::string dir = path;
    while (!dir.empty() && dir.back() == '/') dir.pop_back();
    const auto slash = dir.rfind('/');
    if (slash == std::string::npos) return true; // the current directory
    dir.resize(slash == 0 ? 1 : slash);
    struct stat st;
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
} // namespace

uint32_t GetLastError() { return tLastError; }

void SetLastError(uint32_t code) { tLastError = code; }

uint32_t ErrorFromErrno(int err) {
    switch (err) {
    case 0: return kErrorSuccess;
    case ENOENT: return kErrorFileNotFound;
    // A symbolic-link loop is treated as a path failure, like a component that is not a directory.
    case ENOTDIR:
    case ELOOP: return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return kErrorAccessDenied;
    case EMFILE:
    case ENFILE: return kErrorTooManyOpenFiles;
    case EBADF: return kErrorInvalidHandle;
    case ENOMEM: return kErrorNotEnoughMemory;
    case EXDEV: return kErrorNotSameDevice;
    case EBUSY:
    case ETXTBSY: return kErrorSharingViolation;
    case EAGAIN:
    case EDEADLK: return kErrorLockViolation;
    case ENOSYS:
    case EOPNOTSUPP: return kErrorNotSupported;
    case EINVAL: return kErrorInvalidParameter;
    case ENOSPC:
    case EDQUOT: return kErrorDiskFull;
    case ENOTEMPTY: return kErrorDirectoryNotEmpty;
    case EEXIST: return kErrorAlreadyExists;
    case ENAMETOOLONG: return kErrorNameTooLong;
    case EFBIG: return kErrorFileTooLarge;
    // Any errno not listed becomes general failure (31).
    default: return kErrorGeneralFailure;
    }
}

void SetLastErrorFromErrno(int err, const std::string& path) {
    uint32_t code = ErrorFromErrno(err);
    // With no path, or when the parent exists, ENOENT stays file-not-found (2); only a missing
    // parent turns it into path-not-found (3).
    if (err == ENOENT && !path.empty() && !ParentDirectoryExists(path)) code = kErrorPathNotFound;
    tLastError = code;
}

std::string GetErrorMessage(uint32_t code) {
    switch (code) {
    case kErrorSuccess: return "The operation completed successfully.";
    case kErrorFileNotFound: return "The system cannot find the file specified.";
    case kErrorPathNotFound: return "The system cannot find the path specified.";
    case kErrorTooManyOpenFiles: return "The system cannot open the file.";
    case kErrorAccessDenied: return "Access is denied.";
    case kErrorInvalidHandle: return "The handle is invalid.";
    case kErrorNotEnoughMemory:
        return "Not enough memory resources are available to process this command.";
    case kErrorNotSameDevice: return "The system cannot move the file to a different disk drive.";
    case kErrorNoMoreFiles: return "There are no more files.";
    case kErrorGeneralFailure: return "A device attached to the system is not functioning.";
    case kErrorSharingViolation:
        return "The process cannot access the file because it is being used by another process.";
    case kErrorLockViolation:
        return "The process cannot access the file because another process has locked a portion "
               "of the file.";
    case kErrorNotSupported: return "The request is not supported.";
    case kErrorInvalidParameter: return "The parameter is incorrect.";
    case kErrorDiskFull: return "There is not enough space on the disk.";
    case kErrorDirectoryNotEmpty: return "The directory is not empty.";
    case kErrorNotLocked: return "The segment is already unlocked.";
    case kErrorAlreadyExists: return "Cannot create a file when that file already exists.";
    case kErrorNameTooLong: return "The filename or extension is too long.";
    case kErrorFileTooLarge: return "The file size exceeds the limit allowed and cannot be saved.";
    // Unknown numbers give generic text, such as "System error 999." for 999.
    default: return "System error " + std::to_string(code) + ".";
    }
}

} // namespace platform::os
