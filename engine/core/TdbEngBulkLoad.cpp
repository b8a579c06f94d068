// The handle API: loading an empty table in bulk, and the progress of index
// builds.
#include "engine/core/TdbEng.h"
#include "engine/core/TdbEngHandles.h"

#include <algorithm>

namespace {

// The engine's index progress as the client's callback (its answer is not
// asked: an index build runs to its end).
TTdbIndexProgressFunc IndexProgress(const TTdbProgressCallback& ProgressFunc) {
    if (!ProgressFunc) return {};
    return [ProgressFunc](int32_t Done, int32_t Count) { ProgressFunc(Done, Count); };
}

} // namespace

int16_t TdbRltnBeginBulkLoad(int16_t RltnHdl) {
    return WithRelation(RltnHdl, [&](TTdbLocalSession& session, TTdbRltnIdx index, TTdbRelation&) -> int16_t {
        TTdbBaseTable* table = session.Catalog()->GetBaseTable(index);
        if (!table) return kTdbApiInvalidRelation;
        const int16_t result = table->BeginBulkLoad();
        return result < 0 ? kTdbApiEngineError : result;
    });
}

int16_t TdbRltnEndBulkLoad(int16_t RltnHdl, TTdbProgressCallback ProgressFunc) {
    return WithRelation(RltnHdl, [&](TTdbLocalSession& session, TTdbRltnIdx index, TTdbRelation&) -> int16_t {
        TTdbBaseTable* table = session.Catalog()->GetBaseTable(index);
        if (!table) return kTdbApiInvalidRelation;
        return table->EndBulkLoad(IndexProgress(ProgressFunc)) < 0 ? kTdbApiEngineError : int16_t{0};
    });
}

int16_t TdbRltnCreateIndex(int16_t RltnHdl, const char16_t* IndexName, const char16_t* IndexSpec, bool Unique,
                           TTdbProgressCallback ProgressFunc) {
    return WithRelation(RltnHdl, [&](TTdbLocalSession& session, TTdbRltnIdx index, TTdbRelation&) -> int16_t {
        TTdbBaseTable* table = session.Catalog()->GetBaseTable(index);
        if (!table) return kTdbApiInvalidRelation;
        return table->CreateUserIndex(FromBuffer(IndexName), FromBuffer(IndexSpec), Unique, 0,
                                      IndexProgress(ProgressFunc)) < 0
                   ? kTdbApiEngineError
                   : int16_t{0};
    });
}

int16_t TdbRltnRefreshIndex(int16_t RltnHdl, TTdbProgressCallback ProgressFunc) {
    return WithRelation(RltnHdl, [&](TTdbLocalSession& session, TTdbRltnIdx index, TTdbRelation&) -> int16_t {
        TTdbBaseTable* table = session.Catalog()->GetBaseTable(index);
        if (!table) return kTdbApiInvalidRelation;
        // Progress over all indexes: each one's items after those of the ones before.
        int32_t indexes = 0;
        for (TTdbIndexNo no = 0; no < kTdbIndexSlots; ++no)
            if (table->GetIndexFile(no)) ++indexes;
        const int64_t count = table->RecordCount();
        const auto total = static_cast<int32_t>(std::min<int64_t>(count * indexes, INT32_MAX));
        int32_t built = 0, last = -1;
        TTdbIndexProgressFunc progress;
        if (ProgressFunc)
            progress = [&](int32_t Done, int32_t) {
                // A build starts again at 0: the next index.
                if (Done < last) ++built;
                last = Done;
                ProgressFunc(static_cast<int32_t>(std::min<int64_t>(built * count + Done, total)), total);
            };
        return table->RegenIndex(progress) < 0 ? kTdbApiEngineError : int16_t{0};
    });
}
