/*
 * Routes each read, write, sync and file-changing call through Pass, which counts it overall and
 * per kind and decides whether it fails. A refused call sets the operating-system last error and
 * returns its base call's failure form: an invalid handle, 0 bytes, false, or an exception for
 * SetFileSize. Fault points are matched by equality against the running counts, so 0 disables
 * each. FileWrite alone can partly succeed, and a torn write switches the whole object to stopped.
 */
#include "engine/storage/dwFaultFileSystem.h"

#include "platform/os/Errors.h"

#include <algorithm>

namespace os = platform::os;

// Counts start at 1 in Pass, so N = 0 never matches; each kind holds one fault, and a later call
// replaces it.
void TdwFaultFileSystem::FailAt(TdwFaultOp Op, int64_t N, uint32_t Error) {
    FFailAt[static_cast<size_t>(Op)] = N;
    FFailError[static_cast<size_t>(Op)] = Error;
}

// Clears FTear, so a cut set after a tear fails only the one write.
void TdwFaultFileSystem::CutWriteAt(int64_t N, int32_t Bytes, uint32_t Error) {
    FTear = false;
    FCutWriteAt = N;
    FCutBytes = Bytes;
    FCutError = Error;
}

void TdwFaultFileSystem::TearWriteAt(int64_t N, int32_t Bytes) {
    CutWriteAt(N, Bytes, platform::os::kErrorGeneralFailure);
    FTear = true;
}

void TdwFaultFileSystem::StopAt(int64_t N) { FStopAt = N; }

void TdwFaultFileSystem::Reset() {
    FCalls = 0;
    FOpCalls = {};
    FFailAt = {};
    FFailError = {};
    FCutWriteAt = 0;
    FTear = false;
    FStopAt = 0;
    FStopped = false;
}

// Counting happens before any check, so calls refused while stopped still advance Calls.
bool TdwFaultFileSystem::Pass(TdwFaultOp Op) {
    const auto op = static_cast<size_t>(Op);
    ++FCalls;
    ++FOpCalls[op];
    // Compared with the total count: StopAt(5) fails the fifth counted call, and FStopped keeps
    // failing every later one until Reset.
    if (FStopped || FCalls == FStopAt) {
        FStopped = true;
        os::SetLastError(os::kErrorGeneralFailure);
        return false;
    }
    if (FOpCalls[op] == FFailAt[op]) {
        os::SetLastError(FFailError[op]);
        return false;
    }
    return true;
}

int32_t TdwFaultFileSystem::CreateFile(const std::u16string& FilePath) {
    return Pass(TdwFaultOp::Create) ? TdwOSFileSystem::CreateFile(FilePath) : kInvalidFileHandle;
}

int32_t TdwFaultFileSystem::OpenFile(const std::u16string& FilePath, uint16_t Mode) {
    return Pass(TdwFaultOp::Open) ? TdwOSFileSystem::OpenFile(FilePath, Mode) : kInvalidFileHandle;
}

int32_t TdwFaultFileSystem::FileRead(int32_t Handle, int64_t Pos, void* Data, int32_t Count) {
    return Pass(TdwFaultOp::Read) ? TdwOSFileSystem::FileRead(Handle, Pos, Data, Count) : 0;
}

int32_t TdwFaultFileSystem::FileReadParts(int32_t Handle, int64_t Pos, std::span<const TdwReadPart> Parts) {
    return Pass(TdwFaultOp::Read) ? TdwOSFileSystem::FileReadParts(Handle, Pos, Parts) : 0;
}

int32_t TdwFaultFileSystem::FileWrite(int32_t Handle, int64_t Pos, const void* Data,
                                      int32_t Count) {
    if (!Pass(TdwFaultOp::Write)) return 0;
    // With CutWriteAt(3, 100, e), a 512-byte third write puts 100 bytes on disk, returns 100 and
    // leaves e as the last error. A cut of 0 or less writes nothing.
    if (Calls(TdwFaultOp::Write) != FCutWriteAt)
        return TdwOSFileSystem::FileWrite(Handle, Pos, Data, Count);
    const int32_t cut = std::min(FCutBytes, Count);
    const int32_t written = cut > 0 ? TdwOSFileSystem::FileWrite(Handle, Pos, Data, cut) : 0;
    // Only a tear stops later calls; a plain cut fails this write alone.
    FStopped = FTear;
    os::SetLastError(FCutError);
    return written;
}

void TdwFaultFileSystem::SetFileSize(int32_t Handle, int64_t Size) {
    // Refusal throws, matching how the base SetFileSize reports failure.
    if (!Pass(TdwFaultOp::Truncate)) throw EInOutError(u"Cannot set end of of file");
    TdwOSFileSystem::SetFileSize(Handle, Size);
}

bool TdwFaultFileSystem::FlushFile(int32_t Handle) {
    return Pass(TdwFaultOp::Sync) && TdwOSFileSystem::FlushFile(Handle);
}

// Directory creation and ForcePath count as Create, RemoveDir as Delete, ReplaceFile as Rename and
// SyncDirectory as Sync, so one FailAt per kind covers each group.
bool TdwFaultFileSystem::CreateDir(const std::u16string& DirPath) {
    return Pass(TdwFaultOp::Create) && TdwOSFileSystem::CreateDir(DirPath);
}

bool TdwFaultFileSystem::RemoveDir(const std::u16string& DirPath) {
    return Pass(TdwFaultOp::Delete) && TdwOSFileSystem::RemoveDir(DirPath);
}

bool TdwFaultFileSystem::DeleteFile(const std::u16string& FileName) {
    return Pass(TdwFaultOp::Delete) && TdwOSFileSystem::DeleteFile(FileName);
}

bool TdwFaultFileSystem::RenameFile(const std::u16string& OldName, const std::u16string& NewName) {
    return Pass(TdwFaultOp::Rename) && TdwOSFileSystem::RenameFile(OldName, NewName);
}

bool TdwFaultFileSystem::ReplaceFile(const std::u16string& OldName, const std::u16string& NewName) {
    return Pass(TdwFaultOp::Rename) && TdwOSFileSystem::ReplaceFile(OldName, NewName);
}

bool TdwFaultFileSystem::SyncDirectory(const std::u16string& DirPath) {
    return Pass(TdwFaultOp::Sync) && TdwOSFileSystem::SyncDirectory(DirPath);
}

bool TdwFaultFileSystem::ForcePath(const std::u16string& DirPath) {
    return Pass(TdwFaultOp::Create) && TdwOSFileSystem::ForcePath(DirPath);
}
