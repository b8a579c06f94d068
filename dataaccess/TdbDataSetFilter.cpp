// TTdbDataSet's filter: the condition text goes to the engine cursor, which
// compiles it and shows only the matching records. The cursor holds the text
// it was last given; FFilterUpdated says whether that is still the dataset's
// text, method and options.
#include "dataaccess/TdbDataSet.h"

#include "dataaccess/ZererAZError.h"
#include "engine/core/TdbEng.h"
#include "platform/dataset/DatabaseError.h"

using namespace TdbDataSet;

namespace {

constexpr char16_t kSettingFilter[] = u"Setting filter";

// The mode byte's parts: the evaluation (static list or incremental test) and
// the condition options.
constexpr int16_t kStaticList = 0x01;
constexpr int16_t kIncrementalTest = 0x0F;
constexpr int16_t kCaseInsensitive = 0x10;
constexpr int16_t kJokers = 0x20;
constexpr int16_t kLocalFormats = 0x40;

}  // namespace

int16_t TTdbDataSet::FilterMode(TTdbFilterMethod method, TFilterOptions options) {
    int16_t mode = static_cast<int16_t>(kLocalFormats | (method == tfeIncremental ? kIncrementalTest : kStaticList));
    if (options & foCaseInsensitive)
        mode |= kCaseInsensitive;
    if (!(options & foNoPartialCompare))
        mode |= kJokers;
    return mode;
}

void TTdbDataSet::ActivateCursorFilter(bool active) {
    Check(TdbTableActivateFilter(FTableHdl, active), kSettingFilter);
}

void TTdbDataSet::SendFilter(const std::u16string& text, int16_t mode) {
    // While a condition is in force the cursor lets go of it for the time the
    // new one is compiled; a condition that does not compile leaves the old
    // one with the cursor, and it is switched on again.
    const bool inForce = Filtered() && (!Filter().empty() || !FWordFilter.empty());
    if (inForce)
        ActivateCursorFilter(false);
    const int16_t result = TdbTableSetSQLFilter(FTableHdl, text.c_str(), mode, true);
    if (Filtered() && (!text.empty() || !FWordFilter.empty()))
        ActivateCursorFilter(true);
    if (result < 0)
        RaiseError(result, kSettingFilter);
    FFilterUpdated = true;
}

void TTdbDataSet::SendFilterAtOpen() {
    FFilterUpdated = false;
    // A fresh cursor shows every record: an empty text has nothing to compile.
    if (Filter().empty() && FWordFilter.empty()) {
        FFilterUpdated = true;
        return;
    }
    SendFilter(Filter(), FilterMode(FFilterMethod, FFilterOptions));
}

void TTdbDataSet::SetFilterText(const std::u16string& text) {
    if (Active()) {
        CheckBrowseMode();
        if (text != Filter()) {
            // A text that does not compile is not stored.
            if (Filtered())
                SendFilter(text, FilterMode(FFilterMethod, FFilterOptions));
            else
                FFilterUpdated = false;
        }
    }
    TDataSet::SetFilterText(text);
    if (Active() && Filtered())
        First();
}

void TTdbDataSet::SetFiltered(bool value) {
    if (!Active()) {
        TDataSet::SetFiltered(value);
        return;
    }
    CheckBrowseMode();
    if (value == Filtered())
        return;
    if (value) {
        FFilteredRecordCount = -1;
        // Here a text set while the filter was off is examined; when it does
        // not compile the filter stays off.
        if (!FFilterUpdated)
            SendFilter(Filter(), FilterMode(FFilterMethod, FFilterOptions));
        ActivateCursorFilter(true);
    } else {
        ActivateCursorFilter(false);
    }
    // Stores the flag and moves to the first record.
    TDataSet::SetFiltered(value);
}

void TTdbDataSet::SetFilterOptions(TFilterOptions value) {
    value &= foCaseInsensitive | foNoPartialCompare;
    if (Active()) {
        CheckBrowseMode();
        if (value != FFilterOptions) {
            if (Filtered())
                SendFilter(Filter(), FilterMode(FFilterMethod, value));
            else
                FFilterUpdated = false;
        }
    }
    FFilterOptions = value;
    if (Active() && Filtered())
        First();
}

void TTdbDataSet::SetFilterMethod(TTdbFilterMethod value) {
    if (Active()) {
        CheckBrowseMode();
        if (FilterMode(value, FFilterOptions) != FilterMode(FFilterMethod, FFilterOptions)) {
            if (Filtered())
                SendFilter(Filter(), FilterMode(value, FFilterOptions));
            else
                FFilterUpdated = false;
        }
    }
    FFilterMethod = value;
    if (Active() && Filtered())
        First();
}

void TTdbDataSet::SetWordFilter(const std::u16string& text) {
    if (!text.empty())
        DatabaseError(std::u16string(kSettingFilter) +
                      u": word filters need a full-text index, and full-text indexes are not available");
    FWordFilter.clear();
}

void TTdbDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
    OnFilterRecord = std::move(handler);
    if (Active() && Filtered()) {
        FFilteredRecordCount = -1;
        First();
    }
}
