/*
 * Implements the stream over a TdwFileSystem handle. Reset remembers the name and mode that
 * EnsureOpen uses to reopen the file lazily before each operation. Each public operation clears
 * FError first, and a failure goes through Fail, so the code is both returned negated and kept in
 * FError. A failed read or write closes the handle, except on a lock violation. FLockCount counts
 * nested whole-file locks and outlives such a close, so the next EnsureOpen takes the first-byte
 * lock again; only Close drops the count.
 */
#include "engine/storage/TdbStream.h"

#include "platform/os/Clock.h"
#include "platform/os/Errors.h"
#include "platform/os/Random.h"

#include <cstring>

TdwFileSystemTdbStream::~TdwFileSystemTdbStream() { Close(); }

int16_t TdwFileSystemTdbStream::Reset(const std::u16string& Name, uint16_t Access) {
    Close();
    FError = 0;
    FFileName = Name;
    FFileMode = Access;
    return EnsureOpen() ? 0 : static_cast<int16_t>(-FError);
}

int16_t TdwFileSystemTdbStream::Rewrite(const std::u16string& Name, uint16_t Access, uint16_t) {
    Close();
    FError = 0;
    // The handle from CreateFile only proves the file could be made; it is closed, and Reset opens
    // the file again so that Access becomes the remembered mode for later reopens.
    const int32_t handle = FFileSystem->CreateFile(Name);
    if (!FFileSystem->IsValidHandle(handle)) return Fail(kTdbStreamWriteFailed);
    FFileSystem->CloseFile(handle);
    return Reset(Name, Access);
}

void TdwFileSystemTdbStream::Close() {
    FFileSystem->CloseFile(FHandle);
    FHandle = kInvalidFileHandle;
    FLockCount = 0; // closing the handle gave the lock back
}

int16_t TdwFileSystemTdbStream::TransferFailed(int16_t Code) {
    // A lock of another process leaves the file usable; anything else closes it,
    // and the next operation opens it afresh.
    if (FFileSystem->GetLastError() == static_cast<int32_t>(platform::os::kErrorLockViolation))
        return Fail(kTdbStreamLockViolation);
    // FLockCount is left alone here, unlike Close, so EnsureOpen retakes the whole-file lock when
    // the next operation reopens the file.
    FFileSystem->CloseFile(FHandle);
    FHandle = kInvalidFileHandle;
    return Fail(Code);
}

int16_t TdwFileSystemTdbStream::ReadNBytes(int64_t Ab, int32_t N, void* V, bool Encrypted) {
    FError = 0;
    if (!EnsureOpen()) return static_cast<int16_t>(-FError);
    // Clearing the last error first means TransferFailed's lock-violation test sees only an error
    // raised by this transfer.
    FFileSystem->SetLastError(0);
    if (FFileSystem->FileRead(FHandle, Ab, V, N) != N) return TransferFailed(kTdbStreamReadFailed);
    // A short read returns before this step, so only a complete buffer is deciphered.
    if (Encrypted && FEncryption != nullptr && N > 0)
        FEncryption->DecryptBlock(static_cast<uint8_t*>(V), static_cast<size_t>(N));
    return 0;
}

int16_t TdwFileSystemTdbStream::WriteNBytes(int64_t Ab, int32_t N, const void* V, bool Encrypted) {
    FError = 0;
    if (!EnsureOpen()) return static_cast<int16_t>(-FError);
    const void* data = V;
    if (Encrypted && FEncryption != nullptr && N > 0) {
        // The copy is enciphered so the caller's buffer keeps its plain bytes; the buffer is
        // reused and grows to the largest N written.
        FEncryptBuffer.resize(static_cast<size_t>(N));
        std::memcpy(FEncryptBuffer.data(), V, FEncryptBuffer.size());
        FEncryption->EncryptBlock(FEncryptBuffer.data(), FEncryptBuffer.size());
        data = FEncryptBuffer.data();
    }
    FFileSystem->SetLastError(0);
    if (FFileSystem->FileWrite(FHandle, Ab, data, N) != N)
        return TransferFailed(kTdbStreamWriteFailed);
    return 0;
}

int16_t TdwFileSystemTdbStream::TestNBytes(int64_t Ab, int32_t N, const void* V) {
    return WriteNBytes(Ab, N, V, false);
}

int64_t TdwFileSystemTdbStream::Size() {
    FError = 0;
    // The negated code is widened to 64 bits, so an open failure gives -1 and a failed size query
    // gives -2.
    if (!EnsureOpen()) return -FError;
    try {
        return FFileSystem->GetFileSize(FHandle);
    } catch (const Exception&) {
        return Fail(kTdbStreamReadFailed);
    }
}

int16_t TdwFileSystemTdbStream::Sync() {
    FError = 0;
    if (!EnsureOpen()) return static_cast<int16_t>(-FError);
    return FFileSystem->FlushFile(FHandle) ? 0 : Fail(kTdbStreamWriteFailed);
}

int16_t TdwFileSystemTdbStream::Cut(int64_t Pos) {
    FError = 0;
    if (!EnsureOpen()) return static_cast<int16_t>(-FError);
    try {
        FFileSystem->SetFileSize(FHandle, Pos);
    } catch (const Exception&) {
        return Fail(kTdbStreamWriteFailed);
    }
    return 0;
}

int16_t TdwFileSystemTdbStream::Erase() {
    Close();
    FError = 0;
    return FFileSystem->DeleteFile(FFileName) ? 0 : Fail(kTdbStreamWriteFailed);
}

int16_t TdwFileSystemTdbStream::Lock() {
    FError = 0;
    if (!EnsureOpen()) return static_cast<int16_t>(-FError);
    // Only the call that raises the count from 0 takes the first byte; nested calls just count and
    // report 1.
    if (FLockCount++ > 0) return 1;
    const int16_t result = TakeFirstByte();
    if (result < 0) {
        --FLockCount; // not locked, so a later Lock must try again
        return result;
    }
    return 1;
}

int16_t TdwFileSystemTdbStream::TakeFirstByte() {
    // LockFile's 1 is success and a negative result is a hard failure (6). Any other result sleeps
    // and tries again. Retries run from 0 to kLockRetries, so there are 1001 attempts before the
    // lock violation 9.
    for (int retry = 0;; ++retry) {
        const int32_t result = FFileSystem->LockFile(FHandle, 0, 1, ForWrite());
        if (result == 1) return 0;
        if (result < 0) return Fail(kTdbStreamLockFailed);
        if (retry == kLockRetries) return Fail(kTdbStreamLockViolation);
        platform::os::Sleep(100 + platform::os::Random(100));
    }
}

int16_t TdwFileSystemTdbStream::Unlock() {
    FError = 0;
    if (FLockCount <= 0) return 0;
    // The byte is released only by the last Unlock. If the handle is closed there is nothing to
    // release, because closing it gave the lock back.
    if (--FLockCount == 0 && IsOpen()) FFileSystem->UnlockFile(FHandle, 0, 1, ForWrite());
    return 0;
}

bool TdwFileSystemTdbStream::LockRange(int64_t StartPos, int64_t Length, bool ForWrite) {
    FError = 0;
    return EnsureOpen() &&
           FFileSystem->LockFile(FHandle, StartPos, StartPos + Length, ForWrite) == 1;
}

void TdwFileSystemTdbStream::UnlockRange(int64_t StartPos, int64_t Length, bool ForWrite) {
    if (IsOpen()) FFileSystem->UnlockFile(FHandle, StartPos, StartPos + Length, ForWrite);
}

bool TdwFileSystemTdbStream::IsRangeLocked(int64_t StartPos, int64_t Length) {
    // The probe takes a write lock: failure, including a failure to open the file, counts as
    // locked, and a lock that was taken is released at once.
    if (!LockRange(StartPos, Length, true)) return true;
    UnlockRange(StartPos, Length, true);
    return false;
}

bool TdwFileSystemTdbStream::EnsureOpen() {
    if (IsOpen()) return true;
    // A stream that has never been given a name through Reset cannot open anything and fails with
    // 1.
    if (FFileName.empty()) {
        Fail(kTdbStreamOpenFailed);
        return false;
    }
    FHandle = FFileSystem->OpenFile(FFileName, FFileMode);
    if (!IsOpen()) {
        Fail(kTdbStreamOpenFailed);
        return false;
    }
    // If the lock cannot be retaken, the new handle is closed again, so no operation runs on the
    // file without the caller's lock. FError then holds TakeFirstByte's code, 6 or 9.
    if (FLockCount > 0 && TakeFirstByte() < 0) {
        FFileSystem->CloseFile(FHandle);
        FHandle = kInvalidFileHandle;
        return false;
    }
    return true;
}
