// A table read lock held for a scope: taken with waiting, given back at the
// end of the scope when it was granted.
#pragma once

#include "engine/core/TdbRelation.h"

class TTdbReadLockScope {
public:
    explicit TTdbReadLockScope(TTdbRelation& Relation) : FRelation(Relation), FResult(Relation.WaitRead()) {}
    ~TTdbReadLockScope() {
        if (FResult >= 0) FRelation.EndRead();
    }
    TTdbReadLockScope(const TTdbReadLockScope&) = delete;
    TTdbReadLockScope& operator=(const TTdbReadLockScope&) = delete;
    // 0, or the negated code of the refused lock.
    int16_t Result() const { return FResult; }

private:
    TTdbRelation& FRelation;
    int16_t FResult;
};
