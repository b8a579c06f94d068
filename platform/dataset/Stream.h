// A byte stream as blob and memo fields use it: read, write and seek over a
// field's content.
#pragma once

#include <cstdint>
#include <string>

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
    virtual ~TStream() = default;
    // Returns the number of bytes read, at most count (0 at the end).
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    // Returns the number of bytes written.
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // Returns the new position.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

    int64_t Size();
    // The whole content from the beginning; leaves the position at the end.
    std::string ReadAll();
};
