// A file system that fails on purpose, for proving that every failure of a file
// operation is reported and never corrupts a table. It keeps plain files in a
// directory like TdwOSFileSystem and counts the calls that read, change or sync
// a file. Chosen calls go wrong:
//   - FailAt: the Nth call of one kind fails with a chosen operating-system
//   error;
//   - CutWriteAt: the Nth write puts only its first bytes on disk and reports
//   the
//     short count;
//   - StopAt: the Nth counted call of any kind and every call after it fail,
//   and
//     nothing reaches the disk any more, as if the program had been killed
//     there. Closing still releases the handle (and with it its locks), as the
//     system does for a killed program; what was written before stays, as the
//     system's cache keeps it for a killed program.
// Calls are counted from 1 and from the last Reset; Calls tells how many there
// were, so a test can run a sequence once, then once per failure point.
//
// It lives in the engine library so that tests and tools (stress and crash
// runs) can put it under a table. Not thread-safe, like every file system.
#pragma once

#include "engine/storage/dwFileSystem.h"

#include <array>
#include <cstdint>

enum class TdwFaultOp { Read, Write, Sync, Truncate, Rename, Create, Open, Delete };

class TdwFaultFileSystem : public TdwOSFileSystem {
public:
    static constexpr size_t kOpCount = 8;

    using TdwOSFileSystem::TdwOSFileSystem;

    // The Nth call of Op fails with Error (a number of platform/os/Errors.h).
    void FailAt(TdwFaultOp Op, int64_t N, uint32_t Error);
    // The Nth write puts only its first Bytes bytes on disk, then fails with
    // Error.
    void CutWriteAt(int64_t N, int32_t Bytes, uint32_t Error);
    // The Nth write puts only its first Bytes bytes on disk and stops the program.
    void TearWriteAt(int64_t N, int32_t Bytes);
    // The Nth counted call and every later one fail (kErrorGeneralFailure).
    void StopAt(int64_t N);
    // Forgets every fault and starts counting again; a stopped file system runs
    // again.
    void Reset();

    bool Stopped() const { return FStopped; }
    int64_t Calls() const { return FCalls; }
    int64_t Calls(TdwFaultOp Op) const { return FOpCalls[static_cast<size_t>(Op)]; }

    int32_t CreateFile(const std::u16string& FilePath) override;
    int32_t OpenFile(const std::u16string& FilePath, uint16_t Mode) override;
    int32_t FileRead(int32_t Handle, int64_t Pos, void* Data, int32_t Count) override;
    int32_t FileReadParts(int32_t Handle, int64_t Pos, std::span<const TdwReadPart> Parts) override;
    int32_t FileWrite(int32_t Handle, int64_t Pos, const void* Data, int32_t Count) override;
    void SetFileSize(int32_t Handle, int64_t Size) override;
    bool FlushFile(int32_t Handle) override;
    bool CreateDir(const std::u16string& DirPath) override;
    bool RemoveDir(const std::u16string& DirPath) override;
    bool DeleteFile(const std::u16string& FileName) override;
    bool RenameFile(const std::u16string& OldName, const std::u16string& NewName) override;
    bool ReplaceFile(const std::u16string& OldName, const std::u16string& NewName) override;
    bool SyncDirectory(const std::u16string& DirPath) override;
    bool ForcePath(const std::u16string& DirPath) override;

private:
    // Counts one call of Op; false (with the last error set) when it must fail.
    bool Pass(TdwFaultOp Op);

    int64_t FCalls = 0;
    std::array<int64_t, kOpCount> FOpCalls{};
    std::array<int64_t, kOpCount> FFailAt{};
    std::array<uint32_t, kOpCount> FFailError{};
    int64_t FCutWriteAt = 0;
    int32_t FCutBytes = 0;
    uint32_t FCutError = 0;
    bool FTear = false; // the cut write stops the program
    int64_t FStopAt = 0;
    bool FStopped = false;
};
