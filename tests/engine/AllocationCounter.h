// Counts the allocations of the running thread by replacing the global
// operator new. Include it in one file of a test program only: the
// replacement then holds for the whole program.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace allocation_counter {
inline thread_local size_t count = 0;
}

// Allocations the running thread has made so far.
inline size_t AllocationCount() { return allocation_counter::count; }

void* operator new(size_t size)
{
    ++allocation_counter::count;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
// The standard library's temporary buffers use the nothrow forms; they must
// pair with the replaced delete too.
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    ++allocation_counter::count;
    return std::malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return operator new(size, std::nothrow); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
