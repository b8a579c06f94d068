// How the data-access components report a failed handle-API call: a negative
// result becomes an exception whose text is the operation's context, ": " and
// the engine's message for the code, plus ". " and the reason the session
// recorded when there is one.
#pragma once

#include "platform/dataset/DatabaseError.h"

#include <cstdint>
#include <string>

// A database error that also carries the API result code and the engine's
// reason code (the session's last error, negated as the API delivers it).
class EZererAZError : public EDatabaseError {
public:
    EZererAZError(int16_t tdbError, int16_t reason, std::u16string message)
        : EDatabaseError(std::move(message)), FTdbError(tdbError), FReason(reason) {}
    int16_t TdbError() const { return FTdbError; }
    int16_t Reason() const { return FReason; }

private:
    int16_t FTdbError;
    int16_t FReason;
};

// Raises the error of the API result code (below 0) for the operation named by
// context; the session's last error supplies the reason (sessHdl 0: none).
[[noreturn]] void RaiseTdbError(int16_t sessHdl, int32_t code, const std::u16string& context);

// Raises when result is negative; returns it otherwise.
inline int32_t CheckTdb(int16_t sessHdl, int32_t result, const std::u16string& context) {
    if (result < 0)
        RaiseTdbError(sessHdl, result, context);
    return result;
}

// The context text with its first "%d" replaced by the number (a "%s"
// placeholder is filled with FormatMessage of the dataset framework).
std::u16string FormatContext(const std::u16string& context, int32_t number);
