/*
 * Checks TTdbBitArray against ModelBits, a plain vector-of-bool model, and against fixed
 * byte-level examples. The random test drives three arrays with seeded operations and mirrors each
 * one on its own model. After every step ExpectSame compares the length, byte count, set-bit count
 * and each bit, including indices outside the array. The remaining tests pin down specific
 * behaviour: the byte layout and spare bits past the length, the auto-grow sizes, wrappers over
 * foreign memory, arguments refused with ETdbEngine, and SysBits slots that save and restore
 * copies, also from several threads.
 */
#include "engine/core/TdbError.h"
#include "engine/storage/TdbBitArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

// The plain model: a vector of bools whose size is the length.
struct ModelBits {
    // The vector's size is the modelled Length, so growth is a resize.
    std::vector<bool> Bits;
    // Mirrors the array's grows flag and decides whether MakeRoom may resize.
    bool AutoGrow = false;

    // Indices that are negative or past the length give false, so reads out of range count as 0
    // rather than failing.
    bool Test(int64_t i) const { return i >= 0 && i < static_cast<int64_t>(Bits.size()); }
    bool Get(int64_t i) const { return Test(i) && Bits[i]; }
    // Whether bit i may be set; grows as the array does.
    bool MakeRoom(int64_t i) {
        // Negative indices are refused even when the model grows.
        if (i < 0) return false;
        if (i < static_cast<int64_t>(Bits.size())) return true;
        // A fixed array refuses any index at or past its length.
        if (!AutoGrow) return false;
        // The new length is twice the old one or i + 1, whichever is larger: length 10 with index
        // 12 gives 20, index 50 gives 51, and length 0 with index 0 gives 1.
        Bits.resize(std::max<int64_t>(2 * Bits.size(), i + 1), false);
        return true;
    }
    // Returns -1 when no bit is set; the class-op step uses it to decide whether the target must
    // grow to take the source's bits.
    int64_t Highest() const {
        for (int64_t i = static_cast<int64_t>(Bits.size()) - 1; i >= 0; --i)
            if (Bits[i]) return i;
        return -1;
    }
    int32_t Count() const { return static_cast<int32_t>(std::count(Bits.begin(), Bits.end(), true)); }
};

// Uses ASSERT so that the first mismatch stops the check; the caller then looks at
// HasFatalFailure.
void ExpectSame(const TTdbBitArray& array, const ModelBits& model, const std::string& where) {
    ASSERT_EQ(array.Length(), static_cast<int32_t>(model.Bits.size())) << where;
    // The byte count is the length rounded up to whole bytes, so 10 bits take 2 bytes.
    ASSERT_EQ(array.ByteCount(), (array.Length() + 7) / 8) << where;
    ASSERT_EQ(array.nBits(), model.Count()) << where;
    // Probes from -2 to Length + 9, so negative and past-end reads must return false without
    // throwing.
    for (int32_t i = -2; i < array.Length() + 10; ++i)
        ASSERT_EQ(array.TestBit(i), model.Get(i)) << where << ", bit " << i;
}

enum class ClassOp { And, Or, AndNot, OrNot, Assign };

// Works only over m1's length and reads m2 through Get, so m2's bits past its length count as 0.
// OrNot therefore sets every bit of m1 past m2's length, and m2's bits beyond m1 are dropped
// unless m1 was grown first.
void ApplyModel(ClassOp op, ModelBits& m1, const ModelBits& m2) {
    for (size_t i = 0; i < m1.Bits.size(); ++i) {
        const bool a = m1.Bits[i];
        const bool b = m2.Get(static_cast<int64_t>(i));
        switch (op) {
        case ClassOp::And: m1.Bits[i] = a && b; break;
        case ClassOp::Or: m1.Bits[i] = a || b; break;
        case ClassOp::AndNot: m1.Bits[i] = a && !b; break;
        case ClassOp::OrNot: m1.Bits[i] = a || !b; break;
        case ClassOp::Assign: m1.Bits[i] = b; break;
        }
    }
}

// Each op maps to the static two-array function of the same name, with b1 as the target.
void ApplyArray(ClassOp op, TTdbBitArray& b1, const TTdbBitArray& b2) {
    switch (op) {
    case ClassOp::And: TTdbBitArray::AndBitArray(b1, b2); break;
    case ClassOp::Or: TTdbBitArray::OrBitArray(b1, b2); break;
    case ClassOp::AndNot: TTdbBitArray::AndNotBitArray(b1, b2); break;
    case ClassOp::OrNot: TTdbBitArray::OrNotBitArray(b1, b2); break;
    case ClassOp::Assign: TTdbBitArray::AssignBitArray(b1, b2); break;
    }
}

} // namespace

TEST(BitArrayTest, RandomOperationsMatchTheModel) {
    // There are 30 fixed seeds, so a failure reproduces; the seed and step go into every message.
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        std::mt19937 random(seed);
        // Both bounds are inclusive.
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };

        // Three arrays of differing lengths; the third does not grow.
        std::vector<std::unique_ptr<TTdbBitArray>> arrays;
        std::vector<ModelBits> models;
        for (int k = 0; k < 3; ++k) {
            // A length of 0 is possible, so empty arrays are covered.
            const int length = pick(0, 40);
            // Arrays 0 and 1 grow and array 2 stays fixed, so the refusal paths are also
            // exercised.
            const bool grows = k < 2;
            arrays.push_back(std::make_unique<TTdbBitArray>(length, grows));
            models.push_back({std::vector<bool>(length, false), grows});
        }

        for (int step = 0; step < 400; ++step) {
            const int k = pick(0, 2);
            TTdbBitArray& array = *arrays[k];
            ModelBits& model = models[k];
            // The index runs from -1 to 20 past the current length, which reaches negative, inside
            // and past-end positions.
            const int index = pick(-1, array.Length() + 20);
            const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step);
            // Values 0 to 9 weight the choice: set 2, reset 1, assign 1, clear or fill 1, invert
            // 1, and two-array ops 4.
            switch (pick(0, 9)) {
            case 0:
            case 1:
                // MakeRoom grows the model exactly as the array should grow; when it refuses, the
                // array must throw instead.
                if (model.MakeRoom(index)) {
                    array.SetBit(index);
                    model.Bits[index] = true;
                } else {
                    EXPECT_THROW(array.SetBit(index), ETdbEngine) << where;
                }
                break;
            case 2:
                // ResetBit takes any index without throwing and never grows, so the model changes
                // only inside its length.
                array.ResetBit(index);
                if (model.Test(index)) model.Bits[index] = false;
                break;
            case 3: {
                const bool value = pick(0, 1) == 1;
                // Assigning false never needs room; assigning true where the model cannot make
                // room must throw.
                if (!value || model.MakeRoom(index)) {
                    array.AssignBit(index, value);
                    // The guard is needed because assigning false out of range leaves both the
                    // length and the model unchanged.
                    if (model.Test(index)) model.Bits[index] = value;
                } else {
                    EXPECT_THROW(array.AssignBit(index, value), ETdbEngine) << where;
                }
                break;
            }
            case 4:
                // Clear is chosen one time in four, otherwise Fill.
                if (pick(0, 3) == 0) {
                    array.Clear();
                    model.Bits.assign(model.Bits.size(), false);
                } else {
                    array.Fill();
                    model.Bits.assign(model.Bits.size(), true);
                }
                break;
            case 5:
                array.InvertBits();
                // flip covers only the model's length, while the array may also flip its spare
                // bits; ExpectSame confirms that those bits never show in nBits or TestBit.
                model.Bits.flip();
                break;
            default: {
                // other may equal k, so an array is also combined with itself.
                const int other = pick(0, 2);
                const ClassOp op = static_cast<ClassOp>(pick(0, 4));
                // Taken by value, so the source stays as it was even when other equals k and the
                // model below is changed.
                const ModelBits source = models[other];
                // Only Or and Assign can carry set bits into the target past its length; And and
                // AndNot only clear bits, and OrNot works within the target.
                const bool takesHigh = op == ClassOp::Or || op == ClassOp::Assign;
                // MakeRoom in the condition grows the model as a side effect when it may, so
                // ApplyModel then sees the grown length. When it refuses, for example a fixed
                // target of length 5 and a source whose highest bit is 12, the array must throw
                // and the model is left unapplied, so ExpectSame also confirms the target is
                // unchanged.
                if (takesHigh && source.Highest() >= 0 && !model.MakeRoom(source.Highest())) {
                    EXPECT_THROW(ApplyArray(op, array, *arrays[other]), ETdbEngine) << where;
                } else {
                    ApplyArray(op, array, *arrays[other]);
                    ApplyModel(op, model, source);
                }
                break;
            }
            }
            ExpectSame(array, model, where);
            // A fatal mismatch ends the whole test, since later steps would only report follow-on
            // differences.
            if (HasFatalFailure()) return;
        }
    }
}

TEST(BitArrayTest, BytesAndSpareBits) {
    TTdbBitArray array(10);
    array.SetBit(0);
    array.SetBit(9);
    EXPECT_EQ(array.ByteCount(), 2);
    // Bit i lives in byte i / 8 with value 1 << (i % 8): bit 0 gives 0x01 in byte 0 and bit 9
    // gives 0x02 in byte 1.
    EXPECT_EQ(std::vector<uint8_t>(array.Data(), array.Data() + 2), (std::vector<uint8_t>{0x01, 0x02}));

    array.Fill(); // the six bits beyond the length stay 0
    // 0x03 in byte 1 holds bits 8 and 9 only.
    EXPECT_EQ(std::vector<uint8_t>(array.Data(), array.Data() + 2), (std::vector<uint8_t>{0xFF, 0x03}));
    EXPECT_EQ(array.nBits(), 10);

    array.Clear();
    array.InvertBits(); // whole bytes, spare bits included, yet they are not counted
    EXPECT_EQ(std::vector<uint8_t>(array.Data(), array.Data() + 2), (std::vector<uint8_t>{0xFF, 0xFF}));
    EXPECT_EQ(array.nBits(), 10);
    // Bit 12 is a set spare bit in the data, yet TestBit reports false because reads stop at the
    // length.
    EXPECT_FALSE(array.TestBit(12));
}

TEST(BitArrayTest, GrowingNeverRevealsInvertedSpareBits) {
    // Inverting sets spare bits 10 to 15 in byte 1; growing must not let them appear as bits.
    TTdbBitArray array(10, true);
    array.InvertBits();
    array.SetBit(30);
    EXPECT_EQ(array.Length(), 31);
    // The count is 11: the 10 inverted bits plus bit 30. The length grew to max(20, 31) = 31.
    EXPECT_EQ(array.nBits(), 11);
    for (int32_t i = 10; i < 30; ++i) EXPECT_FALSE(array.TestBit(i)) << i;
}

TEST(BitArrayTest, AutoGrowSizes) {
    struct Case {
        int32_t Length;
        int32_t Index;
        int32_t GrownLength;
    };
    const Case cases[] = {
        {10, 9, 10},  // inside: no growth
        {10, 10, 20}, // at the length: doubles
        {10, 12, 20},
        {10, 50, 51}, // index + 1 when that is more
        {0, 0, 1},
        {0, 5, 6},
        {1, 1, 2},
    };
    // Each grown length follows max(2 * Length, Index + 1) whenever Index is at or past Length; an
    // index inside the length leaves it unchanged.
    for (const Case& c : cases) {
        TTdbBitArray array(c.Length, true);
        array.SetBit(c.Index);
        EXPECT_EQ(array.Length(), c.GrownLength) << c.Length << " " << c.Index;
        EXPECT_EQ(array.ByteCount(), (c.GrownLength + 7) / 8);
        EXPECT_EQ(array.nBits(), 1);
        EXPECT_TRUE(array.TestBit(c.Index));
    }
    // Resetting or reading beyond the length does not grow.
    TTdbBitArray array(10, true);
    // Reading or resetting past the length neither throws nor grows.
    array.ResetBit(100);
    EXPECT_FALSE(array.GetBit(100));
    EXPECT_EQ(array.Length(), 10);
}

TEST(BitArrayTest, WrapperCoversLengthPlusOneBitsOfForeignMemory) {
    // The third byte lies outside the two bytes the wrapper covers; its value must survive Fill
    // untouched.
    uint8_t memory[3] = {0, 0, 0xAA}; // the third byte is not the array's
    std::unique_ptr<TTdbBitArray> array = TTdbBitArray::CreateWrapper(9, memory);
    EXPECT_TRUE(array->IsWrapper());
    // The wrapper's length is one more than the number passed, so 9 gives 10 bits in 2 bytes.
    EXPECT_EQ(array->Length(), 10);
    EXPECT_EQ(array->ByteCount(), 2);

    array->SetBit(9);
    EXPECT_EQ(memory[1], 0x02);
    // 0x81 sets bits 0 and 7 directly in the memory; the wrapper reads the bytes in place, so the
    // change is visible through it.
    memory[0] = 0x81; // the owner's writes show through
    EXPECT_TRUE(array->TestBit(7));
    // Index 10 equals the wrapper's length, and a wrapper does not grow.
    EXPECT_THROW(array->SetBit(10), ETdbEngine); // a wrapper never grows
    array->Fill();
    EXPECT_EQ(memory[0], 0xFF);
    EXPECT_EQ(memory[1], 0x03);
    // Fill wrote only bits 0 to 9, so memory[2] keeps its value.
    EXPECT_EQ(memory[2], 0xAA);

    // A copy owns its bytes.
    std::unique_ptr<TTdbBitArray> copy = TTdbBitArray::CreateCopy(*array);
    EXPECT_FALSE(copy->IsWrapper());
    // Clearing the copy leaves the wrapped memory and the wrapper's count as they were.
    copy->Clear();
    EXPECT_EQ(memory[0], 0xFF);
    EXPECT_EQ(array->nBits(), 10);

    // A wrapper over 0 bits has length 1, and one over 7 bits has length 8 and fits in one byte.
    EXPECT_EQ(TTdbBitArray::CreateWrapper(0, memory)->Length(), 1);
    EXPECT_EQ(TTdbBitArray::CreateWrapper(7, memory)->ByteCount(), 1);
}

TEST(BitArrayTest, BadArgumentsAreRefused) {
    uint8_t memory[1] = {};
    // A negative length, a negative wrapper length and null memory are all refused when the object
    // is created.
    EXPECT_THROW(TTdbBitArray(-1), ETdbEngine);
    EXPECT_THROW(TTdbBitArray::CreateWrapper(-1, memory), ETdbEngine);
    EXPECT_THROW(TTdbBitArray::CreateWrapper(5, nullptr), ETdbEngine);

    TTdbBitArray fixed(8);
    EXPECT_THROW(fixed.SetBit(-1), ETdbEngine);
    EXPECT_THROW(fixed.SetBit(8), ETdbEngine);
    TTdbBitArray growing(8, true);
    // A negative index is refused even on an array that grows.
    EXPECT_THROW(growing.SetBit(-1), ETdbEngine);

    // An Or that would lose bits of a longer array leaves the target alone.
    TTdbBitArray longer(100);
    longer.SetBit(50);
    fixed.SetBit(3);
    // Bit 50 lies past fixed's length of 8, so the Or throws; the checks below show that fixed
    // keeps only its own bit 3.
    EXPECT_THROW(TTdbBitArray::OrBitArray(fixed, longer), ETdbEngine);
    EXPECT_EQ(fixed.nBits(), 1);
    EXPECT_TRUE(fixed.TestBit(3));

    try {
        fixed.ToSysBits(16);
        FAIL() << "slot 16 accepted";
    } catch (const ETdbEngine& e) {
        // Slot 16 is refused with engine error code 43.
        EXPECT_EQ(e.Code(), 43);
    }
    EXPECT_THROW(fixed.FromSysBits(-1), ETdbEngine);
}

TEST(BitArrayTest, SysBitsSaveAndRestore) {
    TTdbBitArray array(20, true);
    array.SetBit(4);
    array.SetBit(19);
    array.ToSysBits(2);
    array.Clear();
    // The array grows to 41 bits here; restoring replaces this state, so bit 40 is gone and the
    // count is back to 2.
    array.SetBit(40);

    array.FromSysBits(2);
    EXPECT_EQ(array.nBits(), 2);
    EXPECT_TRUE(array.TestBit(4));
    EXPECT_TRUE(array.TestBit(19));

    // The slot keeps its copy, and a fixed array too can take it.
    TTdbBitArray other(20);
    // The first restore left the slot's copy in place, and a fixed array of the same length also
    // accepts it.
    other.FromSysBits(2);
    EXPECT_TRUE(other.TestBit(19));

    TTdbBitArray empty(4);
    // Restoring from a slot that nothing has saved to throws.
    EXPECT_THROW(empty.FromSysBits(15), ETdbEngine); // never saved to in this program
}

TEST(BitArrayTest, SysBitsSlotsAreSharedSafelyBetweenThreads) {
    // Each thread saves its own pattern into one shared slot and restores
    // from it; whatever it gets back must be one whole pattern.
    constexpr int kThreads = 4;
    constexpr int kLength = 4096;
    std::atomic<int> torn{0};
    {
        TTdbBitArray seed(kLength);
        // Slot 7 first holds an all-clear pattern of the same length, so no thread can restore
        // from an unsaved slot.
        seed.ToSysBits(7);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &torn] {
            TTdbBitArray mine(kLength);
            // Thread t sets every fourth bit starting at t, which is 1024 bits, so each thread's
            // pattern differs from every other.
            for (int32_t i = t; i < kLength; i += kThreads) mine.SetBit(i);
            TTdbBitArray back(kLength);
            for (int round = 0; round < 300; ++round) {
                mine.ToSysBits(7);
                back.FromSysBits(7);
                const int32_t count = back.nBits();
                // first ends at the first set bit, or at kLength when none is set.
                int32_t first = 0;
                while (first < kLength && !back.TestBit(first)) ++first;
                // A whole pattern is either the all-clear seed or exactly 1024 bits spaced four
                // apart from first; a mix of two threads' saves fails one of these.
                bool whole = count == 0 || count == kLength / kThreads;
                for (int32_t i = first; whole && i < kLength; ++i)
                    whole = back.TestBit(i) == ((i - first) % kThreads == 0);
                // The counter is atomic because all the threads increment it.
                if (!whole) ++torn;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(torn.load(), 0);
}
