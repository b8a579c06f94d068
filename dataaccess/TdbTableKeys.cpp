// TTdbTable: the order by columns, the three key buffers and the key
// searches and ranges on them. A key search hands the engine a record image
// whose index fields hold the key; the engine builds the index key from it
// and compares by the index's collation, so the dataset adds nothing to the
// order of strings.
#include "dataaccess/TdbTable.h"

#include "dataaccess/ZererAZError.h"
#include "engine/core/TdbEng.h"
#include "platform/dataset/DatabaseError.h"
#include "platform/dataset/Field.h"

#include <cstring>

using namespace dataset_messages;

namespace {

// Long enough for the index names and descriptions the cursor reports.
constexpr int kIndexNameLength = 44;
constexpr int kIndexDescLength = 2000;
constexpr int32_t kIndexNamesLength = 4095;
// Item count meaning "as many index fields as the index has".
constexpr int16_t kAllIndexItems = 256;

std::u16string Trimmed(const std::u16string& text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && text[first] == u' ')
        ++first;
    while (last > first && text[last - 1] == u' ')
        --last;
    return text.substr(first, last - first);
}

// The parts of a list separated by any of the separators, trimmed, empty ones left out.
std::vector<std::u16string> SplitList(const std::u16string& text, const std::u16string& separators) {
    std::vector<std::u16string> parts;
    std::u16string part;
    for (char16_t c : text + separators.substr(0, 1)) {
        if (separators.find(c) != std::u16string::npos) {
            part = Trimmed(part);
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    return parts;
}

void AssignValue(TField& field, const TKeyValue& value) {
    if (IsNullValue(value))
        field.Clear();
    else if (const auto* text = std::get_if<std::u16string>(&value))
        field.SetAsString(*text);
    else if (const auto* whole = std::get_if<int64_t>(&value))
        field.SetAsLargeInt(*whole);
    else if (const auto* real = std::get_if<double>(&value))
        field.SetAsFloat(*real);
    else
        field.SetAsBoolean(std::get<bool>(value));
}

}  // namespace

// Order by columns.

void TTdbTable::SetIndexFieldNames(const std::u16string& value) {
    if (value == FIndexFieldNames)
        return;
    FIndexName.clear();
    FIndexFieldNames = value;
    if (!Active())
        return;
    ApplyIndexFieldNames();
    if (!IsEmpty()) {
        SetCursorTo(ActiveBuffer());
        Resync(rmCenter);
    }
}

void TTdbTable::ApplyIndexFieldNames() {
    std::u16string order = FIndexFieldNames;
    for (char16_t& c : order)
        if (c == u';')
            c = u',';
    const int16_t result = TdbTableSetSortOrder(FTableHdl, order.c_str());
    if (result < 0)
        RaiseError(result, u"Setting index field names");
}

std::vector<std::u16string> TTdbTable::GetIndexNames() {
    if (!Active())
        DatabaseError(kDataSetClosed);
    std::u16string names(kIndexNamesLength + 1, u'\0');
    TdbRltnGetIndexNames(FRltnHdl, names.data(), kIndexNamesLength);
    names.resize(std::char_traits<char16_t>::length(names.c_str()));
    return SplitList(names, u";");
}

std::u16string TTdbTable::SearchIndexName() {
    if (!FIndexName.empty())
        return FIndexName;
    char16_t access[kIndexNameLength + 1]{};
    TdbTableGetAccess(FTableHdl, access, kIndexNameLength);
    return access;
}

std::vector<std::u16string> TTdbTable::IndexFields() {
    if (FIndexName.empty() && FIndexFieldNames.empty())
        return {};
    std::u16string index = SearchIndexName();
    char16_t description[kIndexDescLength + 1]{};
    int16_t result = TdbRltnGetIndexDesc(FRltnHdl, index.c_str(), description, kIndexDescLength, true, 0);
    if (result == -16 && !FIndexName.empty()) {
        // The name may stand for another index (a system index name): ask for the real one.
        char16_t real[kIndexNameLength + 1]{};
        if (TdbRltnGetRealIndexName(FRltnHdl, index.c_str(), real, kIndexNameLength) == 0)
            result = TdbRltnGetIndexDesc(FRltnHdl, real, description, kIndexDescLength, true, 0);
    }
    if (result < 0)
        DatabaseErrorFmt(u"The index %s does not exist", index);
    std::vector<std::u16string> fields;
    for (std::u16string item : SplitList(description, u",;")) {
        // "-NAME" orders descending, "NAME:n" gives a size: only the name counts here.
        if (!item.empty() && (item[0] == u'-' || item[0] == u'+'))
            item.erase(0, 1);
        if (const size_t colon = item.find(u':'); colon != std::u16string::npos)
            item.resize(colon);
        fields.push_back(Trimmed(item));
    }
    return fields;
}

// Key buffers.

void TTdbTable::AllocKeyBuffers() {
    FreeKeyBuffers();
    for (TRecordBuffer& buffer : FKeyBuffers) {
        buffer = AllocRecordBuffer();
        InternalInitRecord(buffer);
    }
}

void TTdbTable::FreeKeyBuffers() {
    for (TRecordBuffer& buffer : FKeyBuffers) {
        if (buffer)
            FreeRecordBuffer(buffer);
        buffer = nullptr;
    }
}

void TTdbTable::InternalClose() {
    FreeKeyBuffers();
    TTdbDataSet::InternalClose();
}

TRecordBuffer TTdbTable::GetActiveRecordBuffer() {
    if (State() == dsSetKey)
        return FKeyBuffers[FCurrentKeyIndex];
    return TTdbDataSet::GetActiveRecordBuffer();
}

void TTdbTable::StartKeyEditing(TKeyIndex keyIndex, bool clear) {
    CheckBrowseMode();
    FCurrentKeyIndex = keyIndex;
    if (clear)
        InternalInitRecord(FKeyBuffers[keyIndex]);
    SetState(dsSetKey);
    DataEvent(deDataSetChange);
}

void TTdbTable::SetKey() { StartKeyEditing(kiLookup, true); }
void TTdbTable::EditKey() { StartKeyEditing(kiLookup, false); }
void TTdbTable::SetRangeStart() { StartKeyEditing(kiRangeStart, true); }
void TTdbTable::SetRangeEnd() { StartKeyEditing(kiRangeEnd, true); }
void TTdbTable::EditRangeStart() { StartKeyEditing(kiRangeStart, false); }
void TTdbTable::EditRangeEnd() { StartKeyEditing(kiRangeEnd, false); }

void TTdbTable::Post() {
    if (State() != dsSetKey) {
        TTdbDataSet::Post();
        return;
    }
    // The controls write what they hold into the key buffer first.
    UpdateRecord();
    DataEvent(deFieldListChange);
    SetState(dsBrowse);
    DataEvent(deDataSetChange);
}

void TTdbTable::Cancel() {
    if (State() != dsSetKey) {
        TTdbDataSet::Cancel();
        return;
    }
    DataEvent(deFieldListChange);
    SetState(dsBrowse);
    DataEvent(deDataSetChange);
}

void TTdbTable::SetKeyFields(TKeyIndex keyIndex, const TKeyValues& values) {
    if (FIndexName.empty() && FIndexFieldNames.empty())
        DatabaseError(u"This operation requires an active index.");
    const std::vector<std::u16string> fields = IndexFields();
    if (values.size() > fields.size())
        DatabaseError(FormatContext(u"Active index has only %d fields", static_cast<int32_t>(fields.size())));
    // The key buffer is written as a record under test is, with the controls
    // kept out of it: they never show the key as if it were the record.
    DisableControls();
    try {
        WithRecordBuffer(FKeyBuffers[keyIndex], [&] {
            for (size_t i = 0; i < values.size(); ++i)
                AssignValue(FieldByName(fields[i]), values[i]);
        });
    } catch (...) {
        EnableControls();
        throw;
    }
    EnableControls();
}

// Key searches.

int32_t TTdbTable::LocateKey(bool exact, int16_t itemCount, const std::u16string& context) {
    const std::u16string index = SearchIndexName();
    bool exactMatch = exact;
    const int32_t found = TdbTableLocateRec2(FTableHdl, index.c_str(), FKeyBuffers[kiLookup], itemCount, exactMatch);
    if (found == -16)
        DatabaseErrorFmt(u"The index %s does not exist", index);
    if (found < 0)
        RaiseError(found, context);
    return found;
}

void TTdbTable::GotoNearest() {
    CheckBrowseMode();
    DoBeforeScroll();
    CursorPosChanged();
    const int32_t found = LocateKey(false, kAllIndexItems, u"Searching nearest record");
    if (found < 1) {
        Last();
        return;
    }
    FOutOfTableState = ootNone;
    // Centred on the found record; a record that a filter event turns away
    // gives way to the next one it lets through.
    Resync(rmCenter);
    DoAfterScroll();
}

void TTdbTable::FindNearest(const TKeyValues& values) {
    CheckBrowseMode();
    SetKeyFields(kiLookup, values);
    GotoNearest();
}

bool TTdbTable::GotoKey() {
    if (FIndexName.empty())
        DatabaseError(u"GotoKey needs an active index");
    CheckBrowseMode();
    DoBeforeScroll();
    CursorPosChanged();
    if (LocateKey(true, kAllIndexItems, u"Searching record by key") < 1)
        return false;
    FOutOfTableState = ootNone;
    Resync(rmExact | rmCenter);
    DoAfterScroll();
    return true;
}

bool TTdbTable::FindKey(const TKeyValues& values) {
    if (FIndexName.empty())
        DatabaseError(u"GotoKey needs an active index");
    CheckBrowseMode();
    SetKeyFields(kiLookup, values);
    DoBeforeScroll();
    CursorPosChanged();
    if (LocateKey(true, static_cast<int16_t>(values.size()), u"Searching record by key") < 1)
        return false;
    FOutOfTableState = ootNone;
    Resync(rmExact | rmCenter);
    DoAfterScroll();
    return true;
}

// Ranges.

void TTdbTable::SetCursorRange(int16_t startCount, int16_t endCount) {
    const int32_t recordSize = TdbTableGetRecordSize(FTableHdl);
    const int16_t result = TdbTableSetRange(FTableHdl, FKeyBuffers[kiRangeStart], FKeyBuffers[kiRangeEnd],
                                            recordSize, startCount, endCount);
    if (result < 0)
        RaiseError(result, u"Setting range");
    First();
}

void TTdbTable::SetRange(const TKeyValues& startValues, const TKeyValues& endValues) {
    CheckBrowseMode();
    SetKeyFields(kiRangeStart, startValues);
    SetKeyFields(kiRangeEnd, endValues);
    SetCursorRange(static_cast<int16_t>(startValues.size()), static_cast<int16_t>(endValues.size()));
}

void TTdbTable::ApplyRange() {
    CheckBrowseMode();
    SetCursorRange(0, 0);
}

void TTdbTable::CancelRange() {
    CheckBrowseMode();
    UpdateCursorPos();
    TdbTableClearRange(FTableHdl);
    Resync(0);
}
