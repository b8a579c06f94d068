#include "platform/os/NameMatching.h"

#include "platform/os/Utf8.h"

#include <cstdint>
#include <string>

namespace platform::os {

namespace {

// Lower case of the letters in U+0000..U+017F (Basic Latin, Latin-1, Latin
// Extended-A); other code points stay as they are.
char32_t FoldCase(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    if (c == 0x130) return 'i';
    if (c == 0x178) return 0xFF;
    const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    const bool evenUpper = (c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
    if (oddUpper && c % 2 == 1) return c + 1;
    if (evenUpper && c % 2 == 0) return c + 1;
    return c;
}

// Decodes UTF-8 into folded code points; a byte that does not start a valid
// sequence stands for itself (offset so it never equals a real character).
std::u32string Folded(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        char32_t cp;
        if (DecodeUtf8(text, i, cp)) {
            out += FoldCase(cp);
        } else {
            out += char32_t{0x110000} + static_cast<uint8_t>(text[i]);
            ++i;
        }
    }
    return out;
}

bool Match(const std::u32string& name, const std::u32string& pattern) {
    // Classic backtracking over the last "*" seen.
    size_t n = 0, p = 0, starP = std::u32string::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == U'*') {
            starP = p++;
            starN = n;
        } else if (starP != std::u32string::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*') ++p;
    return p == pattern.size();
}

} // namespace

bool NamesEqualIgnoringCase(std::string_view a, std::string_view b) {
    return Folded(a) == Folded(b);
}

bool MatchesWildcard(std::string_view name, std::string_view pattern) {
    if (pattern == "*.*") return true;
    return Match(Folded(name), Folded(pattern));
}

bool HasWildcard(std::string_view pattern) {
    return pattern.find_first_of("*?") != std::string_view::npos;
}

} // namespace platform::os
