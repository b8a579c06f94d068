// Navigation of an accessor in every access order against a model of the
// table (a vector of records), while a second accessor or a second program
// inserts, edits and deletes.
#include "tests/engine/core/AccessorFixture.h"
#include "platform/os/Clock.h"

#include <algorithm>
#include <random>

namespace {

// Nr names a record across moves, Deu nullopt stands for NULL, and RecNo is its current record
// number, which a delete can change.
struct TModelRecord {
    int32_t Nr;
    std::optional<std::string> Deu;
    int32_t RecNo;
};

// The three access orders SetUpAccessor gives the accessor: native record numbers, the bookmark
// list, or the DEU index.
enum class TOrder { RecordNo, Bookmarks, Index };

struct TConfig {
    TOrder Order;
    bool Reverse;
    bool Range;  // DEU from "b" to "c"
    bool Filter; // DEU not beginning with "a"
};

// Label for failure messages, e.g. "index reversed range".
std::string Describe(const TConfig& c) {
    const char* order = c.Order == TOrder::RecordNo ? "record numbers" : c.Order == TOrder::Bookmarks ? "bookmarks" : "index";
    return std::string(order) + (c.Reverse ? " reversed" : "") + (c.Range ? " range" : "") + (c.Filter ? " filter" : "");
}

// The table as the test believes it is; records are known by NR.
class TModel {
public:
    std::vector<TModelRecord> Records;
    std::vector<int32_t> Bookmarks; // NRs in list order

    const TModelRecord* Find(int32_t Nr) const {
        for (const auto& r : Records)
            if (r.Nr == Nr) return &r;
        return nullptr;
    }
    TModelRecord* Find(int32_t Nr) { return const_cast<TModelRecord*>(std::as_const(*this).Find(Nr)); }
    const TModelRecord* AtRecNo(int32_t RecNo) const {
        for (const auto& r : Records)
            if (r.RecNo == RecNo) return &r;
        return nullptr;
    }
    void Insert(int32_t Nr, std::optional<std::string> Deu) {
        // A new record takes the record number one past the current count, as an append to the
        // end.
        Records.push_back({Nr, std::move(Deu), static_cast<int32_t>(Records.size()) + 1});
    }
    // The last record moves into the deleted one's place.
    void Delete(int32_t Nr) {
        // The count is taken before the erase, so it is the last record number. Example: with five
        // records, deleting the one at number 2 gives the record that had number 5 the number 2.
        const int32_t count = static_cast<int32_t>(Records.size());
        const int32_t recNo = Find(Nr)->RecNo;
        std::erase_if(Records, [Nr](const TModelRecord& r) { return r.Nr == Nr; });
        for (auto& r : Records)
            if (r.RecNo == count) r.RecNo = recNo;
        std::erase(Bookmarks, Nr);
    }

    // DEU index order: NULL below every text, texts by byte comparison, equal keys by record
    // number, e.g. NULL < "a"(7) < "b"(3) < "b"(9).
    static bool KeyLess(const TModelRecord& x, const TModelRecord& y) {
        if (x.Deu != y.Deu) {
            if (!x.Deu) return true;
            if (!y.Deu) return false;
            return *x.Deu < *y.Deu;
        }
        return x.RecNo < y.RecNo;
    }
    // Every record of the order, forwards, without range or filter.
    std::vector<int32_t> Full(TOrder Order) const {
        std::vector<TModelRecord> sorted = Records;
        // The bookmark order is the list itself, duplicates of nothing and possibly only part of
        // the table.
        if (Order == TOrder::Bookmarks) return Bookmarks;
        if (Order == TOrder::RecordNo)
            std::sort(sorted.begin(), sorted.end(), [](auto& x, auto& y) { return x.RecNo < y.RecNo; });
        else
            std::sort(sorted.begin(), sorted.end(), KeyLess);
        std::vector<int32_t> nrs;
        for (const auto& r : sorted) nrs.push_back(r.Nr);
        return nrs;
    }
    // Mirrors SetRange from "b" to "c". With words of one to three letters from a to d, "b", "bdd"
    // and "c" are in; "ca", "a" and NULL are out.
    bool InRange(const TConfig& c, int32_t Nr) const {
        if (!c.Range) return true;
        const auto& deu = Find(Nr)->Deu;
        return deu && *deu >= "b" && *deu <= "c";
    }
    bool Accepts(const TConfig& c, int32_t Nr) const {
        const auto& deu = Find(Nr)->Deu;
        // The same rule as TNotAFilter: NULL and empty text pass, and so does any text not
        // starting with 'a'.
        return !c.Filter || !deu || deu->empty() || (*deu)[0] != 'a';
    }
    // The order as the accessor runs it: range applied, reversed, unfiltered.
    std::vector<int32_t> Order(const TConfig& c) const {
        std::vector<int32_t> nrs;
        for (int32_t nr : Full(c.Order))
            if (InRange(c, nr)) nrs.push_back(nr);
        if (c.Reverse) std::reverse(nrs.begin(), nrs.end());
        return nrs;
    }
};

// Where the accessor should be: a record's NR, 0 before the first record.
struct TExpected {
    int16_t Result;
    int32_t Nr;
};

// The first accepted record of the order. When there is none, the result is not found and the
// accessor is expected to stay on Current.
TExpected ModelFirst(const TModel& m, const TConfig& c, int32_t Current) {
    for (int32_t nr : m.Order(c))
        if (m.Accepts(c, nr)) return {0, nr};
    return {-kTdbErrRecordNotFound, Current};
}

TExpected ModelLast(const TModel& m, const TConfig& c, int32_t Current) {
    const auto order = m.Order(c);
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (m.Accepts(c, *it)) return {0, *it};
    return {-kTdbErrRecordNotFound, Current};
}

TExpected ModelStep(const TModel& m, const TConfig& c, int32_t Current, bool Forward) {
    // Before the first record (Current 0), Next acts as First and Prior as Last.
    if (Current == 0) return Forward ? ModelFirst(m, c, 0) : ModelLast(m, c, 0);
    const auto full = m.Full(c.Order);
    // True when the step moves toward the end of the forward list, so Next on a reversed order
    // moves down the list.
    const bool up = Forward != c.Reverse;
    auto at = std::find(full.begin(), full.end(), Current);
    int32_t i = static_cast<int32_t>(at - full.begin());
    if (at == full.end()) i = up ? -1 : static_cast<int32_t>(full.size()); // not in the list: from its start or end
    for (;;) {
        i += up ? 1 : -1;
        // Running off either end fails and leaves the accessor on Current.
        if (i < 0 || i >= static_cast<int32_t>(full.size())) return {-kTdbErrRecordNotFound, Current};
        const int32_t nr = full[static_cast<size_t>(i)];
        // Leaving the range ends the step instead of skipping on, while a record the filter
        // rejects is skipped and the walk goes on.
        if (!m.InRange(c, nr)) return {-kTdbErrRecordNotFound, Current};
        if (m.Accepts(c, nr)) return {0, nr};
    }
}

// Where an accessor goes when its record is deleted (Before: the model before the delete).
int32_t ModelAfterDelete(const TModel& Before, const TModel& After, const TConfig& c, int32_t Deleted) {
    switch (c.Order) {
    // The accessor keeps its record number, clamped to the new count. With five records, deleting
    // number 5 lands on number 4, and deleting number 2 lands on the record moved from 5 to 2.
    case TOrder::RecordNo: {
        const int32_t count = static_cast<int32_t>(After.Records.size());
        if (count == 0) return 0;
        return After.AtRecNo(std::min(Before.Find(Deleted)->RecNo, count))->Nr;
    }
    case TOrder::Bookmarks: {
        // Uses the list before the delete: the next entry, else the previous one, else nowhere
        // (0).
        const auto& list = Before.Bookmarks;
        const auto at = std::find(list.begin(), list.end(), Deleted);
        if (at + 1 < list.end()) return *(at + 1);
        if (at > list.begin()) return *(at - 1);
        return 0;
    }
    case TOrder::Index: {
        // The first entry at or after the deleted key (record number 0), else the last in range.
        const TModelRecord probe{0, Before.Find(Deleted)->Deu, 0};
        for (int32_t nr : After.Full(TOrder::Index)) {
            const TModelRecord& r = *After.Find(nr);
            if (!TModel::KeyLess(r, probe)) {
                // A landing beyond "c" in a range ends this search and falls back to the last
                // record still in range.
                if (!c.Range || (r.Deu && *r.Deu <= "c")) return nr;
                break;
            }
        }
        const auto full = After.Full(TOrder::Index);
        for (auto it = full.rbegin(); it != full.rend(); ++it)
            if (After.InRange(c, *it)) return *it;
        return 0;
    }
    }
    return 0;
}

// One word in ten is NULL. The rest have one to three letters from a to d, so keys repeat often
// and many start with "a".
std::optional<std::string> RandomWord(std::mt19937& rng) {
    if (rng() % 10 == 0) return std::nullopt;
    std::string word;
    const int length = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < length; ++i) word += static_cast<char>('a' + rng() % 4);
    return word;
}

// NULL goes in as empty text together with the null flag the callers pass.
std::u16string Text(const std::optional<std::string>& Word) { return Word ? Utf8ToUtf16(*Word) : u""; }

// One random change through Writer, mirrored in the model; the NR of a deleted record, else 0.
int32_t RandomChange(std::mt19937& rng, TTdbAccessor& Writer, TModel& Model, int32_t& NextNr) {
    const int32_t count = static_cast<int32_t>(Model.Records.size());
    const int choice = static_cast<int>(rng() % 10);
    // Below 20 records every change is an insert, and below 80 choices 0 to 3 insert. Otherwise
    // choices up to 6 edit DEU and 7 to 9 delete.
    if (count < 20 || (choice < 4 && count < 80)) {
        const auto word = RandomWord(rng);
        // An engine failure returns -1, which the callers' checks turn into a test failure.
        if (Writer.Append() != 0) return -1;
        Writer.WriteInt32(kNrField, NextNr, false);
        Writer.SetAsStringW(kDeuField, Text(word), !word);
        if (Writer.Post() != 0) return -1;
        Model.Insert(NextNr++, word);
        return 0;
    }
    const TModelRecord target = Model.Records[rng() % Model.Records.size()];
    // Writer reaches the target through the model's record number, so this only works while the
    // model's record numbers match the table's.
    if (Writer.GotoRecord(target.RecNo) != 0) return -1;
    if (choice < 7) {
        const auto word = RandomWord(rng);
        if (Writer.Edit() != 0) return -1;
        Writer.SetAsStringW(kDeuField, Text(word), !word);
        if (Writer.Post() != 0) return -1;
        // The model changes only after Post succeeded, which keeps the two in step.
        Model.Find(target.Nr)->Deu = word;
        return 0;
    }
    if (Writer.DeleteRecord() != 0) return -1;
    Model.Delete(target.Nr);
    // NRs start at 1, so a delete never returns 0.
    return target.Nr;
}

class AccessorNavigationTest : public AccessorTest {
protected:
    void SetUpAccessor(TTdbAccessor& A, TTdbBaseTable& Table, const TConfig& c, const TModel& Model) {
        // Reset clears the previous configuration. The bookmarks are rebuilt from the model's
        // current record numbers, because deletes move records.
        A.Reset();
        TTdbBookmarkList bookmarks;
        for (int32_t nr : Model.Bookmarks) bookmarks.Append(Model.Find(nr)->RecNo);
        A.SetBookmarks(bookmarks);
        if (c.Order == TOrder::RecordNo) A.SetAccess(kTdbNativeSortNo, c.Reverse);
        if (c.Order == TOrder::Bookmarks) A.SetAccess(kTdbBookmarkSortNo, c.Reverse);
        if (c.Order == TOrder::Index) A.SetAccess(IndexNo(Table, u"DEU"), c.Reverse);
        if (c.Range) {
            ASSERT_EQ(A.SetRange(IndexNo(Table, u"DEU"), u"b", u"c", u','), 0) << LastError();
        }
        // The filter reads DEU through A itself, so it judges A's current record.
        if (c.Filter) A.SetFilter(std::make_unique<TNotAFilter>(A));
        // Leaves A before the first record, matching the starting position 0 in Run.
        A.ToBoT();
    }

    // The accessor is where the model says, with the model's sequence number.
    void ExpectAt(TTdbAccessor& A, const TModel& Model, const TConfig& c, int32_t WantedNr, const std::string& Where) {
        if (WantedNr == 0) {
            // An accessor that stands nowhere reports record number -1.
            EXPECT_EQ(A.RecordNo(), -1) << Where;
            return;
        }
        const TModelRecord* record = Model.Find(WantedNr);
        ASSERT_NE(record, nullptr) << Where;
        ASSERT_EQ(A.RecordNo(), record->RecNo) << Where << ": NR " << WantedNr;
        EXPECT_EQ(Nr(A), WantedNr) << Where;
        const auto order = Model.Order(c);
        const auto at = std::find(order.begin(), order.end(), WantedNr);
        // The sequence number is the one-based position in the ranged, unfiltered order. A record
        // outside that order is expected to report -2.
        const int32_t sequence = at == order.end() ? -2 : static_cast<int32_t>(at - order.begin()) + 1;
        EXPECT_EQ(A.SequenceNo(), sequence) << Where << ": NR " << WantedNr;
    }

    // Random navigation of A in configuration c, each step after a change by Change.
    void Run(TTdbBaseTable& Table, TTdbAccessor& A, TModel& Model, const TConfig& c, std::mt19937& rng,
             const std::function<int32_t()>& Change, int Steps) {
        SetUpAccessor(A, Table, c, Model);
        int32_t at = 0; // NR A is on
        for (int step = 0; step < Steps; ++step) {
            // Kept because ModelAfterDelete needs the deleted record's old record number, key and
            // bookmark position.
            const TModel before = Model;
            const int32_t deleted = Change();
            ASSERT_GE(deleted, 0) << LastError();
            // Only deleting the record A stands on moves A. Otherwise A keeps its NR, even if that
            // record's number changed.
            if (deleted != 0 && deleted == at) at = ModelAfterDelete(before, Model, c, deleted);
            const std::string where = Describe(c) + ", step " + std::to_string(step);
            TExpected expected{0, at};
            // 0 to 3 Next, 4 to 6 Prior, 7 First, 8 Last, and 9 GotoSequenceNo without a filter or
            // a RecordCount check with one.
            const int action = static_cast<int>(rng() % 10);
            int32_t result = 0;
            if (action < 4) {
                expected = ModelStep(Model, c, at, true);
                result = A.Next();
            } else if (action < 7) {
                expected = ModelStep(Model, c, at, false);
                result = A.Prior();
            } else if (action == 7) {
                expected = ModelFirst(Model, c, at);
                result = A.First();
            } else if (action == 8) {
                expected = ModelLast(Model, c, at);
                result = A.Last();
            } else if (!c.Filter) {
                const auto order = Model.Order(c);
                const int32_t n = static_cast<int32_t>(order.size());
                // wanted runs from 0 to n+1, one past each end, and the model clamps it into 1..n.
                // With n 12 and wanted 14, A lands on the last record of the order.
                const int32_t wanted = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(n + 2)) - 1;
                result = A.GotoSequenceNo(wanted);
                if (n > 0) {
                    expected = {0, order[static_cast<size_t>(std::clamp(wanted, 1, n) - 1)]};
                    // GotoSequenceNo's result is compared with the target's record number and
                    // mapped to 0 or -1, so the shared assert below checks it.
                    result = result == Model.Find(expected.Nr)->RecNo ? 0 : -1;
                }
            } else {
                // The count check does not move A, so the expected position stays at.
                int32_t count = 0;
                for (int32_t nr : Model.Order(c)) count += Model.Accepts(c, nr) ? 1 : 0;
                EXPECT_EQ(A.RecordCount(), count) << where;
            }
            ASSERT_EQ(result, expected.Result) << where << " action " << action << ": " << LastError();
            at = expected.Nr;
            ExpectAt(A, Model, c, at, where + " action " + std::to_string(action));
            // Stops at the first failure, since every later step would build on a wrong position.
            if (HasFailure()) return;
        }
        // A whole walk agrees with the model.
        std::vector<int32_t> walked, wanted;
        // A full walk from First. The next configuration resets A, so where the walk ends does not
        // matter.
        for (int16_t r = A.First(); r == 0; r = A.Next()) walked.push_back(Nr(A));
        for (int32_t nr : Model.Order(c))
            if (Model.Accepts(c, nr)) wanted.push_back(nr);
        EXPECT_EQ(walked, wanted) << Describe(c);
        // With a filter the count was checked in action 9 against the accepted records.
        if (!c.Filter) {
            EXPECT_EQ(A.RecordCount(), static_cast<int32_t>(wanted.size())) << Describe(c);
        }
    }

    // A range appears only with index order, since SetRange works on the DEU index. The
    // configurations run in turn on one model, so each starts from the table the previous one
    // left.
    const std::vector<TConfig> FConfigs = {
        {TOrder::RecordNo, false, false, false}, {TOrder::RecordNo, true, false, false},
        {TOrder::Bookmarks, false, false, false}, {TOrder::Bookmarks, true, false, false},
        {TOrder::Index, false, false, false},    {TOrder::Index, true, false, false},
        {TOrder::Index, false, true, false},     {TOrder::Index, true, true, false},
        {TOrder::Index, false, false, true},     {TOrder::Index, true, false, true},
        {TOrder::RecordNo, false, false, true},
    };
};

void Populate(TTdbAccessor& Writer, TModel& Model, int32_t& NextNr, std::mt19937& rng, int Count) {
    for (int i = 0; i < Count; ++i) {
        const auto word = RandomWord(rng);
        ASSERT_EQ(Writer.Append(), 0);
        Writer.WriteInt32(kNrField, NextNr, false);
        Writer.SetAsStringW(kDeuField, Text(word), !word);
        ASSERT_EQ(Writer.Post(), 0);
        Model.Insert(NextNr++, word);
    }
    // With Count 0 only this part has effect: a fresh list of about every third record, shuffled
    // so its order differs from record-number order.
    Model.Bookmarks.clear();
    for (const auto& r : Model.Records)
        if (rng() % 3 == 0) Model.Bookmarks.push_back(r.Nr);
    std::shuffle(Model.Bookmarks.begin(), Model.Bookmarks.end(), rng);
}

} // namespace

TEST_F(AccessorNavigationTest, EveryOrderAgreesWithTheModelWhileASecondAccessorChangesTheTable) {
    auto table = MakeTable();
    ASSERT_NE(table, nullptr);
    TTdbAccessor A(table.get(), u"A");
    TTdbAccessor B(table.get(), u"B");
    // A fixed seed gives the same changes and moves on every run, so a failure repeats.
    std::mt19937 rng(1603);
    TModel model;
    int32_t nextNr = 1;
    Populate(B, model, nextNr, rng, 50);
    for (const TConfig& c : FConfigs) {
        Populate(B, model, nextNr, rng, 0); // fresh bookmarks
        // B changes the same table object before each of the 120 steps, and A is expected to see
        // each change at its next move.
        Run(*table, A, model, c, rng, [&] { return RandomChange(rng, B, model, nextNr); }, 120);
        if (HasFailure()) return;
    }
}

TEST_F(AccessorNavigationTest, EveryOrderAgreesWithTheModelWhileAnotherProgramChangesTheTable) {
    auto table = MakeTable();
    ASSERT_NE(table, nullptr);
    std::mt19937 rng(2711);
    TModel model;
    int32_t nextNr = 1;
    {
        TTdbAccessor writer(table.get(), u"W");
        Populate(writer, model, nextNr, rng, 50);
    }
    // Opened anew, as the other program opens it.
    table.reset();
    table = OpenTable(FServices, FManager, FFs);
    ASSERT_NE(table, nullptr) << LastError();
    TTdbAccessor A(table.get(), u"A");
    // A batch of changes in a child process; the model replays the same
    // random choices. The child opens the table files anew.
    auto changeInChild = [&]() -> int32_t {
        // The seed is drawn from the parent's generator, so the child and the replay below draw
        // the same numbers.
        const uint32_t seed = rng();
        // What a session's unlock thread does: the lock kept after the last use goes back.
        table->CheckUnlock(platform::os::GetTickCount() + 1000);
        const int code = RunInChild([&] {
            // The child builds its own page manager, services with another station number and its
            // own file system, so it shares only the files with the parent.
            TTdbPageManager manager;
            manager.RegisterClient(1, 4096);
            TTdbServices services(2);
            services.FStation = 4712;
            TdwOSFileSystem fs(Utf8ToUtf16(FDir.Path()));
            auto other = OpenTable(services, manager, fs);
            if (!other) {
                fprintf(stderr, "child: %s\n", Utf16ToUtf8(services.LastErrorMsg()).c_str());
                return 3;
            }
            TTdbAccessor writer(other.get(), u"Child");
            std::mt19937 childRng(seed);
            // A copy of the model, so the child picks the same targets by record number as the
            // parent's replay.
            TModel childModel = model;
            int32_t childNr = nextNr;
            for (int i = 0; i < 3; ++i)
                if (RandomChange(childRng, writer, childModel, childNr) < 0) {
                    fprintf(stderr, "child: %s\n", Utf16ToUtf8(services.LastErrorMsg()).c_str());
                    return 4;
                }
            // Flushes before exiting so the changes are in the files. Exit codes 3, 4 and 5 tell
            // which stage failed, and -1 comes from RunInChild.
            return other->Flush(true) < 0 ? 5 : 0;
        });
        if (code != 0) {
            ADD_FAILURE() << "the child ended with " << code;
            return -1;
        }
        // The replay draws in RandomChange's order: the choice, then a word for an insert, or the
        // target and then a word for an edit. A delete draws nothing more.
        std::mt19937 replay(seed);
        int32_t deletedAt = 0;
        for (int i = 0; i < 3; ++i) {
            // Replays only the model: the changes are in the files already.
            const int32_t count = static_cast<int32_t>(model.Records.size());
            const int choice = static_cast<int>(replay() % 10);
            if (count < 20 || (choice < 4 && count < 80)) {
                model.Insert(nextNr++, RandomWord(replay));
                continue;
            }
            const TModelRecord target = model.Records[replay() % model.Records.size()];
            if (choice < 7) {
                model.Find(target.Nr)->Deu = RandomWord(replay);
            } else {
                model.Delete(target.Nr);
                // Keeps the first NR deleted in the batch. The caller checks only its sign, and
                // reads from the model whether A's record survived.
                deletedAt = deletedAt == 0 ? target.Nr : deletedAt;
            }
        }
        return deletedAt;
    };
    // Another program's changes reach the accessor at its next table lock,
    // several at once: a record it stands on that was deleted is not
    // followed exactly here; the test then starts again from First.
    for (const TConfig& c : FConfigs) {
        // Filter configurations are skipped here, so the final walk is compared with the order
        // without the filter.
        if (c.Filter) continue;
        SetUpAccessor(A, *table, c, model);
        int32_t at = 0;
        for (int step = 0; step < 12; ++step) {
            const std::string where = Describe(c) + ", step " + std::to_string(step);
            ASSERT_GE(changeInChild(), 0) << where;
            // A steps on only from a record still in the model. Otherwise it starts again at
            // First, and the model expects the first record of the order.
            const bool survived = at != 0 && model.Find(at) != nullptr;
            const bool forward = rng() % 2 == 0;
            TExpected expected = survived ? ModelStep(model, c, at, forward)
                                          : ModelFirst(model, c, 0);
            const int16_t result = survived ? (forward ? A.Next() : A.Prior()) : A.First();
            ASSERT_EQ(result, expected.Result) << where << ": " << LastError();
            at = expected.Nr;
            ExpectAt(A, model, c, at, where);
            if (HasFailure()) return;
        }
        std::vector<int32_t> walked, wanted = model.Order(c);
        for (int16_t r = A.First(); r == 0; r = A.Next()) walked.push_back(Nr(A));
        EXPECT_EQ(walked, wanted) << Describe(c);
        // Bookmarks follow the records the other program moved.
        if (c.Order == TOrder::Bookmarks) {
            // The list is as long as the model's, which dropped the entries of deleted records.
            EXPECT_EQ(A.Bookmarks().Count(), static_cast<int32_t>(model.Bookmarks.size()));
        }
    }
}
