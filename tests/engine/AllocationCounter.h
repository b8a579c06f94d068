// The number of heap allocations the running thread has made so far; tests
// compare it before and after work that must not allocate. The counting
// operator new lives in AllocationCounter.cpp, linked into the test programs
// that use it (tests/CMakeLists.txt).
#pragma once

#include <cstddef>

size_t AllocationCount();
