// Check constraints, foreign keys and the integrity rules between tables of
// one catalog, link indexes, and the column and link information of relations.
#include "tests/engine/core/SessionFixture.h"

#include "engine/core/TdbCatalog.h"

#include <optional>

namespace {

// The helpers build real table files through the session's data file system and open them through
// the catalog. Rows and Record read and write only columns 1 and 2.
class RelationRulesTest : public SessionTest {
protected:
    // Kunden (NR Integer, NAME String(20)) with the unique index NR.
    void MakeParent(TTdbLocalSession& Session, const std::u16string& Name) {
        // The builder object lives only inside the block, so it is gone before the catalog opens
        // the same file by name.
        TTdbServices* services = Session.Services();
        {
            TTdbBaseTable table(services, TTdbPageManager::Instance(), *services->FDataFileSystem, Name + u".tdbt");
            table.SetLevel(6);
            // NR is created without kColumnNullable, while NAME is nullable.
            ASSERT_EQ(table.AddColumn(u"NR", kTypeInteger, 4, 0, u"", u""), 0) << Error(Session);
            ASSERT_EQ(table.AddColumn(u"NAME", kTypeString, 20, kColumnNullable, u"", u""), 0) << Error(Session);
            ASSERT_EQ(table.NewFile({}, {}, {}), 0) << Error(Session);
        }
        TTdbCatalog& catalog = *Session.Catalog();
        const TTdbRltnIdx index = Open(Session, Name);
        ASSERT_GT(index, 0);
        // The unique user index on NR is what the children's foreign keys point at.
        ASSERT_GE(catalog.GetBaseTable(index)->CreateUserIndex(u"NR", u"NR", true, 0, {}), 0) << Error(Session);
        // The parent is closed again, so a later open of a child has to open the parent itself.
        ASSERT_EQ(catalog.TryCloseRelation(index, true, true), 0) << Error(Session);
    }
    // Auftraege (KNR Integer NULL, MENGE Integer NULL) with the check MENGE > 0
    // and the foreign key FK_Kunde (KNR) to Parent (NR) with both actions Action.
    void MakeChild(TTdbLocalSession& Session, const std::u16string& Name, const std::u16string& Parent,
                   uint8_t Action) {
        TTdbServices* services = Session.Services();
        // Unlike MakeParent, the builder object lasts until the function returns, and the child is
        // not opened here.
        TTdbBaseTable table(services, TTdbPageManager::Instance(), *services->FDataFileSystem, Name + u".tdbt");
        table.SetLevel(6);
        ASSERT_EQ(table.AddColumn(u"KNR", kTypeInteger, 4, kColumnNullable, u"", u""), 0) << Error(Session);
        ASSERT_EQ(table.AddColumn(u"MENGE", kTypeInteger, 4, kColumnNullable, u"", u""), 0) << Error(Session);
        // The fields are the key name, the child columns, the parent table, the parent columns,
        // and then the same action twice.
        TTdbForeignKeyDef key{u"FK_Kunde", {u"KNR"}, Parent, {u"NR"}, Action, Action};
        // The first argument passes one check constraint, named Menge, with the text MENGE > 0.
        ASSERT_EQ(table.NewFile({{u"Menge", u"MENGE > 0"}}, {}, {key}), 0) << Error(Session);
    }
    static std::vector<uint8_t> Record(TTdbRelation& Table, std::optional<int32_t> A, std::optional<int32_t> B) {
        // The buffer starts zeroed with RecordSize bytes. Each SetInt32 gets a null flag of !A, so
        // an empty optional writes NULL.
        std::vector<uint8_t> record(static_cast<size_t>(Table.RecordSize()));
        Table.SetInt32(record.data(), 1, A.value_or(0), !A);
        // The parent's second column is its name: NULL here.
        if (Table.GetDataType(2) == kTypeInteger) Table.SetInt32(record.data(), 2, B.value_or(0), !B);
        else Table.SetAsStringW(record.data(), 2, u"", true);
        return record;
    }
    static int32_t Append(TTdbRelation& Table, std::optional<int32_t> A, std::optional<int32_t> B) {
        // The result is AppendRecord's own: the new record number, or a negative error code.
        return Table.AppendRecord(Record(Table, A, B).data());
    }
    // Every record as "A:B" ("-" for NULL), in record order.
    static std::vector<std::string> Rows(TTdbRelation& Table) {
        std::vector<std::string> rows;
        std::vector<uint8_t> record(static_cast<size_t>(Table.RecordSize()));
        // Records are read from 1 to RecordCount, so the rows come out in record-number order.
        for (int32_t r = 1; r <= Table.RecordCount(); ++r) {
            EXPECT_EQ(Table.ReadRecord(r, record.data()), 0);
            std::string row;
            for (int32_t f = 1; f <= 2; ++f) {
                std::u16string text;
                // This helper takes a GetAsStringW result of 0 to mean NULL and prints "-" for it.
                const bool isNull = Table.GetAsStringW(record.data(), f, text) == 0;
                row += (f == 1 ? "" : ":") + (isNull ? "-" : Utf16ToUtf8(text));
            }
            rows.push_back(row);
        }
        return rows;
    }
};

} // namespace

TEST_F(RelationRulesTest, CheckConstraintsAndForeignKeysRefuseBadRecords) {
    TTdbLocalSession& session = OpenSession();
    MakeParent(session, u"Kunden");
    MakeChild(session, u"Auftraege", u"Kunden", kTdbRuleRestrict);
    TTdbCatalog& catalog = *session.Catalog();
    // Opening the child opens its parent and gives it an index over KNR.
    const TTdbRltnIdx childIdx = Open(session, u"Auftraege");
    ASSERT_GT(childIdx, 0);
    TTdbBaseTable& child = *catalog.GetBaseTable(childIdx);
    TTdbRelation* parent = catalog.FindRelation(u"Kunden");
    ASSERT_NE(parent, nullptr);
    // The link index gets the name sys_FK followed by the key name.
    EXPECT_GE(child.GetIndexNo(u"sys_FKFK_Kunde"), 0) << Error(session);
    ASSERT_EQ(Append(*parent, 1, std::nullopt), 1) << Error(session);

    struct TCase {
        std::optional<int32_t> Knr, Menge;
        int32_t Result;
        const char* Message;
    };
    // Failed appends use up no record number: after the two -167 failures, the next success is
    // record 2.
    const TCase cases[] = {
        {1, 5, 1, ""},
        {1, 0, -167, "The record violates a constraint: \"MENGE > 0\""},
        {1, -3, -167, "The record violates a constraint: \"MENGE > 0\""},
        {1, std::nullopt, 2, ""}, // unknown is no violation
        {99, 5, -179, "No row could be found in the parent table for integrity rule \"FK_Kunde\""},
        {std::nullopt, 5, 3, ""}, // a NULL key refers to nothing
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Message);
        EXPECT_EQ(Append(child, c.Knr, c.Menge), c.Result) << Error(session);
        // The message is compared only for failures. On success the last error is not looked at.
        if (c.Result < 0) {
            EXPECT_EQ(Error(session), c.Message);
        }
    }
    EXPECT_EQ(Rows(child), (std::vector<std::string>{"1:5", "1:-", "-:5"}));
    // A replace is checked the same way and leaves the record as it was.
    const std::vector<uint8_t> stored = Record(child, 1, 5);
    EXPECT_EQ(child.ReplaceRecord(Record(child, 1, 0).data(), stored.data(), 1), -167);
    EXPECT_EQ(child.ReplaceRecord(Record(child, 7, 5).data(), stored.data(), 1), -179);
    EXPECT_EQ(Rows(child), (std::vector<std::string>{"1:5", "1:-", "-:5"}));
    // Once customer 7 exists, the same new key passes the foreign key check. A MENGE of 9 also
    // passes the check constraint.
    ASSERT_EQ(Append(*parent, 7, std::nullopt), 2) << Error(session);
    EXPECT_EQ(child.ReplaceRecord(Record(child, 7, 9).data(), stored.data(), 1), 0) << Error(session);
    EXPECT_EQ(Rows(child), (std::vector<std::string>{"7:9", "1:-", "-:5"}));
}

TEST_F(RelationRulesTest, ChangingOrDeletingAParentRestrictsOrCascadesToItsChildren) {
    TTdbLocalSession& session = OpenSession();
    struct TCase {
        const char16_t* Suffix;
        uint8_t Action;
        int16_t UpdateResult, DeleteResult;
        std::vector<std::string> AfterUpdate, AfterDelete;
    };
    // Restrict refuses both steps with -180 and leaves every child. Cascade rewrites KNR from 1 to
    // 10, then deletes the order of customer 2. Set-null clears the children of 1 on the update
    // and the child of 2 on the delete.
    const TCase cases[] = {
        {u"R", kTdbRuleRestrict, -180, -180, {"1:5", "2:6", "1:7"}, {"1:5", "2:6", "1:7"}},
        {u"C", kTdbRuleCascade, 0, 0, {"10:5", "2:6", "10:7"}, {"10:5", "10:7"}},
        {u"N", kTdbRuleSetNull, 0, 0, {"-:5", "2:6", "-:7"}, {"-:5", "-:6", "-:7"}},
    };
    TTdbCatalog& catalog = *session.Catalog();
    // Each case builds its own parent and child, with suffixes R, C and N, so one case's rows
    // cannot reach another.
    for (const TCase& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.Suffix));
        const std::u16string parentName = std::u16string(u"Kunden") + c.Suffix;
        MakeParent(session, parentName);
        MakeChild(session, std::u16string(u"Auftraege") + c.Suffix, parentName, c.Action);
        const TTdbRltnIdx childIdx = Open(session, std::u16string(u"Auftraege") + c.Suffix);
        ASSERT_GT(childIdx, 0);
        TTdbRelation& child = *catalog.GetRelation(childIdx);
        TTdbRelation& parent = *catalog.FindRelation(parentName);
        ASSERT_EQ(Append(parent, 1, std::nullopt), 1);
        ASSERT_EQ(Append(parent, 2, std::nullopt), 2);
        // Customer 1 gets two orders and customer 2 gets one, so each step touches a different
        // number of children.
        for (auto [knr, menge] : {std::pair{1, 5}, {2, 6}, {1, 7}})
            ASSERT_GT(Append(child, knr, menge), 0) << Error(session);

        // Only a change of the key counts: renaming the customer is no change.
        std::vector<uint8_t> one = Record(parent, 1, std::nullopt);
        parent.SetAsStringW(one.data(), 2, u"Meier", false);
        // The old image has a NULL name and the new one has Meier. This replace succeeds even
        // under Restrict because NR is unchanged.
        ASSERT_EQ(parent.ReplaceRecord(one.data(), Record(parent, 1, std::nullopt).data(), 1), 0) << Error(session);
        std::vector<uint8_t> ten = one;
        parent.SetInt32(ten.data(), 1, 10);
        // Only the key moves, from 1 to 10, and the name Meier stays.
        EXPECT_EQ(parent.ReplaceRecord(ten.data(), one.data(), 1), c.UpdateResult) << Error(session);
        if (c.UpdateResult < 0) {
            EXPECT_EQ(Error(session), "The operation violates integrity rule \"FK_Kunde\"");
        }
        EXPECT_EQ(Rows(child), c.AfterUpdate);

        // Deleting customer 2 (and for a cascade the customer 10 as well).
        std::vector<uint8_t> two(static_cast<size_t>(parent.RecordSize()));
        // Customer 2 is still record 2, because the replace above rewrote record 1 in place.
        ASSERT_EQ(parent.ReadRecord(2, two.data()), 0);
        EXPECT_EQ(parent.DeleteRecord(two.data(), 2), c.DeleteResult) << Error(session);
        EXPECT_EQ(Rows(child), c.AfterDelete);
        // Under Cascade, deleting record 1 (customer 10) also removes the last two orders.
        if (c.Action == kTdbRuleCascade) {
            std::vector<uint8_t> first(static_cast<size_t>(parent.RecordSize()));
            ASSERT_EQ(parent.ReadRecord(1, first.data()), 0);
            EXPECT_EQ(parent.DeleteRecord(first.data(), 1), 0) << Error(session);
            EXPECT_EQ(Rows(child), (std::vector<std::string>{}));
        }
        // Worked: Restrict refused the delete, so 2 parents remain. Cascade deleted both, leaving
        // 0. Set-null removed only customer 2, leaving 1.
        EXPECT_EQ(parent.RecordCount(), c.DeleteResult < 0 ? 2 : c.Action == kTdbRuleCascade ? 0 : 1);
    }
}

TEST_F(RelationRulesTest, AChildWhoseParentCannotBeOpenedDoesNotOpen) {
    TTdbLocalSession& session = OpenSession();
    MakeChild(session, u"Waisen", u"Niemand", kTdbRuleRestrict);
    // The parent Niemand was never created. The open fails with -184, and FindRltnIdx giving 0
    // shows that the child was not kept in the catalog.
    EXPECT_EQ(session.Catalog()->TryOpenTable(u"Waisen", {}, kTdbRightsAll, false, false), -184);
    EXPECT_EQ(Error(session), "Parent table \"Niemand\" could not be found or opened");
    EXPECT_EQ(session.Catalog()->FindRltnIdx(u"Waisen"), 0);
}

TEST_F(RelationRulesTest, LinkColumnsHaveLinkIndexesAndShowTheLinkedRecordsIdInformation) {
    TTdbLocalSession& session = OpenSession();
    TTdbServices* services = session.Services();
    {
        TTdbBaseTable words(services, TTdbPageManager::Instance(), *services->FDataFileSystem, u"Woerter.tdbt");
        words.SetLevel(6);
        // The record-id column is given WORT as its fifth argument. The same word text later comes
        // back from GetLinkInfo and is searched by FindIdInfo.
        ASSERT_EQ(words.AddColumn(u"ID", kTypeRecordId, 1, 0, u"WORT", u""), 0) << Error(session);
        ASSERT_EQ(words.AddColumn(u"WORT", kTypeString, 20, kColumnNullable, u"", u""), 0) << Error(session);
        ASSERT_EQ(words.NewFile({}, {}, {}), 0) << Error(session);
        TTdbBaseTable texts(services, TTdbPageManager::Instance(), *services->FDataFileSystem, u"Saetze.tdbt");
        texts.SetLevel(6);
        ASSERT_EQ(texts.AddColumn(u"TEXT", kTypeString, 20, kColumnNullable, u"", u""), 0) << Error(session);
        // W1 keeps a link index. W2 has kColumnNoLinkIndex, which is why only sys_In1 exists
        // below.
        ASSERT_EQ(texts.AddColumn(u"W1", kTypeLink, 0, kColumnNullable, u"Woerter", u""), 0) << Error(session);
        ASSERT_EQ(texts.AddColumn(u"W2", kTypeLink, 0, kColumnNullable | kColumnNoLinkIndex, u"Woerter", u""), 0)
            << Error(session);
        ASSERT_EQ(texts.NewFile({}, {}, {}), 0) << Error(session);
    }
    TTdbCatalog& catalog = *session.Catalog();
    TTdbBaseTable& words = *catalog.GetBaseTable(Open(session, u"Woerter"));
    TTdbBaseTable& texts = *catalog.GetBaseTable(Open(session, u"Saetze"));
    // The words become records 1 (Haus) and 2 (Baum). Each record is first set up by InitRecord.
    for (const char16_t* word : {u"Haus", u"Baum"}) {
        std::vector<uint8_t> record(static_cast<size_t>(words.RecordSize()));
        words.InitRecord(record.data(), true);
        words.SetAsStringW(record.data(), 2, word, false);
        ASSERT_GT(words.AppendRecord(record.data()), 0) << Error(session);
    }
    // One link index, for the link column that keeps one.
    EXPECT_GE(texts.GetIndexNo(u"sys_In1"), 0) << Error(session);
    EXPECT_EQ(texts.GetIndexNo(u"sys_In2"), -36);
    std::vector<uint8_t> record(static_cast<size_t>(texts.RecordSize()));
    texts.SetAsStringW(record.data(), 1, u"Grüße", false);
    // W1 points to record 2 and W2 to record 1. GetLinkInfo below reads these back as Baum and
    // Haus.
    texts.SetLink(record.data(), 2, 2);
    texts.SetLink(record.data(), 3, 1);
    ASSERT_EQ(texts.AppendRecord(record.data()), 1) << Error(session);
    // The report collects the description of each finding, so an empty list means Check found
    // nothing.
    struct TFindings : ITdbCheckReport {
        void AddFinding(const TTdbCheckFinding& f) override { Lines.push_back(Utf16ToUtf8(f.Description)); }
        std::vector<std::string> Lines;
    } findings;
    texts.Check(findings, {});
    EXPECT_TRUE(findings.Lines.empty()) << testing::PrintToString(findings.Lines);

    // The linked record's id information, and back.
    std::u16string info;
    EXPECT_EQ(texts.GetLinkInfo(2, 2, info), 0) << Error(session);
    EXPECT_EQ(Utf16ToUtf8(info), "Baum");
    EXPECT_EQ(texts.GetLinkInfo(3, 1, info), 0) << Error(session);
    EXPECT_EQ(Utf16ToUtf8(info), "Haus");
    // Field 1 is not a link, which gives -49. A link to id 7, which does not exist, gives -19.
    EXPECT_EQ(texts.GetLinkInfo(1, 1, info), -49);
    EXPECT_EQ(texts.GetLinkInfo(2, 7, info), -19);
    struct TIdCase {
        const char16_t* IdInfo;
        int32_t Id;
        TTdbIdMatchKind Kind;
    };
    // Baum matches exactly as id 2. Dach is absent, so it gives id 1 (Haus, which follows it) as
    // Nearest. Zug is past every word and gives the null id with None.
    for (const TIdCase& c : {TIdCase{u"Baum", 2, TTdbIdMatchKind::Exact}, TIdCase{u"Dach", 1, TTdbIdMatchKind::Nearest},
                             TIdCase{u"Zug", kTdbNullRecordId, TTdbIdMatchKind::None}}) {
        // The kind starts as Exact, so the Nearest and None cases prove that FindIdInfo wrote it.
        TTdbIdMatchKind kind = TTdbIdMatchKind::Exact;
        EXPECT_EQ(words.FindIdInfo(c.IdInfo, kind), c.Id) << Utf16ToUtf8(c.IdInfo);
        EXPECT_EQ(kind, c.Kind) << Utf16ToUtf8(c.IdInfo);
    }

    // Field specs and fields in a caller's buffer.
    TTdbFieldSpec spec{};
    ASSERT_EQ(texts.GetFieldSpec(2, spec), 0);
    EXPECT_EQ(spec.FldType, kTypeLink);
    EXPECT_EQ(Utf16ToUtf8(spec.SelectOrLink), "Woerter");
    EXPECT_EQ(Utf16ToUtf8(spec.Name), "W1");
    // The table has three columns, so field 4 gives -49, the same code as a non-link field above.
    EXPECT_EQ(texts.GetFieldSpec(4, spec), -49);
    struct TFieldCase {
        int32_t FieldNo;
        int16_t GenericType;
        int32_t BufferLength;
        int16_t Result;
        int32_t Indicator;
        std::string Bytes;
    };
    // A buffer too small returns 1 and keeps only the bytes that fit, but the indicator still
    // gives the full length of 5. The wide form uses two bytes per character, 10 in all. The link
    // in field 2 reads as a 4-byte little-endian integer holding 2.
    const TFieldCase fieldCases[] = {
        {1, kTypeString, 50, 0, 5, "Gr\xFC\xDF" "e"}, // Windows-1250 bytes
        {1, kTypeString, 2, 1, 5, "Gr"},               // cut to the buffer
        {1, kTypeWideString, 50, 0, 10, std::string("G\0r\0\xFC\0\xDF\0e\0", 10)},
        {2, kTypeInteger, 50, 0, 4, std::string("\x02\0\0\0", 4)},
    };
    for (const TFieldCase& c : fieldCases) {
        // The trace value joins the field number and the generic type, for example 1*100+type.
        SCOPED_TRACE(c.FieldNo * 100 + c.GenericType);
        std::string buffer(static_cast<size_t>(c.BufferLength), '\0');
        int32_t indicator = 0;
        EXPECT_EQ(texts.GetRecordField(record.data(), c.FieldNo, c.GenericType, buffer.data(), c.BufferLength,
                                       indicator),
                  c.Result)
            << Error(session);
        EXPECT_EQ(indicator, c.Indicator);
        EXPECT_EQ(buffer.substr(0, c.Bytes.size()), c.Bytes);
    }
    std::vector<uint8_t> empty(static_cast<size_t>(texts.RecordSize()));
    int32_t indicator = 0;
    char byte = 0;
    // In the all-zero record, field 1 reads as NULL. The call still returns 0 and reports NULL
    // through an indicator of -1.
    EXPECT_EQ(texts.GetRecordField(empty.data(), 1, kTypeString, &byte, 1, indicator), 0);
    EXPECT_EQ(indicator, -1);

    // Without the linked table open, no link information.
    ASSERT_EQ(catalog.TryCloseRelation(catalog.FindRltnIdx(u"Woerter"), false, true), 0) << Error(session);
    EXPECT_EQ(texts.GetLinkInfo(2, 2, info), -88);
}

TEST_F(RelationRulesTest, AnInsertRunsTheInsertRulesBeforeAndAfterTheWrite) {
    TTdbLocalSession& session = OpenSession();
    MakeParent(session, u"Kunden");
    TTdbCatalog& catalog = *session.Catalog();
    TTdbBaseTable& parent = *catalog.GetBaseTable(Open(session, u"Kunden"));
    // The catalog fills the hook in when it opens the table. The append below shows that its rules
    // allow a parent with no children.
    ASSERT_TRUE(parent.FOnExecuteInsertIntegrityRules) << "installed by the catalog";
    ASSERT_EQ(Append(parent, 1, std::nullopt), 1) << Error(session) << " the catalog's rules allow a new parent";

    // Calls as "before:NR" / "after:NR"; a veto of the before phase stops the insert.
    std::vector<std::string> calls;
    bool veto = true;
    // The hook is replaced by one that logs each phase. For inserts Original is null, so no
    // "+original" appears.
    parent.FOnExecuteInsertIntegrityRules = [&](TTdbRelation& Table, const uint8_t* Record, const uint8_t* Original,
                                               bool After) -> int16_t {
        std::u16string nr;
        Table.GetAsStringW(Record, 1, nr);
        calls.push_back((After ? "after:" : "before:") + Utf16ToUtf8(nr) + (Original ? "+original" : ""));
        // SetLastError's return value is used as the hook's result. Worked: code 180 makes the
        // append return -180.
        return veto && !After ? session.Services()->SetLastError(180, TTdbMsgArgs{u"Veto"}) : int16_t{0};
    };
    EXPECT_EQ(Append(parent, 2, std::nullopt), -180);
    EXPECT_EQ(Rows(parent), (std::vector<std::string>{"1:-"})) << "nothing written";
    EXPECT_EQ(parent.RecordCount(), 1);
    veto = false;
    EXPECT_EQ(Append(parent, 2, std::nullopt), 2) << Error(session);
    // The vetoed attempt logged only "before:2". The allowed one logged before and after, so a
    // veto stops the insert before the write and the after phase.
    EXPECT_EQ(calls, (std::vector<std::string>{"before:2", "before:2", "after:2"}));
    EXPECT_EQ(Rows(parent), (std::vector<std::string>{"1:-", "2:-"}));
}
