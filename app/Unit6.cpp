/*
 * Builds the filter window with fixed widget positions. Its eight row inputs carry this dialog as
 * event filter: a focus change in any of them rebuilds the memo from both rows through
 * ConditionLine, and Enter moves on to the next control. "Beállít" joins the memo's lines with
 * JoinConditionLines, makes them Table1's filter text and switches filtering on or off as the
 * radio buttons say. A rejected condition shows an error box, and the record counter is refreshed
 * in every case. Each show sets the status label and the radio buttons from Table1's current
 * Filtered state.
 */
#include "app/Unit6.h"

#include "app/FilterConditionText.h"
#include "app/Startup.h"
#include "app/Unit1.h"
#include "platform/ui/EnterClicks.h"
#include "platform/ui/Hints.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Panels.h"
#include "platform/ui/WindowPlacement.h"

#include <QComboBox>
#include <QCompleter>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

#include <array>
#include <exception>
#include <tuple>

namespace {

// The fixed client size; the lower panel gets 225 - 41 = 184 pixels below the 41-pixel upper
// panel.
constexpr int kClientWidth = 541;
constexpr int kClientHeight = 225;
constexpr int kUpperHeight = 41;

// These two texts serve as both the radio button captions and the status label text, so the label
// always reads like one of the radios.
const char* const kOn = "Bekapcsolva";
const char* const kOff = "Kikapcsolva";
const char* const kErrorCaption = "Szűrő beállítása:";
const char* const kErrorText = "Hibás a szűrési feltétel !!!";

QPushButton* MakeButton(QWidget* parent, const char* name, QStyle::StandardPixmap icon, const char* caption,
                        const char* hint, const QRect& geometry) {
    auto* button = new QPushButton(parent->style()->standardIcon(icon), QString::fromUtf8(caption), parent);
    button->setObjectName(QString::fromUtf8(name));
    ApplyHint(button, QString::fromUtf8(hint));
    // autoDefault is off so the dialog never makes this its default button; Enter in the rows is
    // taken by the event filter anyway.
    button->setAutoDefault(false);
    EnterClicks(button);
    // Placed by absolute geometry; neither panel uses a layout.
    button->setGeometry(geometry);
    return button;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* text, const QColor& color, bool bold) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setObjectName(QString::fromUtf8(name));
    QFont font = label->font();
    font.setBold(bold);
    label->setFont(font);
    // Its own sheet, so the application's style cannot recolour it.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    return label;
}

QComboBox* MakeCombo(QWidget* parent, const char* name, const QStringList& items, const QRect& geometry) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromUtf8(name));
    combo->setEditable(true);
    // Typed text is taken as it is; Enter does not add it to the list.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->addItems(items);
    // Typing completes a list item only with the same letter case: "and"
    // stays "and".
    if (QCompleter* completer = combo->completer())
        completer->setCaseSensitivity(Qt::CaseSensitive);
    // Starts with no item selected and empty text, so a fresh row reads blank rather than as its
    // first list item.
    combo->setCurrentIndex(-1);
    combo->setEditText(QString());
    combo->setGeometry(geometry);
    return combo;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, const QRect& geometry) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromUtf8(name));
    edit->setGeometry(geometry);
    return edit;
}

// Every input is a QComboBox or a QLineEdit, as Inputs lists them, so the cast in the fallback
// holds for them. For an editable combo, currentText is the typed text.
QString InputText(QWidget* input) {
    if (auto* combo = qobject_cast<QComboBox*>(input))
        return combo->currentText();
    return static_cast<QLineEdit*>(input)->text();
}

}  // namespace

// The main window is the parent and also the source of Table1 and UpdateRecordCount.
TForm6::TForm6(TForm1* form1) : QDialog(form1), FForm1(form1) {
    LoadProgramResources();
    setObjectName(QStringLiteral("Form6"));
    setWindowTitle(QStringLiteral(" Megjelenítendő adatok szűrése:"));
    // Fixed size: system menu and minimise.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // Both panels must exist before SetTabOrder, which links their widgets.
    CreateUpperPanel();
    CreateLowerPanel();
    SetTabOrder();
    setFixedSize(kClientWidth, kClientHeight);
}

QWidget* TForm6::CreateUpperPanel() {
    QFrame* panel = MakeRaisedPanel(this, "Panel1", QRect(0, 0, kClientWidth, kUpperHeight));
    // Left to right: BitBtn2 spans 8 to 104 and BitBtn3 spans 108 to 232. The labels span 236 to
    // 426, and BitBtn1 starts at 541 - 8 - 100 = 433, leaving 8 pixels at the right edge.
    BitBtn2 = MakeButton(panel, "BitBtn2", QStyle::SP_DialogApplyButton, "Beállít",
                         "Megadott szűrési feltétel beállítása !", QRect(8, 8, 96, 25));
    BitBtn3 = MakeButton(panel, "BitBtn3", QStyle::SP_DialogResetButton, "Alaphelyzet",
                         "Értékek alaphelyzetbe állítása !", QRect(108, 8, 124, 25));
    Label1 = MakeLabel(panel, "Label1", "Szűrés", Qt::darkBlue, false);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setGeometry(236, 4, 190, 16);
    Label2 = MakeLabel(panel, "Label2", kOff, Qt::darkBlue, true);
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setGeometry(236, 20, 190, 16);
    BitBtn1 = MakeButton(panel, "BitBtn1", QStyle::SP_DialogCloseButton, "Befejezés", "Befejezés !",
                         QRect(kClientWidth - 8 - 100, 8, 100, 25));
    connect(BitBtn2, &QPushButton::clicked, this, &TForm6::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TForm6::BitBtn3Click);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::close);
    return panel;
}

QWidget* TForm6::CreateLowerPanel() {
    QFrame* panel = MakeRaisedPanel(this, "Panel2", QRect(0, kUpperHeight, kClientWidth, kClientHeight - kUpperHeight));
    const QStringList columns{QStringLiteral("Német"), QStringLiteral("Magyar")};
    const QStringList operators{QStringLiteral("<"),  QStringLiteral(">"),  QStringLiteral("="),
                                QStringLiteral("<="), QStringLiteral(">="), QStringLiteral("<>")};
    const QStringList connectives{QStringLiteral("And"), QStringLiteral("Or")};

    // Left to right: row label, column, operator, value, connective.
    auto row = [&](int top, const char* labelName, const char* labelText, const char* names[4]) {
        QLabel* label = MakeLabel(panel, labelName, labelText, Qt::darkMagenta, true);
        label->setGeometry(8, top + 3, 18, 16);
        QComboBox* column = MakeCombo(panel, names[0], columns, QRect(28, top, 110, 23));
        QComboBox* op = MakeCombo(panel, names[1], operators, QRect(142, top, 62, 23));
        QLineEdit* value = MakeEdit(panel, names[2], QRect(208, top, 240, 23));
        QComboBox* connective = MakeCombo(panel, names[3], connectives, QRect(452, top, 80, 23));
        return std::make_tuple(label, column, op, value, connective);
    };
    const char* first[4] = {"ComboBox1", "ComboBox2", "Edit1", "ComboBox3"};
    const char* second[4] = {"ComboBox4", "ComboBox5", "Edit2", "ComboBox6"};
    // Row 1 at top 8 and row 2 at top 36, 28 pixels apart.
    std::tie(Label3, ComboBox1, ComboBox2, Edit1, ComboBox3) = row(8, "Label3", "1.", first);
    std::tie(Label4, ComboBox4, ComboBox5, Edit2, ComboBox6) = row(36, "Label4", "2.", second);

    GroupBox1 = new QGroupBox(QStringLiteral(" Szűrési feltétel "), panel);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    // Spans 541 - 16 = 525 pixels across and 225 - 41 - 72 = 112 pixels down from y 64.
    GroupBox1->setGeometry(8, 64, kClientWidth - 16, kClientHeight - kUpperHeight - 72);
    Memo1 = new QPlainTextEdit(GroupBox1);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setTabChangesFocus(true);
    QFont memoFont = Memo1->font();
    memoFont.setBold(true);
    Memo1->setFont(memoFont);
    // Bold blue on the colour of information tips.
    const QColor tipBackground = palette().color(QPalette::ToolTipBase);
    Memo1->setStyleSheet(QStringLiteral("QPlainTextEdit { color: blue; background: %1; }").arg(tipBackground.name()));
    // 525 - 140 = 385 pixels wide, leaving the strip from x 403 for the radio buttons.
    Memo1->setGeometry(8, 20, GroupBox1->width() - 140, GroupBox1->height() - 28);
    RadioButton1 = new QRadioButton(QString::fromUtf8(kOn), GroupBox1);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    RadioButton1->setGeometry(GroupBox1->width() - 122, 28, 114, 20);
    RadioButton2 = new QRadioButton(QString::fromUtf8(kOff), GroupBox1);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    RadioButton2->setGeometry(GroupBox1->width() - 122, 56, 114, 20);
    // Off by default; showEvent replaces this with Table1's actual state.
    RadioButton2->setChecked(true);

    // Installed on all eight row inputs; the memo and buttons are not filtered.
    for (QWidget* input : Inputs())
        input->installEventFilter(this);
    return panel;
}

QList<QWidget*> TForm6::Inputs() const {
    return {ComboBox1, ComboBox2, Edit1, ComboBox3, ComboBox4, ComboBox5, Edit2, ComboBox6};
}

void TForm6::SetTabOrder() {
    // The rows left to right, then the group box; the buttons come last.
    QList<QWidget*> order = Inputs();
    order << Memo1 << RadioButton1 << RadioButton2 << BitBtn2 << BitBtn3 << BitBtn1;
    // Chains each widget to the next: 8 inputs plus 6 others make 14 widgets and 13 links.
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

bool TForm6::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::FocusIn:
    // RebuildMemo replaces the whole memo text, so lines typed into the memo by hand are lost the
    // next time focus enters or leaves a row input.
    case QEvent::FocusOut: RebuildMemo(); break;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // On to the next control; leaving and entering rebuild the memo.
            focusNextChild();
            // Returning true consumes the key, so Enter in an input acts only as a move to the
            // next control.
            return true;
        }
        break;
    }
    default: break;
    }
    return QDialog::eventFilter(watched, event);
}

void TForm6::RebuildMemo() {
    QStringList lines;
    // Each row is read as column, operator, value and connective. A row whose ConditionLine is
    // empty adds nothing, so the memo holds zero to two lines.
    for (const auto& row : {std::array<QWidget*, 4>{ComboBox1, ComboBox2, Edit1, ComboBox3},
                            std::array<QWidget*, 4>{ComboBox4, ComboBox5, Edit2, ComboBox6}}) {
        const QString line =
            ConditionLine({InputText(row[0]), InputText(row[1]), InputText(row[2]), InputText(row[3])});
        if (!line.isEmpty())
            lines << line;
    }
    Memo1->setPlainText(lines.join(QLatin1Char('\n')));
}

void TForm6::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centred on every show, not only on the first.
    CenterOnScreen(this);
    // The label and radio buttons mirror the table's filter state on each show, not the choice
    // last clicked here.
    const bool on = FForm1->Table1.Filtered();
    Label2->setText(QString::fromUtf8(on ? kOn : kOff));
    (on ? RadioButton1 : RadioButton2)->setChecked(true);
}

void TForm6::BitBtn2Click() {
    TTdbTable& table = FForm1->Table1;
    // Filtering goes off before the new text is set; if SetFilterText throws, it stays off.
    table.SetFiltered(false);
    // The memo's current lines, also when they were edited by hand.
    const QString condition = JoinConditionLines(Memo1->toPlainText().split(QLatin1Char('\n')));
    try {
        table.SetFilterText(condition.toStdU16String());
        if (RadioButton1->isChecked()) {
            table.SetFiltered(true);
            Label2->setText(QString::fromUtf8(kOn));
        } else if (RadioButton2->isChecked()) {
            table.SetFiltered(false);
            Label2->setText(QString::fromUtf8(kOff));
        }
    } catch (const std::exception&) {
        ShowMessageBox(QString::fromUtf8(kErrorCaption), QString::fromUtf8(kErrorText), TMessageButtons::Ok);
    }
    // Refreshed on success and on error alike, since filtering was switched off above either way.
    FForm1->UpdateRecordCount();
}

void TForm6::BitBtn3Click() {
    for (QWidget* input : Inputs()) {
        if (auto* combo = qobject_cast<QComboBox*>(input))
            combo->setEditText(QString());
        else
            static_cast<QLineEdit*>(input)->clear();
    }
    Memo1->clear();
    // Only the radio choice is reset; Table1's filter changes only when "Beállít" is pressed.
    RadioButton2->setChecked(true);
}
