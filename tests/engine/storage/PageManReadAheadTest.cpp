// A file read tile after tile is read several tiles a file call; every other
// read takes one tile, and a tile read ahead never replaces a cached one.
#include "tests/engine/storage/PageManFixture.h"

#include "engine/storage/dwFaultFileSystem.h"

namespace {

constexpr int32_t kPages = 50;

int32_t Stamp(int32_t Page, int32_t Offset) { return Page * 1000 + Offset; }

// A storage of kPages pages of one tile, stamped at both ends, flushed and
// dropped from the cache; the file system counts the file calls that read.
struct TScannedFile {
    TScannedFile(const std::string& Dir, const std::u16string& Name, const TdwCryptor* Cryptor)
        : Fs(Utf8ToUtf16(Dir)), Client(Manager, Fs, 1, Cryptor) {
        Manager.RegisterClient(1, 8192); // room to read ahead
        Client.SetName(Name);
        Client.SetPageSize(8192);
        Client.NewStorage();
        for (int32_t page = 0; page < kPages; ++page) {
            auto site = Client.NewPage(page);
            site->WriteInt32(0, Stamp(page, 0));
            site->WriteInt32(8188, Stamp(page, 8188));
        }
        Client.Flush();
        Client.Invalidate();
    }
    bool Holds(int32_t Page) {
        auto site = Client.ReadPage(Page);
        return site->ReadInt32(0) == Stamp(Page, 0) && site->ReadInt32(8188) == Stamp(Page, 8188);
    }
    int64_t Reads() { return Fs.Calls(TdwFaultOp::Read); }

    TTdbPageManager Manager;
    TdwFaultFileSystem Fs;
    TTdbClientStorage Client;
};

} // namespace

TEST_F(PageManTest, AScanReadsSeveralTilesACallAndEveryPageAsWritten) {
    TdwCryptor cryptor(emBlowfish, u"secret");
    ASSERT_TRUE(cryptor.CreateEncryption());
    for (const TdwCryptor* used : {static_cast<const TdwCryptor*>(nullptr), static_cast<const TdwCryptor*>(&cryptor)}) {
        SCOPED_TRACE(used ? "enciphered" : "plain");
        TScannedFile file(FDir.Path(), used ? u"enciphered.tdbt" : u"plain.tdbt", used);
        const int64_t before = file.Reads();
        for (int32_t page = 0; page < kPages; ++page) ASSERT_TRUE(file.Holds(page)) << page;
        // The first two tiles one by one, then eight a call.
        EXPECT_EQ(file.Reads() - before, 2 + (kPages - 2 + 7) / 8);

        // Reads out of order take one tile each.
        file.Client.Invalidate();
        const int64_t unordered = file.Reads();
        for (int32_t page : {40, 10, 30, 20, 45}) ASSERT_TRUE(file.Holds(page)) << page;
        EXPECT_EQ(file.Reads() - unordered, 5);
    }
}

TEST_F(PageManTest, ReadingAheadStopsAtACachedTileAndLeavesItsChanges) {
    TScannedFile file(FDir.Path(), u"changed.tdbt", nullptr);
    file.Client.ReadPage(5)->WriteInt32(4, 77);
    for (int32_t page = 0; page < kPages; ++page) ASSERT_TRUE(file.Holds(page)) << page;
    EXPECT_EQ(file.Client.ReadPage(5)->ReadInt32(4), 77);
    file.Client.Flush();
    EXPECT_EQ(LittleEndian32(FileBytes(u"changed.tdbt"), 5 * 8192 + 4), 77u);
}
