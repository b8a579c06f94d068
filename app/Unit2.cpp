/*
 * Builds the maintenance window from two panels: the upper one holds the navigator, the filter
 * button, the record counter and the exit button, and the lower one holds a two-column grid and
 * the description memo. Grid, memo and navigator are bound to the main window's DataSource1. The
 * constructor hands Label2 to the main window as RecordCountLabel, so UpdateRecordCount writes
 * into this window. Each show switches Table1 to the DEU index and refreshes the counter. Every
 * way of closing ends in done, which ends a pending edit before the dialog may close.
 */
#include "app/Unit2.h"

#include "app/Startup.h"
#include "app/Unit1.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/DBMemo.h"
#include "platform/ui/DBNavigator.h"
#include "platform/ui/EnterClicks.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/Hints.h"
#include "platform/ui/WindowPlacement.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The dialog is fixed to this size at the end of the constructor. The upper panel takes 41 pixels,
// and the lower panel stretches into the remaining 277 - 41 = 236, because margins and spacing are
// zero.
constexpr int kClientWidth = 553;
constexpr int kClientHeight = 277;
constexpr int kUpperPanelHeight = 41;
// The width of each of the two grid columns; the grid's fixed width is derived from it further
// down.
constexpr int kColumnWidth = 160;

const QColor kNavy(0x00, 0x00, 0x80);
const QColor kBlue(0x00, 0x00, 0xFF);

// The navigator's hints in button order: first, prior, next, last, insert,
// delete, edit, post, cancel, refresh.
const char* const kNavigatorHints[kNavigatorButtonCount] = {
    "Első rekord|Első rekord !",
    "Előző rekord|Előző rekord !",
    "Következő rekord|Következő rekord !",
    "Utolsó rekord|Utolsó rekord !",
    "Új rekord|Új rekord !",
    "Rekord törlése|Rekord törlése !",
    "Rekord szerkesztése|Rekord szerkesztése !",
    "Rekord tárolása|Rekord tárolása !",
    "Elvetés|Elvetés !",
    "Frissítés|Frissítés !",
};

// Texts come from UTF-8 because the literals hold accented Hungarian letters.
QLabel* MakeLabel(QWidget* parent, const char* name, const char* text, const QColor& color, bool bold,
                  Qt::Alignment alignment) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setObjectName(QString::fromUtf8(name));
    label->setAlignment(alignment);
    QFont font = label->font();
    font.setBold(bold);
    label->setFont(font);
    // Its own sheet, so the application's style cannot recolour it.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    return label;
}

}  // namespace

TForm2::TForm2(TForm1& form1, QWidget* parent) : QDialog(parent), FForm1(form1) {
    LoadProgramResources();
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral(" Adatok Karbantartása:"));
    // Fixed size: system menu and minimise.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The upper panel must be built before the assignment at the end of the constructor, because
    // it creates Label2 and BitBtn1.
    layout->addWidget(CreateUpperPanel());
    layout->addWidget(CreateLowerPanel(), 1);
    setFixedSize(kClientWidth, kClientHeight);

    // The main window's table events write the record count here.
    FForm1.RecordCountLabel = Label2;
    // The exit button comes first in the tab order.
    QWidget::setTabOrder(BitBtn1, DBGrid1);
    QWidget::setTabOrder(DBGrid1, DBMemo1);
    // Initial focus goes to the exit button, the first stop in the tab order.
    BitBtn1->setFocus();
}

QWidget* TForm2::CreateUpperPanel() {
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFixedHeight(kUpperPanelHeight);

    DBNavigator1 = new TDBNavigator(panel);
    DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
    // The navigator shares one data source with the grid and the memo, so moving in any of them
    // moves Table1's current record for all three.
    DBNavigator1->SetDataSource(&FForm1.DataSource1);
    // The table's BeforeDelete asks; the navigator must not ask a second time.
    DBNavigator1->ConfirmDelete = false;
    // One hint per navigator button, in the array's button order.
    QStringList hints;
    for (const char* hint : kNavigatorHints)
        hints << QString::fromUtf8(hint);
    DBNavigator1->SetHints(hints);
    DBNavigator1->setFixedSize(250, 27);

    SpeedButton1 = new QToolButton(panel);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    SpeedButton1->setFixedSize(27, 27);
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setFocusPolicy(Qt::NoFocus);
    ApplyHint(SpeedButton1, QStringLiteral("Szűrés|Megjelenített adatok szűrése !"));
    // Stays disabled until SetFilterWindow supplies a window.
    SpeedButton1->setEnabled(false);
    connect(SpeedButton1, &QToolButton::clicked, this, &TForm2::SpeedButton1Click);

    Label1 = MakeLabel(panel, "Label1", "Tárolt rekordok száma", kNavy, false, Qt::AlignCenter);
    Label2 = MakeLabel(panel, "Label2", "0", kBlue, false, Qt::AlignCenter);
    auto* counter = new QVBoxLayout;
    counter->setSpacing(0);
    counter->addWidget(Label1);
    counter->addWidget(Label2);

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("Befejezés"), panel);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    ApplyHint(BitBtn1, QStringLiteral("Befejezés !"));
    // With autoDefault off, the dialog does not make this its default button, so Enter pressed in
    // the grid or memo does not close the window.
    BitBtn1->setAutoDefault(false);
    EnterClicks(BitBtn1);
    // QDialog::close goes through reject and thus through the overridden done, so a pending edit
    // is ended there as well.
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::close);

    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(6, 4, 6, 4);
    row->addWidget(DBNavigator1);
    row->addWidget(SpeedButton1);
    // The stretches on both sides keep the counter centred between the filter button and the exit
    // button.
    row->addStretch(1);
    row->addLayout(counter);
    row->addStretch(1);
    row->addWidget(BitBtn1);
    return panel;
}

QWidget* TForm2::CreateLowerPanel() {
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel2"));
    panel->setFrameShape(QFrame::StyledPanel);

    DBGrid1 = new TDBGrid(panel);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    for (const auto& [field, title] : {std::pair{"DEU", "Német"}, std::pair{"HUN", "Magyar"}}) {
        TColumn& column = DBGrid1->AddColumn(QString::fromUtf8(field), QString::fromUtf8(title), kColumnWidth);
        column.TitleBold = true;
        column.TitleColor = kNavy;
        column.FontColor = kBlue;
    }
    // Deleting asks once, in the table's BeforeDelete, wherever it starts.
    DBGrid1->SetOptions(DBGrid1->Options() & ~dgConfirmDelete);
    DBGrid1->SetDataSource(&FForm1.DataSource1);
    // Two full columns plus the indicator, both frame edges, the vertical scroll bar and 2 spare
    // pixels. With an indicator of 11, frames of 1 and a 16-pixel scroll bar: 320 + 11 + 2 + 16 +
    // 2 = 351.
    DBGrid1->setFixedWidth(2 * kColumnWidth + DBGrid1->IndicatorWidth() + 2 * DBGrid1->frameWidth() +
                           style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2);

    Label3 = MakeLabel(panel, "Label3", "Leírás", kNavy, true, Qt::AlignLeft | Qt::AlignVCenter);

    DBMemo1 = new TDBMemo(panel);
    DBMemo1->setObjectName(QStringLiteral("DBMemo1"));
    DBMemo1->SetDataSource(&FForm1.DataSource1);
    // The memo shows and edits the LEIR field of the current record.
    DBMemo1->SetDataField(QStringLiteral("LEIR"));
    DBMemo1->SetVerticalScrollBar(true);

    auto* memoColumn = new QVBoxLayout;
    memoColumn->setSpacing(2);
    memoColumn->addWidget(Label3);
    memoColumn->addWidget(DBMemo1, 1);

    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(4, 4, 4, 4);
    row->addWidget(DBGrid1);
    // Stretch 1 gives the memo all the width the fixed-width grid leaves over.
    row->addLayout(memoColumn, 1);
    return panel;
}

void TForm2::SetFilterWindow(QDialog* form6) {
    FForm6 = form6;
    // Passing null disables the button again, and SpeedButton1Click then does nothing.
    SpeedButton1->setEnabled(form6 != nullptr);
}

void TForm2::SpeedButton1Click() {
    // Shown modally; the filter window itself updates Table1's filter and the counter.
    if (FForm6)
        FForm6->exec();
}

void TForm2::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centred only on the first show, so a window the user has moved stays there on later shows.
    if (!FCentred) {
        CenterOnScreen(this);
        FCentred = true;
    }
    // The grid shows the entries in German order; the counter what the
    // filter lets through.
    ReportExceptions([this] {
        FForm1.Table1.SetIndexName(u"DEU");
        FForm1.UpdateRecordCount();
    });
}

void TForm2::done(int result) {
    // ended is cleared just before the work and set again only after CheckBrowseMode returns. If
    // it throws, the lambda stops before the reset, and QDialog::done is skipped, which keeps the
    // window open on the pending edit.
    bool ended = true;
    ReportExceptions([this, &ended] {
        ended = false;
        // An inactive table has no edit to end, so the window simply closes.
        if (FForm1.Table1.Active())
            FForm1.Table1.CheckBrowseMode();
        ended = true;
    });
    if (ended)
        QDialog::done(result);
}
