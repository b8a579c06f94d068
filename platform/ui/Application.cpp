#include "platform/ui/Application.h"

#include "platform/dataset/DatabaseError.h"
#include "platform/ui/ErrorBox.h"

#include <exception>

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

TApplication* TApplication::Instance() {
    return dynamic_cast<TApplication*>(QCoreApplication::instance());
}

void TApplication::Terminate() {
    // exit(), not quit(): quit() would first try to close every window, and the
    // main window's close event would ask its question a second time.
    QCoreApplication::exit(0);
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const EAbort&) {
        // A silent cancellation: the operation stopped, nothing is shown.
    } catch (const std::exception& error) {
        ShowExceptionBox(error);
    } catch (...) {
        ShowErrorBox(QStringLiteral("Unknown exception"));
    }
    return false;
}
