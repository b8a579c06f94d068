#include "platform/locale/StringComparison.h"

#include "platform/locale/LocaleError.h"
#include "platform/locale/Locales.h"

#include <unicode/ucol.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace platform::locale {

namespace {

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
    const bool ignoreCase = flags & kCompareIgnoreCase;
    const bool ignoreAccents = flags & kCompareIgnoreNonSpace;
    UColAttributeValue strength = UCOL_TERTIARY;
    if (ignoreAccents)
        strength = UCOL_PRIMARY;
    else if (ignoreCase)
        strength = UCOL_SECONDARY;
    ucol_setStrength(collator.get(), strength);
    if (ignoreAccents && !ignoreCase)
        ucol_setAttribute(collator.get(), UCOL_CASE_LEVEL, UCOL_ON, &err);
    return U_SUCCESS(err) ? std::move(collator) : nullptr;
}

// Collators are opened once per locale and flags and never changed after;
// ICU allows comparing with one collator from several threads then.
const UCollator* CollatorFor(uint32_t localeId, uint32_t flags)
{
    static std::mutex mutex;
    static std::map<std::pair<uint32_t, uint32_t>, CollatorPtr> collators;
    const std::lock_guard<std::mutex> lock(mutex);
    const auto key = std::make_pair(localeId, flags);
    auto found = collators.find(key);
    if (found == collators.end()) {
        const SystemLocale* locale = FindLocale(localeId);
        if (!locale)
            throw UnsupportedLocaleError(localeId);
        CollatorPtr collator = OpenCollator(locale->IcuName, flags);
        if (!collator)
            throw UnsupportedLocaleError(localeId);
        found = collators.emplace(key, std::move(collator)).first;
    }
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
    default: return 0;
    }
}

} // namespace platform::locale
