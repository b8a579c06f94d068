/*
 * Builds a modal QMessageBox owned by the main window when an application object exists, gives its
 * standard buttons the program's own texts, runs it and turns the clicked button into a boolean.
 * AskYesNo is the Yes/No case with no icon.
 */
#include "platform/ui/MessageBox.h"

#include "platform/ui/Application.h"

#include <QAbstractButton>

namespace {

// The user interface is Hungarian, its buttons too.
void NameButtons(QMessageBox& box) {
    const struct {
        QMessageBox::StandardButton Button;
        const char* Text;
    } names[] = {{QMessageBox::Yes, "Igen"}, {QMessageBox::No, "Nem"}, {QMessageBox::Ok, "OK"}};
    // Buttons the box doesn't have are skipped, because button() returns null for them.
    for (const auto& name : names)
        if (QAbstractButton* button = box.button(name.Button)) button->setText(QString::fromUtf8(name.Text));
}

} // namespace

bool ShowMessageBox(const QString& caption, const QString& text, TMessageButtons buttons,
                    QMessageBox::Icon icon) {
    TApplication* app = TApplication::Instance();
    // Without an application instance the box has no owner.
    QWidget* owner = app ? app->MainForm() : nullptr;
    QMessageBox box(icon, caption, text, QMessageBox::NoButton, owner);
    if (buttons == TMessageButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        // Escape, or closing the box, answers No, so exec returns No and the function returns
        // false.
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
        // With only OK, Escape or closing the box also counts as OK and returns true.
        box.setEscapeButton(QMessageBox::Ok);
    }
    // Buttons are renamed after setStandardButtons, since box.button only finds buttons that
    // already exist.
    NameButtons(box);
    const int answer = box.exec();
    return answer == QMessageBox::Ok || answer == QMessageBox::Yes;
}

bool AskYesNo(const QString& caption, const QString& text) {
    return ShowMessageBox(caption, text, TMessageButtons::YesNo);
}
