// sample-words N [--seed S]: N dictionary-like entries as TSV (DEU, HUN, LEIR),
// the same for the same N and seed: German and Hungarian terms of realistic
// lengths built from word parts with their accented letters, and descriptions
// of 20 to 400 characters, some with line breaks. For benchmarks and tests at
// scale; data/deu_hun.tsv holds the real word list.
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tools/admin/AdminArgs.h"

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

class TSampleWords {
public:
    explicit TSampleWords(uint32_t seed) : FRandom(seed) {}

    // A number from 0 to n - 1.
    size_t Draw(size_t n) { return static_cast<size_t>(FRandom() % n); }

    std::string Term(const std::vector<std::string>& parts, bool capital) {
        std::string term;
        const size_t count = 1 + Draw(3);
        for (size_t i = 0; i < count; ++i) term += parts[Draw(parts.size())];
        if (Draw(8) == 0) term += " " + parts[Draw(parts.size())];
        if (capital && !term.empty() && term[0] >= 'a' && term[0] <= 'z') term[0] = static_cast<char>(term[0] - 32);
        return term;
    }

    std::string Description(const std::string& deu, bool noun) {
        std::string text = kKinds[noun ? 0 : 1 + Draw(kKinds.size() - 1)];
        if (noun) text += ": " + kArticles[Draw(kArticles.size())] + " " + deu + ", -e";
        const size_t target = 20 + Draw(381);
        bool breakDone = false;
        while (Utf8Length(text) < target) {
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
        return text;
    }

    static size_t Utf8Length(const std::string& text) {
        size_t length = 0;
        for (unsigned char c : text) length += (c & 0xC0) != 0x80;
        return length;
    }

private:
    std::mt19937 FRandom;
};

} // namespace

int RunSampleWordsCommand(const TAdminArgs& args, std::ostream& out, std::ostream&) {
    if (args.empty()) throw TAdminUsageError{"expected the number of entries"};
    const auto count = ParseInteger(args[0]);
    if (!count || *count < 0) throw TAdminUsageError{"the number of entries is a number"};
    for (size_t i = 1; i < args.size(); i += 2)
        if (args[i] != "--seed") throw TAdminUsageError{"unexpected argument " + args[i]};
    const auto seedText = OptionValue(args, "--seed");
    const auto seed = seedText ? ParseInteger(*seedText) : std::optional<long long>(1);
    if (!seed || *seed < 0 || *seed > UINT32_MAX) throw TAdminUsageError{"--seed takes a number"};

    TSampleWords words(static_cast<uint32_t>(*seed));
    out << "DEU\tHUN\tLEIR\n";
    for (long long i = 0; i < *count; ++i) {
        const bool noun = words.Draw(2) == 0;
        // At most four parts of at most nine letters: within the 40 characters of a term.
        const std::string deu = words.Term(kGermanParts, noun);
        const std::string hun = words.Term(kHungarianParts, false);
        out << deu << '\t' << hun << '\t' << words.Description(deu, noun) << '\n';
    }
    return kAdminOk;
}
