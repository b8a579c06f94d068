// The main window: the picture with the product name and version, the main
// menu, and the status bar that shows the hint of the highlighted menu item.
// Leaving the program (menu or closing the window) asks for confirmation.
// The window also carries the dictionary's database component and table
// dataset, which every window of the program uses: the database's location is
// the working directory, the table Deu_Hun opens on the index HUN when the
// window is first shown and closes when the program is left.
#pragma once

#include "app/UUE.h"
#include "dataaccess/TdbDatabase.h"
#include "dataaccess/TdbTable.h"
#include "platform/dataset/DataSource.h"

#include <QMainWindow>

class QAction;
class QLabel;
class QCloseEvent;
class QMenuBar;
class QShowEvent;
class QStatusBar;
class TForm5;
class TForm6;
class TForm7;
class TForm8;

class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);

    QMenuBar* MainMenu1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;

    // Menu items in menu order; the object name of each is its own name.
    QAction* Mveletek1 = nullptr;
    QAction* Adatkarbantarts1 = nullptr;
    QAction* N2 = nullptr;
    QAction* Keress1 = nullptr;
    QAction* Angol1 = nullptr;
    QAction* Magyar1 = nullptr;
    QAction* N3 = nullptr;
    QAction* Szrs1 = nullptr;
    QAction* Informci1 = nullptr;
    QAction* Lers1 = nullptr;
    QAction* N5 = nullptr;
    QAction* Frissts1 = nullptr;
    QAction* Keress3 = nullptr;
    QAction* N4 = nullptr;
    QAction* Nvjegy1 = nullptr;
    QAction* Keress2 = nullptr;
    QAction* Befejezs1 = nullptr;

    // The non-visual components, in this order: data source, encoder, table, database.
    TDataSource DataSource1;
    // Encodes the texts of the update request.
    TUUEncoder UUE{'`'};
    TTdbTable Table1;
    TTdbDatabase TdbDatabase1;

    // Where the maintenance window shows the record count; set by that window.
    QLabel* RecordCountLabel = nullptr;

    // The windows the menu opens; created at start-up after the main window.
    TForm7* Form7 = nullptr;
    TForm5* Form5 = nullptr;
    TForm8* Form8 = nullptr;
    TForm6* Form6 = nullptr;

    // The record-count label shows Table1's record count. Every window that
    // changes what Table1 shows updates the counter through here.
    void UpdateRecordCount();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateDataComponents();
    void CreatePicture();
    void CreateMainMenu();
    void Angol1Click();
    void Magyar1Click();
    void Lers1Click();
    void Keress3Click();
    void Nvjegy1Click();
    void Szrs1Click();
    void Befejezs1Click();

    bool FCentred = false;
    bool FTableOpenTried = false;
};
