// Accessors: the cached current record, its column values and record id.
#include "engine/core/TdbAccessor.h"

#include "engine/core/dwUtils.h"
#include "engine/expr/TdbTypeCodes.h"
#include "engine/storage/TdbBaseTable.h"
#include "engine/storage/TdbDataFile.h"
#include "platform/locale/CodePages.h"

#include <cstring>

// Returns the work record's buffer while a work record is current. Otherwise it returns the cached
// current record, which is reloaded through UpdateRecBuf only when FRecBufFresh is false. It
// returns null when that reload fails; the error is then left in Services for callers to turn into
// a code.
const uint8_t* TTdbAccessor::RecordPtr() {
    if (WorkRecordIsCurrent()) return FWorkRecBuf.data();
    if (!FRecBufFresh && UpdateRecBuf() < 0) return nullptr;
    return FCurrentRecBuf.data();
}

// Same lookup as RecordPtr, but a failed reload throws an ETdbEngine built from the services' last
// error code and message instead of returning null.
const uint8_t* TTdbAccessor::RecordPtrExc() {
    const uint8_t* record = RecordPtr();
    if (!record) throw ETdbEngine::CreateMsg(Services()->LastErrorCode(), Services()->LastErrorMsg());
    return record;
}

// Follows the same path as RecordPtr but hands out a mutable pointer, so writes land in whichever
// buffer is current. It does not change FRecBufFresh itself.
uint8_t* TTdbAccessor::WritableRecordPtr() {
    if (WorkRecordIsCurrent()) return FWorkRecBuf.data();
    if (!FRecBufFresh && UpdateRecBuf() < 0) return nullptr;
    return FCurrentRecBuf.data();
}

// A record number below 1 means there is no stored record to read. The buffer is zeroed,
// initialised by the stored table (when there is one), cleared of pending blobs and marked fresh,
// and the call returns 0.
int16_t TTdbAccessor::UpdateRecBuf() {
    if (FRecordNo < 1) {
        std::fill(FCurrentRecBuf.begin(), FCurrentRecBuf.end(), 0);
        if (TTdbBaseTable* table = StoredTable()) table->InitRecord(FCurrentRecBuf.data(), false);
        FPendingBlobs.clear();
        FRecBufFresh = true;
        return 0;
    }
    // Inside a scan the stored table is read under the scan's lock.
    const bool scanned = FScanLocks > 0 && FStoredTable == FRelation;
    const int16_t result = scanned ? FStoredTable->ReadRecordLocked(FRecordNo, FCurrentRecBuf.data())
                                   : FRelation->ReadRecord(FRecordNo, FCurrentRecBuf.data());
    // FRecBufFresh stays false on failure, so the next access tries the read again.
    if (result < 0) return result;
    FRecBufFresh = true;
    return 0;
}

// Copies FCurrentRecBuf.size() bytes, so RecBuffer must hold at least that many. A failed read
// returns the negated last error code; for example, code 5 gives -5.
int16_t TTdbAccessor::GetRecord(uint8_t* RecBuffer) {
    const uint8_t* record = RecordPtr();
    if (!record) return static_cast<int16_t>(-Services()->LastErrorCode());
    std::memcpy(RecBuffer, record, FCurrentRecBuf.size());
    return 0;
}

// Writes into the work buffer while a work record is current, otherwise into the current buffer.
// The copy length is always FCurrentRecBuf.size().
int16_t TTdbAccessor::SetRecord(const uint8_t* RecBuffer) {
    uint8_t* record = WorkRecordIsCurrent() ? FWorkRecBuf.data() : FCurrentRecBuf.data();
    std::memcpy(record, RecBuffer, FCurrentRecBuf.size());
    // Marking the current buffer fresh keeps UpdateRecBuf from overwriting the record that was
    // just set.
    if (!WorkRecordIsCurrent()) FRecBufFresh = true;
    return 0;
}

// FFields is resized to the column count on demand, with a negative count treated as 0. Field
// numbers are 1-based, and the returned reference points into FFields, so a later resize of that
// vector can invalidate it.
const TTdbDataValue& TTdbAccessor::GetField(int32_t FieldNo) {
    const uint8_t* record = RecordPtrExc();
    if (FFields.size() != static_cast<size_t>(std::max(FRelation->ColumnCount(), 0)))
        FFields.resize(static_cast<size_t>(std::max(FRelation->ColumnCount(), 0)));
    // With 4 columns, FieldNo 0 or 5 throws an invalid-parameter error whose text is "#0" or "#5".
    if (FieldNo < 1 || static_cast<size_t>(FieldNo) > FFields.size())
        throw ETdbEngine(kTdbErrInvalidParameter, u"#" + Utf8ToUtf16(std::to_string(FieldNo)));
    TTdbDataValue& value = FFields[static_cast<size_t>(FieldNo) - 1];
    FRelation->GetFieldReference(record, FieldNo, value);
    return value;
}

// Yields kTdbNullRecordId when the record cannot be read; otherwise the result is whatever the
// relation writes into id.
int32_t TTdbAccessor::GetRecordId() {
    const uint8_t* record = RecordPtr();
    int32_t id = kTdbNullRecordId;
    if (record) FRelation->GetRecordId(record, id);
    return id;
}

// A relation failure is reported as a missing record-id column, naming the relation's standard
// name.
int16_t TTdbAccessor::SetRecordId(int32_t RecordId) {
    uint8_t* record = WritableRecordPtr();
    if (!record) return static_cast<int16_t>(-Services()->LastErrorCode());
    if (FRelation->SetRecordId(record, RecordId) < 0)
        return Fail(kTdbErrNoRecordIdColumn, {FRelation->StdName()});
    return 0;
}

// Long-value columns cannot be read from the record buffer directly. They are fetched as text
// through GetAsString and converted by DataType; all other columns are read by the relation. In
// both paths, engine exceptions become return codes through SetLastError.
int16_t TTdbAccessor::GetValue(int32_t FieldNo, TTdbDataValue& Value, const TTdbDataType* DataType) {
    if (IsLongValueType(FRelation->GetDataType(FieldNo))) {
        std::u16string text;
        const int16_t result = GetAsString(FieldNo, text);
        if (result < 0) return result;
        try {
            // GetAsString returns 0 for empty text, so an empty long value comes back as null.
            if (result == 0) DataType->SetNull(Value);
            else DataType->ConvertFromString(Value, text);
        } catch (const ETdbEngine& error) {
            return Services()->SetLastError(error);
        }
        return 0;
    }
    const uint8_t* record = RecordPtr();
    if (!record) return static_cast<int16_t>(-Services()->LastErrorCode());
    try {
        return FRelation->GetValue(record, FieldNo, Value, DataType);
    } catch (const ETdbEngine& error) {
        return Services()->SetLastError(error);
    }
}

// Writes through the relation into the current writable buffer; an exception is converted to the
// code returned by SetLastError.
int16_t TTdbAccessor::SetValue(int32_t FieldNo, const TTdbDataValue& Value, const TTdbDataType* DataType) {
    uint8_t* record = WritableRecordPtr();
    if (!record) return static_cast<int16_t>(-Services()->LastErrorCode());
    try {
        return FRelation->SetValue(record, FieldNo, Value, DataType);
    } catch (const ETdbEngine& error) {
        return Services()->SetLastError(error);
    }
}

// For memo, wide memo and blob columns the result is 1 for non-empty text, 0 for empty text and
// negative on failure. Other types return whatever the relation's GetAsStringW returns.
int16_t TTdbAccessor::GetAsString(int32_t FieldNo, std::u16string& S) {
    S.clear();
    switch (FRelation->GetDataType(FieldNo)) {
    case kTypeMemo:
    case kTypeWideMemo: {
        const int16_t result =
            FRelation->GetDataType(FieldNo) == kTypeMemo ? GetMemo(FieldNo, S) : GetWideMemo(FieldNo, S);
        return result < 0 ? result : static_cast<int16_t>(S.empty() ? 0 : 1);
    }
    case kTypeBlob: {
        std::string bytes;
        const int16_t result = GetBlob(FieldNo, bytes);
        if (result < 0) return result;
        // Blob bytes are taken as ANSI text and converted to UTF-16.
        S = platform::locale::AnsiToUtf16(bytes);
        return static_cast<int16_t>(S.empty() ? 0 : 1);
    }
    default: {
        const uint8_t* record = RecordPtr();
        if (!record) return static_cast<int16_t>(-Services()->LastErrorCode());
        return FRelation->GetAsStringW(record, FieldNo, S);
    }
    }
}

// For long-value types, Undefined is expressed by writing an empty view; only the default branch
// passes the flag on to the relation.
int16_t TTdbAccessor::SetAsStringW(int32_t FieldNo, std::u16string_view S, bool Undefined) {
    switch (FRelation->GetDataType(FieldNo)) {
    case kTypeMemo: return SetMemo(FieldNo, Undefined ? std::u16string_view{} : S);
    case kTypeWideMemo: return SetWideMemo(FieldNo, Undefined ? std::u16string_view{} : S);
    case kTypeBlob: return SetBlobText(FieldNo, Undefined ? std::u16string_view{} : S);
    default: {
        uint8_t* record = WritableRecordPtr();
        if (!record) return static_cast<int16_t>(-Services()->LastErrorCode());
        return FRelation->SetAsStringW(record, FieldNo, S, Undefined);
    }
    }
}

// Converts the ANSI text to UTF-16 and then takes exactly the SetAsStringW path.
int16_t TTdbAccessor::SetAsStringA(int32_t FieldNo, std::string_view S, bool Undefined) {
    return SetAsStringW(FieldNo, platform::locale::AnsiToUtf16(S), Undefined);
}

// Value is set to 0 before reading, so it reads 0 whenever the record cannot be read or GetInt32
// returns false.
bool TTdbAccessor::ReadInt32(int32_t FieldNo, int32_t& Value) {
    Value = 0;
    const uint8_t* record = RecordPtr();
    return record && FRelation->GetInt32(record, FieldNo, Value);
}

// When no writable record is available, nothing is written and no error is reported.
void TTdbAccessor::WriteInt32(int32_t FieldNo, int32_t Value, bool IsNull) {
    if (uint8_t* record = WritableRecordPtr()) FRelation->SetInt32(record, FieldNo, Value, IsNull);
}
