// Ciphers of encrypted tables. A stream or page cache holds a TTdbEncryption and
// lets it encipher each buffer in place just before writing and decipher it right
// after reading; the size of a buffer never changes.
#pragma once

#include <cstddef>
#include <cstdint>

class TTdbEncryption {
public:
    virtual ~TTdbEncryption() = default;
    virtual void EncryptBlock(uint8_t* Data, size_t Size) = 0;
    virtual void DecryptBlock(uint8_t* Data, size_t Size) = 0;
};
