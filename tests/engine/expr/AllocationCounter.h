// The number of heap allocations the running thread has made so far; tests
// compare it before and after work that must not allocate.
#pragma once

#include <cstddef>

size_t AllocationCount();
