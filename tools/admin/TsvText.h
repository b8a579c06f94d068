// Values in the TSV that dump writes and import reads: inside a value a tab is
// written \t, a line break (CR LF, CR or LF) \n and a backslash \\.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The value as UTF-8 with its tabs, line breaks and backslashes escaped.
std::string EscapeTsv(std::u16string_view text);
// The value of an escaped field (line breaks come back as CR LF); nothing when
// a backslash is followed by anything but t, n or another backslash.
std::optional<std::u16string> UnescapeTsv(std::u16string_view field);
// The fields of one line, split at tabs.
std::vector<std::u16string_view> SplitTsvLine(std::u16string_view line);
