// The handle API: columns, the current record, record ids, the order's name
// and memo and blob values.
#include "engine/core/TdbEng.h"
#include "engine/core/TdbEngHandles.h"

#include "engine/expr/TdbTypeCodes.h"
#include "engine/storage/TdbDefinitions.h"
#include "engine/storage/TdbIndexFile.h"

namespace {

bool ValidField(const TTdbCursor& Cursor, int32_t FieldNo) {
    return FieldNo >= 1 && FieldNo <= Cursor.Relation().ColumnCount();
}

std::u16string JoinNames(const std::vector<std::u16string>& Names) {
    std::u16string text;
    for (const std::u16string& name : Names) text += (text.empty() ? u"" : u",") + name;
    return text;
}

void ConvertColumnDefToFieldSpec(const TTdbColumnDef& Column, int16_t FieldNo, TTdbFieldSpec& Spec) {
    Spec = TTdbFieldSpec{};
    Spec.No = FieldNo;
    CopyToBuffer(Column.Name, Spec.Name, 40);
    Spec.Options = static_cast<uint8_t>(Column.Options);
    CopyToBuffer(Column.CalculationSource, Spec.RangeOrFormula, 255);
    Spec.FldType = Column.TypeCode();
    Spec.InternalPosition = static_cast<int16_t>(Column.Position);
    Spec.InternalSize = static_cast<int16_t>(Column.Size);
    std::u16string selectOrLink;
    if (const auto* text = dynamic_cast<const TTdbTextColumnDef*>(&Column)) {
        selectOrLink = text->CollationName;
        if (Column.TypeCode() == kTypeChar) {
            Spec.FldType = kTypeString;
            Spec.Param = 1;
        } else if (Column.TypeCode() == kTypeString || Column.TypeCode() == kTypeWideString) {
            Spec.Param = text->MaxLength;
        }
    } else if (const auto* number = dynamic_cast<const TTdbNumberColumnDef*>(&Column)) {
        Spec.Param = number->Scale;
    } else if (const auto* time = dynamic_cast<const TTdbTimeColumnDef*>(&Column)) {
        Spec.Param = time->Precision;
    } else if (const auto* enumeration = dynamic_cast<const TTdbEnumColumnDef*>(&Column)) {
        selectOrLink = JoinNames(enumeration->ValueNames);
    } else if (const auto* link = dynamic_cast<const TTdbAdlColumnDef*>(&Column)) {
        selectOrLink = link->LinkedTable;
    } else if (const auto* id = dynamic_cast<const TTdbRecordIdColumnDef*>(&Column)) {
        Spec.Param = 1;
        selectOrLink = id->IndexSpec;
    }
    CopyToBuffer(selectOrLink, Spec.SelectOrLink, 2000);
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
        if (!ValidField(cursor, FieldNo)) return kTdbApiInvalidField;
        ConvertColumnDefToFieldSpec(cursor.Relation().GetColumnDef(FieldNo), FieldNo, FieldSpec);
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
        if (!ValidField(cursor, FieldNo) || cursor.Relation().GetDataType(FieldNo) != kTypeEnum)
            return kTdbApiInvalidField;
        return std::max(cursor.Relation().GetEnumValue(FieldNo, FromBuffer(EnumStr)), 0);
    });
}

int16_t TdbTableGetFieldNo(int16_t TableHdl, const char16_t* Name) {
    return WithCursor(TableHdl, [&](TTdbCursor& cursor) -> int16_t {
        const std::u16string name = FromBuffer(Name);
        if (name.find(u'.') != std::u16string::npos) return 0;
        return static_cast<int16_t>(std::max(cursor.Relation().FindColumn(name, true), 0));
    });
}

int16_t TdbTableGetRecord(int16_t TableHdl, uint8_t* Buffer, int32_t RecBufSize) {
    return WithCursor(TableHdl, [&](TTdbCursor& cursor) -> int16_t {
        if (!Buffer || RecBufSize < cursor.Relation().RecordSize()) return kTdbApiBufferTooSmall;
        return cursor.GetRecord(Buffer) < 0 ? kTdbApiEngineError : int16_t{0};
    });
}

int16_t TdbTableSetRecord(int16_t TableHdl, const uint8_t* Buffer, int32_t RecBufSize) {
    return WithCursor(TableHdl, [&](TTdbCursor& cursor) -> int16_t {
        if (!Buffer || RecBufSize < cursor.Relation().RecordSize()) return kTdbApiBufferTooSmall;
        return cursor.SetRecord(Buffer);
    });
}

int32_t TdbTableGetAutoNo(int16_t TableHdl) {
    return WithCursor(TableHdl, [](TTdbCursor& cursor) -> int32_t {
        if (!cursor.Relation().HasRecordId()) return 0;
        return cursor.Accessor().GetRecordId();
    });
}

int16_t TdbTableSetAutoNo(int16_t TableHdl, int32_t AutoNo) {
    return WithCursor(TableHdl, [&](TTdbCursor& cursor) -> int16_t {
        if (!dynamic_cast<TTdbBaseTable*>(&cursor.Relation())) return kTdbApiInvalidTable;
        if (!cursor.Relation().HasRecordId()) return 0;
        return cursor.Accessor().SetRecordId(AutoNo) < 0 ? kTdbApiEngineError : int16_t{0};
    });
}

int16_t TdbTableSetNextRecordId(int16_t TableHdl, int16_t, int32_t RecordId) {
    return WithCursor(TableHdl, [&](TTdbCursor& cursor) -> int16_t {
        auto* table = dynamic_cast<TTdbBaseTable*>(&cursor.Relation());
        if (!table) return kTdbApiInvalidRelation;
        return table->SetNextRecordId(RecordId) < 0 ? kTdbApiEngineError : int16_t{0};
    });
}

int16_t TdbTableGetAccess(int16_t TableHdl, char16_t* AccessName, int16_t TextLen) {
    return WithCursor(TableHdl, [&](TTdbCursor& cursor) -> int16_t {
        const TTdbAccessor& accessor = cursor.Accessor();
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
    return WithCursor(TableHdl, [&](TTdbCursor& cursor) { return cursor.InitGetBlob(FieldNo, MaxSize, BlobType); });
}

int32_t TdbTablePerformGetBlob(int16_t TableHdl, uint8_t* Buffer, int32_t Size) {
    return WithCursor(TableHdl, [&](TTdbCursor& cursor) -> int32_t {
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
        static const uint8_t empty = 0;
        return cursor.SetBlob(FieldNo, Blob ? Blob : &empty, Size);
    });
}
