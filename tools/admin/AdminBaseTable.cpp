#include "tools/admin/AdminBaseTable.h"

#include <ostream>
#include <unistd.h>

#include "engine/core/dwUtils.h"
#include "engine/storage/TdbFileNames.h"
#include "tools/admin/AdminCommand.h"

std::u16string AdminTableFile(const std::string& table) {
    TdwOSFileSystem fs;
    const std::u16string name = Utf8ToUtf16(table);
    const std::u16string level6 = TableFileName(name, 6);
    if (fs.FileExists(level6)) return level6;
    const std::u16string dat = TableFileName(name, 5);
    return fs.FileExists(dat) ? dat : level6;
}

TAdminBaseTable::TAdminBaseTable(const std::string& table, const std::string& key, uint16_t rights) {
    Manager.RegisterClient(1, 65536);
    // A shared open needs a station number of its own.
    Services.FStation = static_cast<uint32_t>(::getpid());
    Table = std::make_unique<TTdbBaseTable>(&Services, Manager, FileSystem, AdminTableFile(table),
                                            Utf8ToUtf16(key));
    Table->SetRights(rights);
    Table->SetReadOnly((rights & kInspect) != 0);
}

bool TAdminBaseTable::Open(std::ostream& err) {
    if (Table->Open(false) == 0 && Table->Setup(false) == 0) return true;
    err << LastError() << '\n';
    return false;
}

std::string TAdminBaseTable::LastError() const { return Utf16ToUtf8(Services.LastErrorMsg()); }

int TAdminBaseTable::Failed(std::ostream& err) const {
    err << LastError() << '\n';
    return kAdminFailed;
}

void TAdminProgress::operator()(int32_t done, int32_t count) {
    if (done == FLast || (done != count && done / FStep == FLast / FStep)) return;
    FLast = done;
    FErr << FWhat << ": " << done << " of " << count << '\n';
}
