#include "platform/os/Random.h"

#include <random>

namespace platform::os {

// Each thread draws from a generator of its own: no lock on the way, which
// matters where every end of a table operation draws a number.
uint32_t Random(uint32_t range) {
    thread_local std::mt19937 generator{std::random_device{}()};
    if (range == 0) return 0;
    return std::uniform_int_distribution<uint32_t>(0, range - 1)(generator);
}

} // namespace platform::os
