// Files with the sharing rules and mandatory byte-range locks the table engine
// was written for, built on Linux open-file-description (OFD) locks.
//
// A handle is a file descriptor (>= 0); kInvalidHandle is -1. Every failing call
// sets the last error (platform/os/Errors.h) and returns -1 or false.
//
// Sharing. An open states its access (read, write or both) and what it lets others
// do at the same time. A new open fails with kErrorSharingViolation (32) when it
// wants an access that an open handle denies, or denies an access that an open
// handle has. Each handle advertises its access and denials as OFD locks in a
// reserved byte range far beyond any file's end (see Files.cpp). A file that is
// open through any handle cannot be deleted or renamed (32 as well).
//
// Byte-range locks are exclusive, never wait, and belong to the handle: they
// exclude every other handle (in this process or another) and vanish when the
// handle is closed or its process dies. They are mandatory: a read or write by a
// handle that overlaps a range locked through another handle fails with
// kErrorLockViolation (33). As with the original platform, a handle cannot lock a
// range that overlaps one of its own locks, and an unlock must name exactly a
// range that was locked.
//
// Handles are inherited by fork(); a child that keeps an inherited handle keeps
// its locks alive, so a child should close what it inherited before it lingers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace platform::os {

constexpr int32_t kInvalidHandle = -1;

enum class FileAccess { Read, Write, ReadWrite };

// What an open lets other handles do with the file meanwhile.
enum class FileSharing {
    Exclusive, // nothing
    DenyWrite, // read only
    DenyRead,  // write only
    Shared     // read and write
};

int32_t OpenFile(const std::string& path, FileAccess access, FileSharing sharing);

// Creates the file or truncates an existing one; read-write, exclusive. An existing
// file that another handle has open is left untouched (sharing violation).
int32_t CreateFile(const std::string& path);

// Positional transfer; returns the byte count (short at the end of the file) or -1.
int64_t ReadFile(int32_t handle, uint64_t position, void* data, size_t count);
int64_t WriteFile(int32_t handle, uint64_t position, const void* data, size_t count);

// One of the buffers a scattered read fills, in file order.
struct ReadPart {
    void* data;
    size_t count;
};
// Reads the consecutive bytes from `position` on into the parts in turn, in
// one system call where it can; the byte count (short at the end of the file) or -1.
int64_t ReadFileParts(int32_t handle, uint64_t position, std::span<const ReadPart> parts);

bool GetFileSize(int32_t handle, uint64_t& size);
bool TruncateFile(int32_t handle, uint64_t size);
bool FlushFile(int32_t handle);
bool CloseFile(int32_t handle);

// Exclusive lock of `length` bytes at `offset`; false with kErrorLockViolation when
// any of them is locked by another handle or by this one. A zero length locks
// nothing and succeeds.
bool LockRange(int32_t handle, uint64_t offset, uint64_t length);
bool UnlockRange(int32_t handle, uint64_t offset, uint64_t length);

bool DeleteFile(const std::string& path);
// Fails with kErrorAlreadyExists when `to` exists.
bool RenameFile(const std::string& from, const std::string& to);
// Renames `from` to `to` in one step, replacing an existing `to`; neither may be
// open through any handle (kErrorSharingViolation).
bool ReplaceFile(const std::string& from, const std::string& to);
// Makes the directory's entries (files created, renamed or deleted in it) durable.
bool SyncDirectory(const std::string& path);

} // namespace platform::os
