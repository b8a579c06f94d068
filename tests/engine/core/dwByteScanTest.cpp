#include <gtest/gtest.h>

#include "engine/core/dwByteScan.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

// The first sought byte is found wherever it lies (inside a 16- or 8-byte
// step, in the tail, at either end, after bytes of 0x80 and above that could
// fool a carry), and the end when there is none; checked against a plain search.
TEST(ByteScan, FindsTheFirstSoughtByteAtEveryPosition) {
    const TdwByteSet set(0, 26, 13, 10);
    std::mt19937 random(7);
    for (size_t size = 0; size <= 70; ++size) {
        for (size_t at = 0; at <= size; ++at) {
            std::vector<uint8_t> bytes(size);
            for (uint8_t& b : bytes) b = static_cast<uint8_t>(random() % 2 ? 0x80 + random() % 0x80 : 'a' + random() % 26);
            if (at < size) bytes[at] = (at % 3 == 0) ? 13 : (at % 3 == 1 ? 0 : 10);
            if (at + 1 < size) bytes[at + 1] = 26; // a later one is not taken
            const uint8_t* begin = bytes.data();
            const uint8_t* end = begin + size;
            const uint8_t* expected =
                std::find_if(begin, end, [&](uint8_t b) { return b == 0 || b == 26 || b == 13 || b == 10; });
            EXPECT_EQ(set.FindIn(begin, end), expected) << "size " << size << " at " << at;
        }
    }
}

TEST(ByteScan, ASetOfFewerBytesRepeatsOne) {
    const TdwByteSet set('h', 'H', 'h', 'h');
    const std::string text = "Das ist ein schoenes Wort, kein Haus";
    const auto* begin = reinterpret_cast<const uint8_t*>(text.data());
    EXPECT_EQ(set.FindIn(begin, begin + text.size()) - begin, 14);
    EXPECT_EQ(set.FindIn(begin + 15, begin + text.size()) - begin, 32);
    EXPECT_EQ(set.FindIn(begin + 33, begin + text.size()), begin + text.size());
    EXPECT_TRUE(set.Contains('H'));
    EXPECT_FALSE(set.Contains('a'));
}

// Two sought bytes a distance apart: only places where both are found count,
// also in the tail, where the first alone is found often, and far into long
// texts (the 32-byte steps of processors that have them).
TEST(ByteScan, FindsTwoBytesADistanceApart) {
    const TdwByteSet first('h', 'H', 'h', 'h');
    const TdwByteSet second('s', 'S', 's', 's');
    std::mt19937 random(11);
    for (int round = 0; round < 4000; ++round) {
        const std::string_view letters = round % 2 == 0 ? "hHsSuax" : "hHsSuaxyzqwertiopklmn";
        std::string text(random() % 200, 'x');
        for (char& c : text) c = letters[random() % letters.size()];
        const auto* begin = reinterpret_cast<const uint8_t*>(text.data());
        const size_t searchable = text.size() >= 3 ? text.size() - 3 : 0;
        size_t expected = searchable;
        for (size_t i = 0; i < searchable; ++i)
            if ((text[i] == 'h' || text[i] == 'H') && (text[i + 3] == 's' || text[i + 3] == 'S')) {
                expected = i;
                break;
            }
        EXPECT_EQ(first.FindWith(second, 3, begin, begin + searchable) - begin, static_cast<std::ptrdiff_t>(expected))
            << text;
    }
}
