// The about window: the product, its makers and how to reach them, and a few
// figures about the computer, measured each time the window is shown.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QShowEvent;
class TClickLabel;

class TForm7 : public QDialog {
    Q_OBJECT

public:
    explicit TForm7(QWidget* parent = nullptr);

    // Where the system-information tool is expected; "MS Info" starts it and
    // is enabled only while the file exists.
    static const char* const kSystemInformationTool;
    QString SystemInformationTool;

    // Upper panel: product, version, credit, address, telephone, mobile,
    // e-mail (Label7) and web address (Label18).
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    TClickLabel* Label7 = nullptr;
    TClickLabel* Label18 = nullptr;

    // System panel: captions Label8 to Label12, values Label13 to Label17.
    QLabel* Label8 = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* Label10 = nullptr;
    QLabel* Label11 = nullptr;
    QLabel* Label12 = nullptr;
    QLabel* Label13 = nullptr;  // operating system
    QLabel* Label14 = nullptr;  // processor type
    QLabel* Label15 = nullptr;  // processor speed
    QLabel* Label16 = nullptr;  // physical memory
    QLabel* Label17 = nullptr;  // memory in use

    QPushButton* BitBtn2 = nullptr;  // "MS Info"
    QPushButton* BitBtn1 = nullptr;  // "Befejezés"

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* CreateUpperPanel();
    QWidget* CreateSystemPanel();
    QLayout* CreateButtons();
    void FillSystemFigures();
    void BitBtn2Click();
    void Label7Click();
    void Label18Click();
};
