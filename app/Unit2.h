// The maintenance window: the dictionary's entries in a grid ordered by the
// German term, the description of the current entry in a memo, a navigator
// with Hungarian hints, the number of records shown, and a button that opens
// the filter window. It holds no data of its own: grid, memo and navigator are
// bound to the main window's DataSource1, so every change goes through Table1
// and the main window's table events (the record counter, the delete
// question). Leaving the window posts a changed entry (or cancels an unchanged
// one), so nothing typed stays unsaved behind a closed window.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QShowEvent;
class QToolButton;
class TDBGrid;
class TDBMemo;
class TDBNavigator;
class TForm1;

class TForm2 : public QDialog {
    Q_OBJECT

public:
    explicit TForm2(TForm1& form1, QWidget* parent = nullptr);

    // Upper panel.
    TDBNavigator* DBNavigator1 = nullptr;
    QToolButton* SpeedButton1 = nullptr;  // the filter window
    QLabel* Label1 = nullptr;             // "Tárolt rekordok száma"
    QLabel* Label2 = nullptr;             // the record counter
    QPushButton* BitBtn1 = nullptr;       // "Befejezés"

    // Lower panel.
    TDBGrid* DBGrid1 = nullptr;
    QLabel* Label3 = nullptr;  // "Leírás"
    TDBMemo* DBMemo1 = nullptr;

    // The filter window SpeedButton1 shows; the button is enabled once it is set.
    void SetFilterWindow(QDialog* form6);

    // Closing ends a pending edit first: posts a changed record, cancels an
    // unchanged one. A post that fails is reported and the window stays.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* CreateUpperPanel();
    QWidget* CreateLowerPanel();
    void SpeedButton1Click();

    TForm1& FForm1;
    QDialog* FForm6 = nullptr;
    bool FCentred = false;
};
