// Time as the engine uses it: a millisecond tick count for time-outs and a sleep.
#pragma once

#include <cstdint>

namespace platform::os {

// Milliseconds of a monotonic clock, wrapping around after 2^32 like the original
// platform's tick count; compare ticks by unsigned difference.
uint32_t GetTickCount();

void Sleep(uint32_t milliseconds);

} // namespace platform::os
