/*
 * Helpers that parse subcommand arguments. A wrong command line is reported by throwing
 * TAdminUsageError.
 */
#include "tools/admin/AdminArgs.h"

#include <charconv>

std::optional<long long> ParseInteger(const std::string& text) {
    long long value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // The whole text must be consumed. "12x", "" and " 5" give nothing, and "-7" gives -7.
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

std::optional<std::string> OptionValue(const TAdminArgs& args, const std::string& option) {
    // Only the first occurrence of the option counts.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] != option) continue;
        if (i + 1 >= args.size()) throw TAdminUsageError{option + " needs a value"};
        return args[i + 1];
    }
    return std::nullopt;
}

TdwEncryptionMethod ParseEncryptionMethod(const std::string& text) {
    if (text == "none") return emNone;
    if (text == "protection") return emProtection;
    if (text == "classic") return emClassic1;
    if (text == "fast") return emFast;
    if (text == "blowfish") return emBlowfish;
    if (text == "rijndael") return emRijndael;
    throw TAdminUsageError{"unknown encryption " + text};
}

void CheckOptions(const TAdminArgs& args, size_t positional, std::initializer_list<const char*> flags) {
    for (size_t i = positional; i < args.size(); ++i) {
        // The value after "--key" is skipped, so a key that starts with "--" is not taken for an
        // unknown flag.
        if (args[i] == "--key") {
            ++i;
            continue;
        }
        bool known = false;
        for (const char* flag : flags) known = known || args[i] == flag;
        if (!known) throw TAdminUsageError{"unexpected argument " + args[i]};
    }
}

