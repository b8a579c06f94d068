// Index key comparison runs for every key a search meets, so the own
// ordering must not allocate. This file counts the allocations of the
// running thread by replacing the global operator new.
#include "engine/expr/TdbCollation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace {
thread_local size_t allocationCount = 0;
}

void* operator new(size_t size)
{
    ++allocationCount;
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
    ++allocationCount;
    return std::malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return operator new(size, std::nothrow); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

TEST(OwnOrder, ComparesWithoutAllocating)
{
    using namespace std::string_view_literals;
    constexpr TStrCmpOptions kDefault = scoLigatureSensitive | scoAccentSensitive;
    const size_t before = allocationCount;
    int sum = 0;
    for (TStrCmpOptions options : {kDefault, TStrCmpOptions(scoAccentSensitive)}) {
        sum += CollationCompare(u"Straße"sv, u"STRASSE"sv, options, kOwnOrderLocaleId);
        sum += CollationCompare("Stra\xDF" "e"sv, "STRASSE"sv, options, kOwnOrderLocaleId);
        sum += CollationCompare(u"\u00C4pfel"sv, u"Apfelbaum"sv, options, kOwnOrderLocaleId);
    }
    // a prefix key under the default collation
    sum += CollationCompare(u"Apfelbaum"sv, u"Apfel\0"sv, kDefault, kOwnOrderLocaleId);
    sum += CollationCompare("Apfelbaum"sv, "Apfel\0"sv, kDefault, kOwnOrderLocaleId);
    EXPECT_EQ(allocationCount, before);
    EXPECT_EQ(sum, -6);
    // The counter counts: a string of this size is on the heap.
    const std::u16string heap(100, u'x');
    EXPECT_GT(allocationCount, before);
}

} // namespace
