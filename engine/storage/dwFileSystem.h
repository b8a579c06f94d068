// The file-system layer: every file the engine touches (table, index, memo, blob,
// lock, move and redo files) is reached through a TdwFileSystem with names
// relative to its base directory, never through the operating system directly.
//
// TdwOSFileSystem keeps plain files in a directory. TdwFileSystemStream is a
// seekable stream over one file of a file system (the lock file uses it).
//
// A file-system object holds no lock of its own: it is called under the page
// manager's critical section or by the one thread that owns a table object.
//
// Handles are int32: 0 or greater is valid, -1 is the invalid handle. Open modes
// are one 16-bit number: access (0 read, 1 write, 2 read-write) OR sharing (0x10
// none, 0x20 others may not write, 0x30 others may not read, 0x40 others may read
// and write; 0 counts as none); kModeCreate as a whole creates or truncates.
#pragma once

#include "engine/core/dwUtils.h"
#include "platform/os/Directories.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

constexpr int32_t kInvalidFileHandle = -1;

constexpr uint16_t kModeRead = 0x00;
constexpr uint16_t kModeWrite = 0x01;
constexpr uint16_t kModeReadWrite = 0x02;
constexpr uint16_t kModeShareExclusive = 0x10;
constexpr uint16_t kModeShareDenyWrite = 0x20;
constexpr uint16_t kModeShareDenyRead = 0x30;
constexpr uint16_t kModeShareDenyNone = 0x40;
constexpr uint16_t kModeCreate = 0xFF00;

constexpr int32_t kFileAttrDirectory = 0x10;
constexpr int32_t kFileAttrAnyFile = 0x1FF; // attribute mask that finds every entry

// Error code of a file system without byte-range locks.
constexpr int32_t kErrorNoLockingSupport = 1000;

// Stream failures ("Cannot lock storage ...").
class EStreamError : public Exception {
public:
    using Exception::Exception;
};
class EFileOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EFileCreateError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EdwFileNotFoundError : public EFileOpenError {
public:
    using EFileOpenError::EFileOpenError;
};
class EdwFileAlreadyExistsError : public EFileCreateError {
public:
    using EFileCreateError::EFileCreateError;
};
// Input/output failures: truncation, copying a directory tree.
class EInOutError : public Exception {
public:
    using Exception::Exception;
};

// One entry of a directory enumeration (FindFirstFile / FindNextFile).
struct TdwFindFileRec {
    uint32_t Time = 0; // packed local date (high word) and time (low word)
    int64_t Size = 0;
    int32_t Attr = 0;                        // 0x10: directory
    std::u16string Name;                     // without the directory
    int32_t ExcludeAttr = 0;                 // entries with any of these attributes are passed over
    int32_t FindHandle = kInvalidFileHandle; // valid while an enumeration is open
    std::vector<platform::os::DirectoryEntry> FindData; // the matching entries
    size_t DirIndex = 0;                                // the next entry of FindData
    std::u16string PathPattern;
};

// One of the buffers a scattered read fills, in file order.
struct TdwReadPart {
    void* Data;
    int32_t Count;
};

class TdwFileSystem {
public:
    virtual ~TdwFileSystem() = default;

    virtual std::u16string GetBaseDirectory();
    virtual int32_t GetPageSize() = 0;
    virtual void SetPageSize(int32_t Value) = 0;
    virtual void SetLastError(int32_t Code) = 0;
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual bool SupportsExclusiveFiles() = 0;
    virtual int32_t GetLastError() = 0;
    virtual int32_t CreateFile(const std::u16string& FilePath) = 0;
    virtual int32_t OpenFile(const std::u16string& FilePath, uint16_t Mode) = 0;
    virtual int32_t FileRead(int32_t Handle, int64_t Pos, void* Data, int32_t Count) = 0;
    // Reads the consecutive bytes from Pos on into the parts in turn (one call
    // where the system can); the byte count, short at the end of the file.
    // This one reads part by part.
    virtual int32_t FileReadParts(int32_t Handle, int64_t Pos, std::span<const TdwReadPart> Parts);
    virtual int32_t FileWrite(int32_t Handle, int64_t Pos, const void* Data, int32_t Count) = 0;
    virtual int64_t GetFileSize(int32_t Handle) = 0;
    virtual void SetFileSize(int32_t Handle, int64_t Size) = 0;
    // Makes the file's written bytes and size durable (they survive a power
    // failure); false with the last error set when the system cannot.
    virtual bool FlushFile(int32_t Handle) = 0;
    virtual bool EndOfFile(int32_t Handle, int64_t Pos) = 0;
    virtual void CloseFile(int32_t Handle) = 0;
    virtual int32_t LockFile(int32_t Handle, int64_t StartPos, int64_t EndPos, bool WriteLock) = 0;
    virtual void UnlockFile(int32_t Handle, int64_t StartPos, int64_t EndPos, bool WriteLock) = 0;
    virtual bool CreateDir(const std::u16string& DirPath) = 0;
    virtual bool RemoveDir(const std::u16string& DirPath) = 0;
    virtual bool FindFirstFile(const std::u16string& Path, int32_t Attr,
                               TdwFindFileRec& FindFileRec) = 0;
    virtual bool FindNextFile(TdwFindFileRec& FindFileRec) = 0;
    virtual void FindFileClose(TdwFindFileRec& FindFileRec) = 0;
    virtual bool DeleteFile(const std::u16string& FileName) = 0;
    virtual int32_t Clear() = 0;
    virtual bool RenameFile(const std::u16string& OldName, const std::u16string& NewName) = 0;
    // Renames OldName to NewName in one step, replacing an existing NewName.
    virtual bool ReplaceFile(const std::u16string& OldName, const std::u16string& NewName) = 0;
    // Makes the entries of the directory (a name relative to the base directory,
    // empty for the base directory) durable: files created, renamed, deleted.
    virtual bool SyncDirectory(const std::u16string& DirPath) = 0;
    virtual std::u16string ExpandFileName(const std::u16string& FileName) = 0;
    virtual bool ForcePath(const std::u16string& DirPath);

    static bool IsValidHandle(int32_t Handle) { return Handle >= 0; }
    std::u16string GetErrorMessage(int32_t ErrorCode);
    bool FileExists(const std::u16string& FileName);
    bool DirectoryExists(const std::u16string& DirName);
    // Copies one file; a Target that is an existing directory receives the file
    // under its own name. False when a file cannot be opened or a chunk fails.
    bool CopyFile(const std::u16string& Source, const std::u16string& Target);
    // Copies the tree below SrcDirName of FileSystem into DstDirName of this one;
    // raises EInOutError when a directory or file cannot be made or copied.
    void CopyFrom(TdwFileSystem& FileSystem, const std::u16string& SrcDirName,
                  const std::u16string& DstDirName);

    bool PhysicallyExclusive() const { return FPhysicallyExclusive; }
    void SetPhysicallyExclusive(bool Value) { FPhysicallyExclusive = Value; }

protected:
    // When set, every file is opened without sharing.
    bool FPhysicallyExclusive = false;
};

// Plain files of the operating system. Relative names are resolved against
// FBaseDirectory ("/" delimits); an empty base leaves names unchanged. Where the
// exact name does not exist, an entry that differs only in letter case is used,
// so "ORDERS.TDBT" opens "orders.tdbt"; a new file takes the name as given.
class TdwOSFileSystem : public TdwFileSystem {
public:
    static constexpr int32_t kPageSize = 8192;

    explicit TdwOSFileSystem(std::u16string BaseDirectory = {})
        : FBaseDirectory(std::move(BaseDirectory)) {}

    std::u16string GetBaseDirectory() override { return FBaseDirectory; }
    void SetBaseDirectory(const std::u16string& Value) { FBaseDirectory = Value; }
    int32_t GetPageSize() override { return kPageSize; }
    void SetPageSize(int32_t) override {}
    void SetLastError(int32_t Code) override;
    void Open() override {}
    void Close() override {}
    bool SupportsExclusiveFiles() override { return true; }
    int32_t GetLastError() override;
    int32_t CreateFile(const std::u16string& FilePath) override;
    int32_t OpenFile(const std::u16string& FilePath, uint16_t Mode) override;
    int32_t FileRead(int32_t Handle, int64_t Pos, void* Data, int32_t Count) override;
    int32_t FileReadParts(int32_t Handle, int64_t Pos, std::span<const TdwReadPart> Parts) override;
    int32_t FileWrite(int32_t Handle, int64_t Pos, const void* Data, int32_t Count) override;
    int64_t GetFileSize(int32_t Handle) override;
    void SetFileSize(int32_t Handle, int64_t Size) override;
    bool FlushFile(int32_t Handle) override;
    bool EndOfFile(int32_t Handle, int64_t Pos) override;
    void CloseFile(int32_t Handle) override;
    // 1 when locked, 0 when a byte is locked by another holder, else the negated
    // system error.
    int32_t LockFile(int32_t Handle, int64_t StartPos, int64_t EndPos, bool WriteLock) override;
    void UnlockFile(int32_t Handle, int64_t StartPos, int64_t EndPos, bool WriteLock) override;
    bool CreateDir(const std::u16string& DirPath) override;
    bool RemoveDir(const std::u16string& DirPath) override;
    bool FindFirstFile(const std::u16string& Path, int32_t Attr,
                       TdwFindFileRec& FindFileRec) override;
    bool FindNextFile(TdwFindFileRec& FindFileRec) override;
    void FindFileClose(TdwFindFileRec& FindFileRec) override;
    bool DeleteFile(const std::u16string& FileName) override;
    int32_t Clear() override { return 0; }
    bool RenameFile(const std::u16string& OldName, const std::u16string& NewName) override;
    bool ReplaceFile(const std::u16string& OldName, const std::u16string& NewName) override;
    bool SyncDirectory(const std::u16string& DirPath) override;
    std::u16string ExpandFileName(const std::u16string& FileName) override;
    // Creates every missing directory of the path.
    bool ForcePath(const std::u16string& DirPath) override;

private:
    // The operating-system path of an engine name: resolved, then matched
    // without regard to letter case.
    std::string OsPath(const std::u16string& Name);

    std::u16string FBaseDirectory;
};

// A seekable byte stream over one file of a file system. Not thread-safe.
class TdwFileSystemStream {
public:
    // Opens FileName with Mode (kModeCreate: creates it); raises
    // EdwFileNotFoundError / EFileOpenError or EdwFileAlreadyExistsError /
    // EFileCreateError with the expanded name and the system's message.
    TdwFileSystemStream(const std::u16string& FileName, uint16_t Mode, TdwFileSystem& FileSystem);
    // Adopts an open handle; the stream closes it.
    TdwFileSystemStream(int32_t Handle, TdwFileSystem& FileSystem);
    ~TdwFileSystemStream();
    TdwFileSystemStream(const TdwFileSystemStream&) = delete;
    TdwFileSystemStream& operator=(const TdwFileSystemStream&) = delete;

    // Origin 0: from the start, 1: from the current position, 2: from the end.
    int64_t Seek(int64_t Offset, int32_t Origin);
    int32_t Read(void* Buffer, int32_t Count);
    int32_t Write(const void* Buffer, int32_t Count);
    // Like Read / Write, but anything short raises EStreamError.
    void ReadBuffer(void* Buffer, int32_t Count);
    void WriteBuffer(const void* Buffer, int32_t Count);

    int64_t Position() const { return FPosition; }
    void SetPosition(int64_t Value) { FPosition = Value; }
    int64_t Size();
    void SetSize(int64_t Value);

    bool LockRange(int64_t StartPos, int64_t Length, bool ForWrite);
    void UnlockRange(int64_t StartPos, int64_t Length, bool ForWrite);
    bool IsRangeLocked(int64_t StartPos, int64_t Length);

    const std::u16string& FileName() const { return FFileName; }
    int32_t Handle() const { return FHandle; }

private:
    std::u16string FFileName;
    int32_t FHandle = kInvalidFileHandle;
    int64_t FPosition = 0;
    TdwFileSystem* FFileSystem; // not owned
};
