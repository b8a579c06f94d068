/*
 * Opens and closes a virtual relation over its base relation, and registers it with the base for
 * the whole lifetime of the object.
 */
#include "engine/core/TdbVirtualRelation.h"

namespace {
constexpr int16_t kErrCannotOpen = 1;
}

TTdbVirtualRelation::TTdbVirtualRelation(TTdbServices* Services, std::u16string Name, TTdbRelation* BaseRelation)
    : TTdbRelation(Services), FName(std::move(Name)), FBaseRelation(BaseRelation) {
    // Registration happens at construction, before any open, so the base pointer must not be null.
    FBaseRelation->AddAccessor(this);
}

TTdbVirtualRelation::~TTdbVirtualRelation() { FBaseRelation->RemoveAccessor(this); }

int16_t TTdbVirtualRelation::OpenStorage(bool) {
    // Opening fails with error 1, naming the base, while the base is inactive. Otherwise the
    // base's column definitions are cloned.
    if (!FBaseRelation->Active()) return Fail(kErrCannotOpen, TTdbMsgArgs{FBaseRelation->FullName()});
    FColumnDefs = FBaseRelation->ColumnDefs().Clone();
    FInrIndexNo = FBaseRelation->InrIndexNo();
    FIdIndexNo = FBaseRelation->IdIndexNo();
    FPrimIndexNo = FBaseRelation->PrimIndexNo();
    FIsOpen = true;
    return 0;
}

// Closing only clears the flag. The cloned columns stay.
int16_t TTdbVirtualRelation::CloseStorage() {
    FIsOpen = false;
    return 0;
}
