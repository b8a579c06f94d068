// A quick answer to LIKE for the cases where a collation's equality of two
// equal-length texts is one of character against character: the pattern and
// the text are folded once through a table (each character to the smallest
// character that reads alike) and compared, or searched with memmem, as plain
// characters.
//
// The own ordering reads every character that way once ligatures count
// (LIKE compares with ligatures counting), so it always answers. A system
// collation only answers where it can be sure: when every character it
// compares is an ASCII letter that begins no contraction (letter case aside
// as the collation says), or, for a pattern that is a literal beginning
// followed by one multi joker, when the text begins with that literal
// exactly (letter case aside). Everything else, ß, ligatures, ignorable
// characters, Hungarian digraphs, is left to the collation-aware matcher.
#pragma once

#include "engine/expr/dwStrUtils.h"

#include <cstdint>
#include <string_view>

enum class TTdbQuickLike : uint8_t { No, Yes, Unknown };

TTdbQuickLike QuickCollationMatches(std::string_view value, std::string_view pattern, char multiJoker,
                                    char singleJoker, char escape, TStrCmpOptions options, uint32_t localeId);
TTdbQuickLike QuickCollationMatches(std::u16string_view value, std::u16string_view pattern,
                                    char16_t multiJoker, char16_t singleJoker, char16_t escape,
                                    TStrCmpOptions options, uint32_t localeId);
