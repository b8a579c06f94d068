/*
 * Builds random dictionary entries from the seeded generator that TSampleWords holds. Next first
 * draws whether the entry is a noun, then builds a German term (capitalized for nouns), a
 * Hungarian term, and a description that starts with a word kind. Every random choice goes through
 * Draw in a fixed order, so the sequence of entries depends only on the seed. Lengths are counted
 * in UTF-8 characters, not bytes, because the word parts carry accented letters.
 */
#include "tools/admin/SampleWords.h"

#include <vector>

namespace {

const std::vector<std::string> kGermanParts = {
    "haus", "baum", "straße", "tür", "schlüssel", "bücher", "mädchen", "grüß", "ober", "fläche", "zeit",
    "ung", "keit", "heit", "wald", "berg", "fluss", "über", "größe", "blumen", "kind", "garten", "stadt",
    "fenster", "wasser", "licht", "spiel", "zug", "bahn", "hof", "schön", "müde", "süß", "weiß", "öl",
    "käse", "brot", "fuß", "ball", "arbeit", "schule", "lehr", "gemüse", "stück", "kälte", "wärme", "ost",
    "nord", "süd", "west", "könig", "reich", "land", "schaft", "übung", "prüfung", "äpfel", "bäcker"};
const std::vector<std::string> kHungarianParts = {
    "ház", "fa", "ablak", "kert", "szél", "erő", "tűz", "gyü", "mölcs", "víz", "csa", "lád", "ké", "nyér",
    "könyv", "út", "ünnep", "hű", "ség", "mű", "hely", "fő", "őr", "sző", "lő", "ajtó", "kulcs", "vonat",
    "iskola", "tanár", "föld", "ország", "király", "szép", "fáradt", "édes", "fehér", "olaj", "sajt", "láb",
    "labda", "munka", "zöld", "ség", "darab", "hideg", "meleg", "kelet", "nyugat", "észak", "dél", "pék",
    "virág", "város", "játék", "fény", "idő", "felület", "nagy", "kis", "öröm", "bú", "tő", "rész"};
const std::vector<std::string> kArticles = {"der", "die", "das"};
const std::vector<std::string> kKinds = {"főnév", "ige", "melléknév", "határozószó"};

// Counts each byte that is not a UTF-8 continuation byte (10xxxxxx), so the two-byte "ß" counts as
// one character.
size_t Utf8Length(const std::string& text) {
    size_t length = 0;
    for (unsigned char c : text) length += (c & 0xC0) != 0x80;
    return length;
}

} // namespace

TSampleEntry TSampleWords::Next() {
    const bool noun = Draw(2) == 0;
    // At most four parts of at most nine letters: within the 40 characters of a term.
    TSampleEntry entry;
    entry.Deu = Term(true, noun);
    entry.Hun = Term(false, false);
    entry.Leir = Description(entry.Deu, noun);
    return entry;
}

std::string TSampleWords::Term(bool german, bool capital) {
    const std::vector<std::string>& parts = german ? kGermanParts : kHungarianParts;
    std::string term;
    // A term has one to three parts, and with a chance of 1 in 8 a space and one more part are
    // added.
    const size_t count = 1 + Draw(3);
    for (size_t i = 0; i < count; ++i) term += parts[Draw(parts.size())];
    if (Draw(8) == 0) term += " " + parts[Draw(parts.size())];
    // Only an ASCII first letter is upper-cased, by subtracting 32. A term that starts with a
    // multi-byte letter such as "ü" stays as it is.
    if (capital && !term.empty() && term[0] >= 'a' && term[0] <= 'z') term[0] = static_cast<char>(term[0] - 32);
    return term;
}

std::string TSampleWords::Description(const std::string& deu, bool noun) {
    // A noun always gets the first kind; any other entry draws one of the remaining three kinds.
    std::string text = kKinds[noun ? 0 : 1 + Draw(kKinds.size() - 1)];
    if (noun) text += ": " + kArticles[Draw(kArticles.size())] + " " + deu + ", -e";
    // The target is 20 to 400 characters. Whole words are appended until the target is reached, so
    // the text can overshoot it by up to one word before the trimming below.
    const size_t target = 20 + Draw(381);
    bool breakDone = false;
    while (Utf8Length(text) < target) {
        // There is at most one break, and only after the text passes 40 characters. It is written
        // as a backslash and an n, as in the TSV.
        if (!breakDone && Utf8Length(text) > 40 && Draw(3) == 0) {
            text += "\\n";
            breakDone = true;
        } else {
            text += ' ';
        }
        text += Draw(2) ? kHungarianParts[Draw(kHungarianParts.size())] : kGermanParts[Draw(kGermanParts.size())];
    }
    // Whole characters only, never more than 400 of them.
    while (Utf8Length(text) > 400) text.pop_back();
    while (!text.empty() && (static_cast<uint8_t>(text.back()) & 0xC0) == 0x80) text.pop_back();
    while (!text.empty() && (static_cast<uint8_t>(text.back()) & 0x80) != 0) text.pop_back();
    // The trimming leaves the text ending in an ASCII byte or empty. Trailing continuation bytes
    // go first, then every trailing non-ASCII byte, so an ending "süß" is cut back to "s".
    return text;
}
