/*
 * Turns a table's method and key into a cipher object, and supplies the three kinds of cipher
 * behind it. TdwCryptor::CreateEncryption derives either a 32-bit number or an MD5 digest from the
 * key. It then builds a fast-transform, CBC block-cipher or pass-through object, which callers
 * reach through Encryption(). The fast transform runs three keyed byte passes whose register state
 * follows the stored bytes. The CBC classes chain blocks of a Blowfish or AES-128 cipher and XOR a
 * partial tail with one more encrypted block. Helpers map methods to header codes and derive or
 * check header passwords; setting the method or key drops the cipher until CreateEncryption runs
 * again.
 */
#include "engine/storage/dwCrypt.h"

#include "platform/crypto/Aes128.h"
#include "platform/crypto/Blowfish.h"
#include "platform/crypto/Md5.h"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <vector>

namespace {

// --- fast transform -------------------------------------------------------

struct FastPassConstants {
    // Added to FB before each byte; the carry out of that 16-bit sum is added to FA along with
    // AddA.
    uint16_t AddB;
    uint16_t AddA;
    // XorA and XorB are XORed into FA and FB whenever the low byte of FA has even parity after the
    // shift step.
    uint16_t XorA;
    uint16_t XorB;
};

// One row per pass, chosen by pass number 0, 1 or 2, so a pass must use the same row when
// encrypting and decrypting.
constexpr FastPassConstants kFastPasses[3] = {
    {0x99AB, 0xBE0F, 0x3496, 0xE538},
    {0x2347, 0xCD15, 0x27BE, 0x83AD},
    {0x1D21, 0x46F8, 0x733F, 0x87B7},
};

// Starting value of FastEncryptionKeyHash before any character is mixed in.
constexpr uint32_t kFastKeyHashSeed = 0x3C0570EA;

// The two 16-bit registers of one pass, restarted from the key for each pass.
class FastRegisters {
public:
    // Key 0x12345678 starts FA at 0x5678 and FB at 0x1234. RunFastPass builds a new object for
    // each pass, so every pass restarts from the key.
    FastRegisters(uint32_t key, const FastPassConstants& pass)
        : FA(static_cast<uint16_t>(key)), FB(static_cast<uint16_t>(key >> 16)), FPass(pass)
    {
    }

    // Encrypt and Decrypt change the registers identically, both feeding the stored byte into the
    // low byte of FA, so decrypting replays the exact register states of encrypting. Each result
    // therefore depends on every byte handled earlier in the pass.
    uint8_t Encrypt(uint8_t plain)
    {
        Advance();
        const uint8_t stored = static_cast<uint8_t>(plain + HighB());
        SetLowA(LowA() ^ stored);
        SetHighB(HighB() ^ LowA());
        return stored;
    }

    uint8_t Decrypt(uint8_t stored)
    {
        Advance();
        // Mixing the stored byte into FA first leaves HighB untouched, so the subtraction below
        // still undoes the addition Encrypt made.
        SetLowA(LowA() ^ stored);
        const uint8_t plain = static_cast<uint8_t>(stored - HighB());
        SetHighB(HighB() ^ LowA());
        return plain;
    }

private:
    // The register steps taken before each byte.
    void Advance()
    {
        // FB takes AddB modulo 65536 and its carry (0 or 1) goes into FA, as if FA were the high
        // word of one 32-bit sum.
        const uint32_t sum = uint32_t{FB} + FPass.AddB;
        FB = static_cast<uint16_t>(sum);
        FA = static_cast<uint16_t>(FA + FPass.AddA + (sum >> 16));

        // Shifts FA left and FB right by one, moving FA's top bit into FB's top bit and adding
        // FB's old low bit to the low byte of FA.
        const uint16_t carry = FA >> 15;
        FA = static_cast<uint16_t>(FA << 1);
        const uint8_t lowBitOfB = FB & 1;
        FB = static_cast<uint16_t>((FB >> 1) | (carry << 15));
        SetLowA(static_cast<uint8_t>(LowA() + lowBitOfB));

        // On even parity of FA's low byte, both registers are XORed with the pass constants. The
        // high byte of FA then swaps with the low byte of FB, and FB is rotated right by one. For
        // example, 0x03 has two set bits, so it triggers this step.
        if (std::popcount(LowA()) % 2 == 0) {
            FA ^= FPass.XorA;
            FB ^= FPass.XorB;
            const uint8_t lowB = static_cast<uint8_t>(FB);
            const uint8_t highA = static_cast<uint8_t>(FA >> 8);
            FA = static_cast<uint16_t>((FA & 0x00FF) | (lowB << 8));
            FB = static_cast<uint16_t>((FB & 0xFF00) | highA);
            FB = std::rotr(FB, 1);
        }
    }

    uint8_t LowA() const { return static_cast<uint8_t>(FA); }
    uint8_t HighB() const { return static_cast<uint8_t>(FB >> 8); }
    void SetLowA(uint8_t value) { FA = static_cast<uint16_t>((FA & 0xFF00) | value); }
    void SetHighB(uint8_t value) { FB = static_cast<uint16_t>((FB & 0x00FF) | (value << 8)); }

    uint16_t FA;
    uint16_t FB;
    const FastPassConstants& FPass;
};

enum class Direction { Forward, Backward };

// Backward visits the last byte first. This changes the result because each byte's output depends
// on the bytes processed before it in the same pass.
void RunFastPass(uint8_t* data, size_t size, uint32_t key, int pass, Direction direction, bool encrypt)
{
    FastRegisters registers(key, kFastPasses[pass]);
    for (size_t i = 0; i < size; ++i) {
        uint8_t& byte = data[direction == Direction::Forward ? i : size - 1 - i];
        byte = encrypt ? registers.Encrypt(byte) : registers.Decrypt(byte);
    }
}

// --- key texts ------------------------------------------------------------

std::vector<uint8_t> Utf16LeBytes(std::u16string_view text)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    return bytes;
}

// The 16-byte MD5 digest of the key's UTF-16LE bytes becomes the cipher key, so the same text
// always yields the same cipher.
platform::crypto::Md5Digest KeyDigest(std::u16string_view key)
{
    const std::vector<uint8_t> bytes = Utf16LeBytes(key);
    return platform::crypto::Md5(bytes.data(), bytes.size());
}

// Upper case for the letters of the Central and Western European code pages,
// which are the ones a stored 8-bit password can hold.
char16_t UpperChar(char16_t c)
{
    // ASCII a..z, and Latin-1 0xE0..0xFE except the division sign 0xF7, move down by 0x20 to their
    // capitals.
    if (c >= u'a' && c <= u'z')
        return c - 0x20;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return c - 0x20;
    // Latin-1 0xFF has its capital at 0x178, outside Latin-1.
    if (c == 0xFF)
        return 0x178;
    // The dotless i 0x131 upper-cases to the plain ASCII I.
    if (c == 0x131)
        return u'I';
    // In Latin Extended-A the case pairs alternate; in these ranges the capital has the even code,
    // so 0x105 becomes 0x104.
    const bool evenUpper = (c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
    // Here the capital has the odd code, so 0x13A becomes 0x139.
    const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if ((evenUpper && c % 2 == 1) || (oddUpper && c % 2 == 0))
        return c - 1;
    return c;
}

std::u16string UpperCase(std::u16string_view text)
{
    std::u16string result(text);
    for (char16_t& c : result)
        c = UpperChar(c);
    return result;
}

// The number of a classic 1 key: decimal, optionally signed, any value a
// 32-bit word can hold (negative numbers wrap).
std::optional<uint32_t> ParseKeyNumber(std::u16string_view text)
{
    // "-1" gives 0xFFFFFFFF and "-2147483648" gives 0x80000000. "4294967296", "-2147483649", a
    // lone sign, an empty text or any non-digit give nullopt.
    bool negative = false;
    if (!text.empty() && (text.front() == u'-' || text.front() == u'+')) {
        negative = text.front() == u'-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        // Checking after every digit keeps the 64-bit value from overflowing on long inputs.
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    if (negative) {
        if (value > 0x80000000u)
            return std::nullopt;
        // Unsigned negation wraps, so 5 becomes 0xFFFFFFFB.
        return static_cast<uint32_t>(0 - value);
    }
    return static_cast<uint32_t>(value);
}

constexpr size_t kMaxPasswordLength = 10;
constexpr char16_t kKeySeparator = u';';

} // namespace

// --- fast transform -------------------------------------------------------

void TTdbFastEncryption::EncryptBlock(uint8_t* Data, size_t Size)
{
    // Passes run 0, 1, 2; DecryptBlock undoes them in reverse order 2, 1, 0, each keeping its own
    // direction, since a pass can only be undone after the passes applied on top of it.
    RunFastPass(Data, Size, FKey, 0, Direction::Forward, true);
    RunFastPass(Data, Size, FKey, 1, Direction::Backward, true);
    RunFastPass(Data, Size, FKey, 2, Direction::Forward, true);
}

void TTdbFastEncryption::DecryptBlock(uint8_t* Data, size_t Size)
{
    RunFastPass(Data, Size, FKey, 2, Direction::Forward, false);
    RunFastPass(Data, Size, FKey, 1, Direction::Backward, false);
    RunFastPass(Data, Size, FKey, 0, Direction::Forward, false);
}

// Each character is added, then the sum is rotated right by 8 bits. For "AB", 0x41 is added
// shifted into the high half and the hash is rotated; then 0x42 is added to the low half and it is
// rotated again.
uint32_t FastEncryptionKeyHash(std::u16string_view Text)
{
    uint32_t hash = kFastKeyHashSeed;
    for (size_t i = 0; i < Text.size(); ++i) {
        // Characters at odd 1-based positions go into the high half.
        const uint32_t code = Text[i];
        hash += i % 2 == 0 ? code << 16 : code;
        hash = std::rotr(hash, 8);
    }
    return hash;
}

// --- CBC ------------------------------------------------------------------

void TTdbCbcEncryption::ComputeInitVector()
{
    // The IV is the block cipher's encryption of an all-zero block, so it depends only on the key.
    // The cipher must already be keyed when this runs.
    const uint8_t zero[kMaxBlockSize] = {};
    EncipherBlock(zero, FInitVector);
}

void TTdbCbcEncryption::XorTail(uint8_t* Tail, size_t Size, const uint8_t* Chain) const
{
    // Tail bytes are XORed with the encryption of the chain block. DecryptBlock builds the same
    // pad from the same chain, so the XOR undoes itself.
    if (Size == 0)
        return;
    uint8_t pad[kMaxBlockSize];
    EncipherBlock(Chain, pad);
    for (size_t i = 0; i < Size; ++i)
        Tail[i] ^= pad[i];
}

void TTdbCbcEncryption::EncryptBlock(uint8_t* Data, size_t Size)
{
    // chain points into Data at the block just encrypted, which is the next block's chain value.
    // With an 8-byte block and Size 20, bytes 0-15 form two chained blocks, and bytes 16-19 are
    // XORed with the encryption of bytes 8-15. With Size 5 the whole buffer is tail, XORed with
    // the encryption of the IV.
    const uint8_t* chain = FInitVector;
    size_t pos = 0;
    for (; pos + FBlockSize <= Size; pos += FBlockSize) {
        uint8_t* block = Data + pos;
        for (size_t i = 0; i < FBlockSize; ++i)
            block[i] ^= chain[i];
        EncipherBlock(block, block);
        chain = block;
    }
    XorTail(Data + pos, Size - pos, chain);
}

void TTdbCbcEncryption::DecryptBlock(uint8_t* Data, size_t Size)
{
    uint8_t chain[kMaxBlockSize];
    uint8_t stored[kMaxBlockSize];
    std::copy_n(FInitVector, FBlockSize, chain);
    size_t pos = 0;
    for (; pos + FBlockSize <= Size; pos += FBlockSize) {
        uint8_t* block = Data + pos;
        // The stored block is saved before being deciphered in place, because it is the chain
        // value for the next block.
        std::copy_n(block, FBlockSize, stored);
        DecipherBlock(block, block);
        for (size_t i = 0; i < FBlockSize; ++i)
            block[i] ^= chain[i];
        std::copy_n(stored, FBlockSize, chain);
    }
    // chain now holds the last stored whole block (or the IV), the same value EncryptBlock used
    // for the tail.
    XorTail(Data + pos, Size - pos, chain);
}

TTdbBlowfishEncryption::TTdbBlowfishEncryption(std::u16string_view Key)
    : TTdbCbcEncryption(platform::crypto::Blowfish::kBlockSize)
{
    const platform::crypto::Md5Digest digest = KeyDigest(Key);
    FCipher = std::make_unique<platform::crypto::Blowfish>(digest);
    // FCipher is set first because ComputeInitVector enciphers through it.
    ComputeInitVector();
}

TTdbBlowfishEncryption::~TTdbBlowfishEncryption() = default;

void TTdbBlowfishEncryption::EncipherBlock(const uint8_t* In, uint8_t* Out) const
{
    FCipher->EncryptBlock(In, Out);
}

void TTdbBlowfishEncryption::DecipherBlock(const uint8_t* In, uint8_t* Out) const
{
    FCipher->DecryptBlock(In, Out);
}

TTdbRijndaelEncryption::TTdbRijndaelEncryption(std::u16string_view Key)
    : TTdbCbcEncryption(platform::crypto::Aes128::kBlockSize)
{
    FCipher = std::make_unique<platform::crypto::Aes128>(KeyDigest(Key));
    ComputeInitVector();
}

TTdbRijndaelEncryption::~TTdbRijndaelEncryption() = default;

void TTdbRijndaelEncryption::EncipherBlock(const uint8_t* In, uint8_t* Out) const
{
    FCipher->EncryptBlock(In, Out);
}

void TTdbRijndaelEncryption::DecipherBlock(const uint8_t* In, uint8_t* Out) const
{
    FCipher->DecryptBlock(In, Out);
}

// --- methods and passwords ------------------------------------------------

uint8_t EncryptionMethodCode(TdwEncryptionMethod Method)
{
    // Both classic methods share code 3; any value outside the enum throws.
    switch (Method) {
    case emNone: return 1;
    case emProtection: return 2;
    case emClassic1:
    case emClassic5: return 3;
    case emFast: return 4;
    case emBlowfish: return 5;
    case emRijndael: return 6;
    }
    throw std::invalid_argument("unknown encryption method");
}

std::optional<TdwEncryptionMethod> EncryptionMethodFromCode(uint8_t Code)
{
    // Only the low 7 bits count, so 0x85 reads as Blowfish; 0 and 1 both mean no encryption, and 3
    // always comes back as emClassic5.
    switch (Code & 0x7F) {
    case 0:
    case 1: return emNone;
    case 2: return emProtection;
    case 3: return emClassic5;
    case 4: return emFast;
    case 5: return emBlowfish;
    case 6: return emRijndael;
    default: return std::nullopt;
    }
}

std::u16string_view UnavailableEncryptionFeature(int16_t Level, TdwEncryptionMethod Method)
{
    // Below level 4 the three strong methods are refused; Classic 5 is refused at every level and
    // Classic 1 from level 4 up. So level 3 with Classic 1 gives empty.
    const bool strong = Method == emFast || Method == emBlowfish || Method == emRijndael;
    if (Level < 4 && strong)
        return u"Strong encryption";
    if ((Level >= 4 && Method == emClassic1) || Method == emClassic5)
        return u"Classic encryption";
    return {};
}

std::u16string ScramblePassword(std::u16string_view Text)
{
    // Reverses, then complements each character: "ab" becomes ~u'b' followed by ~u'a', and a
    // second call restores "ab".
    std::u16string result(Text.rbegin(), Text.rend());
    for (char16_t& c : result)
        c = static_cast<char16_t>(~c);
    return result;
}

std::string ScramblePassword(std::string_view Bytes)
{
    std::string result(Bytes.rbegin(), Bytes.rend());
    for (char& c : result)
        c = static_cast<char>(~c);
    return result;
}

// --- cryptor --------------------------------------------------------------

TdwCryptor::TdwCryptor(TdwEncryptionMethod Method, std::u16string Key)
    : FEncryptionMethod(Method), FKey(std::move(Key))
{
}

void TdwCryptor::SetEncryptionMethod(TdwEncryptionMethod Method)
{
    FEncryptionMethod = Method;
    FEncryption.reset();
}

void TdwCryptor::SetKey(std::u16string Key)
{
    FKey = std::move(Key);
    FEncryption.reset();
}

bool TdwCryptor::CreateEncryption()
{
    // Dropped first, so any failed call leaves HasEncryption false instead of an older cipher.
    FEncryption.reset();
    // emNone accepts an empty key; every other method, emProtection included, needs one.
    if (FEncryptionMethod != emNone && FKey.empty())
        return false;
    // Only the first ';' splits the key.
    const size_t separator = FKey.find(kKeySeparator);
    switch (FEncryptionMethod) {
    case emNone:
    case emProtection:
        FEncryption = std::make_unique<TTdbNoEncryption>();
        break;
    case emClassic1: {
        // Key "pw;42" keys the transform with 42; "pw" or "pw;x" fails.
        if (separator == std::u16string::npos)
            return false;
        const std::optional<uint32_t> number =
            ParseKeyNumber(std::u16string_view(FKey).substr(separator + 1));
        if (!number)
            return false;
        FEncryption = std::make_unique<TTdbFastEncryption>(*number);
        break;
    }
    case emClassic5:
        if (separator == std::u16string::npos)
            return false;
        // Only the text after ';' is hashed, so "pw;abc" hashes "abc".
        FEncryption = std::make_unique<TTdbFastEncryption>(
            FastEncryptionKeyHash(std::u16string_view(FKey).substr(separator + 1)));
        break;
    case emFast:
        // The whole key, password part included, is hashed.
        FEncryption = std::make_unique<TTdbFastEncryption>(FastEncryptionKeyHash(FKey));
        break;
    case emBlowfish:
        FEncryption = std::make_unique<TTdbBlowfishEncryption>(FKey);
        break;
    case emRijndael:
        FEncryption = std::make_unique<TTdbRijndaelEncryption>(FKey);
        break;
    }
    // A method value outside the switch leaves no cipher and yields false.
    return FEncryption != nullptr;
}

TTdbEncryption& TdwCryptor::Encryption() const
{
    if (!FEncryption)
        throw std::logic_error("table cipher used before it was created");
    return *FEncryption;
}

std::u16string TdwCryptor::Password() const
{
    switch (FEncryptionMethod) {
    // Key "secret;7" gives "SECRET". A key without ';' is used whole, since find returns npos.
    // Upper-casing happens before the cut to 10 characters.
    case emClassic1:
        return UpperCase(std::u16string_view(FKey).substr(0, FKey.find(kKeySeparator)))
            .substr(0, kMaxPasswordLength);
    case emProtection:
        return FKey.substr(0, kMaxPasswordLength);
    default:
        return {};
    }
}

std::u16string TdwCryptor::CompactHeaderPassword(int16_t Level) const
{
    switch (FEncryptionMethod) {
    case emFast: return std::u16string(kFastMarker);
    case emBlowfish: return std::u16string(kBlowfishMarker);
    case emRijndael: return std::u16string(kRijndaelMarker);
    // Below level 4 a protection password is upper-cased here too.
    default: return Level < 4 ? UpperCase(Password()) : Password();
    }
}

bool TdwCryptor::AcceptCompactHeaderPassword(int16_t Level, std::u16string_view Stored)
{
    // The method follows from the stored field alone, except below level 4, where a ';' in the key
    // picks classic 1 over protection.
    if (Stored == kFastMarker)
        SetEncryptionMethod(emFast);
    else if (Stored == kBlowfishMarker)
        SetEncryptionMethod(emBlowfish);
    else if (Stored == kRijndaelMarker)
        SetEncryptionMethod(emRijndael);
    else if (Stored.empty())
        SetEncryptionMethod(emNone);
    else if (Level >= 4)
        SetEncryptionMethod(emProtection);
    else
        SetEncryptionMethod(FKey.find(kKeySeparator) != std::u16string::npos ? emClassic1 : emProtection);

    if (!CreateEncryption())
        return false;
    // Empty fields and markers carry no password to compare, so the cipher made from the key is
    // accepted as it is.
    if (Stored.empty() || FEncryptionMethod == emFast || FEncryptionMethod == emBlowfish ||
        FEncryptionMethod == emRijndael)
        return true;
    // On a mismatch the cipher is dropped, so HasEncryption turns false and Encryption() throws.
    if (Stored != CompactHeaderPassword(Level)) {
        FEncryption.reset();
        return false;
    }
    return true;
}
