/*
 * Looks the control's field up again by name each time the dataset opens, closes or changes its
 * layout. Each reload request to the control first clears the pending-edit flag. UpdateData asks
 * the control to write only when an edit is pending and a field is bound.
 */
#include "platform/dataset/FieldDataLink.h"

#include "platform/dataset/DataSet.h"

void TFieldDataLink::SetFieldName(const std::u16string& name) {
    if (name == FFieldName)
        return;
    FFieldName = name;
    UpdateField();
}

void TFieldDataLink::UpdateField() {
    FField = Active() && !FFieldName.empty() ? DataSet()->FindField(FFieldName) : nullptr;
    FModified = false;
    if (OnDataChange)
        OnDataChange();
}

void TFieldDataLink::Reset() {
    RecordChanged(nullptr);
}

bool TFieldDataLink::EditField() {
    return FField && FField->CanModify() && Edit();
}

void TFieldDataLink::ActiveChanged() {
    UpdateField();
    if (OnActiveChange)
        OnActiveChange();
}

void TFieldDataLink::LayoutChanged() {
    UpdateField();
}

// A null field means the whole record changed; a change to some other field leaves the control's
// edit alone.
void TFieldDataLink::RecordChanged(TField* field) {
    if (field && field != FField)
        return;
    FModified = false;
    if (OnDataChange)
        OnDataChange();
}

void TFieldDataLink::EditingChanged() {
    if (OnEditingChange)
        OnEditingChange();
}

void TFieldDataLink::UpdateData() {
    if (FModified && FField && OnUpdateData)
        OnUpdateData();
    FModified = false;
}
