// Indexes built from the records by sorting (rebuild) hold the same items in
// the same order as indexes kept current record by record: by sort keys, and
// by the comparison when an item has no sort key (a text ending in NUL, met
// after many that have one), over ascending and descending parts, NULLs, equal
// texts and accents.
#include "tests/engine/storage/BaseTableFixture.h"

namespace {

class BaseTableIndexBuildTest : public BaseTableTest, public testing::WithParamInterface<bool> {};

TEST_P(BaseTableIndexBuildTest, RebuiltIndexesEqualTheOnesKeptRecordByRecord) {
    const bool withNulEnded = GetParam();
    auto table = MakeDictionary();
    ASSERT_GE(table->CreateUserIndex(u"Both", u"HUN, -DEU", false, 0, {}), 0) << LastError();
    const std::vector<std::u16string> words = {u"Apfel", u"\u00C4pfel", u"apfel", u"Apfelbaum", u"Stra\u00DFe",
                                               u"STRASSE",  u"",       u"\u0151r", u"Zug",       u"zug"};
    for (size_t n = 0; n < 300; ++n) {
        const std::u16string deu = words[n % words.size()] + (n % 3 == 0 ? u"" : words[n % 7]);
        const std::u16string& hun = words[(n * 7) % words.size()];
        ASSERT_GT(AddEntry(*table, n % 11 == 0 ? nullptr : deu.c_str(), n % 13 == 0 ? nullptr : hun.c_str()), 0)
            << LastError();
    }
    if (withNulEnded) {
        std::vector<uint8_t> record(static_cast<size_t>(table->RecordSize()));
        table->InitRecord(record.data(), true);
        table->SetAsStringW(record.data(), 1, std::u16string(u"Apfel\0", 6), false);
        table->SetAsStringW(record.data(), 2, std::u16string(u"z\0", 2), false);
        ASSERT_GT(table->AppendRecord(record.data(), {}), 0) << LastError();
        ASSERT_GT(AddEntry(*table, u"Zwetschge", u"szilva"), 0) << LastError();
    }
    const auto kept = [&] {
        return std::vector<std::vector<std::string>>{IndexWalk(*table, u"DEU", 1), IndexWalk(*table, u"HUN", 2),
                                                     IndexWalk(*table, u"Both", 2)};
    };
    const auto before = kept();
    ASSERT_EQ(before[0].size(), withNulEnded ? 302u : 300u);
    ASSERT_EQ(table->RegenIndex({}), 0) << LastError();
    EXPECT_EQ(kept(), before);
    TFindings findings;
    EXPECT_EQ(table->Check(findings, {}), 0) << LastError();
    EXPECT_TRUE(findings.Lines().empty()) << testing::PrintToString(findings.Lines());
}

INSTANTIATE_TEST_SUITE_P(Keys, BaseTableIndexBuildTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "SomeTextEndsInNul" : "EveryItemHasASortKey");
                         });

} // namespace
