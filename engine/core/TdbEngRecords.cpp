// The handle API: columns, the current record, record ids, the order's name
// and memo and blob values.
#include "engine/core/TdbEng.h"
#include "engine/core/TdbEngHandles.h"

#include "engine/expr/TdbTypeCodes.h"
#include "engine/storage/TdbDefinitions.h"
#include "engine/storage/TdbIndexFile.h"

namespace {

bool ValidField(const TTdbCursor& Cursor, int32_t FieldNo) {
    // Field numbers are 1-based: 1 up to ColumnCount are valid.
    return FieldNo >= 1 && FieldNo <= Cursor.Relation().ColumnCount();
}

} // namespace

int16_t TdbTableGetNumFields(int16_t TableHdl) {
    return WithCursor(TableHdl, [](TTdbCursor& cursor) {
        return static_cast<int16_t>(cursor.Relation().ColumnCount());
    });
}

int32_t TdbTableGetRecordSize(int16_t TableHdl) {
    return WithCursor(TableHdl, [](TTdbCursor& cursor) { return cursor.Relation().RecordSize(); });
}

int16_t TdbTableGetFieldSpec(int16_t TableHdl, int16_t FieldNo, TTdbFieldSpec& FieldSpec) {
    return WithCursor(TableHdl, [&](TTdbCursor& cursor) -> int16_t {
        // FieldSpec is filled only for a valid field number.
        if (!ValidField(cursor, FieldNo)) return kTdbApiInvalidField;
        TTdbRelation::ConvertColumnDefToFieldSpec(cursor.Relation().GetColumnDef(FieldNo), FieldNo, FieldSpec);
        return 0;
    });
}

int16_t TdbTableGetDataType(int16_t TableHdl, int16_t FieldNo) {
    return WithCursor(TableHdl, [&](TTdbCursor& cursor) -> int16_t {
        return ValidField(cursor, FieldNo) ? cursor.Relation().GetDataType(FieldNo) : kTdbApiInvalidField;
    });
}

int32_t TdbTableGetEnumValue(int16_t TableHdl, int16_t FieldNo, const char16_t* EnumStr) {
    return WithCursor(TableHdl, [&](TTdbCursor& cursor) -> int32_t {
        // The field must exist and be of enum type, else the invalid-field code is returned.
        if (!ValidField(cursor, FieldNo) || cursor.Relation().GetDataType(FieldNo) != kTypeEnum)
            return kTdbApiInvalidField;
        // An unknown text gives 0, because negative lookup results are clamped.
        return std::max(cursor.Relation().GetEnumValue(FieldNo, FromBuffer(EnumStr)), 0);
    });
}

int16_t TdbTableGetFieldNo(int16_t TableHdl, const char16_t* Name) {
    return WithCursor(TableHdl, [&](TTdbCursor& cursor) -> int16_t {
        const std::u16string name = FromBuffer(Name);
        // A name containing a dot gives 0, and so does a name that is not found.
        if (name.find(u'.') != std::u16string::npos) return 0;
        return static_cast<int16_t>(std::max(cursor.Relation().FindColumn(name, true), 0));
    });
}

int16_t TdbTableGetRecord(int16_t TableHdl, uint8_t* Buffer, int32_t RecBufSize) {
    return WithCursor(TableHdl, [&](TTdbCursor& cursor) -> int16_t {
        // The buffer must hold a whole record; a negative read becomes -100.
        if (!Buffer || RecBufSize < cursor.Relation().RecordSize()) return kTdbApiBufferTooSmall;
        return cursor.GetRecord(Buffer) < 0 ? kTdbApiEngineError : int16_t{0};
    });
}

int16_t TdbTableSetRecord(int16_t TableHdl, const uint8_t* Buffer, int32_t RecBufSize) {
    return WithCursor(TableHdl, [&](TTdbCursor& cursor) -> int16_t {
        if (!Buffer || RecBufSize < cursor.Relation().RecordSize()) return kTdbApiBufferTooSmall;
        // SetRecord's result passes through unchanged.
        return cursor.SetRecord(Buffer);
    });
}

int32_t TdbTableGetAutoNo(int16_t TableHdl) {
    return WithCursor(TableHdl, [](TTdbCursor& cursor) -> int32_t {
        // 0 when the relation has no record ids.
        if (!cursor.Relation().HasRecordId()) return 0;
        return cursor.Accessor().GetRecordId();
    });
}

int16_t TdbTableSetAutoNo(int16_t TableHdl, int32_t AutoNo) {
    return WithCursor(TableHdl, [&](TTdbCursor& cursor) -> int16_t {
        // Only base tables take an id: other relations give -101, and a table without record ids
        // is left alone with 0.
        if (!dynamic_cast<TTdbBaseTable*>(&cursor.Relation())) return kTdbApiInvalidTable;
        if (!cursor.Relation().HasRecordId()) return 0;
        return cursor.Accessor().SetRecordId(AutoNo) < 0 ? kTdbApiEngineError : int16_t{0};
    });
}

// The second parameter is ignored; relations that are not base tables give -17.
int16_t TdbTableSetNextRecordId(int16_t TableHdl, int16_t, int32_t RecordId) {
    return WithCursor(TableHdl, [&](TTdbCursor& cursor) -> int16_t {
        auto* table = dynamic_cast<TTdbBaseTable*>(&cursor.Relation());
        if (!table) return kTdbApiInvalidRelation;
        return table->SetNextRecordId(RecordId) < 0 ? kTdbApiEngineError : int16_t{0};
    });
}

int16_t TdbTableGetLinkInfo1(int16_t TableHdl, int16_t FieldNo, int32_t RecordId, char16_t* LinkInfo, int32_t MaxLen) {
    return WithCursor(TableHdl, [&](TTdbCursor& cursor) -> int16_t {
        std::u16string info;
        const int16_t result = cursor.GetLinkInfo(FieldNo, RecordId, info);
        // On failure the caller gets an empty text; a null buffer or a MaxLen of 0 or less is left
        // untouched, and the cursor's result passes through.
        if (LinkInfo && MaxLen > 0) CopyToBuffer(result < 0 ? std::u16string() : info, LinkInfo, MaxLen);
        return result;
    });
}

int32_t TdbTableFindLinkedRecordId(int16_t TableHdl, int16_t FieldNo, const char16_t* IdInfo, int16_t& MatchKind) {
    // MatchKind is reset first, so an invalid handle or an engine error leaves it 0.
    MatchKind = 0;
    return WithCursor(TableHdl, [&](TTdbCursor& cursor) -> int32_t {
        TTdbIdMatchKind kind = TTdbIdMatchKind::None;
        const int32_t result = cursor.FindLinkedRecordId(FieldNo, FromBuffer(IdInfo), kind);
        MatchKind = static_cast<int16_t>(kind);
        return result;
    });
}

int16_t TdbTableGetAccess(int16_t TableHdl, char16_t* AccessName, int16_t TextLen) {
    return WithCursor(TableHdl, [&](TTdbCursor& cursor) -> int16_t {
        const TTdbAccessor& accessor = cursor.Accessor();
        // Record-number order is named "Nummer" and bookmark order "Markierung"; under index
        // access the index's name replaces it when the index file exists, and the name is cut to
        // TextLen characters.
        std::u16string name = u"Nummer";
        if (accessor.AccessType() == tatBookmarks) name = u"Markierung";
        else if (accessor.AccessType() == tatIndex)
            if (const TTdbIndexFile* index = cursor.Relation().GetIndexFile(accessor.CurrentIndexNo())) name = index->Name();
        CopyToBuffer(name, AccessName, TextLen);
        return 0;
    });
}

// ---- memo and blob values -------------------------------------------------------------------------

int32_t TdbTableInitGetBlob(int16_t TableHdl, int16_t FieldNo, int32_t MaxSize, int32_t& BlobType) {
    // Begins reading a memo or blob field; the cursor sets BlobType.
    return WithCursor(TableHdl, [&](TTdbCursor& cursor) { return cursor.InitGetBlob(FieldNo, MaxSize, BlobType); });
}

int32_t TdbTablePerformGetBlob(int16_t TableHdl, uint8_t* Buffer, int32_t Size) {
    return WithCursor(TableHdl, [&](TTdbCursor& cursor) -> int32_t {
        // A null buffer ends the read and gives 0, so the calls run init, repeated reads, then one
        // null read.
        if (!Buffer) {
            cursor.DoneGetBlob();
            return 0;
        }
        return cursor.PerformGetBlob(Buffer, Size);
    });
}

int16_t TdbTableSetBlob(int16_t TableHdl, int16_t FieldNo, const uint8_t* Blob, int32_t Size) {
    return WithCursor(TableHdl, [&](TTdbCursor& cursor) -> int16_t {
        if (!Blob && Size != 0) return kTdbApiInvalidField;
        // A null blob with size 0 is passed as a pointer to a static byte, so SetBlob always gets
        // a non-null pointer; null with a nonzero size is rejected.
        static const uint8_t empty = 0;
        return cursor.SetBlob(FieldNo, Blob ? Blob : &empty, Size);
    });
}
