/*
 * Locale-aware comparison built on ICU collators. A collator is opened for each pair of locale id
 * and the two flag bits that matter, cached for the life of the process under a mutex, and handed
 * to callers as an opaque Collator pointer that is really the UCollator. CompareStrings,
 * AppendSortKey and PrimaryWeights all work through that pointer. CollatorLetterRules probes a
 * collator once, by comparing short two-letter texts and reading its contraction and expansion
 * sets, and caches what it learns about the ASCII letters for each collator pointer.
 */
#include "platform/locale/StringComparison.h"

#include "platform/locale/LocaleError.h"
#include "platform/locale/Locales.h"

#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/uset.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace platform::locale {

namespace {

// Lets unique_ptr close a collator with ICU's own call, so a collator dropped after a failed step
// is closed too.
struct CollatorCloser {
    void operator()(UCollator* collator) const { ucol_close(collator); }
};
using CollatorPtr = std::unique_ptr<UCollator, CollatorCloser>;

// Ignoring case keeps accents (secondary strength); ignoring accents keeps
// case through the separate case level.
CollatorPtr OpenCollator(const std::string& icuName, uint32_t flags)
{
    UErrorCode err = U_ZERO_ERROR;
    CollatorPtr collator(ucol_open(icuName.c_str(), &err));
    if (U_FAILURE(err))
        return nullptr;
    // With no flags the strength stays tertiary, so case and accents count. Ignore-case alone
    // gives secondary. Ignore-accents gives primary whatever the case flag; with both set no case
    // level is added, so "É" equals "e".
    const bool ignoreCase = flags & kCompareIgnoreCase;
    const bool ignoreAccents = flags & kCompareIgnoreNonSpace;
    UColAttributeValue strength = UCOL_TERTIARY;
    if (ignoreAccents)
        strength = UCOL_PRIMARY;
    else if (ignoreCase)
        strength = UCOL_SECONDARY;
    ucol_setStrength(collator.get(), strength);
    // Primary strength drops case as well, so the case level brings it back only when case must
    // still count.
    if (ignoreAccents && !ignoreCase)
        ucol_setAttribute(collator.get(), UCOL_CASE_LEVEL, UCOL_ON, &err);
    // A failed attribute call discards the collator, and the deleter closes it.
    return U_SUCCESS(err) ? std::move(collator) : nullptr;
}

// Collators are opened once per locale and flags and never changed after;
// ICU allows comparing with one collator from several threads then.
const UCollator* CollatorFor(uint32_t localeId, uint32_t flags)
{
    static std::mutex mutex;
    static std::map<std::pair<uint32_t, uint32_t>, CollatorPtr> collators;
    // The lock covers both the lookup and the insertion, so two threads asking for the same pair
    // open it only once.
    const std::lock_guard<std::mutex> lock(mutex);
    const auto key = std::make_pair(localeId, flags);
    auto found = collators.find(key);
    if (found == collators.end()) {
        const SystemLocale* locale = FindLocale(localeId);
        // Nothing is cached on failure, so a later call for the same pair tries again and throws
        // again.
        if (!locale)
            throw UnsupportedLocaleError(localeId);
        CollatorPtr collator = OpenCollator(locale->IcuName, flags);
        if (!collator)
            throw UnsupportedLocaleError(localeId);
        found = collators.emplace(key, std::move(collator)).first;
    }
    // Entries are never erased and map nodes do not move, so the returned pointer stays valid for
    // the rest of the process.
    return found->second.get();
}

} // namespace

int CompareStrings(uint32_t localeId, uint32_t flags, std::u16string_view text1,
                   std::u16string_view text2)
{
    return CompareStrings(FindCollator(localeId, flags), text1, text2);
}

const Collator* FindCollator(uint32_t localeId, uint32_t flags)
{
    // Only the case and accent bits are kept, so flags 5 and 1 share one collator.
    return reinterpret_cast<const Collator*>(
        CollatorFor(localeId, flags & (kCompareIgnoreCase | kCompareIgnoreNonSpace)));
}

int CompareStrings(const Collator* collator, std::u16string_view text1,
                   std::u16string_view text2)
{
    switch (ucol_strcoll(reinterpret_cast<const UCollator*>(collator), text1.data(),
                         static_cast<int32_t>(text1.size()), text2.data(),
                         static_cast<int32_t>(text2.size()))) {
    case UCOL_LESS: return -1;
    case UCOL_GREATER: return 1;
    // UCOL_EQUAL falls to the default and gives 0.
    default: return 0;
    }
}

void AppendSortKey(const Collator* collator, std::u16string_view text, std::string& key)
{
    const auto* ucol = reinterpret_cast<const UCollator*>(collator);
    // Bytes already in key are kept, and the sort key goes after them.
    const size_t start = key.size();
    // Most keys fit in a guess of a few bytes per character; a longer one is
    // asked for again with the size it reported.
    int32_t room = static_cast<int32_t>(text.size()) * 4 + 16;
    for (;;) {
        key.resize(start + static_cast<size_t>(room));
        const int32_t size = ucol_getSortKey(ucol, text.data(), static_cast<int32_t>(text.size()),
                                             reinterpret_cast<uint8_t*>(key.data() + start), room);
        // ucol_getSortKey reports the full length, closing zero byte included, even when the
        // buffer was too small. For a 10-unit text the first guess is 56 bytes; a 70-byte key
        // makes the loop size the buffer to 70 and call again, and the second call fits.
        if (size <= room) {
            key.resize(start + static_cast<size_t>(size));
            return;
        }
        room = size;
    }
}

namespace {

int Sign(int value) { return (value > 0) - (value < 0); }

// Maps ICU's result the same way CompareStrings does, but on a raw UCollator for the probes below.
int Collate(const UCollator* collator, std::u16string_view text1, std::u16string_view text2)
{
    switch (ucol_strcoll(collator, text1.data(), static_cast<int32_t>(text1.size()), text2.data(),
                         static_cast<int32_t>(text2.size()))) {
    case UCOL_LESS: return -1;
    case UCOL_GREATER: return 1;
    default: return 0;
    }
}

LetterRules FindLetterRules(const UCollator* collator)
{
    // When any probe fails below, the rules keep their defaults: Usable false, no contractions and
    // an empty wide table.
    LetterRules rules;
    std::u16string letters;
    // letters holds "aAbB…zZ", 52 units.
    for (char16_t c = u'a'; c <= u'z'; ++c) {
        letters += c;
        letters += static_cast<char16_t>(c - u'a' + u'A');
    }
    // A first-level difference between x and y outweighs "z" against "a"
    // after them; a lower-level one (or none) does not.
    for (char16_t x : letters)
        for (char16_t y : letters) {
            // expected compares the two letters with case folded by setting bit 0x20. "A" against
            // "a" expects 0, and must then give +1 from "z" against "a"; "b" against "A" expects
            // +1.
            const int expected = Sign((x | 0x20) - (y | 0x20));
            const std::u16string xz{x, u'z'}, ya{y, u'a'};
            const int order = Collate(collator, xz, ya);
            if (expected == 0 ? order != 1 : order != expected)
                return rules;
        }
    UErrorCode err = U_ZERO_ERROR;
    USet* contractions = uset_openEmpty();
    USet* expansions = uset_openEmpty();
    ucol_getContractionsAndExpansions(collator, contractions, expansions, true, &err);
    // Unlike the early return above, a failed set query still finishes the function, with Usable
    // false and no contractions read.
    bool usable = U_SUCCESS(err);
    // A letter that stands for several (as "w" for "vv") spoils the rule.
    for (char16_t c : letters)
        if (uset_contains(expansions, c))
            usable = false;
    uset_close(expansions);
    const int32_t count = usable ? uset_getItemCount(contractions) : 0;
    std::vector<bool> starts(0x10000, false);
    // Each item is either a range of single code points (length 0) or one string of at most 64
    // units. A longer string fails the call and makes the rules unusable.
    for (int32_t i = 0; i < count && usable; ++i) {
        UChar32 start = 0;
        UChar32 end = 0;
        char16_t text[64];
        err = U_ZERO_ERROR;
        const int32_t length = uset_getItem(contractions, i, &start, &end, text, 64, &err);
        if (U_FAILURE(err)) {
            usable = false;
            break;
        }
        if (length == 0) {
            // Single characters: letters among them start a contraction.
            for (UChar32 c = start; c <= end && c < 0x10000; ++c)
                starts[static_cast<size_t>(c)] = true;
            continue;
        }
        // For "cs" this marks "c", raises LongestContraction to at least 2 and records "cs".
        starts[text[0]] = true;
        rules.LongestContraction = std::max(rules.LongestContraction, length);
        rules.Contractions.emplace_back(text, static_cast<size_t>(length));
    }
    uset_close(contractions);
    // Contractions are listed by case; a letter starts one in either case.
    for (char16_t c = u'a'; c <= u'z'; ++c) {
        const char16_t upper = static_cast<char16_t>(c - u'a' + u'A');
        const bool either = starts[c] || starts[upper];
        starts[c] = either;
        starts[upper] = either;
    }
    // The fixed ASCII table is filled before the full table is moved out.
    for (size_t c = 0; c < 128; ++c)
        rules.StartsContraction[c] = starts[c];
    rules.StartsContractionWide = std::move(starts);
    err = U_ZERO_ERROR;
    // Any handling other than non-ignorable, such as shifted, or a failed query counts as possibly
    // ignoring punctuation.
    rules.PunctuationMayBeIgnored = ucol_getAttribute(collator, UCOL_ALTERNATE_HANDLING, &err) != UCOL_NON_IGNORABLE ||
                                    U_FAILURE(err);
    rules.Usable = usable;
    return rules;
}

} // namespace

std::vector<uint32_t> PrimaryWeights(const Collator* collator, std::u16string_view text)
{
    UErrorCode err = U_ZERO_ERROR;
    // Walks the text's collation elements and keeps each nonzero primary part, so elements with a
    // zero primary add nothing.
    UCollationElements* elements =
        ucol_openElements(reinterpret_cast<const UCollator*>(collator), text.data(),
                          static_cast<int32_t>(text.size()), &err);
    std::vector<uint32_t> weights;
    if (U_FAILURE(err))
        return weights;
    for (;;) {
        const int32_t element = ucol_next(elements, &err);
        if (U_FAILURE(err)) {
            // On an error partway through, the list is cleared rather than returned in part.
            weights.clear();
            break;
        }
        if (element == UCOL_NULLORDER)
            break;
        // A long weight goes on in a continuation element; both parts are kept.
        if (const uint32_t primary = static_cast<uint32_t>(ucol_primaryOrder(element)); primary != 0)
            weights.push_back(primary);
    }
    ucol_closeElements(elements);
    return weights;
}

const LetterRules& CollatorLetterRules(const Collator* collator)
{
    static std::mutex mutex;
    static std::map<const Collator*, std::unique_ptr<LetterRules>> known;
    const std::lock_guard<std::mutex> lock(mutex);
    // operator[] inserts an empty slot on the first request for a collator, which is filled just
    // below while the mutex is still held.
    std::unique_ptr<LetterRules>& rules = known[collator];
    if (!rules)
        rules = std::make_unique<LetterRules>(
            FindLetterRules(reinterpret_cast<const UCollator*>(collator)));
    // The rules live behind a unique_ptr, so the reference stays valid as the map gains entries.
    return *rules;
}

} // namespace platform::locale
