/*
 * Opens a table through its database component and creates a cursor on it. The base dataset uses
 * the handle OpenCursor returns and then calls CursorOpened, which applies edit locks, reads the
 * table's info and sets up key buffers and the order. The index can change while the table is
 * open.
 */
#include "dataaccess/TdbTable.h"

#include "dataaccess/ZererAZError.h"
#include "engine/core/TdbEng.h"
#include "platform/dataset/DatabaseError.h"

#include <algorithm>

using namespace tdb_messages;
using namespace dataset_messages;

namespace {

constexpr uint16_t kAllRights = 15;

// Only the ASCII letters A to Z are folded, so "Orders.IND" ends with ".ind".
bool EndsWithNoCase(const std::u16string& text, const std::u16string& tail) {
    if (text.size() < tail.size())
        return false;
    return std::equal(tail.begin(), tail.end(), text.end() - static_cast<std::ptrdiff_t>(tail.size()),
                      [](char16_t a, char16_t b) {
                          auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
                          return lower(a) == lower(b);
                      });
}

}  // namespace

TTdbTable::TTdbTable() = default;

TTdbTable::~TTdbTable() {
    CloseForDestruction();
}

void TTdbTable::SetTableName(const std::u16string& value) {
    // Setting the same name while the table is open is allowed; only a change is refused.
    if (value != FTableName && Active())
        DatabaseError(kDataSetOpen);
    FTableName = value;
}

void TTdbTable::SetExclusive(bool value) {
    if (Active())
        DatabaseError(kDataSetOpen);
    FExclusive = value;
}

void TTdbTable::SetReadOnly(bool value) {
    if (Active())
        DatabaseError(kDataSetOpen);
    FReadOnly = value;
}

int16_t TTdbTable::OpenCursor() {
    TTdbDatabase* database = Database();
    database->Open();
    if (FTableName.empty())
        DatabaseErrorFmt(u"No table name defined for \"%s\".", Name);

    const bool force = OpenMode == tomForce;
    int16_t rltnHdl = database->OpenTableHandle(FTableName, Password, force,
                                                database->AccessMask(kAllRights, FExclusive, FlushMode));
    // A table that cannot be written is opened for reading.
    if (rltnHdl == -1 && !FReadOnly && !database->ReadOnly())
        rltnHdl = database->OpenTableHandle(FTableName, Password, force, database->AccessMask(0, FExclusive, FlushMode));
    // Any handle below 1, including 0, is a failure; the read-only retry runs only when the first
    // attempt returned -1.
    if (rltnHdl < 1)
        RaiseError(rltnHdl, FormatMessage(kOpeningTable, FTableName));
    FRltnHdl = rltnHdl;

    // A component without a Name gets the fixed cursor name, and a named one a name built from the
    // table.
    const std::u16string cursorName = Name.empty() ? u"VCLTable_" : u"VCLTable_For_" + FTableName;
    const int16_t tableHdl = TdbTableCreate(FRltnHdl, cursorName.c_str());
    if (tableHdl < 1)
        RaiseError(tableHdl, FormatMessage(u"Opening ZererAZ table %s", FTableName));
    return tableHdl;
}

void TTdbTable::CursorOpened() {
    ApplyEditLocks();
    TTdbTableInfo info{};
    // Collation and capacity are taken only when the call returns 0; otherwise they keep their
    // earlier values, at first the 10000000 default.
    if (TdbRltnGetTableInfo(FRltnHdl, info) == 0) {
        FCollation = info.Language;
        FCapacity = info.Capacity;
    }
    if (FReadOnly)
        FCanModify = false;
    // Key buffers are allocated before the order is set, and IndexFieldNames takes precedence when
    // both it and IndexName are set.
    AllocKeyBuffers();
    if (!FIndexFieldNames.empty())
        ApplyIndexFieldNames();
    else if (!FIndexName.empty())
        ApplyIndexName();
}

void TTdbTable::SetIndexName(const std::u16string& value) {
    if (value == FIndexName)
        return;
    FIndexFieldNames.clear();
    FIndexName = value;
    // While closed, the name is only stored, and CursorOpened applies it at the next open.
    if (!Active())
        return;
    ApplyIndexName();
    // The record that was current stays current, the rows around it re-read in the new order.
    if (!IsEmpty()) {
        SetCursorTo(ActiveBuffer());
        Resync(rmCenter);
    }
}

void TTdbTable::ApplyIndexName() {
    // The stripped name is stored back, so IndexName() then returns "Orders" for "Orders.ind".
    for (const char16_t* extension : {u".ind", u".tdbi"})
        if (EndsWithNoCase(FIndexName, extension))
            FIndexName.resize(FIndexName.size() - std::char_traits<char16_t>::length(extension));
    const int16_t result = TdbTableSetIndex(FTableHdl, FIndexName.c_str(), false);
    // -16 gets its own message without the engine's code, and every other nonzero result goes
    // through RaiseError.
    if (result == -16)
        DatabaseErrorFmt(u"The index %s does not exist", FIndexName);
    if (result != 0)
        RaiseError(result, FormatMessage(u"The index %s does not exist", FIndexName));
}
