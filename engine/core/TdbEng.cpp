/*
 * Gives callers of the handle API the message text of an API result code.
 */
#include "engine/core/TdbEng.h"
#include "engine/core/TdbEngHandles.h"

#include "engine/core/TdbMessages.h"

int16_t TdbGetErrorMsg(int32_t tdbError, char16_t* errorMsg, int32_t maxLen) {
    CopyToBuffer(TdbApiErrorMessage(tdbError), errorMsg, maxLen);
    return 0;
}
