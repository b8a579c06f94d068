// Sessions: the process-wide session list and the numbering of session and
// relation handles.
//
// Contract
// - One session list per process; every operation of it runs under its
//   critical section. Slot n holds the session with handle n + 1.
// - A session object itself is driven by one thread at a time; different
//   sessions may run on different threads.
#pragma once

#include "platform/os/CriticalSection.h"

#include <cstdint>
#include <memory>
#include <vector>

constexpr int16_t kTdbMaxSessions = 100;
constexpr int16_t kTdbMaxRltnIdx = 254;

// Relation handle = (session handle - 1) * 256 + relation index; a relation
// index of 0 or below is passed through unchanged.
int16_t CalcRltnHdl(int16_t SessionHdl, int16_t RltnIdx);
int16_t SessionHdlOfRltnHdl(int16_t RltnHdl);
int16_t RltnIdxOfRltnHdl(int16_t RltnHdl);

// The base of local sessions (and of remote ones, which are not built).
class TTdbSession {
public:
    virtual ~TTdbSession() = default;
    virtual bool GetIsOpen() const = 0;
    // Called once right after the session was added to the session list.
    virtual int16_t Initialize(int16_t SessionHdl) = 0;
    virtual void Uninitialize() = 0;

    // The station number of the session; -1 until initialised.
    int32_t FConnectionId = -1;
};

class TSessionList {
public:
    static TSessionList& Instance();

    TSessionList() = default;
    // Uninitialises every remaining session.
    ~TSessionList();
    TSessionList(const TSessionList&) = delete;
    TSessionList& operator=(const TSessionList&) = delete;

    // Puts the session into the first empty slot: its handle, or -1 when all
    // 100 slots are taken (the session is then freed).
    int16_t AddSession(std::unique_ptr<TTdbSession> Session);
    // Uninitialises the session and frees it.
    void DeleteSession(int16_t SessHdl);
    bool ExistsSessionHdl(int16_t SessHdl);
    // Exists and has its database open.
    bool ValidSessionHdl(int16_t SessHdl);
    TTdbSession* GetSession(int16_t SessHdl);

private:
    TTdbSession* SessionAt(int16_t SessHdl) const;

    platform::os::TdwCriticalSection FCriticalSection;
    std::vector<std::unique_ptr<TTdbSession>> FSessions;
};
