// TDBEdit: a one-line text control showing one field of the active record.
// Typing puts the dataset into edit mode; the text reaches the field when the
// dataset posts or the control loses focus; Esc cancels the edit.
#pragma once

#include "platform/dataset/FieldDataLink.h"

#include <QLineEdit>

class TDBEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit TDBEdit(QWidget* parent = nullptr);
    ~TDBEdit() override;

    TDataSource* DataSource() const { return FLink.DataSource(); }
    void SetDataSource(TDataSource* source) { FLink.SetDataSource(source); }
    QString DataField() const { return QString::fromStdU16String(FLink.FieldName()); }
    void SetDataField(const QString& name) { FLink.SetFieldName(name.toStdU16String()); }
    TField* Field() const { return FLink.Field(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void LoadField();
    void UserEdited();

    TFieldDataLink FLink;
};
