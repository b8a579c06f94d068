#include "platform/os/Random.h"

#include <pthread.h>

#include <atomic>
#include <random>

namespace platform::os {

namespace {

// Counts the forks this process came from. A forked child would otherwise go
// on drawing the very numbers its parent draws (session ids among them), so
// every thread seeds its generator anew once it sees a fork.
std::atomic<uint32_t> forkGeneration{0};

const bool forkCounted = [] {
    pthread_atfork(nullptr, nullptr, [] { forkGeneration.fetch_add(1, std::memory_order_relaxed); });
    return true;
}();

} // namespace

uint32_t Random(uint32_t range) {
    // One generator per thread: the engine draws on every lock it gives back,
    // and a shared one would make every such draw take a mutex.
    thread_local std::mt19937 generator{std::random_device{}()};
    thread_local uint32_t seededInGeneration = forkGeneration.load(std::memory_order_relaxed);
    if (const uint32_t now = forkGeneration.load(std::memory_order_relaxed); now != seededInGeneration) {
        generator.seed(std::random_device{}());
        seededInGeneration = now;
    }
    if (range == 0) return 0;
    return std::uniform_int_distribution<uint32_t>(0, range - 1)(generator);
}

} // namespace platform::os
