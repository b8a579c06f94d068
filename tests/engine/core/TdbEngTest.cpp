/*
 * Checks that TdbGetErrorMsg copies at most MaxLen characters, always writes a terminator and
 * nothing past it, and gives an empty string for MaxLen 0 or below.
 */
#include "engine/core/TdbEng.h"

#include <gtest/gtest.h>

#include <string>

TEST(TdbGetErrorMsg, CopiesAtMostMaxLenAndTerminates) {
    struct Case {
        int32_t code;
        int32_t maxLen;
        std::u16string expected;
    };
    const Case cases[] = {
        {-5, 5, u"Recor"},
        {0, 100, u"No error"},
        {5, 100, u"Unknown error"},
        {-100, 23, u"Error in ZererAZ Engine"},
        {-100, 0, u""},
        {-1, -3, u""},
    };
    for (const Case& c : cases) {
        std::u16string buffer(110, u'#');
        EXPECT_EQ(TdbGetErrorMsg(c.code, buffer.data(), c.maxLen), 0);
        EXPECT_EQ(std::u16string(buffer.c_str()), c.expected) << "code " << c.code;
        // The character after the terminator must still be '#', so nothing is written past it.
        EXPECT_EQ(buffer[c.expected.size() + 1], u'#') << "wrote past the terminator";
    }
}
