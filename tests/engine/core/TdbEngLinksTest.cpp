// The handle API on link columns: the linked record's id information and the
// linked record of a piece of id information.
#include "tests/engine/core/TdbEngFixture.h"

namespace {

class TdbEngLinksTest : public TdbEngTest {
protected:
    void TearDown() override {
        // Only handles still positive are deleted; the test that deletes Woerter itself sets
        // FWords to 0 first.
        for (const int16_t table : {FTexts, FWords})
            if (table > 0) TdbTableDelete(table);
        TdbEngTest::TearDown();
    }
    // Name and spec are copied with their terminating zero into the fixed arrays, and every column
    // is nullable unless the caller changes Options.
    static TTdbFieldSpec Field(const char16_t* Name, int16_t Type, int32_t Param, const char16_t* Spec = u"") {
        TTdbFieldSpec field{};
        std::u16string name(Name), spec(Spec);
        std::copy_n(name.c_str(), name.size() + 1, field.Name);
        std::copy_n(spec.c_str(), spec.size() + 1, field.SelectOrLink);
        field.FldType = Type;
        field.Param = Param;
        field.Options = kColumnNullable;
        return field;
    }
    // Woerter (ID with the id information WORT; Haus = 1, Baum = 2) and
    // Saetze (TEXT, W linked to Woerter), both open through table handles.
    void MakeTables() {
        TTdbFieldSpec words[] = {Field(u"ID", kTypeRecordId, 1, u"WORT"), Field(u"WORT", kTypeString, 20)};
        // The ID column has its options cleared, so it is the one column that is not nullable.
        words[0].Options = 0;
        ASSERT_EQ(TdbSessCreateTable(FSess, u"Woerter", 6, 0, u"", words, 2), 0) << LastError(FSess).Message;
        TTdbFieldSpec texts[] = {Field(u"TEXT", kTypeString, 20), Field(u"W", kTypeLink, 0, u"Woerter")};
        ASSERT_EQ(TdbSessCreateTable(FSess, u"Saetze", 6, 0, u"", texts, 2), 0) << LastError(FSess).Message;
        FWordsRltn = TdbSessOpenTable(FSess, u"Woerter", u"", 15, true, false);
        ASSERT_GT(FWordsRltn, 0) << LastError(FSess).Message;
        FWords = TdbTableCreate(FWordsRltn, u"Woerter");
        ASSERT_GT(FWords, 0);
        for (const char16_t* word : {u"Haus", u"Baum"}) {
            std::vector<uint8_t> record(static_cast<size_t>(TdbTableGetRecordSize(FWords)));
            ASSERT_EQ(TdbTableAppend(FWords), 0) << LastError(FSess).Message;
            ASSERT_EQ(TdbTableGetRecord(FWords, record.data(), static_cast<int32_t>(record.size())), 0);
            // Column 2, WORT, is written through the base table before posting; appends in this
            // order make Haus 1 and Baum 2.
            LocalSession(FSess)->Catalog()->GetBaseTable(FWordsRltn)->SetAsStringW(record.data(), 2, word, false);
            ASSERT_EQ(TdbTableSetRecord(FWords, record.data(), static_cast<int32_t>(record.size())), 0);
            ASSERT_EQ(TdbTableAppendConfirm(FWords), 0) << LastError(FSess).Message;
        }
        const int16_t texts_rltn = TdbSessOpenTable(FSess, u"Saetze", u"", 15, true, false);
        ASSERT_GT(texts_rltn, 0) << LastError(FSess).Message;
        FTexts = TdbTableCreate(texts_rltn, u"Saetze");
        ASSERT_GT(FTexts, 0);
    }
    int16_t FWordsRltn = 0;
    int16_t FWords = 0;
    int16_t FTexts = 0;
};

TEST_F(TdbEngLinksTest, LinkColumnsGiveAndFindTheLinkedRecordsIdInformation) {
    MakeTables();
    char16_t info[41] = u"?";
    // The linked record's id information for id 2 of column 2; a MaxLen of 2 cuts Haus to Ha, and
    // the missing id 7 gives -11 and empties the buffer.
    EXPECT_EQ(TdbTableGetLinkInfo1(FTexts, 2, 2, info, 40), 0) << LastError(FSess).Message;
    EXPECT_EQ(Utf16ToUtf8(info), "Baum");
    EXPECT_EQ(TdbTableGetLinkInfo1(FTexts, 2, 1, info, 2), 0);
    EXPECT_EQ(Utf16ToUtf8(info), "Ha") << "cut to MaxLen";
    EXPECT_EQ(TdbTableGetLinkInfo1(FTexts, 2, 7, info, 40), -11);
    EXPECT_EQ(Utf16ToUtf8(info), "");

    struct TCase {
        const char16_t* IdInfo;
        int32_t Result;
        int16_t Kind;
    };
    // Baum gives id 2 with kind 1, Dach, which Woerter does not hold, gives 1 with kind 2, and Zug
    // gives -11 with kind 0.
    for (const TCase& c : {TCase{u"Baum", 2, 1}, TCase{u"Dach", 1, 2}, TCase{u"Zug", -11, 0}}) {
        int16_t kind = -1;
        EXPECT_EQ(TdbTableFindLinkedRecordId(FTexts, 2, c.IdInfo, kind), c.Result) << Utf16ToUtf8(c.IdInfo);
        EXPECT_EQ(kind, c.Kind) << Utf16ToUtf8(c.IdInfo);
    }

    // A column of another type: error 49 naming the column.
    int16_t kind = -1;
    EXPECT_EQ(TdbTableFindLinkedRecordId(FTexts, 1, u"Baum", kind), -10);
    EXPECT_EQ(LastError(FSess).Code, -49);
    EXPECT_NE(LastError(FSess).Message.find("#1"), std::string::npos) << LastError(FSess).Message;
    // Column 3 does not exist in the two-column table Saetze, so GetLinkInfo1 gives -10.
    EXPECT_EQ(TdbTableGetLinkInfo1(FTexts, 3, 1, info, 40), -10);

    // The linked table closed: error 88 naming it.
    ASSERT_EQ(TdbTableDelete(FWords), 0);
    // Zeroed so that TearDown does not delete the handle a second time.
    FWords = 0;
    ASSERT_EQ(TdbRltnClose(FWordsRltn), 0) << LastError(FSess).Message;
    // With the Woerter relation closed, both calls on the link column give -1.
    EXPECT_EQ(TdbTableFindLinkedRecordId(FTexts, 2, u"Baum", kind), -1);
    EXPECT_EQ(LastError(FSess).Code, -88);
    EXPECT_NE(LastError(FSess).Message.find("Woerter"), std::string::npos) << LastError(FSess).Message;
    EXPECT_EQ(TdbTableGetLinkInfo1(FTexts, 2, 2, info, 40), -1);
}

} // namespace
