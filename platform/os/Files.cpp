#include "platform/os/Files.h"

#include "platform/os/Errors.h"
#include "platform/os/Random.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <mutex>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace platform::os {

namespace {

// Sharing flags live at and above byte 2^62, where no file data and no engine lock
// ever reaches. Each flag owns kSlotCount bytes; a handle that carries the flag
// holds a lock on one byte of that area (a shared lock where the descriptor can be
// read, so handles may pick the same byte). "Someone carries the flag" is one
// F_OFD_GETLK over the area, which never reports the asking handle's own locks.
constexpr uint64_t kShareBase = uint64_t{1} << 62;
constexpr uint64_t kSlotCount = 1 << 16;
constexpr int kSlotAttempts = 64;

enum SharingFlag { kHasRead, kHasWrite, kDenyRead, kDenyWrite };

struct SharingFlags {
    bool hasRead = false;
    bool hasWrite = false;
    bool denyRead = false;
    bool denyWrite = false;
};

struct Range {
    uint64_t offset;
    uint64_t length;
};

struct HandleState {
    bool mayRead;
    bool mayWrite;
    bool descriptorWritable; // exclusive kernel locks need a writable descriptor
    std::vector<Range> locks;
};

std::mutex gHandlesMutex;
std::unordered_map<int32_t, HandleState> gHandles;

bool SetLock(int fd, short type, uint64_t offset, uint64_t length) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = static_cast<off_t>(length);
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// True when a handle other than `fd`'s holds a lock on part of the range; an
// error of the query itself counts as "held" so that no conflict is missed.
bool OthersHoldLock(int fd, uint64_t offset, uint64_t length) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = static_cast<off_t>(length);
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) return true;
    return lock.l_type != F_UNLCK;
}

// Whether a read of `count` bytes at `position` (below the sharing flags) may go
// ahead: a range another handle has locked is refused, locks being mandatory.
bool OthersLetRead(int fd, uint64_t position, size_t count) {
    if (!OthersHoldLock(fd, position, std::min<uint64_t>(count, kShareBase - position))) return true;
    SetLastError(kErrorLockViolation);
    return false;
}

// An exclusive lock. A read-only descriptor can only take a shared lock, so it
// takes one and then makes sure nobody else holds part of the range; two such
// lockers racing may both give up, but never both succeed.
bool TakeExclusiveLock(int fd, bool descriptorWritable, uint64_t offset, uint64_t length) {
    if (descriptorWritable) return SetLock(fd, F_WRLCK, offset, length);
    if (!SetLock(fd, F_RDLCK, offset, length)) return false;
    if (!OthersHoldLock(fd, offset, length)) return true;
    SetLock(fd, F_UNLCK, offset, length);
    errno = EAGAIN;
    return false;
}

uint64_t FlagArea(SharingFlag flag) { return kShareBase + flag * kSlotCount; }

bool CarryFlag(int fd, bool descriptorReadable, SharingFlag flag) {
    const short type = descriptorReadable ? F_RDLCK : F_WRLCK;
    for (int attempt = 0; attempt < kSlotAttempts; ++attempt) {
        if (SetLock(fd, type, FlagArea(flag) + Random(kSlotCount), 1)) return true;
        if (errno != EAGAIN && errno != EACCES) return false;
    }
    return false;
}

// Advertises this handle's flags first and only then looks at the others', so of
// two conflicting opens at the same moment at least one sees the other.
bool AdvertiseSharing(int fd, bool descriptorReadable, const SharingFlags& flags) {
    const std::pair<bool, SharingFlag> own[] = {{flags.hasRead, kHasRead},
                                                {flags.hasWrite, kHasWrite},
                                                {flags.denyRead, kDenyRead},
                                                {flags.denyWrite, kDenyWrite}};
    for (const auto& [carried, flag] : own) {
        if (carried && !CarryFlag(fd, descriptorReadable, flag)) {
            SetLastError(kErrorSharingViolation);
            return false;
        }
    }
    const auto othersCarry = [fd](SharingFlag flag) {
        return OthersHoldLock(fd, FlagArea(flag), kSlotCount);
    };
    const bool conflict =
        (flags.hasRead && othersCarry(kDenyRead)) || (flags.hasWrite && othersCarry(kDenyWrite)) ||
        (flags.denyRead && othersCarry(kHasRead)) || (flags.denyWrite && othersCarry(kHasWrite));
    if (conflict) SetLastError(kErrorSharingViolation);
    return !conflict;
}

SharingFlags FlagsOf(FileAccess access, FileSharing sharing) {
    SharingFlags flags;
    flags.hasRead = access != FileAccess::Write;
    flags.hasWrite = access != FileAccess::Read;
    flags.denyRead = sharing == FileSharing::Exclusive || sharing == FileSharing::DenyRead;
    flags.denyWrite = sharing == FileSharing::Exclusive || sharing == FileSharing::DenyWrite;
    return flags;
}

// Descriptors are opened read-write where permitted, because an exclusive kernel
// lock needs a writable descriptor even on a handle that only reads; the access the
// caller asked for is enforced by this layer.
int OpenDescriptor(const std::string& path, FileAccess access, bool& readable, bool& writable) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    readable = writable = true;
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS) &&
        access != FileAccess::ReadWrite) {
        readable = access == FileAccess::Read;
        writable = !readable;
        fd = ::open(path.c_str(), (readable ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
    }
    return fd;
}

int32_t Register(int fd, FileAccess access, bool descriptorWritable) {
    std::lock_guard<std::mutex> guard(gHandlesMutex);
    gHandles[fd] = HandleState{
        access != FileAccess::Write, access != FileAccess::Read, descriptorWritable, {}};
    return fd;
}

enum class Need { Nothing, Read, Write };

// Whether `handle` is open with the access an operation needs; sets the error if not.
bool LookUp(int32_t handle, Need need) {
    std::lock_guard<std::mutex> guard(gHandlesMutex);
    const auto it = gHandles.find(handle);
    if (it == gHandles.end()) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    if ((need == Need::Read && !it->second.mayRead) ||
        (need == Need::Write && !it->second.mayWrite)) {
        SetLastError(kErrorAccessDenied);
        return false;
    }
    return true;
}

bool Overlaps(const Range& a, uint64_t offset, uint64_t length) {
    return a.offset < offset + length && offset < a.offset + a.length;
}

bool CheckLockRange(uint64_t offset, uint64_t length) {
    if (offset >= kShareBase || length > kShareBase - offset) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    return true;
}

// Runs `action` (an unlink or rename of `path` that sets the error itself when it
// fails) while no handle has the file open, holding both denials so that no open
// can slip in meanwhile.
template <typename Action> bool WhileFileIsClosed(const std::string& path, Action action) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        // A symbolic link or a file we may not read cannot be open through us.
        if (errno != ELOOP && errno != EACCES) {
            SetLastErrorFromErrno(errno, path);
            return false;
        }
    } else {
        SharingFlags deny;
        deny.denyRead = deny.denyWrite = true;
        if (!AdvertiseSharing(fd, true, deny)) {
            ::close(fd);
            return false;
        }
    }
    const bool done = action();
    if (fd >= 0) ::close(fd);
    return done;
}

} // namespace

int32_t OpenFile(const std::string& path, FileAccess access, FileSharing sharing) {
    bool readable = false;
    bool writable = false;
    const int fd = OpenDescriptor(path, access, readable, writable);
    if (fd < 0) {
        SetLastErrorFromErrno(errno, path);
        return kInvalidHandle;
    }
    if (!AdvertiseSharing(fd, readable, FlagsOf(access, sharing))) {
        ::close(fd);
        return kInvalidHandle;
    }
    return Register(fd, access, writable);
}

int32_t CreateFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        SetLastErrorFromErrno(errno, path);
        return kInvalidHandle;
    }
    // Truncate only once the sharing check has passed: a file in use stays intact.
    if (!AdvertiseSharing(fd, true, FlagsOf(FileAccess::ReadWrite, FileSharing::Exclusive))) {
        ::close(fd);
        return kInvalidHandle;
    }
    if (::ftruncate(fd, 0) != 0) {
        SetLastErrorFromErrno(errno, path);
        ::close(fd);
        return kInvalidHandle;
    }
    return Register(fd, FileAccess::ReadWrite, true);
}

int64_t ReadFile(int32_t handle, uint64_t position, void* data, size_t count) {
    const ReadPart part{data, count};
    return ReadFileParts(handle, position, {&part, 1});
}

int64_t ReadFileParts(int32_t handle, uint64_t position, std::span<const ReadPart> parts) {
    if (!LookUp(handle, Need::Read)) return -1;
    // The usual few parts need no allocation (a plain read is one part).
    constexpr size_t kInPlace = 16;
    std::array<iovec, kInPlace> inPlace;
    std::vector<iovec> more;
    if (parts.size() > kInPlace) more.resize(parts.size());
    iovec* pending = parts.size() > kInPlace ? more.data() : inPlace.data();
    size_t partCount = 0;
    size_t count = 0;
    for (const ReadPart& part : parts) {
        if (part.count == 0) continue;
        pending[partCount++] = {part.data, part.count};
        count += part.count;
    }
    if (count == 0 || position >= kShareBase) return 0;
    if (!OthersLetRead(handle, position, count)) return -1;
    size_t done = 0;
    for (size_t first = 0; first < partCount;) {
        const auto calls = static_cast<int>(std::min<size_t>(partCount - first, IOV_MAX));
        const ssize_t n = ::preadv(handle, &pending[first], calls, static_cast<off_t>(position + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            SetLastErrorFromErrno(errno);
            return -1;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
        // Past the parts filled whole; a part filled in part goes on where it stopped.
        for (size_t left = static_cast<size_t>(n); left > 0;) {
            iovec& part = pending[first];
            const size_t taken = std::min(left, part.iov_len);
            part.iov_base = static_cast<char*>(part.iov_base) + taken;
            part.iov_len -= taken;
            left -= taken;
            if (part.iov_len == 0) ++first;
        }
    }
    return static_cast<int64_t>(done);
}

int64_t WriteFile(int32_t handle, uint64_t position, const void* data, size_t count) {
    if (!LookUp(handle, Need::Write)) return -1;
    if (count == 0) return 0;
    if (position >= kShareBase || count > kShareBase - position) {
        SetLastError(kErrorFileTooLarge);
        return -1;
    }
    if (OthersHoldLock(handle, position, count)) {
        SetLastError(kErrorLockViolation);
        return -1;
    }
    const auto* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < count) {
        const ssize_t n =
            ::pwrite(handle, bytes + done, count - done, static_cast<off_t>(position + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            SetLastErrorFromErrno(errno);
            return done > 0 ? static_cast<int64_t>(done) : -1;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

bool GetFileSize(int32_t handle, uint64_t& size) {
    if (!LookUp(handle, Need::Nothing)) return false;
    struct stat st;
    if (::fstat(handle, &st) != 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool TruncateFile(int32_t handle, uint64_t size) {
    if (!LookUp(handle, Need::Write)) return false;
    if (size >= kShareBase || ::ftruncate(handle, static_cast<off_t>(size)) != 0) {
        SetLastErrorFromErrno(size >= kShareBase ? EFBIG : errno);
        return false;
    }
    return true;
}

bool FlushFile(int32_t handle) {
    if (!LookUp(handle, Need::Write)) return false;
    if (::fsync(handle) != 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    return true;
}

bool CloseFile(int32_t handle) {
    {
        std::lock_guard<std::mutex> guard(gHandlesMutex);
        if (gHandles.erase(handle) == 0) {
            SetLastError(kErrorInvalidHandle);
            return false;
        }
    }
    ::close(handle);
    return true;
}

bool LockRange(int32_t handle, uint64_t offset, uint64_t length) {
    std::lock_guard<std::mutex> guard(gHandlesMutex);
    const auto it = gHandles.find(handle);
    if (it == gHandles.end()) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    if (length == 0) return true;
    if (!CheckLockRange(offset, length)) return false;
    auto& locks = it->second.locks;
    const bool ownOverlap = std::any_of(
        locks.begin(), locks.end(), [&](const Range& r) { return Overlaps(r, offset, length); });
    if (ownOverlap) {
        SetLastError(kErrorLockViolation);
        return false;
    }
    if (!TakeExclusiveLock(handle, it->second.descriptorWritable, offset, length)) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    locks.push_back({offset, length});
    return true;
}

bool UnlockRange(int32_t handle, uint64_t offset, uint64_t length) {
    std::lock_guard<std::mutex> guard(gHandlesMutex);
    const auto it = gHandles.find(handle);
    if (it == gHandles.end()) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    if (length == 0) return true;
    auto& locks = it->second.locks;
    const auto lock = std::find_if(locks.begin(), locks.end(), [&](const Range& r) {
        return r.offset == offset && r.length == length;
    });
    if (lock == locks.end()) {
        SetLastError(kErrorNotLocked);
        return false;
    }
    if (!SetLock(handle, F_UNLCK, offset, length)) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    locks.erase(lock);
    return true;
}

bool DeleteFile(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        SetLastErrorFromErrno(errno, path);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        SetLastError(kErrorAccessDenied);
        return false;
    }
    return WhileFileIsClosed(path, [&] {
        if (::unlink(path.c_str()) == 0) return true;
        SetLastErrorFromErrno(errno, path);
        return false;
    });
}

bool RenameFile(const std::string& from, const std::string& to) {
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) {
        SetLastErrorFromErrno(errno, from);
        return false;
    }
    const auto rename = [&] {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        SetLastErrorFromErrno(errno, to);
        return false;
    };
    return S_ISREG(st.st_mode) ? WhileFileIsClosed(from, rename) : rename();
}

bool ReplaceFile(const std::string& from, const std::string& to) {
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) {
        SetLastErrorFromErrno(errno, from);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        SetLastError(kErrorAccessDenied);
        return false;
    }
    const auto rename = [&] {
        if (::rename(from.c_str(), to.c_str()) == 0) return true;
        SetLastErrorFromErrno(errno, to);
        return false;
    };
    return WhileFileIsClosed(from, [&] {
        if (::access(to.c_str(), F_OK) != 0) return rename();
        return WhileFileIsClosed(to, rename);
    });
}

bool SyncDirectory(const std::string& path) {
    const int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        SetLastErrorFromErrno(errno, path);
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    if (!synced) SetLastErrorFromErrno(errno, path);
    ::close(fd);
    return synced;
}

} // namespace platform::os
