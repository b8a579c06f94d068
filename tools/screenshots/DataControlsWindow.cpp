/*
 * Builds a fixed-size window over a word list of one million entries. It holds a navigator, a grid
 * of the DEU and HUN columns, and a memo for LEIR, each bound to the member FSource. OpenWordList
 * fills FDataSet before any control is created. The window then moves to the middle record and
 * gives the grid the focus.
 */
#include "tools/screenshots/DataControlsWindow.h"

#include "platform/ui/DBGrid.h"
#include "platform/ui/DBMemo.h"
#include "platform/ui/DBNavigator.h"
#include "tests/platform/ui/WordListDataSet.h"

#include <QLabel>

namespace {
// The number of entries loaded into the word list; it also sets the record chosen at the end of
// the constructor.
constexpr int kEntries = 1000000;
}

TDataControlsWindow::TDataControlsWindow(QWidget* parent) : QWidget(parent) {
    OpenWordList(FDataSet, kEntries);
    setWindowTitle(QStringLiteral(" Adatok Karbantartása:"));
    setFixedSize(553, 277);

    auto* navigator = new TDBNavigator(this);
    navigator->setGeometry(8, 8, 240, 25);
    navigator->SetDataSource(&FSource);

    auto* grid = new TDBGrid(this);
    grid->setGeometry(8, 41, 537, 130);
    // The two columns differ only in field and title; both get a bold navy title and blue text,
    // 160 pixels wide.
    for (const auto& [field, title] : {std::pair{"DEU", "Német"}, std::pair{"HUN", "Magyar"}}) {
        TColumn& column = grid->AddColumn(QString::fromUtf8(field), QString::fromUtf8(title), 160);
        column.TitleBold = true;
        column.TitleColor = QColor(0, 0, 128);
        column.FontColor = Qt::blue;
    }
    grid->SetDataSource(&FSource);

    auto* label = new QLabel(QStringLiteral("Leírás"), this);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    label->setStyleSheet(QStringLiteral("color: navy"));
    label->setGeometry(8, 176, 200, 16);

    auto* memo = new TDBMemo(this);
    memo->setGeometry(8, 194, 537, 75);
    memo->SetVerticalScrollBar(true);
    memo->SetDataSource(&FSource);
    memo->SetDataField(QStringLiteral("LEIR"));

    // An entry in the middle that has a description.
    FDataSet.SetRecNo(kEntries / 2 + 1);
    grid->setFocus();
}

// Only direct children are collected, so no widget is deleted twice: grandchildren are destroyed
// with their parents. findChildren returns a list copy, so each deletion does not disturb the
// loop.
TDataControlsWindow::~TDataControlsWindow() {
    // The controls are destroyed with the window after this body; they let go
    // of the source first so that the dataset outlives no link.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        delete child;
}
