#include "engine/core/TdbEng.h"

#include "engine/core/TdbMessages.h"

#include <algorithm>

int16_t TdbGetErrorMsg(int32_t tdbError, char16_t* errorMsg, int32_t maxLen) {
    if (errorMsg == nullptr) return 0;
    std::u16string_view message = TdbApiErrorMessage(tdbError);
    size_t count = std::min(message.size(), static_cast<size_t>(std::max(maxLen, 0)));
    std::copy_n(message.begin(), count, errorMsg);
    errorMsg[count] = u'\0';
    return 0;
}
