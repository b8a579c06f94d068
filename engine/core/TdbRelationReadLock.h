#pragma once

#include "engine/core/TdbRelation.h"

#include <cstdint>

// Holds a relation's read lock for a scope: taken at construction (waiting for
// it), given back at destruction when it was granted.
class TTdbRelationReadLock {
public:
    explicit TTdbRelationReadLock(TTdbRelation& Relation) : FRelation(Relation), FResult(Relation.BeginRead(true)) {}
    ~TTdbRelationReadLock() {
        if (FResult >= 0) FRelation.EndRead();
    }
    TTdbRelationReadLock(const TTdbRelationReadLock&) = delete;
    TTdbRelationReadLock& operator=(const TTdbRelationReadLock&) = delete;
    // 0, or the negated code of the refused lock.
    int16_t Result() const { return FResult; }

private:
    TTdbRelation& FRelation;
    int16_t FResult;
};
