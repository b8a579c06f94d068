/*
 * Expands ligatures by looking each UTF-16 unit up in a fixed table of Latin ligatures and
 * presentation forms; ExpandedLigatureLength counts with the same lookup, so it always equals the
 * expanded text's size.
 */
#include "platform/locale/Ligatures.h"

namespace platform::locale {

namespace {

struct Ligature {
    char16_t Character;
    std::u16string_view Letters;
};

// The Latin ligatures and the Latin presentation forms.
constexpr Ligature kLigatures[] = {
    {u'\u00C6', u"AE"},  {u'\u00DF', u"ss"},  {u'\u00E6', u"ae"},  {u'\u0132', u"IJ"},
    {u'\u0133', u"ij"},  {u'\u0152', u"OE"},  {u'\u0153', u"oe"},  {u'\u01C4', u"D\u017D"},
    {u'\u01C5', u"D\u017E"}, {u'\u01C6', u"d\u017E"}, {u'\u01C7', u"LJ"}, {u'\u01C8', u"Lj"},
    {u'\u01C9', u"lj"},  {u'\u01CA', u"NJ"},  {u'\u01CB', u"Nj"},  {u'\u01CC', u"nj"},
    {u'\u01F1', u"DZ"},  {u'\u01F2', u"Dz"},  {u'\u01F3', u"dz"},  {u'\uFB00', u"ff"},
    {u'\uFB01', u"fi"},  {u'\uFB02', u"fl"},  {u'\uFB03', u"ffi"}, {u'\uFB04', u"ffl"},
    {u'\uFB05', u"st"},  {u'\uFB06', u"st"},
};

} // namespace

std::u16string_view LigatureLetters(char16_t c)
{
    // No table entry lies below U+00C6, so most plain text skips the scan.
    if (c < u'\u00C6')
        return {};
    // A linear scan; the first matching entry wins.
    for (const Ligature& ligature : kLigatures) {
        if (ligature.Character == c)
            return ligature.Letters;
    }
    return {};
}

std::u16string ExpandLigatures(std::u16string_view text)
{
    std::u16string expanded;
    expanded.reserve(text.size());
    // Works per UTF-16 unit: surrogate halves never match and are copied as they are.
    for (char16_t c : text) {
        const std::u16string_view letters = LigatureLetters(c);
        if (letters.empty())
            expanded.push_back(c);
        else
            expanded.append(letters);
    }
    return expanded;
}

size_t ExpandedLigatureLength(std::u16string_view text)
{
    size_t length = 0;
    for (char16_t c : text) {
        const size_t letters = LigatureLetters(c).size();
        // A non-ligature counts 1; e.g. "ﬃx" gives 3 + 1 = 4.
        length += letters ? letters : 1;
    }
    return length;
}

} // namespace platform::locale
