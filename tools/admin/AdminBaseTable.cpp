/*
 * Resolves table file names and opens a stored table directly through a local session's catalog,
 * without the handle API. The catalog's key, cache size, exclusive and read-only settings are set
 * before OpenDb. Open then opens the file in that catalog and points Table at the catalog's table.
 * TAdminProgress prints progress lines at most once per step.
 */
#include "tools/admin/AdminBaseTable.h"

#include <ostream>

#include "engine/core/dwUtils.h"
#include "engine/storage/TdbFileNames.h"
#include "platform/os/Directories.h"
#include "tools/admin/AdminCommand.h"

// The level 6 name is used when that file exists, then a level 5 file. When neither exists the
// level 6 name is returned, so a new table gets the level 6 extension.
std::u16string AdminTableFile(const std::string& table) {
    TdwOSFileSystem fs;
    const std::u16string name = Utf8ToUtf16(table);
    const std::u16string level6 = TableFileName(name, 6);
    if (fs.FileExists(level6)) return level6;
    const std::u16string dat = TableFileName(name, 5);
    return fs.FileExists(dat) ? dat : level6;
}

TAdminBaseTable::TAdminBaseTable(const std::string& table, const std::string& key, uint16_t rights)
    : FFileName(AdminTableFile(table)), FKey(Utf8ToUtf16(key)), FRights(rights) {
    // A whole path, so that messages name the files as the command line does
    // and a directory part is not taken twice.
    if (!FFileName.starts_with(u'/'))
        FFileName = Utf8ToUtf16(platform::os::GetCurrentDirectory()) + u"/" + FFileName;
}

TAdminBaseTable::~TAdminBaseTable() {
    if (FSessionHdl > 0) TSessionList::Instance().DeleteSession(FSessionHdl);
}

bool TAdminBaseTable::OpenSession(std::ostream& err) {
    if (FSession) return true;
    std::u16string directory = TableDirectory(FFileName);
    if (directory.size() > 1 && directory.back() == u'/') directory.pop_back();
    FSessionHdl = CreateSession(directory);
    if (FSessionHdl < 0) {
        err << "cannot create a session\n";
        return false;
    }
    FSession = LocalSession(FSessionHdl);
    TTdbCatalog& catalog = *FSession->Catalog();
    catalog.FKey = FKey;
    catalog.FCacheSize = 65536;
    catalog.FExclusive = (FRights & kTdbRightExclusive) != 0;
    catalog.FReadOnly = (FRights & kTdbRightsAll) == 0;
    if (FSession->OpenDb() < 0) {
        err << LastError() << '\n';
        return false;
    }
    return true;
}

bool TAdminBaseTable::Open(std::ostream& err) {
    // Table is reset first, so after a failed Open it is null.
    Table = nullptr;
    if (!OpenSession(err)) return false;
    TTdbCatalog& catalog = *FSession->Catalog();
    // An inspection opens what it can: a missing memo file fails only its values.
    const bool inspect = (FRights & kTdbRightsAll) == 0;
    // Only the kTdbRightsAll bits are passed here; the exclusive bit has already been applied to
    // the catalog.
    const TTdbRltnIdx index = catalog.OpenTable(FFileName, FKey, FRights & kTdbRightsAll, false, inspect, false);
    if (index < 0) {
        err << LastError() << '\n';
        return false;
    }
    Table = catalog.GetBaseTable(index);
    return true;
}

std::string TAdminBaseTable::LastError() const {
    return FSession ? Utf16ToUtf8(FSession->Services()->LastErrorMsg()) : std::string();
}

int16_t TAdminBaseTable::LastErrorCode() const {
    return FSession ? FSession->Services()->LastErrorCode() : 0;
}

int TAdminBaseTable::Failed(std::ostream& err) const {
    err << LastError() << '\n';
    return kAdminFailed;
}

void TAdminProgress::operator()(int32_t done, int32_t count) {
    // A line is printed when done enters a new multiple of FStep, or when done reaches count, but
    // never twice for the same done. With a step of 100000: done 5 is skipped (-1/100000 and
    // 5/100000 are both 0), 100000 prints, 150000 is skipped, and a final 173000 of 173000 prints.
    if (done == FLast || (done != count && done / FStep == FLast / FStep)) return;
    FLast = done;
    FErr << FWhat << ": " << done << " of " << count << '\n';
}
