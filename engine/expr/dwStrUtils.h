// The engine's own string ordering (the collation "ZererAZ", locale 512) and
// its case mapping, for 8-bit ANSI text and for UTF-16 text.
//
// The ordering works on the characters in place, in one pass and without
// allocating, because index key comparison calls it for every key it meets.
// 8-bit text is read as Windows-1250, the code page it is stored in, and
// UTF-16 text reads every character of that code page exactly as its byte
// reads, so both forms of a text compare alike. A letter folds to its base
// letter (Č and č to C and c, Ł to L, ő to o), a symbol stands for its code;
// UTF-16 characters the code page lacks fold by their Latin-1 base letter
// (À to A) or compare by code. "^" counts as a blank, 0x7F as the largest
// character, ß as "s" (as "ss" when ligatures do not count); only a..z fold to
// upper case. Every character from 0x80 on in 8-bit text, and every code unit
// 0x80..0xFF and 1250 character in UTF-16, records an accent when accents
// count. When the folded texts are equal, the text whose first accent
// comes earlier is greater, and a text with an accent is greater than one
// without (Apfel < Äpfel < Apfelbaum).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// String comparison options (a set of TStrCmpOption bits).
enum TStrCmpOption : uint8_t {
    scoCaseSensitive = 1,
    scoLigatureSensitive = 2,
    scoAccentSensitive = 4,
};
using TStrCmpOptions = uint8_t;

// -1, 0 or +1.
int CompareOwnOrder(std::string_view text1, std::string_view text2, TStrCmpOptions options);
int CompareOwnOrder(std::u16string_view text1, std::u16string_view text2, TStrCmpOptions options);

// Appends to key bytes that order as CompareOwnOrder orders the texts (memcmp
// of two keys gives its sign; equal texts give equal keys) and end so that no
// key begins another: the folded characters, a 0 byte, then when accents
// count one bit per character read, set where it records an accent.
void AppendOwnOrderSortKey(std::string_view text, TStrCmpOptions options, std::string& key);
void AppendOwnOrderSortKey(std::u16string_view text, TStrCmpOptions options, std::string& key);

// What one character reads as when ligatures count (ß one letter), as one
// number: two characters of equal-length texts read alike exactly when their
// numbers are equal, and two such texts compare equal exactly when every
// character reads alike with the one at its place. For 8-bit text code is a
// byte, for UTF-16 text a code unit.
uint32_t OwnOrderCharClass(uint8_t code, TStrCmpOptions options);
uint32_t OwnOrderCharClass(char16_t code, TStrCmpOptions options);

// Upper case: a..z, à..ö and ø..þ down by 32, and in UTF-16 ÿ to Ÿ (U+0178);
// lower case the reverse. Every other character stays.
std::string OwnUpperCase(std::string_view text);
std::string OwnLowerCase(std::string_view text);
std::u16string OwnUpperCase(std::u16string_view text);
std::u16string OwnLowerCase(std::u16string_view text);
