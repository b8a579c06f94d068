// Two programs drive the handle API on the same dictionary table at once:
// each sees the other's appends, edits and deletes in its searches and
// filters, and an entry one of them edits is locked for the other. The child
// is forked before this process opens the database, so it inherits no open
// file and no thread.
#include "engine/core/TdbEng.h"
#include "tests/engine/core/SessionFixture.h"
#include "tests/engine/storage/LockFileChild.h"

namespace {

// One program's side: a session through the API with Deu_Hun open and a
// cursor on the index DEU.
struct TApiUser {
    explicit TApiUser(const std::u16string& Dir) {
        Session = TdbCreateSession(Dir.c_str());
        if (Session <= 0 || TdbSessOpenDb(Session, nullptr, u"", u"", 0, 0) != 0) return;
        TdbSessSetSettings(Session, false, false, true, 200);
        Rltn = TdbSessOpenTable(Session, u"Deu_Hun", u"", 15, true, false);
        if (Rltn <= 0 || TdbRltnActivateEditLocks(Rltn, true) != 0) return;
        Table = TdbTableCreate(Rltn, u"Grid");
        if (Table > 0 && TdbTableSetIndex(Table, u"DEU", false) != 0) Table = 0;
    }
    ~TApiUser() {
        if (Session > 0) TdbSessDelete(Session);
    }
    TTdbRelation& Relation() const { return *LocalSession(Session)->Catalog()->GetRelation(RltnIdxOfRltnHdl(Rltn)); }
    std::vector<uint8_t> Record() const {
        std::vector<uint8_t> record(static_cast<size_t>(TdbTableGetRecordSize(Table)));
        TdbTableGetRecord(Table, record.data(), static_cast<int32_t>(record.size()));
        return record;
    }
    int16_t Put(std::vector<uint8_t>& Record, const std::u16string& Deu, const std::u16string& Hun) const {
        Relation().SetAsStringW(Record.data(), 1, Deu, false);
        Relation().SetAsStringW(Record.data(), 2, Hun, false);
        return TdbTableSetRecord(Table, Record.data(), static_cast<int32_t>(Record.size()));
    }
    int16_t Append(const std::u16string& Deu, const std::u16string& Hun) const {
        if (const int16_t result = TdbTableAppend(Table); result < 0) return result;
        std::vector<uint8_t> record = Record();
        Put(record, Deu, Hun);
        return TdbTableAppendConfirm(Table);
    }
    // The record number of the entry, or the search's result.
    int32_t Find(const std::u16string& Deu) const {
        std::vector<uint8_t> key(static_cast<size_t>(TdbTableGetRecordSize(Table)));
        Relation().SetAsStringW(key.data(), 1, Deu, false);
        bool exact = true;
        TdbTableFirst(Table); // takes notice of the other program's changes
        return TdbTableLocateRec2(Table, u"DEU", key.data(), 1, exact);
    }
    std::string Hun() const {
        std::u16string hun;
        Relation().GetAsStringW(Record().data(), 2, hun);
        return Utf16ToUtf8(hun);
    }
    bool Ready() const { return Table > 0; }

    int16_t Session = 0;
    int16_t Rltn = 0;
    int16_t Table = 0;
};

} // namespace

class TdbEngProcessTest : public SessionTest {
protected:
    void SetUp() override {
        TTdbLocalSession& session = OpenSession();
        MakeDictionary(session);
        DeleteSession(session);
    }
};

TEST_F(TdbEngProcessTest, TwoProgramsSeeEachOthersChanges) {
    const std::u16string dir = Dir();
    TChildProcess child([dir](const TLink& parent) {
        TApiUser me(dir);
        if (!me.Ready()) return 1;
        parent.Send('o');
        // The parent's entry is found by key, and changed here.
        if (!parent.Expect('a')) return 2;
        if (me.Find(u"Haus") <= 0 || me.Hun() != "ház") return 3;
        if (TdbTableEdit(me.Table) != 0) return 4;
        std::vector<uint8_t> record = me.Record();
        me.Put(record, u"Haus", u"otthon");
        if (TdbTableEditConfirm(me.Table) != 0) return 5;
        if (me.Append(u"Hand", u"kéz") != 0) return 6;
        parent.Send('e');
        // The parent holds the entry Haus for editing: it is locked here.
        if (!parent.Expect('l')) return 7;
        if (me.Find(u"Haus") <= 0) return 8;
        parent.SendNumber(TdbTableEdit(me.Table));
        // After the parent's delete, this program's filter shows what is left.
        if (!parent.Expect('d')) return 9;
        if (TdbTableSetSQLFilter(me.Table, u"DEU LIKE 'H%'", 1, false) != 0) return 10;
        TdbTableFirst(me.Table);
        parent.SendNumber(TdbTableGetRowCount(me.Table));
        return parent.Expect('q') ? 0 : 11;
    });
    ASSERT_TRUE(child.Link().Expect('o'));
    TApiUser me(dir);
    ASSERT_TRUE(me.Ready());
    ASSERT_EQ(me.Append(u"Haus", u"ház"), 0);
    ASSERT_EQ(me.Append(u"Zug", u"vonat"), 0);
    child.Link().Send('a');

    ASSERT_TRUE(child.Link().Expect('e'));
    EXPECT_GT(me.Find(u"Hand"), 0) << "the other program's append";
    ASSERT_GT(me.Find(u"Haus"), 0);
    EXPECT_EQ(me.Hun(), "otthon") << "the other program's edit";
    EXPECT_EQ(TdbTableSetSQLFilter(me.Table, u"HUN = 'otthon' OR HUN = 'kéz'", 1, false), 0);
    EXPECT_EQ(TdbTableFirst(me.Table), 1);
    EXPECT_EQ(TdbTableGetRowCount(me.Table), 2);
    EXPECT_EQ(TdbTableLocateRec3(me.Table, u"DEU = 'Hand'", 5), 1);
    EXPECT_EQ(TdbTableActivateFilter(me.Table, false), 0);

    ASSERT_GT(me.Find(u"Haus"), 0);
    ASSERT_EQ(TdbTableEdit(me.Table), 0);
    child.Link().Send('l');
    int64_t edit = 0;
    ASSERT_TRUE(child.Link().ReceiveNumber(edit));
    EXPECT_EQ(edit, -31) << "the entry is being edited here";
    EXPECT_EQ(TdbTableEditCancel(me.Table), 0);

    ASSERT_GT(me.Find(u"Hand"), 0);
    ASSERT_EQ(TdbTableDeleteRec(me.Table), 0);
    child.Link().Send('d');
    int64_t shown = 0;
    ASSERT_TRUE(child.Link().ReceiveNumber(shown));
    EXPECT_EQ(shown, 1) << "Haus is left of the H entries";
    child.Link().Send('q');
    EXPECT_EQ(child.Wait(), 0);
}
