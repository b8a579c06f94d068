#pragma once

#include "engine/core/TdbRelation.h"

#include <cstdint>

// Holds a relation's read lock for a scope: taken at construction (waiting for
// it), given back at destruction when it was granted. A lock the caller holds
// already (AlreadyHeld) is neither taken again nor given back.
class TTdbRelationReadLock {
public:
    explicit TTdbRelationReadLock(TTdbRelation& Relation, bool AlreadyHeld = false)
        : FRelation(AlreadyHeld ? nullptr : &Relation), FResult(AlreadyHeld ? int16_t{0} : Relation.BeginRead(true)) {}
    ~TTdbRelationReadLock() {
        if (FRelation && FResult >= 0) FRelation->EndRead();
    }
    TTdbRelationReadLock(const TTdbRelationReadLock&) = delete;
    TTdbRelationReadLock& operator=(const TTdbRelationReadLock&) = delete;
    // 0, or the negated code of the refused lock.
    int16_t Result() const { return FResult; }

private:
    TTdbRelation* FRelation;
    int16_t FResult;
};
