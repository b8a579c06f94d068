#include "platform/os/Random.h"

#include <random>

namespace platform::os {

uint32_t Random(uint32_t range) {
    // One generator per thread: the engine draws on every lock it gives back,
    // and a shared one would make every such draw take a mutex.
    thread_local std::mt19937 generator{std::random_device{}()};
    if (range == 0) return 0;
    return std::uniform_int_distribution<uint32_t>(0, range - 1)(generator);
}

} // namespace platform::os
