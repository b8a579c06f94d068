#include "engine/expr/TdbCollation.h"

#include "engine/core/TdbError.h"
#include "engine/core/TdbMessages.h"
#include "engine/core/dwUtils.h"
#include "engine/expr/TdbLikeQuick.h"
#include "platform/locale/CaseMapping.h"
#include "platform/locale/CodePages.h"
#include "platform/locale/LocaleError.h"
#include "platform/locale/Ligatures.h"
#include "platform/locale/Locales.h"
#include "platform/locale/StringComparison.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace loc = platform::locale;

namespace {

constexpr int16_t kErrorUnknownCollation = 138;
// The system reports a language name into a buffer of 9 characters, its
// terminating NUL included.
constexpr size_t kLanguageNameCapacity = 8;

template <typename Char>
using View = std::basic_string_view<Char>;

[[noreturn]] void RaiseUnsupportedLocale(uint32_t localeId)
{
    const std::u16string message =
        FormatTdbMessage(u"Locale %d (%s) is not supported on this computer.",
                         {static_cast<int64_t>(localeId), CollationLanguageName(localeId)})
            .value_or(u"");
    throw Exception(message);
}

[[noreturn]] void RaiseLocaleError(const loc::LocaleError& error)
{
    throw Exception(Utf8ToUtf16(error.what()));
}

// Removes a three-character suffix (its letters in any case) from name.
bool TakeSuffix(std::u16string_view& name, std::u16string_view suffix)
{
    if (name.size() < suffix.size())
        return false;
    const std::u16string_view end = name.substr(name.size() - suffix.size());
    for (size_t i = 0; i < suffix.size(); ++i) {
        char16_t c = end[i];
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
        if (c != suffix[i])
            return false;
    }
    name.remove_suffix(suffix.size());
    return true;
}

std::u16string ToUtf16(std::string_view text, uint32_t localeId)
{
    return CollationToUtf16(text, localeId);
}

bool IsAsciiLetter(char c)
{
    return static_cast<uint8_t>((static_cast<uint8_t>(c) | 0x20) - 'a') < 26;
}

// What comparing ANSI text of one locale needs, found once per locale: the
// UTF-16 character of every byte of its code page (when the code page has
// one byte per character) and how many letters each stands for with
// ligatures expanded. Converting through the table gives exactly what the
// code page conversion gives, without its cost on every comparison.
struct TAnsiLocale {
    uint32_t LocaleId = 0;
    bool SingleByte = false;
    bool AsciiLetters = false; // the bytes of A..Z and a..z are those letters
    std::array<char16_t, 256> Characters{};
    std::array<uint8_t, 256> Expanded{};
};

std::unique_ptr<TAnsiLocale> MakeAnsiLocale(uint32_t localeId)
{
    auto ansi = std::make_unique<TAnsiLocale>();
    ansi->LocaleId = localeId;
    try {
        ansi->SingleByte = loc::SingleByteCharacters(CollationCodePage(localeId), ansi->Characters);
    } catch (const loc::LocaleError&) {
        ansi->SingleByte = false; // the conversion raises the system's error itself
    }
    ansi->AsciiLetters = ansi->SingleByte;
    for (char c = 'A'; c <= 'z'; ++c)
        if (IsAsciiLetter(c) && ansi->Characters[static_cast<uint8_t>(c)] != static_cast<char16_t>(c))
            ansi->AsciiLetters = false;
    for (size_t byte = 0; byte < 256; ++byte) {
        const size_t letters = loc::LigatureLetters(ansi->Characters[byte]).size();
        ansi->Expanded[byte] = static_cast<uint8_t>(letters ? letters : 1);
    }
    return ansi;
}

// The locale's table, or null when its code page has none.
const TAnsiLocale* AnsiLocaleOf(uint32_t localeId)
{
    thread_local const TAnsiLocale* last = nullptr;
    if (!last || last->LocaleId != localeId) {
        static std::mutex mutex;
        static std::map<uint32_t, std::unique_ptr<TAnsiLocale>> locales;
        const std::lock_guard<std::mutex> lock(mutex);
        std::unique_ptr<TAnsiLocale>& entry = locales[localeId];
        if (!entry)
            entry = MakeAnsiLocale(localeId);
        last = entry.get();
    }
    return last->SingleByte ? last : nullptr;
}

// An ANSI text in UTF-16 through the locale's table, on the stack when short.
class TAnsiAsUtf16 {
public:
    TAnsiAsUtf16(std::string_view text, const TAnsiLocale& ansi)
    {
        char16_t* out = FInline;
        if (text.size() > std::size(FInline)) {
            FLong.resize(text.size());
            out = FLong.data();
        }
        for (size_t i = 0; i < text.size(); ++i)
            out[i] = ansi.Characters[static_cast<uint8_t>(text[i])];
        FView = std::u16string_view(out, text.size());
    }
    TAnsiAsUtf16(const TAnsiAsUtf16&) = delete;
    TAnsiAsUtf16& operator=(const TAnsiAsUtf16&) = delete;
    std::u16string_view View() const { return FView; }

private:
    char16_t FInline[160];
    std::u16string FLong;
    std::u16string_view FView;
};

// The system's comparison for the locale and options, found once per thread
// for the few combinations in use.
struct TSystemCollation {
    const loc::Collator* Collator;
};

TSystemCollation CollatorOf(TStrCmpOptions options, uint32_t localeId)
{
    uint32_t flags = 0;
    if (!(options & scoCaseSensitive))
        flags |= loc::kCompareIgnoreCase;
    if (!(options & scoAccentSensitive))
        flags |= loc::kCompareIgnoreNonSpace;
    struct TKept {
        uint32_t LocaleId;
        uint32_t Flags;
        TSystemCollation Collation;
    };
    thread_local std::array<TKept, 8> kept{};
    thread_local size_t nextSlot = 0;
    for (const TKept& entry : kept)
        if (entry.Collation.Collator && entry.LocaleId == localeId && entry.Flags == flags)
            return entry.Collation;
    TSystemCollation collation{};
    try {
        collation.Collator = loc::FindCollator(localeId, flags);
    } catch (const loc::UnsupportedLocaleError&) {
        RaiseUnsupportedLocale(localeId);
    }
    kept[nextSlot] = {localeId, flags, collation};
    nextSlot = (nextSlot + 1) % kept.size();
    return collation;
}

int CompareBySystem(std::u16string_view text1, std::u16string_view text2,
                    TStrCmpOptions options, uint32_t localeId)
{
    return loc::CompareStrings(CollatorOf(options, localeId).Collator, text1, text2);
}

constexpr int kUndecided = 2;

// How the first level of one system collation sees the bytes of one ANSI
// locale, found once per pair: the rank of the first of the first-level
// weights the byte's character has (letters in either case or with an accent
// the collation weighs at a lower level share one; where punctuation may be
// ignored only letters' weights are ranked; 0 for none), whether that is only
// the first of its weights (German "ß" weighs as "ss"), and whether a
// contraction (letters that sort as one, such as Hungarian "cs") may begin
// with it: always when it is a contraction on its own, else only where the
// byte after it is the second character of one (Continues), so that the "l"
// of German words is not taken for the "l" of "l" and a middle dot.
struct TAnsiLetters {
    bool Usable = false;
    std::array<uint16_t, 256> Weight{};
    std::array<bool, 256> Expands{};
    std::array<bool, 256> StartsContraction{};
    std::array<bool, 256> ContractsAlone{};
    std::array<std::bitset<256>, 256> Continues{};
    size_t LongestContraction = 1;
};

// The bytes whose character is c; in either case for an ASCII letter, as
// contractions are listed by case.
std::vector<uint8_t> BytesOf(char16_t c, const TAnsiLocale& ansi)
{
    const bool letter = c < 128 && IsAsciiLetter(static_cast<char>(c));
    std::vector<uint8_t> bytes;
    for (size_t byte = 0; byte < 256; ++byte) {
        const char16_t own = ansi.Characters[byte];
        if (own == c || (letter && own < 128 && (own | 0x20) == (c | 0x20)))
            bytes.push_back(static_cast<uint8_t>(byte));
    }
    return bytes;
}

// Also how long a contraction in the code page's characters may be: one with
// a character the code page lacks never occurs in its text.
void FindContractions(const loc::LetterRules& rules, const TAnsiLocale& ansi, TAnsiLetters& letters)
{
    std::array<bool, 256> beginsListed{};
    size_t longest = 1;
    for (const std::u16string& contraction : rules.Contractions) {
        if (contraction.size() < 2)
            continue;
        const std::vector<uint8_t> seconds = BytesOf(contraction[1], ansi);
        for (const uint8_t first : BytesOf(contraction[0], ansi)) {
            beginsListed[first] = true;
            for (const uint8_t second : seconds)
                letters.Continues[first][second] = true;
        }
        if (std::all_of(contraction.begin(), contraction.end(), [&](char16_t c) { return !BytesOf(c, ansi).empty(); }))
            longest = std::max(longest, contraction.size());
    }
    bool anyAlone = false;
    for (size_t byte = 0; byte < 256; ++byte) {
        letters.ContractsAlone[byte] = letters.StartsContraction[byte] && !beginsListed[byte];
        anyAlone = anyAlone || letters.ContractsAlone[byte];
    }
    // How far a contraction of its own reaches is not known.
    letters.LongestContraction = anyAlone ? static_cast<size_t>(std::max(rules.LongestContraction, 1)) : longest;
}

std::unique_ptr<TAnsiLetters> MakeAnsiLetters(const TAnsiLocale& ansi, const loc::Collator* collator)
{
    auto letters = std::make_unique<TAnsiLetters>();
    const loc::LetterRules& rules = loc::CollatorLetterRules(collator);
    if (!rules.Usable || !ansi.AsciiLetters)
        return letters;
    std::array<std::vector<uint32_t>, 256> weights;
    std::vector<uint32_t> letterFirsts;
    for (size_t byte = 0; byte < 256; ++byte) {
        const char16_t c = ansi.Characters[byte];
        letters->StartsContraction[byte] = rules.StartsContractionWide[c];
        weights[byte] = loc::PrimaryWeights(collator, std::u16string_view(&c, 1));
        if (IsAsciiLetter(static_cast<char>(byte))) {
            if (weights[byte].size() != 1)
                return letters;
            letterFirsts.push_back(weights[byte][0]);
        }
    }
    std::vector<uint32_t> firsts;
    for (const std::vector<uint32_t>& own : weights) {
        const bool ranked = !own.empty() && (!rules.PunctuationMayBeIgnored ||
                                             std::find(letterFirsts.begin(), letterFirsts.end(), own[0]) != letterFirsts.end());
        if (ranked)
            firsts.push_back(own[0]);
    }
    std::sort(firsts.begin(), firsts.end());
    firsts.erase(std::unique(firsts.begin(), firsts.end()), firsts.end());
    for (size_t byte = 0; byte < 256; ++byte) {
        const std::vector<uint32_t>& own = weights[byte];
        const auto rank = own.empty() ? firsts.end() : std::lower_bound(firsts.begin(), firsts.end(), own[0]);
        if (rank == firsts.end() || *rank != own[0])
            continue;
        letters->Weight[byte] = static_cast<uint16_t>(rank - firsts.begin() + 1);
        letters->Expands[byte] = own.size() > 1;
    }
    FindContractions(rules, ansi, *letters);
    letters->Usable = true;
    return letters;
}

const TAnsiLetters& AnsiLettersOf(const TAnsiLocale& ansi, const loc::Collator* collator)
{
    static std::mutex mutex;
    static std::map<std::pair<uint32_t, const loc::Collator*>, std::unique_ptr<TAnsiLetters>> known;
    const std::lock_guard<std::mutex> lock(mutex);
    std::unique_ptr<TAnsiLetters>& entry = known[{ansi.LocaleId, collator}];
    if (!entry)
        entry = MakeAnsiLetters(ansi, collator);
    return *entry;
}

// Whether a contraction may begin at position at of text.
bool BeginsContraction(std::string_view text, size_t at, const TAnsiLetters& letters)
{
    if (at >= text.size())
        return false;
    const auto first = static_cast<uint8_t>(text[at]);
    if (!letters.StartsContraction[first])
        return false;
    return letters.ContractsAlone[first] ||
           (at + 1 < text.size() && letters.Continues[first][static_cast<uint8_t>(text[at + 1])]);
}

// Whether a contraction may take in position at of either text: one that
// begins there or up to the longest contraction's length before.
bool NearContraction(std::string_view text1, std::string_view text2, size_t at, const TAnsiLetters& letters)
{
    const size_t longest = letters.LongestContraction;
    for (size_t j = at + 1 >= longest ? at + 1 - longest : 0; j <= at; ++j)
        if (BeginsContraction(text1, j, letters) || BeginsContraction(text2, j, letters))
            return true;
    return false;
}

// Two ANSI texts ordered at the first level without asking the system, or
// kUndecided. Up to their first difference there the texts weigh the same:
// each position holds the same byte in both, or two characters of one
// weight ("a" and "A", or "a" and "\xE4" where the collation weighs the
// umlaut at a lower level). The first difference is one between two ranked
// weights (the first of several, too: "\xDF" against "n" is "s" against "n";
// a space against a letter where punctuation counts), or the end of one text
// and a ranked weight in the other; it decides, unless a contraction may
// reach a position where the texts hold different bytes. Most keys of a
// dictionary differ that way.
int CompareByLetters(std::string_view text1, std::string_view text2, const TAnsiLetters& letters)
{
    const size_t common = std::min(text1.size(), text2.size());
    size_t i = 0;
    uint16_t weight1 = 0;
    uint16_t weight2 = 0;
    for (; i < common; ++i) {
        if (text1[i] == text2[i])
            continue;
        weight1 = letters.Weight[static_cast<uint8_t>(text1[i])];
        weight2 = letters.Weight[static_cast<uint8_t>(text2[i])];
        if (weight1 == 0 || weight2 == 0 || NearContraction(text1, text2, i, letters))
            return kUndecided;
        if (weight1 != weight2)
            break;
        // "\xDF" and "s" begin alike, but the one goes on where the other ends.
        if (letters.Expands[static_cast<uint8_t>(text1[i])] || letters.Expands[static_cast<uint8_t>(text2[i])])
            return kUndecided;
    }
    if (i == common) {
        if (text1.size() == text2.size())
            return kUndecided;
        const char next = text1.size() > common ? text1[common] : text2[common];
        if (letters.Weight[static_cast<uint8_t>(next)] == 0 || NearContraction(text1, text2, common, letters))
            return kUndecided;
        return text1.size() < text2.size() ? -1 : 1;
    }
    return weight1 < weight2 ? -1 : 1;
}

// The comparison of two whole texts, prefix keys aside.
int CompareTexts(std::u16string_view text1, std::u16string_view text2, TStrCmpOptions options,
                 uint32_t localeId)
{
    if (localeId == kOwnOrderLocaleId)
        return CompareOwnOrder(text1, text2, options);
    return CompareBySystem(text1, text2, options, localeId);
}

// What comparing ANSI text of a system locale with some options takes,
// kept per thread for the last few combinations.
struct TAnsiCollation {
    uint32_t LocaleId = 0;
    TStrCmpOptions Options = 0;
    const TAnsiLocale* Ansi = nullptr; // null: the code page has no table
    const loc::Collator* Collator = nullptr;
    const TAnsiLetters* Letters = nullptr;
};

const TAnsiCollation& AnsiCollationOf(TStrCmpOptions options, uint32_t localeId)
{
    thread_local std::array<TAnsiCollation, 4> kept{};
    thread_local size_t nextSlot = 0;
    for (const TAnsiCollation& entry : kept)
        if (entry.Collator && entry.LocaleId == localeId && entry.Options == options)
            return entry;
    TAnsiCollation entry;
    entry.LocaleId = localeId;
    entry.Options = options;
    entry.Ansi = AnsiLocaleOf(localeId);
    entry.Collator = CollatorOf(options, localeId).Collator;
    if (entry.Ansi)
        entry.Letters = &AnsiLettersOf(*entry.Ansi, entry.Collator);
    TAnsiCollation& slot = kept[nextSlot];
    nextSlot = (nextSlot + 1) % kept.size();
    slot = entry;
    return slot;
}

int CompareTexts(std::string_view text1, std::string_view text2, TStrCmpOptions options,
                 uint32_t localeId)
{
    if (localeId == kOwnOrderLocaleId)
        return CompareOwnOrder(text1, text2, options);
    const TAnsiCollation& collation = AnsiCollationOf(options, localeId);
    if (collation.Ansi) {
        if (text1 == text2)
            return 0; // the same characters are equal in every language
        if (collation.Letters->Usable)
            if (const int order = CompareByLetters(text1, text2, *collation.Letters); order != kUndecided)
                return order;
        const TAnsiAsUtf16 wide1(text1, *collation.Ansi);
        const TAnsiAsUtf16 wide2(text2, *collation.Ansi);
        return loc::CompareStrings(collation.Collator, wide1.View(), wide2.View());
    }
    return CompareBySystem(ToUtf16(text1, localeId), ToUtf16(text2, localeId), options,
                           localeId);
}

size_t ExpandedLength(std::u16string_view text, uint32_t)
{
    return loc::ExpandedLigatureLength(text);
}

size_t ExpandedLength(std::string_view text, uint32_t localeId)
{
    if (const TAnsiLocale* ansi = AnsiLocaleOf(localeId)) {
        size_t length = 0;
        for (const char c : text)
            length += ansi->Expanded[static_cast<uint8_t>(c)];
        return length;
    }
    return loc::ExpandedLigatureLength(ToUtf16(text, localeId));
}

template <typename Char>
TTdbPrefixComparison ComparePrefix(View<Char> text, View<Char> prefix, TStrCmpOptions options,
                                   uint32_t localeId)
{
    const TStrCmpOptions plain = options & ~scoLigatureSensitive;
    if (options & scoLigatureSensitive) {
        const size_t covered = std::min(text.size(), prefix.size());
        int result = CompareTexts(text.substr(0, covered), prefix.substr(0, covered), plain,
                                  localeId);
        if (result == 0 && covered < prefix.size())
            result = -1; // the text ran out
        return {result, covered};
    }
    // A ligature in the text may stand for two letters of the prefix: cover
    // as many characters of the text as the expanded prefix needs.
    const int64_t expandedPrefix = static_cast<int64_t>(ExpandedLength(prefix, localeId));
    const size_t head = std::min(text.size(), static_cast<size_t>(expandedPrefix));
    const int64_t expandedHead = static_cast<int64_t>(ExpandedLength(text.substr(0, head), localeId));
    const size_t covered = static_cast<size_t>(std::clamp<int64_t>(
        2 * expandedPrefix - expandedHead, 0, static_cast<int64_t>(text.size())));
    return {CompareTexts(text.substr(0, covered), prefix, plain, localeId), covered};
}

template <typename Char>
bool IsPrefixKey(View<Char> text)
{
    return !text.empty() && text.back() == Char(0);
}

template <typename Char>
int Compare(View<Char> text1, View<Char> text2, TStrCmpOptions options, uint32_t localeId)
{
    const bool prefix1 = IsPrefixKey(text1);
    const bool prefix2 = IsPrefixKey(text2);
    if (prefix1 && prefix2)
        return CompareTexts(text1.substr(0, text1.size() - 1), text2.substr(0, text2.size() - 1),
                            options, localeId);
    const TStrCmpOptions prefixOptions = options & ~scoAccentSensitive;
    if (prefix2) {
        const int result =
            ComparePrefix(text1, text2.substr(0, text2.size() - 1), prefixOptions, localeId)
                .Result;
        return result == 0 ? -1 : result;
    }
    if (prefix1) {
        const int result =
            ComparePrefix(text2, text1.substr(0, text1.size() - 1), prefixOptions, localeId)
                .Result;
        return result == 0 ? 1 : -result;
    }
    return CompareTexts(text1, text2, options, localeId);
}

template <typename Char>
struct MatchRules {
    Char Multi;
    Char Single;
    Char Escape;
    TStrCmpOptions Options;
    uint32_t LocaleId;

    bool IsSpecial(Char c) const { return c == Multi || c == Single || (Escape && c == Escape); }
};

// Every pattern element but the multi joker consumes a fixed number of
// characters (a joker one, a literal run its own length), so on a mismatch
// only the last multi joker needs to take one more character: the match
// runs in at most value x pattern steps, however many jokers there are.
template <typename Char>
bool MatchFrom(View<Char> value, View<Char> pattern, const MatchRules<Char>& rules)
{
    constexpr size_t kNone = static_cast<size_t>(-1);
    size_t v = 0;
    size_t p = 0;
    size_t starP = kNone; // the pattern position after the last multi joker
    size_t starV = 0;     // where the text that joker covers ends
    for (;;) {
        if (p == pattern.size()) {
            if (v == value.size())
                return true;
        } else {
            const Char c = pattern[p];
            if (c == rules.Multi) {
                if (p + 1 == pattern.size())
                    return true;
                starP = p + 1;
                starV = v;
                p = starP;
                continue;
            }
            if (c == rules.Single) {
                if (v < value.size()) {
                    ++v;
                    ++p;
                    continue;
                }
            } else if (v < value.size()) {
                // A literal run up to the next joker or escape; after an
                // escape its first character is literal whatever it is.
                const size_t runStart = rules.Escape && c == rules.Escape ? p + 1 : p;
                size_t runEnd = std::min(runStart + 1, pattern.size());
                while (runEnd < pattern.size() && !rules.IsSpecial(pattern[runEnd]))
                    ++runEnd;
                const View<Char> run = pattern.substr(runStart, runEnd - runStart);
                const size_t count = std::min(value.size() - v, run.size());
                if (CompareTexts(value.substr(v, count), run, rules.Options | scoLigatureSensitive,
                                 rules.LocaleId) == 0) {
                    v += count;
                    p = runEnd;
                    continue;
                }
            }
        }
        // A mismatch: the last multi joker covers one character more.
        if (starP == kNone || starV >= value.size())
            return false;
        v = ++starV;
        p = starP;
    }
}

template <typename Char>
bool Matches(View<Char> value, View<Char> pattern, const MatchRules<Char>& rules)
{
    const TTdbQuickLike quick = QuickCollationMatches(value, pattern, rules.Multi, rules.Single, rules.Escape,
                                                      rules.Options, rules.LocaleId);
    if (quick != TTdbQuickLike::Unknown)
        return quick == TTdbQuickLike::Yes;
    return MatchFrom(value, pattern, rules);
}

template <typename MapText>
std::u16string MapBySystem(std::u16string_view text, uint32_t localeId, MapText map)
{
    try {
        return map(localeId, text);
    } catch (const loc::UnsupportedLocaleError&) {
        RaiseUnsupportedLocale(localeId);
    }
}

} // namespace

std::optional<TTdbCollation> ResolveCollationName(std::u16string_view name)
{
    if (name.empty() || name == kOwnOrderCollationName)
        return TTdbCollation{kOwnOrderLocaleId, scoLigatureSensitive | scoAccentSensitive};
    TStrCmpOptions options = 0;
    if (TakeSuffix(name, u"_AS"))
        options |= scoAccentSensitive;
    else if (!TakeSuffix(name, u"_AI"))
        options |= scoAccentSensitive;
    if (TakeSuffix(name, u"_CS"))
        options |= scoCaseSensitive;
    else
        TakeSuffix(name, u"_CI");
    if (name == kOwnOrderCollationName)
        return TTdbCollation{kOwnOrderLocaleId, options};
    if (const std::optional<uint32_t> localeId = loc::FindLocaleByEnglishLanguage(name))
        return TTdbCollation{*localeId, options};
    return std::nullopt;
}

TTdbCollation RequireCollation(std::u16string_view name)
{
    if (const std::optional<TTdbCollation> collation = ResolveCollationName(name))
        return *collation;
    throw ETdbEngine(kErrorUnknownCollation, std::u16string(name));
}

std::u16string CollationLanguageName(uint32_t localeId)
{
    if (localeId == kOwnOrderLocaleId)
        return std::u16string(kOwnOrderCollationName);
    const loc::SystemLocale* locale = loc::FindLocale(localeId);
    if (!locale || locale->EnglishLanguage.size() > kLanguageNameCapacity)
        return {};
    return locale->EnglishLanguage;
}

uint32_t CollationCodePage(uint32_t localeId)
{
    if (localeId == kOwnOrderLocaleId)
        return loc::kDefaultAnsiCodePage;
    // Asked for on every string conversion and comparison: the last answer is kept.
    thread_local uint32_t lastLocaleId = kOwnOrderLocaleId;
    thread_local uint32_t lastCodePage = loc::kDefaultAnsiCodePage;
    if (localeId != lastLocaleId) {
        const loc::SystemLocale* locale = loc::FindLocale(localeId);
        lastCodePage = locale ? locale->AnsiCodePage : loc::kCodePageAnsi;
        lastLocaleId = localeId;
    }
    return lastCodePage;
}

int CollationCompare(std::string_view text1, std::string_view text2, TStrCmpOptions options,
                     uint32_t localeId)
{
    return Compare(text1, text2, options, localeId);
}

int CollationCompare(std::u16string_view text1, std::u16string_view text2,
                     TStrCmpOptions options, uint32_t localeId)
{
    return Compare(text1, text2, options, localeId);
}

bool AppendCollationSortKey(std::string_view text, TStrCmpOptions options, uint32_t localeId,
                            std::string& key)
{
    if (IsPrefixKey(text))
        return false;
    if (localeId == kOwnOrderLocaleId) {
        AppendOwnOrderSortKey(text, options, key);
        return true;
    }
    const TSystemCollation collation = CollatorOf(options, localeId);
    if (const TAnsiLocale* ansi = AnsiLocaleOf(localeId)) {
        const TAnsiAsUtf16 wide(text, *ansi);
        loc::AppendSortKey(collation.Collator, wide.View(), key);
    } else {
        loc::AppendSortKey(collation.Collator, ToUtf16(text, localeId), key);
    }
    return true;
}

bool AppendCollationSortKey(std::u16string_view text, TStrCmpOptions options, uint32_t localeId,
                            std::string& key)
{
    if (IsPrefixKey(text))
        return false;
    if (localeId == kOwnOrderLocaleId)
        AppendOwnOrderSortKey(text, options, key);
    else
        loc::AppendSortKey(CollatorOf(options, localeId).Collator, text, key);
    return true;
}

TTdbPrefixComparison CollationComparePrefix(std::string_view text, std::string_view prefix,
                                            TStrCmpOptions options, uint32_t localeId)
{
    return ComparePrefix(text, prefix, options, localeId);
}

TTdbPrefixComparison CollationComparePrefix(std::u16string_view text,
                                            std::u16string_view prefix, TStrCmpOptions options,
                                            uint32_t localeId)
{
    return ComparePrefix(text, prefix, options, localeId);
}

bool CollationMatches(std::string_view value, std::string_view pattern, char multiJoker,
                      char singleJoker, char escape, TStrCmpOptions options, uint32_t localeId)
{
    return Matches(value, pattern,
                   MatchRules<char>{multiJoker, singleJoker, escape, options, localeId});
}

bool CollationMatches(std::u16string_view value, std::u16string_view pattern,
                      char16_t multiJoker, char16_t singleJoker, char16_t escape,
                      TStrCmpOptions options, uint32_t localeId)
{
    return Matches(value, pattern,
                   MatchRules<char16_t>{multiJoker, singleJoker, escape, options, localeId});
}

bool CollationMatchesExactly(std::string_view value, std::string_view pattern, char multiJoker,
                             char singleJoker, char escape, TStrCmpOptions options, uint32_t localeId)
{
    return MatchFrom(value, pattern,
                     MatchRules<char>{multiJoker, singleJoker, escape, options, localeId});
}

bool CollationMatchesExactly(std::u16string_view value, std::u16string_view pattern,
                             char16_t multiJoker, char16_t singleJoker, char16_t escape,
                             TStrCmpOptions options, uint32_t localeId)
{
    return MatchFrom(value, pattern,
                     MatchRules<char16_t>{multiJoker, singleJoker, escape, options, localeId});
}

std::u16string CollationUpperCase(std::u16string_view text, uint32_t localeId)
{
    if (localeId == kOwnOrderLocaleId)
        return OwnUpperCase(text);
    return MapBySystem(text, localeId, loc::ToUpper);
}

std::u16string CollationLowerCase(std::u16string_view text, uint32_t localeId)
{
    if (localeId == kOwnOrderLocaleId)
        return OwnLowerCase(text);
    return MapBySystem(text, localeId, loc::ToLower);
}

std::string CollationUpperCase(std::string_view text, uint32_t localeId)
{
    if (localeId == kOwnOrderLocaleId)
        return OwnUpperCase(text);
    return CollationToAnsi(CollationUpperCase(CollationToUtf16(text, localeId), localeId),
                           localeId);
}

std::string CollationLowerCase(std::string_view text, uint32_t localeId)
{
    if (localeId == kOwnOrderLocaleId)
        return OwnLowerCase(text);
    return CollationToAnsi(CollationLowerCase(CollationToUtf16(text, localeId), localeId),
                           localeId);
}

std::string CollationToAnsi(std::u16string_view text, uint32_t localeId)
{
    try {
        return loc::Utf16ToAnsi(text, CollationCodePage(localeId));
    } catch (const loc::LocaleError& error) {
        RaiseLocaleError(error);
    }
}

bool CollationKeepsPlatformAnsi(uint32_t localeId)
{
    uint32_t codePage = CollationCodePage(localeId);
    if (codePage == loc::kCodePageAnsi)
        codePage = loc::kDefaultAnsiCodePage;
    if (codePage != loc::kDefaultAnsiCodePage)
        return false;
    static const bool roundTrips = [] {
        std::string bytes(256, '\0');
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i);
        try {
            return loc::Utf16ToAnsi(loc::AnsiToUtf16(bytes, loc::kDefaultAnsiCodePage),
                                    loc::kDefaultAnsiCodePage) == bytes;
        } catch (const loc::LocaleError&) {
            return false;
        }
    }();
    return roundTrips;
}

std::u16string CollationToUtf16(std::string_view ansi, uint32_t localeId)
{
    try {
        return loc::AnsiToUtf16(ansi, CollationCodePage(localeId));
    } catch (const loc::LocaleError& error) {
        RaiseLocaleError(error);
    }
}
