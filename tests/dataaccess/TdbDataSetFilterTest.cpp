// Filtering the table dataset on a real dictionary table: the condition text
// is compiled when the filter is switched on, the view, the count and the
// navigation show only the matching entries, a bad condition is reported
// without losing the one in force, and the options and methods reach the
// engine.
#include "DictionaryFixture.h"

#include "dataaccess/ZererAZError.h"
#include "platform/dataset/DatabaseError.h"

#include <filesystem>
#include <set>

using namespace TdbDataSet;

namespace {

// DEU \t HUN \t LEIR. Three Hungarian terms begin with k; one entry has quotes.
std::vector<std::string> FilterLines() {
    return {
        "Apfel\talma\tgyümölcs",   "alma\talmafa\tfa",       "Haus\tház\tfőnév",
        "d'Artagnan\td'Artagnan\tnév", "Katze\tmacska\tállat", "Kind\tgyerek\tember",
        "Brot\tkenyér\tétel",      "klein\tkicsi\tmelléknév", "Kohl\tkáposzta\tzöldség",
        "Straße\tutca\tfőnév",     "Wasser\tvíz\tital",      "Zug\tvonat\tjármű",
    };
}
constexpr int kEntries = 12;

std::vector<std::u16string> Column(TTdbTable& table, const char16_t* name) {
    std::vector<std::u16string> values;
    for (table.First(); !table.Eof(); table.Next())
        values.push_back(table.FieldByName(name).AsString());
    return values;
}

class DataSetFilterTest : public DictionaryTest {
protected:
    void SetUp() override {
        std::filesystem::create_directory(FDir.File("filter"));
        MakeDictionary(FDir.File("filter"), FilterLines());
        Bind(FDir.File("filter"), u"HUN");
    }

    // The error text of the action, or "" when it raised nothing.
    template <typename Action>
    std::u16string ErrorOf(Action action) {
        try {
            action();
        } catch (const EDatabaseError& error) {
            return error.Message();
        }
        return u"";
    }
};

const std::u16string kK = u"HUN >= 'k' And HUN < 'l'";
const std::vector<std::u16string> kKWords{u"káposzta", u"kenyér", u"kicsi"};

}  // namespace

TEST_F(DataSetFilterTest, TheTextIsExaminedWhenSwitchedOnAndShowsOnlyMatchingEntries) {
    FTable->Open();
    FTable->SetFilterText(kK);
    // Off: only stored.
    EXPECT_EQ(FTable->RecordCount(), kEntries);
    FTable->Next();
    FTable->Next();
    FTable->SetFiltered(true);
    EXPECT_EQ(FTable->FieldByName(u"HUN").AsString(), u"káposzta");  // back at the first record
    EXPECT_EQ(FTable->RecordCount(), 3);
    EXPECT_EQ(Column(*FTable, u"HUN"), kKWords);
    // Navigation stays inside the filter both ways.
    FTable->Last();
    EXPECT_EQ(FTable->FieldByName(u"HUN").AsString(), u"kicsi");
    FTable->Prior();
    EXPECT_EQ(FTable->FieldByName(u"HUN").AsString(), u"kenyér");
    EXPECT_EQ(FTable->MoveBy(5), 1);
    EXPECT_TRUE(FTable->Eof());
    // Another index: the same entries in its order.
    FTable->SetIndexName(u"DEU");
    EXPECT_EQ(Column(*FTable, u"DEU"), (std::vector<std::u16string>{u"Brot", u"klein", u"Kohl"}));
    EXPECT_EQ(FTable->RecordCount(), 3);

    FTable->Last();
    FTable->SetFiltered(false);
    EXPECT_EQ(FTable->FieldByName(u"DEU").AsString(), u"alma");  // first in DEU order
    EXPECT_EQ(FTable->RecordCount(), kEntries);
}

TEST_F(DataSetFilterTest, ABadTextIsAcceptedWhileOffAndRefusedWhenSwitchedOn) {
    FTable->Open();
    FTable->SetFilterText(u"HUN = 'x' And");
    EXPECT_EQ(FTable->Filter(), u"HUN = 'x' And");
    const std::u16string error = ErrorOf([&] { FTable->SetFiltered(true); });
    EXPECT_EQ(error.rfind(u"Setting filter: ", 0), 0u) << std::string(error.begin(), error.end());
    EXPECT_FALSE(FTable->Filtered());
    EXPECT_EQ(FTable->RecordCount(), kEntries);
    // Mended, it goes on.
    FTable->SetFilterText(kK);
    FTable->SetFiltered(true);
    EXPECT_EQ(FTable->RecordCount(), 3);
}

TEST_F(DataSetFilterTest, ABadTextSetWhileOnIsNotStoredAndTheConditionInForceStays) {
    FTable->Open();
    FTable->SetFilterText(kK);
    FTable->SetFiltered(true);
    EXPECT_NE(ErrorOf([&] { FTable->SetFilterText(u"HUN >"); }), u"");
    EXPECT_EQ(FTable->Filter(), kK);
    EXPECT_TRUE(FTable->Filtered());
    EXPECT_EQ(Column(*FTable, u"HUN"), kKWords);
    EXPECT_EQ(FTable->RecordCount(), 3);
    // A good text takes effect at once, from the first record.
    FTable->SetFilterText(u"DEU = 'Zug' Or HUN = 'alma'");
    EXPECT_EQ(FTable->FieldByName(u"HUN").AsString(), u"alma");
    EXPECT_EQ(Column(*FTable, u"DEU"), (std::vector<std::u16string>{u"Apfel", u"Zug"}));
    // An empty text while on shows everything.
    FTable->SetFilterText(u"");
    EXPECT_EQ(FTable->RecordCount(), kEntries);
}

TEST_F(DataSetFilterTest, EmptyAndMatchlessFilters) {
    FTable->Open();
    FTable->SetFiltered(true);
    EXPECT_EQ(FTable->RecordCount(), kEntries);
    EXPECT_EQ(Column(*FTable, u"HUN").size(), static_cast<size_t>(kEntries));

    FTable->SetFilterText(u"HUN = 'nincs ilyen'");
    EXPECT_EQ(FTable->RecordCount(), 0);
    EXPECT_TRUE(FTable->Bof());
    EXPECT_TRUE(FTable->Eof());
    EXPECT_TRUE(FTable->IsEmpty());
    EXPECT_EQ(FTable->RecordNo(), -1);
}

TEST_F(DataSetFilterTest, AValueWithQuotesMatchesExactlyThatText) {
    FTable->Open();
    FTable->SetFilterText(u"DEU = 'd''Artagnan'");
    FTable->SetFiltered(true);
    EXPECT_EQ(Column(*FTable, u"HUN"), (std::vector<std::u16string>{u"d'Artagnan"}));
}

TEST_F(DataSetFilterTest, OptionsAndMethodsReachTheEngine) {
    // The mode byte: static or incremental, case, jokers, local formats.
    struct TCase {
        TTdbFilterMethod Method;
        TFilterOptions Options;
        int16_t Mode;
    };
    for (const TCase& c : {TCase{tfeDefault, 0, 0x61}, TCase{tfeAuto, 0, 0x61}, TCase{tfeStatic, 0, 0x61},
                           TCase{tfeIncremental, 0, 0x6F}, TCase{tfeDefault, foCaseInsensitive, 0x71},
                           TCase{tfeIncremental, foNoPartialCompare, 0x4F},
                           TCase{tfeStatic, foCaseInsensitive | foNoPartialCompare, 0x51}})
        EXPECT_EQ(TTdbDataSet::FilterMode(c.Method, c.Options), c.Mode) << c.Method << " " << c.Options;

    FTable->Open();
    FTable->SetFilterText(u"DEU = 'haus'");
    FTable->SetFilterOptions(foCaseInsensitive);
    FTable->SetFiltered(true);
    EXPECT_EQ(Column(*FTable, u"DEU"), (std::vector<std::u16string>{u"Haus"}));

    // The incremental method tests each record as the cursor moves; on a
    // table this small it still counts them.
    FTable->SetFilterText(kK);
    FTable->SetFilterMethod(tfeIncremental);
    EXPECT_EQ(FTable->FilterMethod(), tfeIncremental);
    EXPECT_EQ(Column(*FTable, u"HUN"), kKWords);
    EXPECT_EQ(FTable->RecordCount(), 3);

    // "*" at the end of a value compared by "=" is a joker unless partial
    // comparison is off. Options changed while off wait for the switch;
    // while on they take effect at once.
    FTable->SetFiltered(false);
    FTable->SetFilterMethod(tfeDefault);
    FTable->SetFilterText(u"DEU = 'Ko*'");
    FTable->SetFilterOptions(foNoPartialCompare);
    EXPECT_EQ(FTable->RecordCount(), kEntries);
    FTable->SetFiltered(true);
    EXPECT_EQ(FTable->RecordCount(), 0);
    FTable->SetFilterOptions(0);
    EXPECT_EQ(Column(*FTable, u"DEU"), (std::vector<std::u16string>{u"Kohl"}));
}

TEST_F(DataSetFilterTest, TheStoredTextIsCompiledAgainAtOpen) {
    FTable->SetFilterText(kK);
    FTable->SetFiltered(true);
    FTable->Open();
    EXPECT_EQ(Column(*FTable, u"HUN"), kKWords);
    FTable->Close();
    FTable->Open();
    EXPECT_EQ(FTable->RecordCount(), 3);
    FTable->Close();

    // A text that does not compile makes the open fail, also with the filter off.
    FTable->SetFiltered(false);
    FTable->SetFilterText(u"HUN = ");
    const std::u16string error = ErrorOf([&] { FTable->Open(); });
    EXPECT_EQ(error.rfind(u"Setting filter: ", 0), 0u);
    EXPECT_FALSE(FTable->Active());
    FTable->SetFilterText(u"");
    FTable->Open();
    EXPECT_EQ(FTable->RecordCount(), kEntries);
}

TEST_F(DataSetFilterTest, AWordFilterIsRefusedAndChangesNothing) {
    FTable->Open();
    FTable->SetFilterText(kK);
    FTable->SetFiltered(true);
    const std::u16string error = ErrorOf([&] { FTable->SetWordFilter(u"alma"); });
    EXPECT_EQ(error.rfind(u"Setting filter: ", 0), 0u);
    EXPECT_EQ(FTable->WordFilter(), u"");
    EXPECT_EQ(FTable->RecordCount(), 3);
    FTable->SetWordFilter(u"");
    EXPECT_EQ(Column(*FTable, u"HUN"), kKWords);
}

TEST_F(DataSetFilterTest, TheFilterEventNarrowsTheConditionFurther) {
    FTable->Open();
    FTable->SetFilterText(kK);
    FTable->SetFiltered(true);
    FTable->Last();
    std::set<std::u16string> offered;
    FTable->SetOnFilterRecord([&](TDataSet& data, bool& accept) {
        const std::u16string hun = data.FieldByName(u"HUN").AsString();
        offered.insert(hun);
        accept = hun != u"kenyér";
    });
    // Back at the first record, the event sees only what the condition lets through.
    EXPECT_EQ(FTable->FieldByName(u"HUN").AsString(), u"káposzta");
    EXPECT_EQ(FTable->RecordCount(), 2);
    EXPECT_EQ(Column(*FTable, u"HUN"), (std::vector<std::u16string>{u"káposzta", u"kicsi"}));
    EXPECT_EQ(offered, (std::set<std::u16string>{u"káposzta", u"kenyér", u"kicsi"}));
}
