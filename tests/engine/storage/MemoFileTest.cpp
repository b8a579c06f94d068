// Memo files: blocks per text, line breaks, terminators, length limits, the
// code page and the end of a chain at the older levels.
#include "tests/engine/storage/BlobFileFixture.h"
#include "engine/storage/TdbDataFile.h"

namespace {
// Block n of the memo file starts at byte n * kBlock; block 0 holds the header, so the first text
// block is 1.
constexpr size_t kBlock = 256;
const std::string kMemo = "t.tdbm";
} // namespace

TEST_F(BlobFileTest, NewMemoFileHasAnEmptyHeaderOfFixedBlockSize) {
    auto memo = Make<TTdbMemoFile>(u"t.tdbm");
    memo->SetBlockSize(4096); // ignored: memo blocks are always 256 bytes
    ASSERT_EQ(memo->NewFile(), 0);
    const std::string disk = Disk(kMemo);
    // In a new file the header's first field, the next free block, is 1; the field at offset 8 is
    // the block size, 256 here even though 4096 was asked for.
    EXPECT_EQ(Int32At(disk, 0), 1);
    EXPECT_EQ(Int32At(disk, 4), 0);
    EXPECT_EQ(Int32At(disk, 8), 256);
    EXPECT_EQ(memo->BlockSize(), 256);
}

TEST_F(BlobFileTest, MemoTextTakesOneBlockPer252CharactersPlusTheTerminator) {
    struct Case {
        size_t length;
        int32_t blocks;
    } const cases[] = {{1, 1}, {251, 1}, {252, 2}, {253, 2}, {503, 2}, {504, 3}};
    for (const auto& c : cases) {
        auto memo = NewMemo();
        std::string text;
        // Letters only, so no zero byte or line break ends the text early or changes its length.
        for (size_t i = 0; i < c.length; ++i) text += static_cast<char>('a' + i % 26);
        // A first block of 0 means there is no old chain to reuse; in an empty file the new chain
        // starts at block 1.
        const int32_t first = memo->WriteString(0, text);
        ASSERT_EQ(first, 1) << c.length;
        EXPECT_EQ(memo->LastBlock(), c.blocks) << c.length;
        std::string back;
        EXPECT_EQ(memo->ReadString(first, back), 0);
        EXPECT_EQ(back, text) << c.length;
        EXPECT_EQ(memo->CalcMemoLength(first), static_cast<int32_t>(c.length));
    }
}

TEST_F(BlobFileTest, MemoOf252CharactersEndsInABlockHoldingOnlyTheTerminator) {
    auto memo = NewMemo();
    ASSERT_EQ(memo->WriteString(0, std::string(252, 'x')), 1);
    ASSERT_EQ(memo->Flush(), 0);
    const std::string disk = Disk(kMemo);
    EXPECT_EQ(Int32At(disk, 0), 3); // next free: last block + 1
    EXPECT_EQ(Int32At(disk, 4), 2);
    // Block 1's next field points to block 2, and the last block's next field holds the end mark
    // -1.
    EXPECT_EQ(Int32At(disk, kBlock), 2);
    EXPECT_EQ(disk.substr(kBlock + 4, 252), std::string(252, 'x'));
    EXPECT_EQ(Int32At(disk, 2 * kBlock), -1);
    EXPECT_EQ(disk.substr(2 * kBlock + 4, 252), std::string(252, '\0'));
}

TEST_F(BlobFileTest, LineBreaksAreStoredAsOneCarriageReturn) {
    struct Case {
        std::string written, stored, read, readSuppressed;
    } const cases[] = {
        {"a\r\nb", "a\rb", "a\r\nb", "a b"},
        {"a\rb", "a\rb", "a\r\nb", "a b"},
        {"a\nb", "a\rb", "a\r\nb", "a b"},
        {"a\n\rb\r\n", "a\r\rb\r", "a\r\n\r\nb\r\n", "a  b "},
        {"\r\n\r\n", "\r\r", "\r\n\r\n", "  "},
    };
    // Any CR LF, lone CR or lone LF is stored as one CR, so "\n\r" counts as two breaks. On
    // reading each CR becomes CR LF, or a single blank when suppressed.
    for (const auto& c : cases) {
        auto memo = NewMemo();
        const int32_t first = memo->WriteString(0, c.written);
        ASSERT_EQ(first, 1);
        std::string back;
        EXPECT_EQ(memo->ReadString(first, back), 0);
        EXPECT_EQ(back, c.read);
        std::u16string suppressed;
        EXPECT_EQ(memo->ReadMemo(first, suppressed, -1, true), 0);
        EXPECT_EQ(Utf16ToUtf8(suppressed), c.readSuppressed);
        ASSERT_EQ(memo->Flush(), 0);
        // The stored text sits just after block 1's next field and is followed by its zero
        // terminator.
        EXPECT_EQ(Disk(kMemo).substr(kBlock + 4, c.stored.size() + 1), c.stored + '\0');
    }
}

TEST_F(BlobFileTest, StoredTextEndsAtZeroOrEndOfFileMarkAndAStoredLineFeedReadsAsBlank) {
    auto memo = NewMemo();
    ASSERT_EQ(memo->WriteString(0, std::string(20, 'x')), 1);
    Rewrite(*memo, kMemo, [](std::string& bytes) {
        // Plants a lone LF, the end-of-file mark 0x1A and a later zero inside block 1. Reading
        // stops at the mark, so only "ab cd" (5 characters) remains.
        bytes.replace(kBlock + 4, 12, std::string("ab\ncd\x1aqrs\0tu", 12));
    });
    std::u16string text;
    EXPECT_EQ(memo->ReadMemo(1, text, -1, false), 0);
    EXPECT_EQ(text, u"ab cd");
    EXPECT_EQ(memo->CalcMemoLength(1), 5);
}

TEST_F(BlobFileTest, ReadingStopsAtMaxLenAndDropsALineBreakThatWentBeyondIt) {
    auto memo = NewMemo();
    const int32_t first = memo->WriteString(0, "abc\r\ndef");
    struct Case {
        int32_t maxLen;
        bool suppress;
        std::u16string read;
    } const cases[] = {
        {-1, false, u"abc\r\ndef"}, {0, false, u""},        {2, false, u"ab"},
        {3, false, u"abc"},         {4, false, u"abc"},     {5, false, u"abc\r\n"},
        {6, false, u"abc\r\nd"},    {4, true, u"abc "},     {100, false, u"abc\r\ndef"},
    };
    // A maxLen of -1 means no limit. Reading always replaces the old contents, so 0 gives an empty
    // string. A limit of 4 would cut "\r\n" in half, so the CR is dropped; with suppress the break
    // is one blank and fits.
    for (const auto& c : cases) {
        std::u16string text = u"old";
        EXPECT_EQ(memo->ReadMemo(first, text, c.maxLen, c.suppress), 0);
        EXPECT_EQ(text, c.read) << c.maxLen << c.suppress;
    }
    EXPECT_EQ(memo->CalcMemoLength(first), 8);
}

TEST_F(BlobFileTest, MemoTextIsStoredInTheCentralEuropeanCodePage) {
    auto memo = NewMemo();
    const int32_t first = memo->WriteMemo(0, u"Árvíztűrő tükörfúrógép");
    ASSERT_GT(first, 0);
    // A character the code page lacks is refused, never stored as "?"; the old text stays.
    EXPECT_EQ(memo->WriteMemo(first, u"Árvíztűrő Ж"), -kTdbErrTextConversion);
    std::u16string text;
    EXPECT_EQ(memo->ReadMemo(first, text, -1, false), 0);
    EXPECT_EQ(text, u"Árvíztűrő tükörfúrógép");
    ASSERT_EQ(memo->Flush(), 0);
    // Each character of the text takes one byte on disk.
    EXPECT_EQ(Disk(kMemo).substr(kBlock + 4, 9), "\xC1rv\xEDzt\xFBr\xF5");
}

TEST_F(BlobFileTest, MemoReaderMasksTheHighBitsOfTheNextBlock) {
    auto memo = NewMemo();
    const std::string text(300, 'm');
    ASSERT_EQ(memo->WriteString(0, text), 1);
    // Sets high bits in block 1's next field; reading still goes on to block 2 and does not mark
    // the file damaged.
    Rewrite(*memo, kMemo, [](std::string& bytes) { PutInt32At(bytes, kBlock, 0x70000002); });
    std::string back;
    EXPECT_EQ(memo->ReadString(1, back), 0);
    EXPECT_EQ(back, text);
    EXPECT_FALSE(memo->Damaged());
}

TEST_F(BlobFileTest, AnEmptyTextFreesTheOldChainAndGivesNoBlock) {
    auto memo = NewMemo();
    const int32_t first = memo->WriteString(0, std::string(300, 'e'));
    // 300 characters used blocks 1 and 2. Writing an empty text returns block 0 and puts both
    // blocks on the free list.
    EXPECT_EQ(memo->WriteString(first, ""), 0);
    EXPECT_EQ(FreeList(*memo), (std::vector<int32_t>{1, 2}));
    // An empty text with no old chain takes no block, so LastBlock stays 2.
    EXPECT_EQ(memo->WriteString(0, ""), 0);
    EXPECT_EQ(memo->LastBlock(), 2);
    std::string back = "old";
    EXPECT_EQ(memo->ReadString(0, back), 0);
    EXPECT_EQ(back, "");
}

// Below level 5 the last block of a value carries no end mark: a memo ends in
// the block with its terminator, a blob after the blocks its size needs.
TEST_F(BlobFileTest, OlderLevelsFindTheEndOfAChainWithoutAnEndMark) {
    // Puts the value in blocks 1 and 2 and "other" in block 3, then makes block 2's next field
    // point to 3. Freeing the value must free only 1 and 2, and block 3 must still read back as
    // "other".
    const auto freeWithGarbageEnd = [&](TTdbBlockedBinaryFile& file, const std::string& name,
                                        size_t blockSize, const std::string& value) {
        const int32_t first = file.WriteString(0, value);
        const int32_t other = file.WriteString(0, "other");
        ASSERT_EQ(first, 1);
        ASSERT_EQ(file.LastBlock(), 3);
        // The value's last block is 2; its next field points into the other value.
        Rewrite(file, name, [&](std::string& bytes) { PutInt32At(bytes, 2 * blockSize, 3); });
        std::string back;
        EXPECT_EQ(file.ReadString(first, back), 0);
        EXPECT_EQ(back, value);
        EXPECT_EQ(file.WriteString(first, ""), 0);
        EXPECT_EQ(FreeList(file), (std::vector<int32_t>{1, 2}));
        EXPECT_EQ(file.ReadString(other, back), 0);
        EXPECT_EQ(back, "other");
        EXPECT_EQ(file.Check(), 0);
    };
    auto memo = NewMemo(4);
    freeWithGarbageEnd(*memo, kMemo, kBlock, std::string(260, 'o'));
    memo.reset();
    auto blob = NewBlob(512, 4);
    freeWithGarbageEnd(*blob, "t.tdbb", 512, std::string(600, 'b'));

    // At level 6 the chain goes on where the end mark is missing.
    auto current = NewMemo(6);
    ASSERT_EQ(current->WriteString(0, std::string(260, 'o')), 1);
    // At level 6, replacing the end mark of block 2 with 0 makes the chain go on. Freeing it fails
    // with -112 and marks the file damaged.
    Rewrite(*current, kMemo, [](std::string& bytes) { PutInt32At(bytes, 2 * kBlock, 0); });
    EXPECT_EQ(current->WriteString(1, ""), -112);
    EXPECT_TRUE(current->Damaged());
}
