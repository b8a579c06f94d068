// The program's application object: the Qt application plus the few things
// every window relies on: the main window that owns all message boxes, the
// request to end the message loop, and the default error box for exceptions
// that no window handles.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QWidget>

class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);

    // The running TApplication, or nullptr when the process uses a plain
    // QApplication.
    static TApplication* Instance();

    // The main window: the first window created. Message boxes are owned by it.
    QWidget* MainForm() const { return FMainForm; }
    void SetMainForm(QWidget* form) { FMainForm = form; }

    // Ends the message loop after the current message. Windows are not asked
    // to close, so no close event runs.
    static void Terminate();

    // An exception thrown while an event is handled ends up here: it is shown
    // in the default error box and the program keeps running. An abort
    // (EAbort) is a silent cancellation and shows nothing.
    bool notify(QObject* receiver, QEvent* event) override;

private:
    QPointer<QWidget> FMainForm;
};
