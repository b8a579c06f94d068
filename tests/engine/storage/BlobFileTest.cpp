// Blob files: value sizes and blocks, blob types, block sizes from the header,
// reuse of freed chains, opening, undo and update.
#include "tests/engine/storage/BlobFileFixture.h"

namespace {
// The narrow name of the file NewBlob creates, as Rewrite and Disk take it.
const std::string kBlob = "t.tdbb";

std::string Pattern(size_t Size) {
    std::string bytes(Size, '\0');
    // The i / 251 term shifts each later run of 256 bytes, so bytes 256 apart differ and a chunk
    // written at the wrong offset does not match.
    for (size_t i = 0; i < Size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    return bytes;
}
} // namespace

TEST_F(BlobFileTest, A600ByteBlobIn512ByteBlocksTakes504And96Bytes) {
    auto blob = NewBlob(512);
    const std::string value = Pattern(600);
    ASSERT_EQ(blob->WriteString(0, value), 1);
    EXPECT_EQ(blob->LastBlock(), 2);
    ASSERT_EQ(blob->Flush(), 0);
    const std::string disk = Disk(kBlob);
    // The header keeps the block size at offset 8; block 1 starts at 512 with its link to block 2
    // and the value's length of 600, and 504 = 512 - 8 data bytes follow.
    EXPECT_EQ(Int32At(disk, 8), 512);
    EXPECT_EQ(Int32At(disk, 512), 2);
    EXPECT_EQ(Int32At(disk, 516), 600);
    EXPECT_EQ(disk.substr(520, 504), value.substr(0, 504));
    // Block 2 holds the end mark -1 and the last 600 - 504 = 96 bytes; the remaining 508 - 96
    // bytes of it stay zero.
    EXPECT_EQ(Int32At(disk, 1024), -1);
    EXPECT_EQ(disk.substr(1028, 96), value.substr(504));
    EXPECT_EQ(disk.substr(1028 + 96, 508 - 96), std::string(508 - 96, '\0'));
    std::string back;
    EXPECT_EQ(blob->ReadString(1, back), 0);
    EXPECT_EQ(back, value);
    EXPECT_EQ(blob->CalcBlobLength(1), 600);
}

TEST_F(BlobFileTest, BlobValuesFillTheFirstBlockLessItsSizeAndLaterBlocksLessTheLink) {
    struct Case {
        int32_t blockSize;
        size_t size;
        int32_t blocks;
    } const cases[] = {
        {512, 1, 1},      {512, 504, 1},    {512, 505, 2},    {512, 1012, 2},
        {512, 1013, 3},   {16, 8, 1},       {16, 9, 2},       {16, 100, 9},
        {16384, 16376, 1}, {16384, 16377, 2},
    };
    // A first block holds the block size less 8 bytes and each later block less 4: at 512, 1012 =
    // 504 + 508 fills two blocks and 1013 needs a third; at 16, 100 = 8 + 92 needs 8 more blocks
    // of 12, 9 in all.
    for (const auto& c : cases) {
        auto blob = NewBlob(c.blockSize);
        const std::string value = Pattern(c.size);
        ASSERT_EQ(blob->WriteString(0, value), 1);
        EXPECT_EQ(blob->LastBlock(), c.blocks) << c.blockSize << "/" << c.size;
        std::string back;
        EXPECT_EQ(blob->ReadString(1, back), 0);
        EXPECT_EQ(back, value) << c.blockSize << "/" << c.size;
        EXPECT_EQ(blob->Check(), 0);
    }
}

TEST_F(BlobFileTest, BlobTypeIsTheFirstTwoBytes) {
    auto blob = NewBlob();
    struct Case {
        std::string value;
        int32_t type;
    } const cases[] = {
        {"", 0}, {"\x05", 0}, {std::string("\x01\x00", 2), 1}, {"\x34\x12xyz", 0x1234},
        {"\xFF\xFF", 0xFFFF},
    };
    // The type is the first two bytes read low byte first, so "\x34\x12xyz" gives 0x1234; a value
    // shorter than two bytes has type 0, and the empty one is stored as field 0.
    for (const auto& c : cases) {
        const int32_t first = blob->WriteString(0, c.value);
        EXPECT_EQ(blob->ReadBlobType(first), c.type) << c.value;
        EXPECT_EQ(blob->CalcBlobLength(first), static_cast<int32_t>(c.value.size()));
    }
}

TEST_F(BlobFileTest, AnEmptyBlobLeavesTheFieldAtZero) {
    auto blob = NewBlob();
    const int32_t first = blob->WriteString(0, Pattern(100));
    // Writing no data to block 1 frees it onto the free list; writing none to field 0 takes no
    // block, and the freed block still counts in LastBlock.
    EXPECT_EQ(blob->WriteData(first, {}), 0);
    EXPECT_EQ(FreeList(*blob), std::vector<int32_t>{1});
    EXPECT_EQ(blob->WriteData(0, {}), 0);
    EXPECT_EQ(blob->LastBlock(), 1);
    EXPECT_EQ(blob->Check(), 0);
}

TEST_F(BlobFileTest, HeaderBlockSizeIsZeroForDefaultAndOutsideItsBoundsDamage) {
    struct Case {
        int32_t stored;
        int32_t blockSize;
        bool damaged;
    } const cases[] = {
        {0, 4096, false},    {512, 512, false},   {16384, 16384, false}, {-512, 4096, true},
        {65769, 4096, true}, {70000, 4096, true},
        {1000, 4096, true}, // the page cache cannot map it onto its tiles
    };
    for (const auto& c : cases) {
        auto blob = NewBlob(4096);
        ASSERT_EQ(blob->WriteString(0, "value"), 1);
        // Rewrite reopens the file with the patched size at offset 8; the padding to 2 * 16384
        // bytes leaves room for two blocks of the largest size accepted here.
        Rewrite(*blob, kBlob, [&](std::string& bytes) {
            PutInt32At(bytes, 8, c.stored);
            bytes.resize(std::max<size_t>(bytes.size(), 2 * 16384));
        });
        // A stored 0 means the default of 4096, and a damaged header also reports 4096.
        EXPECT_EQ(blob->BlockSize(), c.blockSize) << c.stored;
        EXPECT_EQ(blob->Damaged(), c.damaged) << c.stored;
        // Once the header is damaged, reading, writing and checking all return -113.
        if (c.damaged) {
            std::string back;
            EXPECT_EQ(blob->ReadString(1, back), -113);
            EXPECT_EQ(blob->WriteString(0, "more"), -113);
            EXPECT_EQ(blob->Check(), -113);
        }
    }
}

TEST_F(BlobFileTest, NewFileRefusesABlockSizeItCannotUse) {
    for (int32_t size : {0, 8, 1000, 65768, 131072}) {
        auto blob = Make<TTdbBlobFile>(u"t.tdbb");
        blob->SetBlockSize(size);
        // Unlike a stored 0 in the header, a requested size of 0 is refused, and a refused NewFile
        // leaves the object closed.
        EXPECT_EQ(blob->NewFile(), -49) << size;
        EXPECT_FALSE(blob->IsOpen());
    }
}

TEST_F(BlobFileTest, ReplacingAValueReusesTheFreedBlocksInChainOrder) {
    auto blob = NewBlob(16); // 8 bytes in a first block, 12 in each later one
    const int32_t x = blob->WriteString(0, "x");
    const int32_t y = blob->WriteString(0, "y");
    const int32_t z = blob->WriteString(0, "z");
    ASSERT_EQ(blob->WriteString(y, ""), 0);
    ASSERT_EQ(blob->WriteString(x, ""), 0);
    ASSERT_EQ(blob->WriteString(z, ""), 0);
    // Each freed first block goes to the head of the free list: freeing y, then x, then z gives 3,
    // 1, 2.
    EXPECT_EQ(FreeList(*blob), (std::vector<int32_t>{3, 1, 2}));

    // 8 + 12 + 12 = 32 bytes hold 30, so the three free blocks are taken from the head in order
    // and LastBlock does not grow.
    const int32_t w = blob->WriteString(0, Pattern(30)); // three blocks
    EXPECT_EQ(w, 3);
    EXPECT_EQ(ChainOf(*blob, w), (std::vector<int32_t>{3, 1, 2}));
    EXPECT_EQ(blob->LastBlock(), 3);

    // 40 bytes need 8 + 3 * 12 = 44, one block more: the old chain 3, 1, 2 is kept and the new
    // block 4 is added at its end.
    const int32_t v = blob->WriteString(w, Pattern(40)); // four blocks
    EXPECT_EQ(v, 3);
    EXPECT_EQ(ChainOf(*blob, v), (std::vector<int32_t>{3, 1, 2, 4}));
    std::string back;
    EXPECT_EQ(blob->ReadString(v, back), 0);
    EXPECT_EQ(back, Pattern(40));

    // A shorter value leaves the rest of the old chain on the free list.
    const int32_t u = blob->WriteString(v, "u");
    EXPECT_EQ(u, 3);
    EXPECT_EQ(FreeList(*blob), (std::vector<int32_t>{1, 2, 4}));
    EXPECT_EQ(blob->Check(), 0);
}

TEST_F(BlobFileTest, OpeningFindsHeaderDamageAndRefusesFilesItCannotRead) {
    // A missing file and a zero-length one both fail with -2 and stay closed.
    EXPECT_EQ(Make<TTdbBlobFile>(u"missing.tdbb")->Open(false, false), -2);
    FDir.Write("empty.tdbb", "");
    auto empty = Make<TTdbBlobFile>(u"empty.tdbb");
    EXPECT_EQ(empty->Open(false, false), -2);
    EXPECT_FALSE(empty->IsOpen());

    struct Case {
        int32_t next, last;
        bool damaged;
    } const cases[] = {{3, 2, false}, {16, 2, false}, {17, 2, true}, {3, -1, true}};
    for (const auto& c : cases) {
        auto blob = NewBlob(512); // 16 blocks in the first tile
        ASSERT_EQ(blob->WriteString(0, Pattern(600)), 1);
        Rewrite(*blob, kBlob, [&](std::string& bytes) {
            PutInt32At(bytes, 0, c.next);
            PutInt32At(bytes, 4, c.last);
        });
        EXPECT_EQ(blob->Damaged(), c.damaged) << c.next << "/" << c.last;
    }
}

TEST_F(BlobFileTest, UndoAndUpdateReadTheHeaderAgain) {
    auto blob = NewBlob();
    ASSERT_EQ(blob->Open(false, false), 0); // shared: a new file is open exclusively
    ASSERT_EQ(blob->WriteString(0, "kept"), 1);
    ASSERT_EQ(blob->Flush(), 0);
    auto other = Make<TTdbBlobFile>(u"t.tdbb");
    // The second object reads the header as flushed, with one block in use.
    ASSERT_EQ(other->Open(false, false), 0);

    // The unflushed 2000-byte value takes blocks from 2 on, and Undo gives them all back, so the
    // next value starts at 2 again.
    ASSERT_EQ(blob->WriteString(0, Pattern(2000)), 2);
    EXPECT_EQ(blob->Undo(), 0);
    EXPECT_EQ(blob->LastBlock(), 1);
    EXPECT_EQ(blob->WriteString(0, "again"), 2);
    ASSERT_EQ(blob->Flush(), 0);

    // other keeps its LastBlock of 1 until Update reads the header written by the flush.
    EXPECT_EQ(other->LastBlock(), 1);
    EXPECT_EQ(other->Update(), 0);
    EXPECT_EQ(other->LastBlock(), 2);
    std::string back;
    EXPECT_EQ(other->ReadString(2, back), 0);
    EXPECT_EQ(back, "again");
}

TEST_F(BlobFileTest, EmptyLeavesOneBlockAndCopyFromCopiesValuesBetweenFiles) {
    auto blob = NewBlob(512);
    const int32_t first = blob->WriteString(0, Pattern(20000));
    auto copy = Make<TTdbBlobFile>(u"copy.tdbb");
    // Assign carries the block size of 512 over to the copy before NewFile creates it.
    copy->Assign(*blob);
    ASSERT_EQ(copy->NewFile(), 0);
    EXPECT_EQ(copy->BlockSize(), 512);
    // Copying field 0 gives 0, and the first value copied into the new file lands at block 1.
    EXPECT_EQ(copy->CopyFrom(*blob, 0), 0);
    const int32_t copied = copy->CopyFrom(*blob, first);
    ASSERT_EQ(copied, 1);
    std::string back;
    EXPECT_EQ(copy->ReadString(copied, back), 0);
    EXPECT_EQ(back, Pattern(20000));

    EXPECT_EQ(blob->Empty(), 0);
    EXPECT_EQ(blob->LastBlock(), 0);
    // Empty drops every block but the header; the flushed file is one tile of 8192 bytes, and the
    // next value starts at block 1 again.
    EXPECT_EQ(blob->NextBlock(), 1);
    ASSERT_EQ(blob->Flush(), 0);
    EXPECT_EQ(Disk(kBlob).size(), 8192u); // one tile of the page cache
    EXPECT_EQ(blob->WriteString(0, "new"), 1);
}

// The value written when the file reaches 0x0FFFFFFF blocks (a sparse file of
// 64 GiB) gets its first block but not a second one.
TEST_F(BlobFileTest, AFileOf0x0FFFFFFFBlocksGrowsNoFurther) {
    auto memo = NewMemo();
    Rewrite(*memo, "t.tdbm", [](std::string& bytes) {
        // The header claims 0x0FFFFFFF as next block and 0x0FFFFFFE as last; the closed file is
        // then extended to that many blocks of 256 bytes so its length matches the claim.
        PutInt32At(bytes, 0, 0x0FFFFFFF);
        PutInt32At(bytes, 4, 0x0FFFFFFE);
    });
    memo->Close();
    std::filesystem::resize_file(FDir.File("t.tdbm"), int64_t{0x0FFFFFFF} * 256);
    ASSERT_EQ(memo->Open(false, false), 0);
    ASSERT_FALSE(memo->Damaged());
    // 300 bytes need two 256-byte blocks: the first is granted, so LastBlock reaches 0x0FFFFFFF,
    // the second is refused with -156, and even one byte is then refused without the file counting
    // as damaged.
    EXPECT_EQ(memo->WriteString(0, std::string(300, 'g')), -156);
    EXPECT_EQ(memo->LastBlock(), 0x0FFFFFFF);
    EXPECT_EQ(memo->WriteString(0, "g"), -156);
    EXPECT_FALSE(memo->Damaged());
}
