#include "engine/expr/dwStrUtils.h"

#include <algorithm>
#include <array>

namespace {

// A character of Windows-1250 (the code page of stored 8-bit text) and the
// base letter it folds to, 0 for a symbol; bytes the code page leaves
// unassigned stand for U+0080..U+009F.
struct Cp1250Char {
    char16_t Code;
    char Base;
};

// Bytes 0x80..0xFF.
constexpr std::array<Cp1250Char, 128> kCp1250 = {{
    {0x20AC, 0  }, // 80 €
    {0x0081, 0  }, // 81 control 0081
    {0x201A, 0  }, // 82 ‚
    {0x0083, 0  }, // 83 control 0083
    {0x201E, 0  }, // 84 „
    {0x2026, 0  }, // 85 …
    {0x2020, 0  }, // 86 †
    {0x2021, 0  }, // 87 ‡
    {0x0088, 0  }, // 88 control 0088
    {0x2030, 0  }, // 89 ‰
    {0x0160, 'S'}, // 8A Š
    {0x2039, 0  }, // 8B ‹
    {0x015A, 'S'}, // 8C Ś
    {0x0164, 'T'}, // 8D Ť
    {0x017D, 'Z'}, // 8E Ž
    {0x0179, 'Z'}, // 8F Ź
    {0x0090, 0  }, // 90 control 0090
    {0x2018, 0  }, // 91 ‘
    {0x2019, 0  }, // 92 ’
    {0x201C, 0  }, // 93 “
    {0x201D, 0  }, // 94 ”
    {0x2022, 0  }, // 95 •
    {0x2013, 0  }, // 96 –
    {0x2014, 0  }, // 97 —
    {0x0098, 0  }, // 98 control 0098
    {0x2122, 0  }, // 99 ™
    {0x0161, 's'}, // 9A š
    {0x203A, 0  }, // 9B ›
    {0x015B, 's'}, // 9C ś
    {0x0165, 't'}, // 9D ť
    {0x017E, 'z'}, // 9E ž
    {0x017A, 'z'}, // 9F ź
    {0x00A0, 0  }, // A0 no-break space
    {0x02C7, 0  }, // A1 ˇ
    {0x02D8, 0  }, // A2 ˘
    {0x0141, 'L'}, // A3 Ł
    {0x00A4, 0  }, // A4 ¤
    {0x0104, 'A'}, // A5 Ą
    {0x00A6, 0  }, // A6 ¦
    {0x00A7, 0  }, // A7 §
    {0x00A8, 0  }, // A8 ¨
    {0x00A9, 0  }, // A9 ©
    {0x015E, 'S'}, // AA Ş
    {0x00AB, 0  }, // AB «
    {0x00AC, 0  }, // AC ¬
    {0x00AD, 0  }, // AD soft hyphen
    {0x00AE, 0  }, // AE ®
    {0x017B, 'Z'}, // AF Ż
    {0x00B0, 0  }, // B0 °
    {0x00B1, 0  }, // B1 ±
    {0x02DB, 0  }, // B2 ˛
    {0x0142, 'l'}, // B3 ł
    {0x00B4, 0  }, // B4 ´
    {0x00B5, 0  }, // B5 µ
    {0x00B6, 0  }, // B6 ¶
    {0x00B7, 0  }, // B7 ·
    {0x00B8, 0  }, // B8 ¸
    {0x0105, 'a'}, // B9 ą
    {0x015F, 's'}, // BA ş
    {0x00BB, 0  }, // BB »
    {0x013D, 'L'}, // BC Ľ
    {0x02DD, 0  }, // BD ˝
    {0x013E, 'l'}, // BE ľ
    {0x017C, 'z'}, // BF ż
    {0x0154, 'R'}, // C0 Ŕ
    {0x00C1, 'A'}, // C1 Á
    {0x00C2, 'A'}, // C2 Â
    {0x0102, 'A'}, // C3 Ă
    {0x00C4, 'A'}, // C4 Ä
    {0x0139, 'L'}, // C5 Ĺ
    {0x0106, 'C'}, // C6 Ć
    {0x00C7, 'C'}, // C7 Ç
    {0x010C, 'C'}, // C8 Č
    {0x00C9, 'E'}, // C9 É
    {0x0118, 'E'}, // CA Ę
    {0x00CB, 'E'}, // CB Ë
    {0x011A, 'E'}, // CC Ě
    {0x00CD, 'I'}, // CD Í
    {0x00CE, 'I'}, // CE Î
    {0x010E, 'D'}, // CF Ď
    {0x0110, 'D'}, // D0 Đ
    {0x0143, 'N'}, // D1 Ń
    {0x0147, 'N'}, // D2 Ň
    {0x00D3, 'O'}, // D3 Ó
    {0x00D4, 'O'}, // D4 Ô
    {0x0150, 'O'}, // D5 Ő
    {0x00D6, 'O'}, // D6 Ö
    {0x00D7, 0  }, // D7 ×
    {0x0158, 'R'}, // D8 Ř
    {0x016E, 'U'}, // D9 Ů
    {0x00DA, 'U'}, // DA Ú
    {0x0170, 'U'}, // DB Ű
    {0x00DC, 'U'}, // DC Ü
    {0x00DD, 'Y'}, // DD Ý
    {0x0162, 'T'}, // DE Ţ
    {0x00DF, 's'}, // DF ß
    {0x0155, 'r'}, // E0 ŕ
    {0x00E1, 'a'}, // E1 á
    {0x00E2, 'a'}, // E2 â
    {0x0103, 'a'}, // E3 ă
    {0x00E4, 'a'}, // E4 ä
    {0x013A, 'l'}, // E5 ĺ
    {0x0107, 'c'}, // E6 ć
    {0x00E7, 'c'}, // E7 ç
    {0x010D, 'c'}, // E8 č
    {0x00E9, 'e'}, // E9 é
    {0x0119, 'e'}, // EA ę
    {0x00EB, 'e'}, // EB ë
    {0x011B, 'e'}, // EC ě
    {0x00ED, 'i'}, // ED í
    {0x00EE, 'i'}, // EE î
    {0x010F, 'd'}, // EF ď
    {0x0111, 'd'}, // F0 đ
    {0x0144, 'n'}, // F1 ń
    {0x0148, 'n'}, // F2 ň
    {0x00F3, 'o'}, // F3 ó
    {0x00F4, 'o'}, // F4 ô
    {0x0151, 'o'}, // F5 ő
    {0x00F6, 'o'}, // F6 ö
    {0x00F7, 0  }, // F7 ÷
    {0x0159, 'r'}, // F8 ř
    {0x016F, 'u'}, // F9 ů
    {0x00FA, 'u'}, // FA ú
    {0x0171, 'u'}, // FB ű
    {0x00FC, 'u'}, // FC ü
    {0x00FD, 'y'}, // FD ý
    {0x0163, 't'}, // FE ţ
    {0x02D9, 0  }, // FF ˙
}};

// The base letters of Latin-1 characters U+00C0..U+00FF, for UTF-16 text that
// holds characters Windows-1250 lacks (À, Ñ, Ø, ...); 0 for none.
constexpr std::array<char, 64> kLatin1BaseLetters = [] {
    std::array<char, 64> table{};
    auto set = [&table](int from, int to, char base) {
        for (int c = from; c <= to; ++c)
            table[c - 0xC0] = base;
    };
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

// The Windows-1250 characters above U+00FF with their bytes, by code, so that
// UTF-16 text finds the byte whose reading it must share.
struct WideCp1250Char {
    char16_t Code;
    uint8_t Byte;
};
constexpr size_t kWideCp1250Count = [] {
    size_t count = 0;
    for (const Cp1250Char& c : kCp1250)
        count += c.Code > 0xFF ? 1 : 0;
    return count;
}();
constexpr std::array<WideCp1250Char, kWideCp1250Count> kWideCp1250 = [] {
    std::array<WideCp1250Char, kWideCp1250Count> table{};
    size_t n = 0;
    for (size_t i = 0; i < kCp1250.size(); ++i)
        if (kCp1250[i].Code > 0xFF)
            table[n++] = {kCp1250[i].Code, static_cast<uint8_t>(0x80 + i)};
    std::sort(table.begin(), table.end(),
              [](const WideCp1250Char& a, const WideCp1250Char& b) { return a.Code < b.Code; });
    return table;
}();

constexpr uint32_t kSharpS = 0xDF;
constexpr uint32_t kDelete = 0x7F;
constexpr uint32_t kLargest = 0x10000; // above every other mapped character of both forms
constexpr size_t kNoAccent = SIZE_MAX;

// What one character reads as under a set of options: a letter folds to its
// base letter, a symbol stands for its code.
struct OwnChar {
    uint32_t Value;
    bool Accent; // records an accent position
    bool TwoS;   // ß read as "ss": a second s follows
};
using OwnCharTable = std::array<OwnChar, 256>;

constexpr OwnChar Folded(OwnChar c, TStrCmpOptions options)
{
    if (!(options & scoCaseSensitive) && c.Value >= 'a' && c.Value <= 'z')
        c.Value -= 'a' - 'A';
    return c;
}

// The bytes of 8-bit text, read as Windows-1250.
constexpr OwnCharTable MakeAnsiTable(TStrCmpOptions options)
{
    OwnCharTable table{};
    for (uint32_t raw = 0; raw <= 0xFF; ++raw) {
        OwnChar c{raw, false, false};
        if (raw == '^') {
            c.Value = ' ';
        } else if (raw == kSharpS && !(options & scoLigatureSensitive)) {
            c = {'s', false, true};
        } else if (raw == kDelete) {
            c.Value = kLargest;
        } else if (raw >= 0x80) {
            const Cp1250Char& ch = kCp1250[raw - 0x80];
            c.Value = ch.Base != 0 ? static_cast<uint32_t>(ch.Base) : ch.Code;
            c.Accent = (options & scoAccentSensitive) != 0;
        }
        table[raw] = Folded(c, options);
    }
    return table;
}

// UTF-16 code units 0x00..0xFF: a character Windows-1250 holds reads as its
// byte does in 8-bit text, any other by its Latin-1 base letter or its code.
constexpr OwnCharTable MakeWideTable(TStrCmpOptions options, const OwnCharTable& ansi)
{
    OwnCharTable table{};
    for (uint32_t code = 0; code <= 0xFF; ++code) {
        table[code] = ansi[code];
        if (code < 0x80)
            continue;
        bool inCp1250 = false;
        for (size_t i = 0; i < kCp1250.size(); ++i) {
            if (kCp1250[i].Code == code) {
                table[code] = ansi[0x80 + i];
                inCp1250 = true;
            }
        }
        if (inCp1250)
            continue;
        const char base = code >= 0xC0 ? kLatin1BaseLetters[code - 0xC0] : 0;
        table[code] = Folded({base != 0 ? static_cast<uint32_t>(base) : code,
                              (options & scoAccentSensitive) != 0, false},
                             options);
    }
    return table;
}

constexpr TStrCmpOptions kAllOptions =
    scoCaseSensitive | scoLigatureSensitive | scoAccentSensitive;

// One table of each form for each set of options.
struct OwnCharTables {
    OwnCharTable Ansi;
    OwnCharTable Wide;
};
constexpr std::array<OwnCharTables, kAllOptions + 1> kOwnCharTables = [] {
    std::array<OwnCharTables, kAllOptions + 1> tables{};
    for (TStrCmpOptions options = 0; options <= kAllOptions; ++options) {
        tables[options].Ansi = MakeAnsiTable(options);
        tables[options].Wide = MakeWideTable(options, tables[options].Ansi);
    }
    return tables;
}();

// How a character above U+00FF reads: as its Windows-1250 byte, else by code.
const OwnChar* WideCp1250Reading(uint32_t code, const OwnCharTables& tables)
{
    const auto found = std::lower_bound(
        kWideCp1250.begin(), kWideCp1250.end(), code,
        [](const WideCp1250Char& c, uint32_t value) { return c.Code < value; });
    if (found == kWideCp1250.end() || found->Code != code)
        return nullptr;
    return &tables.Ansi[found->Byte];
}

// Reads one text for the own ordering, one mapped character per step.
template <typename Unit>
class OwnOrderReader {
public:
    OwnOrderReader(const Unit* text, size_t length, const OwnCharTables& tables)
        : FPos(text), FEnd(text + length), FTables(tables),
          FTable(sizeof(Unit) == 1 ? tables.Ansi : tables.Wide) {}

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
        const OwnChar* c = raw <= 0xFF ? &FTable[raw] : WideCp1250Reading(raw, FTables);
        if (c == nullptr)
            return raw; // a character Windows-1250 lacks compares by code
        if (c->Accent && AccentStep == kNoAccent)
            AccentStep = step;
        FSecondS = c->TwoS;
        return c->Value;
    }

private:
    const Unit* FPos;
    const Unit* FEnd;
    const OwnCharTables& FTables;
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
    const OwnCharTables& tables = kOwnCharTables[options & kAllOptions];
    OwnOrderReader<Unit> a(text1 + common, length1 - common, tables);
    OwnOrderReader<Unit> b(text2 + common, length2 - common, tables);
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

// A folded character in bytes that keep its order, never 0: below 0xFE one
// byte (the value + 1), else 0xFF and the value - 0xFE in two bytes (every
// value is at most kLargest).
void AppendOwnValue(uint32_t value, std::string& key)
{
    if (value < 0xFE) {
        key.push_back(static_cast<char>(value + 1));
        return;
    }
    const uint32_t rest = value - 0xFE;
    key.push_back(static_cast<char>(0xFF));
    key.push_back(static_cast<char>(rest >> 8));
    key.push_back(static_cast<char>(rest & 0xFF));
}

// CompareOwn decides equal folded texts by the first step at which one text
// records an accent and the other does not: the one with the accent is
// greater. The steps' accent bits, compared as bytes, say the same.
template <typename Unit>
void AppendOwnKey(const Unit* text, size_t length, TStrCmpOptions options, std::string& key)
{
    const OwnCharTables& tables = kOwnCharTables[options & kAllOptions];
    const OwnCharTable& table = sizeof(Unit) == 1 ? tables.Ansi : tables.Wide;
    std::string accents;
    uint8_t bits = 0;
    size_t steps = 0;
    const bool accentSensitive = (options & scoAccentSensitive) != 0;
    auto step = [&](uint32_t value, bool accent) {
        AppendOwnValue(value, key);
        if (!accentSensitive)
            return;
        bits = static_cast<uint8_t>(bits | (accent ? 0x80 >> (steps % 8) : 0));
        if (++steps % 8 == 0) {
            accents.push_back(static_cast<char>(bits));
            bits = 0;
        }
    };
    for (size_t i = 0; i < length; ++i) {
        const uint32_t raw = text[i];
        const OwnChar* c = raw <= 0xFF ? &table[raw] : WideCp1250Reading(raw, tables);
        if (c == nullptr) {
            step(raw, false);
            continue;
        }
        step(c->Value, c->Accent);
        if (c->TwoS)
            step(table['s'].Value, false);
    }
    key.push_back(0);
    if (steps % 8 != 0)
        accents.push_back(static_cast<char>(bits));
    key += accents;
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

void AppendOwnOrderSortKey(std::string_view text, TStrCmpOptions options, std::string& key)
{
    AppendOwnKey(reinterpret_cast<const unsigned char*>(text.data()), text.size(), options, key);
}

void AppendOwnOrderSortKey(std::u16string_view text, TStrCmpOptions options, std::string& key)
{
    AppendOwnKey(text.data(), text.size(), options, key);
}

uint32_t OwnOrderCharClass(uint8_t code, TStrCmpOptions options)
{
    const OwnChar& c = kOwnCharTables[(options | scoLigatureSensitive) & kAllOptions].Ansi[code];
    return c.Value << 1 | (c.Accent ? 1U : 0U);
}

uint32_t OwnOrderCharClass(char16_t code, TStrCmpOptions options)
{
    const OwnCharTables& tables = kOwnCharTables[(options | scoLigatureSensitive) & kAllOptions];
    const OwnChar* c = code <= 0xFF ? &tables.Wide[code] : WideCp1250Reading(code, tables);
    if (c == nullptr)
        return static_cast<uint32_t>(code) << 1; // compares by code, no accent
    return c->Value << 1 | (c->Accent ? 1U : 0U);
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
