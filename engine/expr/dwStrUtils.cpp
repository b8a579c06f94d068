#include "engine/expr/dwStrUtils.h"

#include <algorithm>
#include <array>

namespace {

// The base letter of each Windows-1252 character 0x80..0xFF; characters
// without one (symbols, Ž, ž, ×, ÷, Þ, þ) stand for themselves.
constexpr std::array<uint8_t, 128> kBaseLetters = [] {
    std::array<uint8_t, 128> table{};
    for (int c = 0x80; c <= 0xFF; ++c)
        table[c - 0x80] = static_cast<uint8_t>(c);
    auto set = [&table](int from, int to, char base) {
        for (int c = from; c <= to; ++c)
            table[c - 0x80] = static_cast<uint8_t>(base);
    };
    set(0x8A, 0x8A, 'S'); // Š
    set(0x8C, 0x8C, 'O'); // Œ
    set(0x9A, 0x9A, 's'); // š
    set(0x9C, 0x9C, 'o'); // œ
    set(0x9F, 0x9F, 'Y'); // Ÿ
    set(0xC0, 0xC6, 'A'); // À..Æ
    set(0xC7, 0xC7, 'C');
    set(0xC8, 0xCB, 'E');
    set(0xCC, 0xCF, 'I');
    set(0xD0, 0xD0, 'D'); // Ð
    set(0xD1, 0xD1, 'N');
    set(0xD2, 0xD6, 'O');
    set(0xD8, 0xD8, 'O'); // Ø
    set(0xD9, 0xDC, 'U');
    set(0xDD, 0xDD, 'Y');
    set(0xDF, 0xDF, 's'); // ß
    set(0xE0, 0xE6, 'a');
    set(0xE7, 0xE7, 'c');
    set(0xE8, 0xEB, 'e');
    set(0xEC, 0xEF, 'i');
    set(0xF0, 0xF0, 'd'); // ð
    set(0xF1, 0xF1, 'n');
    set(0xF2, 0xF6, 'o');
    set(0xF8, 0xF8, 'o'); // ø
    set(0xF9, 0xFC, 'u');
    set(0xFD, 0xFD, 'y');
    set(0xFF, 0xFF, 'y');
    return table;
}();

constexpr uint32_t kSharpS = 0xDF;
constexpr uint32_t kDelete = 0x7F;
constexpr uint16_t kLargest = 0xFFFF; // above every other mapped character of both forms
constexpr size_t kNoAccent = SIZE_MAX;

// What one character 0x00..0xFF reads as under a set of options.
struct OwnChar {
    uint16_t Value;
    bool Accent; // records an accent position
    bool TwoS;   // ß read as "ss": a second s follows
};
using OwnCharTable = std::array<OwnChar, 256>;

constexpr OwnCharTable MakeOwnCharTable(TStrCmpOptions options)
{
    OwnCharTable table{};
    for (uint32_t raw = 0; raw <= 0xFF; ++raw) {
        OwnChar c{static_cast<uint16_t>(raw), false, false};
        if (raw == '^') {
            c.Value = ' ';
        } else if (raw == kSharpS && !(options & scoLigatureSensitive)) {
            c = {'s', false, true};
        } else if (raw == kDelete) {
            c.Value = kLargest;
        } else if (raw >= 0x80) {
            c.Value = kBaseLetters[raw - 0x80];
            c.Accent = (options & scoAccentSensitive) != 0;
        }
        if (!(options & scoCaseSensitive) && c.Value >= 'a' && c.Value <= 'z')
            c.Value -= 'a' - 'A';
        table[raw] = c;
    }
    return table;
}

constexpr TStrCmpOptions kAllOptions =
    scoCaseSensitive | scoLigatureSensitive | scoAccentSensitive;

// One table for each set of options.
constexpr std::array<OwnCharTable, kAllOptions + 1> kOwnCharTables = [] {
    std::array<OwnCharTable, kAllOptions + 1> tables{};
    for (TStrCmpOptions options = 0; options <= kAllOptions; ++options)
        tables[options] = MakeOwnCharTable(options);
    return tables;
}();

// Reads one text for the own ordering, one mapped character per step.
template <typename Unit>
class OwnOrderReader {
public:
    OwnOrderReader(const Unit* text, size_t length, const OwnCharTable& table)
        : FPos(text), FEnd(text + length), FTable(table) {}

    bool AtEnd() const { return FPos == FEnd && !FSecondS; }
    // The step at which the first accent not yet forgotten was read.
    size_t AccentStep = kNoAccent;

    uint32_t Next(size_t step)
    {
        if (FSecondS) {
            FSecondS = false;
            return FTable['s'].Value;
        }
        const uint32_t raw = *FPos++;
        if (raw > 0xFF)
            return raw; // no folding above Latin-1
        const OwnChar& c = FTable[raw];
        if (c.Accent && AccentStep == kNoAccent)
            AccentStep = step;
        FSecondS = c.TwoS;
        return c.Value;
    }

private:
    const Unit* FPos;
    const Unit* FEnd;
    const OwnCharTable& FTable;
    bool FSecondS = false;
};

template <typename Unit>
int CompareOwn(const Unit* text1, size_t length1, const Unit* text2, size_t length2,
               TStrCmpOptions options)
{
    // A common beginning maps alike in both texts, and any accent in it sits
    // at the same step in both and so does not count: skip it.
    const size_t common = static_cast<size_t>(
        std::mismatch(text1, text1 + std::min(length1, length2), text2).first - text1);
    const OwnCharTable& table = kOwnCharTables[options & kAllOptions];
    OwnOrderReader<Unit> a(text1 + common, length1 - common, table);
    OwnOrderReader<Unit> b(text2 + common, length2 - common, table);
    for (size_t step = 0;; ++step) {
        if (a.AtEnd() || b.AtEnd()) {
            if (!a.AtEnd())
                return 1;
            if (!b.AtEnd())
                return -1;
            if (a.AccentStep == b.AccentStep)
                return 0;
            if (a.AccentStep == kNoAccent)
                return -1;
            if (b.AccentStep == kNoAccent)
                return 1;
            return a.AccentStep < b.AccentStep ? 1 : -1;
        }
        const uint32_t ca = a.Next(step);
        const uint32_t cb = b.Next(step);
        if (a.AccentStep == b.AccentStep) // an accent at the same place does not count
            a.AccentStep = b.AccentStep = kNoAccent;
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
}

bool IsOwnLower(uint32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7);
}

bool IsOwnUpper(uint32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
}

constexpr char16_t kSmallYDiaeresis = u'\u00FF';
constexpr char16_t kCapitalYDiaeresis = u'\u0178';

} // namespace

int CompareOwnOrder(std::string_view text1, std::string_view text2, TStrCmpOptions options)
{
    return CompareOwn(reinterpret_cast<const unsigned char*>(text1.data()), text1.size(),
                      reinterpret_cast<const unsigned char*>(text2.data()), text2.size(),
                      options);
}

int CompareOwnOrder(std::u16string_view text1, std::u16string_view text2, TStrCmpOptions options)
{
    return CompareOwn(text1.data(), text1.size(), text2.data(), text2.size(), options);
}

// 8-bit text is stored in the platform's code page (Windows-1250), where the
// bytes 0xFF and 0x9F are "˙" and "ź", not ÿ and Ÿ; so the ANSI form leaves
// them alone instead of turning one into the other. The other pairs (á/Á,
// ő/Ő, ű/Ű, ...) lie 32 apart in that code page as well.
std::string OwnUpperCase(std::string_view text)
{
    std::string mapped(text);
    for (char& c : mapped) {
        if (IsOwnLower(static_cast<unsigned char>(c)))
            c = static_cast<char>(static_cast<unsigned char>(c) - 32);
    }
    return mapped;
}

std::string OwnLowerCase(std::string_view text)
{
    std::string mapped(text);
    for (char& c : mapped) {
        if (IsOwnUpper(static_cast<unsigned char>(c)))
            c = static_cast<char>(static_cast<unsigned char>(c) + 32);
    }
    return mapped;
}

std::u16string OwnUpperCase(std::u16string_view text)
{
    std::u16string mapped(text);
    for (char16_t& c : mapped) {
        if (c == kSmallYDiaeresis)
            c = kCapitalYDiaeresis;
        else if (IsOwnLower(c))
            c = static_cast<char16_t>(c - 32);
    }
    return mapped;
}

std::u16string OwnLowerCase(std::u16string_view text)
{
    std::u16string mapped(text);
    for (char16_t& c : mapped) {
        if (c == kCapitalYDiaeresis)
            c = kSmallYDiaeresis;
        else if (IsOwnUpper(c))
            c = static_cast<char16_t>(c + 32);
    }
    return mapped;
}
