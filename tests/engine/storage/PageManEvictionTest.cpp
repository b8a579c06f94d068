// Which tiles a full cache gives back: the clean, unlocked ones used longest ago.
#include "tests/engine/storage/PageManFixture.h"

#include "engine/storage/dwFaultFileSystem.h"

#include <set>

// A cache of eight tiles over a file of 100: three hot pages are read before
// every page of a scan through the rest, one page is held by a site and two
// carry unflushed changes. The hot pages are read from the file once; the held
// page keeps its buffer and the changed pages their changes until the flush.
TEST_F(PageManTest, AFullCacheGivesBackTheTilesUsedLongestAgo) {
    TTdbPageManager manager;
    manager.RegisterClient(1, 64); // eight tiles
    TdwFaultFileSystem fs{Utf8ToUtf16(FDir.Path())}; // counts the tile reads
    TTdbClientStorage client(manager, fs, 1);
    client.SetName(u"t.tdbt");
    client.SetPageSize(8192);
    client.NewStorage();
    constexpr int32_t kPages = 100;
    for (int32_t page = 0; page < kPages; ++page) {
        client.NewPage(page)->WriteInt32(0, page);
        if (page % 4 == 3) client.Flush();
    }
    client.Flush();
    client.Invalidate();

    auto held = client.ReadPage(50);
    const uint8_t* heldBytes = held->GetAddress(0);
    for (int32_t page : {60, 61}) client.ReadPage(page)->WriteInt32(4, page * 7);

    const std::set<int32_t> hot{1, 2, 3};
    const int64_t readsBefore = fs.Calls(TdwFaultOp::Read);
    int32_t scanned = 0;
    for (int32_t page = 0; page < kPages; ++page) {
        if (hot.count(page) || page == 50 || page == 60 || page == 61) continue;
        for (int32_t hotPage : hot) ASSERT_EQ(client.ReadPage(hotPage)->ReadInt32(0), hotPage);
        ASSERT_EQ(client.ReadPage(page)->ReadInt32(0), page);
        ++scanned;
    }
    EXPECT_EQ(fs.Calls(TdwFaultOp::Read) - readsBefore, 3 + scanned);
    EXPECT_LE(manager.CacheSize(), 64 * 1024);

    EXPECT_EQ(held->GetAddress(0), heldBytes);
    EXPECT_EQ(held->ReadInt32(0), 50);
    for (int32_t page : {60, 61}) {
        auto site = client.ReadPage(page);
        EXPECT_EQ(site->ReadInt32(0), page);
        EXPECT_EQ(site->ReadInt32(4), page * 7);
    }
    client.Flush();
    const std::string bytes = FileBytes(u"t.tdbt");
    for (int32_t page : {60, 61})
        EXPECT_EQ(LittleEndian32(bytes, static_cast<size_t>(page) * 8192 + 4),
                  static_cast<uint32_t>(page * 7));
}
