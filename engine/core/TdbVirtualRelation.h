// A relation under a name of its own that stands for another, open relation
// (its base): records, memo and blob values, indexes, record ids, locks,
// capacity and the storage order are all the base's. The catalog makes one
// when a table is used twice under different names (a detail link of a table
// to itself, an alias).
//
// The base relation is not owned and must outlive this one. While it exists
// the virtual relation listens to the base and passes what it hears on to its
// own listeners. Same threading rules as TTdbRelation.
#pragma once

#include "engine/core/TdbRelation.h"

// Derives from TTdbRelation for its interface and privately from IRelationListener. Only the class
// itself can turn this object into a listener, which it does when it registers with the base.
class TTdbVirtualRelation : public TTdbRelation, private IRelationListener {
public:
    // Registers with BaseRelation at once, so BaseRelation must be non-null and live.
    TTdbVirtualRelation(TTdbServices* Services, std::u16string Name, TTdbRelation* BaseRelation);
    // Unregisters from the base, which therefore must still exist at this point.
    ~TTdbVirtualRelation() override;

    TTdbRelation* BaseRelation() const { return FBaseRelation; }

    // Follows this relation's own open flag, not the base's. It can report open after the base has
    // closed.
    bool Active() const override { return FIsOpen; }
    bool ReadOnly() const override { return FBaseRelation->ReadOnly(); }
    bool Exclusive() const override { return FBaseRelation->Exclusive(); }
    // Both names give the virtual name. Every other property in this class is read from the base.
    std::u16string FullName() const override { return FName; }
    std::u16string Name() const override { return FName; }
    int16_t Level() const override { return FBaseRelation->Level(); }
    int32_t RecordSize() const override { return FBaseRelation->RecordSize(); }
    int32_t RecordCount() override { return FBaseRelation->RecordCount(); }
    int32_t GetCapacity() override { return FBaseRelation->GetCapacity(); }
    std::u16string CollationName() const override { return FBaseRelation->CollationName(); }

    // Index numbers and index files are the base's. An index found or made through this relation
    // is an index of the base.
    TTdbIndexNo FirstIndexNo() const override { return FBaseRelation->FirstIndexNo(); }
    TTdbIndexNo LastIndexNo() const override { return FBaseRelation->LastIndexNo(); }
    int32_t IndexCount() const override { return FBaseRelation->IndexCount(); }
    TTdbIndexFile* GetIndexFile(TTdbIndexNo IndexNo) const override { return FBaseRelation->GetIndexFile(IndexNo); }
    int16_t NewIndex(const std::u16string& IndexName, const TTdbSortDef& IndexDef, int32_t Capacity) override {
        return FBaseRelation->NewIndex(IndexName, IndexDef, Capacity);
    }
    const TTdbSortDef& GetNativeSortDef() const override { return FBaseRelation->GetNativeSortDef(); }
    using TTdbRelation::FindIndex;
    TTdbSortNo FindIndex(const TTdbSortDef& IndexDef, TTdbIndexFindOptions Options, bool& Reverse) override {
        return FBaseRelation->FindIndex(IndexDef, Options, Reverse);
    }
    int16_t FindSortInfo(TTdbSortNo AccessId, std::span<const uint8_t> SearchInfo,
                         std::span<uint8_t> FoundInfo) override {
        return FBaseRelation->FindSortInfo(AccessId, SearchInfo, FoundInfo);
    }

    // Each lock is taken and released on the base itself, with its result code passed back
    // unchanged.
    int16_t BeginRead(bool Wait) override { return FBaseRelation->BeginRead(Wait); }
    int16_t BeginUpgrade(bool Wait) override { return FBaseRelation->BeginUpgrade(Wait); }
    int16_t BeginWrite(bool Wait) override { return FBaseRelation->BeginWrite(Wait); }
    int16_t BeginExclusive() override { return FBaseRelation->BeginExclusive(); }
    int16_t EndRead() override { return FBaseRelation->EndRead(); }
    int16_t EndUpgrade() override { return FBaseRelation->EndUpgrade(); }
    int16_t EndWrite() override { return FBaseRelation->EndWrite(); }
    int16_t EndExclusive() override { return FBaseRelation->EndExclusive(); }

    // Record numbers are the base's, so they can be used on either relation.
    int32_t GetFirstRecordNo() override { return FBaseRelation->GetFirstRecordNo(); }
    int32_t GetNextRecordNo(int32_t RecNo) override { return FBaseRelation->GetNextRecordNo(RecNo); }
    int32_t GetPrevRecordNo(int32_t RecNo) override { return FBaseRelation->GetPrevRecordNo(RecNo); }
    int32_t GetLastRecordNo() override { return FBaseRelation->GetLastRecordNo(); }
    // RecBuffer must hold the base's RecordSize bytes.
    int16_t ReadRecord(int32_t RecNo, uint8_t* RecBuffer) override { return FBaseRelation->ReadRecord(RecNo, RecBuffer); }
    // Appends, replacements and deletions all change the base's records.
    int32_t AppendRecord(const uint8_t* RecBuffer) override { return FBaseRelation->AppendRecord(RecBuffer); }
    int16_t ReplaceRecord(const uint8_t* RecBuffer, const uint8_t* OrigRecBuffer, int32_t RecNo) override {
        return FBaseRelation->ReplaceRecord(RecBuffer, OrigRecBuffer, RecNo);
    }
    int16_t DoGetLinkString(int32_t RecordId, std::u16string& Str) override {
        return FBaseRelation->DoGetLinkString(RecordId, Str);
    }
    int16_t DeleteRecord(const uint8_t* RecBuffer, int32_t RecNo) override {
        return FBaseRelation->DeleteRecord(RecBuffer, RecNo);
    }

    using TTdbRelation::GetBlobLength;
    using TTdbRelation::GetBlobType;
    using TTdbRelation::GetMemoLength;
    using TTdbRelation::ReadBlobData;
    using TTdbRelation::ReadBlobDataWide;
    using TTdbRelation::ReadMemoString;
    // The using declarations above keep the overloads that are not overridden visible. Each
    // block-indexed read below forwards to the base.
    int32_t GetMemoLength(int32_t FieldNo, int32_t BlockIdx) const override {
        return FBaseRelation->GetMemoLength(FieldNo, BlockIdx);
    }
    int32_t GetBlobLength(int32_t FieldNo, int32_t BlockIdx) const override {
        return FBaseRelation->GetBlobLength(FieldNo, BlockIdx);
    }
    int32_t GetBlobType(int32_t FieldNo, int32_t BlockIdx) const override {
        return FBaseRelation->GetBlobType(FieldNo, BlockIdx);
    }
    int16_t ReadMemoString(int32_t FieldNo, int32_t BlockIdx, int32_t MaxLen, bool SupressCrLf,
                           std::u16string& MemoStr) const override {
        return FBaseRelation->ReadMemoString(FieldNo, BlockIdx, MaxLen, SupressCrLf, MemoStr);
    }
    int16_t ReadBlobData(int32_t FieldNo, int32_t BlockIdx, std::string& Data) const override {
        return FBaseRelation->ReadBlobData(FieldNo, BlockIdx, Data);
    }
    int16_t ReadBlobDataWide(int32_t FieldNo, int32_t BlockIdx, std::u16string& Data) const override {
        return FBaseRelation->ReadBlobDataWide(FieldNo, BlockIdx, Data);
    }
    // Writes store long values in the base's files and update the given record buffer through the
    // base.
    int16_t WriteMemoString(uint8_t* ARecordPtr, int32_t FieldNo, std::u16string_view MemoStr) override {
        return FBaseRelation->WriteMemoString(ARecordPtr, FieldNo, MemoStr);
    }
    int16_t WriteBlobData(uint8_t* ARecordPtr, int32_t FieldNo, std::string_view Data) override {
        return FBaseRelation->WriteBlobData(ARecordPtr, FieldNo, Data);
    }
    int16_t WriteBlobDataWide(uint8_t* ARecordPtr, int32_t FieldNo, std::u16string_view Data) override {
        return FBaseRelation->WriteBlobDataWide(ARecordPtr, FieldNo, Data);
    }

protected:
    // Takes the base's columns and system index numbers; the base must be open.
    int16_t OpenStorage(bool Force) override;
    // Only clears the open flag and leaves the base untouched.
    int16_t CloseStorage() override;

private:
    // The virtual name tags this listener among the base's listeners.
    std::u16string ListenerTag() const override { return FName; }
    // Each notification from the base is passed on to this relation's listeners with the same
    // record numbers.
    void RecordDeleted(int32_t DeletedRecordNo, int32_t MovedRecordNo) override {
        NotifyRecordDeleted(DeletedRecordNo, MovedRecordNo);
    }
    void RecordChanged(int32_t RecordNo) override { NotifyRecordChanged(RecordNo); }
    void RelationChanged() override { NotifyRelationChanged(); }
    void RelationEmptied() override { NotifyRelationEmptied(); }
    // Unused works as an accumulator. It can only be cleared here, when this relation reports the
    // index in use, and is never set back to true.
    void IndexInUse(TTdbIndexNo IndexNo, bool& Unused) override { Unused = Unused && !IsIndexInUse(IndexNo); }
    void IndexRemoved(TTdbIndexNo IndexNo) override { NotifyIndexRemoved(IndexNo); }
    // The base asks whether a record is being edited, and this relation answers from its own
    // editing state.
    bool IsEditingRecord(int32_t RecordNo) override { return IsRecordBeingEdited(RecordNo); }

    // Set by OpenStorage and cleared by CloseStorage.
    bool FIsOpen = false;
    std::u16string FName;
    // Not owned, and fixed for the object's lifetime.
    TTdbRelation* FBaseRelation;
};
