// Encrypted tables keep their memo and blob blocks enciphered, each block as a
// whole; the header block stays plain.
#include "tests/engine/storage/BlobFileFixture.h"

#include "engine/storage/dwCrypt.h"

// For each cipher method, a memo file (256-byte blocks) and a blob file (512-byte blocks) each
// store a value too long for one block, so it spans blocks 1 and 2. The raw bytes on disk must
// hide the value, yet decrypting a whole block must recover its next link and its content.
// Reopening then reads the value back through the cipher, and the check passes.
TEST_F(BlobFileTest, EncryptedTablesStoreEveryDataBlockEncipheredAndTheHeaderPlain) {
    for (TdwEncryptionMethod method : {emBlowfish, emRijndael, emFast}) {
        SCOPED_TRACE(static_cast<int>(method));
        TdwCryptor cryptor(method, u"titkos jelszó");
        ASSERT_TRUE(cryptor.CreateEncryption());
        TTdbEncryption& cipher = cryptor.Encryption();

        struct Case {
            bool memo;
            size_t blockSize;
            std::string name, value;
        } const cases[] = {
            {true, 256, "t.tdbm", std::string(300, 'm')},
            {false, 512, "t.tdbb", std::string(600, 'b')},
        };
        for (const auto& c : cases) {
            std::unique_ptr<TTdbBlockedBinaryFile> file;
            if (c.memo)
                file = NewMemo(6, &cipher);
            else
                file = NewBlob(static_cast<int32_t>(c.blockSize), 6, &cipher);
            // Writing at block 0 allocates a new chain and returns its first block, 1.
            ASSERT_EQ(file->WriteString(0, c.value), 1);
            ASSERT_EQ(file->Flush(), 0);

            const std::string disk = Disk(c.name);
            EXPECT_EQ(Int32At(disk, 0), 3);
            EXPECT_EQ(Int32At(disk, 4), 2);
            EXPECT_EQ(Int32At(disk, 8), static_cast<int32_t>(c.blockSize));
            for (int32_t block : {1, 2}) {
                // Each block is taken raw from disk at block * blockSize and is deciphered as one
                // whole unit.
                std::string stored = disk.substr(block * c.blockSize, c.blockSize);
                EXPECT_EQ(stored.find(std::string(40, c.value[0])), std::string::npos);
                cipher.DecryptBlock(reinterpret_cast<uint8_t*>(stored.data()), stored.size());
                // After decryption the first int32 is the chain link: block 1 points to 2, and
                // block 2 ends the chain with -1.
                EXPECT_EQ(Int32At(stored, 0), block == 1 ? 2 : -1);
                EXPECT_NE(stored.find(std::string(40, c.value[0])), std::string::npos);
            }

            ASSERT_EQ(file->Open(false, false), 0);
            std::string back;
            EXPECT_EQ(file->ReadString(1, back), 0);
            EXPECT_EQ(back, c.value);
            EXPECT_EQ(file->Check(), 0);
        }
    }
}
