// Answers the message boxes a test provokes. A timer looks for the active modal
// message box every few milliseconds, records what it shows and clicks the next
// planned answer. A box beyond the plan is still recorded and answered with its
// escape button, so a test that provokes an unexpected box fails instead of
// hanging.
#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStatusBar>
#include <QString>
#include <QStringList>
#include <QTimer>

struct TSeenBox {
    QString Caption;
    QString Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons Buttons;
    QStringList ButtonTexts;  // in the order of the standard buttons
    QWidget* Owner = nullptr;
    QString StatusText;  // the watched status bar's text while the box was up
};

class TBoxAnswerer : public QObject {
public:
    explicit TBoxAnswerer(QList<QMessageBox::StandardButton> answers, QStatusBar* watchedStatusBar = nullptr);

    const QList<TSeenBox>& Seen() const { return FSeen; }

private:
    void Poll();

    QList<QMessageBox::StandardButton> FAnswers;
    QPointer<QStatusBar> FWatchedStatusBar;
    QList<TSeenBox> FSeen;
    QTimer FTimer;
};
