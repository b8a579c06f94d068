/*
 * Polls every 10 ms for an active modal message box. It records the caption, text, icon, buttons,
 * button texts, owner and, optionally, a status bar message. It then presses the next queued
 * answer, falls back to the escape button when none is left, or rejects the box.
 */
#include "BoxAnswerer.h"

#include <QAbstractButton>
#include <QApplication>

TBoxAnswerer::TBoxAnswerer(QList<QMessageBox::StandardButton> answers, QStatusBar* watchedStatusBar)
    : FAnswers(std::move(answers)), FWatchedStatusBar(watchedStatusBar) {
    connect(&FTimer, &QTimer::timeout, this, &TBoxAnswerer::Poll);
    FTimer.start(10);
}

void TBoxAnswerer::Poll() {
    // A box is recorded on the poll that finds it visible. Closing it in the same poll keeps it
    // from being recorded twice.
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;

    TSeenBox seen;
    seen.Caption = box->windowTitle();
    seen.Text = box->text();
    seen.Icon = box->icon();
    seen.Buttons = box->standardButtons();
    for (QMessageBox::StandardButton b : {QMessageBox::Yes, QMessageBox::No, QMessageBox::Ok})
        if (QAbstractButton* button = box->button(b)) seen.ButtonTexts << button->text();
    seen.Owner = box->parentWidget();
    if (FWatchedStatusBar)
        seen.StatusText = FWatchedStatusBar->currentMessage();
    FSeen.append(seen);

    QAbstractButton* button = nullptr;
    if (!FAnswers.isEmpty())
        button = box->button(FAnswers.takeFirst());
    if (!button)
        button = box->escapeButton();
    if (button)
        button->click();
    else
        box->reject();
}
