/*
 * Maps API handles to engine objects: session handles to local sessions (open ones or any),
 * relation handles to a session and relation index, and table handles to cursors in one
 * process-wide array of 255 slots guarded by a critical section. Creating a table handle claims
 * the lowest free slot under the lock and opens the cursor after releasing it. Deleting moves the
 * cursor out under the lock and closes it outside. Helpers also record exceptions that are not
 * engine errors, and copy UTF-16 text to and from caller buffers.
 */
#include "engine/core/TdbEngHandles.h"

#include "engine/core/dwUtils.h"
#include "platform/os/CriticalSection.h"

#include <algorithm>
#include <array>

namespace {

// A null slot is free; the slot at index i holds the cursor of table handle i + 1.
struct TTableHandles {
    platform::os::TdwCriticalSection Lock;
    std::array<std::unique_ptr<TTdbCursor>, kTdbMaxTableHandles> Cursors;
};

TTableHandles& TableHandles() {
    static TTableHandles handles;
    return handles;
}

} // namespace

TTdbLocalSession* ApiSession(int16_t SessHdl) { return LocalSession(SessHdl); }

TTdbLocalSession* ApiOpenSession(int16_t SessHdl) {
    TTdbLocalSession* session = LocalSession(SessHdl);
    return session && session->GetIsOpen() ? session : nullptr;
}

// Session and RltnIdx are written before the checks, so they can be set even when false is
// returned; the range check runs before the catalog is asked about the index.
bool ApiRelation(int16_t RltnHdl, TTdbLocalSession*& Session, TTdbRltnIdx& RltnIdx) {
    if (RltnHdl <= 0) return false;
    RltnIdx = RltnIdxOfRltnHdl(RltnHdl);
    Session = ApiOpenSession(SessionHdlOfRltnHdl(RltnHdl));
    return Session && RltnIdx >= 1 && RltnIdx <= kTdbMaxRltnIdx && Session->Catalog()->IsActiveRltnIdx(RltnIdx);
}

TTdbCursor* ApiCursor(int16_t TableHdl) {
    if (TableHdl < 1 || TableHdl > kTdbMaxTableHandles) return nullptr;
    TTableHandles& handles = TableHandles();
    platform::os::TdwCriticalSectionScope lock(handles.Lock);
    return handles.Cursors[static_cast<size_t>(TableHdl) - 1].get();
}

int16_t CreateTableHandle(TTdbLocalSession& Session, TTdbRltnIdx RltnIdx, const std::u16string& Name) {
    TTableHandles& handles = TableHandles();
    int16_t handle = 0;
    {
        platform::os::TdwCriticalSectionScope lock(handles.Lock);
        // The first null slot is taken, so freed handles are reused lowest first: with slots 0 and
        // 2 taken, the new handle is 2.
        const auto free = std::find(handles.Cursors.begin(), handles.Cursors.end(), nullptr);
        if (free == handles.Cursors.end()) return kTdbApiNoFreeSlot;
        handle = static_cast<int16_t>(free - handles.Cursors.begin() + 1);
        *free = std::make_unique<TTdbCursor>(handle, Session, RltnIdx, Name);
    }
    // Opening reads the table; other threads need not wait for it. The slot
    // is already taken, so nobody else gets this handle.
    TTdbCursor* cursor = ApiCursor(handle);
    // A failed open releases the slot through DeleteTableHandle and hands back Open's negative
    // code.
    if (const int16_t result = cursor->Open(); result < 0) {
        DeleteTableHandle(handle);
        return result;
    }
    return handle;
}

bool DeleteTableHandle(int16_t TableHdl) {
    if (TableHdl < 1 || TableHdl > kTdbMaxTableHandles) return false;
    std::unique_ptr<TTdbCursor> cursor;
    {
        TTableHandles& handles = TableHandles();
        platform::os::TdwCriticalSectionScope lock(handles.Lock);
        // Moving the pointer out frees the slot under the lock; the cursor is closed and destroyed
        // after the lock is released.
        cursor = std::move(handles.Cursors[static_cast<size_t>(TableHdl) - 1]);
    }
    if (!cursor) return false;
    cursor->Close();
    return true;
}

void DeleteSessionTableHandles(int16_t SessHdl) {
    for (int16_t handle = 1; handle <= kTdbMaxTableHandles; ++handle)
        if (const TTdbCursor* cursor = ApiCursor(handle); cursor && cursor->Catalog().GetHandle() == SessHdl)
            DeleteTableHandle(handle);
}

void StoreForeignException(TTdbServices& Services, const std::exception_ptr& Error) {
    std::u16string message;
    try {
        std::rethrow_exception(Error);
    } catch (const Exception& error) {
        message = error.Message();
    } catch (const std::exception& error) {
        message = Utf8ToUtf16(error.what());
    } catch (...) {
        message = u"unknown exception";
    }
    Services.SetLastError(kTdbErrException, TTdbMsgArgs{message});
}

void CopyToBuffer(std::u16string_view Text, char16_t* Buffer, int32_t MaxLen) {
    if (Buffer == nullptr) return;
    // A negative MaxLen counts as 0, and Buffer needs room for count + 1 characters, e.g. "abcdef"
    // with MaxLen 4 gives "abcd" and a zero at index 4.
    const size_t count = std::min(Text.size(), static_cast<size_t>(std::max(MaxLen, 0)));
    std::copy_n(Text.begin(), count, Buffer);
    Buffer[count] = u'\0';
}

std::u16string FromBuffer(const char16_t* Text) { return Text ? std::u16string(Text) : std::u16string(); }
