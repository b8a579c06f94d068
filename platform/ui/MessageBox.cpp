#include "platform/ui/MessageBox.h"

#include "platform/ui/Application.h"

bool ShowMessageBox(const QString& caption, const QString& text, TMessageButtons buttons,
                    QMessageBox::Icon icon) {
    TApplication* app = TApplication::Instance();
    QWidget* owner = app ? app->MainForm() : nullptr;
    QMessageBox box(icon, caption, text, QMessageBox::NoButton, owner);
    if (buttons == TMessageButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
    }
    const int answer = box.exec();
    return answer == QMessageBox::Ok || answer == QMessageBox::Yes;
}

bool AskYesNo(const QString& caption, const QString& text) {
    return ShowMessageBox(caption, text, TMessageButtons::YesNo);
}
