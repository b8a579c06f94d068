// Modal message boxes as the program uses them: owned by the application's main
// window, with either an OK button or Yes and No buttons.
#pragma once

#include <QMessageBox>
#include <QString>

enum class TMessageButtons { Ok, YesNo };

// Shows the box and waits for the answer. Returns true for OK or Yes, false for
// No (also when the box is closed without choosing, which counts as No).
bool ShowMessageBox(const QString& caption, const QString& text, TMessageButtons buttons,
                    QMessageBox::Icon icon = QMessageBox::NoIcon);

// A question with Yes and No and no icon; true for Yes.
bool AskYesNo(const QString& caption, const QString& text);
