/*
 * Centres a window by moving its frame's top-left so the frame sits centred on its screen's
 * available area.
 */
#include "platform/ui/WindowPlacement.h"

#include <QScreen>
#include <QWidget>

void CenterOnScreen(QWidget* window) {
    QRect frame = window->frameGeometry();
    frame.moveCenter(window->screen()->availableGeometry().center());
    window->move(frame.topLeft());
}
