// libFuzzer entry over the table file header reader: any bytes must be read or
// refused with an engine error (ETdbEngine), never crash, hang or leak.
#include "engine/core/TdbError.h"
#include "engine/storage/TdbTableHeader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TTdbMemoryHeaderSource source(std::span<const uint8_t>(data, size));
    // A key, so that encrypted headers get as far as their signature.
    TdwCryptor cryptor(emNone, u"fuzz");
    try {
        ReadTableHeader(source, cryptor, u"Fuzz");
    } catch (const ETdbEngine&) {
    }
    return 0;
}
