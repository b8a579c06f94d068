// Opening, sharing, encrypting and closing storages; the file-system registry.
#include "tests/engine/storage/PageManFixture.h"

#include "engine/storage/dwCrypt.h"

#include <vector>

TEST_F(PageManTest, AnExclusiveStorageMayNotBeOpenedTwiceWhicheverCameFirst) {
    // The file is created and closed at once, so every case starts with no client holding it.
    Created(u"t.tdbt")->Close();
    struct Case {
        bool firstExclusive, secondExclusive;
    } const cases[] = {{true, false}, {false, true}, {true, true}};
    for (const auto& c : cases) {
        auto first = Client(u"t.tdbt");
        first->Open(false, c.firstExclusive);
        // The name is matched without regard to case, so this open meets the first client's open
        // of the same file.
        auto second = Client(u"T.TDBT"); // the same file by another spelling
        EXPECT_EQ(ThrownMessage<ETdbPMStorageAccessDenied>([&] {
                      second->Open(false, c.secondExclusive);
                  }),
                  "Cannot open storage \"T.TDBT\": May not be opened twice if one is exclusive")
            << c.firstExclusive << c.secondExclusive;
        // A refused open leaves the client closed.
        EXPECT_FALSE(second->IsOpen());
    }
    auto first = Opened(u"t.tdbt");
    auto second = Opened(u"T.tdbt");
    // Two shared opens of one file use the same storage slot.
    EXPECT_EQ(first->StorageHdl(), second->StorageHdl());
}

TEST_F(PageManTest, TwoClientsOfOneFileShareItsTiles) {
    Created(u"t.tdbt", 4096)->Close();
    auto a = Opened(u"t.tdbt", 4096);
    auto b = Opened(u"t.tdbt");
    // b asked for no page size, so it takes the 4096 of the storage that a already has open.
    EXPECT_EQ(b->PageSize(), 4096); // taken from the storage

    a->NewPage(5)->WriteInt32(8, 4711);
    // Tiles are shared between clients, so a's new page 5 extends b's count to 6 at once.
    EXPECT_EQ(b->PageCount(), 6);
    EXPECT_EQ(b->ReadPage(5)->ReadInt32(8), 4711); // seen before any flush
    // Nothing reaches the disk before a flush.
    EXPECT_EQ(FileBytes(u"t.tdbt").size(), 0u);

    b->Flush(); // writes what a changed, too
    EXPECT_EQ(LittleEndian32(FileBytes(u"t.tdbt"), 5 * 4096 + 8), 4711u);

    a->Close();
    // Closing one client leaves the storage and its cached tiles to the client that remains.
    EXPECT_EQ(b->ReadPage(5)->ReadInt32(8), 4711); // b keeps the storage open
}

// A buffer is found by its first tile, so a smaller page inside another
// client's larger one would read stale bytes: clients of one file share one
// page size, and a change is refused while the file is shared.
TEST_F(PageManTest, ClientsOfOneFileShareOnePageSize) {
    Created(u"t.tdbt")->Close();
    auto small = Opened(u"t.tdbt", 8192);
    auto large = Opened(u"t.tdbt", 16384);
    // The second client's 16384 is overridden by the size the file is already read in.
    EXPECT_EQ(large->PageSize(), 8192); // the size the file is read in already
    EXPECT_EQ(ThrownMessage<ETdbPageManager>([&] { large->SetPageSize(16384); }),
              "Setting page size of storage \"t.tdbt\": Another user reads it in pages of 8192 bytes");
    EXPECT_EQ(large->PageSize(), 8192);
    small->NewPage(1)->WriteInt32(4, 21);
    EXPECT_EQ(large->ReadPage(1)->ReadInt32(4), 21);

    // Alone, a client changes the size; its change carries over.
    small->Close();
    // With small closed, large is the only user, so the change is allowed.
    large->SetPageSize(16384);
    auto site = large->ReadPage(0);
    // Page 1 of 8192 bytes is now offset 8192 within page 0 of 16384 bytes.
    EXPECT_EQ(site->ReadInt32(8192 + 4), 21);
    site->WriteInt32(8192 + 8, 22);
    large->Flush();
    EXPECT_EQ(LittleEndian32(FileBytes(u"t.tdbt"), 8192 + 4), 21u);
    EXPECT_EQ(LittleEndian32(FileBytes(u"t.tdbt"), 8192 + 8), 22u);
}

TEST_F(PageManTest, OpeningReportsMissingAndLockedFiles) {
    EXPECT_EQ(ThrownMessage<ETdbPMStorageNotFound>([&] { Opened(u"missing.tdbt"); }),
              "Storage \"missing.tdbt\" not found");

    Created(u"t.tdbt")->Close();
    TdwOSFileSystem other(FFs.GetBaseDirectory());
    // An exclusive handle from outside the page manager keeps the storage from opening.
    const int32_t handle = other.OpenFile(u"t.tdbt", kModeShareExclusive | kModeReadWrite);
    ASSERT_TRUE(TdwFileSystem::IsValidHandle(handle));
    const std::string message = ThrownMessage<ETdbPMStorageAccessDenied>([&] { Opened(u"t.tdbt"); });
    // Only the prefix is checked, since the reason after the colon comes from the operating
    // system.
    EXPECT_EQ(message.rfind("Cannot open storage \"t.tdbt\": ", 0), 0u) << message;
    other.CloseFile(handle);

    // A created file is open without sharing.
    auto created = Created(u"new.tdbt");
    // A newly created storage is held exclusively, so no other open or create of the file can
    // succeed while it is held.
    EXPECT_TRUE(created->Exclusive());
    EXPECT_THROW(Opened(u"new.tdbt"), ETdbPMStorageAccessDenied);
    EXPECT_EQ(ThrownMessage<ETdbPageManager>([&] { Created(u"new.tdbt"); }),
              "Cannot create storage new.tdbt: Error 32");
}

TEST_F(PageManTest, ReadOnlyStorageRefusesChanges) {
    Created(u"t.tdbt")->Close();
    auto client = Client(u"t.tdbt");
    // The first argument requests read-only access and the second declines exclusive access.
    client->Open(true, false);
    EXPECT_TRUE(client->ReadOnly());
    // Getting a page site still works; only writing through it is refused.
    auto site = client->NewPage(0);
    EXPECT_EQ(ThrownMessage<ETdbPageManager>([&] { site->WriteInt8(0, 1); }),
              "Modifying page 0 of storage \"t.tdbt\": The storage is read-only");
    client->Flush();
    // A flush of a read-only storage leaves the file empty.
    EXPECT_EQ(FileBytes(u"t.tdbt").size(), 0u);
}

TEST_F(PageManTest, EncryptedStorageKeepsCiphertextOnDiskAndPlainTextInTheCache) {
    TdwCryptor cryptor(emBlowfish, u"secret");
    ASSERT_TRUE(cryptor.CreateEncryption());
    std::string plain(16384, '\0');
    // Fills the page with varied bytes so that each tile's ciphertext is distinct.
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i * 7 + 3);
    {
        auto client = Created(u"i.tdbi", 16384, &cryptor);
        client->NewPage(0)->CopyFrom(plain.data(), 0, 0, 16384);
        client->Flush();
    }
    // Each 8192-byte tile is one cipher buffer of its own.
    const std::string disk = FileBytes(u"i.tdbi");
    ASSERT_EQ(disk.size(), 16384u);
    for (size_t tile = 0; tile < 2; ++tile) {
        std::string expected = plain.substr(tile * 8192, 8192);
        // Each tile is enciphered on its own, so the expected bytes are built tile by tile.
        cryptor.Encryption().EncryptBlock(reinterpret_cast<uint8_t*>(expected.data()), 8192);
        EXPECT_EQ(disk.substr(tile * 8192, 8192), expected) << "tile " << tile;
    }

    auto reader = Opened(u"i.tdbi", 16384, &cryptor);
    std::string read(16384, '\0');
    reader->ReadPage(0)->CopyTo(0, read.data(), 0, 16384);
    EXPECT_EQ(read, plain);

    TdwCryptor otherKey(emBlowfish, u"another");
    ASSERT_TRUE(otherKey.CreateEncryption());
    // A different key and no key at all are both rejected with the same message.
    EXPECT_EQ(ThrownMessage<ETdbPMStorageAccessDenied>([&] { Opened(u"i.tdbi", 0, &otherKey); }),
              "Wrong encryption");
    EXPECT_EQ(ThrownMessage<ETdbPMStorageAccessDenied>([&] { Opened(u"i.tdbi"); }),
              "Wrong encryption");
    TdwCryptor sameKey(emBlowfish, u"secret");
    ASSERT_TRUE(sameKey.CreateEncryption());
    // A second cryptor made from the same method and key opens the file.
    EXPECT_NO_THROW(Opened(u"i.tdbi", 0, &sameKey));

    TdwCryptor notSetUp(emRijndael, u"secret"); // cipher never created
    // Closing the reader leaves no client holding the storage when the cryptor that was never set
    // up is tried.
    reader->Close();
    EXPECT_EQ(ThrownMessage<ETdbPageManager>([&] { Opened(u"i.tdbi", 0, &notSetUp); }),
              "Opening storage \"i.tdbi\": The encryption is not set up");
}

TEST_F(PageManTest, PlainStorageRejectsAnEncryptedSecondOpen) {
    Created(u"t.tdbt")->Close();
    auto plain = Opened(u"t.tdbt");
    TdwCryptor cryptor(emFast, u"key");
    ASSERT_TRUE(cryptor.CreateEncryption());
    // The reverse case is also refused: a storage already open without a cipher cannot be opened
    // with one.
    EXPECT_EQ(ThrownMessage<ETdbPMStorageAccessDenied>([&] { Opened(u"t.tdbt", 0, &cryptor); }),
              "Wrong encryption");
}

TEST_F(PageManTest, ClosingTheLastClientDropsUnflushedChangesAndFreesTheSlot) {
    Created(u"a.tdbt")->Close();
    Created(u"b.tdbt")->Close();
    auto a = Opened(u"a.tdbt");
    auto b = Opened(u"b.tdbt");
    const int32_t slotOfA = a->StorageHdl();
    auto site = a->NewPage(0); // a site left attached is detached by the close
    site->WriteInt32(0, 99);
    a->Close();
    // A closed client gives up its slot handle and holds 0.
    EXPECT_EQ(a->StorageHdl(), 0);
    EXPECT_EQ(site->PageNo(), -1);
    EXPECT_THROW(site->ReadInt32(0), ETdbPageManager);
    // Closing the last client drops the unflushed write, so the file stays empty.
    EXPECT_EQ(FileBytes(u"a.tdbt").size(), 0u);

    auto again = Opened(u"a.tdbt"); // takes the empty slot again
    // Storage slots are reused, so a new open takes the slot that a gave up.
    EXPECT_EQ(again->StorageHdl(), slotOfA);
    EXPECT_EQ(again->PageCount(), 0);
}

TEST_F(PageManTest, UpdateDirKeepsTheStorageWorkingAndExclusive) {
    Created(u"t.tdbt")->Close();
    auto client = Client(u"t.tdbt");
    client->Open(false, true);
    client->NewPage(0)->WriteInt32(0, 5);
    client->UpdateDir();
    client->Flush();
    // The page written before UpdateDir still reaches the file at the flush.
    EXPECT_EQ(LittleEndian32(FileBytes(u"t.tdbt"), 0), 5u);
    TdwOSFileSystem other(FFs.GetBaseDirectory());
    // The storage is still open exclusively, so even a shared read-only open from outside fails.
    EXPECT_FALSE(TdwFileSystem::IsValidHandle(
        other.OpenFile(u"t.tdbt", kModeShareDenyNone | kModeRead)));
}

TEST_F(PageManTest, FileSystemRegistryCountsReferences) {
    auto owned = std::make_unique<TdwOSFileSystem>(u"/data/db");
    TdwFileSystem* fileSystem = owned.get();
    EXPECT_TRUE(FManager.AddFileSystem(u"/data/db", std::move(owned)));
    // The path is matched without regard to case, so a second entry for it is refused and the
    // first one is kept.
    EXPECT_FALSE(FManager.AddFileSystem(u"/DATA/db", std::make_unique<TdwOSFileSystem>()));
    EXPECT_EQ(FManager.GetFileSystem(u"/data/db"), fileSystem);
    // Each lookup adds a reference, so together with the registration there are three to release.
    EXPECT_EQ(FManager.GetFileSystem(u"/data/db"), fileSystem);
    EXPECT_EQ(FManager.GetFileSystem(u"/elsewhere"), nullptr);

    FManager.ReleaseFileSystem(fileSystem);
    EXPECT_EQ(FManager.GetFileSystem(u"/data/db"), fileSystem); // still registered
    FManager.ReleaseFileSystem(fileSystem);
    // The third release drops the last reference and unregisters the file system.
    FManager.ReleaseFileSystem(fileSystem); // the last user: freed
    EXPECT_EQ(FManager.GetFileSystem(u"/data/db"), nullptr);

    TdwOSFileSystem unknown(u"/x");
    // A file system that was never registered makes the release throw.
    EXPECT_EQ(ThrownMessage<ETdbPageManager>([&] { FManager.ReleaseFileSystem(&unknown); }),
              "Releasing file system: File system \"/x\" not fond");
}

TEST_F(PageManTest, AFileSystemUnderAnOpenStorageIsNotFreed) {
    auto owned = std::make_unique<TdwOSFileSystem>(FFs.GetBaseDirectory());
    TdwFileSystem* fileSystem = owned.get();
    FManager.AddFileSystem(u"db", std::move(owned));
    // The lookup adds a second reference to the one from the registration.
    FManager.GetFileSystem(u"db");
    {
        TTdbClientStorage client(FManager, *fileSystem, 1);
        client.SetName(u"t.tdbt");
        client.NewStorage();
        // A release is refused while a storage on the file system is still open.
        EXPECT_THROW(FManager.ReleaseFileSystem(fileSystem), ETdbPageManager);
    }
    // With the client gone, this release leaves the file system unregistered.
    FManager.ReleaseFileSystem(fileSystem);
    EXPECT_EQ(FManager.GetFileSystem(u"db"), nullptr);
}

TEST(PageManagerInstanceTest, OneInstancePerProcess) {
    // Two calls return the same object.
    EXPECT_EQ(&TTdbPageManager::Instance(), &TTdbPageManager::Instance());
}
