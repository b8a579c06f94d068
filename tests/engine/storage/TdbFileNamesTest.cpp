/*
 * Checks the pure string functions that turn a table path, an optional index or partner name and a
 * format level into the name of each file on disk. In the shown cases, level 6 names use the .tdb*
 * extensions and, for indexes and full-text indexes, join the table and index names with "!".
 * Levels 4 and 5 use the older extensions and still use the "!" join for indexes. Levels 3 and
 * below store an index under its own name. Every assertion compares the UTF-8 form of a result, so
 * one failure points at one naming rule.
 */
#include "engine/storage/TdbFileNames.h"
#include "engine/core/dwUtils.h"

#include <gtest/gtest.h>

namespace {
// Converts the UTF-16 results to UTF-8 so that gtest can print both sides of a mismatch.
std::string S(const std::u16string& s) { return Utf16ToUtf8(s); }
} // namespace

TEST(TdbFileNamesTest, TableAndBaseNames) {
    // Level 6 appends .tdbt and level 5 appends .dat to a bare name.
    EXPECT_EQ(S(TableFileName(u"Orders", 6)), "Orders.tdbt");
    EXPECT_EQ(S(TableFileName(u"Orders", 5)), "Orders.dat");
    // A name that already carries the extension, in any letter case, is returned as given and not
    // extended twice.
    EXPECT_EQ(S(TableFileName(u"Orders.TDBT", 6)), "Orders.TDBT");
    // Only the known table extensions are stripped, in any letter case, together with the
    // directory part.
    EXPECT_EQ(S(TableBaseName(u"/db/Orders.tdbt")), "Orders");
    EXPECT_EQ(S(TableBaseName(u"/db/Orders.DAT")), "Orders");
    EXPECT_EQ(S(TableBaseName(u"/db/Orders.old")), "Orders.old"); // another extension stays
    // The directory keeps its trailing separator, and a name without a directory gives an empty
    // string.
    EXPECT_EQ(S(TableDirectory(u"/db/Orders.tdbt")), "/db/");
    EXPECT_EQ(S(TableDirectory(u"Orders.tdbt")), "");
    // The dot inside the directory part is not taken as the start of an extension.
    EXPECT_EQ(S(TableBaseName(u"/d.b/Orders")), "Orders");
}

TEST(TdbFileNamesTest, IndexNamesByLevel) {
    // Case rows: at level 6 the index file is table!index.tdbi in the table's directory. At levels
    // 4 and 5 it is table!index.ind. At level 3 and below it is the bare index name with .ind. An
    // index name that has its own extension keeps it, and a table whose name starts with "~" gets
    // .$$i. Orders.old is not a table extension, so it stays whole inside the result.
    struct Case {
        const char16_t* table;
        const char16_t* index;
        int16_t level;
        const char* expected;
    } const cases[] = {
        {u"Orders.tdbt", u"Name", 6, "Orders!Name.tdbi"},
        {u"/db/Orders.tdbt", u"Name", 6, "/db/Orders!Name.tdbi"},
        {u"Orders.dat", u"Name", 5, "Orders!Name.ind"},
        {u"Orders.dat", u"Name", 4, "Orders!Name.ind"},
        {u"Orders.dat", u"Name", 3, "Name.ind"},
        {u"/db/Orders.dat", u"Name", 1, "/db/Name.ind"},
        {u"Orders.dat", u"Name.idx", 3, "Name.idx"},
        {u"~tmp.dat", u"Name", 3, "Name.$$i"},
        {u"Orders.old", u"Name", 6, "Orders.old!Name.tdbi"},
    };
    // The streamed text names the failing row's table, index and level.
    for (const auto& c : cases)
        EXPECT_EQ(S(IndexFileName(c.table, c.index, c.level)), c.expected)
            << S(c.table) << " / " << S(c.index) << " level " << c.level;
}

TEST(TdbFileNamesTest, CompanionFilesByLevel) {
    // Memo and blob files keep the table's directory and base name and swap only the extension:
    // .tdbm and .tdbb at level 6, .mmo and .blb at the older levels.
    EXPECT_EQ(S(MemoFileName(u"Orders.tdbt", 6)), "Orders.tdbm");
    EXPECT_EQ(S(MemoFileName(u"Orders.dat", 5)), "Orders.mmo");
    EXPECT_EQ(S(BlobFileName(u"/db/Orders.tdbt", 6)), "/db/Orders.tdbb");
    EXPECT_EQ(S(BlobFileName(u"Orders.dat", 3)), "Orders.blb");
    // Full-text index names follow the index pattern with "!" and use .tdbf at level 6 or .ift at
    // level 5.
    EXPECT_EQ(S(FullTextIndexFileName(u"/db/Orders.tdbt", u"Text", 6)), "/db/Orders!Text.tdbf");
    EXPECT_EQ(S(FullTextIndexFileName(u"Orders.dat", u"Text", 5)), "Orders!Text.ift");

    // The third argument selects the link-table variant: at old levels it swaps in an extension
    // starting with "r" (.rnt, .rmv, .rtr, .rjn), while at level 6 the shown calls with true and
    // with false both give the plain .tdb* letter.
    EXPECT_EQ(S(LockFileName(u"Orders.tdbt", 6, false)), "Orders.tdbl");
    EXPECT_EQ(S(LockFileName(u"Orders.dat", 5, false)), "Orders.net");
    EXPECT_EQ(S(LockFileName(u"Cust.rel", 5, true)), "Cust.rnt");
    EXPECT_EQ(S(MoveFileName(u"Orders.tdbt", 6, false)), "Orders.tdbv");
    EXPECT_EQ(S(MoveFileName(u"Orders.dat", 4, false)), "Orders.mov");
    EXPECT_EQ(S(MoveFileName(u"Cust.rel", 4, true)), "Cust.rmv");
    EXPECT_EQ(S(RedoLogFileName(u"Orders.tdbt", 6, true)), "Orders.tdbr");
    EXPECT_EQ(S(RedoLogFileName(u"Orders.dat", 2, false)), "Orders.tra");
    EXPECT_EQ(S(RedoLogFileName(u"Cust.rel", 2, true)), "Cust.rtr");
    EXPECT_EQ(S(JournalFileName(u"/db/Orders.tdbt", 6, false)), "/db/Orders.tdbj");
    EXPECT_EQ(S(JournalFileName(u"Orders.dat", 5, false)), "Orders.jrn");
    EXPECT_EQ(S(JournalFileName(u"Cust.rel", 3, true)), "Cust.rjn");
}

TEST(TdbFileNamesTest, LinkTables) {
    // At level 6 a link table lives beside the first table as table!rel_other.tdbt. At level 5 it
    // is named from the other table alone, as other.rel in the same directory.
    EXPECT_EQ(S(LinkTableFileName(u"/db/Orders.tdbt", u"Cust", 6)), "/db/Orders!rel_Cust.tdbt");
    EXPECT_EQ(S(LinkTableFileName(u"/db/Orders.dat", u"Cust", 5)), "/db/Cust.rel");
    // Both forms are recognised, and the .rel test ignores letter case.
    EXPECT_TRUE(IsLinkTableFileName(u"/db/Orders!rel_Cust.tdbt"));
    EXPECT_TRUE(IsLinkTableFileName(u"Cust.REL"));
    EXPECT_FALSE(IsLinkTableFileName(u"/db/Orders.tdbt"));
    // Only the file-name part is searched for "!rel_", so the marker inside a directory does not
    // count.
    EXPECT_FALSE(IsLinkTableFileName(u"/x!rel_/Orders.tdbt"));
}

TEST(TdbFileNamesTest, SystemIndexNames) {
    // At level 6 system index names are fixed "sys_" names that do not depend on the table, and
    // the link number is appended after "sys_In".
    EXPECT_EQ(S(LinkIndexName(u"Orders.tdbt", 3, 6)), "sys_In3");
    EXPECT_EQ(S(PrimaryKeyIndexName()), "sys_Primary");
    EXPECT_EQ(S(IdIndexName(u"Orders.dat", 4)), "sys_Id");
    EXPECT_EQ(S(InrIndexName(u"Orders.tdbt", 6)), "sys_Inr");
    EXPECT_EQ(S(IndexFileName(u"Orders.tdbt", InrIndexName(u"Orders.tdbt", 6), 6)),
              "Orders!sys_Inr.tdbi");

    // At older levels the names come from the table's base name without its directory: link number
    // 2 gives Orders.in2 and the id index gives Orders.id.
    EXPECT_EQ(S(LinkIndexName(u"/db/Orders.dat", 2, 3)), "Orders.in2");
    EXPECT_EQ(S(IdIndexName(u"Orders.dat", 3)), "Orders.id");
    // Because the level 1 Inr name already has an extension, IndexFileName keeps it and only
    // prefixes the table's directory.
    EXPECT_EQ(S(IndexFileName(u"/db/Orders.dat", InrIndexName(u"/db/Orders.dat", 1), 1)),
              "/db/Orders.inr");
    // A base name longer than 40 characters is cut to 40 before the extension is added: 45 'L'
    // characters give 40 'L' characters plus ".id".
    const std::u16string longName(45, u'L');
    EXPECT_EQ(S(IdIndexName(longName + u".dat", 2)), std::string(40, 'L') + ".id");
}
