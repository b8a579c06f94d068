#include "platform/ui/ErrorBox.h"

#include "engine/core/dwUtils.h"
#include "platform/dataset/DatabaseError.h"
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

void ShowExceptionBox(const std::exception& error) {
    if (const auto* own = dynamic_cast<const Exception*>(&error))
        ShowErrorBox(QString::fromStdU16String(own->Message()));
    else
        ShowErrorBox(QString::fromUtf8(error.what()));
}

void ReportExceptions(const std::function<void()>& action) {
    try {
        action();
    } catch (const EAbort&) {
        // Cancelled on purpose: nothing to say.
    } catch (const std::exception& error) {
        ShowExceptionBox(error);
    }
}
