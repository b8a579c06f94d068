// Inside the handle API: what a handle names, the process-wide table of
// cursors behind table handles, and the guard that keeps every exception
// inside the API.
//
// Contract
// - Table handles 1 to 255 are slot number + 1 in one process-wide table;
//   the table changes only under its critical section.
// - A guarded call never lets an exception out: an ETdbEngine is stored as
//   the session's last error, any other exception as error 123 with its
//   message; the call then gives its documented failure code.
#pragma once

#include "engine/core/TdbCursor.h"
#include "engine/core/TdbLocSess.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

// API result codes of the handle API.
constexpr int16_t kTdbApiCannotOpenTable = -1;
constexpr int16_t kTdbApiNoFreeSlot = -2;
constexpr int16_t kTdbApiWrongPassword = -12;
constexpr int16_t kTdbApiInvalidRelation = -17;
constexpr int16_t kTdbApiReadOnly = -30;
constexpr int16_t kTdbApiTableLocked = -47;
constexpr int16_t kTdbApiCannotDeleteTable = -51;
constexpr int16_t kTdbApiDatabaseNotFound = -58;
constexpr int16_t kTdbApiTransactionFailed = -63;
constexpr int16_t kTdbApiEngineError = -100;
constexpr int16_t kTdbApiInvalidTable = -101;
constexpr int16_t kTdbApiBufferTooSmall = -103;
constexpr int16_t kTdbApiEngineException = -102;
constexpr int16_t kTdbApiInvalidStatement = -104;
constexpr int16_t kTdbApiInvalidSession = -105;

constexpr int16_t kTdbMaxTableHandles = 255;
constexpr int16_t kTdbErrException = 123; // "Exception: %s"

// The local session of a handle, or null (not in the list, or not local).
TTdbLocalSession* ApiSession(int16_t SessHdl);
// The same, only when its database is open.
TTdbLocalSession* ApiOpenSession(int16_t SessHdl);
// The session and relation index of an active relation handle, or false.
bool ApiRelation(int16_t RltnHdl, TTdbLocalSession*& Session, TTdbRltnIdx& RltnIdx);
// The cursor of a table handle, or null.
TTdbCursor* ApiCursor(int16_t TableHdl);

// The table of cursors.
// The new cursor's handle, or -2 when all slots are taken, or the negated
// error of opening it (the slot is then free again).
int16_t CreateTableHandle(TTdbLocalSession& Session, TTdbRltnIdx RltnIdx, const std::u16string& Name);
// Closes and frees the cursor; false when the handle names none.
bool DeleteTableHandle(int16_t TableHdl);
// Frees every cursor of a session.
void DeleteSessionTableHandles(int16_t SessHdl);

// Stores an exception that is no ETdbEngine as error 123.
void StoreForeignException(TTdbServices& Services, const std::exception_ptr& Error);

// Runs Call; an ETdbEngine is recorded and gives EngineFailure, any other
// exception is recorded as error 123 and gives -102. With AllAs123 an
// ETdbEngine is recorded as error 123 too (with its message) and gives
// EngineFailure.
template <class TCall>
auto ApiGuard(TTdbServices& Services, int16_t EngineFailure, bool AllAs123, TCall&& Call) -> decltype(Call()) {
    using TResult = decltype(Call());
    try {
        return Call();
    } catch (const ETdbEngine& error) {
        if (AllAs123) Services.SetLastError(kTdbErrException, TTdbMsgArgs{error.Message()});
        else Services.SetLastError(error);
        return static_cast<TResult>(EngineFailure);
    } catch (...) {
        StoreForeignException(Services, std::current_exception());
        return static_cast<TResult>(kTdbApiEngineException);
    }
}

// Runs Call(Cursor) for a table handle: -101 for an invalid one; an
// ETdbEngine gives EngineFailure (default -100).
template <class TCall>
auto WithCursor(int16_t TableHdl, TCall&& Call, int16_t EngineFailure = kTdbApiEngineError)
    -> decltype(Call(std::declval<TTdbCursor&>())) {
    using TResult = decltype(Call(std::declval<TTdbCursor&>()));
    TTdbCursor* cursor = ApiCursor(TableHdl);
    if (!cursor) return static_cast<TResult>(kTdbApiInvalidTable);
    return ApiGuard(*cursor->Services(), EngineFailure, false, [&] { return Call(*cursor); });
}

// Runs Call(Session) for a session handle: -105 for an invalid one (or a
// closed one when NeedsOpen).
template <class TCall>
auto WithSession(int16_t SessHdl, bool NeedsOpen, TCall&& Call, int16_t EngineFailure = kTdbApiEngineError)
    -> decltype(Call(std::declval<TTdbLocalSession&>())) {
    using TResult = decltype(Call(std::declval<TTdbLocalSession&>()));
    TTdbLocalSession* session = NeedsOpen ? ApiOpenSession(SessHdl) : ApiSession(SessHdl);
    if (!session) return static_cast<TResult>(kTdbApiInvalidSession);
    return ApiGuard(*session->Services(), EngineFailure, false, [&] { return Call(*session); });
}

// Runs Call(Session, RltnIdx, Relation) for a relation handle: -17 for an invalid one.
template <class TCall>
auto WithRelation(int16_t RltnHdl, TCall&& Call, int16_t EngineFailure = kTdbApiEngineError)
    -> decltype(Call(std::declval<TTdbLocalSession&>(), TTdbRltnIdx{}, std::declval<TTdbRelation&>())) {
    using TResult = decltype(Call(std::declval<TTdbLocalSession&>(), TTdbRltnIdx{}, std::declval<TTdbRelation&>()));
    TTdbLocalSession* session = nullptr;
    TTdbRltnIdx index = 0;
    if (!ApiRelation(RltnHdl, session, index)) return static_cast<TResult>(kTdbApiInvalidRelation);
    TTdbRelation& relation = *session->Catalog()->GetRelation(index);
    return ApiGuard(*session->Services(), EngineFailure, false, [&] { return Call(*session, index, relation); });
}

// Copies Text into Buffer: at most MaxLen characters and a terminating zero.
void CopyToBuffer(std::u16string_view Text, char16_t* Buffer, int32_t MaxLen);
// A zero-terminated text of the caller; null is empty.
std::u16string FromBuffer(const char16_t* Text);
