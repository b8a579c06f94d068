// Memo and blob files: the long values of a table, kept outside the records.
// A record field holds the number of the first block of its value (0: none).
//
// The file is an array of blocks of the block size; block n starts at byte
// n * block size and is page n of the file's storage. Block 0 is the header,
// always plain:
//
//   off size field
//    0   4   NextBlock   head of the free list; last block + 1 when it is empty
//    4   4   LastBlock   highest block number in use
//    8   4   BlockSize   memo files write 256 and always read 256; blob files
//                        read it (0 stands for 4096)
//
// Data blocks, each enciphered as a whole when the table is encrypted:
//
//   memo block         0 4 next block, 4 .. text (252 bytes at 256)
//   first blob block   0 4 next block, 4 4 value size, 8 .. data
//   later blob block   0 4 next block, 4 .. data
//
// The next block of a value's last block is -1 (levels 5 and 6); at levels 1
// to 4 a memo ends in the block holding its terminator and a blob after the
// blocks its size needs. Free blocks are chained through the same field: a
// freed chain goes in front of the free list as a whole, its last block taking
// the old head (last block + 1 when the list was empty), and allocation takes
// blocks from the head, so a new value reuses a freed chain in chain order.
//
// Memo text is 8-bit (Windows-1250). A line break is stored as one CR; the
// text ends at the first byte 0 or 26, and a writer always puts a 0 after the
// last character, so 252 characters take a second block for the terminator.
//
// A file object belongs to one table object and is used by one thread at a
// time; the page manager guards the pages underneath. Every block number read
// from a file is checked before use, and a chain walk stops at a block it has
// passed before. A file found damaged (FDamaged) keeps reading what it can but
// refuses every write with its damage code until it is emptied or reopened.
//
// Results are 0 (or a block number, a length) or a negated engine error code:
// 2 a block could not be read, 3 not written, 55 memo text the code page
// cannot hold, 112 the memo file or 113 the blob file is damaged, 156 the
// file would grow beyond 0x0FFFFFFF blocks. A
// write that fails may have freed the old value already; the caller undoes the
// file's unflushed changes, as it does for the record.
#pragma once

#include "engine/storage/TdbPageMan.h"
#include "engine/storage/dwCrypt.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One block of the file as the check sees it.
struct TTdbBlockEntry {
    int32_t Next = 0; // the block's next field; for block 0 the free-list head
    int32_t Info = 0; // what the block says about its value's end (DescribeBlock)
};

class TTdbBlockedBinaryFile {
public:
    static constexpr int32_t kHeaderBlock = 0;
    static constexpr int32_t kNextBlockOffset = 0;
    static constexpr int32_t kLastBlockOffset = 4;
    static constexpr int32_t kBlockSizeOffset = 8;
    static constexpr int32_t kLinkSize = 4; // the next field heading every block
    static constexpr int32_t kChainEnd = -1;
    static constexpr int32_t kMaxBlockNo = 0x0FFFFFFF;
    static constexpr int32_t kMaxBlockSize = 65768;
    static constexpr int32_t kZeroBlockSize = 4096; // a header block size of 0

    static constexpr int16_t kErrRead = 2;
    static constexpr int16_t kErrWrite = 3;
    static constexpr int16_t kErrInvalidParameter = 49;
    static constexpr int16_t kErrMemoDamaged = 112;
    static constexpr int16_t kErrBlobDamaged = 113;
    static constexpr int16_t kErrTooLarge = 156;

    virtual ~TTdbBlockedBinaryFile();
    TTdbBlockedBinaryFile(const TTdbBlockedBinaryFile&) = delete;
    TTdbBlockedBinaryFile& operator=(const TTdbBlockedBinaryFile&) = delete;

    // The value at BlockIdx as bytes (empty for BlockIdx <= 0); 0 or a negated code.
    virtual int16_t ReadString(int32_t BlockIdx, std::string& S) = 0;
    // Replaces the value at BlockIdx (0: none) by S: the new first block, 0 for
    // an empty S, or a negated code.
    virtual int32_t WriteString(int32_t BlockIdx, std::string_view S) = 0;

    // Takes cipher, fixed-size flag, block size and damage flag of Source.
    void Assign(const TTdbBlockedBinaryFile& Source);
    // Creates the file (replacing one) with an empty header block.
    int16_t NewFile();
    int16_t Open(bool ReadOnly, bool Exclusive);
    void Close();
    bool IsOpen() const;
    // The page storage of the file (null before it is opened).
    TTdbClientStorage* Storage() const { return FStorage.get(); }
    // No values any more: an empty header, the file cut to its first block.
    int16_t Empty();
    int16_t Flush();
    // Drops the unflushed changes and reads the header again.
    int16_t Undo();
    // Another process changed the file: drops the cache and reads the header again.
    int16_t Update();
    int16_t UpdateDir();

    // Puts the chain starting at BlockIdx in front of the free list.
    int16_t FreeBlockChain(int32_t BlockIdx);
    // Copies the value at BlockIdx of Source into this file: its block number here.
    int32_t CopyFrom(TTdbBlockedBinaryFile& Source, int32_t BlockIdx);
    // One entry per block from 0 up to the last block or the end of the file,
    // whichever comes first.
    int16_t CreateBlockList(std::vector<TTdbBlockEntry>& BlockList, int32_t& CountBlocks,
                            int32_t& FirstFreeBlock);
    // Walks the free list and every chain: a block reached twice, a chain that
    // runs into another one or out of the file, or a free list that cycles or
    // breaks off marks the file damaged. 0 when it is sound.
    int16_t Check();

    int16_t Version() const { return FVersion; }
    void SetVersion(int16_t Version) { FVersion = Version; }
    TTdbEncryption& Encryption() const { return *FEncryption; }
    // The table's cipher (not owned); null for a plain table.
    void SetEncryption(TTdbEncryption* Encryption);
    int32_t BlockSize() const { return FBlockSize; }
    // The block size NewFile gives a file; taken only while the file is closed,
    // and never by a fixed-size (memo) file.
    void SetBlockSize(int32_t BlockSize);
    bool FixedBlockSize() const { return FFixedBlockSize; }
    bool Damaged() const { return FDamaged; }
    int32_t NextBlock() const { return FNextBlock; }
    int32_t LastBlock() const { return FLastBlock; }
    int64_t FileSize() const;

protected:
    TTdbBlockedBinaryFile(std::unique_ptr<TTdbClientStorage> Storage, bool FixedBlockSize,
                          int32_t BlockSize, int16_t DamageCode);

    // At levels 1 to 4 the last block of a value carries no end mark. What a
    // block says about the end of its value (memo: 1 when its text ends in it;
    // blob: the blocks its size needs if it is a first block, -1 for a size no
    // chain of this file can hold), and whether the block at Position of a
    // chain ends the value, from the descriptions of its first block and itself.
    virtual int32_t DescribeBlock(const uint8_t* Block) const = 0;
    virtual bool EndsValue(int32_t FirstInfo, int32_t BlockInfo, int32_t Position) const = 0;

    // Writing a value: BeginValue refuses a damaged file and frees the old
    // chain; then the caller fills FWorkBlock after its next field and calls
    // AllocateBlock once per block, in order, the last one with LastBlock set;
    // EndValue writes the header, also after a failure, so that it matches
    // the blocks handed out. AllocateBlock clears FWorkBlock for the next block.
    int32_t BeginValue(int32_t OldBlockIdx);
    int32_t AllocateBlock(bool LastBlock);
    int32_t EndValue(int32_t Result);

    // Reads data block Block deciphered into Buffer: 0, -2, or the damage code
    // (and the file marked damaged) for a number outside 1 .. last block or the file.
    int16_t ReadBlock(int32_t Block, std::vector<uint8_t>& Buffer);
    // The result of a block read that failed: -2, or the damage code when the
    // block lies outside the file after all.
    int16_t FailedBlockRead(int32_t Block);
    // The same block's FBlockSize bytes without a copy where the file is plain:
    // in the cached page (valid until the next block is read) or else in
    // FTempBlock. Null with Result set as ReadBlock sets it.
    const uint8_t* BlockData(int32_t Block, int16_t& Result);
    // Marks the file damaged; the negated damage code.
    int16_t MarkDamaged();
    bool ValidBlock(int32_t Block);
    // Whether a file with the block size has room for Count blocks.
    bool CanHold(int64_t Count) const { return Count <= FLastBlock; }

    std::vector<uint8_t> FWorkBlock;
    std::vector<uint8_t> FTempBlock;
    int32_t FBlockSize;
    int16_t FDamageCode;

private:
    bool UsableBlockSize(int32_t BlockSize) const;
    int16_t ReadHeader();
    void WriteHeader();
    // Writes Data (FBlockSize bytes, plain) as block Block, enciphered unless
    // it is the header.
    void WriteBlock(int32_t Block, const uint8_t* Data);
    // The last block of the chain starting at First: > 0, -2 or the damage code.
    int32_t ChainEnd(int32_t First);
    void ResizeBuffers();

    std::unique_ptr<TTdbClientStorage> FStorage;
    std::unique_ptr<TTdbStoragePageSite> FPage;
    std::unique_ptr<TTdbStoragePageSite> FHeaderPage; // made on the first header write
    TTdbEncryption* FEncryption;
    bool FPlain = true; // FEncryption is the plain cipher (asked per block read)
    bool FFixedBlockSize;
    int16_t FVersion = 6;
    int32_t FNextBlock = 1;
    int32_t FLastBlock = 0;
    // The storage's page count when last asked: blocks below it need no new
    // question (one that meanwhile left a file cut short fails its read, and is
    // checked again then).
    int64_t FKnownPageCount = 0;
    bool FDamaged = false;
    // The header's block size could not be used: no value can be read.
    bool FBlockSizeBad = false;
};

// Text values: 8-bit characters with line breaks stored as one CR.
class TTdbMemoFile : public TTdbBlockedBinaryFile {
public:
    static constexpr int32_t kMemoBlockSize = 256;
    static constexpr uint8_t kTerminator = 0;
    static constexpr uint8_t kEndOfFile = 26; // also ends the text
    static constexpr uint8_t kCR = 13;
    static constexpr uint8_t kLF = 10;

    explicit TTdbMemoFile(std::unique_ptr<TTdbClientStorage> Storage);

    // The text with each stored CR as CR LF and each stored LF as a blank.
    int16_t ReadString(int32_t BlockIdx, std::string& S) override;
    // CR LF, a lone CR and a lone LF are each stored as one CR.
    int32_t WriteString(int32_t BlockIdx, std::string_view S) override;

    // The text as characters: a stored CR reads as CR LF, or as one blank
    // with SupressCrLf; a stored LF as one blank. MaxLen < 0 means no limit;
    // else reading stops once MaxLen characters are there, and a CR LF that
    // went beyond MaxLen is dropped.
    int16_t ReadMemo(int32_t BlockIdx, std::u16string& Memo, int32_t MaxLen, bool SupressCrLf);
    // The text in the table's code page; one with a character the code page
    // lacks is refused with -55 before anything changes.
    int32_t WriteMemo(int32_t BlockIdx, std::u16string_view Memo);
    // The length ReadMemo gives without limit or SupressCrLf, or a negated code.
    int32_t CalcMemoLength(int32_t BlockIdx);
    // What ReadMemo gives without limit or SupressCrLf, in the platform's
    // ANSI code page as stored (no conversion), as a view: into the cached
    // block when the text lies whole in its first block without a line break
    // (nothing is copied; the view holds until the next read of this file),
    // else into Buffer, which gets the text.
    int16_t ReadMemoView(int32_t BlockIdx, std::string& Buffer, std::string_view& Text);

protected:
    int32_t DescribeBlock(const uint8_t* Block) const override;
    bool EndsValue(int32_t FirstInfo, int32_t BlockInfo, int32_t Position) const override;

private:
    // FirstData: the block BlockIdx when the caller has loaded it already.
    int16_t ReadText(int32_t BlockIdx, std::string& S, int32_t MaxLen, bool SupressCrLf,
                     const uint8_t* FirstData = nullptr);
};

// Byte values with their size in the first block.
class TTdbBlobFile : public TTdbBlockedBinaryFile {
public:
    static constexpr int32_t kDefaultBlockSize = 512;
    static constexpr int32_t kSizeOffset = 4;
    static constexpr int32_t kFirstDataOffset = 8;

    explicit TTdbBlobFile(std::unique_ptr<TTdbClientStorage> Storage);

    int16_t ReadString(int32_t BlockIdx, std::string& S) override;
    int32_t WriteString(int32_t BlockIdx, std::string_view S) override;

    // Replaces the value at BlockIdx by Data: its first block, 0 when Data is empty.
    int32_t WriteData(int32_t BlockIdx, std::span<const uint8_t> Data);
    // The value's size in bytes, or a negated code.
    int32_t CalcBlobLength(int32_t BlockIdx);
    // The value's first two bytes as a 16-bit number (0 when it is shorter),
    // or a negated code.
    int32_t ReadBlobType(int32_t BlockIdx);

protected:
    int32_t DescribeBlock(const uint8_t* Block) const override;
    bool EndsValue(int32_t FirstInfo, int32_t BlockInfo, int32_t Position) const override;

private:
    // The blocks a value of Size bytes takes.
    int64_t BlocksFor(int64_t Size) const;
    // Reads the first block into FTempBlock and checks its size: the size or
    // the damage code.
    int32_t ReadFirstBlock(int32_t BlockIdx);
};
