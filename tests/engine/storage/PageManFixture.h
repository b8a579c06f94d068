// A page manager of its own over a fresh temporary directory, and helpers to
// make client storages on it.
#pragma once

#include "engine/storage/TdbPageMan.h"
#include "engine/storage/dwFileSystem.h"
#include "tests/platform/os/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class PageManTest : public ::testing::Test {
public:
    // Gives FManager a cache limit of 1024 KB, registered for client handle 1, the handle that
    // Client uses.
    PageManTest() { FManager.RegisterClient(1, 1024); }

    // A PageSize of 0 leaves the page size unset, so the storage's own size or the default
    // applies.
    std::unique_ptr<TTdbClientStorage> Client(const std::u16string& Name, int32_t PageSize = 0,
                                              const TdwCryptor* Cryptor = nullptr,
                                              TTdbPageManager* Manager = nullptr) {
        // Falls back to FManager, which the fixture registered.
        auto client =
            std::make_unique<TTdbClientStorage>(Manager ? *Manager : FManager, FFs, 1, Cryptor);
        client->SetName(Name);
        if (PageSize != 0) client->SetPageSize(PageSize);
        return client;
    }
    std::unique_ptr<TTdbClientStorage> Created(const std::u16string& Name, int32_t PageSize = 0,
                                               const TdwCryptor* Cryptor = nullptr) {
        auto client = Client(Name, PageSize, Cryptor);
        // A storage created this way is open exclusively; see the storage tests.
        client->NewStorage();
        return client;
    }
    std::unique_ptr<TTdbClientStorage> Opened(const std::u16string& Name, int32_t PageSize = 0,
                                              const TdwCryptor* Cryptor = nullptr) {
        auto client = Client(Name, PageSize, Cryptor);
        // Opens read-write and not exclusive, so other clients may share the file.
        client->Open(false, false);
        return client;
    }

    std::string FileBytes(const std::u16string& Name) const {
        return FDir.Read(Utf16ToUtf8(Name));
    }

    TempDir FDir;
    // Members are built in declaration order, so FDir exists before FFs reads its path, and
    // FManager is destroyed before FFs.
    TdwOSFileSystem FFs{Utf8ToUtf16(FDir.Path())};
    TTdbPageManager FManager;
};

// The message of the exception of type E that F raises, or a note that none came.
template <class E, class F> std::string ThrownMessage(F&& Function) {
    try {
        Function();
    } catch (const E& error) {
        return error.what();
    }
    return "<nothing thrown>";
}

inline uint32_t LittleEndian32(const std::string& Bytes, size_t Pos) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<uint8_t>(Bytes.at(Pos + static_cast<size_t>(i)));
    return value;
}
