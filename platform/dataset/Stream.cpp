/*
 * Size and ReadAll rest only on the virtual Read and Seek, so every stream type gets them.
 */
#include "platform/dataset/Stream.h"

int64_t TStream::Size() {
    const int64_t position = Seek(0, soCurrent);
    const int64_t size = Seek(0, soEnd);
    // Puts the position back.
    Seek(position, soBeginning);
    return size;
}

std::string TStream::ReadAll() {
    Seek(0, soBeginning);
    std::string content;
    char chunk[4096];
    for (int64_t got; (got = Read(chunk, sizeof chunk)) > 0;)
        content.append(chunk, static_cast<size_t>(got));
    return content;
}
