/*
 * Keeps a table in memory as one byte vector of fixed-size row images, sorted by the raw bytes of
 * the first column, with a parallel vector of record ids. Blob contents live apart in a map keyed
 * by id. Each record buffer is a row image followed by a TRecordInfo holding the id, the last
 * known position, the bookmark flag and a blob-cache slot. Blob streams work on per-buffer cache
 * entries filled from the map, and posting copies the modified entries back before the row is
 * stored at its sorted place. Ids come from a counter that only increases while the dataset is
 * open, so a bookmark is an id.
 */
#include "platform/dataset/MemoryDataSet.h"

#include "platform/dataset/DatabaseError.h"

#include <algorithm>
#include <cstring>

using namespace dataset_messages;

TMemoryDataSet::~TMemoryDataSet() {
    CloseForDestruction();
}

// The info sits right after the image, which is why FImageSize is rounded up to the alignment of
// TRecordInfo.
TMemoryDataSet::TRecordInfo& TMemoryDataSet::Info(TRecordBuffer buffer) const {
    return *reinterpret_cast<TRecordInfo*>(buffer + FImageSize);
}

// Opening.

void TMemoryDataSet::InternalOpen() {
    if (FieldDefs().Count() == 0)
        DatabaseError(u"No fields defined for the dataset");
    CreateFields();
    FFieldOffset.clear();
    FBlobIndex.clear();
    FBlobFieldCount = 0;
    size_t offset = 0;
    // Each non-blob field takes a null-flag byte followed by DataSize bytes, while a blob field
    // takes no image bytes and gets an index into the blob vectors instead. Example: a
    // 10-character string then an integer gives offsets 0 and 12 (1 + 11) and 17 bytes in all,
    // which rounds up to 20 if TRecordInfo aligns to 4.
    for (int i = 0; i < FieldCount(); ++i) {
        TField& field = Fields(i);
        if (field.IsBlob()) {
            FFieldOffset.push_back(-1);
            FBlobIndex.push_back(FBlobFieldCount++);
        } else {
            FFieldOffset.push_back(static_cast<int>(offset));
            FBlobIndex.push_back(-1);
            offset += 1 + static_cast<size_t>(field.DataSize());
        }
    }
    // Keep the record information aligned after the image.
    FImageSize = (offset + alignof(TRecordInfo) - 1) / alignof(TRecordInfo) * alignof(TRecordInfo);
    FImages.clear();
    FIds.clear();
    FBlobs.clear();
    FLastId = 0;
    FBlobCache.Reset(FBlobFieldCount);
    // -1 stands before the first row, so the next gmNext reads row 0.
    FCursor = -1;
    FOpen = true;
}

void TMemoryDataSet::InternalClose() {
    FOpen = false;
    FImages.clear();
    FIds.clear();
    FBlobs.clear();
    FBlobCache.Reset(FBlobFieldCount);
}

// Buffers.

TRecordBuffer TMemoryDataSet::AllocRecordBuffer() {
    // The trailing () zero-fills the buffer, so every field starts null; BlobSlot must be -1
    // because 0 would name a real cache slot.
    auto* buffer = new uint8_t[FImageSize + sizeof(TRecordInfo)]();
    Info(buffer).BlobSlot = -1;
    return buffer;
}

void TMemoryDataSet::FreeRecordBuffer(TRecordBuffer buffer) {
    int slot = Info(buffer).BlobSlot;
    FBlobCache.ReleaseSlot(slot);
    delete[] buffer;
}

void TMemoryDataSet::InternalInitRecord(TRecordBuffer buffer) {
    // Only the image is cleared. The slot is released so cached contents from the buffer's
    // previous record are not taken as this one's, and the bfEOF flag keeps blob lookups away from
    // stored contents.
    std::memset(buffer, 0, FImageSize);
    TRecordInfo& info = Info(buffer);
    FBlobCache.ReleaseSlot(info.BlobSlot);
    info.Flag = bfEOF;
    info.Id = 0;
    info.Position = -1;
}

// The position is kept as a hint for PositionOf; releasing the slot makes blob reads start again
// from the stored contents of this id.
void TMemoryDataSet::FillBuffer(TRecordBuffer buffer, int position) {
    std::memcpy(buffer, RowImage(position), FImageSize);
    TRecordInfo& info = Info(buffer);
    FBlobCache.ReleaseSlot(info.BlobSlot);
    info.Flag = bfCurrent;
    info.Id = FIds[static_cast<size_t>(position)];
    info.Position = position;
}

TGetResult TMemoryDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool) {
    ++FetchCount;
    const int count = StoredCount();
    for (;;) {
        // gmNext and gmPrior step FCursor within -1..count, so calls past an end stay there. Rows
        // the filter rejects are skipped, but for gmCurrent the cursor does not move, so a
        // rejected row is an error. Example: 3 rows with the cursor at 2 and gmNext give 3 and
        // grEOF.
        if (mode == gmNext)
            FCursor = std::min(FCursor + 1, count);
        else if (mode == gmPrior)
            FCursor = std::max(FCursor - 1, -1);
        if (FCursor < 0)
            return grBOF;
        if (FCursor >= count)
            return grEOF;
        FillBuffer(buffer, FCursor);
        if (RecordPassesFilter(buffer))
            return grOK;
        if (mode == gmCurrent)
            return grError;
    }
}

// Positions and bookmarks.

int TMemoryDataSet::PositionOfId(uint32_t id) const {
    // This is a linear scan because rows are sorted by key, not by id; it gives -1 for a deleted
    // id.
    const auto found = std::find(FIds.begin(), FIds.end(), id);
    return found == FIds.end() ? -1 : static_cast<int>(found - FIds.begin());
}

int TMemoryDataSet::PositionOf(TRecordBuffer buffer) const {
    const TRecordInfo& info = Info(buffer);
    // The saved position is trusted only while the same id still stands there; an insert or delete
    // before it shifts the rows and forces the search.
    if (info.Position >= 0 && info.Position < StoredCount() && FIds[static_cast<size_t>(info.Position)] == info.Id)
        return info.Position;
    return PositionOfId(info.Id);
}

void TMemoryDataSet::InternalSetToRecord(TRecordBuffer buffer) {
    const int position = PositionOf(buffer);
    if (position < 0)
        DatabaseError(kRecordNotFound);
    FCursor = position;
}

void TMemoryDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
    uint32_t id = 0;
    // A bookmark of any other length leaves id 0, which no stored row has because ids start at 1,
    // so it ends in kRecordNotFound.
    if (bookmark.size() == sizeof id)
        std::memcpy(&id, bookmark.data(), sizeof id);
    const int position = PositionOfId(id);
    if (position < 0)
        DatabaseError(kRecordNotFound);
    FCursor = position;
}

void TMemoryDataSet::GetBookmarkData(TRecordBuffer buffer, TBookmark& bookmark) const {
    bookmark.resize(sizeof(uint32_t));
    std::memcpy(bookmark.data(), &Info(buffer).Id, sizeof(uint32_t));
}

void TMemoryDataSet::SetBookmarkData(TRecordBuffer buffer, const TBookmark& bookmark) {
    TRecordInfo& info = Info(buffer);
    info.Id = 0;
    if (bookmark.size() == sizeof info.Id)
        std::memcpy(&info.Id, bookmark.data(), sizeof info.Id);
    info.Position = PositionOfId(info.Id);
}

int TMemoryDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
    if (a.empty() || b.empty())
        return TDataSet::CompareBookmarks(a, b);
    // Records compare by where they stand in the order.
    uint32_t idA = 0, idB = 0;
    std::memcpy(&idA, a.data(), std::min(a.size(), sizeof idA));
    std::memcpy(&idB, b.data(), std::min(b.size(), sizeof idB));
    // A deleted record's id gives position -1, so it sorts before every stored record.
    const int positionA = PositionOfId(idA), positionB = PositionOfId(idB);
    return positionA < positionB ? -1 : positionA > positionB ? 1 : 0;
}

TBookmarkFlag TMemoryDataSet::GetBookmarkFlag(TRecordBuffer buffer) const {
    return static_cast<TBookmarkFlag>(Info(buffer).Flag);
}

void TMemoryDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
    Info(buffer).Flag = static_cast<uint8_t>(flag);
}

int TMemoryDataSet::RecordCount() {
    CheckActive();
    // Without a filter event the stored count is exact. With one, each row is copied into a
    // scratch buffer and tested, so the cost grows with the number of rows.
    if (!HasFilterEvent())
        return StoredCount();
    std::vector<uint8_t> scratch(FImageSize + sizeof(TRecordInfo), 0);
    Info(scratch.data()).BlobSlot = -1;
    int count = 0;
    for (int position = 0; position < StoredCount(); ++position) {
        FillBuffer(scratch.data(), position);
        count += RecordPassesFilter(scratch.data()) ? 1 : 0;
    }
    // The filter may have opened blob streams on the scratch buffer, taking a cache slot that has
    // to be given back.
    int slot = Info(scratch.data()).BlobSlot;
    FBlobCache.ReleaseSlot(slot);
    return count;
}

int TMemoryDataSet::RecNo() {
    CheckActive();
    // An inserted record has no stored position yet.
    if (!IsSequenced() || IsEmpty() || State() == dsInsert)
        return -1;
    // Positions count from 0 over all stored rows, filtered or not.
    return PositionOf(ActiveBuffer()) + 1;
}

void TMemoryDataSet::SetRecNo(int value) {
    CheckBrowseMode();
    // Numbers out of range and the current number are ignored rather than refused.
    if (!IsSequenced() || value < 1 || value > StoredCount() || value == RecNo())
        return;
    DoBeforeScroll();
    FCursor = value - 1;
    Resync(rmExact | rmCenter);
    DoAfterScroll();
}

// Field data.

bool TMemoryDataSet::GetFieldData(TField* field, void* buffer) {
    TRecordBuffer record = GetActiveRecordBuffer();
    if (!record)
        return false;
    // Blob fields have no image bytes: they only report whether content exists and copy nothing
    // into buffer.
    const int blobIndex = FBlobIndex.at(static_cast<size_t>(field->Index()));
    if (blobIndex >= 0)
        return HasBlobContent(record, blobIndex);
    const int offset = FFieldOffset.at(static_cast<size_t>(field->Index()));
    // The first byte is the null flag; a null buffer only asks whether the field has a value.
    if (record[offset] == 0)
        return false;
    if (buffer)
        std::memcpy(buffer, record + offset + 1, static_cast<size_t>(field->DataSize()));
    return true;
}

void TMemoryDataSet::SetFieldData(TField* field, const void* buffer) {
    TRecordBuffer record = GetActiveRecordBuffer();
    if (!record)
        DatabaseError(kNotEditing);
    const int offset = FFieldOffset.at(static_cast<size_t>(field->Index()));
    // A null value also zeroes its bytes, so two null keys compare equal in CompareKeys.
    record[offset] = buffer ? 1 : 0;
    if (buffer)
        std::memcpy(record + offset + 1, buffer, static_cast<size_t>(field->DataSize()));
    else
        std::memset(record + offset + 1, 0, static_cast<size_t>(field->DataSize()));
    // A record under a filter test or being loaded is no control's business.
    if (State() != dsFilter)
        DataEvent(deFieldChange, 0, field);
}

bool TMemoryDataSet::HasBlobContent(TRecordBuffer record, int blobIndex) const {
    const TRecordInfo& info = Info(record);
    // A loaded cache entry comes first because it may hold an unposted edit. Otherwise only a
    // buffer holding a stored record can have content, and an id missing from FBlobs has none.
    if (info.BlobSlot >= 0) {
        const TBlobCacheEntry& entry = FBlobCache.Entry(info.BlobSlot, blobIndex);
        if (entry.Loaded)
            return !entry.Content.empty();
    }
    if (info.Flag != bfCurrent)
        return false;
    const auto stored = FBlobs.find(info.Id);
    return stored != FBlobs.end() && !stored->second[static_cast<size_t>(blobIndex)].empty();
}

std::unique_ptr<TStream> TMemoryDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
    // Writing needs edit, insert or filter state and a writable field; reading is allowed in any
    // state.
    if (mode != bmRead) {
        if (State() != dsEdit && State() != dsInsert && State() != dsFilter)
            DatabaseError(kNotEditing);
        if (field->ReadOnly)
            DatabaseErrorFmt(kFieldReadOnly, field->DisplayLabel());
    }
    const int blobIndex = FBlobIndex.at(static_cast<size_t>(field->Index()));
    TRecordBuffer record = GetActiveRecordBuffer();
    // With no record or a non-blob field, the stream reads a freshly cleared entry and so yields
    // no content.
    if (!record || blobIndex < 0) {
        FEmptyEntry = TBlobCacheEntry{};
        return std::make_unique<TCachedBlobStream>(*this, *field, FEmptyEntry, bmRead);
    }
    TRecordInfo& info = Info(record);
    // A buffer takes a slot on its first blob stream and keeps it until it is refilled,
    // reinitialised or freed.
    if (info.BlobSlot < 0)
        info.BlobSlot = FBlobCache.TakeSlot();
    TBlobCacheEntry& entry = FBlobCache.Entry(info.BlobSlot, blobIndex);
    // Stored content is copied once for each slot and field, so later streams on the same buffer
    // see the cached copy, including unposted writes.
    if (!entry.Loaded) {
        if (info.Flag == bfCurrent) {
            ++BlobReadCount;
            const auto stored = FBlobs.find(info.Id);
            if (stored != FBlobs.end())
                entry.Content = stored->second[static_cast<size_t>(blobIndex)];
        }
        entry.Loaded = true;
    }
    return std::make_unique<TCachedBlobStream>(*this, *field, entry, mode);
}

// Changes.

int TMemoryDataSet::CompareKeys(const uint8_t* a, const uint8_t* b) const {
    // The first column orders the records; a blob first column orders nothing.
    if (FFieldOffset.empty() || FFieldOffset[0] < 0)
        return 0;
    // The null-flag byte is compared along with the value bytes, so a null key (flag 0) sorts
    // before any set key.
    const size_t size = 1 + static_cast<size_t>(Fields(0).DataSize());
    return std::memcmp(a + FFieldOffset[0], b + FFieldOffset[0], size);
}

int TMemoryDataSet::InsertPosition(const uint8_t* image, uint32_t id) const {
    // This binary search finds where the new image goes, with equal keys ordered by id. Example:
    // keys A, B, B, C with ids 1, 2, 5, 3 and a new B with id 4: middle 2 (B, id 5) sets high to
    // 2, middle 1 (B, id 2) sets low to 2, so the new row goes in at 2.
    int low = 0, high = StoredCount();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        const int order = CompareKeys(RowImage(middle), image);
        if (order < 0 || (order == 0 && FIds[static_cast<size_t>(middle)] < id))
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

void TMemoryDataSet::StoreRow(int position, const uint8_t* image, uint32_t id) {
    // Only the image part of the buffer is stored, with rows back to back; row n starts at n *
    // FImageSize, and inserting shifts every later row.
    FImages.insert(FImages.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(position) * FImageSize), image,
                   image + FImageSize);
    FIds.insert(FIds.begin() + position, id);
}

void TMemoryDataSet::EraseRow(int position) {
    const auto begin = FImages.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(position) * FImageSize);
    FImages.erase(begin, begin + static_cast<ptrdiff_t>(FImageSize));
    FIds.erase(FIds.begin() + position);
}

void TMemoryDataSet::CheckUniqueKey(const uint8_t* image, uint32_t id) const {
    if (!UniqueKey)
        return;
    // The search starts at the first equal key, because id 0 sorts before every id. A row with the
    // same key and another id is a violation; the record's own row during an edit is not.
    for (int position = InsertPosition(image, 0); position < StoredCount(); ++position) {
        if (CompareKeys(RowImage(position), image) != 0)
            break;
        if (FIds[static_cast<size_t>(position)] != id)
            DatabaseError(kKeyViolation);
    }
}

void TMemoryDataSet::SaveBlobs(TRecordBuffer buffer, uint32_t id) {
    const int slot = Info(buffer).BlobSlot;
    if (slot < 0)
        return;
    // Only entries marked Modified are copied, so untouched blob fields keep their stored content,
    // and a buffer without a slot changes no blobs.
    for (int i = 0; i < FBlobFieldCount; ++i) {
        const TBlobCacheEntry& entry = FBlobCache.Entry(slot, i);
        if (!entry.Modified)
            continue;
        // The id's vector is made on first need and sized for every blob field, so HasBlobContent
        // can index it.
        std::vector<std::string>& blobs = FBlobs[id];
        blobs.resize(static_cast<size_t>(FBlobFieldCount));
        blobs[static_cast<size_t>(i)] = entry.Content;
    }
}

void TMemoryDataSet::InternalEdit() {
    // The edit starts from the stored record, with no cached contents.
    FillBuffer(ActiveBuffer(), FCursor);
}

void TMemoryDataSet::InternalPost() {
    CheckCanModify();
    TRecordBuffer buffer = ActiveBuffer();
    // An edit may change the key: the key is checked and the blobs saved, then the row is erased
    // and stored again at its sorted place.
    if (State() == dsEdit) {
        const uint32_t id = Info(buffer).Id;
        const int old = PositionOf(buffer);
        if (old < 0)
            DatabaseError(kRecordNotFound);
        // The check comes before any change, so a violation leaves the rows and blobs as they
        // were.
        CheckUniqueKey(buffer, id);
        SaveBlobs(buffer, id);
        EraseRow(old);
        // The position is found after the erase so the old row cannot shift it.
        FCursor = InsertPosition(buffer, id);
        StoreRow(FCursor, buffer, id);
    } else {
        // The counter moves only after the key check passes, so a refused insert uses no id.
        const uint32_t id = FLastId + 1;
        CheckUniqueKey(buffer, id);
        FLastId = id;
        SaveBlobs(buffer, id);
        FCursor = InsertPosition(buffer, id);
        StoreRow(FCursor, buffer, id);
    }
}

void TMemoryDataSet::InternalDelete() {
    CheckCanModify();
    const int position = PositionOf(ActiveBuffer());
    if (position < 0)
        DatabaseError(kRecordNotFound);
    FBlobs.erase(FIds[static_cast<size_t>(position)]);
    EraseRow(position);
    // The same index now holds the next row, or equals the count when the last row was deleted.
    FCursor = position;
}

// Loading.

void TMemoryDataSet::Reserve(int records) {
    FImages.reserve(static_cast<size_t>(records) * FImageSize);
    FIds.reserve(static_cast<size_t>(records));
}

void TMemoryDataSet::AddRecord(const std::vector<std::u16string>& values) {
    CheckActive();
    CheckBrowseMode();
    // The values go through the field objects into a buffer of their own.
    std::vector<uint8_t> scratch(FImageSize + sizeof(TRecordInfo), 0);
    TRecordInfo& info = Info(scratch.data());
    info.BlobSlot = -1;
    info.Flag = bfInserted;
    try {
        WithRecordBuffer(scratch.data(), [&] {
            for (size_t i = 0; i < values.size() && i < static_cast<size_t>(FieldCount()); ++i) {
                TField& field = Fields(static_cast<int>(i));
                // Empty text leaves non-string fields null, but string fields still take the empty
                // text.
                if (!values[i].empty() || field.DataType() == ftString || field.DataType() == ftWideString)
                    field.SetAsString(values[i]);
            }
        });
        const uint32_t id = FLastId + 1;
        CheckUniqueKey(scratch.data(), id);
        FLastId = id;
        SaveBlobs(scratch.data(), id);
        const int position = InsertPosition(scratch.data(), id);
        StoreRow(position, scratch.data(), id);
        // A row stored at or before the cursor pushes the current row down one place, so the
        // cursor follows it.
        if (FCursor >= position)
            ++FCursor;
    } catch (...) {
        // The field objects may have opened blob streams on the scratch buffer, so its slot is
        // released on failure as well as on success.
        FBlobCache.ReleaseSlot(info.BlobSlot);
        throw;
    }
    FBlobCache.ReleaseSlot(info.BlobSlot);
}
