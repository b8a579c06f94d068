// Engine exceptions and the helpers that raise them.
//
// ETdbEngine carries a positive engine error code (1..190) and its formatted
// message, or code 9999: the non-critical internal exception that only
// unwinds the stack after the real error was recorded as the session's last
// error. ETdbCompilerError adds where in an expression or program module the
// error lies.
#pragma once

#include "engine/core/TdbMessages.h"
#include "engine/core/dwUtils.h"

#include <cstdint>
#include <string>

constexpr int16_t kTdbSilentErrorCode = 9999;

class ETdbEngine : public Exception {
public:
    // Message: the template of code filled from args; the bare template when
    // the arguments do not fit; a fixed sentence for code 9999.
    ETdbEngine(int16_t code, const TTdbMsgArgs& args);
    // The same with the single text argument description.
    ETdbEngine(int16_t code, const std::u16string& description);
    // message is taken as it is.
    static ETdbEngine CreateMsg(int16_t code, std::u16string message);

    int16_t Code() const { return FCode; }

private:
    struct MessageAsIs {};
    ETdbEngine(int16_t code, std::u16string message, MessageAsIs);
    int16_t FCode;
};

class ETdbCompilerError : public ETdbEngine {
public:
    ETdbCompilerError(int16_t code, std::u16string unitName, std::u16string line,
                      int32_t lineNo, int32_t charNo, const TTdbMsgArgs& args);

    // The program module, empty for a filter or index expression.
    const std::u16string& ErrorUnitName() const { return FErrorUnitName; }
    // The text of the offending line or expression.
    const std::u16string& ErrorLine() const { return FErrorLine; }
    int32_t ErrorLineNo() const { return FErrorLineNo; }
    int32_t ErrorCharNo() const { return FErrorCharNo; }

private:
    std::u16string FErrorUnitName;
    std::u16string FErrorLine;
    int32_t FErrorLineNo;
    int32_t FErrorCharNo;
};

// Engine results are 0 or positive on success and the negated error code on
// failure. Raises ETdbEngine with code -result and args when result is
// negative; otherwise returns result unchanged.
int32_t RaiseOnNegative(int32_t result, const TTdbMsgArgs& args = {});

// For a failure the callee has already recorded as last error: raises the
// silent code 9999 when result is negative; otherwise returns result.
int32_t RaiseSilentlyOnNegative(int32_t result);

[[noreturn]] void RaiseEngineError(int16_t code, const std::u16string& description);
