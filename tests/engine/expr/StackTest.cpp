/*
 * Tests TTdbStack, a byte stack whose entries remember their own sizes. Push copies a block of
 * bytes. Pop either drops the top entry or copies it out, and strings are stored as a 4-byte
 * little-endian character count followed by the characters. A position taken with GetStackPosition
 * lets UnwindStack drop everything pushed after it. Misuse, such as popping an empty stack or
 * popping more bytes than the top entry holds, must raise kTdbErrInternal and leave the stack
 * unchanged.
 */
#include "DataTestSupport.h"
#include "engine/expr/TdbStack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

// Runs the action and keeps only the Code from what FailureOf reports for it.
int ErrorCodeOf(const std::function<void()>& action) { return FailureOf(action).Code; }

// Sizes the buffer from the top entry, so the whole entry is copied before it is dropped.
std::vector<uint8_t> PopBytes(TTdbStack& stack) {
    std::vector<uint8_t> bytes(stack.StackGetTopSize());
    stack.Pop(bytes.data(), bytes.size());
    return bytes;
}

TEST(Stack, PopsEntriesInReverseOrderWithTheirSizes) {
    TTdbStack stack;
    const int32_t number = -123456;
    const uint8_t block[5] = {1, 2, 3, 4, 5};
    stack.Push(&number, sizeof number);
    stack.Push(block, sizeof block);
    // A zero-byte push still makes an entry. Its size 0 stays on top until the plain Pop removes
    // it.
    stack.Push(nullptr, 0);

    EXPECT_EQ(stack.StackGetTopSize(), 0u);
    stack.Pop();
    EXPECT_EQ(stack.StackGetTopSize(), 5u);
    EXPECT_EQ(PopBytes(stack), std::vector<uint8_t>(block, block + 5));
    int32_t popped = 0;
    stack.Pop(&popped, sizeof popped);
    EXPECT_EQ(popped, number);
    EXPECT_TRUE(stack.IsEmpty());
}

TEST(Stack, PopOfFewerBytesCopiesTheFirstOnesAndDropsTheEntry) {
    TTdbStack stack;
    const uint8_t block[6] = {9, 8, 7, 6, 5, 4};
    stack.Push(block, sizeof block);
    uint8_t head[3] = {};
    // Asking for 3 of the 6 bytes copies 9, 8, 7 and still removes the entire entry.
    stack.Pop(head, sizeof head);
    EXPECT_EQ(std::vector<uint8_t>(head, head + 3), (std::vector<uint8_t>{9, 8, 7}));
    EXPECT_TRUE(stack.IsEmpty());
}

TEST(Stack, PushCopiesTheBytes) {
    TTdbStack stack;
    uint32_t value = 7;
    stack.Push(&value, sizeof value);
    value = 8;
    stack.Pop(&value, sizeof value);
    EXPECT_EQ(value, 7u);
}

TEST(Stack, StringsRoundTripWithACharacterCountInFront) {
    const std::vector<std::string> ansi = {"", "a", "Stra\xDF" "e", std::string(70000, 'x'),
                                           std::string("nul\0inside", 10)};
    const std::vector<std::u16string> wide = {u"", u"\u00C4pfel", u"\U0001F600 \u0151",
                                              std::u16string(40000, u'\u00FC')};
    TTdbStack stack;
    for (const std::string& s : ansi) stack.PushAnsiStr(s);
    for (const std::u16string& s : wide) stack.PushStringW(s);
    for (auto it = wide.rbegin(); it != wide.rend(); ++it) {
        // The count takes 4 bytes and each wide character takes 2, so 40000 characters make 80004
        // bytes. The 70000-character ANSI string also checks a count too large for 16 bits.
        EXPECT_EQ(stack.StackGetTopSize(), 4 + 2 * it->size());
        std::u16string popped = u"junk";
        // PopString must overwrite the prefilled junk, so popping the empty entry has to yield an
        // empty string.
        stack.PopString(popped);
        EXPECT_EQ(popped, *it);
    }
    for (auto it = ansi.rbegin(); it != ansi.rend(); ++it) {
        EXPECT_EQ(stack.StackGetTopSize(), 4 + it->size());
        std::string popped = "junk";
        stack.PopString(popped);
        EXPECT_EQ(popped, *it);
    }
    EXPECT_TRUE(stack.IsEmpty());
}

TEST(Stack, StringEntriesAreLittleEndianCountThenCharacters) {
    TTdbStack stack;
    stack.PushStringW(u"\u0151A");
    // The count 2 comes first in four little-endian bytes, then each UTF-16 unit with its low byte
    // first.
    EXPECT_EQ(PopBytes(stack), (std::vector<uint8_t>{2, 0, 0, 0, 0x51, 0x01, 0x41, 0x00}));
    stack.PushAnsiStr("ab");
    EXPECT_EQ(PopBytes(stack), (std::vector<uint8_t>{2, 0, 0, 0, 'a', 'b'}));
}

TEST(Stack, UnwindDropsEntriesAboveThePosition) {
    TTdbStack stack;
    const uint8_t byte = 1;
    const TStackPosition empty = stack.GetStackPosition();
    stack.Push(&byte, 1);
    const TStackPosition one = stack.GetStackPosition();

    stack.UnwindStack(one); // the current top: nothing happens
    EXPECT_EQ(stack.GetStackPosition(), one);

    stack.PushAnsiStr("abc");
    stack.Push(&byte, 1);
    stack.UnwindStack(one);
    EXPECT_EQ(stack.GetStackPosition(), one);
    EXPECT_EQ(stack.StackGetTopSize(), 1u);

    stack.UnwindStack(one + 5); // above the top: nothing to drop
    EXPECT_EQ(stack.GetStackPosition(), one);

    // Unwinding to the position taken before the first push empties the stack.
    stack.UnwindStack(empty);
    EXPECT_TRUE(stack.IsEmpty());
}

TEST(Stack, MisusedPopsRaiseAndLeaveTheStackAsItWas) {
    TTdbStack stack;
    uint8_t buffer[16] = {};
    std::string ansi;
    std::u16string wide;
    EXPECT_EQ(ErrorCodeOf([&] { stack.Pop(); }), kTdbErrInternal);
    EXPECT_EQ(ErrorCodeOf([&] { stack.Pop(buffer, 1); }), kTdbErrInternal);
    EXPECT_EQ(ErrorCodeOf([&] { stack.PopString(ansi); }), kTdbErrInternal);
    EXPECT_EQ(ErrorCodeOf([&] { (void)stack.StackGetTopSize(); }), kTdbErrInternal);

    const uint8_t three[3] = {1, 2, 3};
    stack.Push(three, 3);
    // The failed 4-byte pop leaves the 3-byte entry in place; the final check finds it still
    // there.
    EXPECT_EQ(ErrorCodeOf([&] { stack.Pop(buffer, 4); }), kTdbErrInternal);
    EXPECT_EQ(ErrorCodeOf([&] { stack.PopString(ansi); }), kTdbErrInternal);

    stack.PushStringW(u"abc"); // 10 bytes: no ANSI string has that count
    EXPECT_EQ(ErrorCodeOf([&] { stack.PopString(ansi); }), kTdbErrInternal);
    const uint8_t lying[6] = {9, 0, 0, 0, 'a', 'b'}; // count 9, two characters
    stack.Push(lying, sizeof lying);
    EXPECT_EQ(ErrorCodeOf([&] { stack.PopString(ansi); }), kTdbErrInternal);
    EXPECT_EQ(ErrorCodeOf([&] { stack.PopString(wide); }), kTdbErrInternal);

    // Only this plain Pop removes the lying entry. The wide string and the 3-byte block below it
    // come back intact, which shows the failed pops changed nothing.
    stack.Pop();
    stack.PopString(wide);
    EXPECT_EQ(wide, u"abc");
    EXPECT_EQ(stack.StackGetTopSize(), 3u);
}

} // namespace
