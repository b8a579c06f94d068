// sample-words N [--seed S]: N dictionary-like entries as TSV (DEU, HUN, LEIR),
// the same for the same N and seed (SampleWords.h). For benchmarks and tests at
// scale; data/deu_hun.tsv holds the real word list.
#include <ostream>

#include "tools/admin/AdminArgs.h"
#include "tools/admin/SampleWords.h"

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
        const TSampleEntry entry = words.Next();
        out << entry.Deu << '\t' << entry.Hun << '\t' << entry.Leir << '\n';
    }
    return kAdminOk;
}
