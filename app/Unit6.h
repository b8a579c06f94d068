// The filter window: up to two condition rows (column, operator, value,
// connective) become lines of condition text in the memo whenever the focus
// enters or leaves one of the row inputs; "Beállít" sets the memo's lines as
// the table's filter and switches it on or off as the radio buttons say;
// "Alaphelyzet" empties the rows and the memo. The filter stays in force for
// every window until it is set here again.
#pragma once

#include <QDialog>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QShowEvent;
class TForm1;

class TForm6 : public QDialog {
    Q_OBJECT

public:
    // The window acts on the main window's table and record counter.
    explicit TForm6(TForm1* form1);

    // Upper panel.
    QPushButton* BitBtn2 = nullptr;  // "Beállít"
    QPushButton* BitBtn3 = nullptr;  // "Alaphelyzet"
    QLabel* Label1 = nullptr;        // "Szűrés"
    QLabel* Label2 = nullptr;        // "Bekapcsolva" or "Kikapcsolva"
    QPushButton* BitBtn1 = nullptr;  // "Befejezés"

    // Lower panel: the row labels "1." and "2.", row 1 (column, operator,
    // value, connective) and row 2.
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QComboBox* ComboBox2 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QComboBox* ComboBox3 = nullptr;
    QComboBox* ComboBox4 = nullptr;
    QComboBox* ComboBox5 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QComboBox* ComboBox6 = nullptr;

    QGroupBox* GroupBox1 = nullptr;  // " Szűrési feltétel "
    QPlainTextEdit* Memo1 = nullptr;
    QRadioButton* RadioButton1 = nullptr;  // "Bekapcsolva"
    QRadioButton* RadioButton2 = nullptr;  // "Kikapcsolva"

    // The eight inputs in tab order.
    QList<QWidget*> Inputs() const;
    // Makes the memo's lines from the two rows (what the focus entering or
    // leaving an input does).
    void RebuildMemo();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* CreateUpperPanel();
    QWidget* CreateLowerPanel();
    void SetTabOrder();
    void BitBtn2Click();
    void BitBtn3Click();

    TForm1* FForm1;
};
