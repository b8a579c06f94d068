// Runs lexorda-admin as a real process and captures what it prints.
#pragma once

#include <string>
#include <vector>

struct TAdminResult {
    int ExitCode;
    std::string Out;
    std::string Err;
};

TAdminResult RunAdmin(const std::vector<std::string>& args);
