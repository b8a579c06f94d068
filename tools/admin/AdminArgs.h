// Small helpers for reading subcommand arguments.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>

#include "engine/storage/dwCrypt.h"
#include "tools/admin/AdminCommand.h"

// The whole text as a decimal integer, or nothing.
std::optional<long long> ParseInteger(const std::string& text);

// The value after an option ("--level 6"), or nothing when the option is absent.
// Throws TAdminUsageError when the option is the last argument.
std::optional<std::string> OptionValue(const TAdminArgs& args, const std::string& option);

struct TAdminUsageError {
    std::string Text;
};

// none, protection, classic, fast, blowfish or rijndael; throws TAdminUsageError otherwise.
TdwEncryptionMethod ParseEncryptionMethod(const std::string& text);

// Throws TAdminUsageError for an argument after the first Positional ones that is
// neither "--key K" nor one of Flags.
void CheckOptions(const TAdminArgs& args, size_t positional, std::initializer_list<const char*> flags);
