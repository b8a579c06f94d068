#include "platform/ui/ErrorBox.h"

#include "platform/ui/MessageBox.h"

#include <QCoreApplication>

QString ErrorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void ShowErrorBox(const QString& message) {
    // The application title lives in the application name, which is also what
    // the task bar shows.
    ShowMessageBox(QCoreApplication::applicationName(), ErrorBoxText(message),
                   TMessageButtons::Ok, QMessageBox::Critical);
}
