/*
 * Numbers sessions and relations and keeps the process-wide list of sessions. A session handle is
 * its slot position plus one, and freed slots are reused first. A relation handle packs the
 * session handle and the relation index into one int16. Every public list operation takes the
 * critical section; SessionAt expects its caller to hold it already.
 */
#include "engine/core/TdbSession.h"


int16_t CalcRltnHdl(int16_t SessionHdl, int16_t RltnIdx) {
    if (RltnIdx <= 0) return RltnIdx;
    // Session 2 with index 5 gives 1 * 256 + 5 = 261. With 100 sessions and index 254, the largest
    // handle is 25598, which fits in int16.
    return static_cast<int16_t>((SessionHdl - 1) * 256 + RltnIdx);
}

// For 261: 261 >> 8 = 1, plus 1 gives session 2.
int16_t SessionHdlOfRltnHdl(int16_t RltnHdl) { return static_cast<int16_t>((RltnHdl >> 8) + 1); }

int16_t RltnIdxOfRltnHdl(int16_t RltnHdl) {
    if (RltnHdl <= 0) return RltnHdl;
    // For 261: 261 & 0xFF gives index 5.
    return static_cast<int16_t>(RltnHdl & 0xFF);
}

TSessionList& TSessionList::Instance() {
    static TSessionList list;
    return list;
}

TSessionList::~TSessionList() {
    platform::os::TdwCriticalSectionScope lock(FCriticalSection);
    for (auto& session : FSessions)
        if (session) session->Uninitialize();
}

int16_t TSessionList::AddSession(std::unique_ptr<TTdbSession> Session) {
    platform::os::TdwCriticalSectionScope lock(FCriticalSection);
    for (size_t i = 0; i < FSessions.size(); ++i) {
        if (!FSessions[i]) {
            FSessions[i] = std::move(Session);
            return static_cast<int16_t>(i + 1);
        }
    }
    // When all slots are full, Session is destroyed as this function returns.
    if (FSessions.size() >= static_cast<size_t>(kTdbMaxSessions)) return -1;
    FSessions.push_back(std::move(Session));
    return static_cast<int16_t>(FSessions.size());
}

void TSessionList::DeleteSession(int16_t SessHdl) {
    std::unique_ptr<TTdbSession> session;
    {
        platform::os::TdwCriticalSectionScope lock(FCriticalSection);
        if (!SessionAt(SessHdl)) return;
        // Moving the session out empties its slot under the lock, so the handle stops resolving
        // before the session is closed. The session is freed when this function ends.
        session = std::move(FSessions[static_cast<size_t>(SessHdl) - 1]);
    }
    // Closing the database may take a while (flushes, the unlock thread); the
    // other sessions need not wait for it.
    session->Uninitialize();
}

bool TSessionList::ExistsSessionHdl(int16_t SessHdl) {
    platform::os::TdwCriticalSectionScope lock(FCriticalSection);
    return SessionAt(SessHdl) != nullptr;
}

bool TSessionList::ValidSessionHdl(int16_t SessHdl) {
    platform::os::TdwCriticalSectionScope lock(FCriticalSection);
    const TTdbSession* session = SessionAt(SessHdl);
    return session && session->GetIsOpen();
}

TTdbSession* TSessionList::GetSession(int16_t SessHdl) {
    platform::os::TdwCriticalSectionScope lock(FCriticalSection);
    return SessionAt(SessHdl);
}

TTdbSession* TSessionList::SessionAt(int16_t SessHdl) const {
    // Accepts only handles from 1 to the slot count; an emptied slot yields nullptr.
    if (SessHdl <= 0 || SessHdl > static_cast<int16_t>(FSessions.size())) return nullptr;
    return FSessions[static_cast<size_t>(SessHdl) - 1].get();
}
