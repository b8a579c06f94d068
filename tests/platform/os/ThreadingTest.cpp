#include "platform/os/Clock.h"
#include "platform/os/CriticalSection.h"
#include "platform/os/Random.h"

#include <gtest/gtest.h>
#include <thread>

using namespace platform::os;

TEST(ThreadingTest, CriticalSectionIsReentrantAndExcludesOtherThreads) {
    TdwCriticalSection section;
    section.Enter();
    EXPECT_TRUE(section.TryEnter()); // the owner may enter again
    bool otherEntered = true;
    std::thread([&] { otherEntered = section.TryEnter(); }).join();
    EXPECT_FALSE(otherEntered);
    section.Leave();
    section.Leave();
    std::thread([&] {
        otherEntered = section.TryEnter();
        if (otherEntered) section.Leave();
    }).join();
    EXPECT_TRUE(otherEntered);
}

TEST(ThreadingTest, TickCountAdvancesWithSleep) {
    const uint32_t start = GetTickCount();
    Sleep(20);
    EXPECT_GE(static_cast<uint32_t>(GetTickCount() - start), 20u);
}

TEST(ThreadingTest, RandomStaysInRange) {
    bool seen[10] = {};
    for (int i = 0; i < 1000; ++i) {
        const uint32_t value = Random(10);
        ASSERT_LT(value, 10u);
        seen[value] = true;
    }
    EXPECT_TRUE(std::all_of(std::begin(seen), std::end(seen), [](bool b) { return b; }));
    EXPECT_EQ(Random(0), 0u);
}
