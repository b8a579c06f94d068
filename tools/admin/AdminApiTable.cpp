/*
 * Opens a table through the engine's handle API in three layers: a session on the table's
 * directory, the table as a relation handle, and a cursor as a table handle. Open first calls
 * OpenDatabase, which returns at once when a session already exists, so callers may call either or
 * both. Close frees the cursor and the relation; the session is deleted only by the destructor.
 * Each failure writes the session's last error message to err, and since Failed always returns
 * kAdminFailed, the comparisons with kAdminOk turn a failure into false.
 */
#include "tools/admin/AdminApiTable.h"

#include <ostream>

#include "engine/core/TdbEng.h"
#include "engine/core/dwUtils.h"
#include "engine/storage/TdbFileNames.h"
#include "platform/os/Directories.h"
#include "tools/admin/AdminBaseTable.h"
#include "tools/admin/AdminCommand.h"

namespace {

// TdbSessOpenDb attributes.
constexpr int32_t kOpenReadOnly = 1;
constexpr int32_t kOpenExclusive = 2;
constexpr uint16_t kRightExclusive = 0x100;
constexpr uint16_t kRightsAll = 0x0F;
constexpr int32_t kCacheSizeKb = 65536;

} // namespace

TAdminApiTable::TAdminApiTable(const std::string& table, const std::string& key, uint16_t rights)
    : FTable(table), FKey(Utf8ToUtf16(key)), FRights(rights) {
    ResolveFileName();
}

void TAdminApiTable::ResolveFileName() {
    FFileName = AdminTableFile(FTable);
    // A whole path, so that messages name the files as the command line does
    // and a directory part is not taken twice.
    if (!FFileName.starts_with(u'/'))
        FFileName = Utf8ToUtf16(platform::os::GetCurrentDirectory()) + u"/" + FFileName;
}

TAdminApiTable::~TAdminApiTable() {
    // A handle of 0 means no session was made; the destructor frees only the session.
    if (FSessHdl > 0) TdbSessDelete(FSessHdl);
}

bool TAdminApiTable::OpenDatabase(std::ostream& err) {
    if (FSessHdl > 0) return true;
    std::u16string directory = TableDirectory(FFileName);
    // The trailing slash is dropped except for the root, so "/data/" becomes "/data" while "/"
    // stays.
    if (directory.size() > 1 && directory.back() == u'/') directory.pop_back();
    FSessHdl = TdbCreateSession(directory.c_str());
    if (FSessHdl < 0) {
        err << "cannot create a session\n";
        return false;
    }
    int32_t attributes = 0;
    // kChange (0x10F) sets both the exclusive bit and rights bits, so it opens exclusive and
    // writable. kInspect (0x400) has neither, so it opens read-only and shared. kShare (0x0F)
    // opens writable and shared.
    if ((FRights & kRightExclusive) != 0) attributes |= kOpenExclusive;
    if ((FRights & kRightsAll) == 0) attributes |= kOpenReadOnly;
    return TdbSessOpenDb(FSessHdl, directory.c_str(), u"", FKey.c_str(), kCacheSizeKb, attributes) >= 0 ||
           Failed(err) == kAdminOk;
}

bool TAdminApiTable::Open(std::ostream& err) {
    if (!OpenDatabase(err)) return false;
    ResolveFileName(); // a table made since has the extension of its level
    // An inspection opens what it can (forced): a missing memo file fails only its values.
    const bool inspect = (FRights & kRightsAll) == 0;
    // Only the kRightsAll bits are passed here; the exclusive bit has already been applied to the
    // database open.
    FRltnHdl = TdbSessOpenTable(FSessHdl, FFileName.c_str(), FKey.c_str(), FRights & kRightsAll, false, inspect);
    if (FRltnHdl <= 0) return Failed(err) == kAdminOk;
    FTableHdl = TdbTableCreate(FRltnHdl, u"admin");
    if (FTableHdl <= 0) return Failed(err) == kAdminOk;
    return true;
}

bool TAdminApiTable::Close(std::ostream& err) {
    if (FTableHdl > 0) TdbTableDelete(FTableHdl);
    FTableHdl = 0;
    // With no relation open, closed is 0, so Close on a table that was never opened succeeds.
    const int16_t closed = FRltnHdl > 0 ? TdbRltnClose(FRltnHdl) : 0;
    FRltnHdl = 0;
    return closed >= 0 || Failed(err) == kAdminOk;
}

std::string TAdminApiTable::LastError() const {
    int16_t code = 0;
    char16_t message[1024] = {};
    // The buffer leaves room for a terminator after 1023 characters. The result is empty without a
    // session or when the call fails.
    if (FSessHdl <= 0 || TdbSessGetLastError(FSessHdl, code, message, 1023) < 0) return {};
    return Utf16ToUtf8(message);
}

int16_t TAdminApiTable::LastErrorCode() const {
    int16_t code = 0;
    char16_t message[1] = {};
    // A length of 0 asks only for the code. The code is returned negated, and is 0 without a
    // session or when the call fails.
    if (FSessHdl <= 0 || TdbSessGetLastError(FSessHdl, code, message, 0) < 0) return 0;
    return static_cast<int16_t>(-code);
}

int TAdminApiTable::Failed(std::ostream& err) const {
    err << LastError() << '\n';
    return kAdminFailed;
}
