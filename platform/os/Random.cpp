#include "platform/os/Random.h"

#include <mutex>
#include <random>

namespace platform::os {

uint32_t Random(uint32_t range) {
    static std::mutex mutex;
    static std::mt19937 generator{std::random_device{}()};
    if (range == 0) return 0;
    std::lock_guard<std::mutex> guard(mutex);
    return std::uniform_int_distribution<uint32_t>(0, range - 1)(generator);
}

} // namespace platform::os
