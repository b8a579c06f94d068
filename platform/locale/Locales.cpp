/*
 * Builds once per process a list of system locales from ICU's available ones, keeping those with a
 * Windows id of a full locale, sorted by id without duplicates, each with its English language
 * name and default ANSI code page. FindLocale binary-searches the list by id;
 * FindLocaleByEnglishLanguage scans it in id order, ignoring case.
 */
#include "platform/locale/Locales.h"

#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>

namespace platform::locale {

namespace {

// Windows locale ids below 0x400 name a language without a country; the
// system lists only full locales.
constexpr uint32_t kFirstSpecificLocaleId = 0x400;

bool IsOneOf(std::string_view value, std::initializer_list<std::string_view> values)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

// The default ANSI code page the desktop platform gives a locale, decided by
// its script and, for Latin script, by its language.
uint32_t AnsiCodePageOf(const std::string& icuName)
{
    char full[ULOC_FULLNAME_CAPACITY] = {};
    char script[ULOC_SCRIPT_CAPACITY] = {};
    char language[ULOC_LANG_CAPACITY] = {};
    UErrorCode err = U_ZERO_ERROR;
    // Likely subtags supply the script, e.g. hu_HU becomes hu_Latn_HU, giving Latn and so 1250.
    uloc_addLikelySubtags(icuName.c_str(), full, sizeof full, &err);
    uloc_getScript(full, script, sizeof script, &err);
    uloc_getLanguage(full, language, sizeof language, &err);
    // err runs through all three calls, so a failure in any of them gives 0.
    if (U_FAILURE(err))
        return 0;
    const std::string_view s = script;
    const std::string_view lang = language;
    // Within Latin script the language picks the code page; any other Latin language gets 1252.
    if (s == "Latn") {
        if (IsOneOf(lang, {"cs", "hu", "pl", "ro", "sk", "sl", "hr", "bs", "sr", "sq", "tk",
                           "hsb", "dsb"}))
            return 1250;
        if (IsOneOf(lang, {"et", "lv", "lt"}))
            return 1257;
        if (IsOneOf(lang, {"tr", "az", "uz"}))
            return 1254;
        if (lang == "vi")
            return 1258;
        return 1252;
    }
    if (s == "Cyrl")
        return 1251;
    if (s == "Grek")
        return 1253;
    if (s == "Hebr")
        return 1255;
    if (s == "Arab")
        return 1256;
    if (s == "Thai")
        return 874;
    if (s == "Jpan")
        return 932;
    if (s == "Hans")
        return 936;
    if (s == "Kore")
        return 949;
    if (s == "Hant")
        return 950;
    // Any other script, such as Devanagari, has no ANSI code page.
    return 0;
}

std::u16string EnglishLanguageOf(const std::string& icuName)
{
    std::array<UChar, 128> name{};
    UErrorCode err = U_ZERO_ERROR;
    const int32_t length = uloc_getDisplayLanguage(icuName.c_str(), "en", name.data(),
                                                   static_cast<int32_t>(name.size()), &err);
    // A name longer than the buffer is an overflow, a failure, and comes back empty.
    if (U_FAILURE(err))
        return {};
    return std::u16string(name.data(), static_cast<size_t>(length));
}

std::vector<SystemLocale> BuildSystemLocales()
{
    std::vector<SystemLocale> locales;
    const int32_t count = uloc_countAvailable();
    for (int32_t i = 0; i < count; ++i) {
        // uloc_getLCID gives 0 for a locale without an id, so it drops out here too.
        const uint32_t id = uloc_getLCID(uloc_getAvailable(i));
        if (id < kFirstSpecificLocaleId)
            continue;
        char name[ULOC_FULLNAME_CAPACITY] = {};
        UErrorCode err = U_ZERO_ERROR;
        // The name is rebuilt from the id, so every locale sharing an id gets the same name.
        uloc_getLocaleForLCID(id, name, sizeof name, &err);
        if (U_FAILURE(err))
            continue;
        locales.push_back({id, name, EnglishLanguageOf(name), AnsiCodePageOf(name)});
    }
    std::sort(locales.begin(), locales.end(),
              [](const SystemLocale& a, const SystemLocale& b) { return a.Id < b.Id; });
    // Which duplicate survives does not matter: every field is derived from the id alone.
    locales.erase(std::unique(locales.begin(), locales.end(),
                              [](const SystemLocale& a, const SystemLocale& b) {
                                  return a.Id == b.Id;
                              }),
                  locales.end());
    return locales;
}

} // namespace

const std::vector<SystemLocale>& SystemLocales()
{
    // Built on the first call; C++ makes that initialization thread-safe.
    static const std::vector<SystemLocale> locales = BuildSystemLocales();
    return locales;
}

const SystemLocale* FindLocale(uint32_t localeId)
{
    const std::vector<SystemLocale>& locales = SystemLocales();
    // Relies on the list being sorted by Id.
    auto found = std::lower_bound(locales.begin(), locales.end(), localeId,
                                  [](const SystemLocale& l, uint32_t id) { return l.Id < id; });
    return found != locales.end() && found->Id == localeId ? &*found : nullptr;
}

std::optional<uint32_t> FindLocaleByEnglishLanguage(std::u16string_view name)
{
    for (const SystemLocale& locale : SystemLocales()) {
        UErrorCode err = U_ZERO_ERROR;
        // Default case folding, so "hungarian" matches "Hungarian"; when several locales share a
        // language, the lowest id wins.
        if (u_strCaseCompare(locale.EnglishLanguage.data(),
                             static_cast<int32_t>(locale.EnglishLanguage.size()), name.data(),
                             static_cast<int32_t>(name.size()), U_FOLD_CASE_DEFAULT, &err) == 0
            && U_SUCCESS(err))
            return locale.Id;
    }
    return std::nullopt;
}

} // namespace platform::locale
