// Pages on tiles, typed access through page sites, and the checks of page
// numbers, sizes and offsets.
#include "tests/engine/storage/PageManFixture.h"

#include <functional>

TEST_F(PageManTest, PagesLieInTilesAtTheirFileOffsets) {
    struct Case {
        int32_t pageSize, pageNo, offset;
        size_t filePos, fileSize;
    } const cases[] = {
        {4096, 3, 0, 12288, 16384},     // tile 1 at offset 4096
        {4096, 2, 100, 8292, 16384},    // the other half of tile 1
        {1024, 9, 7, 9223, 16384},      // tile 1 at offset 1024
        {8192, 1, 5, 8197, 16384},      // one page, one tile
        {16384, 1, 10000, 26384, 32768}, // tiles 2 and 3 in one buffer
        {32768, 0, 30000, 30000, 32768},
    };
    // Each case creates p.tdbt afresh, and the inner scope closes the client before the file is
    // read.
    for (const auto& c : cases) {
        {
            auto client = Created(u"p.tdbt", c.pageSize);
            client->NewPage(c.pageNo)->WriteInt32(c.offset, 0x11223344);
            // Writing one page makes the storage as long as the tiles up to that page; for
            // example, page 3 of 4096 bytes gives 16384 / 4096 = 4 pages.
            EXPECT_EQ(client->PageCount(), static_cast<int64_t>(c.fileSize) / c.pageSize);
            client->Flush();
        }
        const std::string disk = FileBytes(u"p.tdbt");
        EXPECT_EQ(disk.size(), c.fileSize) << c.pageSize << "/" << c.pageNo;
        EXPECT_EQ(LittleEndian32(disk, c.filePos), 0x11223344u) << c.pageSize << "/" << c.pageNo;
    }
}

TEST_F(PageManTest, PagesOfOneTileAreReadOnce) {
    {
        auto client = Created(u"t.tdbt", 4096);
        client->NewPage(3)->WriteInt8(0, 1);
        client->Flush();
    }
    auto client = Opened(u"t.tdbt", 4096);
    auto site = client->CreatePageSite();
    // Pages 2 and 3 of 4096 bytes both lie in tile 1, so the second load is served from the cache.
    site->LoadPage(2);
    site->LoadPage(3);
    EXPECT_EQ(client->ReadCount(), 1);
    EXPECT_EQ(site->ReadInt8(0), 1);

    auto large = Opened(u"t.tdbt"); // the storage's 4096 wins over the default
    EXPECT_EQ(large->PageSize(), 4096);
}

TEST_F(PageManTest, TypedValuesAreLittleEndianAndStringsAdvanceTheOffset) {
    {
        auto client = Created(u"t.tdbt", 4096);
        auto site = client->NewPage(0);
        site->WriteInt8(0, -2);
        site->WriteInt16(1, -30000);
        site->WriteInt32(3, -2000000000);
        int32_t offset = 7;
        site->WriteWPAnsiString(&offset, "ab\xE9");
        // An ANSI string takes a two-byte length followed by one byte for each character: 7 + 2 +
        // 3.
        EXPECT_EQ(offset, 7 + 2 + 3);
        site->WriteWPWideString(&offset, u"Ős");
        // A wide string takes a two-byte length followed by two bytes for each of its two
        // characters: 12 + 2 + 4.
        EXPECT_EQ(offset, 12 + 2 + 4);
        // This overload takes a fixed offset instead of a pointer, so no offset is advanced.
        site->WriteWPAnsiString(100, "");
        client->Flush();
    }
    const std::string disk = FileBytes(u"t.tdbt");
    EXPECT_EQ(disk.substr(0, 18), std::string("\xFE\xD0\x8A\x00\x6C\xCA\x88\x03\x00"
                                              "ab\xE9\x02\x00\x50\x01s\x00",
                                              18));

    auto client = Opened(u"t.tdbt", 4096);
    auto site = client->ReadPage(0);
    EXPECT_EQ(site->ReadInt8(0), -2);
    EXPECT_EQ(site->ReadInt16(1), -30000);
    EXPECT_EQ(site->ReadInt32(3), -2000000000);
    EXPECT_EQ(site->ReadWPAnsiString(7), "ab\xE9");
    EXPECT_EQ(site->ReadWPWideString(12), u"Ős");
    EXPECT_EQ(site->ReadWPAnsiString(100), "");
}

TEST_F(PageManTest, CopiesWithinAndBetweenPages) {
    auto client = Created(u"t.tdbt", 4096);
    auto site = client->NewPage(0);
    // Copies 4 bytes from index 1 of the source to offset 10.
    site->CopyFrom("abcdef", 1, 10, 4); // "bcde" at 10
    // The source and the target overlap, and the result matches a copy from a snapshot of the
    // source: offsets 10 to 15 read bcbcde.
    site->Copy(10, 12, 4);              // overlapping: "bcbcde"
    char out[8] = {};
    site->CopyTo(10, out, 1, 6);
    EXPECT_EQ(std::string(out + 1, 6), "bcbcde");

    auto other = client->NewPage(5);
    // Copies 6 bytes from offset 10 of the other site to offset 0 of page 5.
    other->CopyFrom(*site, 10, 0, 6);
    other->CopyTo(0, out, 0, 6);
    EXPECT_EQ(std::string(out, 6), "bcbcde");

    site->MovePage(7); // page 0's bytes to page 7
    EXPECT_EQ(site->PageNo(), 7);
    site->CopyTo(10, out, 0, 6);
    EXPECT_EQ(std::string(out, 6), "bcbcde");
    // Page 7 shares tile 3 with page 6, so the count covers four tiles of two pages each.
    EXPECT_EQ(client->PageCount(), 8);
}

TEST_F(PageManTest, BadPageNumbersSizesAndOffsetsRaiseTheirContext) {
    auto client = Created(u"t.tdbt", 4096);
    client->NewPage(1)->WriteInt8(0, 1);
    // Page 1 lies in tile 0, so the count is 2 and page 2 is out of range.
    auto site = client->ReadPage(0);
    // The two bytes at 4094 now hold 5000, and the string case reads them as a length whose data
    // starts at 4096.
    site->WriteInt16(4094, 5000); // a length that reaches beyond the page

    struct Case {
        const char* what;
        std::function<void()> action;
        const char* message;
    } const cases[] = {
        {"page below 0", [&] { site->LoadPage(-1); },
         "Loading page -1 of storage \"t.tdbt\": Page no is invalid"},
        {"page at the count", [&] { site->LoadPage(2); },
         "Loading page 2 of storage \"t.tdbt\": Page no is invalid"},
        {"int beyond the page", [&] { site->ReadInt32(4093); },
         "Reading page 0 of storage \"t.tdbt\": 4 bytes at offset 4093 lie outside the page"},
        {"negative offset", [&] { site->WriteInt8(-1, 0); },
         "Writing page 0 of storage \"t.tdbt\": 1 bytes at offset -1 lie outside the page"},
        {"stored length beyond the page", [&] { site->ReadWPAnsiString(4094); },
         "Reading page 0 of storage \"t.tdbt\": 5000 bytes at offset 4096 lie outside the page"},
        {"page size not dividing the tile", [&] { client->SetPageSize(3000); },
         "Setting page size of storage \"t.tdbt\": Page size 3000 does not fit the tile size 8192"},
        {"page size not a multiple of the tile", [&] { client->SetPageSize(12288); },
         "Setting page size of storage \"t.tdbt\": Page size 12288 does not fit the tile size "
         "8192"},
        {"negative page count", [&] { client->SetPageCount(-1); },
         "Setting page count of storage \"t.tdbt\": Page count -1 is invalid"},
        {"page far beyond 32-bit tiles",
         [&] {
             // This case must stay last because it changes the page size for the client; at 16 MiB
             // a page spans 2048 tiles, so page 2000000000 is refused.
             client->SetPageSize(16 * 1024 * 1024);
             site->InitPage(2000000000);
         },
         "Loading page 2000000000 of storage \"t.tdbt\": Page no is invalid"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ThrownMessage<ETdbPageManager>(c.action), c.message) << c.what;

    // A site that has never loaded a page reports page -1 in its message.
    TTdbStoragePageSite unloaded(*client);
    EXPECT_EQ(ThrownMessage<ETdbPageManager>([&] { unloaded.ReadInt8(0); }),
              "Reading page -1 of storage \"t.tdbt\": No page is loaded");
    // Handle 0 is rejected by the constructor itself.
    EXPECT_THROW(TTdbClientStorage(FManager, FFs, 0), ETdbPageManager);
}

TEST_F(PageManTest, ChangingThePageSizeKeepsUnflushedChangesAndRemapsSites) {
    auto client = Created(u"t.tdbt", 4096);
    auto first = client->NewPage(0);
    first->WriteInt32(0, 11);
    auto fifth = client->NewPage(5);
    fifth->WriteInt32(0, 77);
    // A page of 16384 bytes holds four pages of 4096, so byte 5 * 4096 = 20480 becomes offset 4096
    // of page 1.
    client->SetPageSize(16384); // page 5 of 4096 is page 1 at offset 4096 now
    EXPECT_EQ(first->ReadInt32(0), 11);
    EXPECT_EQ(fifth->PageNo(), -1); // beyond the new page count
    EXPECT_EQ(client->ReadPage(1)->ReadInt32(4096), 77);
    client->Flush();
    // The changed size does not move any bytes in the file: the 77 lands at its old position, 5 *
    // 4096.
    EXPECT_EQ(LittleEndian32(FileBytes(u"t.tdbt"), 5 * 4096), 77u);
}

TEST_F(PageManTest, ChangingThePageSizeRemapsSitesWhoseTileStays) {
    auto client = Created(u"t.tdbt", 4096);
    auto second = client->NewPage(1); // tile 0 at offset 4096
    second->WriteInt32(0, 22);
    client->NewPage(2)->WriteInt32(0, 33);
    // The site keeps the number 1, which now names tile 1, where old page 2 wrote 33; the 22 of
    // old page 1 is at offset 4096 of the new page 0.
    client->SetPageSize(8192); // still one tile a page, but page 1 is tile 1 now
    EXPECT_EQ(second->PageNo(), 1);
    EXPECT_EQ(second->ReadInt32(0), 33);
    second->LoadPage(0);
    EXPECT_EQ(second->ReadInt32(4096), 22);
}

TEST_F(PageManTest, DirectAccessBypassesTheCacheAndSurvivesAFlush) {
    auto client = Created(u"t.tdbt");
    client->WriteDirect(10000, "direct", 6);
    // Writing up to byte 10006 makes the storage two tiles long.
    EXPECT_EQ(client->Size(), 16384);
    client->Flush(); // cuts the file to the tile count, which covers the bytes
    char out[6] = {};
    EXPECT_EQ(client->ReadDirect(10000, out, 6), 6);
    EXPECT_EQ(std::string(out, 6), "direct");
    // The return value is the number of bytes actually read, here 4 of the 6 asked for.
    EXPECT_EQ(client->ReadDirect(10002, out, 6), 4); // short at the end of the file
    EXPECT_THROW(client->ReadDirect(-1, out, 1), ETdbPageManager);
}
