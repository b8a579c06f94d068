// Types text as a user does: each character is a key press and release sent
// to whatever widget has the focus at that moment (the grid hands the focus
// to its editor after the first key), also characters beyond ASCII.
#pragma once

#include <QApplication>
#include <QTest>

// Without a focus widget (a window still being activated) the keys go to the fallback.
inline void TypeText(const QString& text, QWidget* fallback) {
    for (const QChar c : text) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : fallback;
        const Qt::Key key = c.unicode() < 128 ? Qt::Key(c.toUpper().unicode()) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, target, key, QString(c), Qt::NoModifier);
    }
}
