/*
 * Builds the about window: an upper panel with an icon, the product name, the version, contact
 * lines and two clickable link labels, a panel of five system rows, and two buttons. The system
 * rows are filled afresh on every show from the memory, processor and operating system query
 * functions. The first button starts an external system information tool and is enabled only while
 * its executable exists. The link labels open the mail and web addresses through the desktop
 * services.
 */
#include "app/Unit7.h"

#include "app/Startup.h"
#include "app/SystemFigures.h"
#include "platform/ui/ClickLabel.h"
#include "platform/ui/Hints.h"
#include "platform/ui/WindowPlacement.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// How to reach the makers; the two addresses also open from the labels.
const char* const kEmailAddress = "lexorda@example.org";
const char* const kWebAddress = "https://lexorda.example.org";

// Value labels share this fixed width and align right, so the figures line up in one column.
constexpr int kValueWidth = 210;

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromUtf8(name));
    return label;
}

// An underlined label with a hand cursor that opens an address when clicked.
TClickLabel* MakeLinkLabel(QWidget* parent, const char* name, const char* text, const char* hint) {
    auto* label = new TClickLabel(QString::fromUtf8(text), parent);
    label->setObjectName(QString::fromUtf8(name));
    QFont font = label->font();
    font.setUnderline(true);
    label->setFont(font);
    label->setCursor(Qt::PointingHandCursor);
    ApplyHint(label, QString::fromUtf8(hint));
    return label;
}

QFrame* MakePanel(QWidget* parent, const char* name) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(QString::fromUtf8(name));
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFrameShadow(QFrame::Sunken);
    return panel;
}

// The user's number format; whole numbers grouped by the thousands separator
// (also where the locale would leave them ungrouped), fractions not grouped.
QLocale UserLocale(bool grouped) {
    QLocale locale;
    // Toggles OmitGroupSeparator. In an English locale, 2400.0 with two decimals becomes
    // "2,400.00" when grouped and "2400.00" when not.
    if (grouped)
        locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    else
        locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale;
}

}  // namespace

// The external tool's path; BitBtn2 is enabled only while a file exists there.
const char* const TForm7::kSystemInformationTool = "/usr/bin/hardinfo";

TForm7::TForm7(QWidget* parent) : QDialog(parent), SystemInformationTool(QString::fromUtf8(kSystemInformationTool)) {
    LoadProgramResources();
    setObjectName(QStringLiteral("Form7"));
    setWindowTitle(QStringLiteral(" Névjegy:"));
    // Fixed size, system menu only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(CreateUpperPanel());
    layout->addWidget(CreateSystemPanel());
    layout->addLayout(CreateButtons());
    // Fixed to the size hint after all three parts are laid out, so the window cannot be resized
    // and just fits its content.
    setFixedSize(sizeHint());
}

QWidget* TForm7::CreateUpperPanel() {
    QFrame* panel = MakePanel(this, "Panel1");
    auto* icon = MakeLabel(panel, "Image1", QString());
    // Loaded from the Qt resources; a missing resource gives a null pixmap and an empty label.
    icon->setPixmap(QPixmap(QStringLiteral(":/lexorda/Lexorda.png")));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    Label1 = MakeLabel(panel, "Label1", QStringLiteral("Lexorda"));
    QFont productFont = Label1->font();
    productFont.setPointSize(22);
    productFont.setBold(true);
    Label1->setFont(productFont);
    // Its own sheet, so the application's style cannot recolour it.
    Label1->setStyleSheet(QStringLiteral("color: blue;"));
    Label2 = MakeLabel(panel, "Label2", QStringLiteral("V2.0.0.0"));
    Label3 = MakeLabel(panel, "Label3", QStringLiteral("Készítette: a Lexorda fejlesztői"));
    Label4 = MakeLabel(panel, "Label4", QStringLiteral("1111 Budapest, Példa utca 1."));
    Label5 = MakeLabel(panel, "Label5", QStringLiteral("Tel./Fax: +36 1 555 0100"));
    Label6 = MakeLabel(panel, "Label6", QStringLiteral("Mobil: +36 30 555 0100"));
    Label7 = MakeLinkLabel(panel, "Label7", kEmailAddress, "E-mail küldése|E-mail küldése a szerzőnek !");
    Label18 = MakeLinkLabel(panel, "Label18", kWebAddress, "Cím behívása|Cím behívása böngésző programba !");
    connect(Label7, &TClickLabel::Clicked, this, &TForm7::Label7Click);
    connect(Label18, &TClickLabel::Clicked, this, &TForm7::Label18Click);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    for (QLabel* label : {Label1, Label2})
        texts->addWidget(label);
    texts->addSpacing(8);
    for (QLabel* label : {Label3, Label4, Label5, Label6})
        texts->addWidget(label);
    texts->addWidget(Label7, 0, Qt::AlignLeft);
    texts->addWidget(Label18, 0, Qt::AlignLeft);

    auto* row = new QHBoxLayout(panel);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addSpacing(10);
    row->addLayout(texts, 1);
    return panel;
}

QWidget* TForm7::CreateSystemPanel() {
    QFrame* panel = MakePanel(this, "Panel2");
    auto* grid = new QGridLayout(panel);
    grid->setVerticalSpacing(3);

    struct TRow {
        // Pointers to members let one loop create each caption and value label and store both into
        // their named fields.
        QLabel* TForm7::*Caption;
        const char* CaptionName;
        const char* CaptionText;
        QLabel* TForm7::*Value;
        const char* ValueName;
    };
    const TRow rows[] = {
        {&TForm7::Label8, "Label8", "Operációs rendszer:", &TForm7::Label13, "Label13"},
        {&TForm7::Label9, "Label9", "Processzor típusa:", &TForm7::Label14, "Label14"},
        {&TForm7::Label10, "Label10", "Processzor sebessége:", &TForm7::Label15, "Label15"},
        {&TForm7::Label11, "Label11", "Fizikai memória:", &TForm7::Label16, "Label16"},
        {&TForm7::Label12, "Label12", "Memória használatban:", &TForm7::Label17, "Label17"},
    };
    // Grid row index, 0 to 4 for the five rows.
    int line = 0;
    for (const TRow& row : rows) {
        QLabel* caption = MakeLabel(panel, row.CaptionName, QString::fromUtf8(row.CaptionText));
        QLabel* value = MakeLabel(panel, row.ValueName, QString());
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setFixedWidth(kValueWidth);
        grid->addWidget(caption, line, 0);
        grid->addWidget(value, line, 1);
        this->*row.Caption = caption;
        this->*row.Value = value;
        ++line;
    }
    return panel;
}

QLayout* TForm7::CreateButtons() {
    BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_ComputerIcon), QStringLiteral("MS Info"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    ApplyHint(BitBtn2, QStringLiteral("Rendszerinformáció megjelenítése !"));
    connect(BitBtn2, &QPushButton::clicked, this, &TForm7::BitBtn2Click);

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("Befejezés"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    ApplyHint(BitBtn1, QStringLiteral("Befejezés !"));
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::close);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BitBtn2);
    buttons->addWidget(BitBtn1);
    return buttons;
}

void TForm7::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    CenterOnScreen(this);
    // Refreshed on every show, so memory in use reflects the moment the window opens.
    FillSystemFigures();
    // Checked on each show, so the tool appearing or disappearing between shows takes effect.
    BitBtn2->setEnabled(QFileInfo::exists(SystemInformationTool));
}

void TForm7::FillSystemFigures() {
    Label13->setText(QString::fromStdString(OperatingSystemText()));

    const TMemoryStatus memory = QueryMemoryStatus();
    // Integer division by 1024 drops the remainder: 8589934592 bytes becomes 8388608 and, with a
    // comma separator, "8,388,608 KB".
    Label16->setText(UserLocale(true).toString(static_cast<qulonglong>(memory.TotalBytes / 1024)) +
                     QStringLiteral(" KB"));
    // For example, a load of 42 reads "42 %".
    Label17->setText(QStringLiteral("%1 %").arg(memory.LoadPercent));

    // Two decimals and no grouping, for example "2400.00 MHz".
    Label15->setText(UserLocale(false).toString(MeasureProcessorMHz(), 'f', 2) + QStringLiteral(" MHz"));
    Label14->setText(QString::fromStdString(ProcessorText(QueryProcessorId())));
}

void TForm7::BitBtn2Click() {
    // Like the links, a tool that does not start reports nothing.
    QProcess::startDetached(SystemInformationTool, {});
}

void TForm7::Label7Click() {
    // The mailto: scheme makes the desktop open a mail program with the address as recipient.
    QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + QString::fromUtf8(kEmailAddress)));
}

void TForm7::Label18Click() {
    // Opened by the desktop's default handler; the result of openUrl is ignored.
    QDesktopServices::openUrl(QUrl(QString::fromUtf8(kWebAddress)));
}
