// Damaged chains and free lists in memo and blob files: found by readers, by
// allocation and by the check; a damaged file refuses writes, reads go on.
#include "tests/engine/storage/BlobFileFixture.h"

#include <functional>

namespace {

struct Kind {
    const char* name;
    std::string file;
    size_t blockSize;
    // The code every operation returns once the file is damaged: -112 for memo and -113 for blob.
    int32_t damage;
    // Three values: A takes blocks 1 to 3, B blocks 4 and 5, C block 6.
    std::string a, b, c;
};

const Kind kKinds[] = {
    {"memo", "t.tdbm", 256, -112, std::string(600, 'a'), std::string(300, 'b'), "c"},
    {"blob", "t.tdbb", 512, -113, std::string(1200, 'a'), std::string(600, 'b'), "c"},
};

} // namespace

class BlobFileDamageTest : public BlobFileTest {
public:
    // Each write at block 0 allocates a fresh chain and returns its first block, so the values sit
    // at blocks 1, 4 and 6.
    std::unique_ptr<TTdbBlockedBinaryFile> Filled(const Kind& K) {
        std::unique_ptr<TTdbBlockedBinaryFile> file;
        if (K.file == "t.tdbm")
            file = NewMemo();
        else
            file = NewBlob(static_cast<int32_t>(K.blockSize));
        EXPECT_EQ(file->WriteString(0, K.a), 1);
        EXPECT_EQ(file->WriteString(0, K.b), 4);
        EXPECT_EQ(file->WriteString(0, K.c), 6);
        return file;
    }
    // Overwrites the first int32 of a block on disk, which is the block's next link, and so
    // corrupts a chain directly.
    void SetNext(TTdbBlockedBinaryFile& File, const Kind& K, int32_t Block, int32_t Next) {
        Rewrite(File, K.file,
                [&](std::string& bytes) { PutInt32At(bytes, Block * K.blockSize, Next); });
    }
    // A damaged file refuses every write; values it can still reach read as before.
    void ExpectWritesRefusedReadsGoOn(TTdbBlockedBinaryFile& File, const Kind& K) {
        EXPECT_TRUE(File.Damaged());
        EXPECT_EQ(File.WriteString(0, "new"), K.damage);
        EXPECT_EQ(File.WriteString(6, "changed"), K.damage);
        // An empty write, which would free the chain, is refused as well, as is FreeBlockChain.
        EXPECT_EQ(File.WriteString(6, ""), K.damage);
        EXPECT_EQ(File.FreeBlockChain(6), K.damage);
        std::string back;
        // C is a one-block value that no case touches, so it must still read after the damage.
        EXPECT_EQ(File.ReadString(6, back), 0);
        EXPECT_EQ(back, K.c);
    }
};

TEST_F(BlobFileDamageTest, BrokenChainsAreFoundByTheCheckAndByReaders) {
    struct Case {
        const char* name;
        int32_t block, next;
        bool readOfAFails; // else the chain reads, only the check can tell
        int32_t readValue;
    } const cases[] = {
        {"loop", 2, 1, true, 1},
        {"out of range", 1, 999, true, 1},
        {"past the end", 1, -5, true, 1},
        {"chains merge", 4, 2, false, 4},
    };
    for (const Kind& k : kKinds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(k.name) + ": " + c.name);
            auto file = Filled(k);
            SetNext(*file, k, c.block, c.next);
            // Corrupting the bytes alone does not mark the file; the check finds the damage and
            // sets the flag.
            EXPECT_FALSE(file->Damaged());
            EXPECT_EQ(file->Check(), k.damage);
            ExpectWritesRefusedReadsGoOn(*file, k);

            // Reopening clears the damaged flag, so the reader is tested on its own.
            ASSERT_EQ(file->Open(false, false), 0); // a fresh look at the file
            EXPECT_FALSE(file->Damaged());
            std::string back;
            // The loop, the out-of-range link and the negative link all stop the read of A and
            // mark the file. When B's block 4 points into A's chain, B still reads, and only the
            // check sees two chains sharing blocks.
            EXPECT_EQ(file->ReadString(c.readValue, back), c.readOfAFails ? k.damage : 0);
            EXPECT_EQ(file->Damaged(), c.readOfAFails);
            if (c.readOfAFails) {
                EXPECT_EQ(back, "");
                ExpectWritesRefusedReadsGoOn(*file, k);
            }
        }
    }
}

TEST_F(BlobFileDamageTest, ACircleInTheFreeListIsFoundByTheCheck) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        auto file = Filled(k);
        // Writing an empty string to A frees its chain, so blocks 1 to 3 form the free list.
        ASSERT_EQ(file->WriteString(1, ""), 0);
        EXPECT_EQ(FreeList(*file), (std::vector<int32_t>{1, 2, 3}));
        EXPECT_EQ(file->Check(), 0);
        // Linking block 3 back to block 1 closes the free list into a circle.
        SetNext(*file, k, 3, 1);
        EXPECT_EQ(file->Check(), k.damage);
        ExpectWritesRefusedReadsGoOn(*file, k);
    }
}

TEST_F(BlobFileDamageTest, AFreeBlockWithABadLinkFailsTheAllocationAndDropsTheFreeList) {
    for (const Kind& k : kKinds) {
        for (int32_t badNext : {0, -1, 8}) { // last block is 6: 7 would be the end
            SCOPED_TRACE(std::string(k.name) + " " + std::to_string(badNext));
            auto file = Filled(k);
            // Freeing B puts blocks 4 and 5 on the free list, and its head's link is then
            // corrupted.
            ASSERT_EQ(file->WriteString(4, ""), 0);
            SetNext(*file, k, 4, badNext);
            EXPECT_EQ(file->WriteString(0, k.c), k.damage);
            // The failed allocation drops the free list: the next block comes from the end of the
            // file again.
            EXPECT_EQ(file->NextBlock(), file->LastBlock() + 1);
            ExpectWritesRefusedReadsGoOn(*file, k);
        }
    }
}

TEST_F(BlobFileDamageTest, ABlobSizeNoChainCanHoldIsDamage) {
    const Kind& k = kKinds[1];
    // Each size is impossible for A's three-block chain, either negative or larger than the chain
    // can hold.
    for (int32_t size : {-1, 3000, 0x7FFFFFFF}) {
        SCOPED_TRACE(size);
        auto blob = NewBlob(512);
        ASSERT_EQ(blob->WriteString(0, k.a), 1);
        ASSERT_EQ(blob->WriteString(0, k.c), 4);
        // The blob size is stored at offset 4 of the first block, here block 1.
        Rewrite(*blob, k.file, [&](std::string& bytes) { PutInt32At(bytes, 512 + 4, size); });
        EXPECT_EQ(blob->CalcBlobLength(1), -113);
        EXPECT_EQ(blob->ReadBlobType(1), -113);
        std::string back = "old";
        // The failed read clears the output, so "old" does not survive.
        EXPECT_EQ(blob->ReadString(1, back), -113);
        EXPECT_EQ(back, "");
        EXPECT_TRUE(blob->Damaged());
        // Here C was written second, at block 4, and still reads although the file is damaged.
        EXPECT_EQ(blob->ReadString(4, back), 0);
        EXPECT_EQ(back, "c");
    }
}

TEST_F(BlobFileDamageTest, ABlockNumberFromARecordOutsideTheFileIsDamage) {
    for (const Kind& k : kKinds) {
        // The file's last block is 6, so every one of these numbers is outside it, and reading
        // from it marks the file as damaged.
        for (int32_t block : {7, 100000, 0x7FFFFFFF}) {
            SCOPED_TRACE(std::string(k.name) + " " + std::to_string(block));
            auto file = Filled(k);
            std::string back;
            EXPECT_EQ(file->ReadString(block, back), k.damage);
            ExpectWritesRefusedReadsGoOn(*file, k);
        }
    }
}
