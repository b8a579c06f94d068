// libFuzzer entry over the expression compilers: any text (the input bytes
// read as UTF-8) must compile and evaluate to a value or fail with an engine
// error, never crash, hang or leak.
#include "engine/core/dwUtils.h"
#include "fuzz/ExpressionFuzzInput.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RunExpressionFuzzInput(Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size)));
    return 0;
}
