// Operating-system error numbers as the engine knows them (the numbering of the
// desktop platform the table files come from), a per-thread "last error" that every
// failing call of platform::os sets, and the message text of each number.
#pragma once

#include <cstdint>
#include <string>

namespace platform::os {

constexpr uint32_t kErrorSuccess = 0;
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorPathNotFound = 3;
constexpr uint32_t kErrorTooManyOpenFiles = 4;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorNotEnoughMemory = 8;
constexpr uint32_t kErrorNotSameDevice = 17;
constexpr uint32_t kErrorNoMoreFiles = 18;
constexpr uint32_t kErrorGeneralFailure = 31;
constexpr uint32_t kErrorSharingViolation = 32;
constexpr uint32_t kErrorLockViolation = 33;
constexpr uint32_t kErrorNotSupported = 50;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorDiskFull = 112;
constexpr uint32_t kErrorDirectoryNotEmpty = 145;
constexpr uint32_t kErrorNotLocked = 158;
constexpr uint32_t kErrorAlreadyExists = 183;
constexpr uint32_t kErrorNameTooLong = 206;
constexpr uint32_t kErrorFileTooLarge = 223;

uint32_t GetLastError();
void SetLastError(uint32_t code);

// The number for an errno value. ENOENT always gives kErrorFileNotFound here;
// SetLastErrorFromErrno tells a missing file from a missing directory.
uint32_t ErrorFromErrno(int err);

// Sets the last error for a failed call on `path`: ENOENT becomes "path not
// found" when the directory that should hold `path` is missing itself.
void SetLastErrorFromErrno(int err, const std::string& path = {});

// Message text of an error number, e.g. "Access is denied." for 5.
std::string GetErrorMessage(uint32_t code);

} // namespace platform::os
