/*
 * Turns a negative handle-API result into an exception. The text is built from the engine's
 * message for the code, followed, when the session records one, by its reason text.
 * Interface-misuse codes raise a plain EDatabaseError. Every other code raises EZererAZError,
 * which carries both codes.
 */
#include "dataaccess/ZererAZError.h"

#include "engine/core/TdbEng.h"

#include <array>

namespace {

constexpr int kMessageLength = 255;

// The API codes that report a misuse of the interface rather than an engine
// failure: they carry no reason and raise the framework's own error.
bool IsInterfaceError(int32_t code) {
    switch (code) {
    case -101: case -102: case -104: case -105: case -106: case -107: case -108: case -203: return true;
    default: return false;
    }
}

std::u16string ApiMessage(int32_t code) {
    // Code -100 gets no API message of its own; RaiseTdbError then uses the session's reason text
    // in its place.
    if (code == -100)
        return {};
    std::array<char16_t, kMessageLength + 1> text{};
    TdbGetErrorMsg(code, text.data(), kMessageLength);
    return text.data();
}

}  // namespace

void RaiseTdbError(int16_t sessHdl, int32_t code, const std::u16string& context) {
    std::u16string message = ApiMessage(code);
    if (IsInterfaceError(code))
        throw EDatabaseError(context + u": " + message);
    int16_t reason = 0;
    std::array<char16_t, kMessageLength + 1> reasonText{};
    // With sessHdl 0 no reason is read, so reason stays 0.
    if (sessHdl > 0)
        TdbSessGetLastError(sessHdl, reason, reasonText.data(), kMessageLength);
    const auto apiCode = static_cast<int16_t>(code);
    // With a reason present, the message gets ". " and the reason text appended. For -100, only
    // the reason text is shown.
    if (reason != 0 && code != -100)
        throw EZererAZError(apiCode, reason, context + u": " + message + u". " + reasonText.data());
    if (reason != 0)
        message = reasonText.data();
    throw EZererAZError(apiCode, reason, context + u": " + message);
}

// Only the first "%d" is replaced: "Active index has only %d fields" with 3 gives "Active index
// has only 3 fields".
std::u16string FormatContext(const std::u16string& context, int32_t number) {
    std::u16string result = context;
    const size_t at = result.find(u"%d");
    if (at != std::u16string::npos) {
        const std::string digits = std::to_string(number);
        result.replace(at, 2, std::u16string(digits.begin(), digits.end()));
    }
    return result;
}
