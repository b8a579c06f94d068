// The locales the system supports, each known by its Windows locale id (LCID,
// e.g. 0x040E Hungarian), with its English language name and its default
// ANSI code page. The list comes from ICU and is built once; reading it is
// safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::locale {

struct SystemLocale {
    uint32_t Id;                      // the Windows locale id
    std::string IcuName;              // e.g. "hu_HU"
    std::u16string EnglishLanguage;   // e.g. "Hungarian"
    uint32_t AnsiCodePage;            // 0 for locales that have none (Unicode only)
};

// Every supported locale, in ascending id order (the system's enumeration order).
const std::vector<SystemLocale>& SystemLocales();

// The locale with that id, or null.
const SystemLocale* FindLocale(uint32_t localeId);

// The first locale, in enumeration order, whose English language name equals
// name without regard to letter case ("hungarian" gives 0x040E).
std::optional<uint32_t> FindLocaleByEnglishLanguage(std::u16string_view name);

} // namespace platform::locale
