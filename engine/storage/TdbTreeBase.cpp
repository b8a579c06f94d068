/*
 * Holds the tree operations that need no page layout: the open check, reloading after the storage
 * drops or undoes pages, an in-order walk built from the searches, and turning damage met by a
 * change into an engine error.
 */
#include "engine/storage/TdbTreeBase.h"

#include "engine/core/TdbError.h"

#include <algorithm>
#include <cstring>
#include <vector>

void TTdbTreeBase::RequireOpen() const {
    if (!FOpen) throw ETdbTreeDamage(kTreeErrStructure, u"The index is not open");
}

// Positions go first so no search resumes on an undone page, and the header is reread because it
// may have been rolled back too.
void TTdbTreeBase::Undo() {
    RequireOpen();
    ForgetPositions();
    FStorage->Undo();
    ReadHeader();
}

void TTdbTreeBase::Update() {
    RequireOpen();
    ForgetPositions();
    FStorage->Invalidate();
    ReadHeader();
}

void TTdbTreeBase::UpdateDir() {
    RequireOpen();
    ForgetPositions();
    FStorage->UpdateDir();
}

int16_t TTdbTreeBase::Walk(std::span<const uint8_t> From, size_t ItemSize,
                           const std::function<bool(std::span<const uint8_t>)>& Visit) {
    // A 3-byte From with ItemSize 8 becomes 8 bytes ending in five zeros.
    std::vector<uint8_t> from(std::max(ItemSize, From.size()), 0), item(ItemSize, 0), next(ItemSize, 0);
    std::copy(From.begin(), From.end(), from.begin());
    int16_t result = From.empty() ? FindFirst(item) : Find(from, item);
    while (result == kTreeFound) {
        if (!Visit(item)) return kTreeFound;
        result = FindNext(item, next);
        if (result == kTreeFound) item.swap(next);
    }
    // Reaching the end (kTreeNoItem) counts as a finished walk.
    return result == kTreeNoItem ? kTreeFound : result;
}

void TTdbTreeBase::GuardedChange(int16_t Code, const std::u16string& FileName,
                                 const std::function<void()>& Change) {
    try {
        Change();
        return;
    } catch (const ETdbTreeDamage& damage) {
        FTreeError = damage.TreeError();
    } catch (const ETdbPageManager&) {
        // A change takes storage failure as a write error, where GuardedSearch takes it as a read
        // error.
        FTreeError = kTreeErrWrite;
    }
    throw ETdbEngine(Code, FileName);
}

void TTdbTreeBase::CopyItemOut(const uint8_t* Item, int32_t Size, std::span<uint8_t> Dest) {
    if (Size < 0 || static_cast<size_t>(Size) > Dest.size())
        throw ETdbTreeDamage(kTreeErrStructure, u"An item does not fit its buffer");
    std::memcpy(Dest.data(), Item, static_cast<size_t>(Size));
    // Size 5 into an 8-byte Dest zeroes the last three bytes.
    std::fill(Dest.begin() + Size, Dest.end(), uint8_t{0});
}
