/*
 * Checks the platform's threading and timing primitives: a critical section that its owning thread
 * may re-enter while other threads fail TryEnter, a millisecond tick count measured across Sleep,
 * and Random's range and its divergence across fork.
 */
#include "platform/os/Clock.h"
#include "platform/os/CriticalSection.h"
#include "platform/os/Random.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace platform::os;

TEST(ThreadingTest, CriticalSectionIsReentrantAndExcludesOtherThreads) {
    TdwCriticalSection section;
    section.Enter();
    EXPECT_TRUE(section.TryEnter()); // the owner may enter again
    bool otherEntered = true;
    std::thread([&] { otherEntered = section.TryEnter(); }).join();
    EXPECT_FALSE(otherEntered);
    section.Leave();
    // Two Leave calls match the Enter and the nested TryEnter; the section is free for another
    // thread only after both.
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
    // Subtracting in uint32_t before comparing keeps the check right if the counter wraps between
    // the reads: from 0xFFFFFFF0 to 0x0C the difference is 28.
    EXPECT_GE(static_cast<uint32_t>(GetTickCount() - start), 20u);
}

TEST(ThreadingTest, RandomStaysInRange) {
    bool seen[10] = {};
    for (int i = 0; i < 1000; ++i) {
        const uint32_t value = Random(10);
        ASSERT_LT(value, 10u);
        seen[value] = true;
    }
    // With 1000 draws over ten values, each value should appear at least once, so a generator
    // stuck on part of the range fails here.
    EXPECT_TRUE(std::all_of(std::begin(seen), std::end(seen), [](bool b) { return b; }));
    EXPECT_EQ(Random(0), 0u);
}

// Two programs must not draw the same numbers (they become session ids), also
// when one is a fork of the other made after both had drawn.
TEST(ThreadingTest, AForkedChildDrawsOtherNumbersThanItsParent) {
    (void)Random(2); // the generator exists before the fork
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        uint32_t drawn[4];
        for (uint32_t& value : drawn) value = Random(0x7FFFFFFE);
        const bool written = write(pipeEnds[1], drawn, sizeof drawn) == static_cast<ssize_t>(sizeof drawn);
        // _exit leaves the child without running the forked copy of the test runner's shutdown;
        // the parent checks only the bytes it reads.
        _exit(written ? 0 : 1);
    }
    uint32_t own[4];
    for (uint32_t& value : own) value = Random(0x7FFFFFFE);
    uint32_t childs[4] = {};
    ASSERT_EQ(read(pipeEnds[0], childs, sizeof childs), static_cast<ssize_t>(sizeof childs));
    int status = 0;
    waitpid(child, &status, 0);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    // std::equal is true only when all four pairs match, so a single differing draw passes.
    EXPECT_FALSE(std::equal(std::begin(own), std::end(own), std::begin(childs)));
}
