/*
 * Builds and throws the framework's exceptions. EDatabaseError keeps the UTF-16 message and a
 * UTF-8 copy made at construction, which what() returns.
 */
#include "platform/dataset/DatabaseError.h"

#include "platform/locale/CodePages.h"

namespace {
constexpr uint32_t kUtf8CodePage = 65001;
}

EDatabaseError::EDatabaseError(std::u16string message)
    : FMessage(std::move(message)), FMessageUtf8(platform::locale::Utf16ToAnsi(FMessage, kUtf8CodePage)) {}

void Abort() {
    throw EAbort();
}

void DatabaseError(const std::u16string& message) {
    throw EDatabaseError(message);
}

// Only the first "%s" is replaced, and a message without one comes back unchanged.
std::u16string FormatMessage(const std::u16string& message, const std::u16string& argument) {
    std::u16string text = message;
    const size_t at = text.find(u"%s");
    if (at != std::u16string::npos)
        text.replace(at, 2, argument);
    return text;
}

void DatabaseErrorFmt(const std::u16string& message, const std::u16string& argument) {
    throw EDatabaseError(FormatMessage(message, argument));
}
