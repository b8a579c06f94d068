// Collations: how a collation name resolves into a locale and comparison
// options, and the string operations every ordering goes through (comparison,
// prefix comparison, LIKE matching, case mapping, ANSI <-> UTF-16), each in an
// ANSI form (bytes) and a UTF-16 form.
//
// Locale 512 is the engine's own ordering (dwStrUtils.h); every other locale
// id is a system locale (platform/locale), compared as its language orders
// words. A text whose last character is NUL is a prefix key: it stands for
// every text that begins with the characters before the NUL and sorts just
// after the last of them; the empty prefix key (a lone NUL) is greater than
// every text.
//
// All functions are pure and safe to call from any thread. The comparisons
// work on the characters in place; with locale 512 they allocate nothing.
#pragma once

#include "engine/expr/dwStrUtils.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

constexpr uint32_t kOwnOrderLocaleId = 0x200;
constexpr std::u16string_view kOwnOrderCollationName = u"ZererAZ";

struct TTdbCollation {
    uint32_t LocaleId = kOwnOrderLocaleId;
    TStrCmpOptions Options = 0;
    bool operator==(const TTdbCollation&) const = default;
};

// The collation a name selects, or nothing when the name does not resolve.
// Empty and "ZererAZ" give the own ordering (ligature- and accent-sensitive,
// case-insensitive). Otherwise an optional _AS/_AI suffix (accent-sensitive
// unless _AI) is read, then an optional _CS/_CI suffix (case-insensitive
// unless _CS), and the rest is "ZererAZ" or the English name of a language,
// matched without regard to letter case: "Hungarian_CS_AI".
std::optional<TTdbCollation> ResolveCollationName(std::u16string_view name);

// The same, raising ETdbEngine 138 ("Collation \"%s\" does not exist").
TTdbCollation RequireCollation(std::u16string_view name);

// "ZererAZ" for 512, else the English name of the locale's language when it
// has at most 8 characters, else empty.
std::u16string CollationLanguageName(uint32_t localeId);

// The code page ANSI text of a collation is held in: the platform's ANSI code
// page for the own ordering, else the locale's default ANSI code page (0 for a
// locale without one, which stands for the platform's).
uint32_t CollationCodePage(uint32_t localeId);

// -1, 0 or +1. Raises Exception "Locale %d (%s) is not supported on this
// computer." for a locale id the system does not know.
int CollationCompare(std::string_view text1, std::string_view text2, TStrCmpOptions options,
                     uint32_t localeId);
int CollationCompare(std::u16string_view text1, std::u16string_view text2,
                     TStrCmpOptions options, uint32_t localeId);

// Appends to key bytes whose memcmp order is CollationCompare's order of
// whole texts (equal texts give equal keys), ending so that no key begins
// another. False, key unchanged, for a prefix key (a text ending in NUL),
// whose order no such bytes give. Raises as CollationCompare does.
bool AppendCollationSortKey(std::string_view text, TStrCmpOptions options, uint32_t localeId,
                            std::string& key);
bool AppendCollationSortKey(std::u16string_view text, TStrCmpOptions options, uint32_t localeId,
                            std::string& key);

// The beginning of a text compared with a prefix, and how many characters of
// the text the prefix covered. Without scoLigatureSensitive a ligature in the
// text may cover two letters of the prefix ("Straße" begins with "Strass").
struct TTdbPrefixComparison {
    int Result;
    size_t Covered;
};
TTdbPrefixComparison CollationComparePrefix(std::string_view text, std::string_view prefix,
                                            TStrCmpOptions options, uint32_t localeId);
TTdbPrefixComparison CollationComparePrefix(std::u16string_view text,
                                            std::u16string_view prefix, TStrCmpOptions options,
                                            uint32_t localeId);

// LIKE: whether value matches pattern, where multiJoker stands for any run of
// characters, singleJoker for one character, and escape makes the next pattern
// character literal (escape 0: none). Literal parts compare by the collation.
bool CollationMatches(std::string_view value, std::string_view pattern, char multiJoker,
                      char singleJoker, char escape, TStrCmpOptions options, uint32_t localeId);
bool CollationMatches(std::u16string_view value, std::u16string_view pattern,
                      char16_t multiJoker, char16_t singleJoker, char16_t escape,
                      TStrCmpOptions options, uint32_t localeId);

// The same answers, always from comparing each literal run of the pattern by
// the collation (CollationMatches takes quicker ways where they are sure to
// agree, TdbLikeQuick.h).
bool CollationMatchesExactly(std::string_view value, std::string_view pattern, char multiJoker,
                             char singleJoker, char escape, TStrCmpOptions options, uint32_t localeId);
bool CollationMatchesExactly(std::u16string_view value, std::u16string_view pattern,
                             char16_t multiJoker, char16_t singleJoker, char16_t escape,
                             TStrCmpOptions options, uint32_t localeId);

std::string CollationUpperCase(std::string_view text, uint32_t localeId);
std::string CollationLowerCase(std::string_view text, uint32_t localeId);
std::u16string CollationUpperCase(std::u16string_view text, uint32_t localeId);
std::u16string CollationLowerCase(std::u16string_view text, uint32_t localeId);

// Between UTF-16 and the collation's code page; a character the code page
// cannot hold becomes "?". Raises Exception with the system's text when the
// code page is refused.
std::string CollationToAnsi(std::u16string_view text, uint32_t localeId);
std::u16string CollationToUtf16(std::string_view ansi, uint32_t localeId);

// Whether text in the platform's ANSI code page, read as UTF-16 and stored
// with CollationToAnsi, always comes back byte for byte (the collation's code
// page is the platform's, and that one holds every byte it decodes).
bool CollationKeepsPlatformAnsi(uint32_t localeId);
