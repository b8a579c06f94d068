/*
 * Builds engine exceptions and turns negative engine results into them. Every public constructor
 * funnels into the private MessageAsIs one. Messages are filled from the code's template, and when
 * FormatTdbMessage yields nothing the bare template is used.
 */
#include "engine/core/TdbError.h"

#include <utility>

namespace {

std::u16string EngineMessage(int16_t code, const TTdbMsgArgs& args) {
    if (code == kTdbSilentErrorCode)
        return u"Non-critical internal exception of the table engine; it can safely be ignored.";
    std::u16string_view messageTemplate = TdbMessageTemplate(code);
    return FormatTdbMessage(messageTemplate, args).value_or(std::u16string(messageTemplate));
}

}  // namespace

ETdbEngine::ETdbEngine(int16_t code, const TTdbMsgArgs& args)
    : ETdbEngine(code, EngineMessage(code, args), MessageAsIs{}) {}

ETdbEngine::ETdbEngine(int16_t code, const std::u16string& description)
    : ETdbEngine(code, TTdbMsgArgs{description}) {}

ETdbEngine ETdbEngine::CreateMsg(int16_t code, std::u16string message) {
    return ETdbEngine(code, std::move(message), MessageAsIs{});
}

ETdbEngine::ETdbEngine(int16_t code, std::u16string message, MessageAsIs)
    : Exception(std::move(message)), FCode(code) {}

// A compiler error formats its message like any engine error and adds the location fields.
ETdbCompilerError::ETdbCompilerError(int16_t code, std::u16string unitName, std::u16string line,
                                     int32_t lineNo, int32_t charNo, const TTdbMsgArgs& args)
    : ETdbEngine(code, args),
      FErrorUnitName(std::move(unitName)),
      FErrorLine(std::move(line)),
      FErrorLineNo(lineNo),
      FErrorCharNo(charNo) {}

int32_t RaiseOnNegative(int32_t result, const TTdbMsgArgs& args) {
    // Negating in 64 bits keeps even the lowest int32 from overflowing. For example, -37 raises
    // code 37.
    if (result < 0) throw ETdbEngine(static_cast<int16_t>(-int64_t{result}), args);
    return result;
}

int32_t RaiseSilentlyOnNegative(int32_t result) {
    // The silent code carries no arguments, and EngineMessage gives it the fixed sentence whatever
    // the arguments.
    if (result < 0) throw ETdbEngine(kTdbSilentErrorCode, TTdbMsgArgs{});
    return result;
}

void RaiseEngineError(int16_t code, const std::u16string& description) {
    throw ETdbEngine(code, description);
}
