/*
 * Splits a hint at its bar into tool tip and status tip, and sets both on an action or a widget.
 */
#include "platform/ui/Hints.h"

#include <QAction>
#include <QWidget>

QString ShortHint(const QString& hint) {
    // Only the first bar splits: "a|b|c" gives short "a" and long "b|c".
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    return bar < 0 ? hint : hint.left(bar);
}

QString LongHint(const QString& hint) {
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    return bar < 0 ? hint : hint.mid(bar + 1);
}

void ApplyHint(QAction* action, const QString& hint) {
    action->setToolTip(ShortHint(hint));
    action->setStatusTip(LongHint(hint));
}

void ApplyHint(QWidget* control, const QString& hint) {
    control->setToolTip(ShortHint(hint));
    control->setStatusTip(LongHint(hint));
}
