// The twin term search windows (TForm5 German, TForm8 Hungarian): an edit box
// for the search text, a filter button and the exit button above a read-only
// grid of both columns and the description of the current entry. Every change
// of the text moves Table1 to the first entry at or after it in the window's
// index; the grid and the memo follow Table1 through DataSource1.
#pragma once

#include <QDialog>
#include <QString>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QToolButton;
class TDBGrid;
class TDBMemo;
class TDataSource;
class TForm1;
class TTdbTable;

// What tells the two windows apart.
struct TSearchWindowSettings {
    const char* ObjectName;
    const char* Caption;
    const char* IndexName;   // chosen when the window is shown
    const char* EditHint;    // short hint "|" long hint
    const char* FirstField;  // the grid's columns, left to right
    const char* FirstTitle;
    const char* SecondField;
    const char* SecondTitle;
};

class TSearchForm : public QDialog {
    Q_OBJECT

public:
    TSearchForm(TForm1& form1, const TSearchWindowSettings& settings);

    // Upper panel.
    QFrame* Panel1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QToolButton* SpeedButton1 = nullptr;  // opens the filter window
    QPushButton* BitBtn1 = nullptr;       // "Befejezés"
    // Lower panel.
    QFrame* Panel2 = nullptr;
    TDBGrid* DBGrid1 = nullptr;
    QLabel* Label1 = nullptr;
    TDBMemo* DBMemo1 = nullptr;

    // The longest search text the edit box takes.
    static constexpr int kMaxSearchLength = 40;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QFrame* CreateUpperPanel();
    QFrame* CreateLowerPanel(TDataSource& dataSource);
    void Edit1Change();
    void BitBtn1Click();

    TTdbTable& FTable;
    const TSearchWindowSettings& FSettings;
};
