#include "engine/expr/TdbLikeQuick.h"

#include "engine/expr/TdbCollation.h"
#include "platform/locale/LocaleError.h"
#include "platform/locale/StringComparison.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace loc = platform::locale;

namespace {

template <typename Char>
using View = std::basic_string_view<Char>;

enum class TPartKind : uint8_t { Literal, Single, Multi };

template <typename Char>
struct TPart {
    TPartKind Kind;
    Char Unit;
};

// The pattern as one part per character it matches (runs of multi jokers as
// one); false for what the matcher reads otherwise than character by
// character: an escape that ends the pattern or is itself a joker.
template <typename Char>
bool ParsePattern(View<Char> pattern, Char multi, Char single, Char escape, std::vector<TPart<Char>>& parts) {
    parts.clear();
    if (multi == single || (escape != 0 && (escape == multi || escape == single))) return false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const Char c = pattern[i];
        if (c == multi) {
            if (parts.empty() || parts.back().Kind != TPartKind::Multi) parts.push_back({TPartKind::Multi, c});
        } else if (c == single) {
            parts.push_back({TPartKind::Single, c});
        } else if (escape != 0 && c == escape) {
            if (i + 1 == pattern.size()) return false;
            parts.push_back({TPartKind::Literal, pattern[++i]});
        } else {
            parts.push_back({TPartKind::Literal, c});
        }
    }
    return true;
}

// Wildcard matching over folded characters; the last multi joker takes one
// more character on a mismatch, as the collation-aware matcher does.
template <typename Char, typename Folded>
bool MatchParts(const Folded* value, size_t length, const std::vector<TPart<Char>>& parts,
                const std::vector<Folded>& literals) {
    constexpr size_t kNone = static_cast<size_t>(-1);
    size_t v = 0, p = 0, starP = kNone, starV = 0;
    for (;;) {
        if (p == parts.size()) {
            if (v == length) return true;
        } else if (parts[p].Kind == TPartKind::Multi) {
            if (p + 1 == parts.size()) return true;
            starP = ++p;
            starV = v;
            continue;
        } else if (v < length && (parts[p].Kind == TPartKind::Single || value[v] == literals[p])) {
            ++v;
            ++p;
            continue;
        }
        if (starP == kNone || starV >= length) return false;
        v = ++starV;
        p = starP;
    }
}

// Whether the parts are "%literal%": the literal found by a plain search.
template <typename Char>
bool IsContains(const std::vector<TPart<Char>>& parts) {
    if (parts.size() < 3 || parts.front().Kind != TPartKind::Multi || parts.back().Kind != TPartKind::Multi)
        return false;
    for (size_t i = 1; i + 1 < parts.size(); ++i)
        if (parts[i].Kind != TPartKind::Literal) return false;
    return true;
}

// Whether the parts are "literal%": the literal's length, else 0.
template <typename Char>
size_t PrefixLength(const std::vector<TPart<Char>>& parts) {
    if (parts.size() < 2 || parts.back().Kind != TPartKind::Multi) return 0;
    for (size_t i = 0; i + 1 < parts.size(); ++i)
        if (parts[i].Kind != TPartKind::Literal) return 0;
    return parts.size() - 1;
}

// --- the own ordering --------------------------------------------------------------------

// For 8-bit text: every byte as the smallest byte that reads alike.
const std::array<uint8_t, 256>& OwnAnsiFolding(TStrCmpOptions options) {
    static const std::array<std::array<uint8_t, 256>, 8> tables = [] {
        std::array<std::array<uint8_t, 256>, 8> all{};
        for (TStrCmpOptions o = 0; o < 8; ++o)
            for (unsigned byte = 0; byte < 256; ++byte) {
                unsigned first = 0;
                while (OwnOrderCharClass(static_cast<uint8_t>(first), o) !=
                       OwnOrderCharClass(static_cast<uint8_t>(byte), o))
                    ++first;
                all[o][byte] = static_cast<uint8_t>(first);
            }
        return all;
    }();
    return tables[options & 7];
}

TTdbQuickLike OwnMatches(std::string_view value, std::string_view pattern, char multi, char single, char escape,
                         TStrCmpOptions options) {
    thread_local std::vector<TPart<char>> parts;
    thread_local std::vector<uint8_t> literals;
    thread_local std::string folded;
    if (!ParsePattern<char>(pattern, multi, single, escape, parts)) return TTdbQuickLike::Unknown;
    const std::array<uint8_t, 256>& fold = OwnAnsiFolding(options);
    literals.resize(parts.size());
    for (size_t i = 0; i < parts.size(); ++i) literals[i] = fold[static_cast<uint8_t>(parts[i].Unit)];
    auto answer = [](bool yes) { return yes ? TTdbQuickLike::Yes : TTdbQuickLike::No; };
    if (const size_t n = PrefixLength(parts); n > 0) {
        if (value.size() < n) return TTdbQuickLike::No;
        for (size_t i = 0; i < n; ++i)
            if (fold[static_cast<uint8_t>(value[i])] != literals[i]) return TTdbQuickLike::No;
        return TTdbQuickLike::Yes;
    }
    folded.resize(value.size());
    for (size_t i = 0; i < value.size(); ++i) folded[i] = static_cast<char>(fold[static_cast<uint8_t>(value[i])]);
    if (IsContains(parts)) {
        const size_t n = parts.size() - 2;
        return answer(memmem(folded.data(), folded.size(), literals.data() + 1, n) != nullptr);
    }
    return answer(MatchParts(reinterpret_cast<const uint8_t*>(folded.data()), folded.size(), parts, literals));
}

TTdbQuickLike OwnMatches(std::u16string_view value, std::u16string_view pattern, char16_t multi, char16_t single,
                         char16_t escape, TStrCmpOptions options) {
    thread_local std::vector<TPart<char16_t>> parts;
    thread_local std::vector<uint32_t> literals;
    thread_local std::vector<uint32_t> folded;
    if (!ParsePattern<char16_t>(pattern, multi, single, escape, parts)) return TTdbQuickLike::Unknown;
    literals.resize(parts.size());
    for (size_t i = 0; i < parts.size(); ++i) literals[i] = OwnOrderCharClass(parts[i].Unit, options);
    folded.resize(value.size());
    for (size_t i = 0; i < value.size(); ++i) folded[i] = OwnOrderCharClass(value[i], options);
    return MatchParts(folded.data(), folded.size(), parts, literals) ? TTdbQuickLike::Yes : TTdbQuickLike::No;
}

// --- system collations -------------------------------------------------------------------

struct TSystemRules {
    const loc::LetterRules* Letters = nullptr; // null: no quick answers
    bool IgnoreCase = false;
    bool AnsiLetters = false; // 8-bit text reads its ASCII letters as those letters
};

TSystemRules SystemRules(TStrCmpOptions options, uint32_t localeId) {
    struct TKept {
        uint32_t LocaleId = 0;
        TStrCmpOptions Options = 0;
        TSystemRules Rules;
        bool Set = false;
    };
    thread_local std::array<TKept, 4> kept{};
    thread_local size_t next = 0;
    for (const TKept& entry : kept)
        if (entry.Set && entry.LocaleId == localeId && entry.Options == options) return entry.Rules;
    TSystemRules rules;
    rules.IgnoreCase = !(options & scoCaseSensitive);
    uint32_t flags = rules.IgnoreCase ? static_cast<uint32_t>(loc::kCompareIgnoreCase) : 0U;
    if (!(options & scoAccentSensitive)) flags |= loc::kCompareIgnoreNonSpace;
    try {
        const loc::LetterRules& letters = loc::CollatorLetterRules(loc::FindCollator(localeId, flags));
        if (letters.Usable) rules.Letters = &letters;
        std::string ascii;
        for (char c = 'A'; c <= 'Z'; ++c) ascii += {c, static_cast<char>(c + 32)};
        const std::u16string wide = CollationToUtf16(ascii, localeId);
        rules.AnsiLetters = wide.size() == ascii.size() && std::equal(wide.begin(), wide.end(), ascii.begin());
    } catch (...) {
        return {}; // the collation-aware matcher reports what is wrong
    }
    kept[next] = {localeId, options, rules, true};
    next = (next + 1) % kept.size();
    return rules;
}

template <typename Char>
bool IsAsciiLetter(Char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

template <typename Char>
TTdbQuickLike SystemMatches(View<Char> value, View<Char> pattern, Char multi, Char single, Char escape,
                            TStrCmpOptions options, uint32_t localeId) {
    const TSystemRules rules = SystemRules(options, localeId);
    if (!rules.Letters || (sizeof(Char) == 1 && !rules.AnsiLetters)) return TTdbQuickLike::Unknown;
    thread_local std::vector<TPart<Char>> parts;
    if (!ParsePattern<Char>(pattern, multi, single, escape, parts)) return TTdbQuickLike::Unknown;
    auto startsContraction = [&](Char c) {
        return static_cast<uint32_t>(c) >= 128 || rules.Letters->StartsContraction[static_cast<uint8_t>(c)];
    };
    auto sameLetter = [&](Char a, Char b) {
        return a == b || (rules.IgnoreCase && IsAsciiLetter(a) && IsAsciiLetter(b) && (a | 0x20) == (b | 0x20));
    };
    // A letter whose comparison with another letter is its own: no
    // contraction can begin with it (or there is no second letter for one).
    auto plain = [&](Char c, bool alone) {
        return IsAsciiLetter(c) && (alone || !rules.Letters->StartsContraction[static_cast<uint8_t>(c)]);
    };
    if (const size_t n = PrefixLength(parts); n > 0) {
        if (value.size() < n) return TTdbQuickLike::Unknown;
        // Texts differing in letter case only are equal when the collation
        // ignores case, unless the difference lies in a contraction ("cS" is
        // no digraph, "cs" is): no letter before the last may begin one then.
        bool identical = true;
        bool sameButCase = true;
        bool decidable = true;
        for (size_t i = 0; i < n; ++i) {
            const Char v = value[i];
            const Char p = parts[i].Unit;
            identical = identical && v == p;
            sameButCase = sameButCase && sameLetter(v, p) && (i + 1 == n || (!startsContraction(v) && !startsContraction(p)));
            decidable = decidable && plain(v, n == 1) && plain(p, n == 1);
        }
        if (identical || sameButCase) return TTdbQuickLike::Yes;
        return decidable ? TTdbQuickLike::No : TTdbQuickLike::Unknown;
    }
    // Otherwise every character of both must be a plain letter.
    thread_local std::vector<uint32_t> literals;
    thread_local std::vector<uint32_t> folded;
    auto fold = [&](Char c) { return static_cast<uint32_t>(rules.IgnoreCase ? (c | 0x20) : c); };
    literals.resize(parts.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].Kind != TPartKind::Literal) continue;
        if (!plain(parts[i].Unit, false)) return TTdbQuickLike::Unknown;
        literals[i] = fold(parts[i].Unit);
    }
    folded.resize(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        if (!plain(value[i], false)) return TTdbQuickLike::Unknown;
        folded[i] = fold(value[i]);
    }
    return MatchParts(folded.data(), folded.size(), parts, literals) ? TTdbQuickLike::Yes : TTdbQuickLike::No;
}

} // namespace

TTdbQuickLike QuickCollationMatches(std::string_view value, std::string_view pattern, char multiJoker,
                                    char singleJoker, char escape, TStrCmpOptions options, uint32_t localeId) {
    if (localeId == kOwnOrderLocaleId) return OwnMatches(value, pattern, multiJoker, singleJoker, escape, options);
    return SystemMatches<char>(value, pattern, multiJoker, singleJoker, escape, options, localeId);
}

TTdbQuickLike QuickCollationMatches(std::u16string_view value, std::u16string_view pattern, char16_t multiJoker,
                                    char16_t singleJoker, char16_t escape, TStrCmpOptions options,
                                    uint32_t localeId) {
    if (localeId == kOwnOrderLocaleId) return OwnMatches(value, pattern, multiJoker, singleJoker, escape, options);
    return SystemMatches<char16_t>(value, pattern, multiJoker, singleJoker, escape, options, localeId);
}
