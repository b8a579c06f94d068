// The table cryptor: methods and their stored codes, which cipher each method
// and key make, the passwords kept in headers and how they are read back.
#include "engine/core/dwUtils.h"
#include "engine/storage/dwCrypt.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Checks the table cryptor, from its stored method codes through key parsing and cipher creation
// to the compact header password field. Most tests build a TdwCryptor from a method and a key
// text, then call CreateEncryption or AcceptCompactHeaderPassword. The resulting cipher is
// compared by encrypting the same sample buffer with a cipher built directly. A cipher must be
// created before Encryption() is used, and any change of key or method discards it. Keys for the
// two classic methods carry a password, a semicolon and a suffix the method reads. kSample mixes
// letters with high, zero and 0xFF bytes.
const Bytes kSample = {'L', 'e', 'x', 'o', 'r', 'd', 'a', ' ', 's', 'z', 0xF3, 't', 0xE1, 'r', 0x00, 0xFF, 0x10};

// data is taken by value, so the default encrypts a copy and kSample itself never changes; the
// encrypted copy is returned so two ciphers can be compared by their output alone.
Bytes Encrypted(TTdbEncryption& cipher, Bytes data = kSample)
{
    cipher.EncryptBlock(data.data(), data.size());
    return data;
}

} // namespace

TEST(CryptorTest, StoredMethodCodes)
{
    // Classic1 and Classic5 both write code 3, so the stored code alone cannot tell them apart.
    const std::pair<TdwEncryptionMethod, uint8_t> written[] = {
        {emNone, 1}, {emProtection, 2}, {emClassic1, 3}, {emClassic5, 3},
        {emFast, 4}, {emBlowfish, 5},   {emRijndael, 6},
    };
    for (const auto& [method, code] : written)
        EXPECT_EQ(EncryptionMethodCode(method), code) << int(method);

    // On reading, 0 and 1 both give emNone and 3 gives emClassic5; with the high bit set, 0x80 and
    // 0x86 read as 0 and 6 do, while 7, 0x7F and 0xFF are unknown and give no method.
    const std::pair<uint8_t, std::optional<TdwEncryptionMethod>> read[] = {
        {0, emNone},         {1, emNone},       {2, emProtection}, {3, emClassic5},
        {4, emFast},         {5, emBlowfish},   {6, emRijndael},   {0x80, emNone},
        {0x86, emRijndael},  {7, std::nullopt}, {0x7F, std::nullopt}, {0xFF, std::nullopt},
    };
    for (const auto& [code, method] : read)
        EXPECT_EQ(EncryptionMethodFromCode(code), method) << int(code);
}

TEST(CryptorTest, MethodsAllowedWhenCreatingATable)
{
    // An empty Missing means the method is allowed at that level, otherwise it names the feature
    // the level lacks; Classic1 passes at 3 but not at 4 or 6, and Fast, Blowfish and Rijndael are
    // refused at levels 3, 2 and 3 but allowed at 4, 5 and 6.
    const struct {
        int16_t Level;
        TdwEncryptionMethod Method;
        std::u16string_view Missing;
    } cases[] = {
        {1, emNone, u""},           {3, emProtection, u""},       {3, emClassic1, u""},
        {3, emClassic5, u"Classic encryption"},                   {3, emFast, u"Strong encryption"},
        {2, emBlowfish, u"Strong encryption"},                    {3, emRijndael, u"Strong encryption"},
        {4, emClassic1, u"Classic encryption"},                   {6, emClassic5, u"Classic encryption"},
        {4, emFast, u""},           {5, emBlowfish, u""},         {6, emRijndael, u""},
        {6, emProtection, u""},     {6, emNone, u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UnavailableEncryptionFeature(c.Level, c.Method), c.Missing)
            << "level " << c.Level << " method " << int(c.Method);
}

TEST(CryptorTest, PasswordScramblingReversesAndComplementsAndIsItsOwnInverse)
{
    const std::u16string scrambled = ScramblePassword(u"ab\u0151");
    EXPECT_EQ(scrambled, (std::u16string{char16_t(0xFEAE), char16_t(0xFF9D), char16_t(0xFF9E)}));
    EXPECT_EQ(ScramblePassword(scrambled), u"ab\u0151");

    // The byte form works the same way: "AB\xF5" reversed is F5 42 41, complemented 0A BD BE.
    const std::string bytes = ScramblePassword(std::string("AB\xF5"));
    EXPECT_EQ(bytes, std::string("\x0A\xBD\xBE"));
    EXPECT_EQ(ScramblePassword(bytes), std::string("AB\xF5"));
    // An empty password scrambles to an empty one.
    EXPECT_EQ(ScramblePassword(std::u16string_view()), u"");
}

TEST(CryptorTest, KeysThatDoNotFitTheMethodMakeNoCipher)
{
    // Fits is whether CreateEncryption succeeds and HasEncryption then holds. Classic1 needs a
    // semicolon and a whole number inside 32 bits: 4294967295 and -5 pass, while 4294967296,
    // -2147483649, "12a" or no number fail, and the password part may be empty. Classic5 needs
    // text after a semicolon; Protection, Fast, Blowfish and Rijndael need a non-empty key; emNone
    // takes any key.
    const struct {
        TdwEncryptionMethod Method;
        std::u16string Key;
        bool Fits;
    } cases[] = {
        {emNone, u"", true},          {emNone, u"anything", true},
        {emProtection, u"", false},   {emProtection, u"titok", true},
        {emClassic1, u"titok", false}, {emClassic1, u"titok;", false},
        {emClassic1, u"titok;12a", false}, {emClassic1, u"titok;4294967296", false},
        {emClassic1, u"titok;-2147483649", false}, {emClassic1, u"titok;4294967295", true},
        {emClassic1, u"titok;-5", true}, {emClassic1, u";0", true},
        {emClassic5, u"titok", false}, {emClassic5, u"titok;szöveg", true},
        {emFast, u"", false},         {emFast, u"x", true},
        {emBlowfish, u"", false},     {emBlowfish, u"x", true},
        {emRijndael, u"", false},     {emRijndael, u"x", true},
    };
    for (const auto& c : cases) {
        TdwCryptor cryptor(c.Method, c.Key);
        EXPECT_EQ(cryptor.CreateEncryption(), c.Fits) << int(c.Method) << " " << Utf16ToUtf8(c.Key);
        EXPECT_EQ(cryptor.HasEncryption(), c.Fits);
    }
}

TEST(CryptorTest, CipherIsUnusableUntilCreatedAndAfterAChange)
{
    // Encryption() throws std::logic_error until CreateEncryption succeeds; SetKey and
    // SetEncryptionMethod each drop the cipher, so it must be created again after either.
    TdwCryptor cryptor(emFast, u"titok");
    EXPECT_THROW(cryptor.Encryption(), std::logic_error);
    ASSERT_TRUE(cryptor.CreateEncryption());
    EXPECT_NO_THROW(cryptor.Encryption());
    cryptor.SetKey(u"másik");
    EXPECT_THROW(cryptor.Encryption(), std::logic_error);
    ASSERT_TRUE(cryptor.CreateEncryption());
    cryptor.SetEncryptionMethod(emBlowfish);
    EXPECT_THROW(cryptor.Encryption(), std::logic_error);
}

TEST(CryptorTest, EachMethodUsesItsCipherAndKey)
{
    // Expected is built directly from the cipher class and the key each method should derive:
    // Classic1 uses the number after the semicolon, with -1 wrapping to 0xFFFFFFFF, Classic5
    // hashes only the text after the semicolon, and Fast hashes the whole key, semicolon included.
    const struct {
        TdwEncryptionMethod Method;
        std::u16string Key;
        std::shared_ptr<TTdbEncryption> Expected;
    } cases[] = {
        {emNone, u"", std::make_shared<TTdbNoEncryption>()},
        {emProtection, u"titok", std::make_shared<TTdbNoEncryption>()},
        {emClassic1, u"titok;12345", std::make_shared<TTdbFastEncryption>(12345)},
        {emClassic1, u"titok;-1", std::make_shared<TTdbFastEncryption>(0xFFFFFFFF)},
        {emClassic5, u"titok;szöveg", std::make_shared<TTdbFastEncryption>(FastEncryptionKeyHash(u"szöveg"))},
        {emFast, u"titok;szöveg", std::make_shared<TTdbFastEncryption>(FastEncryptionKeyHash(u"titok;szöveg"))},
        {emBlowfish, u"Jelszó", std::make_shared<TTdbBlowfishEncryption>(u"Jelszó")},
        {emRijndael, u"Jelszó", std::make_shared<TTdbRijndaelEncryption>(u"Jelszó")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.Method));
        TdwCryptor cryptor(c.Method, c.Key);
        ASSERT_TRUE(cryptor.CreateEncryption());
        const Bytes stored = Encrypted(cryptor.Encryption());
        EXPECT_EQ(stored, Encrypted(*c.Expected));
        // Only emNone and emProtection leave the sample unchanged; every other method must alter
        // it.
        EXPECT_EQ(stored == kSample, c.Method == emNone || c.Method == emProtection);
    }
}

TEST(CryptorTest, PasswordKeptInTheHeader)
{
    // Password() is what the header keeps: Classic1 keeps the text before the semicolon,
    // upper-cased and cut to ten characters ("hosszújelszó" gives "HOSSZÚJELS"), Protection cuts
    // to ten but keeps the case, and the other methods keep nothing.
    const struct {
        TdwEncryptionMethod Method;
        std::u16string Key;
        std::u16string Password;
    } cases[] = {
        {emClassic1, u"jelszó;1", u"JELSZÓ"},
        {emClassic1, u"őrzőű;1", u"ŐRZŐŰ"},
        {emClassic1, u"hosszújelszó;1", u"HOSSZÚJELS"},
        {emProtection, u"Titkos jelszó", u"Titkos jel"},
        {emProtection, u"rövid", u"rövid"},
        {emNone, u"titok", u""},
        {emClassic5, u"titok;x", u""},
        {emFast, u"titok", u""},
        {emBlowfish, u"titok", u""},
        {emRijndael, u"titok", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TdwCryptor(c.Method, c.Key).Password(), c.Password) << int(c.Method);
}

TEST(CryptorTest, CompactHeaderPasswordField)
{
    // At level 4, Fast, Blowfish and Rijndael write a marker instead of the password and
    // Protection writes the key as it is; at level 3 Protection writes it upper-cased and cut to
    // ten, as Classic1 does at level 2.
    const struct {
        TdwEncryptionMethod Method;
        std::u16string Key;
        int16_t Level;
        std::u16string Field;
    } cases[] = {
        {emFast, u"titok", 4, u"_en:td_"},      {emBlowfish, u"titok", 4, u"_en:bf_"},
        {emRijndael, u"titok", 4, u"_en:rj_"},  {emProtection, u"titok", 4, u"titok"},
        {emProtection, u"titkosításhoz", 3, u"TITKOSÍTÁS"},
        {emClassic1, u"titok;7", 2, u"TITOK"},  {emNone, u"titok", 3, u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TdwCryptor(c.Method, c.Key).CompactHeaderPassword(c.Level), c.Field) << int(c.Method);
}

TEST(CryptorTest, CompactHeaderPasswordFieldDecidesTheMethod)
{
    // The stored field picks the method whatever the cryptor was built with. A marker picks its
    // cipher, even at level 2, but an empty key still fails, and an empty field means emNone and
    // opens. At level 4 any other field means Protection and the key must match exactly; at level
    // 3 the key is matched upper-cased, and a key with a semicolon switches to Classic1, whose
    // number must also parse.
    const struct {
        int16_t Level;
        std::u16string Stored;
        std::u16string Key;
        bool Opens;
        TdwEncryptionMethod Method;
    } cases[] = {
        {4, u"_en:td_", u"titok", true, emFast},
        {4, u"_en:bf_", u"titok", true, emBlowfish},
        {2, u"_en:rj_", u"titok", true, emRijndael},
        {4, u"_en:bf_", u"", false, emBlowfish},
        {4, u"", u"titok", true, emNone},
        {4, u"titok", u"titok", true, emProtection},
        {4, u"titok", u"TITOK", false, emProtection},
        {4, u"titok", u"", false, emProtection},
        {3, u"TITOK", u"titok", true, emProtection},
        {3, u"TITOK", u"titok;99", true, emClassic1},
        {3, u"TITOK", u"masik;99", false, emClassic1},
        {3, u"TITOK", u"titok;abc", false, emClassic1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.Stored) + " / " + Utf16ToUtf8(c.Key));
        TdwCryptor cryptor(emRijndael, c.Key); // the method the caller asked for is overruled
        EXPECT_EQ(cryptor.AcceptCompactHeaderPassword(c.Level, c.Stored), c.Opens);
        EXPECT_EQ(cryptor.EncryptionMethod(), c.Method);
        // HasEncryption follows Opens, so a refused key leaves no cipher behind.
        EXPECT_EQ(cryptor.HasEncryption(), c.Opens);
    }
}

TEST(CryptorTest, CompactHeaderWrittenThenReadGivesTheSameCipher)
{
    const struct {
        int16_t Level;
        TdwEncryptionMethod Method;
        std::u16string Key;
    } cases[] = {
        {2, emNone, u""},           {3, emProtection, u"jelszó"}, {3, emClassic1, u"jelszó;4711"},
        {4, emProtection, u"Jelszó"}, {4, emFast, u"jelszó"},     {4, emBlowfish, u"jelszó"},
        {4, emRijndael, u"jelszó"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.Method));
        TdwCryptor writer(c.Method, c.Key);
        ASSERT_TRUE(writer.CreateEncryption());
        // The reader starts as emNone and learns the method only from the field the writer
        // produced; equal output on the sample shows both derived the same cipher.
        TdwCryptor reader(emNone, c.Key);
        ASSERT_TRUE(reader.AcceptCompactHeaderPassword(c.Level, writer.CompactHeaderPassword(c.Level)));
        EXPECT_EQ(reader.EncryptionMethod(), c.Method);
        EXPECT_EQ(Encrypted(reader.Encryption()), Encrypted(writer.Encryption()));
    }
}
