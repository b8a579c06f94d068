// TDBMemo: a multi-line text control showing one memo field of the active
// record. Typing puts the dataset into edit mode; the text reaches the field
// (and its blob stream) when the dataset posts or the control loses focus;
// Esc cancels the edit. Line breaks are stored as CR LF, as the table's memos
// have them.
#pragma once

#include "platform/dataset/FieldDataLink.h"

#include <QPlainTextEdit>

class TDBMemo : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit TDBMemo(QWidget* parent = nullptr);
    ~TDBMemo() override;

    TDataSource* DataSource() const { return FLink.DataSource(); }
    void SetDataSource(TDataSource* source) { FLink.SetDataSource(source); }
    QString DataField() const { return QString::fromStdU16String(FLink.FieldName()); }
    void SetDataField(const QString& name) { FLink.SetFieldName(name.toStdU16String()); }
    TField* Field() const { return FLink.Field(); }
    // Whether a vertical scroll bar is always there (else never).
    void SetVerticalScrollBar(bool shown);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void LoadField();
    void UserChangedText();
    // Puts the dataset into edit mode for a change; false when it cannot be.
    bool BeginChange();

    TFieldDataLink FLink;
    bool FLoading = false;
};
