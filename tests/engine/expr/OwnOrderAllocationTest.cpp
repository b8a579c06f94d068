// Index key comparison runs for every key a search meets, so the own
// ordering must not allocate.
#include "engine/expr/TdbCollation.h"
#include "tests/engine/AllocationCounter.h"

#include <gtest/gtest.h>

namespace {

TEST(OwnOrder, ComparesWithoutAllocating)
{
    using namespace std::string_view_literals;
    constexpr TStrCmpOptions kDefault = scoLigatureSensitive | scoAccentSensitive;
    const size_t before = AllocationCount();
    int sum = 0;
    for (TStrCmpOptions options : {kDefault, TStrCmpOptions(scoAccentSensitive)}) {
        sum += CollationCompare(u"Straße"sv, u"STRASSE"sv, options, kOwnOrderLocaleId);
        sum += CollationCompare("Stra\xDF" "e"sv, "STRASSE"sv, options, kOwnOrderLocaleId);
        sum += CollationCompare(u"\u00C4pfel"sv, u"Apfelbaum"sv, options, kOwnOrderLocaleId);
    }
    // a prefix key under the default collation
    sum += CollationCompare(u"Apfelbaum"sv, u"Apfel\0"sv, kDefault, kOwnOrderLocaleId);
    sum += CollationCompare("Apfelbaum"sv, "Apfel\0"sv, kDefault, kOwnOrderLocaleId);
    EXPECT_EQ(AllocationCount(), before);
    EXPECT_EQ(sum, -6);
    // The counter counts: a string of this size is on the heap.
    const std::u16string heap(100, u'x');
    EXPECT_GT(AllocationCount(), before);
}

} // namespace
