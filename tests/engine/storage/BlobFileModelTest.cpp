// Random writes, replacements, frees, flushes and undos of memo and blob
// values against a model of the values; after every step the file checks
// clean, every value reads back, and no block is lost.
#include "tests/engine/storage/BlobFileFixture.h"

#include "engine/storage/dwCrypt.h"

#include <map>
#include <ostream>
#include <random>

namespace {

// One parameter set: the name used for the test name and for printing, whether a memo or a blob
// file is made, the version passed to SetVersion, and whether the cipher is attached.
struct Variant {
    const char* name;
    bool memo;
    int16_t level;
    bool encrypted;
};

// Googletest finds this overload by argument-dependent lookup and prints only the name when it
// reports a parameter.
void PrintTo(const Variant& V, std::ostream* Out) { *Out << V.name; }

// One stored value: the first block the file returned for it and the bytes it must read back as.
struct Value {
    int32_t block;
    std::string bytes;
};

class Model {
public:
    Model(bool Memo, int32_t BlockSize, uint32_t Seed)
        : FMemo(Memo), FBlockSize(BlockSize), FRandom(Seed) {}

    // Uniform over 0 to Count - 1, so Count must be at least 1; anyId relies on an empty model
    // always being sent to the new-value branch first.
    int Pick(int Count) { return std::uniform_int_distribution<int>(0, Count - 1)(FRandom); }

    // Lengths around the block boundaries come up often.
    std::string NewValue() {
        const int first = FMemo ? FBlockSize - 4 : FBlockSize - 8; // data in a first block
        const int later = FBlockSize - 4;
        size_t length = 0;
        switch (Pick(4)) {
        case 0: length = static_cast<size_t>(Pick(3 * FBlockSize)); break;
        // Sizes one below, at and one above the end of the first, second or third block; for the
        // 64-byte blob blocks, with first 56 and later 60, that is 55 to 57, 115 to 117 or 175 to
        // 177.
        case 1: length = static_cast<size_t>(first + later * Pick(3) - 1 + Pick(3)); break;
        // Short values, the empty one included, which is stored without any block.
        case 2: length = static_cast<size_t>(Pick(8)); break;
        default: length = static_cast<size_t>(Pick(12 * FBlockSize)); break;
        }
        std::string value;
        // The length is only a target: a CRLF added one byte short of it ends the value one byte
        // longer.
        while (value.size() < length) {
            if (!FMemo)
                value += static_cast<char>(Pick(256));
            else if (Pick(20) == 0)
                value += "\r\n"; // reads back as it was written
            else if (Pick(2))
                value += static_cast<char>('a' + Pick(26));
            else
                value += " .,?!0123456789\xE1\xF5"[Pick(17)];
        }
        return value;
    }

private:
    bool FMemo;
    int32_t FBlockSize;
    std::mt19937 FRandom;
};

} // namespace

class BlobFileModelTest : public BlobFileTest, public ::testing::WithParamInterface<Variant> {
public:
    // Every value reads back, the check finds nothing, and the blocks of the
    // values and of the free list are exactly the blocks in use.
    void ExpectMatches(TTdbBlockedBinaryFile& File, const std::map<int, Value>& Values) {
        ASSERT_EQ(File.Check(), 0);
        ASSERT_FALSE(File.Damaged());
        std::vector<TTdbBlockEntry> list;
        int32_t count = 0, firstFree = 0;
        ASSERT_EQ(File.CreateBlockList(list, count, firstFree), 0);
        // The list covers block 0 as well, so the block numbers in use run from 1 to LastBlock.
        ASSERT_EQ(count, File.LastBlock() + 1);
        int32_t blocks = 0;
        // A number outside 1 to LastBlock ends the walk, as the end mark does.
        for (int32_t b = firstFree; b >= 1 && b <= File.LastBlock();
             b = list[static_cast<size_t>(b)].Next)
            ++blocks;
        for (const auto& [id, value] : Values) {
            std::string back;
            ASSERT_EQ(File.ReadString(value.block, back), 0) << id;
            ASSERT_EQ(back, value.bytes) << id;
            for (int32_t b = value.block; b > 0 && b < count;
                 b = list[static_cast<size_t>(b)].Next)
                ++blocks;
        }
        // Free blocks and value chains together must count LastBlock, so a block left off every
        // chain shows as a shortfall.
        ASSERT_EQ(blocks, File.LastBlock());
    }
};

TEST_P(BlobFileModelTest, RandomOperationsKeepEveryValueAndEveryBlock) {
    const Variant& v = GetParam();
    TdwCryptor cryptor(emFast, u"kulcs");
    ASSERT_TRUE(cryptor.CreateEncryption());
    // The cryptor is built for every variant, but only the encrypted ones hand its cipher to the
    // file.
    TTdbEncryption* cipher = v.encrypted ? &cryptor.Encryption() : nullptr;
    std::unique_ptr<TTdbBlockedBinaryFile> file;
    if (v.memo)
        file = NewMemo(v.level, cipher);
    else
        file = NewBlob(64, v.level, cipher);

    // The seed depends only on the level, so variants of the same kind and level, such as memo and
    // memo_encrypted, draw the same sequence of operations.
    Model model(v.memo, file->BlockSize(), 20240611u + static_cast<uint32_t>(v.level));
    // flushed holds the values as of the last Flush, which an Undo returns to; before any flush it
    // is empty.
    std::map<int, Value> values, flushed;
    int nextId = 1;
    const auto anyId = [&] {
        auto it = values.begin();
        std::advance(it, model.Pick(static_cast<int>(values.size())));
        return it->first;
    };
    for (int step = 0; step < 400; ++step) {
        // Out of 20: 8 new values, 6 replacements, 4 emptied values, one flush and one undo.
        const int op = model.Pick(20);
        if (op < 8 || values.empty()) { // a new value
            const std::string bytes = model.NewValue();
            const int32_t block = file->WriteString(0, bytes);
            ASSERT_GE(block, 0) << step;
            ASSERT_EQ(block == 0, bytes.empty());
            if (block > 0) values[nextId++] = {block, bytes};
        } else if (op < 14) { // a replacement
            const int id = anyId();
            const std::string bytes = model.NewValue();
            // The model takes whatever first block the file returns for the new bytes, and drops
            // the value when they are empty and 0 comes back.
            const int32_t block = file->WriteString(values[id].block, bytes);
            ASSERT_GE(block, 0) << step;
            if (block == 0)
                values.erase(id);
            else
                values[id] = {block, bytes};
        } else if (op < 18) { // a value set empty
            const int id = anyId();
            ASSERT_EQ(file->WriteString(values[id].block, ""), 0) << step;
            values.erase(id);
        } else if (op == 18) {
            ASSERT_EQ(file->Flush(), 0);
            flushed = values;
            if (model.Pick(2)) {
                // Half the flushes call Open again on the open file, so the checks that follow see
                // the file as it stands after that.
                ASSERT_EQ(file->Open(false, false), 0);
            }
        } else {
            ASSERT_EQ(file->Undo(), 0);
            values = flushed;
        }
        ExpectMatches(*file, values);
        // ASSERT failures inside ExpectMatches only leave that helper, so the step is reported
        // here and the test stops.
        if (HasFatalFailure()) {
            ADD_FAILURE() << "step " << step;
            return;
        }
    }
    ASSERT_EQ(file->Empty(), 0);
    ExpectMatches(*file, {});
    EXPECT_EQ(file->LastBlock(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BlobFileModelTest,
    ::testing::Values(Variant{"memo", true, 6, false}, Variant{"memo_level4", true, 4, false},
                      Variant{"memo_encrypted", true, 6, true}, Variant{"blob", false, 6, false},
                      Variant{"blob_level4", false, 4, false},
                      Variant{"blob_encrypted", false, 5, true}),
    [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });
