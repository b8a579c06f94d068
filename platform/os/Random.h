// Pseudo-random numbers for retry delays and the like; safe to call from any thread.
#pragma once

#include <cstdint>

namespace platform::os {

// A value in [0, range); 0 when range is 0.
uint32_t Random(uint32_t range);

} // namespace platform::os
