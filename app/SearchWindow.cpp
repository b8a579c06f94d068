/*
 * Builds a term search dialog from one settings record and binds it to the main window's Table1.
 * The grid and the memo read the table through DataSource1, typing in the edit box calls
 * FindNearest on the table, and the filter button runs the main window's filter dialog. Each show
 * clears the box, sets the table to the settings' index and goes to the first record. Leaving
 * through the exit button sets the index to DEU. Table errors in these steps go through
 * ReportExceptions, and a failed search also gets its own message box.
 */
#include "app/SearchWindow.h"

#include "app/Startup.h"
#include "app/Unit1.h"
#include "app/Unit6.h"
#include "platform/dataset/DatabaseError.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/DBMemo.h"
#include "platform/ui/EnterClicks.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/Hints.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Panels.h"
#include "platform/ui/WindowPlacement.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QToolButton>

namespace {

constexpr int kClientWidth = 553;
constexpr int kClientHeight = 277;
constexpr int kUpperPanelHeight = 41;
constexpr int kColumnWidth = 160;

const char* const kSearchErrorCaption = "Adatok keresése:";
const char* const kSearchError = "Hiba történt !!!";
const char* const kExitIndex = "DEU";

}  // namespace

// FSettings is kept as a reference and read again on every show, so the settings record must
// outlive the dialog.
TSearchForm::TSearchForm(TForm1& form1, const TSearchWindowSettings& settings)
    : QDialog(&form1), FTable(form1.Table1), FSettings(settings) {
    LoadProgramResources();
    setObjectName(QString::fromUtf8(settings.ObjectName));
    setWindowTitle(QString::fromUtf8(settings.Caption));
    // Fixed size: system menu and minimise.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(kClientWidth, kClientHeight);

    Panel1 = CreateUpperPanel();
    Panel2 = CreateLowerPanel(form1.DataSource1);
    // The filter button shows the filter window, modal over this one.
    connect(SpeedButton1, &QToolButton::clicked, this, [&form1] {
        // Without a filter window the button does nothing.
        if (form1.Form6)
            form1.Form6->exec();
    });

    // Tab order: the exit button, the edit box, then the grid and the memo.
    // The filter button is a speed button: it never takes the focus.
    setTabOrder(BitBtn1, Edit1);
    setTabOrder(Edit1, DBGrid1);
    setTabOrder(DBGrid1, DBMemo1);
}

QFrame* TSearchForm::CreateUpperPanel() {
    QFrame* panel = MakeRaisedPanel(this, "Panel1", QRect(0, 0, kClientWidth, kUpperPanelHeight));

    Edit1 = new QLineEdit(panel);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setMaxLength(kMaxSearchLength);
    Edit1->setGeometry(8, 10, 345, 21);
    // Its own sheet, so the application's style cannot recolour it.
    Edit1->setStyleSheet(QStringLiteral("color: teal;"));
    ApplyHint(Edit1, QString::fromUtf8(FSettings.EditHint));
    Edit1->installEventFilter(this);
    // textChanged fires on every edit, so each keystroke runs one FindNearest with the whole text.
    connect(Edit1, &QLineEdit::textChanged, this, &TSearchForm::Edit1Change);

    SpeedButton1 = new QToolButton(panel);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setFocusPolicy(Qt::NoFocus);
    SpeedButton1->setGeometry(362, 8, 25, 25);
    ApplyHint(SpeedButton1, QStringLiteral("Szűrés|Megjelenített adatok szűrése !"));

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("Befejezés"), panel);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    // Enter belongs to the edit box: no button is the dialog's default.
    BitBtn1->setAutoDefault(false);
    BitBtn1->setDefault(false);
    EnterClicks(BitBtn1);
    // Right-aligned with an 8-pixel margin: x = 553 - 8 - 112 = 433.
    BitBtn1->setGeometry(kClientWidth - 8 - 112, 8, 112, 25);
    ApplyHint(BitBtn1, QStringLiteral("Befejezés !"));
    connect(BitBtn1, &QPushButton::clicked, this, &TSearchForm::BitBtn1Click);
    return panel;
}

QFrame* TSearchForm::CreateLowerPanel(TDataSource& dataSource) {
    QFrame* panel =
        MakeRaisedPanel(this, "Panel2", QRect(0, kUpperPanelHeight, kClientWidth, kClientHeight - kUpperPanelHeight));
    // The panel is 277 - 41 = 236 pixels high, so the grid gets 228 pixels and the memo 210.
    const int height = panel->height();

    DBGrid1 = new TDBGrid(panel);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->SetOptions(dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines | dgTabs | dgConfirmDelete |
                        dgCancelOnExit);
    DBGrid1->SetReadOnly(true);
    const QColor navy(0x00, 0x00, 0x80);
    // The columns come in the order the settings give, each 160 pixels wide, with the same title
    // and font colours.
    for (auto [field, title] : {std::pair{FSettings.FirstField, FSettings.FirstTitle},
                                std::pair{FSettings.SecondField, FSettings.SecondTitle}}) {
        TColumn& column = DBGrid1->AddColumn(QString::fromUtf8(field), QString::fromUtf8(title), kColumnWidth);
        column.TitleBold = true;
        column.TitleColor = navy;
        column.FontColor = Qt::blue;
    }
    DBGrid1->setGeometry(4, 4, 346, height - 8);
    DBGrid1->SetDataSource(&dataSource);

    Label1 = new QLabel(QStringLiteral("Leírás"), panel);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setStyleSheet(QStringLiteral("color: navy; font-weight: bold;"));
    Label1->setGeometry(356, 4, 190, 16);

    DBMemo1 = new TDBMemo(panel);
    DBMemo1->setObjectName(QStringLiteral("DBMemo1"));
    DBMemo1->setReadOnly(true);
    DBMemo1->SetVerticalScrollBar(true);
    // The memo fills the panel to the right of the grid, 553 - 356 - 4 = 193 pixels wide. It shows
    // the LEIR field of the record the grid is on, because both use the same data source.
    DBMemo1->setGeometry(356, 22, kClientWidth - 356 - 4, height - 26);
    DBMemo1->SetDataField(QStringLiteral("LEIR"));
    DBMemo1->SetDataSource(&dataSource);
    return panel;
}

void TSearchForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The dialog is centred again on every show, not only the first.
    CenterOnScreen(this);
    // The clear searches with the index that is still set. SetIndexName then changes the index,
    // and First moves to the first record of the new index, whatever that search found.
    ReportExceptions([this] {
        // Emptying a box that held text is a change: it searches as typing does.
        Edit1->clear();
        FTable.SetIndexName(QString::fromUtf8(FSettings.IndexName).toStdU16String());
        ApplyHint(Edit1, QString::fromUtf8(FSettings.EditHint));
        FTable.First();
    });
}

bool TSearchForm::eventFilter(QObject* watched, QEvent* event) {
    // Enter in the edit box moves the focus on, as Tab does.
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // The focus follows the tab order, so Enter moves it from the edit box to the grid.
            focusNextChild();
            // The key is consumed, so the dialog never sees Enter and cannot trigger a button with
            // it.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TSearchForm::Edit1Change() {
    // The whole text, as typed, is the key of the window's index.
    const std::u16string key = Edit1->text().toStdU16String();
    // Only EDatabaseError gets the message box here; any other exception leaves the inner try and
    // goes to ReportExceptions.
    ReportExceptions([this, &key] {
        try {
            FTable.FindNearest({key});
        } catch (const EDatabaseError&) {
            // The position stays where the failed search left it; the next
            // keystroke tries again.
            ShowMessageBox(QString::fromUtf8(kSearchErrorCaption), QString::fromUtf8(kSearchError),
                           TMessageButtons::Ok);
        }
    });
}

void TSearchForm::BitBtn1Click() {
    // The table gets the DEU index before the window closes, whichever index the window used.
    ReportExceptions([this] { FTable.SetIndexName(QString::fromUtf8(kExitIndex).toStdU16String()); });
    close();
}
