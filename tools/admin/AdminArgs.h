// Small helpers for reading subcommand arguments.
#pragma once

#include <optional>
#include <string>

#include "tools/admin/AdminCommand.h"

// The whole text as a decimal integer, or nothing.
std::optional<long long> ParseInteger(const std::string& text);

// The value after an option ("--level 6"), or nothing when the option is absent.
// Throws TAdminUsageError when the option is the last argument.
std::optional<std::string> OptionValue(const TAdminArgs& args, const std::string& option);

struct TAdminUsageError {
    std::string Text;
};
