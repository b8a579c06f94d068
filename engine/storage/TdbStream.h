// The engine's small error-code stream, used for the move file and the redo log.
// Every operation that returns a 16-bit code returns 0 on success or the negated
// FError:
//   1 open failed; 2 read failed; 3 create, write, truncate or delete failed;
//   6 the lock call failed; 9 lock violation, or the whole-file lock stayed taken.
//
// TdwFileSystemTdbStream reopens its file on demand: an operation that finds the
// handle closed opens the remembered name with the remembered mode first. Not
// thread-safe; one table object owns each stream.
#pragma once

#include "engine/storage/dwCrypt.h"
#include "engine/storage/dwFileSystem.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr int16_t kTdbStreamOpenFailed = 1;
constexpr int16_t kTdbStreamReadFailed = 2;
constexpr int16_t kTdbStreamWriteFailed = 3;
constexpr int16_t kTdbStreamLockFailed = 6;
constexpr int16_t kTdbStreamLockViolation = 9;

class TTdbStream {
public:
    virtual ~TTdbStream() = default;

    // Remembers name and open mode and opens the existing file.
    virtual int16_t Reset(const std::u16string& Name, uint16_t Access) = 0;
    // Creates (or empties) the file and reopens it with Access. Rights are not
    // used by plain files.
    virtual int16_t Rewrite(const std::u16string& Name, uint16_t Access, uint16_t Rights) = 0;
    virtual void Close() = 0;
    // Reads N bytes at Ab; with Encrypted and a cipher, deciphers them in place.
    virtual int16_t ReadNBytes(int64_t Ab, int32_t N, void* V, bool Encrypted) = 0;
    // Writes N bytes at Ab; with Encrypted and a cipher, writes an enciphered copy
    // and leaves V as it was.
    virtual int16_t WriteNBytes(int64_t Ab, int32_t N, const void* V, bool Encrypted) = 0;
    // Writes N plain bytes at Ab.
    virtual int16_t TestNBytes(int64_t Ab, int32_t N, const void* V) = 0;
    // The size, or the negated error code when the file cannot be opened.
    virtual int64_t Size() = 0;
    virtual int16_t Cut(int64_t Pos) = 0;
    // Makes what was written durable.
    virtual int16_t Sync() = 0;
    virtual int16_t Erase() = 0;
    // Whole-file lock (the first byte); nested calls count. Returns 1 on success.
    virtual int16_t Lock() = 0;
    virtual int16_t Unlock() = 0;
    virtual bool LockRange(int64_t StartPos, int64_t Length, bool ForWrite) = 0;
    virtual void UnlockRange(int64_t StartPos, int64_t Length, bool ForWrite) = 0;
    virtual bool IsRangeLocked(int64_t StartPos, int64_t Length) = 0;

    int16_t Error() const { return FError; }
    // The cipher of an encrypted table (not owned), or null.
    void SetEncryption(TTdbEncryption* Encryption) { FEncryption = Encryption; }

protected:
    int16_t Fail(int16_t Code) {
        FError = Code;
        return static_cast<int16_t>(-Code);
    }

    int16_t FError = 0;
    TTdbEncryption* FEncryption = nullptr;
    std::vector<uint8_t> FEncryptBuffer; // enciphered copy of the data being written
};

class TdwFileSystemTdbStream : public TTdbStream {
public:
    // Delay between attempts of Lock: 100 ms plus up to 99 ms, at most this often.
    static constexpr int kLockRetries = 1000;

    explicit TdwFileSystemTdbStream(TdwFileSystem& FileSystem) : FFileSystem(&FileSystem) {}
    ~TdwFileSystemTdbStream() override;
    TdwFileSystemTdbStream(const TdwFileSystemTdbStream&) = delete;
    TdwFileSystemTdbStream& operator=(const TdwFileSystemTdbStream&) = delete;

    int16_t Reset(const std::u16string& Name, uint16_t Access) override;
    int16_t Rewrite(const std::u16string& Name, uint16_t Access, uint16_t Rights) override;
    void Close() override;
    int16_t ReadNBytes(int64_t Ab, int32_t N, void* V, bool Encrypted) override;
    int16_t WriteNBytes(int64_t Ab, int32_t N, const void* V, bool Encrypted) override;
    int16_t TestNBytes(int64_t Ab, int32_t N, const void* V) override;
    int64_t Size() override;
    int16_t Cut(int64_t Pos) override;
    int16_t Sync() override;
    int16_t Erase() override;
    int16_t Lock() override;
    int16_t Unlock() override;
    bool LockRange(int64_t StartPos, int64_t Length, bool ForWrite) override;
    void UnlockRange(int64_t StartPos, int64_t Length, bool ForWrite) override;
    bool IsRangeLocked(int64_t StartPos, int64_t Length) override;

    bool IsOpen() const { return FFileSystem->IsValidHandle(FHandle); }

private:
    // Reopens the remembered file if the handle is closed. A stream that lost its
    // handle while holding the whole-file lock takes the lock again, so that a
    // failed transfer never silently drops the caller's lock.
    bool EnsureOpen();
    int16_t TakeFirstByte();
    bool ForWrite() const { return (FFileMode & 0x0F) != 0; }
    int16_t TransferFailed(int16_t Code);

    TdwFileSystem* FFileSystem; // not owned
    int32_t FHandle = kInvalidFileHandle;
    std::u16string FFileName;
    uint16_t FFileMode = 0;
    int32_t FLockCount = 0;
};
