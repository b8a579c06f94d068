// Accessors: memo, blob and wide memo values — staged whole for the work
// record, read whole or in chunks from the current record.
#include "engine/core/TdbAccessor.h"

#include "engine/expr/TdbTypeCodes.h"
#include "engine/storage/TdbBaseTable.h"
#include "engine/storage/TdbWideBytes.h"
#include "platform/locale/CodePages.h"

#include <cstring>

// Searches the staged long values by column number. PendingEntry reuses an existing entry, so each
// column has at most one entry, and a staged value always wins over the stored one for reads
// through this accessor.
const TTdbBlobData* TTdbAccessor::FindPending(int32_t FieldNo) const {
    for (const TTdbBlobData& entry : FPendingBlobs)
        if (entry.ColumnNo == FieldNo) return &entry;
    return nullptr;
}

// Returns the column's staged entry, or appends an empty one. Staging the same column again
// overwrites the earlier value in place instead of adding a second entry.
TTdbBlobData& TTdbAccessor::PendingEntry(int32_t FieldNo) {
    for (TTdbBlobData& entry : FPendingBlobs)
        if (entry.ColumnNo == FieldNo) return entry;
    FPendingBlobs.push_back({FieldNo, {}, {}});
    return FPendingBlobs.back();
}

// Sizes are counted in bytes. A wide memo holds UTF-16 characters, so 5 characters count as 10
// bytes; memo and blob entries count their byte string.
int32_t TTdbAccessor::EntrySize(const TTdbBlobData& Entry) const {
    return static_cast<int32_t>(FRelation->GetDataType(Entry.ColumnNo) == kTypeWideMemo ? Entry.WideText.size() * 2
                                                                                        : Entry.Bytes.size());
}

// Reads the current record's long value whole into Entry under the read lock (none of its own
// inside a scan). A memo is turned into ANSI bytes, the same form SetMemo stages, so chunked
// reading deals in one byte form for staged and stored memos alike.
int16_t TTdbAccessor::ReadLongValue(int32_t FieldNo, TTdbBlobData& Entry, int32_t& BlobType) {
    TTdbBaseTable* table = StoredTable();
    if (!table) return Fail(kTdbErrBlobExpected);
    const TTdbRelationReadLock lock = ReadLock();
    if (lock.Result() < 0) return lock.Result();
    const uint8_t* record = RecordPtr();
    if (!record) return static_cast<int16_t>(-Services()->LastErrorCode());
    int32_t block = 0;
    FRelation->GetBlockIdx(record, FieldNo, block);
    // Entry is reset before any read, so a failing read leaves an empty entry for this column
    // rather than an older value.
    Entry = {FieldNo, {}, {}};
    BlobType = 0;
    int16_t result = 0;
    switch (FRelation->GetDataType(FieldNo)) {
    case kTypeMemo: {
        std::u16string text;
        result = table->ReadMemoString(FieldNo, block, -1, false, text);
        Entry.Bytes = platform::locale::Utf16ToAnsi(text);
        break;
    }
    case kTypeBlob: {
        result = table->ReadBlobData(FieldNo, block, Entry.Bytes);
        // The blob type is asked for only after a successful read; a negative type is reported as
        // 0.
        const int32_t type = result < 0 ? 0 : table->GetBlobType(FieldNo, block);
        BlobType = std::max(type, 0);
        break;
    }
    case kTypeWideMemo: result = table->ReadBlobDataWide(FieldNo, block, Entry.WideText); break;
    default: return Fail(kTdbErrBlobExpected);
    }
    return result < 0 ? result : 0;
}

// Resolves the block number the given buffer holds, not the current record's. Block 0, or no block
// number at all, means NULL and returns 0. A negative block stands for the work record's staged
// value, and a positive one is read from storage.
int16_t TTdbAccessor::GetLongValueOf(const uint8_t* RecBuffer, int32_t FieldNo, std::u16string& Text,
                                     std::string& Bytes, bool& IsNull) {
    Text.clear();
    Bytes.clear();
    IsNull = true;
    if (FieldNo < 1 || FieldNo > FRelation->ColumnCount() || !IsLongValueType(FRelation->GetDataType(FieldNo)))
        return Fail(kTdbErrBlobExpected);
    const int16_t type = FRelation->GetDataType(FieldNo);
    int32_t block = 0;
    if (!FRelation->GetBlockIdx(RecBuffer, FieldNo, block) || block == 0) return 0;
    if (block < 0) {
        const TTdbBlobData* pending = FindPending(FieldNo);
        if (!pending) return 0;
        // Staged memos are kept as ANSI bytes, so they are turned back into UTF-16 here.
        if (type == kTypeMemo) Text = platform::locale::AnsiToUtf16(pending->Bytes);
        else if (type == kTypeWideMemo) Text = pending->WideText;
        else Bytes = pending->Bytes;
        IsNull = false;
        return 0;
    }
    TTdbBaseTable* table = StoredTable();
    if (!table) return Fail(kTdbErrBlobExpected);
    const TTdbRelationReadLock lock = ReadLock();
    if (lock.Result() < 0) return lock.Result();
    int16_t result = 0;
    if (type == kTypeMemo) result = table->ReadMemoString(FieldNo, block, -1, false, Text);
    else if (type == kTypeWideMemo) result = table->ReadBlobDataWide(FieldNo, block, Text);
    else result = table->ReadBlobData(FieldNo, block, Bytes);
    if (result < 0) return result;
    IsNull = false;
    return 0;
}

// ---- chunked reading --------------------------------------------------------------------------------------

int32_t TTdbAccessor::InitGetBlob(int32_t FieldNo, int32_t, int32_t& BlobType) {
    // Ends any earlier read transfer first, dropping its transient copy. The MaxSize argument is
    // not used. A staged value is read in place; a stored one is copied whole into FTransient,
    // which lives until DoneGetBlob.
    DoneGetBlob();
    BlobType = 0;
    if (FieldNo < 1 || FieldNo > FRelation->ColumnCount() || !IsLongValueType(FRelation->GetDataType(FieldNo)))
        return Fail(kTdbErrBlobExpected);
    int32_t size = 0;
    if (const TTdbBlobData* pending = FindPending(FieldNo)) {
        size = EntrySize(*pending);
    } else {
        if (const int16_t result = ReadLongValue(FieldNo, FTransient, BlobType); result < 0) return result;
        FBlobTransferTransient = true;
        size = EntrySize(FTransient);
    }
    FBlobTransferFieldNo = FieldNo;
    FBlobTransferWriting = false;
    // A NULL or empty value closes the transfer at once, so a following GetBlobChunk returns 0.
    if (size <= 0) DoneGetBlob();
    return size;
}

// Returns 0 when no read transfer is open or Start lies outside the value. The count is clipped to
// what remains: with 10 bytes, Start 8 and Size 5, it copies 2. For a wide memo, Start counts
// bytes of the UTF-16 form, which is rebuilt on every call.
int32_t TTdbAccessor::GetBlobChunk(int32_t Start, int32_t Size, uint8_t* Data) {
    if (FBlobTransferFieldNo == 0 || FBlobTransferWriting) return 0;
    const TTdbBlobData* entry = FBlobTransferTransient ? &FTransient : FindPending(FBlobTransferFieldNo);
    if (!entry) return 0;
    const int32_t total = EntrySize(*entry);
    if (Start < 0 || Start >= total || Size <= 0) return 0;
    const int32_t count = std::min(Size, total - Start);
    if (FRelation->GetDataType(entry->ColumnNo) == kTypeWideMemo) {
        const std::string bytes = TdbWideBytes(entry->WideText);
        std::memcpy(Data, bytes.data() + Start, static_cast<size_t>(count));
    } else {
        std::memcpy(Data, entry->Bytes.data() + Start, static_cast<size_t>(count));
    }
    return count;
}

// Clears the field number only when no write is in progress, so calling this from InitSetBlob does
// not lose the column being staged.
void TTdbAccessor::DoneGetBlob() {
    if (FBlobTransferTransient) FTransient = {};
    FBlobTransferTransient = false;
    if (!FBlobTransferWriting) FBlobTransferFieldNo = 0;
}

// ---- staging ------------------------------------------------------------------------------------------------

int16_t TTdbAccessor::InitSetBlob(int32_t FieldNo, int32_t Size) {
    // Stages a value of exactly Size bytes, zero-filled, which SetBlobChunk then overwrites piece
    // by piece. A wide memo gets Size / 2 characters: Size 7 gives 3 characters (6 bytes), so a
    // chunk (0, 7) then fails the bounds check.
    DoneGetBlob();
    if (FieldNo < 1 || FieldNo > FRelation->ColumnCount() || !IsLongValueType(FRelation->GetDataType(FieldNo)))
        return Fail(kTdbErrBlobExpected);
    if (Size < 0) return Fail(kTdbErrInvalidParameter, {u"Size"});
    // Reuses the column's entry, so restaging discards what was staged before.
    TTdbBlobData& entry = PendingEntry(FieldNo);
    entry.Bytes.clear();
    entry.WideText.clear();
    if (FRelation->GetDataType(FieldNo) == kTypeWideMemo) entry.WideText.assign(static_cast<size_t>(Size / 2), u'\0');
    else entry.Bytes.assign(static_cast<size_t>(Size), '\0');
    FBlobTransferFieldNo = FieldNo;
    FBlobTransferWriting = true;
    return 0;
}

// Needs an open write transfer. Each chunk must lie wholly within the declared size: total 10,
// Start 8, Size 3 is refused. A wide memo is turned into bytes, patched and turned back for each
// chunk.
int16_t TTdbAccessor::SetBlobChunk(int32_t Start, int32_t Size, const uint8_t* Data) {
    if (!FBlobTransferWriting) return Fail(kTdbErrInvalidParameter, {u"SetBlobChunk"});
    TTdbBlobData& entry = PendingEntry(FBlobTransferFieldNo);
    const int32_t total = EntrySize(entry);
    if (Start < 0 || Size < 0 || Size > total - Start) return Fail(kTdbErrInvalidParameter, {u"Start"});
    if (FRelation->GetDataType(entry.ColumnNo) == kTypeWideMemo) {
        std::string bytes = TdbWideBytes(entry.WideText);
        std::memcpy(bytes.data() + Start, Data, static_cast<size_t>(Size));
        entry.WideText = TdbWideText(bytes);
    } else {
        std::memcpy(entry.Bytes.data() + Start, Data, static_cast<size_t>(Size));
    }
    return 0;
}

// Ends the write transfer only; the staged entry stays in FPendingBlobs for the work record.
int16_t TTdbAccessor::DoneSetBlob() {
    FBlobTransferWriting = false;
    FBlobTransferFieldNo = 0;
    return 0;
}

namespace {

// Stages a whole value as one chunk. DoneSetBlob runs even when the chunk fails, so no write
// transfer is left open.
int16_t StageWhole(TTdbAccessor& Accessor, int32_t FieldNo, const std::string& Bytes) {
    if (const int16_t result = Accessor.InitSetBlob(FieldNo, static_cast<int32_t>(Bytes.size())); result < 0)
        return result;
    const int16_t result = Accessor.SetBlobChunk(0, static_cast<int32_t>(Bytes.size()),
                                                 reinterpret_cast<const uint8_t*>(Bytes.data()));
    Accessor.DoneSetBlob();
    return result;
}

} // namespace

// Tests the conversion by a round trip: the text goes into the default ANSI code page and back,
// and any difference means some character could not be represented.
int16_t TTdbAccessor::AnsiText(int32_t FieldNo, std::u16string_view Text, std::string& Bytes) const {
    // Memo and blob text is kept in the code page of the memo file.
    using namespace platform::locale;
    Bytes = Utf16ToAnsi(Text, kDefaultAnsiCodePage);
    if (AnsiToUtf16(Bytes, kDefaultAnsiCodePage) == Text) return 0;
    Bytes.clear();
    // The error message names the column's SQL type only for a column number in range, otherwise
    // an empty type.
    const TTdbDataType* type = FieldNo >= 1 && FieldNo <= FRelation->ColumnCount() ? FRelation->GetColumnType(FieldNo)
                                                                                  : nullptr;
    return Fail(kTdbErrTextConversion, {std::u16string(Text) + u" -> " + (type ? type->SqlName() : u"")});
}

// Memo text is staged as ANSI bytes, the form ReadLongValue produces for stored memos.
int16_t TTdbAccessor::SetMemo(int32_t FieldNo, std::u16string_view Value) {
    std::string bytes;
    if (const int16_t result = AnsiText(FieldNo, Value, bytes); result < 0) return result;
    return StageWhole(*this, FieldNo, bytes);
}

int16_t TTdbAccessor::SetBlobText(int32_t FieldNo, std::u16string_view Value) {
    std::string bytes;
    if (const int16_t result = AnsiText(FieldNo, Value, bytes); result < 0) return result;
    return StageWhole(*this, FieldNo, bytes);
}

// TdbWideBytes gives 2 bytes per character; InitSetBlob sizes the entry as that byte count / 2
// characters, so the value comes back whole.
int16_t TTdbAccessor::SetWideMemo(int32_t FieldNo, std::u16string_view Value) {
    return StageWhole(*this, FieldNo, TdbWideBytes(Value));
}

int16_t TTdbAccessor::SetBlob(int32_t FieldNo, std::string_view Value) {
    return StageWhole(*this, FieldNo, std::string(Value));
}

// ---- whole values ------------------------------------------------------------------------------------------

namespace {

// One whole transfer; a negative result is an error.
int32_t ReadWhole(TTdbAccessor& Accessor, int32_t FieldNo, std::string& Bytes) {
    // A size of 0 or less returns straight away, because InitGetBlob has already ended the
    // transfer in that case. The buffer is shrunk to the bytes GetBlobChunk actually copied.
    Bytes.clear();
    int32_t blobType = 0;
    const int32_t size = Accessor.InitGetBlob(FieldNo, -1, blobType);
    if (size <= 0) return size;
    Bytes.resize(static_cast<size_t>(size));
    const int32_t read = Accessor.GetBlobChunk(0, size, reinterpret_cast<uint8_t*>(Bytes.data()));
    Accessor.DoneGetBlob();
    Bytes.resize(static_cast<size_t>(read));
    return read;
}

} // namespace

// Only a stored, unstaged memo is read directly, with MaxLen passed to the memo read. Staged
// values and other column types go through a whole transfer, and MaxLen is applied in characters
// afterwards.
int16_t TTdbAccessor::GetMemo(int32_t FieldNo, std::u16string& Value, int32_t MaxLen) {
    // A stored memo is read as text at once, without a transfer's byte copy.
    TTdbBaseTable* table = StoredTable();
    if (table && !FindPending(FieldNo) && FieldNo >= 1 && FieldNo <= FRelation->ColumnCount() &&
        FRelation->GetDataType(FieldNo) == kTypeMemo) {
        const TTdbRelationReadLock lock = ReadLock();
        if (lock.Result() < 0) return lock.Result();
        const uint8_t* record = RecordPtr();
        if (!record) return static_cast<int16_t>(-Services()->LastErrorCode());
        int32_t block = 0;
        FRelation->GetBlockIdx(record, FieldNo, block);
        const int16_t result = table->ReadMemoString(FieldNo, block, MaxLen, false, Value);
        return result < 0 ? result : 0;
    }
    std::string bytes;
    if (const int32_t result = ReadWhole(*this, FieldNo, bytes); result < 0) return static_cast<int16_t>(result);
    Value = platform::locale::AnsiToUtf16(bytes);
    if (MaxLen >= 0 && Value.size() > static_cast<size_t>(MaxLen)) Value.resize(static_cast<size_t>(MaxLen));
    return 0;
}

// Returns 0 without reading for a staged value, a missing stored table, a column out of range or a
// non-memo column. Otherwise it reads under the read lock and returns 1.
int16_t TTdbAccessor::GetMemoBytes(int32_t FieldNo, std::string& Buffer, std::string_view& Value) {
    Value = {};
    TTdbBaseTable* table = StoredTable();
    if (!table || FindPending(FieldNo) || FieldNo < 1 || FieldNo > FRelation->ColumnCount() ||
        FRelation->GetDataType(FieldNo) != kTypeMemo)
        return 0;
    const TTdbRelationReadLock lock = ReadLock();
    if (lock.Result() < 0) return lock.Result();
    const uint8_t* record = RecordPtr();
    if (!record) return static_cast<int16_t>(-Services()->LastErrorCode());
    int32_t block = 0;
    FRelation->GetBlockIdx(record, FieldNo, block);
    const int16_t result = table->ReadMemoView(FieldNo, block, Buffer, Value);
    return result < 0 ? result : int16_t{1};
}

// The whole value is read as bytes, turned into characters, and only then cut to MaxLen
// characters.
int16_t TTdbAccessor::GetWideMemo(int32_t FieldNo, std::u16string& Value, int32_t MaxLen) {
    std::string bytes;
    if (const int32_t result = ReadWhole(*this, FieldNo, bytes); result < 0) return static_cast<int16_t>(result);
    Value = TdbWideText(bytes);
    if (MaxLen >= 0 && Value.size() > static_cast<size_t>(MaxLen)) Value.resize(static_cast<size_t>(MaxLen));
    return 0;
}

int16_t TTdbAccessor::GetBlob(int32_t FieldNo, std::string& Value, int32_t MaxLen) {
    if (const int32_t result = ReadWhole(*this, FieldNo, Value); result < 0) return static_cast<int16_t>(result);
    if (MaxLen >= 0 && Value.size() > static_cast<size_t>(MaxLen)) Value.resize(static_cast<size_t>(MaxLen));
    return 0;
}

// A staged value's size comes without a transfer. A stored value is read whole through InitGetBlob
// just to learn its size, and the transfer is closed right after.
int64_t TTdbAccessor::GetBlobSize(int32_t FieldNo) {
    if (const TTdbBlobData* pending = FindPending(FieldNo)) return EntrySize(*pending);
    int32_t blobType = 0;
    const int32_t size = InitGetBlob(FieldNo, -1, blobType);
    DoneGetBlob();
    return size;
}

// Staged values report type 0. A stored value's type comes from the read InitGetBlob performs, and
// a negative size is passed through as the error.
int32_t TTdbAccessor::GetBlobType(int32_t FieldNo) {
    if (FindPending(FieldNo)) return 0;
    int32_t blobType = 0;
    const int32_t size = InitGetBlob(FieldNo, -1, blobType);
    DoneGetBlob();
    return size < 0 ? size : blobType;
}
