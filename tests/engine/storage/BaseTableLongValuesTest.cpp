// Memo, blob and wide memo values through the relation's text access and
// long-value operations, on a stored table and on a virtual relation over it.
#include "tests/engine/storage/BaseTableFixture.h"

#include "engine/core/TdbVirtualRelation.h"

namespace {

// Field numbers follow the order of the AddColumn calls in MakeNotes, counted from 1, so
// reordering those calls shifts every constant here.
constexpr int32_t kDeu = 1, kLeir = 2, kPic = 3, kNote = 4;

class BaseTableLongValuesTest : public BaseTableTest {
protected:
    // Notes: DEU String(40), LEIR Memo, PIC Blob, NOTE Wide memo, all nullable.
    std::unique_ptr<TTdbBaseTable> MakeNotes() {
        const std::u16string file = TableFileName(u"Notes", 6);
        auto table = NewTable(file);
        table->SetLevel(6);
        EXPECT_EQ(table->AddColumn(u"DEU", kTypeString, 40, kColumnNullable, u"", u""), 0) << LastError();
        EXPECT_EQ(table->AddColumn(u"LEIR", kTypeMemo, 0, kColumnNullable, u"", u""), 0) << LastError();
        EXPECT_EQ(table->AddColumn(u"PIC", kTypeBlob, 0, kColumnNullable, u"", u""), 0) << LastError();
        EXPECT_EQ(table->AddColumn(u"NOTE", kTypeWideMemo, 0, kColumnNullable, u"", u""), 0) << LastError();
        // NewFile writes the files from the column definitions. A fresh object then opens and sets
        // up the stored table, so each test starts on an opened, empty table read back from disk.
        EXPECT_EQ(table->NewFile({}, {}, {}), 0) << LastError();
        table = NewTable(file);
        EXPECT_EQ(table->Open(false), 0) << LastError();
        EXPECT_EQ(table->Setup(false), 0) << LastError();
        return table;
    }
    // std::vector value-initializes its bytes, so the buffer is all zeros. The empty-and-null test
    // relies on such a buffer reading as no value, with GetAsStringW returning 0.
    std::vector<uint8_t> NewRecord(TTdbRelation& Relation) {
        std::vector<uint8_t> record(static_cast<size_t>(Relation.RecordSize()));
        return record;
    }
    // Expected is the result GetAsStringW must give. The tests pass 1 for a field that holds a
    // value and 0 for one that holds none, as on a fresh or freed field.
    std::u16string TextOf(TTdbRelation& Relation, const std::vector<uint8_t>& Record, int32_t FieldNo,
                          int16_t Expected = 1) {
        std::u16string text;
        EXPECT_EQ(Relation.GetAsStringW(Record.data(), FieldNo, text), Expected) << LastError();
        return text;
    }
    // The result of GetBlockIdx is ignored and block starts at 0. The tests read 0 as no stored
    // value and a positive number as the block the value starts in.
    int32_t BlockOf(TTdbRelation& Relation, const std::vector<uint8_t>& Record, int32_t FieldNo) {
        int32_t block = 0;
        Relation.GetBlockIdx(Record.data(), FieldNo, block);
        return block;
    }
    // An empty result means Check found nothing wrong in the table or its long values.
    std::vector<std::string> CheckLines(TTdbBaseTable& Table) {
        TFindings findings;
        Table.Check(findings, {});
        return findings.Lines();
    }
};

// The memo has one line break, then two in a row. ReadMemoString with its last flag set turns each
// "\r\n" into one space, so "sor\r\n\r\nvége" comes back as "sor  vége" with two spaces.
const std::u16string kMemo = u"Leírás: ő ű ß Straße\r\nmásodik sor\r\n\r\nvége";
// The length is given because the bytes begin with a NUL, which would end a C string at once. Four
// escapes plus " bytes" make 10 bytes.
const std::string kBlob("\x00\x01\xFF\x80 bytes", 10);
// This text holds characters that a code page refuses for memo and blob fields, so it is only
// stored in NOTE, the wide memo.
const std::u16string kWide = u"日本語 ő ű ß\r\n∑ Ω";

TEST_F(BaseTableLongValuesTest, LongValuesGoInAndComeOutExactlyThroughTheRelation) {
    auto table = MakeNotes();
    auto record = NewRecord(*table);
    ASSERT_EQ(table->SetAsStringW(record.data(), kDeu, u"Haus", false), 0) << LastError();
    ASSERT_EQ(table->SetAsStringW(record.data(), kLeir, kMemo, false), 0) << LastError();
    // SetAsStringA puts the bytes into the blob unchanged, embedded NUL included.
    ASSERT_EQ(table->SetAsStringA(record.data(), kPic, kBlob, false), 0) << LastError();
    ASSERT_EQ(table->SetAsStringW(record.data(), kNote, kWide, false), 0) << LastError();
    const int32_t recNo = table->AppendRecord(record.data());
    ASSERT_EQ(recNo, 1) << LastError();

    // Reopening makes every value below come from the files, not from anything the first object
    // still holds.
    table = Reopen(std::move(table));
    const auto stored = Read(*table, recNo);
    EXPECT_EQ(TextOf(*table, stored, kLeir), kMemo);
    EXPECT_EQ(TextOf(*table, stored, kNote), kWide);
    std::string bytes;
    EXPECT_EQ(table->GetAsStringA(stored.data(), kPic, bytes), 1);
    EXPECT_EQ(bytes, kBlob);
    std::string memoAnsi;
    // GetAsStringA gives the memo in the code page. Converting it back yields kMemo again only
    // because every character of kMemo fits that code page.
    EXPECT_EQ(table->GetAsStringA(stored.data(), kLeir, memoAnsi), 1);
    EXPECT_EQ(platform::locale::AnsiToUtf16(memoAnsi), kMemo);

    // The record-buffer operations read the block from the field.
    EXPECT_EQ(table->GetMemoLength(stored.data(), kLeir), static_cast<int32_t>(kMemo.size()));
    EXPECT_EQ(table->GetBlobLength(stored.data(), kPic), static_cast<int32_t>(kBlob.size()));
    // For the wide memo the length equals kWide.size(), its count of UTF-16 units.
    EXPECT_EQ(table->GetBlobLength(stored.data(), kNote), static_cast<int32_t>(kWide.size()));
    std::u16string memo;
    // A length of -1 reads the whole memo. The flag turns line breaks into spaces, as traced at
    // kMemo.
    EXPECT_EQ(table->ReadMemoString(stored.data(), kLeir, memo, -1, true), 0);
    EXPECT_EQ(memo, u"Leírás: ő ű ß Straße második sor  vége");
    // A length of 6 stops after the first six characters.
    EXPECT_EQ(table->ReadMemoString(stored.data(), kLeir, memo, 6), 0);
    EXPECT_EQ(memo, u"Leírás");
    EXPECT_EQ(table->ReadBlobData(stored.data(), kPic, bytes), 0);
    EXPECT_EQ(bytes, kBlob);
    std::u16string wide;
    EXPECT_EQ(table->ReadBlobDataWide(stored.data(), kNote, wide), 0);
    EXPECT_EQ(wide, kWide);
    EXPECT_EQ(CheckLines(*table), std::vector<std::string>{});
}

TEST_F(BaseTableLongValuesTest, EmptyAndNullLeaveNoValueAndFreeTheOldOne) {
    auto table = MakeNotes();
    auto record = NewRecord(*table);
    for (const int32_t field : {kLeir, kPic, kNote}) {
        SCOPED_TRACE(field);
        EXPECT_EQ(TextOf(*table, record, field, 0), u"");
        ASSERT_EQ(table->SetAsStringW(record.data(), field, u"érték", false), 0) << LastError();
        const int32_t first = BlockOf(*table, record, field);
        EXPECT_GT(first, 0);
        EXPECT_EQ(TextOf(*table, record, field), u"érték");

        // NULL and the empty text both free the value: no block, result 0.
        ASSERT_EQ(table->SetAsStringW(record.data(), field, u"ignored", true), 0) << LastError();
        EXPECT_EQ(BlockOf(*table, record, field), 0);
        EXPECT_EQ(TextOf(*table, record, field, 0), u"");
        ASSERT_EQ(table->SetAsStringW(record.data(), field, u"újra", false), 0) << LastError();
        // The value freed just before is the only free one, and the new value takes its block
        // again.
        EXPECT_EQ(BlockOf(*table, record, field), first); // the freed block is used again
        ASSERT_EQ(table->SetAsStringW(record.data(), field, u"", false), 0) << LastError();
        EXPECT_EQ(BlockOf(*table, record, field), 0);
        // Both length calls give 0 on each of the three field types once the value is gone.
        EXPECT_EQ(table->GetMemoLength(record.data(), field), 0);
        EXPECT_EQ(table->GetBlobLength(record.data(), field), 0);
    }
    // The record goes in with all three fields empty. Check must then report nothing about the
    // blocks set and freed above.
    ASSERT_EQ(table->AppendRecord(record.data()), 1) << LastError();
    EXPECT_EQ(CheckLines(*table), std::vector<std::string>{});
}

TEST_F(BaseTableLongValuesTest, ATextTheCodePageCannotHoldIsRefusedAndTheOldValueStays) {
    auto table = MakeNotes();
    auto record = NewRecord(*table);
    ASSERT_EQ(table->SetAsStringW(record.data(), kLeir, u"régi", false), 0) << LastError();
    // The blob field also takes text through SetAsStringW, converted like the memo.
    ASSERT_EQ(table->SetAsStringW(record.data(), kPic, u"régi", false), 0) << LastError();
    const int32_t memoBlock = BlockOf(*table, record, kLeir);
    const int32_t blobBlock = BlockOf(*table, record, kPic);

    // The relation returns the error code negated, while the services keep it positive.
    EXPECT_EQ(table->SetAsStringW(record.data(), kLeir, u"日本 ő", false), -kTdbErrTextConversion);
    EXPECT_EQ(FServices.LastErrorCode(), kTdbErrTextConversion);
    EXPECT_EQ(table->SetAsStringW(record.data(), kPic, u"Ω", false), -kTdbErrTextConversion);
    // A refused write leaves the block number and the stored text untouched.
    EXPECT_EQ(BlockOf(*table, record, kLeir), memoBlock);
    EXPECT_EQ(BlockOf(*table, record, kPic), blobBlock);
    EXPECT_EQ(TextOf(*table, record, kLeir), u"régi");
    EXPECT_EQ(TextOf(*table, record, kPic), u"régi");

    // The memo file itself refuses it as well, before touching the chain.
    EXPECT_EQ(table->Memo()->WriteMemo(memoBlock, u"€ fine, ∑ not"), -kTdbErrTextConversion);
    std::u16string memo;
    EXPECT_EQ(table->ReadMemoString(record.data(), kLeir, memo), 0);
    EXPECT_EQ(memo, u"régi");
}

TEST_F(BaseTableLongValuesTest, ReplacingAMemoThroughTheRelationKeepsTheFilesSound) {
    auto table = MakeNotes();
    auto record = NewRecord(*table);
    // A 600-character memo is replaced below by a short one, and Check afterwards shows whether
    // the files stay consistent.
    ASSERT_EQ(table->SetAsStringW(record.data(), kLeir, std::u16string(600, u'ő'), false), 0);
    ASSERT_EQ(table->AppendRecord(record.data()), 1) << LastError();

    auto edited = Read(*table, 1);
    // The copy keeps the record as read. ReplaceRecord gets it together with the edited buffer and
    // the record number.
    const auto original = edited;
    ASSERT_EQ(table->SetAsStringW(edited.data(), kLeir, u"rövid ű", false), 0) << LastError();
    ASSERT_EQ(table->ReplaceRecord(edited.data(), original.data(), 1), 0) << LastError();
    table = Reopen(std::move(table));
    EXPECT_EQ(TextOf(*table, Read(*table, 1), kLeir), u"rövid ű");
    EXPECT_EQ(CheckLines(*table), std::vector<std::string>{});
}

TEST_F(BaseTableLongValuesTest, AVirtualRelationReadsAndWritesTheLongValuesOfItsBase) {
    auto table = MakeNotes();
    // The alias gets a raw pointer to the base table. Declared after the table, it is destroyed
    // before it, and Close runs at the end of the test.
    TTdbVirtualRelation alias(&FServices, u"Alias", table.get());
    ASSERT_EQ(alias.Open(false), 0) << LastError();
    // The buffer is sized by the alias, yet the same bytes are read through the base below, so
    // both must use one record layout.
    auto record = NewRecord(alias);
    ASSERT_EQ(alias.SetAsStringW(record.data(), kLeir, kMemo, false), 0) << LastError();
    ASSERT_EQ(alias.SetAsStringA(record.data(), kPic, kBlob, false), 0) << LastError();
    ASSERT_EQ(alias.SetAsStringW(record.data(), kNote, kWide, false), 0) << LastError();
    ASSERT_EQ(alias.AppendRecord(record.data()), 1) << LastError();

    // Reading through the base shows that the alias wrote into the base's files.
    const auto stored = Read(*table, 1);
    EXPECT_EQ(TextOf(*table, stored, kLeir), kMemo);
    EXPECT_EQ(TextOf(alias, stored, kLeir), kMemo);
    EXPECT_EQ(TextOf(alias, stored, kNote), kWide);
    EXPECT_EQ(alias.GetBlobLength(stored.data(), kPic), static_cast<int32_t>(kBlob.size()));
    std::string bytes;
    EXPECT_EQ(alias.ReadBlobData(stored.data(), kPic, bytes), 0);
    EXPECT_EQ(bytes, kBlob);
    EXPECT_EQ(alias.GetMemoLength(stored.data(), kLeir), static_cast<int32_t>(kMemo.size()));
    EXPECT_EQ(alias.GetBlobType(stored.data(), kPic), table->GetBlobType(stored.data(), kPic));
    EXPECT_EQ(alias.Close(), 0);
}

} // namespace
