/*
 * Maps case one code point at a time with ICU's simple mappings, so one code point always gives
 * one; for Turkish and Azeri locales the i letters are mapped by hand first. Each call looks its
 * locale up, so an unknown id throws before any text is read.
 */
#include "platform/locale/CaseMapping.h"

#include "platform/locale/LocaleError.h"
#include "platform/locale/Locales.h"

#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/utf16.h>

namespace platform::locale {

namespace {

constexpr char32_t kDottedCapitalI = U'\u0130';
constexpr char32_t kDotlessSmallI = U'\u0131';

bool UsesTurkicI(uint32_t localeId)
{
    const SystemLocale* locale = FindLocale(localeId);
    if (!locale)
        throw UnsupportedLocaleError(localeId);
    char language[ULOC_LANG_CAPACITY] = {};
    UErrorCode err = U_ZERO_ERROR;
    // Only the language counts, so tr and tr_TR both qualify.
    uloc_getLanguage(locale->IcuName.c_str(), language, sizeof language, &err);
    const std::string_view lang = language;
    return lang == "tr" || lang == "az";
}

template <typename MapCodePoint>
std::u16string MapEach(std::u16string_view text, MapCodePoint map)
{
    std::u16string mapped;
    mapped.reserve(text.size());
    const int32_t length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        // Advances i by two over a surrogate pair; a lone surrogate passes through as itself.
        U16_NEXT(text.data(), i, length, c);
        const UChar32 m = map(c);
        // A code point above U+FFFF is written back as a surrogate pair.
        if (U_IS_BMP(m)) {
            mapped.push_back(static_cast<char16_t>(m));
        } else {
            mapped.push_back(static_cast<char16_t>(U16_LEAD(m)));
            mapped.push_back(static_cast<char16_t>(U16_TRAIL(m)));
        }
    }
    return mapped;
}

} // namespace

std::u16string ToUpper(uint32_t localeId, std::u16string_view text)
{
    const bool turkic = UsesTurkicI(localeId);
    return MapEach(text, [turkic](UChar32 c) -> UChar32 {
        // u_toupper would give plain I.
        if (turkic && c == U'i')
            return kDottedCapitalI;
        return u_toupper(c);
    });
}

std::u16string ToLower(uint32_t localeId, std::u16string_view text)
{
    const bool turkic = UsesTurkicI(localeId);
    return MapEach(text, [turkic](UChar32 c) -> UChar32 {
        if (turkic && c == U'I')
            return kDotlessSmallI;
        if (turkic && c == kDottedCapitalI)
            return U'i';
        return u_tolower(c);
    });
}

} // namespace platform::locale
