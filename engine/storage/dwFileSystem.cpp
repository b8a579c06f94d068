/*
 * Implements the file layer tables use, in three parts. TdwFileSystem holds portable helpers built
 * only on its virtual calls, and TdwOSFileSystem maps those calls onto platform::os with names
 * expanded against a base directory. TdwFileSystemStream keeps a position over one handle. Reads
 * and writes take an explicit position and report failure as a short or zero count with the last
 * error set. Directory searches are listed once into a TdwFindFileRec and then walked by index.
 * Stream open failures become exceptions carrying the expanded name and the system message.
 */
#include "engine/storage/dwFileSystem.h"

#include "platform/os/Errors.h"
#include "platform/os/Files.h"
#include "platform/os/NameMatching.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace os = platform::os;

namespace {

constexpr size_t kCopyChunk = 4096;       // CopyFile
constexpr int64_t kTreeCopyChunk = 32768; // CopyFrom
// Entries of these kinds are found only when the attribute mask asks for them.
constexpr int32_t kSpecialAttributes = 0x02 | 0x04 | 0x08 | kFileAttrDirectory;

// Decimal text of a number as UTF-16, for error messages.
std::u16string Number(int64_t value) { return Utf8ToUtf16(std::to_string(value)); }

// "a" becomes "a/", "a/" stays, and an empty path becomes "/".
std::u16string WithTrailingDelimiter(const std::u16string& path) {
    return !path.empty() && path.back() == u'/' ? path : path + u'/';
}

// "/x/y.dat" gives "y.dat"; a path without '/' is returned whole.
std::u16string FileNameOf(const std::u16string& path) {
    const auto slash = path.rfind(u'/');
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// "/a/b" -> "/a", "/a" -> "", "data" -> ".".
std::u16string ParentDirectory(std::u16string dir) {
    while (dir.size() > 1 && dir.back() == u'/') dir.pop_back();
    // Trailing delimiters are stripped first, so "/a/b/" gives "/a"; the root "/" gives "".
    const auto slash = dir.rfind(u'/');
    return slash == std::u16string::npos ? u"." : dir.substr(0, slash);
}

} // namespace

// ---- TdwFileSystem -------------------------------------------------------------

std::u16string TdwFileSystem::GetBaseDirectory() { return u"/"; }

// Reports success without creating anything.
bool TdwFileSystem::ForcePath(const std::u16string&) { return true; }

// Codes below kErrorNoLockingSupport go to the system's message table, that code itself has a
// fixed text, and anything above is unknown.
std::u16string TdwFileSystem::GetErrorMessage(int32_t ErrorCode) {
    if (ErrorCode < kErrorNoLockingSupport)
        return Utf8ToUtf16(os::GetErrorMessage(static_cast<uint32_t>(ErrorCode)));
    if (ErrorCode == kErrorNoLockingSupport) return u"No locking support";
    return u"Unknown reason";
}

// Fills the parts from consecutive file positions and stops at the first short read. Parts of 10
// and 20 bytes with 15 bytes left in the file return 15.
int32_t TdwFileSystem::FileReadParts(int32_t Handle, int64_t Pos, std::span<const TdwReadPart> Parts) {
    int32_t done = 0;
    for (const TdwReadPart& part : Parts) {
        const int32_t read = FileRead(Handle, Pos + done, part.Data, part.Count);
        done += read;
        if (read < part.Count) break;
    }
    return done;
}

bool TdwFileSystem::FileExists(const std::u16string& FileName) {
    TdwFindFileRec rec;
    // Attribute 0 excludes special entries from the search, and the check on Attr also rejects a
    // directory.
    const bool found = FindFirstFile(FileName, 0, rec) && (rec.Attr & kFileAttrDirectory) == 0;
    FindFileClose(rec);
    return found;
}

// Trailing '/' are stripped so the directory entry itself is looked up; a lone "/" is kept.
bool TdwFileSystem::DirectoryExists(const std::u16string& DirName) {
    std::u16string name = DirName;
    while (name.size() > 1 && name.back() == u'/') name.pop_back();
    TdwFindFileRec rec;
    const bool found =
        FindFirstFile(name, kFileAttrDirectory, rec) && (rec.Attr & kFileAttrDirectory) != 0;
    FindFileClose(rec);
    return found;
}

bool TdwFileSystem::CopyFile(const std::u16string& Source, const std::u16string& Target) {
    // A target that is a directory receives the copy under the source's file name.
    const std::u16string target =
        DirectoryExists(Target) ? WithTrailingDelimiter(Target) + FileNameOf(Source) : Target;
    const int32_t source = OpenFile(Source, kModeRead);
    if (!IsValidHandle(source)) return false;
    const int32_t dest = CreateFile(target);
    if (!IsValidHandle(dest)) {
        CloseFile(source);
        return false;
    }
    std::vector<uint8_t> chunk(kCopyChunk);
    int64_t pos = 0;
    bool ok = false;
    // A 5000-byte file is read as 4096 then 904 bytes, and the short read ends it successfully. A
    // 4096-byte file ends on a read of 0, whose write of 0 bytes still counts as complete.
    for (;;) {
        // A read that fails also comes back short; the error tells it from the end.
        SetLastError(0);
        const int32_t read = FileRead(source, pos, chunk.data(), kCopyChunk);
        // The last error was cleared before the read, so a short read with error 0 means end of
        // file rather than failure.
        const bool readFailed = read < static_cast<int32_t>(kCopyChunk) && GetLastError() != 0;
        if (readFailed || FileWrite(dest, pos, chunk.data(), read) != read) break;
        if (read < static_cast<int32_t>(kCopyChunk)) {
            ok = true;
            break;
        }
        pos += read;
    }
    CloseFile(source);
    CloseFile(dest);
    return ok;
}

// Copies the tree under SrcDirName of another file system into DstDirName of this one, recursing
// into subdirectories. Each file is copied in 32768-byte chunks up to the size the source reports.
// Any failure throws EInOutError naming the path.
void TdwFileSystem::CopyFrom(TdwFileSystem& FileSystem, const std::u16string& SrcDirName,
                             const std::u16string& DstDirName) {
    const std::u16string srcDir = WithTrailingDelimiter(SrcDirName);
    const std::u16string dstDir = WithTrailingDelimiter(DstDirName);
    TdwFindFileRec rec;
    for (bool found = FileSystem.FindFirstFile(srcDir + u"*.*", kFileAttrAnyFile, rec); found;
         found = FileSystem.FindNextFile(rec)) {
        const std::u16string src = srcDir + rec.Name;
        const std::u16string dst = dstDir + rec.Name;
        if (rec.Attr & kFileAttrDirectory) {
            if (!CreateDir(dst)) throw EInOutError(u"Cannot create directory \"" + dst + u"\".");
            CopyFrom(FileSystem, src, dst);
            continue;
        }
        const int32_t source = FileSystem.OpenFile(src, kModeRead);
        if (!IsValidHandle(source)) throw EInOutError(u"Cannot open source file \"" + src + u"\".");
        const int32_t dest = CreateFile(dst);
        if (!IsValidHandle(dest)) {
            FileSystem.CloseFile(source);
            throw EInOutError(u"Cannot create file \"" + dst + u"\".");
        }
        std::vector<uint8_t> chunk(kTreeCopyChunk);
        const int64_t size = FileSystem.GetFileSize(source);
        for (int64_t pos = 0; pos < size;) {
            const auto count = static_cast<int32_t>(std::min(kTreeCopyChunk, size - pos));
            // A short chunk would leave a truncated copy behind as if all went well.
            if (FileSystem.FileRead(source, pos, chunk.data(), count) != count ||
                FileWrite(dest, pos, chunk.data(), count) != count) {
                // The reason is read before the handles close, so the message reflects the failed
                // read or write.
                const std::u16string reason = GetErrorMessage(GetLastError());
                FileSystem.CloseFile(source);
                CloseFile(dest);
                throw EInOutError(u"Cannot copy file \"" + src + u"\". " + reason);
            }
            pos += count;
        }
        FileSystem.CloseFile(source);
        CloseFile(dest);
    }
    // Releases the listing once every entry has been visited.
    FileSystem.FindFileClose(rec);
}

// ---- TdwOSFileSystem -----------------------------------------------------------

void TdwOSFileSystem::SetLastError(int32_t Code) { os::SetLastError(static_cast<uint32_t>(Code)); }

int32_t TdwOSFileSystem::GetLastError() { return static_cast<int32_t>(os::GetLastError()); }

// Expands the name against the base directory, converts it to UTF-8 and passes it through
// FindExistingCase, the same lookup RenameFile relies on for letter case.
std::string TdwOSFileSystem::OsPath(const std::u16string& Name) {
    return os::FindExistingCase(Utf16ToUtf8(ExpandFileName(Name)));
}

int32_t TdwOSFileSystem::CreateFile(const std::u16string& FilePath) {
    return os::CreateFile(OsPath(FilePath));
}

int32_t TdwOSFileSystem::OpenFile(const std::u16string& FilePath, uint16_t Mode) {
    // Keeps the access nibble, clears the 0x50 bits of the sharing nibble and ORs in
    // kModeShareExclusive.
    if (FPhysicallyExclusive) Mode = (Mode & 0xAF) | kModeShareExclusive;
    static const os::FileAccess kAccess[] = {os::FileAccess::Read, os::FileAccess::Write,
                                             os::FileAccess::ReadWrite};
    static const os::FileSharing kSharing[] = {
        os::FileSharing::Exclusive, os::FileSharing::Exclusive, os::FileSharing::DenyWrite,
        os::FileSharing::DenyRead, os::FileSharing::Shared};
    // The low nibble picks access 0..2 (read, write, read-write). The high nibble picks sharing
    // 0..4, where 0 and 1 are both exclusive. Mode 0x42 is read-write, shared; anything past the
    // tables fails with an invalid-parameter error.
    const unsigned access = Mode & 0x0F;
    const unsigned sharing = (Mode & 0xF0) >> 4;
    if (access >= std::size(kAccess) || sharing >= std::size(kSharing)) {
        os::SetLastError(os::kErrorInvalidParameter);
        return kInvalidFileHandle;
    }
    return os::OpenFile(OsPath(FilePath), kAccess[access], kSharing[sharing]);
}

// A negative position sets an error and returns 0. A non-positive count returns 0 without touching
// the last error. An OS failure also returns 0, which callers tell apart by the last error.
int32_t TdwOSFileSystem::FileRead(int32_t Handle, int64_t Pos, void* Data, int32_t Count) {
    if (Pos < 0) {
        os::SetLastError(os::kErrorInvalidParameter);
        return 0;
    }
    if (Count <= 0) return 0;
    const int64_t read =
        os::ReadFile(Handle, static_cast<uint64_t>(Pos), Data, static_cast<size_t>(Count));
    return read < 0 ? 0 : static_cast<int32_t>(read);
}

// Empty parts are dropped and the rest are read in one OS call.
int32_t TdwOSFileSystem::FileReadParts(int32_t Handle, int64_t Pos, std::span<const TdwReadPart> Parts) {
    if (Pos < 0) {
        os::SetLastError(os::kErrorInvalidParameter);
        return 0;
    }
    std::vector<os::ReadPart> parts;
    parts.reserve(Parts.size());
    for (const TdwReadPart& part : Parts)
        if (part.Count > 0) parts.push_back({part.Data, static_cast<size_t>(part.Count)});
    const int64_t read = os::ReadFileParts(Handle, static_cast<uint64_t>(Pos), parts);
    return read < 0 ? 0 : static_cast<int32_t>(read);
}

int32_t TdwOSFileSystem::FileWrite(int32_t Handle, int64_t Pos, const void* Data, int32_t Count) {
    if (Pos < 0) {
        os::SetLastError(os::kErrorInvalidParameter);
        return 0;
    }
    if (Count <= 0) return 0;
    const int64_t written =
        os::WriteFile(Handle, static_cast<uint64_t>(Pos), Data, static_cast<size_t>(Count));
    return written < 0 ? 0 : static_cast<int32_t>(written);
}

// Throws only when the OS call fails and leaves a non-zero error; otherwise the size read is
// returned.
int64_t TdwOSFileSystem::GetFileSize(int32_t Handle) {
    uint64_t size = 0;
    if (!os::GetFileSize(Handle, size) && os::GetLastError() != 0)
        throw Exception(u"Windows cannot determine file size (" + Number(os::GetLastError()) +
                        u").");
    return static_cast<int64_t>(size);
}

// A requested size at or above the current one does nothing; a negative size throws.
void TdwOSFileSystem::SetFileSize(int32_t Handle, int64_t Size) {
    // Files only shrink here; they grow by writing.
    if (Size < 0 ||
        (GetFileSize(Handle) > Size && !os::TruncateFile(Handle, static_cast<uint64_t>(Size))))
        throw EInOutError(u"Cannot set end of of file");
}

bool TdwOSFileSystem::FlushFile(int32_t Handle) { return os::FlushFile(Handle); }

bool TdwOSFileSystem::EndOfFile(int32_t Handle, int64_t Pos) { return Pos >= GetFileSize(Handle); }

// Invalid handles are ignored, so a stream whose open failed can still be closed.
void TdwOSFileSystem::CloseFile(int32_t Handle) {
    if (IsValidHandle(Handle)) os::CloseFile(Handle);
}

// Offset and length reach the OS as 32-bit values. Returns 1 when locked, 0 when the range is held
// elsewhere (lock violation), and the negated error code for any other failure.
int32_t TdwOSFileSystem::LockFile(int32_t Handle, int64_t StartPos, int64_t EndPos, bool) {
    const auto start = static_cast<uint32_t>(StartPos);
    const auto length = static_cast<uint32_t>(EndPos - StartPos);
    if (os::LockRange(Handle, start, length)) return 1;
    const auto error = static_cast<int32_t>(os::GetLastError());
    return error == static_cast<int32_t>(os::kErrorLockViolation) ? 0 : -error;
}

void TdwOSFileSystem::UnlockFile(int32_t Handle, int64_t StartPos, int64_t EndPos, bool) {
    os::UnlockRange(Handle, static_cast<uint32_t>(StartPos),
                    static_cast<uint32_t>(EndPos - StartPos));
}

bool TdwOSFileSystem::CreateDir(const std::u16string& DirPath) {
    return os::CreateDirectory(OsPath(DirPath));
}

bool TdwOSFileSystem::RemoveDir(const std::u16string& DirPath) {
    return os::RemoveDirectory(OsPath(DirPath));
}

// ExcludeAttr holds the special kinds the caller did not ask for. Attr 0 excludes all four, while
// kFileAttrDirectory lets directories through and excludes the other three. A pattern with
// wildcards lists its directory and keeps the matches; a plain name looks up one entry.
bool TdwOSFileSystem::FindFirstFile(const std::u16string& Path, int32_t Attr,
                                    TdwFindFileRec& FindFileRec) {
    // Clears any earlier search, so a reused record starts over.
    FindFileClose(FindFileRec);
    FindFileRec.PathPattern = Path;
    FindFileRec.ExcludeAttr = ~Attr & kSpecialAttributes;
    const std::string full = Utf16ToUtf8(ExpandFileName(Path));
    const auto slash = full.rfind('/');
    const std::string pattern = slash == std::string::npos ? full : full.substr(slash + 1);
    std::vector<os::DirectoryEntry> entries;
    if (os::HasWildcard(pattern)) {
        const std::string dir =
            slash == std::string::npos ? "." : os::FindExistingCase(full.substr(0, slash + 1));
        if (!os::ListDirectory(dir, entries)) return false;
        std::erase_if(entries, [&](const os::DirectoryEntry& e) {
            return !os::MatchesWildcard(e.Name, pattern);
        });
    } else {
        os::DirectoryEntry entry;
        if (!os::GetEntryInfo(os::FindExistingCase(full), entry)) return false;
        entries.push_back(entry);
    }
    std::erase_if(entries, [&](const os::DirectoryEntry& e) {
        return (static_cast<int32_t>(e.Attributes) & FindFileRec.ExcludeAttr) != 0;
    });
    // No entry left after filtering is reported as file not found.
    if (entries.empty()) {
        os::SetLastError(os::kErrorFileNotFound);
        return false;
    }
    FindFileRec.FindData = std::move(entries);
    // FindHandle 0 marks an open search; FindFileClose sets it invalid again.
    FindFileRec.FindHandle = 0;
    return FindNextFile(FindFileRec);
}

// Walks DirIndex through the cached entries; past the end it sets kErrorNoMoreFiles and returns
// false.
bool TdwOSFileSystem::FindNextFile(TdwFindFileRec& FindFileRec) {
    if (FindFileRec.DirIndex >= FindFileRec.FindData.size()) {
        os::SetLastError(os::kErrorNoMoreFiles);
        return false;
    }
    const os::DirectoryEntry& entry = FindFileRec.FindData[FindFileRec.DirIndex++];
    FindFileRec.Name = Utf8ToUtf16(entry.Name);
    FindFileRec.Size = static_cast<int64_t>(entry.Size);
    FindFileRec.Attr = static_cast<int32_t>(entry.Attributes);
    FindFileRec.Time = os::ToPackedDateTime(entry.ModifiedTime);
    return true;
}

void TdwOSFileSystem::FindFileClose(TdwFindFileRec& FindFileRec) {
    FindFileRec.FindData.clear();
    FindFileRec.DirIndex = 0;
    FindFileRec.FindHandle = kInvalidFileHandle;
}

bool TdwOSFileSystem::DeleteFile(const std::u16string& FileName) {
    return os::DeleteFile(OsPath(FileName));
}

bool TdwOSFileSystem::RenameFile(const std::u16string& OldName, const std::u16string& NewName) {
    const std::string from = OsPath(OldName);
    const std::string given = Utf16ToUtf8(ExpandFileName(NewName));
    // A variant of the new name in another letter case counts as the new name,
    // unless it is the file being renamed (a change of case only).
    std::string to = os::FindExistingCase(given);
    // Renaming "Data.db" to "DATA.DB" finds the old file itself as the existing case of the new
    // name, so the spelling given is used.
    if (to == from) to = given;
    return os::RenameFile(from, to);
}

bool TdwOSFileSystem::ReplaceFile(const std::u16string& OldName, const std::u16string& NewName) {
    // Only the old name is matched to an existing case; the new name is used as expanded.
    return os::ReplaceFile(OsPath(OldName), Utf16ToUtf8(ExpandFileName(NewName)));
}

bool TdwOSFileSystem::SyncDirectory(const std::u16string& DirPath) {
    std::string path = Utf16ToUtf8(ExpandFileName(DirPath));
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return os::SyncDirectory(path);
}

// An empty base returns the name unchanged, an empty name gives the base with a trailing '/', and
// an absolute name is kept. With base "/db/t", "../x.dat" gives "/db/x.dat".
std::u16string TdwOSFileSystem::ExpandFileName(const std::u16string& FileName) {
    if (FBaseDirectory.empty()) return FileName;
    if (FileName.empty()) return WithTrailingDelimiter(FBaseDirectory);
    if (FileName.front() == u'/') return FileName;
    std::u16string name = FileName;
    std::u16string base = FBaseDirectory;
    if (name.starts_with(u"./")) name.erase(0, 2);
    while (name.starts_with(u"../")) {
        name.erase(0, 3);
        base = ParentDirectory(base);
    }
    return WithTrailingDelimiter(base) + name;
}

// Checks each prefix ending before a '/' and creates those missing, stopping at the first creation
// that fails. "/a/b/c" visits "/a", "/a/b", then "/a/b/c".
bool TdwOSFileSystem::ForcePath(const std::u16string& DirPath) {
    const std::string path = Utf16ToUtf8(ExpandFileName(DirPath));
    // Searching from index 1 skips the leading '/' so the first prefix is never empty.
    for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string dir = path.substr(0, end);
        os::DirectoryEntry entry;
        if (!dir.empty() && !os::GetEntryInfo(dir, entry) && !os::CreateDirectory(dir))
            return false;
        if (end == std::string::npos) return true;
    }
}

// ---- TdwFileSystemStream -------------------------------------------------------

TdwFileSystemStream::TdwFileSystemStream(const std::u16string& FileName, uint16_t Mode,
                                         TdwFileSystem& FileSystem)
    : FFileName(FileName), FFileSystem(&FileSystem) {
    // kModeCreate creates a new file; any other mode opens an existing one. An existing file and a
    // missing file raise their own exception types, so callers can tell them from other failures.
    if (Mode == kModeCreate) {
        FHandle = FileSystem.CreateFile(FileName);
        if (FileSystem.IsValidHandle(FHandle)) return;
        // The error is read right after the failed call, before building the message can change
        // it.
        const int32_t error = FileSystem.GetLastError();
        const std::u16string message = u"Cannot create file \"" +
                                       FileSystem.ExpandFileName(FileName) + u"\". " +
                                       FileSystem.GetErrorMessage(error);
        if (error == static_cast<int32_t>(os::kErrorAlreadyExists))
            throw EdwFileAlreadyExistsError(message);
        throw EFileCreateError(message);
    }
    FHandle = FileSystem.OpenFile(FileName, Mode);
    if (FileSystem.IsValidHandle(FHandle)) return;
    const int32_t error = FileSystem.GetLastError();
    const std::u16string message = u"Cannot open file \"" + FileSystem.ExpandFileName(FileName) +
                                   u"\". " + FileSystem.GetErrorMessage(error);
    if (error == static_cast<int32_t>(os::kErrorFileNotFound)) throw EdwFileNotFoundError(message);
    throw EFileOpenError(message);
}

TdwFileSystemStream::TdwFileSystemStream(int32_t Handle, TdwFileSystem& FileSystem)
    : FHandle(Handle), FFileSystem(&FileSystem) {}

// Closes the handle; an invalid handle from a failed open is ignored by the OS file system.
TdwFileSystemStream::~TdwFileSystemStream() { FFileSystem->CloseFile(FHandle); }

// Origin 0 is from the start, 1 from the current position, 2 from the end; any other origin leaves
// the position as it is.
int64_t TdwFileSystemStream::Seek(int64_t Offset, int32_t Origin) {
    switch (Origin) {
    case 0: FPosition = Offset; break;
    case 1: FPosition += Offset; break;
    case 2: FPosition = Size() + Offset; break;
    }
    return FPosition;
}

// The position advances only by the bytes actually read, so a short read leaves it right after the
// last byte received.
int32_t TdwFileSystemStream::Read(void* Buffer, int32_t Count) {
    const int32_t read = FFileSystem->FileRead(FHandle, FPosition, Buffer, Count);
    FPosition += read;
    return read;
}

int32_t TdwFileSystemStream::Write(const void* Buffer, int32_t Count) {
    const int32_t written = FFileSystem->FileWrite(FHandle, FPosition, Buffer, Count);
    FPosition += written;
    return written;
}

// A count of 0 or less never throws; any short read does.
void TdwFileSystemStream::ReadBuffer(void* Buffer, int32_t Count) {
    if (Count > 0 && Read(Buffer, Count) != Count) throw EStreamError(u"Stream read error");
}

void TdwFileSystemStream::WriteBuffer(const void* Buffer, int32_t Count) {
    if (Count > 0 && Write(Buffer, Count) != Count) throw EStreamError(u"Stream write error");
}

int64_t TdwFileSystemStream::Size() { return FFileSystem->GetFileSize(FHandle); }

void TdwFileSystemStream::SetSize(int64_t Value) { FFileSystem->SetFileSize(FHandle, Value); }

bool TdwFileSystemStream::LockRange(int64_t StartPos, int64_t Length, bool ForWrite) {
    // The range is passed as start and end positions, hence StartPos + Length. Only a code other
    // than 1 or 0 throws, with the negated system error in the message.
    const int32_t result = FFileSystem->LockFile(FHandle, StartPos, StartPos + Length, ForWrite);
    if (result == 1) return true;
    if (result == 0) return false;
    throw EStreamError(u"Cannot lock storage \"" + FFileName + u"\"; error code = " +
                       Number(result));
}

void TdwFileSystemStream::UnlockRange(int64_t StartPos, int64_t Length, bool ForWrite) {
    FFileSystem->UnlockFile(FHandle, StartPos, StartPos + Length, ForWrite);
}

// Probes by taking a write lock and releasing it at once; true when any part is held elsewhere.
bool TdwFileSystemStream::IsRangeLocked(int64_t StartPos, int64_t Length) {
    if (!LockRange(StartPos, Length, true)) return true;
    UnlockRange(StartPos, Length, true);
    return false;
}
