// File names compared the way the table files' home platform compares them:
// without regard to letter case (ASCII and the Latin letters of German and
// Hungarian names, e.g. "Ő" = "ő"), and wildcard patterns with "*" and "?".
// Names are UTF-8; a malformed byte compares as itself.
#pragma once

#include <string_view>

namespace platform::os {

bool NamesEqualIgnoringCase(std::string_view a, std::string_view b);

// "*" matches any run of characters, "?" exactly one; "*.*" matches every name,
// also one without a dot.
bool MatchesWildcard(std::string_view name, std::string_view pattern);

bool HasWildcard(std::string_view pattern);

} // namespace platform::os
