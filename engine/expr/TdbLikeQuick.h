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

#include <memory>
#include <string>

enum class TTdbQuickLike : uint8_t { No, Yes, Unknown };

// A pattern made ready once for many texts (Char: char for 8-bit text in the
// collation's code page, char16_t for UTF-16).
template <typename Char>
class TTdbQuickLikePattern {
public:
    TTdbQuickLikePattern(std::basic_string_view<Char> pattern, Char multiJoker, Char singleJoker, Char escape,
                         TStrCmpOptions options, uint32_t localeId);
    ~TTdbQuickLikePattern();
    TTdbQuickLikePattern(const TTdbQuickLikePattern&) = delete;
    TTdbQuickLikePattern& operator=(const TTdbQuickLikePattern&) = delete;

    TTdbQuickLike Match(std::basic_string_view<Char> value) const;
    // Whether it was made for these arguments.
    bool IsFor(std::basic_string_view<Char> pattern, Char multiJoker, Char singleJoker, Char escape,
               TStrCmpOptions options, uint32_t localeId) const;

private:
    struct TState;
    std::unique_ptr<TState> F;
};

TTdbQuickLike QuickCollationMatches(std::string_view value, std::string_view pattern, char multiJoker,
                                    char singleJoker, char escape, TStrCmpOptions options, uint32_t localeId);
TTdbQuickLike QuickCollationMatches(std::u16string_view value, std::u16string_view pattern,
                                    char16_t multiJoker, char16_t singleJoker, char16_t escape,
                                    TStrCmpOptions options, uint32_t localeId);
