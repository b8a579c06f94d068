// A re-entrant critical section with try-enter, the lock the engine uses around
// shared lists and per-table bookkeeping. The thread that entered must leave, once
// per successful Enter or TryEnter.
#pragma once

#include <mutex>

namespace platform::os {

class TdwCriticalSection {
public:
    void Enter() { FMutex.lock(); }
    void Leave() { FMutex.unlock(); }
    bool TryEnter() { return FMutex.try_lock(); }

private:
    std::recursive_mutex FMutex;
};

// Holds a critical section for the life of a scope.
class TdwCriticalSectionScope {
public:
    explicit TdwCriticalSectionScope(TdwCriticalSection& Section) : FSection(Section) { FSection.Enter(); }
    ~TdwCriticalSectionScope() { FSection.Leave(); }
    TdwCriticalSectionScope(const TdwCriticalSectionScope&) = delete;
    TdwCriticalSectionScope& operator=(const TdwCriticalSectionScope&) = delete;

private:
    TdwCriticalSection& FSection;
};

} // namespace platform::os
