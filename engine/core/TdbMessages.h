// The engine's two message tables and the template formatter.
//
// Engine error codes 1 to 190 each have an English template with %s (text)
// and %d (integer) placeholders; codes without a template give an empty one.
// API result codes (0 and the small negative numbers the handle API returns)
// each have a fixed text; code 1 "Unknown error" stands for any code the table
// does not hold. Both tables are constant data, safe to read from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// One value that fills a placeholder: a text for %s, an integer for %d.
using TTdbMsgArg = std::variant<std::u16string, int64_t>;
using TTdbMsgArgs = std::vector<TTdbMsgArg>;

// One entry of the API result-code table.
struct TEngErrorMsg {
    int16_t Code;
    std::u16string_view Message;
};

constexpr int kTdbFirstErrorCode = 1;
constexpr int kTdbLastErrorCode = 190;

// The template of an engine error code; empty for codes without one and for
// codes outside 1..190.
std::u16string_view TdbMessageTemplate(int code);

// The API result-code table in its search order.
std::span<const TEngErrorMsg> TdbApiErrorTable();

// The text of an API result code; "Unknown error" for a code not in the table.
std::u16string_view TdbApiErrorMessage(int32_t code);

// Fills %s and %d from args in order; %% gives one "%". Returns nothing when
// the arguments do not fit: too few of them, a text where %d stands or an
// integer where %s stands, or a "%" followed by anything else. Arguments
// beyond the placeholders are ignored, so a description handed to a template
// without a placeholder is harmless.
std::optional<std::u16string> FormatTdbMessage(std::u16string_view messageTemplate,
                                               const TTdbMsgArgs& args);
