// Rebuilding an index of the stored table from its records so that a program
// killed at any moment leaves the old index or the new one, never an empty or
// short file: the new index is built in a file of its own (the index name with
// "~" before it, a name no index can have), made durable, and renamed over the
// old file in one step; the directory is synced after the rename. The records
// are flushed first, so the new index matches what the table file holds.
#include "engine/storage/TdbBaseTable.h"

#include "engine/core/dwUtils.h"
#include "engine/storage/TdbFileNames.h"

namespace {

std::u16string DirectoryOf(const std::u16string& FileName) {
    const size_t slash = FileName.find_last_of(u'/');
    return slash == std::u16string::npos ? std::u16string() : FileName.substr(0, slash);
}

} // namespace

int16_t TTdbBaseTable::RebuildIndexFile(TTdbIndexNo IndexNo, const TTdbIndexProgressFunc& ProgFun) {
    TTdbIndexFile* index = GetIndexFile(IndexNo);
    if (!index) return Fail(kTdbErrIndexNotFound, {u"Index#" + Utf8ToUtf16(std::to_string(IndexNo))});
    if (const int16_t result = BeginWrite(true); result < 0) return result;
    int16_t result = Flush(false);
    if (result == 0 && !index->IsOpen()) result = index->Open();
    if (result < 0) {
        EndWrite();
        return result;
    }
    const auto slot = static_cast<size_t>(IndexNo);
    const std::u16string fileName = IndexFileName(FFileName, index->Name(), FLevel);
    const std::u16string newName = IndexFileName(FFileName, u"~" + index->Name(), FLevel);
    auto fresh = MakeIndexFile(index->Name(), &index->IndexDef());
    fresh->Storage()->SetName(newName);
    // The new index takes the slot while it is built from the records.
    std::unique_ptr<TTdbIndexFile> old = std::move(FIndexFiles[slot]);
    FIndexFiles[slot] = std::move(fresh);
    result = ErzeugeIndexFile(IndexNo, FCapacity, ProgFun, false);
    if (result == 0) {
        try {
            FIndexFiles[slot]->Storage()->Sync();
        } catch (const Exception&) {
            result = Fail(kTdbErrWriteFailed, {newName});
        }
    }
    FIndexFiles[slot]->Close(false);
    FIndexFiles[slot] = std::move(old);
    index = FIndexFiles[slot].get();
    if (result == 0) {
        index->Close(false);
        if (!FFileSystem->ReplaceFile(newName, fileName))
            result = Fail(kTdbErrWriteFailed, {fileName});
        else if (!FFileSystem->SyncDirectory(DirectoryOf(fileName)))
            result = Fail(kTdbErrWriteFailed, {fileName});
        // The new file, or the old one when the rename failed.
        if (index->Open() < 0 && result == 0) result = -FServices->LastErrorCode();
        NotifyRelationChanged();
    }
    if (FFileSystem->FileExists(newName)) FFileSystem->DeleteFile(newName);
    EndWrite();
    return result;
}
