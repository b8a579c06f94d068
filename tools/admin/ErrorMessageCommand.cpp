// error-message CODE: the engine's message template of an error code (1 to 190)
// or, for 0 and negative codes, the handle API's result text.
#include <ostream>

#include "engine/core/TdbMessages.h"
#include "engine/core/dwUtils.h"
#include "tools/admin/AdminArgs.h"

int RunErrorMessageCommand(const TAdminArgs& args, std::ostream& out, std::ostream& err) {
    const auto code = args.size() == 1 ? ParseInteger(args[0]) : std::nullopt;
    if (!code) throw TAdminUsageError{"expected one error code"};
    if (*code >= kTdbFirstErrorCode && *code <= kTdbLastErrorCode) {
        const std::u16string_view text = TdbMessageTemplate(static_cast<int>(*code));
        if (text.empty()) {
            err << "engine error " << *code << " has no message\n";
            return kAdminFailed;
        }
        out << Utf16ToUtf8(text) << '\n';
        return kAdminOk;
    }
    if (*code <= 0 && *code >= INT32_MIN) {
        out << Utf16ToUtf8(TdbApiErrorMessage(static_cast<int32_t>(*code))) << '\n';
        return kAdminOk;
    }
    err << "no engine error code or API result code: " << *code << '\n';
    return kAdminFailed;
}
