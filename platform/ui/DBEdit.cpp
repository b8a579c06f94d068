/*
 * TDBEdit binds a QLineEdit to one field through a TFieldDataLink. The link's data and editing
 * notifications reload the text, and the user's first keystroke asks the link to put the record
 * into edit mode. The link's update-data request copies the text into the field. On focus loss,
 * pending text goes to the record through UpdateRecord; Esc cancels the dataset's edit.
 */
#include "platform/ui/DBEdit.h"

#include "platform/dataset/DataSet.h"
#include "platform/ui/ErrorBox.h"

#include <QKeyEvent>

TDBEdit::TDBEdit(QWidget* parent) : QLineEdit(parent) {
    FLink.OnDataChange = [this] { LoadField(); };
    FLink.OnEditingChange = [this] { LoadField(); };
    FLink.OnUpdateData = [this] { FLink.Field()->SetAsString(text().toStdU16String()); };
    connect(this, &QLineEdit::textEdited, this, &TDBEdit::UserEdited);
    LoadField();
}

// Callbacks are cleared before detaching, so leaving the data source cannot reload text into a
// control being destroyed.
TDBEdit::~TDBEdit() {
    FLink.OnDataChange = nullptr;
    FLink.OnEditingChange = nullptr;
    FLink.SetDataSource(nullptr);
}

// Returns without touching the text while the user has unsaved typing, so a notification never
// overwrites it. A value that fails to convert is reported and shown as empty.
void TDBEdit::LoadField() {
    if (FLink.IsModified())
        return;
    TField* field = FLink.Field();
    setMaxLength(field && (field->DataType() == ftString || field->DataType() == ftWideString) ? field->Size()
                                                                                               : 32767);
    QString value;
    if (field) {
        try {
            value = QString::fromStdU16String(field->AsString());
        } catch (const std::exception& error) {
            ShowExceptionBox(error);
        }
    }
    if (value != text())
        setText(value);
}

void TDBEdit::UserEdited() {
    if (!FLink.Editing()) {
        // Entering edit mode reloads the record; the user's change is kept.
        const QString typed = text();
        const int caret = cursorPosition();
        bool editing = false;
        ReportExceptions([&] { editing = FLink.EditField(); });
        if (!editing) {
            FLink.Reset();
            return;
        }
        setText(typed);
        setCursorPosition(caret);
    }
    FLink.Modified();
}

void TDBEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && FLink.Editing()) {
        ReportExceptions([&] { FLink.DataSet()->Cancel(); });
        FLink.Reset();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TDBEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (FLink.IsModified())
        ReportExceptions([&] { FLink.UpdateRecord(); });
}
