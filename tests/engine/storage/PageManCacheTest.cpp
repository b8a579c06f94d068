// Flush, undo, invalidation, page counts and the bounded cache, checked against
// the file on disk and against a model of it.
#include "tests/engine/storage/PageManFixture.h"

#include "engine/storage/dwLog.h"

#include <functional>
#include <random>
#include <thread>
#include <vector>

// Ten pages of 4096 bytes fill five tiles of 8192 bytes, so the first flush writes a file of 5 *
// 8192 bytes.
TEST_F(PageManTest, FewerPagesShortenTheFileAtTheNextFlush) {
    auto client = Created(u"t.tdbt", 4096);
    for (int32_t page = 0; page < 10; ++page) client->NewPage(page)->WriteInt32(0, page);
    client->Flush();
    EXPECT_EQ(FileBytes(u"t.tdbt").size(), 5u * 8192);

    auto site = client->ReadPage(8); // a site on a page that goes away
    client->SetPageCount(3);         // two tiles
    // The count is kept in whole tiles: three pages need two tiles, and two tiles hold four pages
    // of 4096 bytes, so the count reads 4 rather than 3.
    EXPECT_EQ(client->PageCount(), 4);
    EXPECT_EQ(FileBytes(u"t.tdbt").size(), 5u * 8192); // not before the flush
    client->Flush();
    EXPECT_EQ(FileBytes(u"t.tdbt").size(), 2u * 8192);
    // Page 4 now lies at the page count, so reading it raises an error rather than returning the
    // bytes that were written to it before.
    EXPECT_THROW(client->ReadPage(4), ETdbPageManager);
    EXPECT_EQ(client->ReadPage(2)->ReadInt32(0), 2);

    // A count of zero leaves no tiles at all, so the flush leaves an empty file.
    client->SetPageCount(0);
    client->Flush();
    EXPECT_EQ(FileBytes(u"t.tdbt").size(), 0u);
}

TEST_F(PageManTest, UndoRestoresTheFlushedContents) {
    auto client = Created(u"t.tdbt", 4096);
    auto held = client->NewPage(0);
    held->WriteInt32(0, 1);
    client->Flush();

    held->WriteInt32(0, 2);                   // a site that stays on its tile
    client->NewPage(1)->WriteInt32(0, 3);     // same tile, other page
    client->NewPage(6)->WriteInt32(0, 4);     // beyond the end of the file
    // Page 6 lies in tile 3, so the storage grows to four tiles of two pages each, which is eight
    // pages.
    EXPECT_EQ(client->PageCount(), 8);
    client->Undo();
    // Only tile 0 was flushed, so after the undo the count falls back to that tile's two pages.
    EXPECT_EQ(client->PageCount(), 2);
    EXPECT_EQ(held->ReadInt32(0), 1); // the stale tile is read again
    // Page 1 shares tile 0 with the flushed page 0 but was never flushed itself, so the undo
    // leaves it reading zero.
    EXPECT_EQ(client->ReadPage(1)->ReadInt32(0), 0);
    client->Flush();
    // The undo dropped the tiles of pages 1 and 6, so this flush writes one tile and nothing
    // beyond it.
    EXPECT_EQ(FileBytes(u"t.tdbt").size(), 8192u);
    EXPECT_EQ(LittleEndian32(FileBytes(u"t.tdbt"), 0), 1u);
}

TEST_F(PageManTest, InvalidatePicksUpWhatAnotherHandleWrote) {
    {
        auto client = Created(u"t.tdbt");
        client->NewPage(0)->WriteInt32(0, 1);
        client->Flush();
    }
    auto client = Opened(u"t.tdbt");
    auto held = client->ReadPage(0);
    ASSERT_EQ(held->ReadInt32(0), 1);

    // A second file system over the same directory writes through its own handle, so the page
    // manager's cache never sees these writes.
    TdwOSFileSystem other(FFs.GetBaseDirectory());
    // The handle shares the file with everyone, which lets it open while the client still holds
    // the file.
    const int32_t handle = other.OpenFile(u"t.tdbt", kModeShareDenyNone | kModeReadWrite);
    ASSERT_TRUE(TdwFileSystem::IsValidHandle(handle));
    const uint8_t two[4] = {2, 0, 0, 0};
    const uint8_t three[4] = {3, 0, 0, 0};
    ASSERT_EQ(other.FileWrite(handle, 0, two, 4), 4);
    ASSERT_EQ(other.FileWrite(handle, 8192, three, 4), 4); // the file grows by a tile
    other.CloseFile(handle);

    EXPECT_EQ(held->ReadInt32(0), 1); // the cache does not know yet
    client->Invalidate();
    EXPECT_EQ(held->ReadInt32(0), 2);
    // The other handle made the file two tiles long, and after the invalidation the page count
    // follows the file.
    EXPECT_EQ(client->PageCount(), 2);
    // Page 1 begins at byte 8192, where the other handle wrote 3.
    EXPECT_EQ(client->ReadPage(1)->ReadInt32(0), 3);
}

TEST_F(PageManTest, WithoutCacheEveryTileIsTrimmedAndTheCacheStillWorks) {
    TTdbPageManager manager; // no client registered: a limit of 0
    TdwLog log;
    log.SetFilePath(Utf8ToUtf16(FDir.File("pm.txt")));
    log.SetSeverityThreshold(2);
    manager.SetLog(&log);

    auto client = Client(u"t.tdbt", 4096, nullptr, &manager);
    // The manager has a cache limit of zero, yet it still has to hand out one tile for each page
    // that is in use.
    client->NewStorage();
    for (int32_t page = 0; page < 40; ++page) client->NewPage(page)->WriteInt32(4, page * 3);
    client->Flush();
    client->Invalidate(); // every read below allocates a tile
    for (int32_t page = 0; page < 40; ++page) {
        auto site = client->ReadPage(page);
        EXPECT_EQ(site->ReadInt32(4), page * 3);
    }
    // Each allocation gave back every unused tile first: only the last one stays.
    EXPECT_EQ(manager.CacheSize(), 8192);

    // Each line of the log is expected to end in CR LF; the two lines report the one open storage
    // and the cache limit of zero that could not be kept.
    const std::string text = FDir.Read("pm0001.txt");
    EXPECT_NE(text.find(" There are 1 open storages\r\n"), std::string::npos);
    EXPECT_NE(text.find(" Cache size is over limit (0) but cannot be reduced\r\n"),
              std::string::npos);
    // The log is declared after the manager and so is destroyed before it; detaching the log here
    // keeps the manager from holding a pointer to a log that is gone.
    manager.SetLog(nullptr);
}

TEST_F(PageManTest, CacheTrimmingKeepsTheCacheNearItsLimit) {
    TTdbPageManager manager;
    manager.RegisterClient(1, 64); // eight tiles
    auto client = Client(u"t.tdbt", 8192, nullptr, &manager);
    client->NewStorage();
    for (int32_t page = 0; page < 100; ++page) {
        client->NewPage(page)->WriteInt32(0, page);
        if (page % 10 == 9) client->Flush(); // clean tiles can be recycled
    }
    // Changed tiles cannot be given back before they are flushed, so while writing, the cache may
    // exceed its 64 KB by up to the ten pages written between two flushes.
    EXPECT_LE(manager.CacheSize(), 64 * 1024 + 10 * 8192);
    for (int32_t page = 0; page < 100; ++page) EXPECT_EQ(client->ReadPage(page)->ReadInt32(0), page);
    // Once every tile is clean, reading all 100 pages keeps the cache within its limit of eight
    // tiles.
    EXPECT_LE(manager.CacheSize(), 64 * 1024);
    manager.UnregisterClient(1, 64);
    // Unregistering the same amount for the only client brings the limit back to zero, the limit
    // of a manager with no client.
    EXPECT_EQ(manager.CacheLimit(), 0);
}

namespace {

// The expected contents of a storage: Current as the clients see it, Flushed as
// the file holds it. Bytes never written, also those of pages that a shorter
// page count gave up, read as zero.
struct FileModel {
    // The length grows and shrinks in whole tiles, as the file does, and after each step it must
    // equal client.Size().
    std::vector<uint8_t> Current;
    // This is a copy of what the last flush left on disk; Undo and Invalidate both reset Current
    // to it.
    std::vector<uint8_t> Flushed;

    int32_t Read32(size_t pos) const {
        uint32_t value = 0;
        // Little-endian: the highest byte sits at pos + 3 and is shifted in first, so the bytes 04
        // 03 02 01 give 0x01020304.
        for (int i = 3; i >= 0; --i) value = value << 8 | Current[pos + static_cast<size_t>(i)];
        return static_cast<int32_t>(value);
    }
    void Write32(size_t pos, int32_t value) {
        // Stores the lowest byte first, the reverse of how Read32 assembles the value.
        for (size_t i = 0; i < 4; ++i) Current[pos + i] = static_cast<uint8_t>(value >> (8 * i));
    }
};

constexpr size_t kTile = 8192;

// Random writes, reads, flushes, undos, invalidations and shorter page counts by
// two clients with two sites each, over a cache of four tiles.
void RunAgainstModel(PageManTest& test, const std::u16string& name, size_t pageSize,
                     unsigned seed, const std::function<std::unique_ptr<TTdbClientStorage>(
                                        TTdbPageManager&)>& makeClient) {
    // Pages of 4096 bytes share one tile and count as 1 here; pages of 16384 bytes span 2 tiles.
    const size_t tilesPerPage = pageSize <= kTile ? 1 : pageSize / kTile;
    TTdbPageManager manager;
    // A limit of 32 KB is four tiles of 8192 bytes, too few to hold the storage.
    manager.RegisterClient(1, 32); // most reads miss
    // This temporary client creates the empty file and is destroyed at the end of the statement,
    // so both clients below open an existing file, read-write and not exclusive.
    makeClient(manager)->NewStorage();
    std::vector<std::unique_ptr<TTdbClientStorage>> clients;
    for (int i = 0; i < 2; ++i) {
        clients.push_back(makeClient(manager));
        clients.back()->Open(false, false);
    }
    std::vector<std::unique_ptr<TTdbStoragePageSite>> sites;
    // Sites 0 and 2 belong to client 0, and sites 1 and 3 to client 1; this matches which % 2
    // below.
    for (size_t i = 0; i < 4; ++i) sites.push_back(clients[i % 2]->CreatePageSite());

    FileModel model;
    std::mt19937 random(seed);
    const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    const auto as32 = [](size_t n) { return static_cast<int32_t>(n); };
    for (int step = 0; step < 3000; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const size_t which = pick(4);
        TTdbStoragePageSite& site = *sites[which];
        TTdbClientStorage& client = *clients[which % 2];
        const size_t pages = model.Current.size() / pageSize;
        // The offset runs from 0 to pageSize - 4, so a four-byte value always fits inside the
        // page.
        const size_t offset = pick(pageSize - 3);
        const size_t op = pick(100);
        // op picks a branch by its range within 0 to 99: 40 write, 25 read, 15 re-read, 10 flush,
        // 5 undo or invalidate, and 5 shorten; a branch whose condition fails falls through to the
        // next one.
        if (op < 40) {
            // The page may lie up to 23 pages past the end of the storage, which grows the
            // storage.
            const size_t page = pick(24);
            const auto value = static_cast<int32_t>(random());
            site.InitPage(as32(page));
            site.WriteInt32(as32(offset), value);
            // The model grows to cover the page's whole tiles; for example, with pages of 16384
            // bytes, page 3 starts at tile 6 and makes Current 8 * 8192 bytes long.
            size_t firstTile = page * pageSize / kTile;
            firstTile -= firstTile % tilesPerPage;
            model.Current.resize(
                std::max(model.Current.size(), (firstTile + tilesPerPage) * kTile));
            model.Write32(page * pageSize + offset, value);
        } else if (op < 65 && pages > 0) {
            const size_t page = pick(pages);
            site.LoadPage(as32(page));
            // A failed ASSERT returns only from this function; the caller checks HasFatalFailure
            // to stop.
            ASSERT_EQ(site.ReadInt32(as32(offset)), model.Read32(page * pageSize + offset));
        } else if (op < 80 && site.PageNo() >= 0 && static_cast<size_t>(site.PageNo()) < pages) {
            // The site as it stands: a stale tile is read again.
            const auto page = static_cast<size_t>(site.PageNo());
            ASSERT_EQ(site.ReadInt32(as32(offset)), model.Read32(page * pageSize + offset));
        } else if (op < 90) {
            // Flushing through one client writes the changes of both clients, so the whole model
            // is compared with the file.
            client.Flush();
            const std::string disk = test.FileBytes(name);
            // The file may end before the model does, because tiles that were never written are
            // left out of it.
            ASSERT_LE(disk.size(), model.Current.size());
            ASSERT_TRUE(std::equal(disk.begin(), disk.end(), model.Current.begin(),
                                   [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }));
            // Tiles never written stay out of the file and read as zero.
            ASSERT_TRUE(std::all_of(model.Current.begin() + static_cast<ptrdiff_t>(disk.size()),
                                    model.Current.end(), [](uint8_t b) { return b == 0; }));
            // Only the prefix that now lies on disk counts as flushed.
            model.Flushed.assign(model.Current.begin(),
                                 model.Current.begin() + static_cast<ptrdiff_t>(disk.size()));
        } else if (op < 95) {
            // Both even and odd values of op are expected to bring the contents back to the last
            // flush.
            if (op % 2 == 0)
                client.Undo();
            else
                client.Invalidate();
            model.Current = model.Flushed;
        } else {
            // The new count runs from 0 up to the current count, so this step never grows the
            // storage.
            const size_t pageCount = pick(pages + 1);
            client.SetPageCount(as32(pageCount));
            // The count is rounded up to whole tiles: three pages of 4096 bytes give (12288 +
            // 8191) / 8192 * 8192 = 16384 bytes.
            model.Current.resize((pageCount * pageSize + kTile - 1) / kTile * kTile);
        }
        // The client's size is checked after every kind of step, including reads.
        ASSERT_EQ(static_cast<size_t>(client.Size()), model.Current.size());
    }
}

} // namespace

TEST_F(PageManTest, RandomOperationsMatchAModelOfTheFile) {
    for (const size_t pageSize : {size_t{4096}, size_t{16384}}) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE("page size " + std::to_string(pageSize) + ", seed " +
                         std::to_string(seed));
            RunAgainstModel(*this, u"model.tdbt", pageSize, seed, [&](TTdbPageManager& manager) {
                return Client(u"model.tdbt", static_cast<int32_t>(pageSize), nullptr, &manager);
            });
            // This stops after the first run that failed, so its trace stays the last one
            // reported.
            if (HasFatalFailure()) return;
        }
    }
}

TEST_F(PageManTest, SessionsOnTwoThreadsShareOneCache) {
    TTdbPageManager manager;
    // 48 KB, which is six tiles shared by two sessions that each write up to 64 pages.
    manager.RegisterClient(1, 48);
    const auto session = [&](const std::u16string& name, int32_t clientHdl, unsigned seed) {
        TTdbClientStorage client(manager, FFs, clientHdl);
        client.SetName(name);
        client.SetPageSize(4096);
        client.NewStorage();
        std::vector<int32_t> model(64, 0);
        std::mt19937 random(seed);
        for (int step = 0; step < 4000; ++step) {
            const auto page = static_cast<int32_t>(random() % 64);
            if (random() % 2 == 0) {
                model[static_cast<size_t>(page)] = static_cast<int32_t>(random());
                client.NewPage(page)->WriteInt32(12, model[static_cast<size_t>(page)]);
            } else if (page < client.PageCount()) {
                if (client.ReadPage(page)->ReadInt32(12) != model[static_cast<size_t>(page)])
                    return false;
            }
            // Step 0 flushes too, so tiles become clean and can be given back.
            if (step % 50 == 0) client.Flush();
        }
        return true;
    };
    // An Exception that escaped a std::thread would end the process, so each session turns one
    // into a false result.
    const auto guarded = [&](const std::u16string& name, int32_t clientHdl, unsigned seed) {
        try {
            return session(name, clientHdl, seed);
        } catch (const Exception&) {
            return false;
        }
    };
    bool firstOk = false;
    std::thread first([&] { firstOk = guarded(u"a.tdbt", 1, 1); });
    // The second session runs on the test's own thread at the same time as the first.
    const bool secondOk = guarded(u"b.tdbt", 2, 2);
    // Joining makes firstOk, which the thread wrote, safe to read here.
    first.join();
    EXPECT_TRUE(firstOk);
    EXPECT_TRUE(secondOk);
}
