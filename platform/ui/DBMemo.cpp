/*
 * Binds a plain-text editor to one field of the active record through a TFieldDataLink. Data and
 * editing notices from the link reload the text through LoadField, and the update-data notice
 * writes the editor's text back into the field with CR LF line breaks. A user change reaches
 * UserChangedText, which first puts the dataset into edit mode through BeginChange and then marks
 * the link modified. FLoading keeps the control's own setPlainText calls from counting as user
 * changes. The key and paste handlers try to enter edit mode before a change reaches the editor,
 * so a record that cannot be edited never takes one.
 */
#include "platform/ui/DBMemo.h"

#include "platform/dataset/DataSet.h"
#include "platform/ui/ErrorBox.h"

#include <QKeyEvent>

namespace {

// CR LF is replaced before lone CR so that it becomes one break, not two: "a\r\nb\rc" becomes
// "a\nb\nc".
QString StoredToShown(QString text) {
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

// The editor only produces LF, so each LF becomes CR LF: "a\nb" becomes "a\r\nb".
QString ShownToStored(QString text) {
    return text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

// Keys that change the text of a memo.
bool IsEditingKey(QKeyEvent* event) {
    // The shortcuts are checked first because their Control modifier would fail the printable-text
    // test at the end.
    for (QKeySequence::StandardKey key : {QKeySequence::Paste, QKeySequence::Cut, QKeySequence::Undo,
                                          QKeySequence::Redo, QKeySequence::DeleteStartOfWord,
                                          QKeySequence::DeleteEndOfWord})
        if (event->matches(key))
            return true;
    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab: return true;
    default: break;
    }
    const QString text = event->text();
    // Any printable text without Control counts as typing.
    return !(event->modifiers() & Qt::ControlModifier) && !text.isEmpty() && text.at(0).isPrint();
}

}  // namespace

TDBMemo::TDBMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    FLink.OnDataChange = [this] { LoadField(); };
    FLink.OnEditingChange = [this] { LoadField(); };
    // Writing back assumes the link has a field whenever it asks for update data.
    FLink.OnUpdateData = [this] { FLink.Field()->SetAsString(ShownToStored(toPlainText()).toStdU16String()); };
    connect(this, &QPlainTextEdit::textChanged, this, &TDBMemo::UserChangedText);
    LoadField();
}

TDBMemo::~TDBMemo() {
    // Clearing these handlers first keeps any notice sent while detaching from reloading a control
    // that is being destroyed.
    FLink.OnDataChange = nullptr;
    FLink.OnEditingChange = nullptr;
    FLink.SetDataSource(nullptr);
}

void TDBMemo::SetVerticalScrollBar(bool shown) {
    setVerticalScrollBarPolicy(shown ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void TDBMemo::LoadField() {
    // Unposted typing wins over a reload.
    if (FLink.IsModified())
        return;
    QString text;
    if (TField* field = FLink.Field()) {
        try {
            text = StoredToShown(QString::fromStdU16String(field->AsString()));
        } catch (const std::exception& error) {
            // If reading the field fails, the control shows empty text and an error box.
            text.clear();
            ShowExceptionBox(error);
        }
    }
    // The same text again keeps the caret where the user has it.
    if (text == toPlainText())
        return;
    // The textChanged signal fired by setPlainText is ignored while this is set.
    FLoading = true;
    setPlainText(text);
    FLoading = false;
}

bool TDBMemo::BeginChange() {
    if (isReadOnly())
        return false;
    bool editing = false;
    // An exception from EditField is shown, and editing then stays false.
    ReportExceptions([&] { editing = FLink.EditField(); });
    return editing;
}

void TDBMemo::UserChangedText() {
    if (FLoading)
        return;
    if (!FLink.Editing() && !BeginChange()) {
        // A change that came past the keys (a menu) on a record that cannot
        // be edited is taken back.
        FLink.Reset();
        return;
    }
    // While the link is marked modified, LoadField leaves the text alone and focus loss writes it
    // to the field.
    FLink.Modified();
}

void TDBMemo::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && FLink.Editing()) {
        // Esc cancels the whole record's edit, not just this field.
        ReportExceptions([&] { FLink.DataSet()->Cancel(); });
        FLink.Reset();
        return;
    }
    // Only keys that change text try edit mode, so navigation keys still work on a record that
    // cannot be edited.
    if (IsEditingKey(event) && !isReadOnly() && FLink.Active() && !FLink.Editing() && !BeginChange())
        return;  // a record that cannot be edited takes no typing
    QPlainTextEdit::keyPressEvent(event);
}

void TDBMemo::insertFromMimeData(const QMimeData* source) {
    if (FLink.Active() && !FLink.Editing() && !BeginChange())
        return;
    QPlainTextEdit::insertFromMimeData(source);
}

void TDBMemo::focusOutEvent(QFocusEvent* event) {
    // The base handler runs first, then unposted text is written to the record.
    QPlainTextEdit::focusOutEvent(event);
    if (FLink.IsModified())
        ReportExceptions([&] { FLink.UpdateRecord(); });
}
