// The engine's handle API: plain functions that return 16-bit result codes
// (0 or positive on success, a negative API result code on failure).
#pragma once

#include <cstdint>

// Copies the text of the API result code tdbError into errorMsg: at most
// maxLen characters and a terminating zero, so the buffer must hold maxLen + 1.
// Unknown codes give "Unknown error". Returns 0.
int16_t TdbGetErrorMsg(int32_t tdbError, char16_t* errorMsg, int32_t maxLen);
