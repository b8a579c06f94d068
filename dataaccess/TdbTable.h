// TTdbTable: the table dataset. It opens the named table through its database
// component (shared when the session has it open already), creates its own
// cursor on it and shows the records in the order of the chosen index.
#pragma once

#include "dataaccess/TdbDatabase.h"
#include "dataaccess/TdbDataSet.h"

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

    int16_t RltnHdl() const { return FRltnHdl; }
    // What the table says of itself, read at open.
    const std::u16string& Collation() const { return FCollation; }
    int32_t Capacity() const { return FCapacity; }

protected:
    int16_t OpenCursor() override;
    void CursorOpened() override;

private:
    // Tells the cursor the index; the name loses an index-file extension.
    void ApplyIndexName();

    std::u16string FTableName;
    int16_t FRltnHdl = 0;
    bool FReadOnly = false;
    bool FExclusive = false;
    std::u16string FIndexName;
    std::u16string FCollation;
    int32_t FCapacity = 10000000;
};
