// Locale-aware comparison of UTF-16 text, as a reader of the locale's language
// orders words (Hungarian: c < cs < d, o < ö < ő < p). Case and accents count
// unless the flags say to ignore them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::locale {

enum CompareFlag : uint32_t {
    kCompareIgnoreCase = 1,
    kCompareIgnoreNonSpace = 2,  // accents and other non-spacing marks
};

// -1, 0 or +1. Raises UnsupportedLocaleError for a locale id the system does
// not know. Safe to call from any thread.
int CompareStrings(uint32_t localeId, uint32_t flags, std::u16string_view text1,
                   std::u16string_view text2);

// The comparison of one locale and flags, found once and kept for the
// process's life, for callers that compare many texts the same way.
class Collator;
// Raises UnsupportedLocaleError for a locale id the system does not know.
const Collator* FindCollator(uint32_t localeId, uint32_t flags);
// The same as CompareStrings with the collator's locale and flags.
int CompareStrings(const Collator* collator, std::u16string_view text1,
                   std::u16string_view text2);

// Appends to key the collator's sort key of text: bytes whose memcmp order is
// the order CompareStrings gives (equal texts give equal keys), ending in a 0
// byte that occurs nowhere else in them.
void AppendSortKey(const Collator* collator, std::u16string_view text, std::string& key);

// How a collator orders the ASCII letters, found out once per collator.
// Usable: every letter differs from every other at the first level, in
// alphabetical order, and a letter's upper and lower case are equal there.
// Then two texts whose first difference (letter case aside) is one between
// two letters, or the end of one text and a letter in the other, are ordered
// by that difference, unless a contraction (letters that sort as one, such as
// Hungarian "cs") may reach that place: a contraction can only begin with a
// letter marked in StartsContraction and is at most LongestContraction long.
struct LetterRules {
    bool Usable = false;
    bool StartsContraction[128] = {};
    int32_t LongestContraction = 1;
    // Every UTF-16 unit a contraction may begin with (ASCII letters in either
    // case when one of the two does): 65536 entries when Usable.
    std::vector<bool> StartsContractionWide;
    // The contractions of several characters ("cs", or "l\u00B7" where a
    // middle dot follows an "l"), when Usable. A unit marked as starting a
    // contraction that begins none of these is a contraction of its own.
    std::vector<std::u16string> Contractions;
    // Whether the collator may pass over spaces and punctuation at the first
    // level, so that only letters' weights there are sure to count.
    bool PunctuationMayBeIgnored = true;
};
const LetterRules& CollatorLetterRules(const Collator* collator);

// The first-level weights the collator gives a text taken on its own, in
// order; none for a text of ignorable characters. Two characters with the
// same list weigh the same at the first level wherever no contraction takes
// them. Empty also when the system cannot tell.
std::vector<uint32_t> PrimaryWeights(const Collator* collator, std::u16string_view text);

} // namespace platform::locale
