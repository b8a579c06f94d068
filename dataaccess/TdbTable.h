// TTdbTable: the table dataset. It opens the named table through its database
// component (shared when the session has it open already), creates its own
// cursor on it and shows the records in the order of the chosen index.
#pragma once

#include "dataaccess/TdbDatabase.h"
#include "dataaccess/TdbDataSet.h"
#include "dataaccess/TdbKeyValue.h"

#include <array>
#include <optional>
#include <vector>

#include <string>

enum TTdbTableOpenMode { tomDefault, tomForce };

class TTdbTable : public TTdbDataSet {
public:
    TTdbTable();
    ~TTdbTable() override;

    const std::u16string& TableName() const { return FTableName; }
    void SetTableName(const std::u16string& value);
    const std::u16string& IndexName() const { return FIndexName; }
    // Selects the index; while open the record that was current stays current.
    void SetIndexName(const std::u16string& value);
    bool Exclusive() const { return FExclusive; }
    void SetExclusive(bool value);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value);
    TdbDataSet::TTdbFlushMode FlushMode = TdbDataSet::tfmDefault;
    TTdbTableOpenMode OpenMode = tomDefault;
    std::u16string Password;

    // ---- Record edit locks (TdbDataSetEditing.cpp) ----
    // Whether editing a record takes its edit lock, so that another program
    // editing the same record waits for it (up to the database's locking
    // time-out) and is refused instead of overwriting the change. It is the
    // table's setting in the session: every dataset of the table shares it.
    // Set before opening.
    bool UseEditLocks = false;
    // ---- end of record edit locks ----

    int16_t RltnHdl() const { return FRltnHdl; }
    // What the table says of itself, read at open.
    const std::u16string& Collation() const { return FCollation; }
    int32_t Capacity() const { return FCapacity; }

protected:
    int16_t OpenCursor() override;
    void CursorOpened() override;

private:
    // Switches the table's edit locks on when UseEditLocks asks for them.
    void ApplyEditLocks();
    // Tells the cursor the index; the name loses an index-file extension.
    void ApplyIndexName();

    std::u16string FTableName;
    int16_t FRltnHdl = 0;
    bool FReadOnly = false;
    bool FExclusive = false;
    std::u16string FIndexName;
    std::u16string FCollation;
    int32_t FCapacity = 10000000;

    // ---- Order by columns, key buffers, key search, ranges, Locate and Lookup
    // ---- (TdbTableKeys.cpp, TdbTableLocate.cpp) ------------------------------
public:
    // The order as column names separated by ";"; setting it clears IndexName
    // (and setting IndexName clears it).
    const std::u16string& IndexFieldNames() const { return FIndexFieldNames; }
    void SetIndexFieldNames(const std::u16string& value);
    // The names of the table's indexes.
    std::vector<std::u16string> GetIndexNames();
    // The columns of the active index, in key order (empty without one).
    std::vector<std::u16string> IndexFields();

    // Key editing: field writes go to the lookup buffer (SetKey, EditKey) or a
    // range buffer until Post or Cancel. The Set forms clear the buffer first.
    void SetKey();
    void EditKey();
    void SetRangeStart();
    void SetRangeEnd();
    void EditRangeStart();
    void EditRangeEnd();
    // Exact search on the lookup buffer's key; false leaves the position.
    bool GotoKey();
    // The first record at or after the lookup buffer's key; the last record
    // when there is none.
    void GotoNearest();
    bool FindKey(const TKeyValues& values);
    void FindNearest(const TKeyValues& values);
    void SetRange(const TKeyValues& startValues, const TKeyValues& endValues);
    void ApplyRange();
    void CancelRange();
    // The first record the dataset shows whose fields (";"-separated) hold
    // the values; it becomes current. False leaves the position.
    bool Locate(const std::u16string& keyFields, const TKeyValues& values, TLocateOptions options = 0);
    // The result fields' values of the first record Locate would find, the
    // position kept; nullopt (Null) when there is none.
    std::optional<TKeyValues> Lookup(const std::u16string& keyFields, const TKeyValues& values,
                                     const std::u16string& resultFields);
    // The condition Locate and Lookup search with.
    std::u16string LocateCondition(const std::u16string& keyFields, const TKeyValues& values,
                                   TLocateOptions options);

    void Post() override;
    void Cancel() override;

protected:
    TRecordBuffer GetActiveRecordBuffer() override;
    void InternalClose() override;

private:
    void AllocKeyBuffers();
    void FreeKeyBuffers();
    void ApplyIndexFieldNames();
    void StartKeyEditing(TKeyIndex keyIndex, bool clear);
    // Puts the values into the index's fields of the key buffer.
    void SetKeyFields(TKeyIndex keyIndex, const TKeyValues& values);
    // The index the key searches use: IndexName, or the cursor's order.
    std::u16string SearchIndexName();
    // LocateRec2 on the lookup buffer; the found record number, 0 for none.
    int32_t LocateKey(bool exact, int16_t itemCount, const std::u16string& context);
    void SetCursorRange(int16_t startCount, int16_t endCount);
    // Puts the cursor on the first record it shows that fulfils the condition
    // (and that a filter event accepts) and reads it into the buffer.
    bool LocateRecord(const std::u16string& condition, TLocateOptions options, TRecordBuffer buffer);
    static int16_t LocateMode(TLocateOptions options);
    void ReadCursorRecord(int16_t tableHdl, TRecordBuffer buffer);

    std::u16string FIndexFieldNames;
    std::array<TRecordBuffer, 3> FKeyBuffers{};
    TKeyIndex FCurrentKeyIndex = kiLookup;
    // ---- end of order by columns and key search ------------------------------
};
