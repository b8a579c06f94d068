// The handle API: open tables (relations) and the life cycle of table handles.
#include "engine/core/TdbEng.h"
#include "engine/core/TdbEngHandles.h"

#include "engine/storage/TdbIndexFile.h"

namespace {

// Returned by TdbRltnGetIndexDesc when the index exists but CheckIndexOpen fails.
constexpr int16_t kTdbApiIndexNotAvailable = -32;

// Picks FullName or Name. Relation handles and table handles both use it.
std::u16string NameOf(const TTdbRelation& Relation, bool FullName) {
    return FullName ? Relation.FullName() : Relation.Name();
}

} // namespace

// ---- relations ------------------------------------------------------------------------------------

int16_t TdbRltnClose(int16_t RltnHdl) {
    return WithRelation(RltnHdl, [&](TTdbLocalSession& session, TTdbRltnIdx index, TTdbRelation&) -> int16_t {
        // A negative result from TryCloseRelation becomes kTdbApiCannotDeleteTable. The same code
        // is also passed to WithRelation as its third argument.
        return session.Catalog()->TryCloseRelation(index, true, true) < 0 ? kTdbApiCannotDeleteTable : int16_t{0};
    }, kTdbApiCannotDeleteTable);
}

int16_t TdbRltnActivateEditLocks(int16_t RltnHdl, bool Value) {
    return WithRelation(RltnHdl, [&](TTdbLocalSession&, TTdbRltnIdx, TTdbRelation& relation) -> int16_t {
        relation.ActivateEditLocks(Value);
        return 0;
    });
}

int16_t TdbRltnGetTableInfo(int16_t RltnHdl, TTdbTableInfo& TableInfo) {
    return WithRelation(RltnHdl, [&](TTdbLocalSession&, TTdbRltnIdx, TTdbRelation& relation) -> int16_t {
        // Only base tables carry file, collation and encryption data. Any other relation kind gets
        // kTdbApiInvalidRelation and leaves TableInfo untouched.
        auto* table = dynamic_cast<TTdbBaseTable*>(&relation);
        if (!table) return kTdbApiInvalidRelation;
        // Reset first, so any field not set below reads as zero.
        TableInfo = TTdbTableInfo{};
        CopyToBuffer(table->FullName(), TableInfo.FileName, 255);
        TableInfo.Level = table->Level();
        CopyToBuffer(table->CollationName(), TableInfo.Language, 40);
        TableInfo.EncryptionMethod = static_cast<uint8_t>(table->EncryptionMethod());
        TableInfo.Capacity = table->GetCapacity();
        return 0;
    });
}

int32_t TdbRltnRecordCount(int16_t RltnHdl) {
    return WithRelation(RltnHdl, [&](TTdbLocalSession&, TTdbRltnIdx, TTdbRelation& relation) -> int32_t {
        // A negative count from RecordCount is reported as 0.
        return std::max(relation.RecordCount(), 0);
    });
}

int16_t TdbRltnGetIndexDesc(int16_t RltnHdl, const char16_t* IndexName, char16_t* IndexDesc, int16_t MaxLen,
                            bool Readable, int16_t WithSize) {
    return WithRelation(RltnHdl, [&](TTdbLocalSession&, TTdbRltnIdx, TTdbRelation& relation) -> int16_t {
        // Results: a negative code for an unknown or unopened index. Otherwise the description is
        // copied and the result is 2 for the primary index, 1 for a unique one and 0 for any
        // other.
        const int16_t indexNo = relation.GetIndexNo(FromBuffer(IndexName));
        if (indexNo < 0) return kTdbApiIndexNotFound;
        if (relation.CheckIndexOpen(indexNo) < 0) return kTdbApiIndexNotAvailable;
        CopyToBuffer(relation.GetIndexSpecification(indexNo, Readable, false, WithSize, false), IndexDesc, MaxLen);
        if (indexNo == relation.PrimIndexNo()) return 2;
        const TTdbIndexFile* index = relation.GetIndexFile(indexNo);
        // An index number without an index file counts as not unique.
        return index && index->MustBeUnique() ? 1 : 0;
    });
}

int16_t TdbRltnGetRealIndexName(int16_t RltnHdl, const char16_t* IndexName, char16_t* RealIndexName,
                                int16_t MaxLen) {
    return WithRelation(RltnHdl, [&](TTdbLocalSession&, TTdbRltnIdx, TTdbRelation& relation) -> int16_t {
        const int16_t indexNo = relation.GetIndexNo(FromBuffer(IndexName));
        const TTdbIndexFile* index = indexNo >= 0 ? relation.GetIndexFile(indexNo) : nullptr;
        // An unknown number and an index with an empty name both give an empty buffer and
        // kTdbApiIndexNotFound.
        const std::u16string name = index ? index->Name() : std::u16string();
        CopyToBuffer(name, RealIndexName, MaxLen);
        return name.empty() ? kTdbApiIndexNotFound : int16_t{0};
    });
}

int32_t TdbRltnGetIndexNames(int16_t RltnHdl, char16_t* IndexNames, int32_t MaxLen) {
    return WithRelation(RltnHdl, [&](TTdbLocalSession&, TTdbRltnIdx, TTdbRelation& relation) -> int32_t {
        std::u16string list;
        // Temporary and unnamed indexes are left out and the rest are joined with ';'. For
        // example, indexes A and B give "A;B".
        for (int32_t i = relation.FirstIndexNo(); i <= relation.LastIndexNo(); ++i)
            if (const TTdbIndexFile* index = relation.GetIndexFile(static_cast<TTdbIndexNo>(i));
                index && index->Kind() != tikTemporary && !index->Name().empty())
                list += (list.empty() ? u"" : u";") + index->Name();
        if (MaxLen > 0) CopyToBuffer(list, IndexNames, MaxLen);
        // The full length is returned even when MaxLen cut the copy. A call with MaxLen 0 only
        // measures: "A;B" returns 3.
        return static_cast<int32_t>(list.size());
    });
}

int16_t TdbRltnGetName(int16_t RltnHdl, char16_t* Name, int16_t MaxLen, bool FullName) {
    return WithRelation(RltnHdl, [&](TTdbLocalSession&, TTdbRltnIdx, TTdbRelation& relation) -> int16_t {
        CopyToBuffer(NameOf(relation, FullName), Name, MaxLen);
        return 0;
    });
}

// ---- table handles --------------------------------------------------------------------------------

int16_t TdbTableCreate(int16_t RltnHdl, const char16_t* Name) {
    return WithRelation(RltnHdl, [&](TTdbLocalSession& session, TTdbRltnIdx index, TTdbRelation&) -> int16_t {
        // Returns whatever CreateTableHandle gives for the relation's index and the name.
        return CreateTableHandle(session, index, FromBuffer(Name));
    });
}

int16_t TdbTableDelete(int16_t TableHdl) {
    TTdbCursor* cursor = ApiCursor(TableHdl);
    // The cursor is looked up directly, without a session wrapper. An unknown handle gives
    // kTdbApiInvalidTable.
    if (!cursor) return kTdbApiInvalidTable;
    TTdbServices& services = *cursor->Services();
    TTdbCatalog& catalog = cursor->Catalog();
    // Services, catalog and the temporary flag are read before DeleteTableHandle, so nothing
    // reaches through the cursor once its handle is gone.
    const bool temporary = cursor->Relation().Temporary;
    return ApiGuard(services, kTdbApiEngineError, false, [&]() -> int16_t {
        DeleteTableHandle(TableHdl);
        // When a handle on a temporary relation is deleted, the catalog is asked to close the
        // tables it no longer needs.
        if (temporary) catalog.CloseUnneededTables(true, false);
        return 0;
    });
}

int16_t TdbTableSetOnChange(int16_t TableHdl, TTdbChangeCallback Callback) {
    return WithCursor(TableHdl, [&](TTdbCursor& cursor) -> int16_t {
        // Replaces any callback stored on the cursor before.
        cursor.OnChangeProc = std::move(Callback);
        return 0;
    });
}

int16_t TdbTableCanModify(int16_t TableHdl) {
    return WithCursor(TableHdl, [](TTdbCursor& cursor) -> int16_t { return cursor.CanModify() ? 1 : 0; });
}

int16_t TdbTableGetRltnHdl(int16_t TableHdl) {
    // Turns the cursor's relation index back into the relation handle the catalog hands out.
    return WithCursor(TableHdl, [](TTdbCursor& cursor) { return cursor.Catalog().CalcRltnHdl(cursor.RltnIdx()); });
}

int16_t TdbTableGetRltnVersion(int16_t TableHdl) {
    // The version reported is the relation's Level.
    return WithCursor(TableHdl, [](TTdbCursor& cursor) { return cursor.Relation().Level(); });
}

int16_t TdbTableGetRltnName(int16_t TableHdl, char16_t* RltnName, int16_t MaxLen, bool FullName) {
    return WithCursor(TableHdl, [&](TTdbCursor& cursor) -> int16_t {
        CopyToBuffer(NameOf(cursor.Relation(), FullName), RltnName, MaxLen);
        return 0;
    });
}
