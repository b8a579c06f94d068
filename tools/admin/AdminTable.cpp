/*
 * Opens one table file for reading through a heap data file and its own page manager. Open fills
 * the definition members, or writes the engine's message to err on failure.
 */
#include "tools/admin/AdminTable.h"

#include <ostream>

#include "engine/core/dwUtils.h"

TAdminTable::TAdminTable(const std::u16string& fileName, const std::u16string& key, int32_t cacheKb)
    : Cryptor(emNone, key), File(Services, Manager, FileSystem, fileName) {
    Manager.RegisterClient(1, cacheKb);
}

bool TAdminTable::Open(std::ostream& err) {
    if (File.Open(true, false, Cryptor, Capacity, Collation, Types, Columns, Checks, Keys, ForeignKeys) >= 0)
        return true;
    err << Utf16ToUtf8(Services.LastErrorMsg()) << '\n';
    return false;
}
