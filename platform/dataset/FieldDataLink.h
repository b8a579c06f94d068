// TFieldDataLink: the data link of a control that shows one field of the
// active record (an edit box, a memo). It finds the field by name when the
// dataset opens, tells the control when to reload its text, and when the
// dataset wants the control's pending edit.
#pragma once

#include "platform/dataset/DataSource.h"

#include <functional>
#include <string>

class TFieldDataLink : public TDataLink {
public:
    const std::u16string& FieldName() const { return FFieldName; }
    void SetFieldName(const std::u16string& name);
    // The bound field; nullptr while the dataset is closed or has no such field.
    TField* Field() const { return FField; }

    // Whether the control holds an edit the field does not have yet.
    bool IsModified() const { return FModified; }
    // The control's text changed through the user.
    void Modified() { FModified = true; }
    // Drops the control's edit: the control reloads the field.
    void Reset();
    // Edit() for this field: also false when the field cannot be modified.
    bool EditField();

    std::function<void()> OnDataChange;     // reload the field's value
    std::function<void()> OnEditingChange;  // the link started or stopped editing
    std::function<void()> OnUpdateData;     // write the pending edit into the field
    std::function<void()> OnActiveChange;

protected:
    void ActiveChanged() override;
    void LayoutChanged() override;
    void RecordChanged(TField* field) override;
    void EditingChanged() override;
    void UpdateData() override;

private:
    void UpdateField();

    std::u16string FFieldName;
    TField* FField = nullptr;
    bool FModified = false;
};
