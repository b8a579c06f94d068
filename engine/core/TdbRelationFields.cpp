// Relations: the description of a column (field spec), a field copied into a
// caller's buffer, and the id information of linked records.
#include "engine/core/TdbRelation.h"

#include "engine/core/TdbRelationReadLock.h"
#include "engine/core/dwUtils.h"
#include "engine/expr/TdbDataBytes.h"
#include "engine/expr/TdbTypeCodes.h"
#include "platform/locale/CodePages.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int16_t kTdbErrTableNotFound = 88;
constexpr int16_t kTdbErrNoRecordId = 64;

// Copies at most MaxLen characters and always writes a terminator right after them, so Buffer must
// hold MaxLen + 1 characters; a 45-character text with MaxLen 40 keeps its first 40 and puts the
// terminator at index 40.
void CopyText(std::u16string_view Text, char16_t* Buffer, size_t MaxLen) {
    const size_t count = std::min(Text.size(), MaxLen);
    std::copy_n(Text.begin(), count, Buffer);
    Buffer[count] = u'\0';
}

std::u16string JoinNames(const std::vector<std::u16string>& Names) {
    std::u16string text;
    // Names are joined by a bare comma with no blank, so {"a", "b", "c"} gives "a,b,c"; an empty
    // list gives empty text.
    for (const std::u16string& name : Names) text += (text.empty() ? u"" : u",") + name;
    return text;
}

// Goes through the UTF-8 text of std::to_string, so -5 gives "-5" with no padding or grouping.
std::u16string Decimal(int64_t Value) { return Utf8ToUtf16(std::to_string(Value)); }

} // namespace

// ---- field specs ----------------------------------------------------------------------------------------

void TTdbRelation::ConvertColumnDefToFieldSpec(const TTdbColumnDef& Column, int32_t FieldNo, TTdbFieldSpec& Spec) {
    // Resetting the whole spec first means any value that the column's kind does not set below
    // stays zero or empty.
    Spec = TTdbFieldSpec{};
    Spec.No = static_cast<int16_t>(FieldNo);
    // The name is cut to 40 characters, so Spec.Name must have room for 41.
    CopyText(Column.Name, Spec.Name, 40);
    Spec.Options = static_cast<uint8_t>(Column.Options);
    CopyText(Column.CalculationSource, Spec.RangeOrFormula, 255);
    // The spec starts with the column's own type code; only a char column changes it below.
    Spec.FldType = Column.TypeCode();
    Spec.InternalPosition = static_cast<int16_t>(Column.Position);
    Spec.InternalSize = static_cast<int16_t>(Column.Size);
    std::u16string selectOrLink;
    // The column's concrete kind picks Param and SelectOrLink; a column of none of the kinds below
    // keeps Param 0 and an empty SelectOrLink.
    if (const auto* text = dynamic_cast<const TTdbTextColumnDef*>(&Column)) {
        selectOrLink = text->CollationName;
        if (Column.TypeCode() == kTypeChar) {
            // A char column is reported as a string of length 1.
            Spec.FldType = kTypeString;
            Spec.Param = 1;
        } else if (Column.TypeCode() == kTypeString || Column.TypeCode() == kTypeWideString) {
            // Other text kinds keep Param 0 but still report their collation name.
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
        // A record id column always reports Param 1 and its index spec as the link text.
        Spec.Param = 1;
        selectOrLink = id->IndexSpec;
    }
    // The link or select text is cut to 2000 characters.
    CopyText(selectOrLink, Spec.SelectOrLink, 2000);
}

int16_t TTdbRelation::GetFieldSpec(int32_t FieldNo, TTdbFieldSpec& FieldSpec) const {
    // Field numbers run from 1 to ColumnCount(); an out-of-range number such as 0 fails with the
    // argument "#0".
    if (FieldNo < 1 || FieldNo > ColumnCount())
        return Fail(kTdbErrInvalidParameter, {u"#" + Decimal(FieldNo)});
    ConvertColumnDefToFieldSpec(GetColumnDef(FieldNo), FieldNo, FieldSpec);
    return 0;
}

// ---- a field in a caller's buffer ---------------------------------------------------------------------------

int16_t TTdbRelation::GetRecordField(const uint8_t* RecordPtr, int32_t FieldNo, int16_t GenericType, void* Buffer,
                                     int32_t BufferLength, int32_t& Indicator) const {
    // Indicator is -1 before any check, so each early failure also reports NULL; on success it is
    // the full byte length of the value, not the length copied.
    Indicator = -1;
    if (FieldNo < 1 || FieldNo > ColumnCount())
        return Fail(kTdbErrInvalidParameter, {u"#" + Decimal(FieldNo)});
    // A zero BufferLength with a null Buffer is allowed and serves as a length query: nothing is
    // copied, Indicator gets the size, and 1 is returned if the value is not empty.
    if (BufferLength < 0 || (BufferLength > 0 && Buffer == nullptr))
        return Fail(kTdbErrInvalidParameter, {u"BufferLength"});
    const int16_t columnType = GetDataType(FieldNo);
    std::string bytes;
    bool isNull = false;
    switch (GenericType) {
    case kTypeString:
    case kTypeMemo:
    case kTypeWideString:
    case kTypeWideMemo: {
        // Text: UTF-16 for the wide types, else 8-bit in the code page; a
        // character that code page lacks is refused, not turned into "?".
        std::u16string text;
        const int16_t result = GetAsStringW(RecordPtr, FieldNo, text);
        if (result < 0) return result;
        // NULL is checked only when conversion returned 0: a long value is NULL when its block
        // number is 0, any other column when its null flag is set.
        isNull = result == 0 && (IsLongValueType(columnType) ? BlockOf(RecordPtr, FieldNo) == 0
                                                             : FRecordFields->IsNull(RecordSpan(RecordPtr),
                                                                                     FieldIndex(FieldNo)));
        if (GenericType == kTypeWideString || GenericType == kTypeWideMemo) {
            // Each UTF-16 unit becomes two bytes, low byte first, with no terminator; u"A" gives
            // the bytes 0x41, 0x00.
            for (char16_t c : text) {
                bytes.push_back(static_cast<char>(c & 0xFF));
                bytes.push_back(static_cast<char>(c >> 8));
            }
        } else {
            bytes = platform::locale::Utf16ToAnsi(text);
            // Converting back and comparing catches characters the code page lacks, since those
            // would not survive the round trip.
            if (platform::locale::AnsiToUtf16(bytes) != text)
                return Fail(kTdbErrTextConversion, {text + u" -> " + GetColumnType(FieldNo)->SqlName()});
        }
        break;
    }
    case kTypeBlob: {
        const int16_t result = GetAsStringA(RecordPtr, FieldNo, bytes);
        if (result < 0) return result;
        // Blob bytes are passed through raw; a result of 0 counts as NULL.
        isNull = result == 0;
        break;
    }
    default: {
        // Any other type: the value converted to it, in the type's field bytes.
        // The type without NULL has no flag byte in its field form.
        const TTdbDataType* target = TTdbDataType::GetDataType(GenericType, false, Level());
        // Long values and relation columns cannot be put into a fixed field form, and an unknown
        // GenericType has no target type.
        if (!target || IsLongValueType(columnType) || columnType == kTypeRelation)
            return Fail(kTdbErrInvalidParameter, {u"GenericType"});
        try {
            // NULL is tested before converting, so a NULL field never reaches GetValue.
            isNull = FRecordFields->IsNull(RecordSpan(RecordPtr), FieldIndex(FieldNo));
            if (!isNull) {
                TTdbDataValue value;
                GetValue(RecordPtr, FieldNo, value, target);
                // The buffer is sized to the target type's DataSize before CopyTo writes the field
                // bytes into it.
                bytes.assign(static_cast<size_t>(target->DataSize()), '\0');
                target->CopyTo(value, reinterpret_cast<uint8_t*>(bytes.data()));
            }
        } catch (const Exception& error) {
            return Fail(error);
        }
        break;
    }
    }
    // A NULL field copies nothing and still counts as success.
    if (isNull) {
        Indicator = -1;
        return 0;
    }
    Indicator = static_cast<int32_t>(bytes.size());
    // A value longer than the buffer is cut; a 10-byte value with BufferLength 4 copies 4 bytes,
    // sets Indicator to 10 and returns 1.
    const size_t copied = std::min(bytes.size(), static_cast<size_t>(BufferLength));
    if (copied > 0) std::memcpy(Buffer, bytes.data(), copied);
    return copied < bytes.size() ? int16_t{1} : int16_t{0};
}

// ---- linked records --------------------------------------------------------------------------------------------

int16_t TTdbRelation::DoGetLinkString(int32_t RecordId, std::u16string& Str) {
    // Clearing first means every failure path leaves Str empty.
    Str.clear();
    // The read lock covers both the id lookup and the record read, so the record cannot change
    // between them.
    TTdbRelationReadLock lock(*this);
    if (lock.Result() < 0) return lock.Result();
    // FindRecordId maps the record id to a record number; zero or less means no such record.
    const int32_t recNo = FindRecordId(RecordId);
    if (recNo <= 0) return Fail(kTdbErrRecordNotFound, {StdName()});
    std::vector<uint8_t> record(static_cast<size_t>(RecordSize()));
    if (const int16_t result = ReadRecord(recNo, record.data()); result < 0) return result;
    // The id information is the record's key in the index over the id
    // columns; without one the id itself.
    if (FIdIndexNo >= 0 && FIdIndexNo != FInrIndexNo) Str = IndString(record.data(), FIdIndexNo);
    else Str = Decimal(RecordId);
    return 0;
}

// Works only on link and relation columns: it finds the linked relation by name through
// FOnFindRelation and has that relation build the text for RecordId.
int16_t TTdbRelation::GetLinkInfo(int32_t FieldNo, int32_t RecordId, std::u16string& LinkInfo) {
    LinkInfo.clear();
    if (FieldNo < 1 || FieldNo > ColumnCount() ||
        (GetDataType(FieldNo) != kTypeLink && GetDataType(FieldNo) != kTypeRelation))
        return Fail(kTdbErrInvalidParameter, {u"#" + Decimal(FieldNo)});
    // The null id or a non-positive one has no linked record, so the result is success with empty
    // text.
    if (RecordId == kTdbNullRecordId || RecordId < 1) return 0;
    const std::u16string linked = GetLinkedTableName(FieldNo);
    // Without a lookup callback every linked table counts as not found.
    TTdbRelation* relation = FOnFindRelation ? FOnFindRelation(linked) : nullptr;
    if (!relation) return Fail(kTdbErrTableNotFound, {linked});
    return relation->DoGetLinkString(RecordId, LinkInfo);
}

// Returns the record id the text names, or kTdbNullRecordId with MatchKind None when nothing
// matches; a negative error code comes from Fail or the lock.
int32_t TTdbRelation::FindIdInfo(std::u16string_view IdInfo, TTdbIdMatchKind& MatchKind) {
    MatchKind = TTdbIdMatchKind::None;
    // The record id check comes before taking the lock, so a relation without ids fails without
    // locking.
    if (!HasRecordId()) return Fail(kTdbErrNoRecordId, {StdName()});
    TTdbRelationReadLock lock(*this);
    if (lock.Result() < 0) return lock.Result();
    // Without an index over the id columns the text is the id itself.
    if (FIdIndexNo < 0 || FIdIndexNo == FInrIndexNo) {
        int64_t id = 0;
        const std::string digits = Utf16ToUtf8(std::u16string(IdInfo));
        // Only ASCII digits pass: an empty text, a sign or a blank all mean no match rather than
        // an error.
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return kTdbNullRecordId;
        try {
            // std::stoll throws out_of_range for overlong digit runs, which is caught below and
            // treated as no match.
            id = std::stoll(digits);
        } catch (const std::exception&) {
            return kTdbNullRecordId;
        }
        // The number must lie in 1..INT32_MAX and name an existing record; "0042" becomes 42 and
        // matches exactly if record id 42 exists.
        if (id < 1 || id > INT32_MAX || FindRecordId(static_cast<int32_t>(id)) <= 0) return kTdbNullRecordId;
        MatchKind = TTdbIdMatchKind::Exact;
        return static_cast<int32_t>(id);
    }
    std::vector<uint8_t> key(kTdbMaxIndexItemSize);
    std::vector<uint8_t> found(kTdbMaxIndexItemSize);
    // The text is split on commas and trimmed, which reads back the ", "-joined text that
    // IndString makes for DoGetLinkString; RecordNo 0 fills missing parts with their minimum.
    if (const int16_t result = StringToIndex(FIdIndexNo, IdInfo, 0, u',', key); result < 0) return result;
    const int16_t search = FindSortInfo(FIdIndexNo, key, found);
    if (search < 0) return search;
    // FindSortInfo returns 0 for no item, 3 for an item equal in every key part, and 1 for the
    // nearest item.
    if (search == 0) return kTdbNullRecordId;
    // The found key item starts with the record number, which is turned back into the record id.
    const int32_t recNo = tdbdata::ReadInt32(found.data());
    const int32_t id = ReadRecordId(recNo);
    if (id == kTdbNullRecordId) return id;
    // A nearest hit still returns that record's id but marks the match as Nearest.
    MatchKind = search == 3 ? TTdbIdMatchKind::Exact : TTdbIdMatchKind::Nearest;
    return id;
}
