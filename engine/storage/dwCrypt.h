// Ciphers of encrypted tables. A stream or page cache holds a TTdbEncryption and
// lets it encipher each buffer in place just before writing and decipher it right
// after reading; the size of a buffer never changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class TTdbEncryption {
public:
    virtual ~TTdbEncryption() = default;
    virtual void EncryptBlock(uint8_t* Data, size_t Size) = 0;
    virtual void DecryptBlock(uint8_t* Data, size_t Size) = 0;
};

// Every cipher below keeps no state from one buffer to the next, so one object
// may serve several threads at once.

// Plain tables and password-protected ones: the bytes stay as they are.
class TTdbNoEncryption : public TTdbEncryption {
public:
    void EncryptBlock(uint8_t*, size_t) override {}
    void DecryptBlock(uint8_t*, size_t) override {}
};

// The fast transform: three keyed passes over the buffer (forward, backward,
// forward), each starting again from the 32-bit key.
class TTdbFastEncryption : public TTdbEncryption {
public:
    explicit TTdbFastEncryption(uint32_t Key) : FKey(Key) {}
    void EncryptBlock(uint8_t* Data, size_t Size) override;
    void DecryptBlock(uint8_t* Data, size_t Size) override;

private:
    uint32_t FKey;
};

// The 32-bit key of the fast transform derived from a text key.
uint32_t FastEncryptionKeyHash(std::u16string_view Text);

// CBC over a block cipher. Each buffer is chained on its own, starting from the
// encryption of an all-zero block; a final partial block is XORed with the
// encryption of the last chaining block, so no buffer ever grows.
class TTdbCbcEncryption : public TTdbEncryption {
public:
    void EncryptBlock(uint8_t* Data, size_t Size) override;
    void DecryptBlock(uint8_t* Data, size_t Size) override;

protected:
    static constexpr size_t kMaxBlockSize = 16;
    explicit TTdbCbcEncryption(size_t BlockSize) : FBlockSize(BlockSize) {}
    // Subclasses call this once their block cipher is keyed.
    void ComputeInitVector();
    virtual void EncipherBlock(const uint8_t* In, uint8_t* Out) const = 0;
    virtual void DecipherBlock(const uint8_t* In, uint8_t* Out) const = 0;

private:
    void XorTail(uint8_t* Tail, size_t Size, const uint8_t* Chain) const;

    size_t FBlockSize;
    uint8_t FInitVector[kMaxBlockSize] = {};
};

namespace platform::crypto {
class Blowfish;
class Aes128;
}

// Both strong ciphers take the MD5 digest of the key's UTF-16LE bytes as a
// 128-bit cipher key.
class TTdbBlowfishEncryption : public TTdbCbcEncryption {
public:
    explicit TTdbBlowfishEncryption(std::u16string_view Key);
    ~TTdbBlowfishEncryption() override;

protected:
    void EncipherBlock(const uint8_t* In, uint8_t* Out) const override;
    void DecipherBlock(const uint8_t* In, uint8_t* Out) const override;

private:
    std::unique_ptr<platform::crypto::Blowfish> FCipher;
};

class TTdbRijndaelEncryption : public TTdbCbcEncryption {
public:
    explicit TTdbRijndaelEncryption(std::u16string_view Key);
    ~TTdbRijndaelEncryption() override;

protected:
    void EncipherBlock(const uint8_t* In, uint8_t* Out) const override;
    void DecipherBlock(const uint8_t* In, uint8_t* Out) const override;

private:
    std::unique_ptr<platform::crypto::Aes128> FCipher;
};

enum TdwEncryptionMethod : uint8_t {
    emNone,
    emProtection, // plain data, the password is only checked
    emClassic1,   // key "password;number", fast transform keyed with the number
    emClassic5,   // key "password;text", fast transform keyed with the hash of the text
    emFast,       // fast transform keyed with the hash of the whole key
    emBlowfish,
    emRijndael,
};

// The method byte of the current header (offset 6): the form written, and the
// method a stored byte stands for (only its low 7 bits count; none if unknown).
uint8_t EncryptionMethodCode(TdwEncryptionMethod Method);
std::optional<TdwEncryptionMethod> EncryptionMethodFromCode(uint8_t Code);

// The feature a new table of this level lacks for the method ("Strong
// encryption", "Classic encryption"), or empty when the pair is allowed.
std::u16string_view UnavailableEncryptionFeature(int16_t Level, TdwEncryptionMethod Method);

// Stored passwords are kept reversed with every character complemented; the
// transform is its own inverse. The 16-bit form is for UTF-16 text, the 8-bit
// form for ANSI bytes.
std::u16string ScramblePassword(std::u16string_view Text);
std::string ScramblePassword(std::string_view Bytes);

// Stand-ins for a password in the compact headers (levels 1 to 4), which keep no
// method byte.
inline constexpr std::u16string_view kFastMarker = u"_en:td_";
inline constexpr std::u16string_view kBlowfishMarker = u"_en:bf_";
inline constexpr std::u16string_view kRijndaelMarker = u"_en:rj_";

// A table's encryption: the method, the key the application gives, and the
// cipher made from both (owned). Not copyable; the cipher may be shared by
// several threads once created, the setters may not run meanwhile.
class TdwCryptor {
public:
    TdwCryptor() = default;
    TdwCryptor(TdwEncryptionMethod Method, std::u16string Key);
    TdwCryptor(const TdwCryptor&) = delete;
    TdwCryptor& operator=(const TdwCryptor&) = delete;

    TdwEncryptionMethod EncryptionMethod() const { return FEncryptionMethod; }
    const std::u16string& Key() const { return FKey; }
    // Both drop the cipher until CreateEncryption runs again.
    void SetEncryptionMethod(TdwEncryptionMethod Method);
    void SetKey(std::u16string Key);

    // Builds the cipher for the method and key; false when the key does not fit
    // the method (no key for a method that needs one, a classic key without ";",
    // a classic 1 key whose number is not a 32-bit integer).
    bool CreateEncryption();
    bool HasEncryption() const { return FEncryption != nullptr; }
    // The cipher; throws std::logic_error before CreateEncryption succeeded, so
    // data is never written plain by mistake.
    TTdbEncryption& Encryption() const;

    // The password kept in the current header: classic 1: the part before ";"
    // upper-cased; protection: the key; at most 10 characters; else empty.
    std::u16string Password() const;

    // The password field of a compact header (levels 1 to 4), unscrambled: the
    // marker of a strong method, else the password (upper case at levels 1 to 3).
    std::u16string CompactHeaderPassword(int16_t Level) const;
    // Reads the method from an unscrambled compact-header password field,
    // creates the cipher and checks the password; false when the key does not
    // fit (the table must then not open).
    bool AcceptCompactHeaderPassword(int16_t Level, std::u16string_view Stored);

private:
    TdwEncryptionMethod FEncryptionMethod = emNone;
    std::u16string FKey;
    std::unique_ptr<TTdbEncryption> FEncryption;
};
