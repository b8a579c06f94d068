#include "engine/expr/TdbLikeQuick.h"

#include "engine/core/dwByteScan.h"
#include "engine/expr/TdbCollation.h"
#include "platform/locale/LocaleError.h"
#include "platform/locale/StringComparison.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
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
                const std::vector<uint32_t>& literals) {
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

// Literals up to this length are sought byte by byte, longer ones with memmem
// (whose time does not grow with the literal's length).
constexpr size_t kShortLiteral = 16;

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

uint32_t OwnClass(char c, TStrCmpOptions options) { return OwnAnsiFolding(options)[static_cast<uint8_t>(c)]; }
uint32_t OwnClass(char16_t c, TStrCmpOptions options) { return OwnOrderCharClass(c, options); }

// --- system collations -------------------------------------------------------------------

struct TSystemRules {
    const loc::LetterRules* Letters = nullptr; // null: no quick answers
    bool IgnoreCase = false;
    bool AnsiLetters = false; // 8-bit text reads its ASCII letters as those letters
};

TSystemRules SystemRules(TStrCmpOptions options, uint32_t localeId) {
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
    return rules;
}

template <typename Char>
bool IsAsciiLetter(Char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

template <typename Char>
struct TTdbQuickLikePattern<Char>::TState {
    std::basic_string<Char> Pattern;
    Char Multi, Single, Escape;
    TStrCmpOptions Options;
    uint32_t LocaleId;
    bool Valid = false; // false: every answer is Unknown
    bool Own = false;
    std::vector<TPart<Char>> Parts;
    std::vector<uint32_t> Literals; // the folded literal of each part
    std::string ContainsBytes;      // own ordering, 8-bit, "%literal%": the folded literal
    // Up to two positions of the literal that at most four bytes fold to (the
    // ones with the fewest): a search looks for those bytes, sixteen places at
    // a time, and checks the whole literal only where they are found.
    size_t Anchor = 0;
    std::optional<TdwByteSet> AnchorBytes;
    size_t Second = 0;
    std::optional<TdwByteSet> SecondBytes;
    bool Contains = false;
    size_t Prefix = 0;
    TSystemRules Rules;

    bool StartsContraction(Char c) const {
        return static_cast<uint32_t>(c) >= 128 || Rules.Letters->StartsContraction[static_cast<uint8_t>(c)];
    }
    bool SameLetter(Char a, Char b) const {
        return a == b || (Rules.IgnoreCase && IsAsciiLetter(a) && IsAsciiLetter(b) && (a | 0x20) == (b | 0x20));
    }
    // A letter whose comparison with another letter is its own: no
    // contraction can begin with it (or there is no second letter for one).
    bool Plain(Char c, bool alone) const { return IsAsciiLetter(c) && (alone || !StartsContraction(c)); }
    uint32_t SystemFold(Char c) const { return static_cast<uint32_t>(Rules.IgnoreCase ? (c | 0x20) : c); }

    TTdbQuickLike OwnMatch(std::basic_string_view<Char> value) const;
    void ChooseAnchor();
    bool ContainsShortLiteral(const uint8_t* value, size_t size) const;
    TTdbQuickLike SystemMatch(std::basic_string_view<Char> value) const;
};

template <typename Char>
TTdbQuickLikePattern<Char>::TTdbQuickLikePattern(std::basic_string_view<Char> pattern, Char multiJoker,
                                                 Char singleJoker, Char escape, TStrCmpOptions options,
                                                 uint32_t localeId)
    : F(std::make_unique<TState>()) {
    F->Pattern.assign(pattern);
    F->Multi = multiJoker;
    F->Single = singleJoker;
    F->Escape = escape;
    F->Options = options;
    F->LocaleId = localeId;
    if (!ParsePattern<Char>(pattern, multiJoker, singleJoker, escape, F->Parts)) return;
    F->Own = localeId == kOwnOrderLocaleId;
    F->Contains = IsContains(F->Parts);
    F->Prefix = PrefixLength(F->Parts);
    F->Literals.assign(F->Parts.size(), 0);
    if (F->Own) {
        for (size_t i = 0; i < F->Parts.size(); ++i) F->Literals[i] = OwnClass(F->Parts[i].Unit, options);
        if (sizeof(Char) == 1 && F->Contains) {
            for (size_t i = 1; i + 1 < F->Parts.size(); ++i) F->ContainsBytes += static_cast<char>(F->Literals[i]);
            F->ChooseAnchor();
        }
        F->Valid = true;
        return;
    }
    F->Rules = SystemRules(options, localeId);
    if (!F->Rules.Letters || (sizeof(Char) == 1 && !F->Rules.AnsiLetters)) return;
    for (size_t i = 0; i < F->Parts.size(); ++i) F->Literals[i] = F->SystemFold(F->Parts[i].Unit);
    F->Valid = true;
}

template <typename Char>
TTdbQuickLikePattern<Char>::~TTdbQuickLikePattern() = default;

template <typename Char>
bool TTdbQuickLikePattern<Char>::IsFor(std::basic_string_view<Char> pattern, Char multiJoker, Char singleJoker,
                                       Char escape, TStrCmpOptions options, uint32_t localeId) const {
    return F->Multi == multiJoker && F->Single == singleJoker && F->Escape == escape && F->Options == options &&
           F->LocaleId == localeId && std::basic_string_view<Char>(F->Pattern) == pattern;
}

template <typename Char>
TTdbQuickLike TTdbQuickLikePattern<Char>::Match(std::basic_string_view<Char> value) const {
    if (!F->Valid) return TTdbQuickLike::Unknown;
    return F->Own ? F->OwnMatch(value) : F->SystemMatch(value);
}

template <typename Char>
TTdbQuickLike TTdbQuickLikePattern<Char>::TState::OwnMatch(std::basic_string_view<Char> value) const {
    auto answer = [](bool yes) { return yes ? TTdbQuickLike::Yes : TTdbQuickLike::No; };
    if (Prefix > 0) {
        if (value.size() < Prefix) return TTdbQuickLike::No;
        for (size_t i = 0; i < Prefix; ++i)
            if (OwnClass(value[i], Options) != Literals[i]) return TTdbQuickLike::No;
        return TTdbQuickLike::Yes;
    }
    if constexpr (sizeof(Char) == 1) {
        thread_local std::string folded;
        const std::array<uint8_t, 256>& fold = OwnAnsiFolding(Options);
        // A short literal is sought in place, each byte folded as it is met.
        if (Contains && ContainsBytes.size() <= kShortLiteral)
            return answer(ContainsShortLiteral(reinterpret_cast<const uint8_t*>(value.data()), value.size()));
        folded.resize(value.size());
        for (size_t i = 0; i < value.size(); ++i)
            folded[i] = static_cast<char>(fold[static_cast<uint8_t>(value[i])]);
        if (Contains)
            return answer(memmem(folded.data(), folded.size(), ContainsBytes.data(), ContainsBytes.size()) != nullptr);
        return answer(MatchParts(reinterpret_cast<const uint8_t*>(folded.data()), folded.size(), Parts, Literals));
    } else {
        thread_local std::vector<uint32_t> folded;
        folded.resize(value.size());
        for (size_t i = 0; i < value.size(); ++i) folded[i] = OwnClass(value[i], Options);
        return answer(MatchParts(folded.data(), folded.size(), Parts, Literals));
    }
}

template <typename Char>
void TTdbQuickLikePattern<Char>::TState::ChooseAnchor() {
    const std::array<uint8_t, 256>& fold = OwnAnsiFolding(Options);
    struct TCandidate {
        size_t Position;
        std::vector<uint8_t> Bytes;
    };
    std::vector<TCandidate> candidates;
    for (size_t i = 0; i < ContainsBytes.size(); ++i) {
        std::vector<uint8_t> bytes;
        for (unsigned byte = 0; byte < 256; ++byte)
            if (fold[byte] == static_cast<uint8_t>(ContainsBytes[i])) bytes.push_back(static_cast<uint8_t>(byte));
        if (!bytes.empty() && bytes.size() <= 4) candidates.push_back({i, std::move(bytes)});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const TCandidate& A, const TCandidate& B) { return A.Bytes.size() < B.Bytes.size(); });
    const auto setOf = [](std::vector<uint8_t> bytes) {
        bytes.resize(4, bytes[0]);
        return TdwByteSet(bytes[0], bytes[1], bytes[2], bytes[3]);
    };
    if (candidates.empty()) return;
    // The earlier of the two positions leads, so the other lies after it.
    if (candidates.size() >= 2 && candidates[1].Position < candidates[0].Position)
        std::swap(candidates[0], candidates[1]);
    Anchor = candidates[0].Position;
    AnchorBytes.emplace(setOf(candidates[0].Bytes));
    if (candidates.size() >= 2) {
        Second = candidates[1].Position;
        SecondBytes.emplace(setOf(candidates[1].Bytes));
    }
}

template <typename Char>
bool TTdbQuickLikePattern<Char>::TState::ContainsShortLiteral(const uint8_t* value, size_t size) const {
    const std::array<uint8_t, 256>& fold = OwnAnsiFolding(Options);
    const auto* literal = reinterpret_cast<const uint8_t*>(ContainsBytes.data());
    const size_t n = ContainsBytes.size();
    if (size < n) return false;
    const auto matchesAt = [&](size_t start) {
        for (size_t j = 0; j < n; ++j)
            if (fold[value[start + j]] != literal[j]) return false;
        return true;
    };
    if (!AnchorBytes) {
        for (size_t start = 0; start + n <= size; ++start)
            if (matchesAt(start)) return true;
        return false;
    }
    // The anchor byte of a match lies in [Anchor, size - n + Anchor].
    const uint8_t* end = value + size - n + Anchor + 1;
    const auto next = [&](const uint8_t* from) {
        return SecondBytes ? AnchorBytes->FindWith(*SecondBytes, static_cast<std::ptrdiff_t>(Second - Anchor), from, end)
                           : AnchorBytes->FindIn(from, end);
    };
    for (const uint8_t* p = value + Anchor; (p = next(p)) != end; ++p)
        if (matchesAt(static_cast<size_t>(p - value) - Anchor)) return true;
    return false;
}

template <typename Char>
TTdbQuickLike TTdbQuickLikePattern<Char>::TState::SystemMatch(std::basic_string_view<Char> value) const {
    if (const size_t n = Prefix; n > 0) {
        if (value.size() < n) return TTdbQuickLike::Unknown;
        // Texts differing in letter case only are equal when the collation
        // ignores case, unless the difference lies in a contraction ("cS" is
        // no digraph, "cs" is): no letter before the last may begin one then.
        bool identical = true;
        bool sameButCase = true;
        bool decidable = true;
        for (size_t i = 0; i < n; ++i) {
            const Char v = value[i];
            const Char p = Parts[i].Unit;
            identical = identical && v == p;
            sameButCase = sameButCase && SameLetter(v, p) && (i + 1 == n || (!StartsContraction(v) && !StartsContraction(p)));
            decidable = decidable && Plain(v, n == 1) && Plain(p, n == 1);
        }
        if (identical || sameButCase) return TTdbQuickLike::Yes;
        return decidable ? TTdbQuickLike::No : TTdbQuickLike::Unknown;
    }
    // Otherwise every character of both must be a plain letter.
    for (size_t i = 0; i < Parts.size(); ++i)
        if (Parts[i].Kind == TPartKind::Literal && !Plain(Parts[i].Unit, false)) return TTdbQuickLike::Unknown;
    thread_local std::vector<uint32_t> folded;
    folded.resize(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        if (!Plain(value[i], false)) return TTdbQuickLike::Unknown;
        folded[i] = SystemFold(value[i]);
    }
    return MatchParts(folded.data(), folded.size(), Parts, Literals) ? TTdbQuickLike::Yes : TTdbQuickLike::No;
}

template class TTdbQuickLikePattern<char>;
template class TTdbQuickLikePattern<char16_t>;

namespace {

// The patterns a thread matched last (a condition may hold several LIKEs),
// each made ready once.
template <typename Char>
TTdbQuickLike MatchWithKeptPattern(std::basic_string_view<Char> value, std::basic_string_view<Char> pattern,
                                   Char multi, Char single, Char escape, TStrCmpOptions options, uint32_t localeId) {
    thread_local std::array<std::unique_ptr<TTdbQuickLikePattern<Char>>, 4> kept;
    thread_local size_t next = 0;
    for (const auto& entry : kept)
        if (entry && entry->IsFor(pattern, multi, single, escape, options, localeId)) return entry->Match(value);
    auto& slot = kept[next];
    next = (next + 1) % kept.size();
    slot = std::make_unique<TTdbQuickLikePattern<Char>>(pattern, multi, single, escape, options, localeId);
    return slot->Match(value);
}

} // namespace

TTdbQuickLike QuickCollationMatches(std::string_view value, std::string_view pattern, char multiJoker,
                                    char singleJoker, char escape, TStrCmpOptions options, uint32_t localeId) {
    return MatchWithKeptPattern<char>(value, pattern, multiJoker, singleJoker, escape, options, localeId);
}

TTdbQuickLike QuickCollationMatches(std::u16string_view value, std::u16string_view pattern, char16_t multiJoker,
                                    char16_t singleJoker, char16_t escape, TStrCmpOptions options,
                                    uint32_t localeId) {
    return MatchWithKeptPattern<char16_t>(value, pattern, multiJoker, singleJoker, escape, options, localeId);
}
