// A record of a table handle read and written through the engine's handle
// API: the layout comes from the table's field specs, the values are taken
// from and put into the record buffer that TdbTableGetRecord and
// TdbTableSetRecord hand across, long values go through the blob transfer.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/TdbDefinitions.h"

// The columns of a table handle and the values of its current record in the
// text forms dump writes: NULL is empty; memo and wide memo columns show their
// text, blob columns the value's size in bytes, fixed binary columns their
// bytes as hex digits, relation columns nothing.
class TAdminApiRecord {
public:
    // Raises ETdbEngine when a column's type cannot be read.
    TAdminApiRecord(int16_t tableHdl, int16_t rltnHdl);

    int16_t ColumnCount() const { return static_cast<int16_t>(FColumns.Count()); }
    // FieldNo from 1.
    const std::u16string& ColumnName(int16_t fieldNo) const { return FColumns[static_cast<size_t>(fieldNo - 1)].Name; }
    const TTdbColumnDef& Column(int16_t fieldNo) const { return FColumns[static_cast<size_t>(fieldNo - 1)]; }
    // The number of the column of that name (letter case ignored), 0 when there is none.
    int16_t FindColumn(std::u16string_view name) const { return static_cast<int16_t>(FColumns.FindColumn(name) + 1); }
    // Reads the cursor's current record; false when it cannot be read.
    bool Read();
    // The text of a value of the record read last; false when it cannot be
    // read (a damaged memo chain): the session's last error says why.
    bool ValueText(int16_t fieldNo, std::u16string& text) const;

    // Writes the values of the record read last as one TSV line (escaped as
    // dump writes them). A value that cannot be read is left empty and named
    // on err as "record N, " + what + column name + ": " + the session's last
    // error message (LastError gives it); false when any was.
    bool WriteTsvLine(std::ostream& out, std::ostream& err, const std::string& what,
                      const std::function<std::string()>& LastError) const;

    // Every field NULL (zero bytes).
    void Clear();
    // Writes a value given as text into its field; raises ETdbEngine when it
    // does not convert.
    void SetText(int16_t fieldNo, std::u16string_view text);
    const uint8_t* Buffer() const { return FRecord.data(); }
    int32_t Size() const { return static_cast<int32_t>(FRecord.size()); }

private:
    int16_t FTableHdl;
    TTdbColumnDefs FColumns;
    std::unique_ptr<TTdbRecordFields> FFields;
    std::vector<uint8_t> FRecord;
};
