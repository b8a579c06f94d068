// Memo and blob files on a page manager of their own in a fresh temporary
// directory, and byte-level access to the files on disk for damage fixtures.
#pragma once

#include "engine/storage/TdbBlobFile.h"
#include "engine/storage/TdbPageMan.h"
#include "engine/storage/dwFileSystem.h"
#include "tests/platform/os/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

class BlobFileTest : public ::testing::Test {
public:
    BlobFileTest() { FManager.RegisterClient(1, 4096); }

    std::unique_ptr<TTdbClientStorage> Storage(const std::u16string& Name) {
        auto storage = std::make_unique<TTdbClientStorage>(FManager, FFs, 1);
        storage->SetName(Name);
        return storage;
    }

    // A file object on Name, not yet opened or created.
    template <class File>
    std::unique_ptr<File> Make(const std::u16string& Name, int16_t Version = 6,
                               TTdbEncryption* Cipher = nullptr) {
        auto file = std::make_unique<File>(Storage(Name));
        file->SetVersion(Version);
        file->SetEncryption(Cipher);
        return file;
    }
    std::unique_ptr<TTdbMemoFile> NewMemo(int16_t Version = 6, TTdbEncryption* Cipher = nullptr) {
        auto file = Make<TTdbMemoFile>(u"t.tdbm", Version, Cipher);
        EXPECT_EQ(file->NewFile(), 0);
        return file;
    }
    std::unique_ptr<TTdbBlobFile> NewBlob(int32_t BlockSize = 512, int16_t Version = 6,
                                          TTdbEncryption* Cipher = nullptr) {
        auto file = Make<TTdbBlobFile>(u"t.tdbb", Version, Cipher);
        file->SetBlockSize(BlockSize);
        EXPECT_EQ(file->NewFile(), 0);
        return file;
    }

    // Flushes and closes File, lets Patch change the bytes on disk, and opens it again.
    template <class File, class Patch>
    void Rewrite(File& Target, const std::string& Name, Patch&& Change) {
        ASSERT_EQ(Target.Flush(), 0);
        Target.Close();
        std::string bytes = FDir.Read(Name);
        Change(bytes);
        FDir.Write(Name, bytes);
        ASSERT_EQ(Target.Open(false, false), 0);
    }

    std::string Disk(const std::string& Name) const { return FDir.Read(Name); }

    TempDir FDir;
    TdwOSFileSystem FFs{Utf8ToUtf16(FDir.Path())};
    TTdbPageManager FManager;
};

inline int32_t Int32At(const std::string& Bytes, size_t Pos) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<uint8_t>(Bytes.at(Pos + static_cast<size_t>(i)));
    return static_cast<int32_t>(value);
}

inline void PutInt32At(std::string& Bytes, size_t Pos, int32_t Value) {
    for (int i = 0; i < 4; ++i)
        Bytes.at(Pos + static_cast<size_t>(i)) =
            static_cast<char>(static_cast<uint32_t>(Value) >> (8 * i));
}

// The next fields along the chain from First as the block list gives them,
// up to the end mark (at most Limit blocks).
inline std::vector<int32_t> ChainOf(TTdbBlockedBinaryFile& File, int32_t First, int Limit = 50) {
    std::vector<TTdbBlockEntry> list;
    int32_t count = 0, firstFree = 0;
    EXPECT_EQ(File.CreateBlockList(list, count, firstFree), 0);
    std::vector<int32_t> chain;
    for (int32_t block = First; block > 0 && block < count && Limit-- > 0;
         block = list[static_cast<size_t>(block)].Next)
        chain.push_back(block);
    return chain;
}

// The free list in order.
inline std::vector<int32_t> FreeList(TTdbBlockedBinaryFile& File) {
    std::vector<TTdbBlockEntry> list;
    int32_t count = 0, firstFree = 0;
    EXPECT_EQ(File.CreateBlockList(list, count, firstFree), 0);
    std::vector<int32_t> blocks;
    for (int32_t block = firstFree; block >= 1 && block <= File.LastBlock() && block < count &&
                                    blocks.size() < 50;
         block = list[static_cast<size_t>(block)].Next)
        blocks.push_back(block);
    return blocks;
}
