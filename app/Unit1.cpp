#include "app/Unit1.h"

#include "app/Startup.h"
#include "app/Unit2.h"
#include "app/Unit5.h"
#include "app/Unit6.h"
#include "app/Unit7.h"
#include "app/Unit8.h"
#include "app/UpdateRequest.h"
#include "platform/dataset/DatabaseError.h"
#include "platform/ui/Application.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/Hints.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowPlacement.h"

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QProcess>
#include <QShowEvent>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

#include <exception>
#include <filesystem>

namespace {

constexpr int kClientWidth = 537;
constexpr int kPictureHeight = 313;
constexpr int kStatusBarHeight = 20;

const char* const kExitHint = "Program használatának befejezése !";
const char* const kExitCaption = "Program vége:";
const char* const kExitQuestion = "Biztosan be kívánja fejezni a program használatát ?";

const char* const kDeleteCaption = "Törlés jóváhagyás:";
const char* const kDeleteQuestion = "Biztosan törölhető ?";

const char* const kUserGuide = "Leírás.pdf";
const char* const kUserGuideErrorCaption = "Hiba történt:";
const char* const kUserGuideError =
    "Leírás.pdf állomány nem található vagy nincs telepítve Acrobat olvasó program !!!";

// One item of the main menu. Items come in menu order; a parent comes before
// its children. Items whose windows are not there yet are disabled.
struct TMenuItemDef {
    QAction* TForm1::*Item;
    const char* Name;
    const char* Caption;  // "-" is a separator
    const char* Hint;
    QAction* TForm1::*Parent;  // nullptr: an item of the menu bar
    bool IsSubmenu;
    bool Enabled;
};

const TMenuItemDef kMenuItems[] = {
    {&TForm1::Mveletek1, "Mveletek1", "Műveletek", "Program eljárásai !", nullptr, true, true},
    {&TForm1::Adatkarbantarts1, "Adatkarbantarts1", "Adatkarbantartás", "Adatok karbantartása !",
     &TForm1::Mveletek1, false, true},
    {&TForm1::N2, "N2", "-", "", &TForm1::Mveletek1, false, true},
    {&TForm1::Keress1, "Keress1", "Keresés", "Adatok keresése !", &TForm1::Mveletek1, true, true},
    {&TForm1::Angol1, "Angol1", "Német", "Német kifejezés keresése !", &TForm1::Keress1, false, true},
    {&TForm1::Magyar1, "Magyar1", "Magyar", "Magyar kifejezés keresése !", &TForm1::Keress1, false, true},
    {&TForm1::N3, "N3", "-", "", &TForm1::Mveletek1, false, true},
    {&TForm1::Szrs1, "Szrs1", "Szűrés", "Megjelenítendő adatok szűrése !", &TForm1::Mveletek1, false, true},
    {&TForm1::Informci1, "Informci1", "Információ", "Programmal kapcsolatos információk !", nullptr, true, true},
    {&TForm1::Lers1, "Lers1", "Leírás", "Program használatának leírása !", &TForm1::Informci1, false, true},
    {&TForm1::N5, "N5", "-", "", &TForm1::Informci1, false, true},
    {&TForm1::Frissts1, "Frissts1", "Frissítés", "Frissítés keresése (internet kapcsolat szükséges) !",
     &TForm1::Informci1, true, true},
    {&TForm1::Keress3, "Keress3", "Keresés", "Újabb verzió keresése, frissítés végrehajtása !", &TForm1::Frissts1,
     false, true},
    {&TForm1::N4, "N4", "-", "", &TForm1::Informci1, false, true},
    {&TForm1::Nvjegy1, "Nvjegy1", "Névjegy", "Program bemutatkozása !", &TForm1::Informci1, false, true},
    {&TForm1::Keress2, "Keress2", "Kilépés", "Program használatának befejezése !", nullptr, true, true},
    {&TForm1::Befejezs1, "Befejezs1", "Befejezés", "Program használatának befejezése !", &TForm1::Keress2, false,
     true},
};

// A bold italic yellow caption drawn straight onto the picture.
QLabel* MakePictureCaption(QWidget* picture, const char* name, const char* text, int pointSize) {
    auto* label = new QLabel(QString::fromUtf8(text), picture);
    label->setObjectName(QString::fromUtf8(name));
    QFont font = label->font();
    font.setPointSize(pointSize);
    font.setBold(true);
    font.setItalic(true);
    label->setFont(font);
    // Its own sheet, so the application's style cannot recolour it.
    label->setStyleSheet(QStringLiteral("color: yellow; background: transparent;"));
    label->adjustSize();
    return label;
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
    LoadProgramResources();
    setWindowTitle(QStringLiteral(" Lexorda V2.0.0.0"));
    // Fixed size: title, system menu and minimise only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    CreateDataComponents();
    CreatePicture();
    CreateMainMenu();

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setFixedHeight(kStatusBarHeight);
    setStatusBar(StatusBar1);

    // The client area (below the menu bar) is the picture and the status bar.
    setFixedSize(kClientWidth, MainMenu1->sizeHint().height() + kPictureHeight + kStatusBarHeight);
}

void TForm1::CreateDataComponents() {
    DataSource1.SetDataSet(&Table1);
    Table1.Name = u"Table1";
    Table1.SetDatabaseName(u"TdbDatabase1");
    Table1.SetTableName(u"Deu_Hun");
    Table1.SetIndexName(u"HUN");
    // Several programs may edit the dictionary at once: an entry being edited
    // is locked, so that a second editor waits (up to the locking time-out)
    // and is refused instead of overwriting the first one's change.
    Table1.UseEditLocks = true;
    Table1.AfterInsert = [this](TDataSet&) { UpdateRecordCount(); };
    Table1.AfterPost = [this](TDataSet&) { UpdateRecordCount(); };
    Table1.AfterDelete = [this](TDataSet&) { UpdateRecordCount(); };
    Table1.BeforeDelete = [](TDataSet&) {
        if (!AskYesNo(QString::fromUtf8(kDeleteCaption), QString::fromUtf8(kDeleteQuestion)))
            Abort();
    };

    TdbDatabase1.Name = u"TdbDatabase1";
    TdbDatabase1.SetDatabaseName(u"TdbDatabase1");
    TdbDatabase1.SetExclusive(false);
    TdbDatabase1.SetReadOnly(false);
    TdbDatabase1.SetDatabaseType(TdbDataSet::dbtDirectory);
    TdbDatabase1.SetFlushMode(TdbDataSet::tfmDefault);
    TdbDatabase1.SetIndexPageSize(4096);
    TdbDatabase1.SetBlobBlockSize(512);
    // The dictionary is the table in the working directory.
    TdbDatabase1.SetLocation(std::filesystem::current_path().u16string());
}

void TForm1::UpdateRecordCount() {
    if (RecordCountLabel)
        RecordCountLabel->setText(QString::number(Table1.RecordCount()));
}

void TForm1::CreatePicture() {
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Picture"));
    picture->setPixmap(QPixmap(QStringLiteral(":/lexorda/MainPicture.png")));
    picture->setAlignment(Qt::AlignCenter);
    picture->setFixedSize(kClientWidth, kPictureHeight);
    setCentralWidget(picture);

    QLabel* product = MakePictureCaption(picture, "ProductLabel", "Lexorda", 20);
    QLabel* version = MakePictureCaption(picture, "VersionLabel", "V2.0.0.0", 10);
    const int right = kClientWidth - 14;
    version->move(right - version->width(), kPictureHeight - 8 - version->height());
    product->move(right - product->width(), version->y() - product->height() + 4);
}

void TForm1::CreateMainMenu() {
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    setMenuBar(MainMenu1);

    for (const TMenuItemDef& def : kMenuItems) {
        QWidget* container = MainMenu1;
        if (def.Parent)
            container = (this->*def.Parent)->menu<QMenu*>();
        const QString name = QString::fromUtf8(def.Name);
        const QString caption = QString::fromUtf8(def.Caption);

        QAction* item = nullptr;
        if (def.IsSubmenu) {
            auto* submenu = new QMenu(caption, container);
            submenu->setObjectName(name);
            item = submenu->menuAction();
        } else {
            item = new QAction(caption, container);
            item->setSeparator(caption == QLatin1String("-"));
        }
        item->setObjectName(name);
        ApplyHint(item, QString::fromUtf8(def.Hint));
        item->setEnabled(def.Enabled);
        container->addAction(item);
        this->*def.Item = item;
    }

    connect(Adatkarbantarts1, &QAction::triggered, this, &TForm1::Adatkarbantarts1Click);
    connect(Angol1, &QAction::triggered, this, &TForm1::Angol1Click);
    connect(Magyar1, &QAction::triggered, this, &TForm1::Magyar1Click);
    connect(Lers1, &QAction::triggered, this, &TForm1::Lers1Click);
    connect(Keress3, &QAction::triggered, this, &TForm1::Keress3Click);
    connect(Nvjegy1, &QAction::triggered, this, &TForm1::Nvjegy1Click);
    connect(Szrs1, &QAction::triggered, this, &TForm1::Szrs1Click);
    connect(Befejezs1, &QAction::triggered, this, &TForm1::Befejezs1Click);
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Centred when first shown; restoring from the task bar keeps the place.
    if (!FCentred) {
        CenterOnScreen(this);
        FCentred = true;
    }
    // The table opens once, on the first show. A failure is shown once the
    // window is up; the window stays, with the table closed.
    if (!FTableOpenTried) {
        FTableOpenTried = true;
        try {
            Table1.Open();
        } catch (const std::exception&) {
            QTimer::singleShot(0, this, [error = std::current_exception()] {
                ReportExceptions([&error] { std::rethrow_exception(error); });
            });
        }
    }
}

void TForm1::Adatkarbantarts1Click() {
    if (Form2)
        Form2->exec();
}

void TForm1::Angol1Click() {
    if (Form5)
        Form5->exec();
}

void TForm1::Magyar1Click() {
    if (Form8)
        Form8->exec();
}

void TForm1::Lers1Click() {
    // The user guide lies in the working directory and opens in the desktop's
    // viewer for its type.
    const QString guide = QDir::current().absoluteFilePath(QString::fromUtf8(kUserGuide));
    if (!QFileInfo(guide).isFile() || !QDesktopServices::openUrl(QUrl::fromLocalFile(guide)))
        ShowMessageBox(QString::fromUtf8(kUserGuideErrorCaption), QString::fromUtf8(kUserGuideError),
                       TMessageButtons::Ok);
}

void TForm1::Keress3Click() {
    // The request goes to the working directory, where the updater looks for it.
    try {
        WriteUpdateRequest(kUpdateRequestFileName, UUE);
    } catch (const std::exception& error) {
        // The default error box, shown from here: an exception must not unwind
        // through the menu's own code. Without a request there is nothing to
        // hand over, so the program stays.
        ShowExceptionBox(error);
        return;
    }
    // Whether the updater starts or not, the program makes way for it.
    QProcess::startDetached(QDir::current().absoluteFilePath(QString::fromUtf8(kUpdaterFileName)),
                            {QString::fromUtf8(kUpdateRequestFileName)}, QDir::currentPath());
    TApplication::Terminate();
}

void TForm1::Nvjegy1Click() {
    if (Form7)
        Form7->exec();
}

void TForm1::Szrs1Click() {
    if (Form6)
        Form6->exec();
}

void TForm1::Befejezs1Click() {
    StatusBar1->showMessage(QString::fromUtf8(kExitHint));
    if (AskYesNo(QString::fromUtf8(kExitCaption), QString::fromUtf8(kExitQuestion)))
        TApplication::Terminate();
    StatusBar1->clearMessage();
}

void TForm1::closeEvent(QCloseEvent* event) {
    StatusBar1->showMessage(QString::fromUtf8(kExitHint));
    if (!AskYesNo(QString::fromUtf8(kExitCaption), QString::fromUtf8(kExitQuestion))) {
        event->ignore();
        return;
    }
    StatusBar1->clearMessage();
    Table1.Close();
    event->accept();
}
