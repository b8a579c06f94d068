// Hints are "short|long" texts: the short part is the tool tip, the long part
// goes to the status bar while the item is highlighted. A hint without "|" is
// both.
#pragma once

#include <QString>

class QAction;
class QWidget;

QString ShortHint(const QString& hint);
QString LongHint(const QString& hint);

// Gives a menu item or tool action its hint: tool tip and status tip.
void ApplyHint(QAction* action, const QString& hint);

// Gives a control its hint: tool tip and status tip.
void ApplyHint(QWidget* control, const QString& hint);
