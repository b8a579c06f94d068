#include "tools/admin/AdminArgs.h"

#include <charconv>

std::optional<long long> ParseInteger(const std::string& text) {
    long long value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

std::optional<std::string> OptionValue(const TAdminArgs& args, const std::string& option) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] != option) continue;
        if (i + 1 >= args.size()) throw TAdminUsageError{option + " needs a value"};
        return args[i + 1];
    }
    return std::nullopt;
}
