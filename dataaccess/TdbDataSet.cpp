/*
 * Runs a dataset over an engine table cursor (FTableHdl). Opening reads the cursor's field
 * specifications into FFieldDefsTdb and builds the fields. It lays out each record buffer as the
 * engine's record bytes, then a blob cache slot number, a relations word, and a 10-byte
 * information block with sequence number, bookmark flag, record number and deleted mark.
 * Navigation turns the dataset's get modes into relative or absolute cursor moves, with
 * FOutOfTableState standing for the positions before the first and after the last record. Blob and
 * memo contents are fetched on demand into FBlobCache slots owned by buffers and served through
 * TTdbBlobStream; RecordReads and BlobReads count engine reads.
 */
#include "dataaccess/TdbDataSet.h"

#include "dataaccess/TdbBlobStream.h"
#include "dataaccess/TdbDatabase.h"
#include "dataaccess/TdbFieldCodec.h"
#include "dataaccess/TdbFields.h"
#include "dataaccess/ZererAZError.h"
#include "engine/core/TdbEng.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/DatabaseError.h"

#include <algorithm>
#include <array>
#include <cstring>

using namespace TdbDataSet;
using namespace dataset_messages;

namespace {

// Field names from the engine are cut to this many characters.
constexpr int kNameLength = 40;
// The information block holds a 4-byte sequence number at 0, a bookmark flag byte at 4, a 4-byte
// record number at 5 and a deleted mark byte at 9, 10 bytes in all.
constexpr uint16_t kRecInfoSize = 10;
constexpr int kSequenceOfs = 0;
constexpr int kFlagOfs = 4;
constexpr int kRecNoOfs = 5;
constexpr int kDeletedOfs = 9;
// The engine's version number that Version reports.
constexpr int kEngineVersion = 8102;

// memcpy because fields of the information block sit at unaligned offsets such as 5; values are in
// host byte order.
int32_t ReadInt32At(const uint8_t* at) {
    int32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

void WriteInt32At(uint8_t* at, int32_t value) {
    std::memcpy(at, &value, 4);
}

}  // namespace

TTdbDataSet::TTdbDataSet() = default;

TTdbDataSet::~TTdbDataSet() {
    CloseForDestruction();
}

// 8102 gives 8102/1000 = 8, 102/100 = 1 and 8102%10 = 2, so the text is 6.1.8/8.1.2.
std::u16string TTdbDataSet::Version() {
    const std::string text = "6.1.8/" + std::to_string(kEngineVersion / 1000) + "." +
                             std::to_string((kEngineVersion % 1000) / 100) + "." + std::to_string(kEngineVersion % 10);
    return {text.begin(), text.end()};
}

// The database.

void TTdbDataSet::SetDatabaseName(const std::u16string& value) {
    // A trailing backslash is dropped, so a name with and without it count as the same and
    // switching between them does nothing. A real change closes the dataset, forgets the looked-up
    // component and reopens only if the dataset was open.
    std::u16string name = value;
    if (!name.empty() && name.back() == u'\\')
        name.pop_back();
    if (name == FDatabaseName)
        return;
    const bool wasActive = Active();
    Close();
    FDatabase = nullptr;
    FDatabaseName = name;
    if (wasActive)
        Open();
}

// Looked up by name on first use and kept until InternalClose or a name change; with no component
// of that name an automatic one is created.
TTdbDatabase* TTdbDataSet::Database() {
    if (!FDatabase) {
        FDatabase = TTdbDatabase::FindDatabase(FDatabaseName);
        if (!FDatabase)
            FDatabase = TTdbDatabase::CreateAutomatic(FDatabaseName);
    }
    return FDatabase;
}

// 0 before the database has been looked up, so errors raised then carry session 0.
int16_t TTdbDataSet::SessionHandle() const {
    return FDatabase ? FDatabase->Handle() : 0;
}

void TTdbDataSet::RaiseError(int32_t code, const std::u16string& context) const {
    RaiseTdbError(SessionHandle(), code, context);
}

int32_t TTdbDataSet::Check(int32_t result, const std::u16string& context) const {
    return CheckTdb(SessionHandle(), result, context);
}

// The record information block.

int32_t TTdbDataSet::SequenceNo(TRecordBuffer buffer) const { return ReadInt32At(buffer + FRecInfoOfs + kSequenceOfs); }
// These accessors address the information block at FRecInfoOfs and depend on ComputeLayout having
// set the offsets.
void TTdbDataSet::SetSequenceNo(TRecordBuffer buffer, int32_t value) { WriteInt32At(buffer + FRecInfoOfs + kSequenceOfs, value); }
int32_t TTdbDataSet::BufferRecNo(TRecordBuffer buffer) const { return ReadInt32At(buffer + FRecInfoOfs + kRecNoOfs); }
void TTdbDataSet::SetBufferRecNo(TRecordBuffer buffer, int32_t value) { WriteInt32At(buffer + FRecInfoOfs + kRecNoOfs, value); }
bool TTdbDataSet::DeletedMark(TRecordBuffer buffer) const { return buffer[FRecInfoOfs + kDeletedOfs] != 0; }
void TTdbDataSet::SetDeletedMark(TRecordBuffer buffer, bool value) { buffer[FRecInfoOfs + kDeletedOfs] = value ? 1 : 0; }

// Returns a reference so callers take or set a slot in place; -1 means the buffer owns no cache
// slot.
int32_t& TTdbDataSet::BlobSlot(TRecordBuffer buffer) const {
    // The slot number lives in the buffer; the buffer is suitably aligned by
    // AllocRecordBuffer (its offset is a multiple of 4).
    return *reinterpret_cast<int32_t*>(buffer + FBlobCacheOfs);
}

TBookmarkFlag TTdbDataSet::GetBookmarkFlag(TRecordBuffer buffer) const {
    return static_cast<TBookmarkFlag>(buffer[FRecInfoOfs + kFlagOfs]);
}

void TTdbDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
    buffer[FRecInfoOfs + kFlagOfs] = static_cast<uint8_t>(flag);
}

// The bookmark is the buffer's 4 record-number bytes; SetBookmarkData ignores any other size.
void TTdbDataSet::GetBookmarkData(TRecordBuffer buffer, TBookmark& bookmark) const {
    bookmark.assign(buffer + FRecInfoOfs + kRecNoOfs, buffer + FRecInfoOfs + kRecNoOfs + 4);
}

void TTdbDataSet::SetBookmarkData(TRecordBuffer buffer, const TBookmark& bookmark) {
    if (bookmark.size() == 4)
        std::memcpy(buffer + FRecInfoOfs + kRecNoOfs, bookmark.data(), 4);
}

// Record buffers.

void TTdbDataSet::ComputeLayout() {
    // Example: a 61-byte record puts the slot number at 64, the relations word at 68 and the
    // information block at 72, for an 82-byte buffer.
    FRecordSize = static_cast<uint16_t>(Check(TdbTableGetRecordSize(FTableHdl), u"Reading record size"));
    // The blob slot number is read in place: keep it on a 4-byte boundary.
    FBlobCacheOfs = static_cast<uint16_t>((FRecordSize + 3) & ~3);
    FRelationsOfs = static_cast<uint16_t>(FBlobCacheOfs + 4);
    FRecInfoOfs = static_cast<uint16_t>(FRelationsOfs + 4);
    FRecBufSize = static_cast<uint16_t>(FRecInfoOfs + kRecInfoSize);
}

TRecordBuffer TTdbDataSet::AllocRecordBuffer() {
    // The record bytes start zeroed; slot -1 means no cached blob contents yet.
    auto* buffer = static_cast<TRecordBuffer>(::operator new(FRecBufSize, std::align_val_t{8}));
    std::memset(buffer, 0, FRecBufSize);
    BlobSlot(buffer) = -1;
    WriteInt32At(buffer + FRelationsOfs, -1);
    return buffer;
}

void TTdbDataSet::FreeRecordBuffer(TRecordBuffer buffer) {
    // The slot goes back to the cache first, so its cached contents are let go together with the
    // buffer.
    FBlobCache.ReleaseSlot(BlobSlot(buffer));
    ::operator delete(buffer, std::align_val_t{8});
}

void TTdbDataSet::InternalInitRecord(TRecordBuffer buffer) {
    // Only the record bytes are cleared; the slot is handed back, and sequence -1, record -1 and
    // bfEOF mark the buffer as holding no record.
    std::memset(buffer, 0, FRecordSize);
    FBlobCache.ReleaseSlot(BlobSlot(buffer));
    SetSequenceNo(buffer, -1);
    SetBookmarkFlag(buffer, bfEOF);
    SetBufferRecNo(buffer, -1);
    SetDeletedMark(buffer, false);
}

// Opening and closing.

void TTdbDataSet::InternalOpen() {
    // The order matters: the handle is needed for the field specifications and the layout, and the
    // blob index for sizing the cache. Any failure closes again and rethrows, releasing the handle
    // and registration made so far.
    try {
        FTableHdl = OpenCursor();
        FCanModify = TdbTableCanModify(FTableHdl) > 0;
        TdbTableSetOnChange(FTableHdl, [](int16_t sessHdl, int16_t tableHdl, int32_t deleted, int32_t moved) {
            TTdbDatabase::ChangeCallback(sessHdl, tableHdl, deleted, moved);
        });
        Database()->RegisterClient(this);
        BuildFieldDefs();
        FFieldDefsTdb.AssignTo(FieldDefs());
        CreateFields();
        FBlobIndex.clear();
        int blobCount = 0;
        // Example: fields string, memo, integer, blob give blob index -1, 0, -1, 1 and Reset(2).
        for (int i = 0; i < FieldCount(); ++i)
            FBlobIndex.push_back(Fields(i).IsBlob() ? blobCount++ : -1);
        FBlobCache.Reset(blobCount);
        FTableLevel = TdbTableGetRltnVersion(FTableHdl);
        ComputeLayout();
        // -1 makes RecordCount work out the filtered count again on first use.
        FFilteredRecordCount = -1;
        CursorOpened();
        SendFilterAtOpen();
        InternalFirst();
    } catch (...) {
        InternalClose();
        throw;
    }
}

void TTdbDataSet::InternalClose() {
    // Each step checks what it releases, so this also runs after an InternalOpen that failed part
    // way.
    FBlobCache.Reset(0);
    if (FTableHdl > 0)
        TdbTableDelete(FTableHdl);
    FTableHdl = 0;
    // The component is looked up again at the next open: it may be gone by
    // then (an automatic one goes with its last client).
    TTdbDatabase* database = FDatabase;
    FDatabase = nullptr;
    if (database) {
        database->UnRegisterClient(this);
        TTdbDatabase::ReleaseAutomatic(database);
    }
}

void TTdbDataSet::BuildFieldDefs() {
    FFieldDefsTdb.Clear();
    // Engine field numbers start at 1; FieldNo and InitialFieldNo keep that numbering and DefOf
    // subtracts 1.
    const int16_t count = static_cast<int16_t>(Check(TdbTableGetNumFields(FTableHdl), u"Reading field definitions"));
    for (int16_t fieldNo = 1; fieldNo <= count; ++fieldNo) {
        TTdbFieldSpec spec{};
        Check(TdbTableGetFieldSpec(FTableHdl, fieldNo, spec), u"Reading field definitions");
        const TTdbDataType type = TdbTypeOfCursorType(spec.FldType);
        std::u16string name(spec.Name);
        if (name.size() > kNameLength)
            name.resize(kNameLength);
        TTdbFieldDef& def = FFieldDefsTdb.Add(name, type);
        def.FieldNo = fieldNo;
        def.InitialFieldNo = fieldNo;
        def.CursorType = spec.FldType;
        def.InternalCalc = (spec.Options & kFieldOptionInternalCalc) != 0;
        def.ReadOnly = def.InternalCalc;
        // An autoinc field is required only when its option says so; any other field is required
        // unless it may be null.
        def.Required = type == dtAutoInc ? (spec.Options & kFieldOptionAutoIncRequired) != 0
                                         : (spec.Options & kFieldOptionNullable) == 0;
        def.BufPosition = spec.InternalPosition;
        def.BufSize = spec.InternalSize;
        def.Options = spec.Options;
        switch (type) {
        case dtString:
        case dtWideString:
            // Strings take their size from Param; enum (40), link (255), relation (8192) and guid
            // (38) fields get fixed sizes.
            def.Size = spec.Param;
            def.Spec = spec.SelectOrLink;
            break;
        case dtFloat:
        case dtTime: def.Precision = spec.Param; break;
        case dtEnum:
            def.Spec = spec.SelectOrLink;
            def.Size = 40;
            break;
        case dtAutoInc: {
            std::u16string items = spec.SelectOrLink;
            // Commas in an autoinc field's list become semicolons, so A,B becomes A;B.
            std::replace(items.begin(), items.end(), u',', u';');
            def.Spec = items;
            def.ReadOnly = true;
            break;
        }
        case dtLink:
            def.Size = 255;
            def.Spec = spec.SelectOrLink;
            break;
        case dtRelation: def.Size = 8192; break;
        case dtGuid: def.Size = 38; break;
        default: break;
        }
        def.CalcExpression = spec.RangeOrFormula;
    }
}

std::unique_ptr<TField> TTdbDataSet::CreateField(const TFieldDef& def) {
    // Indexes FFieldDefsTdb by the 1-based field number to pass the engine's own type along.
    return CreateTdbField(def, FFieldDefsTdb[def.FieldNo - 1].DataTypeTdb);
}

// Navigation.

void TTdbDataSet::InternalFirst() {
    // The cursor is moved when the first record is fetched.
    FOutOfTableState = ootBOT;
}

void TTdbDataSet::InternalLast() {
    // During an insert the cursor is first put at record 0; either way the EOT state makes the
    // next gmPrior fetch go through TdbTableLast.
    if (State() == dsInsert)
        TdbTableSetRecNo(FTableHdl, 0);
    FOutOfTableState = ootEOT;
}

void TTdbDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
    // Bookmarks other than 4 bytes are ignored and leave the position as it was.
    if (bookmark.size() != 4)
        return;
    Check(TdbTableSetRecNo(FTableHdl, ReadInt32At(bookmark.data())), u"Going to bookmark");
    FOutOfTableState = ootNone;
}

bool TTdbDataSet::SetCursorTo(TRecordBuffer buffer) {
    // Returns true at once when the cursor already stands on the buffer's record. A buffer with no
    // record number (0 or -1) sends the cursor to record 0 and returns false.
    const int32_t wanted = BufferRecNo(buffer);
    if (TdbTableGetRecNo(FTableHdl) == wanted && FOutOfTableState == ootNone)
        return true;
    if (wanted <= 0) {
        TdbTableSetRecNo(FTableHdl, 0);
        return false;
    }
    // Nearby records are reached by a relative move, which costs the index
    // nothing; the distance is that between the buffer and the one the cursor
    // stands on.
    bool reached = false;
    const int current = CurrentRecord();
    // Example: the cursor's buffer is window row 3 and the wanted buffer row 5, so MoveBy(2) is
    // tried; it counts only if the record number reached matches.
    if (current >= 0 && current < WindowRecordCount()) {
        int target = -1;
        for (int i = 0; i < WindowRecordCount(); ++i)
            if (WindowBuffer(i) == buffer)
                target = i;
        if (target >= 0 && target != current && TdbTableMoveBy(FTableHdl, target - current) >= 0)
            reached = TdbTableGetRecNo(FTableHdl) == wanted;
    }
    // Otherwise an absolute move; if that fails too, the EOT state makes the next gmPrior start
    // from the last record.
    if (!reached)
        reached = TdbTableSetRecNo(FTableHdl, wanted) == wanted;
    FOutOfTableState = reached ? ootNone : ootEOT;
    return reached;
}

TGetResult TTdbDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
    for (;;) {
        // Loops while the filter event rejects grOK records: gmNext and gmPrior keep moving, while
        // gmCurrent cannot move and reports grError.
        const TGetResult result = FetchRecord(buffer, mode, doCheck);
        if (result != grOK || !HasFilterEvent() || RecordPassesFilter(buffer))
            return result;
        // A record the filter event rejects is passed over in the same direction.
        if (mode == gmCurrent)
            return grError;
    }
}

TGetResult TTdbDataSet::FetchRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
    int32_t moved = 0;
    switch (mode) {
    case gmCurrent: moved = TdbTableMoveBy(FTableHdl, 0); break;
    // From before the first record gmNext goes to the first, and from after the last gmPrior goes
    // to the last; otherwise the cursor steps by one.
    case gmNext: moved = FOutOfTableState == ootBOT ? TdbTableFirst(FTableHdl) : TdbTableMoveBy(FTableHdl, 1); break;
    case gmPrior: moved = FOutOfTableState == ootEOT ? TdbTableLast(FTableHdl) : TdbTableMoveBy(FTableHdl, -1); break;
    }
    TGetResult result = grOK;
    if (moved >= 0) {
        FOutOfTableState = ootNone;
    } else if (moved == -11) {
        switch (mode) {
        case gmCurrent: result = FOutOfTableState == ootBOT ? grBOF : grEOF; break;
        case gmNext: result = grEOF; break;
        case gmPrior: result = grBOF; break;
        }
    } else {
        result = grError;
    }
    if (result == grOK) {
        FillBuffer(buffer);
    } else {
        // Any fetch that is not grOK leaves an empty buffer.
        InternalInitRecord(buffer);
        if (doCheck && result == grError)
            RaiseError(moved, u"Fetching record");
    }
    return result;
}

void TTdbDataSet::FillBuffer(TRecordBuffer buffer) {
    // Releasing the slot first keeps the previous record's cached contents from showing for the
    // new one.
    FBlobCache.ReleaseSlot(BlobSlot(buffer));
    Check(TdbTableGetRecord(FTableHdl, buffer, FRecordSize), u"Fetching records");
    ++RecordReads;
    const int32_t recNo = TdbTableGetRecNo(FTableHdl);
    SetSequenceNo(buffer, 0);
    // Record number 0 marks a record not yet stored in the table (bfInserted).
    TBookmarkFlag flag = recNo != 0 ? bfCurrent : bfInserted;
    if (FOutOfTableState == ootBOT)
        flag = bfBOF;
    else if (FOutOfTableState == ootEOT)
        flag = bfEOF;
    SetBookmarkFlag(buffer, flag);
    SetBufferRecNo(buffer, recNo);
    SetDeletedMark(buffer, false);
}

bool TTdbDataSet::GetCurrentRecord(TRecordBuffer buffer) {
    // Only an active buffer on a stored record is copied; the cursor is synced to it first.
    if (IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent)
        return false;
    UpdateCursorPos();
    return TdbTableGetRecord(FTableHdl, buffer, FRecordSize) == 0;
}

void TTdbDataSet::InternalRefresh() {
    Check(TdbTableRefresh(FTableHdl, true), u"Refreshing dataset");
}

void TTdbDataSet::RefreshIfChanged() {
    // Only a refresh result of 1 rebuilds the window around the current record.
    if (TdbTableRefresh(FTableHdl, true) == 1) {
        UpdateCursorPos();
        Resync(0);
    }
}

void TTdbDataSet::RecordDeleted(int32_t deleted, int32_t moved) {
    if (!Active())
        return;
    // Buffers of the deleted record are marked, and the buffer of the moved record takes the freed
    // number. Example: with deleted 7 and moved 100, the buffer showing record 100 gets record
    // number 7. Unsequenced tables also set its sequence number to 7, matching how NumberBuffers
    // numbers them.
    const bool sequenced = IsSequenced();
    for (int i = 0; i < WindowRecordCount(); ++i) {
        TRecordBuffer buffer = WindowBuffer(i);
        const int32_t recNo = BufferRecNo(buffer);
        if (recNo == deleted) {
            SetDeletedMark(buffer, true);
        } else if (recNo == moved) {
            SetBufferRecNo(buffer, deleted);
            if (!sequenced)
                SetSequenceNo(buffer, deleted);
        }
    }
}

// Counting and numbering.

int TTdbDataSet::RecordCount() {
    // Without a filter event this is the engine's row count; with one, every record is fetched
    // once and the count is kept until the next open.
    CheckActive();
    if (!HasFilterEvent())
        return TdbTableGetRowCount(FTableHdl);
    if (FFilteredRecordCount < 0)
        FFilteredRecordCount = CountByFilterEvent();
    return FFilteredRecordCount;
}

int TTdbDataSet::CountByFilterEvent() {
    // The cursor and out-of-table state are saved and put back, so counting does not move the
    // dataset; the scratch buffer's slot starts at -1 and is handed back on both exits.
    const int32_t remembered = TdbTableGetRecNo(FTableHdl);
    const TOutOfTableState savedState = FOutOfTableState;
    std::vector<uint8_t> scratch(FRecBufSize);
    TRecordBuffer buffer = scratch.data();
    BlobSlot(buffer) = -1;
    int count = 0;
    FOutOfTableState = ootBOT;
    try {
        // doCheck is false, so an engine error ends the count instead of raising.
        while (GetRecord(buffer, gmNext, false) == grOK)
            ++count;
    } catch (...) {
        FBlobCache.ReleaseSlot(BlobSlot(buffer));
        throw;
    }
    FBlobCache.ReleaseSlot(BlobSlot(buffer));
    TdbTableSetRecNo(FTableHdl, remembered);
    FOutOfTableState = savedState;
    CursorPosChanged();
    return count;
}

bool TTdbDataSet::IsSequenced() {
    // Chooses between the engine's sequence numbers and record numbers in NumberBuffers, SetRecNo
    // and RecordDeleted; false while closed.
    return FTableHdl > 0 && TdbTableIsSequenced(FTableHdl) == 1;
}

void TTdbDataSet::NumberBuffers() {
    const int count = WindowRecordCount();
    // FillBuffer sets sequence 0, so a 0 anywhere in the window means it needs numbering.
    bool unnumbered = false;
    for (int i = 0; i < count; ++i)
        unnumbered = unnumbered || SequenceNo(WindowBuffer(i)) == 0;
    if (!unnumbered)
        return;
    if (IsSequenced()) {
        UpdateCursorPos();
        // Example: sequence number 50 on active row 2 numbers rows 0 to 4 as 48 to 52.
        const int32_t active = TdbTableGetSequenceNo(FTableHdl);
        for (int i = 0; i < count; ++i)
            SetSequenceNo(WindowBuffer(i), active + (i - ActiveRecord()));
    } else {
        // Unsequenced tables number rows by their record numbers.
        for (int i = 0; i < count; ++i)
            SetSequenceNo(WindowBuffer(i), BufferRecNo(WindowBuffer(i)));
    }
}

int TTdbDataSet::RecNo() {
    CheckActive();
    // -1 outside browse state or on an empty dataset.
    if (State() != dsBrowse || IsEmpty())
        return -1;
    NumberBuffers();
    return SequenceNo(ActiveBuffer());
}

void TTdbDataSet::SetRecNo(int value) {
    // Without sequence numbers the value is taken as a record number.
    if (!IsSequenced()) {
        SetRecordNo(value);
        return;
    }
    CheckActive();
    CheckBrowseMode();
    DoBeforeScroll();
    const int32_t reached = TdbTableSetSequenceNo(FTableHdl, value);
    // A negative result is an engine error; a different non-negative one means the number does not
    // exist. On success the window is rebuilt centred on the record.
    if (reached != value) {
        if (reached < 0)
            RaiseError(reached, FormatContext(u"Setting to record number %d", value));
        DatabaseError(FormatContext(u"Record %d not found", value));
    }
    FOutOfTableState = ootNone;
    Resync(rmExact | rmCenter);
    DoAfterScroll();
}

int TTdbDataSet::RecordNo() {
    CheckActive();
    // 0 while inserting; -1 for an empty dataset (Bof and Eof together).
    if (State() == dsInsert)
        return 0;
    if (Bof() && Eof())
        return -1;
    return BufferRecNo(ActiveBuffer());
}

void TTdbDataSet::SetRecordNo(int value) {
    CheckActive();
    CheckBrowseMode();
    DoBeforeScroll();
    const int32_t reached = TdbTableSetRecNo(FTableHdl, value);
    if (reached != value) {
        if (reached < 0)
            RaiseError(reached, FormatContext(u"Setting to record number %d", value));
        DatabaseError(FormatContext(u"Record %d not found", value));
    }
    FOutOfTableState = ootNone;
    Resync(rmExact | rmCenter);
    DoAfterScroll();
}

// Bookmarks.

int TTdbDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
    // An empty bookmark sorts before any other; two empty ones are equal.
    if (a.empty() || b.empty())
        return a.empty() ? (b.empty() ? 0 : -1) : 1;
    const int16_t order =
        TdbTableCompareBookmarks(FTableHdl, u"", ReadInt32At(a.data()), ReadInt32At(b.data()));
    Check(order, u"Comparing bookmarks");
    // The engine's order minus one: an order of 2 gives 1, an order of 0 gives -1.
    return order - 1;
}

bool TTdbDataSet::BookmarkValid(const TBookmark& bookmark) {
    // Valid for record numbers from 1 to the relation's record count; nothing is valid while
    // closed.
    if (bookmark.size() != 4 || FTableHdl <= 0)
        return false;
    const int32_t recNo = ReadInt32At(bookmark.data());
    return recNo >= 1 && recNo <= TdbRltnRecordCount(TdbTableGetRltnHdl(FTableHdl));
}

// Field values.

const TTdbFieldDef& TTdbDataSet::DefOf(const TField& field) const {
    // Field numbers are 1-based while FFieldDefsTdb is 0-based.
    return FFieldDefsTdb[field.FieldNo() - 1];
}

bool TTdbDataSet::GetFieldData(TField* field, void* buffer) {
    TRecordBuffer record = GetActiveRecordBuffer();
    // No active buffer, or a field without a number, reads as no value.
    if (!record || field->FieldNo() <= 0)
        return false;
    const TTdbFieldDef& def = DefOf(*field);
    const int blobIndex = FBlobIndex.at(static_cast<size_t>(field->Index()));
    // For a blob field, a loaded cache entry answers by whether it is empty; otherwise the record
    // bytes decide.
    if (blobIndex >= 0) {
        // Whether there is content is known without reading it, unless the
        // buffer already holds a content of its own.
        const int32_t slot = BlobSlot(record);
        if (slot >= 0) {
            const TBlobCacheEntry& entry = FBlobCache.Entry(slot, blobIndex);
            if (entry.Loaded)
                return !entry.Content.empty();
        }
    }
    try {
        return ReadFieldValue(def, FTableLevel, {record, FRecordSize}, buffer);
    } catch (const std::out_of_range&) {
        DatabaseError(u"Reading Data: the record does not hold the field " + def.Name);
    }
}

void TTdbDataSet::SetFieldData(TField* field, const void* buffer) {
    TRecordBuffer record = GetActiveRecordBuffer();
    // Writing needs an active buffer; a field change event follows each write.
    if (!record)
        DatabaseError(kNotEditing);
    WriteFieldValue(DefOf(*field), FTableLevel, {record, FRecordSize}, buffer);
    DataEvent(deFieldChange, 0, field);
}

int32_t TTdbDataSet::GetLinkData(TField* field) {
    const TTdbFieldDef& def = DefOf(*field);
    // Only link fields are accepted; with no active buffer the link id reads as 0.
    if (def.DataTypeTdb != dtLink)
        DatabaseErrorFmt(u"Field %s is not a link field", def.Name);
    TRecordBuffer record = GetActiveRecordBuffer();
    return record ? ReadLinkId(def, {record, FRecordSize}) : 0;
}

void TTdbDataSet::SetLinkData(TField* field, int32_t recordId) {
    const TTdbFieldDef& def = DefOf(*field);
    if (def.DataTypeTdb != dtLink)
        DatabaseErrorFmt(u"Field %s is not a link field", def.Name);
    TRecordBuffer record = GetActiveRecordBuffer();
    // Writing a link id needs an active buffer.
    if (!record)
        DatabaseError(kNotEditing);
    WriteLinkId(def, {record, FRecordSize}, recordId);
    DataEvent(deFieldChange, 0, field);
}

// Blob contents.

std::string TTdbDataSet::ReadBlobContent(TRecordBuffer buffer, const TTdbFieldDef& def) {
    // Moves the cursor to the buffer's record, reads the content, and puts the cursor and
    // out-of-table state back. A blob column's content gets the 2-byte little-endian type as a
    // prefix, the header TTdbBlobStream parses, while a memo's is bare. A size of 0 gives only the
    // header, or an empty memo.
    const int32_t remembered = TdbTableGetRecNo(FTableHdl);
    const TOutOfTableState savedState = FOutOfTableState;
    SetCursorTo(buffer);
    int32_t blobType = 0;
    const int32_t size = TdbTableInitGetBlob(FTableHdl, static_cast<int16_t>(def.FieldNo), -1, blobType);
    if (size < 0)
        RaiseError(size, u"Reading blob");
    std::string content;
    const bool isBlob = def.DataTypeTdb == dtBlob;
    if (isBlob) {
        content.push_back(static_cast<char>(blobType & 0xFF));
        content.push_back(static_cast<char>((blobType >> 8) & 0xFF));
    }
    if (size > 0) {
        const size_t start = content.size();
        content.resize(start + static_cast<size_t>(size));
        const int32_t done =
            TdbTablePerformGetBlob(FTableHdl, reinterpret_cast<uint8_t*>(content.data() + start), size);
        if (done < 0)
            RaiseError(done, isBlob ? u"Reading blob" : u"Reading memo");
    }
    // Counted even when the content is empty.
    ++BlobReads;
    // Back where the window expects the cursor.
    if (TdbTableGetRecNo(FTableHdl) != remembered && remembered > 0)
        TdbTableSetRecNo(FTableHdl, remembered);
    FOutOfTableState = savedState;
    return content;
}

TBlobCacheEntry& TTdbDataSet::BlobEntry(TRecordBuffer buffer, const TTdbFieldDef& def, int blobIndex) {
    // A slot is taken on the buffer's first blob access.
    int32_t& slot = BlobSlot(buffer);
    if (slot < 0)
        slot = FBlobCache.TakeSlot();
    TBlobCacheEntry& entry = FBlobCache.Entry(slot, blobIndex);
    if (!entry.Loaded) {
        // Read from the engine only when the record bytes say the field has a value and the buffer
        // holds a stored record. Loaded is set either way, so an empty answer also holds until the
        // slot is released.
        if (ReadFieldValue(def, FTableLevel, {buffer, FRecordSize}, nullptr) && GetBookmarkFlag(buffer) == bfCurrent)
            entry.Content = ReadBlobContent(buffer, def);
        entry.Loaded = true;
    }
    return entry;
}

std::unique_ptr<TStream> TTdbDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
    const int blobIndex = FBlobIndex.at(static_cast<size_t>(field->Index()));
    // Non-blob fields have blob index -1 and cannot be streamed.
    if (blobIndex < 0)
        DatabaseErrorFmt(kFieldAccessError, field->FieldName());
    // Write modes need a writable field in edit or insert state.
    if (mode != bmRead) {
        if (field->ReadOnly)
            DatabaseErrorFmt(kFieldReadOnly, field->FieldName());
        if (State() != dsEdit && State() != dsInsert)
            DatabaseError(kNotEditing);
    }
    const TTdbFieldDef& def = DefOf(*field);
    TRecordBuffer record = GetActiveRecordBuffer();
    // No active buffer gives a stream over nothing, which reads as empty.
    if (!record)
        return std::make_unique<TTdbBlobStream>(*this, *field, def.DataTypeTdb, nullptr, mode);
    // Write modes take the entry without loading it, since the stream empties it when constructed.
    TBlobCacheEntry& entry = mode == bmRead ? BlobEntry(record, def, blobIndex) : [&]() -> TBlobCacheEntry& {
        int32_t& slot = BlobSlot(record);
        if (slot < 0)
            slot = FBlobCache.TakeSlot();
        return FBlobCache.Entry(slot, blobIndex);
    }();
    return std::make_unique<TTdbBlobStream>(*this, *field, def.DataTypeTdb, &entry, mode);
}

// Editing (Edit, Insert, Post, Cancel, Delete) is in TdbDataSetEditing.cpp.
