/*
 * Stores variable-length values as chains of fixed-size blocks in one storage, with a header block
 * that holds the head of the free list, the highest block in use and the block size. Each block
 * begins with a link field. The memo file writes text ended by kTerminator, and the blob file
 * writes the byte count in the value's first block. A write goes through BeginValue, which frees
 * the old chain onto the free list, then AllocateBlock once per filled work block, then EndValue,
 * which writes the header. Before version 5, chain ends are found from block contents through
 * DescribeBlock and EndsValue; from version 5 on, the last link holds kChainEnd. Any inconsistency
 * found marks the file damaged, after which BeginValue and FreeBlockChain refuse to write.
 */
#include "engine/storage/TdbBlobFile.h"

#include "engine/core/dwByteScan.h"
#include "engine/storage/TdbDataFile.h"
#include "platform/locale/CodePages.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <unordered_set>

namespace {

// Little-endian whatever the host byte order: the bytes 01 02 00 00 give 513.
int32_t GetInt32(const uint8_t* Data) {
    return static_cast<int32_t>(uint32_t{Data[0]} | uint32_t{Data[1]} << 8 |
                                uint32_t{Data[2]} << 16 | uint32_t{Data[3]} << 24);
}

void PutInt32(uint8_t* Data, int32_t Value) {
    const auto v = static_cast<uint32_t>(Value);
    Data[0] = static_cast<uint8_t>(v);
    Data[1] = static_cast<uint8_t>(v >> 8);
    Data[2] = static_cast<uint8_t>(v >> 16);
    Data[3] = static_cast<uint8_t>(v >> 24);
}

// Plain tables: blocks are stored as they are.
TTdbEncryption& PlainCipher() {
    static TTdbNoEncryption cipher;
    return cipher;
}

// What ends a run of plain memo text: a line break or an end mark.
const TdwByteSet& TextStops() {
    static const TdwByteSet stops(TTdbMemoFile::kTerminator, TTdbMemoFile::kEndOfFile, TTdbMemoFile::kCR,
                                  TTdbMemoFile::kLF);
    return stops;
}

// Blocks a chain walk has passed; a block met again means the chain runs in a
// circle. Most values take a block or two: the first blocks are kept in place,
// so that reading a value allocates nothing for this.
class TVisitedBlocks {
public:
    TVisitedBlocks() = default;
    TVisitedBlocks(std::initializer_list<int32_t> Blocks) {
        for (const int32_t block : Blocks) Insert(block);
    }
    // False when Block was passed before.
    bool Insert(int32_t Block) {
        // Once 16 blocks are kept, FCount stops at 16 and further blocks go to the set.
        const size_t kept = std::min(FCount, kKept);
        for (size_t i = 0; i < kept; ++i)
            if (FFirst[i] == Block) return false;
        if (FCount < kKept) {
            FFirst[FCount++] = Block;
            return true;
        }
        if (!FMore) FMore = std::make_unique<std::unordered_set<int32_t>>();
        return FMore->insert(Block).second;
    }

private:
    static constexpr size_t kKept = 16;
    int32_t FFirst[kKept];
    size_t FCount = 0;
    std::unique_ptr<std::unordered_set<int32_t>> FMore; // made only for a long chain: even an empty set costs a clear

};

} // namespace

// ---------------------------------------------------------------------------
// TTdbBlockedBinaryFile

TTdbBlockedBinaryFile::TTdbBlockedBinaryFile(std::unique_ptr<TTdbClientStorage> Storage,
                                             bool FixedBlockSize, int32_t BlockSize,
                                             int16_t DamageCode)
    : FBlockSize(BlockSize), FDamageCode(DamageCode), FStorage(std::move(Storage)),
      FEncryption(&PlainCipher()), FFixedBlockSize(FixedBlockSize) {
    // Gives the work buffers a size before any open; NewFile and Open size them again from the
    // block size they settle on.
    ResizeBuffers();
}

TTdbBlockedBinaryFile::~TTdbBlockedBinaryFile() {
    try {
        Close();
    } catch (const Exception&) {
        // The file is gone either way; unflushed changes were dropped.
    }
}

// Copies the settings only: the storage, open state, counters and FBlockSizeBad stay this file's
// own.
void TTdbBlockedBinaryFile::Assign(const TTdbBlockedBinaryFile& Source) {
    FEncryption = Source.FEncryption;
    FPlain = Source.FPlain;
    FFixedBlockSize = Source.FFixedBlockSize;
    FBlockSize = Source.FBlockSize;
    FDamaged = Source.FDamaged;
}

void TTdbBlockedBinaryFile::SetEncryption(TTdbEncryption* Encryption) {
    // Any cipher that leaves the bytes as they are is the one plain cipher,
    // so that readers can tell a plain file at a glance (BlockData).
    const bool plain = Encryption == nullptr || dynamic_cast<TTdbNoEncryption*>(Encryption) != nullptr;
    // Any other cipher is kept only as a pointer, so it must stay alive as long as the file uses
    // it.
    FEncryption = plain ? &PlainCipher() : Encryption;
    FPlain = plain;
}

void TTdbBlockedBinaryFile::SetBlockSize(int32_t BlockSize) {
    // A file made with a fixed block size keeps it, and an open file keeps the size its pages were
    // laid out with.
    if (!FFixedBlockSize && !IsOpen()) FBlockSize = BlockSize;
}

int64_t TTdbBlockedBinaryFile::FileSize() const { return IsOpen() ? FStorage->Size() : 0; }

// FPage is set only by NewFile and Open and reset by Close, so it serves as the open flag.
bool TTdbBlockedBinaryFile::IsOpen() const { return FPage != nullptr; }

// Room for the next field, a blob's size and some data, and a page the cache
// can map onto its tiles.
bool TTdbBlockedBinaryFile::UsableBlockSize(int32_t BlockSize) const {
    const int32_t tile = FStorage->FileSystem().GetPageSize();
    if (BlockSize <= 2 * kLinkSize || BlockSize > kMaxBlockSize || tile < 1) return false;
    // Either the block divides the tile or the tile divides the block: with 4096-byte tiles, 512
    // and 8192 pass and 1000 does not.
    return BlockSize <= tile ? tile % BlockSize == 0 : BlockSize % tile == 0;
}

void TTdbBlockedBinaryFile::ResizeBuffers() {
    // Never smaller than two link fields, whatever FBlockSize holds.
    const auto size = static_cast<size_t>(std::max(FBlockSize, 2 * kLinkSize));
    FWorkBlock.assign(size, 0);
    FTempBlock.assign(size, 0);
}

int16_t TTdbBlockedBinaryFile::NewFile() {
    Close();
    // Checked before the storage is touched, so nothing is created for a refused size.
    if (!UsableBlockSize(FBlockSize)) return -kErrInvalidParameter;
    try {
        FStorage->SetPageSize(FBlockSize);
        FStorage->NewStorage();
        FPage = FStorage->CreatePageSite();
        ResizeBuffers();
        FNextBlock = 1;
        FLastBlock = 0;
        FDamaged = false;
        FBlockSizeBad = false;
        WriteHeader();
        FStorage->Flush();
    } catch (const Exception&) {
        Close();
        return -kErrWrite;
    }
    return 0;
}

int16_t TTdbBlockedBinaryFile::Open(bool ReadOnly, bool Exclusive) {
    Close();
    FDamaged = false;
    FBlockSizeBad = false;
    try {
        if (FFixedBlockSize) FStorage->SetPageSize(FBlockSize);
        FStorage->Open(ReadOnly, Exclusive);
        FPage = FStorage->CreatePageSite();
        if (!FFixedBlockSize) {
            // A variable-size file learns its block size from the header, which is read before the
            // page size is set from it. A stored 0 means kZeroBlockSize.
            FPage->LoadPage(kHeaderBlock);
            const int32_t stored = FPage->ReadInt32(kBlockSizeOffset);
            const int32_t size = stored == 0 ? kZeroBlockSize : stored;
            // An unusable stored size leaves the file open but damaged. The header stays readable,
            // while ReadBlock and BlockData refuse every block.
            FBlockSizeBad = !UsableBlockSize(size);
            // The header stays readable in pages of the default size.
            FBlockSize = FBlockSizeBad ? kZeroBlockSize : size;
            FDamaged = FBlockSizeBad;
            FStorage->SetPageSize(FBlockSize);
        }
        ResizeBuffers();
        if (ReadHeader() < 0) {
            Close();
            return -kErrRead;
        }
    } catch (const Exception&) {
        Close();
        return -kErrRead;
    }
    return 0;
}

void TTdbBlockedBinaryFile::Close() {
    // The page sites are released before the storage closes. The cached page count is dropped, so
    // ValidBlock asks the storage again after a reopen.
    FHeaderPage.reset();
    FPage.reset();
    FKnownPageCount = 0;
    if (FStorage->IsOpen()) FStorage->Close();
}

int16_t TTdbBlockedBinaryFile::ReadHeader() {
    try {
        FPage->LoadPage(kHeaderBlock);
        FNextBlock = FPage->ReadInt32(kNextBlockOffset);
        FLastBlock = FPage->ReadInt32(kLastBlockOffset);
        FKnownPageCount = FStorage->PageCount();
        // A negative last block, or a free-list head beyond the pages the storage holds, marks the
        // file damaged without failing the open.
        if (FLastBlock < 0 || FNextBlock > FKnownPageCount) FDamaged = true;
    } catch (const Exception&) {
        return -kErrRead;
    }
    return 0;
}

// The header has a page site of its own, so that writing it after each value
// leaves the data site on the tile of the blocks being written.
void TTdbBlockedBinaryFile::WriteHeader() {
    if (!FHeaderPage) FHeaderPage = FStorage->CreatePageSite();
    // Still on the header, the site needs no new attach (a tile gone stale
    // meanwhile is reloaded by the write).
    if (FHeaderPage->PageNo() != kHeaderBlock) FHeaderPage->InitPage(kHeaderBlock);
    FHeaderPage->WriteInt32(kNextBlockOffset, FNextBlock);
    FHeaderPage->WriteInt32(kLastBlockOffset, FLastBlock);
    FHeaderPage->WriteInt32(kBlockSizeOffset, FBlockSize);
}

int16_t TTdbBlockedBinaryFile::Empty() {
    if (!IsOpen()) return -kErrWrite;
    try {
        FNextBlock = 1;
        FLastBlock = 0;
        FDamaged = false;
        FBlockSizeBad = false;
        WriteHeader();
        // The storage is cut to one page and the cached page count is reset, so ValidBlock asks
        // the storage again.
        FStorage->SetPageCount(1);
        FKnownPageCount = 0;
    } catch (const Exception&) {
        return -kErrWrite;
    }
    return 0;
}

int16_t TTdbBlockedBinaryFile::Flush() {
    if (!IsOpen()) return 0;
    try {
        FStorage->Flush();
    } catch (const Exception&) {
        return -kErrWrite;
    }
    return 0;
}

int16_t TTdbBlockedBinaryFile::Undo() {
    if (!IsOpen()) return 0;
    try {
        FStorage->Undo();
    } catch (const Exception&) {
        return -kErrRead;
    }
    // The counters held in memory may be ahead of the restored storage, so they are read again
    // from the header.
    return ReadHeader();
}

int16_t TTdbBlockedBinaryFile::Update() {
    if (!IsOpen()) return 0;
    try {
        // Cached pages are dropped and the page count forgotten before the header counters are
        // read again.
        FStorage->Invalidate();
        FKnownPageCount = 0;
    } catch (const Exception&) {
        return -kErrRead;
    }
    return ReadHeader();
}

int16_t TTdbBlockedBinaryFile::UpdateDir() {
    if (!IsOpen()) return 0;
    try {
        FStorage->UpdateDir();
    } catch (const Exception&) {
        return -kErrWrite;
    }
    return 0;
}

int16_t TTdbBlockedBinaryFile::MarkDamaged() {
    FDamaged = true;
    return static_cast<int16_t>(-FDamageCode);
}

bool TTdbBlockedBinaryFile::ValidBlock(int32_t Block) {
    if (Block < 1 || Block > FLastBlock) return false;
    // The storage is asked for its page count only when Block lies past the cached count, so most
    // reads make no query.
    if (Block < FKnownPageCount) return true;
    FKnownPageCount = FStorage->PageCount();
    return Block < FKnownPageCount;
}

int16_t TTdbBlockedBinaryFile::FailedBlockRead(int32_t Block) {
    // A read error on a block inside the file is a plain read failure. A block past the file's end
    // means a link pointed outside the file, which is damage.
    FKnownPageCount = 0;
    return ValidBlock(Block) ? static_cast<int16_t>(-kErrRead) : MarkDamaged();
}

int16_t TTdbBlockedBinaryFile::ReadBlock(int32_t Block, std::vector<uint8_t>& Buffer) {
    if (!IsOpen()) return -kErrRead;
    if (FBlockSizeBad || !ValidBlock(Block)) return MarkDamaged();
    try {
        FPage->LoadPage(Block);
        // Buffer must hold FBlockSize bytes. The block is deciphered in Buffer, not in the page.
        FPage->CopyTo(0, Buffer.data(), 0, FBlockSize);
    } catch (const Exception&) {
        return FailedBlockRead(Block);
    }
    FEncryption->DecryptBlock(Buffer.data(), static_cast<size_t>(FBlockSize));
    return 0;
}

const uint8_t* TTdbBlockedBinaryFile::BlockData(int32_t Block, int16_t& Result) {
    Result = 0;
    // Enciphered files get a deciphered copy in FTempBlock, which the next read into that buffer
    // overwrites.
    if (!FPlain) {
        Result = ReadBlock(Block, FTempBlock);
        return Result < 0 ? nullptr : FTempBlock.data();
    }
    if (!IsOpen()) {
        Result = -kErrRead;
        return nullptr;
    }
    if (FBlockSizeBad || !ValidBlock(Block)) {
        Result = MarkDamaged();
        return nullptr;
    }
    try {
        FPage->LoadPage(Block);
        // Plain files hand out the page's own bytes without copying. These bytes stay valid only
        // until FPage loads another page.
        return FPage->GetAddress(0);
    } catch (const Exception&) {
        Result = FailedBlockRead(Block);
        return nullptr;
    }
}

void TTdbBlockedBinaryFile::WriteBlock(int32_t Block, const uint8_t* Data) {
    FPage->InitPage(Block);
    FPage->CopyFrom(Data, 0, 0, FBlockSize);
    // Enciphered in the page itself, which the copy above marked modified.
    FEncryption->EncryptBlock(FPage->GetAddress(0), static_cast<size_t>(FBlockSize));
}

// Returns the last block of the chain that starts at First, with that block left in FTempBlock, or
// a negative error. A block met twice means the chain is circular, which is damage.
int32_t TTdbBlockedBinaryFile::ChainEnd(int32_t First) {
    TVisitedBlocks visited;
    int32_t firstInfo = 0;
    for (int32_t block = First, position = 0;; ++position) {
        if (!visited.Insert(block)) return MarkDamaged();
        const int16_t result = ReadBlock(block, FTempBlock);
        if (result < 0) return result;
        const int32_t next = GetInt32(FTempBlock.data());
        if (FVersion >= 5) {
            if (next == kChainEnd) return block;
        } else {
            // Before version 5, the first block's description tells how the value ends, and
            // EndsValue decides for each later block.
            const int32_t info = DescribeBlock(FTempBlock.data());
            if (position == 0) firstInfo = info;
            if (firstInfo < 0) return MarkDamaged();
            if (EndsValue(firstInfo, info, position)) return block;
        }
        block = next; // checked when it is read
    }
}

// Puts a whole chain at the head of the free list: its last block links to the old head, and the
// header names its first block. With free head 7 and chain 3, 5, the free list becomes 3, 5, 7.
int16_t TTdbBlockedBinaryFile::FreeBlockChain(int32_t BlockIdx) {
    if (BlockIdx <= 0) return 0;
    if (!IsOpen()) return -kErrWrite;
    if (FDamaged) return static_cast<int16_t>(-FDamageCode);
    const int32_t last = ChainEnd(BlockIdx);
    if (last < 0) return static_cast<int16_t>(last);
    // ChainEnd left the last block in FTempBlock.
    const bool listEmpty = FNextBlock < 1 || FNextBlock > FLastBlock;
    PutInt32(FTempBlock.data(), listEmpty ? FLastBlock + 1 : FNextBlock);
    try {
        WriteBlock(last, FTempBlock.data());
        FNextBlock = BlockIdx;
        WriteHeader();
    } catch (const Exception&) {
        return -kErrWrite;
    }
    return 0;
}

// The old chain is freed first so the new value can reuse its blocks. The zeroed work block leaves
// the unused bytes of the first block at 0.
int32_t TTdbBlockedBinaryFile::BeginValue(int32_t OldBlockIdx) {
    if (!IsOpen()) return -kErrWrite;
    if (FDamaged) return -FDamageCode;
    const int16_t result = FreeBlockChain(OldBlockIdx);
    if (result < 0) return result;
    std::fill(FWorkBlock.begin(), FWorkBlock.end(), 0);
    return 0;
}

// Writes the filled work block as the value's next block and returns its number. The link is
// written before the next block is chosen, so it must name the block the next call will pick. When
// the file grows, that is block + 1, because FNextBlock then lies past FLastBlock. When taking
// from the free list, it is freeNext, the new head.
int32_t TTdbBlockedBinaryFile::AllocateBlock(bool LastBlock) {
    if (FNextBlock > kMaxBlockNo) return -kErrTooLarge;
    int32_t block = 0;
    int32_t next = 0;
    if (FNextBlock < 1 || FNextBlock > FLastBlock) {
        // No free block: the file grows, and the value's next block will follow this one.
        if (FLastBlock >= kMaxBlockNo) return -kErrTooLarge;
        block = FLastBlock + 1;
        next = LastBlock ? kChainEnd : block + 1;
        FLastBlock = block;
        FNextBlock = block + 1;
    } else {
        // The head of the free list; the value's next block will be the one after it.
        block = FNextBlock;
        const int16_t result = ReadBlock(block, FTempBlock);
        const int32_t freeNext = result < 0 ? 0 : GetInt32(FTempBlock.data());
        // Only a plain read failure is passed on. Any other failure leaves freeNext at 0, which
        // the next check turns into damage.
        if (result == -kErrRead) return result;
        if (freeNext <= 0 || freeNext > FLastBlock + 1) {
            FNextBlock = FLastBlock + 1;
            return MarkDamaged();
        }
        next = LastBlock ? kChainEnd : freeNext;
        FNextBlock = freeNext;
    }
    PutInt32(FWorkBlock.data(), next);
    try {
        WriteBlock(block, FWorkBlock.data());
    } catch (const Exception&) {
        return -kErrWrite;
    }
    // Zeroed so that the unused tail of the next block, and the blob size field of later blocks,
    // stay 0.
    std::fill(FWorkBlock.begin(), FWorkBlock.end(), 0);
    return block;
}

int32_t TTdbBlockedBinaryFile::EndValue(int32_t Result) {
    try {
        WriteHeader();
    } catch (const Exception&) {
        // A header that fails to write turns success into a write error; an earlier error is kept
        // as it is.
        if (Result >= 0) return -kErrWrite;
    }
    return Result;
}

// Reads the whole value from Source and writes it here as a new value, returning its first block.
// An empty value yields 0.
int32_t TTdbBlockedBinaryFile::CopyFrom(TTdbBlockedBinaryFile& Source, int32_t BlockIdx) {
    if (BlockIdx <= 0) return 0;
    std::string value;
    const int16_t result = Source.ReadString(BlockIdx, value);
    if (result < 0) return result;
    return WriteString(0, value);
}

int16_t TTdbBlockedBinaryFile::CreateBlockList(std::vector<TTdbBlockEntry>& BlockList,
                                               int32_t& CountBlocks, int32_t& FirstFreeBlock) {
    BlockList.clear();
    CountBlocks = 0;
    FirstFreeBlock = FNextBlock;
    if (!IsOpen()) return -kErrRead;
    if (FBlockSizeBad) return MarkDamaged();
    // Entries stop at the pages the storage really holds: with last block 9 and 6 pages, entries 0
    // to 5 are listed.
    const int64_t count = std::min<int64_t>(int64_t{FLastBlock} + 1, FStorage->PageCount());
    BlockList.resize(static_cast<size_t>(std::max<int64_t>(count, 1)));
    BlockList[0] = {FNextBlock, 0};
    for (int32_t block = 1; block < count; ++block) {
        const int16_t result = ReadBlock(block, FTempBlock);
        if (result < 0) {
            BlockList.clear();
            return result;
        }
        BlockList[static_cast<size_t>(block)] = {GetInt32(FTempBlock.data()),
                                                 DescribeBlock(FTempBlock.data())};
    }
    CountBlocks = static_cast<int32_t>(BlockList.size());
    return 0;
}

// Gives each block an owner, either the free list or the first block of a chain. The file is
// marked damaged if a block is reached twice, a free link is one that allocation would refuse, or
// a chain leaves the file.
int16_t TTdbBlockedBinaryFile::Check() {
    std::vector<TTdbBlockEntry> list;
    int32_t count = 0;
    int32_t firstFree = 0;
    const int16_t result = CreateBlockList(list, count, firstFree);
    if (result < 0) return result;

    constexpr int32_t kFree = -1;
    std::vector<int32_t> owner(static_cast<size_t>(count), 0); // 0: not reached yet
    const auto inFile = [&](int32_t Block) {
        return Block >= 1 && Block <= FLastBlock && Block < count;
    };
    bool sound = true;

    // The free list ends at a number outside 1 .. last block (last block + 1
    // as written); each link must be one that allocation accepts.
    for (int32_t block = firstFree; block >= 1 && block <= FLastBlock;) {
        if (block >= count || owner[static_cast<size_t>(block)] != 0) {
            sound = false; // runs out of the file, or in a circle
            break;
        }
        owner[static_cast<size_t>(block)] = kFree;
        const int32_t next = list[static_cast<size_t>(block)].Next;
        if (next < 1 || next > FLastBlock + 1) {
            sound = false;
            break;
        }
        block = next;
    }

    // A chain starts at a used block no other used block links to.
    std::vector<bool> linked(static_cast<size_t>(count), false);
    // Free blocks are left out, so a free link into a used block does not hide that block's place
    // as a chain start.
    for (int32_t block = 1; block < count; ++block) {
        const int32_t next = list[static_cast<size_t>(block)].Next;
        if (owner[static_cast<size_t>(block)] == 0 && inFile(next))
            linked[static_cast<size_t>(next)] = true;
    }
    // Walks one chain; false when it meets a block taken already (by itself,
    // another chain or the free list) or leaves the file.
    const auto walk = [&](int32_t First) {
        const int32_t firstInfo = list[static_cast<size_t>(First)].Info;
        for (int32_t block = First, position = 0;; ++position) {
            TTdbBlockEntry& entry = list[static_cast<size_t>(block)];
            if (owner[static_cast<size_t>(block)] != 0) return false;
            owner[static_cast<size_t>(block)] = First;
            if (FVersion >= 5) {
                if (entry.Next == kChainEnd) return true;
            } else {
                if (firstInfo < 0) return false;
                if (EndsValue(firstInfo, entry.Info, position)) return true;
            }
            if (!inFile(entry.Next)) return false;
            block = entry.Next;
        }
    };
    // Chains with a start are walked from that start first, so each block is owned by the chain
    // that really begins there.
    for (int32_t block = 1; block < count && sound; ++block)
        if (owner[static_cast<size_t>(block)] == 0 && !linked[static_cast<size_t>(block)])
            sound = walk(block);
    // What is left has no start: chains running in a circle.
    for (int32_t block = 1; block < count && sound; ++block)
        if (owner[static_cast<size_t>(block)] == 0) sound = walk(block);

    return sound ? 0 : MarkDamaged();
}

// ---------------------------------------------------------------------------
// TTdbMemoFile

TTdbMemoFile::TTdbMemoFile(std::unique_ptr<TTdbClientStorage> Storage)
    : TTdbBlockedBinaryFile(std::move(Storage), true, kMemoBlockSize, kErrMemoDamaged) {}

int32_t TTdbMemoFile::DescribeBlock(const uint8_t* Block) const {
    // Info 1 marks a block whose data area holds a terminator or an end mark, which is the last
    // block of a memo before version 5.
    const uint8_t* end = Block + FBlockSize;
    return std::find_if(Block + kLinkSize, end, [](uint8_t c) {
               return c == kTerminator || c == kEndOfFile;
           }) != end
               ? 1
               : 0;
}

bool TTdbMemoFile::EndsValue(int32_t, int32_t BlockInfo, int32_t) const { return BlockInfo != 0; }

// Joins the data areas along the chain and stops at a terminator or end mark. A stored CR becomes
// CR LF, or a space with SupressCrLf, and a stored LF always becomes a space. A MaxLen below 0
// means no limit. FirstData, when given, stands for the first block's data, already loaded.
int16_t TTdbMemoFile::ReadText(int32_t BlockIdx, std::string& S, int32_t MaxLen, bool SupressCrLf,
                               const uint8_t* FirstData) {
    S.clear();
    if (BlockIdx <= 0 || MaxLen == 0) return 0;
    const auto limit = MaxLen < 0 ? SIZE_MAX : static_cast<size_t>(MaxLen);
    TVisitedBlocks visited;
    for (int32_t block = BlockIdx;; FirstData = nullptr) {
        int16_t result = 0;
        // A block met twice gives no data and result 0, which is reported as damage.
        const uint8_t* data = !visited.Insert(block) ? nullptr : FirstData ? FirstData : BlockData(block, result);
        if (data == nullptr) {
            S.clear();
            return result < 0 ? result : MarkDamaged();
        }
        const uint8_t* end = data + FBlockSize;
        for (const uint8_t* p = data + kLinkSize; p < end;) {
            // The plain characters up to the next line break or end mark.
            const uint8_t* run = TextStops().FindIn(p, end);
            const size_t room = limit - S.size();
            // Text that reaches the limit exactly is cut there, before the stop character is
            // looked at.
            if (static_cast<size_t>(run - p) >= room) {
                S.append(reinterpret_cast<const char*>(p), room);
                return 0;
            }
            S.append(reinterpret_cast<const char*>(p), static_cast<size_t>(run - p));
            if (run == end) break;
            const uint8_t c = *run;
            if (c == kTerminator || c == kEndOfFile) return 0;
            bool pair = false;
            if (c == kCR && !SupressCrLf) {
                S += "\r\n";
                pair = true;
            } else {
                S += ' ';
            }
            if (S.size() >= limit) {
                // A CR LF pair that would pass the limit is dropped whole: with limit 5 and 4
                // characters read, the pair would make 6, so 4 are kept.
                if (pair && S.size() > limit) S.resize(S.size() - 2);
                return 0;
            }
            p = run + 1;
        }
        // A full data area: the text goes on in the next block.
        block = GetInt32(data) & kMaxBlockNo;
    }
}

// A value held in one block with no line break is returned as a view of the block itself, valid
// only until this file loads another block. Any other value is copied into Buffer, and Text then
// views Buffer, which must outlive it.
int16_t TTdbMemoFile::ReadMemoView(int32_t BlockIdx, std::string& Buffer, std::string_view& Text) {
    Text = {};
    Buffer.clear();
    if (BlockIdx <= 0) return 0;
    int16_t result = 0;
    const uint8_t* data = BlockData(BlockIdx, result);
    if (data == nullptr) return result < 0 ? result : MarkDamaged();
    const uint8_t* begin = data + kLinkSize;
    const uint8_t* end = data + FBlockSize;
    const uint8_t* stop = TextStops().FindIn(begin, end);
    if (stop != end && (*stop == kTerminator || *stop == kEndOfFile)) {
        Text = {reinterpret_cast<const char*>(begin), static_cast<size_t>(stop - begin)};
        return 0;
    }
    // A line break or a next block: read as a copy, from the block loaded already.
    result = ReadText(BlockIdx, Buffer, -1, false, data);
    Text = Buffer;
    return result;
}

int16_t TTdbMemoFile::ReadString(int32_t BlockIdx, std::string& S) {
    return ReadText(BlockIdx, S, -1, false);
}

int16_t TTdbMemoFile::ReadMemo(int32_t BlockIdx, std::u16string& Memo, int32_t MaxLen,
                               bool SupressCrLf) {
    std::string text;
    const int16_t result = ReadText(BlockIdx, text, MaxLen, SupressCrLf);
    Memo = platform::locale::AnsiToUtf16(text, platform::locale::kDefaultAnsiCodePage);
    return result;
}

int32_t TTdbMemoFile::CalcMemoLength(int32_t BlockIdx) {
    std::string text;
    const int16_t result = ReadText(BlockIdx, text, -1, false);
    // The length of the text as ReadString returns it, so each stored line break counts as 2
    // characters.
    return result < 0 ? result : static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX));
}

// CR LF and a lone LF are both stored as one CR, and a terminator ends the text. For example, a,
// CR, LF, b takes 4 bytes: a, CR, b, terminator.
int32_t TTdbMemoFile::WriteString(int32_t BlockIdx, std::string_view S) {
    if (S.empty()) return FreeBlockChain(BlockIdx);
    int32_t result = BeginValue(BlockIdx);
    if (result < 0) return result;
    int32_t first = 0;
    int32_t pos = kLinkSize;
    // Puts one character in the data area, handing out the block when it is full.
    const auto put = [&](uint8_t c) {
        // A full block is written only when one more character needs room, so the block written
        // last is the one AllocateBlock(true) closes with the chain end.
        if (pos == FBlockSize) {
            const int32_t block = AllocateBlock(false);
            if (block < 0) return block;
            if (first == 0) first = block;
            pos = kLinkSize;
        }
        FWorkBlock[static_cast<size_t>(pos++)] = c;
        return 0;
    };
    for (size_t i = 0; i < S.size() && result >= 0; ++i) {
        auto c = static_cast<uint8_t>(S[i]);
        if (c == kCR && i + 1 < S.size() && static_cast<uint8_t>(S[i + 1]) == kLF) ++i;
        if (c == kLF) c = kCR;
        result = put(c);
    }
    if (result >= 0) result = put(kTerminator);
    if (result >= 0) {
        const int32_t block = AllocateBlock(true);
        // first stays 0 when the whole text fit in one block, which is then the value's first
        // block.
        result = block < 0 ? block : (first == 0 ? block : first);
    }
    return EndValue(result);
}

int32_t TTdbMemoFile::WriteMemo(int32_t BlockIdx, std::u16string_view Memo) {
    using namespace platform::locale;
    const std::string text = Utf16ToAnsi(Memo, kDefaultAnsiCodePage);
    // A character the code page lacks would come back as "?": refused, the old value kept.
    if (AnsiToUtf16(text, kDefaultAnsiCodePage) != Memo) return -kTdbErrTextConversion;
    return WriteString(BlockIdx, text);
}

// ---------------------------------------------------------------------------
// TTdbBlobFile

TTdbBlobFile::TTdbBlobFile(std::unique_ptr<TTdbClientStorage> Storage)
    : TTdbBlockedBinaryFile(std::move(Storage), false, kDefaultBlockSize, kErrBlobDamaged) {}

// The first block loses kFirstDataOffset bytes and later blocks lose only the link. A size up to
// first takes 1 block, first + 1 takes 2, and first + later + 1 takes 3.
int64_t TTdbBlobFile::BlocksFor(int64_t Size) const {
    const int64_t first = FBlockSize - kFirstDataOffset;
    const int64_t later = FBlockSize - kLinkSize;
    return Size <= first ? 1 : 1 + (Size - first + later - 1) / later;
}

int32_t TTdbBlobFile::DescribeBlock(const uint8_t* Block) const {
    const int32_t size = GetInt32(Block + kSizeOffset);
    // Info is the number of blocks the value needs, or -1 when the stored size is negative or
    // needs more blocks than CanHold allows.
    if (size < 0) return -1;
    const int64_t blocks = BlocksFor(size);
    return CanHold(blocks) ? static_cast<int32_t>(blocks) : -1;
}

bool TTdbBlobFile::EndsValue(int32_t FirstInfo, int32_t, int32_t Position) const {
    // Position counts from 0, so the block at position n - 1 ends an n-block value.
    return Position + 1 >= FirstInfo;
}

// Returns the value's size with its first block left in FTempBlock, or a negative error.
int32_t TTdbBlobFile::ReadFirstBlock(int32_t BlockIdx) {
    // Whatever goes wrong while reading a value counts as damage.
    if (ReadBlock(BlockIdx, FTempBlock) < 0) return MarkDamaged();
    const int32_t size = GetInt32(FTempBlock.data() + kSizeOffset);
    if (size < 0 || !CanHold(BlocksFor(size))) return MarkDamaged();
    return size;
}

int16_t TTdbBlobFile::ReadString(int32_t BlockIdx, std::string& S) {
    S.clear();
    if (BlockIdx <= 0) return 0;
    const int32_t size = ReadFirstBlock(BlockIdx);
    if (size < 0) return static_cast<int16_t>(size);
    S.resize(static_cast<size_t>(size));
    // The first block is marked before the walk, so a link back to it is caught.
    TVisitedBlocks visited{BlockIdx};
    size_t done = 0;
    for (int32_t offset = kFirstDataOffset;; offset = kLinkSize) {
        const size_t count = std::min(static_cast<size_t>(FBlockSize - offset), S.size() - done);
        std::memcpy(S.data() + done, FTempBlock.data() + offset, count);
        done += count;
        if (done == S.size()) return 0;
        const int32_t next = GetInt32(FTempBlock.data());
        if (!visited.Insert(next) || ReadBlock(next, FTempBlock) < 0) {
            S.clear();
            return MarkDamaged();
        }
    }
}

int32_t TTdbBlobFile::CalcBlobLength(int32_t BlockIdx) {
    // The size is read from the first block alone, with no walk along the chain.
    return BlockIdx <= 0 ? 0 : ReadFirstBlock(BlockIdx);
}

int32_t TTdbBlobFile::ReadBlobType(int32_t BlockIdx) {
    if (BlockIdx <= 0) return 0;
    const int32_t size = ReadFirstBlock(BlockIdx);
    // A value of 0 or 1 bytes has no type and gives 0; a negative error passes through.
    if (size < 2) return std::min(size, 0);
    return FTempBlock[kFirstDataOffset] | FTempBlock[kFirstDataOffset + 1] << 8;
}

int32_t TTdbBlobFile::WriteString(int32_t BlockIdx, std::string_view S) {
    return WriteData(BlockIdx, {reinterpret_cast<const uint8_t*>(S.data()), S.size()});
}

int32_t TTdbBlobFile::WriteData(int32_t BlockIdx, std::span<const uint8_t> Data) {
    // An empty value frees the old chain and leaves no value, returning 0 on success.
    if (Data.empty()) return FreeBlockChain(BlockIdx);
    if (Data.size() > static_cast<size_t>(INT32_MAX)) return -kErrTooLarge;
    int32_t result = BeginValue(BlockIdx);
    if (result < 0) return result;
    // The size goes in the first block only, because AllocateBlock zeroes the work block after
    // writing it.
    PutInt32(FWorkBlock.data() + kSizeOffset, static_cast<int32_t>(Data.size()));
    int32_t first = 0;
    size_t done = 0;
    for (int32_t offset = kFirstDataOffset;; offset = kLinkSize) {
        const size_t count = std::min(static_cast<size_t>(FBlockSize - offset), Data.size() - done);
        std::memcpy(FWorkBlock.data() + offset, Data.data() + done, count);
        done += count;
        // Each block is allocated once it is filled; the block that takes the last byte gets the
        // chain end.
        const int32_t block = AllocateBlock(done == Data.size());
        if (block < 0) {
            result = block;
            break;
        }
        if (first == 0) first = block;
        if (done == Data.size()) {
            result = first;
            break;
        }
    }
    return EndValue(result);
}
